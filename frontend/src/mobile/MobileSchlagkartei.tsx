import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { queries } from '../api/queries';
import { errorText } from '../shared/errors';
import { formatDateDe, formatHa, formatKgHa } from '../shared/format';
import { artInfo, closedYearNote, isOwnMassnahme, OTHER_DEVICE_NOTE } from './massnahmeForm';
import { MobileMassnahmeForm } from './MobileMassnahmeForm';
import { mobileCardClass, mobileErrorBoxClass } from './styles';
import type { MobileKartei, MobileMassnahme } from './types';

type FormTarget = { measure: MobileMassnahme | null } | null;

/**
 * One field and year: its head figures, its measures, and the entry of new ones. A closed year
 * (closed on the desktop) is only shown: no new measure, no edit.
 */
export function MobileSchlagkartei({
  schlagId,
  jahr,
  geschlossen,
}: {
  schlagId: string;
  jahr: number;
  geschlossen: boolean;
}) {
  const record = useQuery(queries.kartei(schlagId, jahr));
  const info = useQuery(queries.syncInfo());
  const [form, setForm] = useState<FormTarget>(null);
  const kartei: MobileKartei | null = record.data ?? null;
  const deviceId = info.data?.deviceId ?? null;
  const failed = [record, info].find((r) => r.isError);
  const error = failed ? errorText(failed.error) : null;

  if ([record, info].some((r) => r.isPending && !r.isError))
    return <p className="py-8 text-center text-gray-600">Lade Schlagkartei …</p>;

  const errorBox = error && (
    <div role="alert" className={mobileErrorBoxClass} data-testid="mobile-kartei-error">
      {error}
    </div>
  );
  if (!kartei) return errorBox || <p className="py-8 text-center text-gray-600">Schlag nicht gefunden.</p>;

  if (form) {
    return (
      <MobileMassnahmeForm
        schlagId={kartei.id}
        schlagName={kartei.name}
        jahr={jahr}
        measure={form.measure}
        onCancel={() => setForm(null)}
        // The save reads the year again, the start screen's list with it.
        onSaved={() => setForm(null)}
      />
    );
  }

  return (
    <div className="flex flex-col gap-3 pb-24" data-testid="mobile-kartei">
      {errorBox}
      <section className={mobileCardClass}>
        <h2 className="text-lg font-semibold text-[#1f2417]">{kartei.name}</h2>
        <p className="text-sm text-gray-600">
          {formatHa(kartei.groesseHa)} ha · {kartei.jahr}
        </p>
        <div className="mt-3 grid grid-cols-3 gap-2">
          <Tile label="Kultur" value={kartei.kultur || '—'} />
          <Tile label="N (kg/ha)" value={formatKgHa(kartei.duengungSummen.stickstoffKgHa)} />
          <Tile label="P (kg/ha)" value={formatKgHa(kartei.duengungSummen.phosphorKgHa)} />
        </div>
      </section>

      {geschlossen && (
        <p className="rounded-xl bg-farm-50 px-3 py-2 text-sm text-gray-700" data-testid="mobile-jahr-geschlossen">
          {closedYearNote(kartei.jahr)}
        </p>
      )}

      <h3 className="px-1 text-base font-semibold text-[#1f2417]">Maßnahmen {kartei.jahr}</h3>
      {kartei.massnahmen.length === 0 ? (
        <p className="px-1 text-gray-600">Noch keine Maßnahmen erfasst.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {kartei.massnahmen.map((m) => (
            <li key={m.id}>
              <MassnahmeRow
                measure={m}
                editable={!geschlossen && isOwnMassnahme(m, deviceId)}
                note={geschlossen ? null : OTHER_DEVICE_NOTE}
                onOpen={() => setForm({ measure: m })}
              />
            </li>
          ))}
        </ul>
      )}

      {!geschlossen && (
        <button
          type="button"
          aria-label="Neue Maßnahme erfassen"
          className="fixed bottom-[max(env(safe-area-inset-bottom),1.25rem)] right-5 z-10 flex h-14 items-center gap-2
            rounded-full bg-farm-600 px-5 text-base font-semibold text-white shadow-lg active:bg-farm-700"
          onClick={() => setForm({ measure: null })}
        >
          <span aria-hidden="true" className="text-2xl leading-none">
            +
          </span>
          Maßnahme
        </button>
      )}
    </div>
  );
}

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-xl bg-farm-50 px-2 py-2">
      <div className="text-xs text-gray-600">{label}</div>
      <div className="truncate text-sm font-semibold text-[#1f2417]">{value}</div>
    </div>
  );
}

function MassnahmeRow({
  measure,
  editable,
  note,
  onOpen,
}: {
  measure: MobileMassnahme;
  editable: boolean;
  note: string | null;
  onOpen: () => void;
}) {
  const art = artInfo(measure.art);
  const content = (
    <>
      <span className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate font-semibold text-[#1f2417]">{measure.bezeichnung}</span>
        <span className={`shrink-0 rounded-full px-2 py-0.5 text-xs font-medium ${art.badgeClass}`}>{art.label}</span>
      </span>
      <span className="block text-sm text-gray-600">
        {formatDateDe(measure.datum)}
        {measure.stickstoffGesamtKgHa != null && ` · N ${formatKgHa(measure.stickstoffGesamtKgHa)}`}
      </span>
    </>
  );
  const frame = 'block w-full rounded-2xl border border-farm-100 bg-white px-4 py-3 text-left shadow-sm';
  if (editable) {
    return (
      <button
        type="button"
        className={`${frame} min-h-[52px] active:bg-farm-50`}
        onClick={onOpen}
        data-testid="mobile-massnahme"
      >
        {content}
      </button>
    );
  }
  return (
    <div className={frame} data-testid="mobile-massnahme">
      {content}
      {note && <span className="mt-1 block text-xs text-gray-600">{note}</span>}
    </div>
  );
}
