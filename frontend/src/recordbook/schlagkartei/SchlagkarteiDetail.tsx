import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useExportAllSchlaegePdf, useExportSchlagPdf } from '../../api/mutations';
import { queries } from '../../api/queries';
import type { KarteiBodenprobe, KarteiMassnahme } from '../../api/types';
import { Banner, type BannerMessage } from '../../shared/Banner';
import { errorText } from '../../shared/errors';
import { showExportOutcome } from '../../shared/exportOutcome';
import { shownRead } from '../../shared/query';
import { ScreenHeading } from '../../shared/screenFocus';
import { cardClass, linkButtonClass, secondaryButtonClass } from '../../shared/styles';
import { useClosedYears } from '../../shared/yearReads';
import { AmberBox, ErrorBox } from '../controls';
import { Bodenproben } from './Bodenproben';
import { closedYearNotice, headerAreaLine, headerCropLine, karteiWarnings, saldoNotes } from './display';
import { DuengebedarfForm } from './DuengebedarfForm';
import { Massnahmen } from './Massnahmen';
import { NaehrstoffSaldo } from './NaehrstoffSaldo';
import { SchlagJahrForm } from './SchlagJahrForm';
import type { RunWrite } from './write';
import { YearControls, type YearProps } from '../YearControls';

export interface SchlagkarteiDetailProps {
  schlagId: string;
  jahr: number;
  erntejahrGeschlossen: boolean;
}

function Section({
  title,
  note,
  children,
  testId,
}: {
  title: string;
  note?: string;
  children: ReactNode;
  testId: string;
}) {
  return (
    <section className={`${cardClass} flex flex-col gap-3`} data-testid={testId}>
      <div>
        <h2 className="text-base font-semibold">{title}</h2>
        {note ? <p className="text-xs text-gray-600">{note}</p> : null}
      </div>
      {children}
    </section>
  );
}

/** The record of one field in one harvest year, with the forms that write it. */
export function SchlagkarteiDetail({ schlagId, jahr, erntejahrGeschlossen }: SchlagkarteiDetailProps) {
  // The card of exactly this field and year: the card of other inputs is never shown,
  // its forms would write into the wrong field or year.
  const read = useQuery(queries.kartei(schlagId, jahr));
  const [formError, setFormError] = useState<string | null>(null);
  const [exportMessage, setExportMessage] = useState<BannerMessage | null>(null);
  const schlagPdf = useExportSchlagPdf();
  const allePdf = useExportAllSchlaegePdf();
  const exporting = schlagPdf.isPending ? 'schlag' : allePdf.isPending ? 'alle' : null;
  const [editingProbe, setEditingProbe] = useState<KarteiBodenprobe | null>(null);
  const [editingMassnahme, setEditingMassnahme] = useState<KarteiMassnahme | null>(null);

  // Another field or year ends an open edit.
  useEffect(() => {
    setEditingProbe(null);
    setEditingMassnahme(null);
  }, [schlagId, jahr]);

  // A write's hook puts the fresh card it answers in place of the shown one
  // and reads the year's lists and figures afresh; a failure shows here.
  const run: RunWrite = useCallback((write, vars, outcome) => {
    setFormError(null);
    write.mutate(vars, {
      onSuccess: () => outcome?.onStored?.(),
      onError: (reason) => {
        const text = errorText(reason);
        if (!outcome?.atField?.(text)) setFormError(text);
      },
    });
  }, []);

  const startExport = (which: 'schlag' | 'alle') => {
    setExportMessage(null);
    const shown = showExportOutcome(setExportMessage);
    if (which === 'schlag') schlagPdf.mutate({ schlagId, jahr }, shown);
    else allePdf.mutate(jahr, shown);
  };

  const shown = shownRead(read);
  // The field's name is the same in every year: while another year of the
  // same field loads, the heading stays and only the content waits.
  const loadedName = shown.kind === 'data' && shown.data ? shown.data.name : null;
  const [knownName, setKnownName] = useState<{ schlagId: string; name: string } | null>(null);
  if (loadedName !== null && (knownName?.schlagId !== schlagId || knownName.name !== loadedName)) {
    setKnownName({ schlagId, name: loadedName });
  }
  const name = knownName?.schlagId === schlagId ? knownName.name : null;
  if (shown.kind === 'error') return <ErrorBox text={shown.text} testId="kartei-load-error" />;
  if (shown.kind === 'loading') {
    const waiting = (
      <p className="text-sm text-gray-600" data-testid="kartei-loading">
        Lade Schlagkartei …
      </p>
    );
    if (name === null) return waiting;
    return (
      <div className="flex flex-col gap-4" data-testid="schlagkartei-detail-loading">
        <header className={cardClass}>
          <ScreenHeading className="text-xl font-semibold" testId="kartei-name">
            {name}
          </ScreenHeading>
        </header>
        {waiting}
      </div>
    );
  }
  const kartei = shown.data;
  if (!kartei) return <p className="text-sm text-gray-600">Schlag nicht gefunden.</p>;

  const readOnly = erntejahrGeschlossen;
  const warnings = karteiWarnings(kartei);
  // Every load starts the two year forms afresh; a write's fresh card does
  // not, so a save in one section keeps the unsaved input of the others.
  const cardKey = `${schlagId}|${jahr}`;

  return (
    <div
      className="flex flex-col gap-4"
      data-testid="schlagkartei-detail"
      data-schlag-id={kartei.id}
      data-jahr={kartei.jahr}
    >
      <header className={`${cardClass} flex flex-wrap items-start justify-between gap-3`}>
        <div className="flex flex-col gap-1">
          <div className="flex flex-wrap items-center gap-2">
            <ScreenHeading className="text-xl font-semibold" testId="kartei-name">
              {kartei.name}
            </ScreenHeading>
            {kartei.nitratbelastet ? (
              <span className="rounded-full border border-red-200 bg-red-50 px-2 py-px text-[11px] font-medium text-red-700">
                Nitratbelastet
              </span>
            ) : null}
            {kartei.eutrophiert ? (
              <span className="rounded-full border border-yellow-200 bg-yellow-50 px-2 py-px text-[11px] font-medium text-yellow-800">
                Eutrophiert
              </span>
            ) : null}
          </div>
          <span className="text-sm text-gray-600" data-testid="kartei-area">
            {headerAreaLine(kartei)}
          </span>
          <span className="text-sm text-gray-600" data-testid="kartei-crop">
            {headerCropLine(kartei)}
          </span>
        </div>
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            className={secondaryButtonClass}
            disabled={exporting !== null}
            onClick={() => startExport('schlag')}
            data-testid="kartei-export-schlag"
          >
            {exporting === 'schlag' ? 'Exportiere …' : 'PDF exportieren'}
          </button>
          <button
            type="button"
            className={secondaryButtonClass}
            disabled={exporting !== null}
            onClick={() => startExport('alle')}
            data-testid="kartei-export-alle"
          >
            {exporting === 'alle' ? 'Exportiere …' : 'Alle Schläge exportieren'}
          </button>
        </div>
      </header>
      {exportMessage ? (
        <Banner
          kind={exportMessage.kind}
          text={exportMessage.text}
          onClose={() => setExportMessage(null)}
          testId={`kartei-export-${exportMessage.kind}`}
        />
      ) : null}
      {formError ? (
        <Banner kind="err" text={formError} onClose={() => setFormError(null)} testId="kartei-form-error" />
      ) : null}
      {readOnly ? (
        <div
          className="rounded-lg border border-gray-300 bg-gray-50 px-4 py-2.5 text-sm font-medium text-gray-700"
          data-testid="kartei-closed"
        >
          {closedYearNotice(kartei.jahr)}
        </div>
      ) : null}
      {warnings.map((w) => (
        <AmberBox key={w} testId="kartei-warning">
          {w}
        </AmberBox>
      ))}

      <NaehrstoffSaldo saldo={kartei.duengeSaldo} nitratbelastet={kartei.nitratbelastet} notes={saldoNotes(kartei)} />

      <Section title={`Kultur ${kartei.jahr}`} testId="kartei-kultur">
        <SchlagJahrForm key={cardKey} kartei={kartei} disabled={readOnly} run={run} />
      </Section>

      <Section
        title={`Düngungsbedarfsermittlung (DüV §4) ${kartei.jahr}`}
        note="Vor erheblicher N-/P-Düngung muss der Bedarf pro Schlag ermittelt und dokumentiert werden."
        testId="kartei-duengebedarf"
      >
        <DuengebedarfForm key={cardKey} kartei={kartei} disabled={readOnly} run={run} onError={setFormError} />
      </Section>

      <Section
        title="Bodenproben (DüV §4 Abs. 4)"
        note="Nmin mindestens jährlich auf Ackerland; P mindestens alle 6 Jahre auf Schlägen ≥ 1 ha."
        testId="kartei-bodenproben"
      >
        <Bodenproben
          kartei={kartei}
          readOnly={readOnly}
          editing={editingProbe}
          onEdit={setEditingProbe}
          run={run}
          onError={setFormError}
        />
      </Section>

      <Section title={`Maßnahmen ${kartei.jahr}`} testId="kartei-massnahmen">
        <Massnahmen
          kartei={kartei}
          readOnly={readOnly}
          editing={editingMassnahme}
          onEdit={setEditingMassnahme}
          run={run}
        />
      </Section>
    </div>
  );
}

/** One field's record card with the way back to the list and the year controls. */
export function SchlagkarteiDetailScreen({
  schlagId,
  onBack,
  ...year
}: YearProps & { schlagId: string; onBack: () => void }) {
  const closedYears = useClosedYears();
  return (
    <div className="flex flex-col gap-4" data-testid="view-schlagkartei-detail">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Schlagkartei
      </button>
      <div className="flex flex-wrap items-center gap-3">
        <YearControls {...year} />
      </div>
      <SchlagkarteiDetail schlagId={schlagId} jahr={year.jahr} erntejahrGeschlossen={closedYears.has(year.jahr)} />
    </div>
  );
}
