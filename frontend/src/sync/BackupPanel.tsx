import { cardClass } from '../shared/styles';

/** The backup card of the settings view. */
export function BackupPanel() {
  return (
    <section className={cardClass} data-testid="backup-panel" aria-labelledby="backup-panel-title">
      <h2 id="backup-panel-title" className="text-base font-semibold text-[#1f2417]">
        Datensicherung
      </h2>
      <p className="mt-1 text-sm text-gray-500">Dieser Bereich wird gerade aufgebaut.</p>
    </section>
  );
}
