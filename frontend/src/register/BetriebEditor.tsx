import type { Betrieb } from '../api/types';
import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';
import { linkButtonClass } from '../shared/styles';

export interface BetriebEditorProps {
  betriebId: string;
  onBack: () => void;
  onSaved: (betrieb: Betrieb) => void;
}

/** Master data and address of one farm. */
export function BetriebEditor({ onBack }: BetriebEditorProps) {
  return (
    <div className="flex max-w-3xl flex-col gap-4" data-testid="betrieb-editor">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Zurück zur Betriebsliste
      </button>
      <PageHeader title="Betrieb bearbeiten" />
      <ViewPlaceholder testId="betrieb-editor-placeholder" />
    </div>
  );
}
