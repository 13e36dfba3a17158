import { useState, type ReactNode } from 'react';
import { usePreviewSchlagShapeImport } from '../../api/mutations';
import type { SchlagListItem, ShapeImportPreview, ShapeImportResult } from '../../api/types';
import { ShapeImportDialog } from './ShapeImportDialog';
import { PlausibilitaetDialog } from './PlausibilitaetDialog';
import { JahrSelector } from '../../shared/JahrSelector';
import { EmptyState } from '../../shared/EmptyState';
import { PageHeader } from '../../shared/PageHeader';
import { YearLoading } from '../../shared/YearLoading';
import { errorText, isCancelled } from '../../shared/errors';
import { linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { NO_LIST_PREFS, useListView, type ListPrefs } from '../../shared/useListView';
import { useYearSets } from '../../shared/yearReads';
import { SCHLAG_SEARCH_FIELDS } from '../../shared/fieldList/cells';
import type { SchlagColumn } from '../../shared/fieldList/columns';
import { SchlagTable } from '../../shared/fieldList/SchlagTable';
import {
  ANTRAG_SYSTEM_NAME,
  shapeImportMessage,
  shapeImportNeedsPlausibility,
  toShapeImportOutcome,
} from './shapeImport';

const NONE: readonly SchlagListItem[] = [];

export interface SchlaegeListProps {
  jahr: number;
  onYearChange: (jahr: number) => void;
  selection: ReadonlySet<string>;
  onSelectionChange: (selection: ReadonlySet<string>) => void;
  /** search text and page of this list, kept by the shell across view changes */
  prefs: ListPrefs | undefined;
  onPrefsChange: (prefs: ListPrefs) => void;
  /** the shared banner of App, drawn between the head and the table */
  banner: ReactNode;
  /** the bulk buttons ("Düngebedarf ermitteln (n)", "Maßnahme buchen (n)") */
  bulkActions: ReactNode;
  onEdit: (target: 'new' | string) => void;
  onOpenKartei: (schlagId: string) => void;
  onMessage: (kind: 'ok' | 'err', text: string) => void;
  onClearBanner: () => void;
}

/** The field list's columns between the name and the actions. */
export const SCHLAEGE_COLUMNS: readonly SchlagColumn[] = [
  'kultur',
  'vorfrucht',
  'massnahmen',
  'dbe',
  'nmin',
  'nOffen',
  'status',
  'groesse',
];

/** The field list of the year (view "Schläge"). */
export function SchlaegeList({
  jahr,
  onYearChange,
  selection,
  onSelectionChange,
  prefs = NO_LIST_PREFS,
  onPrefsChange,
  banner,
  bulkActions,
  onEdit,
  onOpenKartei,
  onMessage,
  onClearBanner,
}: SchlaegeListProps) {
  const year = useYearSets(jahr);
  const schlaege = year.schlaege ?? NONE;
  const view = useListView(schlaege, SCHLAG_SEARCH_FIELDS, prefs, onPrefsChange);

  const opening = usePreviewSchlagShapeImport();
  const [preview, setPreview] = useState<ShapeImportPreview | null>(null);
  const [plausibilitaetOpen, setPlausibilitaetOpen] = useState(false);

  const startShapeImport = () => {
    onClearBanner();
    opening.mutate(undefined, {
      onSuccess: setPreview,
      onError: (reason) => {
        const message = errorText(reason);
        if (!isCancelled(message)) onMessage('err', message);
      },
    });
  };

  // The import's hook has refreshed the lists: the outcome is told once the list shows the imported fields.
  const onImported = (answer: ShapeImportResult) => {
    setPreview(null);
    const result = toShapeImportOutcome(answer);
    const message = shapeImportMessage(result);
    onMessage(message.kind, message.text);
    if (shapeImportNeedsPlausibility(result)) setPlausibilitaetOpen(true);
  };

  const closePlausibilitaet = () => setPlausibilitaetOpen(false);

  return (
    <div className="flex flex-col gap-4" data-testid="view-schlaege">
      <PageHeader
        title="Schläge"
        subtitle="Bewirtschaftungseinheiten nach DüV — mehrere Flurstücke können einen Schlag bilden"
        actions={<JahrSelector jahr={jahr} onChange={onYearChange} />}
      />

      <div className="flex flex-wrap items-center justify-end gap-2" data-testid="schlaege-actions">
        {bulkActions}
        <button
          type="button"
          className={secondaryButtonClass}
          disabled={opening.isPending}
          onClick={startShapeImport}
          data-testid="schlaege-shape-import"
        >
          {opening.isPending ? 'Öffne …' : `Aus ${ANTRAG_SYSTEM_NAME} importieren…`}
        </button>
        <button type="button" className={secondaryButtonClass} onClick={() => setPlausibilitaetOpen(true)}>
          Plausibilität prüfen
        </button>
        <button type="button" className={primaryButtonClass} onClick={() => onEdit('new')} data-testid="schlag-new">
          + Schlag anlegen
        </button>
      </div>

      {banner}

      {year.loading ? (
        <YearLoading jahr={jahr} />
      ) : schlaege.length === 0 ? (
        <EmptyState testId="schlaege-empty">Noch keine Schläge angelegt.</EmptyState>
      ) : (
        <SchlagTable
          columns={SCHLAEGE_COLUMNS}
          view={view}
          selection={selection}
          onSelectionChange={onSelectionChange}
          cutCrops
          parcelCounts
          noMatch="Keine Schläge entsprechen der Suche."
          actions={(s) => (
            <div className="flex flex-col items-end gap-1">
              <button type="button" className={linkButtonClass} onClick={() => onOpenKartei(s.id)}>
                Kartei
              </button>
              <button
                type="button"
                className={linkButtonClass}
                onClick={() => onEdit(s.id)}
                data-testid={`schlag-edit-${s.id}`}
              >
                Bearbeiten
              </button>
            </div>
          )}
          testIds={{
            search: 'schlaege-search',
            table: 'schlaege-table',
            selectAll: 'schlaege-select-all',
            rowPrefix: 'schlag-row-',
          }}
        />
      )}

      {preview ? (
        <ShapeImportDialog preview={preview} jahr={jahr} onClose={() => setPreview(null)} onImported={onImported} />
      ) : null}
      {plausibilitaetOpen ? <PlausibilitaetDialog onClose={closePlausibilitaet} /> : null}
    </div>
  );
}
