import { useState, type ReactNode } from 'react';
import { usePreviewSchlagShapeImport } from '../../api/mutations';
import type { SchlagListItem, ShapeImportPreview, ShapeImportResult } from '../../api/types';
import { ShapeImportDialog } from './ShapeImportDialog';
import { PlausibilitaetDialog } from './PlausibilitaetDialog';
import { JahrSelector } from '../../shared/JahrSelector';
import { EmptyState } from '../../shared/EmptyState';
import { PageHeader } from '../../shared/PageHeader';
import { YearLoading } from '../../shared/YearLoading';
import { PagedList } from '../../shared/PagedList';
import { SearchInput } from '../../shared/SearchInput';
import { errorText, isCancelled } from '../../shared/errors';
import { formatHa } from '../../shared/format';
import { linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { NO_LIST_PREFS, useListView, type ListPrefs } from '../../shared/useListView';
import { useYearSets } from '../../shared/yearReads';
import { FOLDED_LINE, useWideWindow } from '../../shared/fold';
import { CellText, DbeWithNmin, RowSelectBox, SchlagBadges, SelectAllBox, StatusWithNOffen } from '../../shared/fieldList/SchlagCells';
import {
  SCHLAG_SEARCH_FIELDS,
  flurstueckeCell,
  massnahmenCell,
  nOffenCell,
  nminCell,
} from '../../shared/fieldList/cells';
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


// Narrower gaps below the wide window, so the list fits the smallest window's pane.
const th = 'px-1.5 py-2 xl:px-2';
const td = 'px-1.5 py-2.5 align-top xl:px-2';
// Below the wide window the previous crop folds under the crop, Nmin under
// the assessment and the area under the name, as in the field-record list.
const actionCell = 'sticky right-0 whitespace-nowrap text-right';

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
  const { text, setSearch, filtered, pageItems, pager } = useListView(schlaege, SCHLAG_SEARCH_FIELDS, prefs, onPrefsChange);
  const filteredIds = filtered.map((s) => s.id);
  const wide = useWideWindow();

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
        <PagedList
          pager={pager}
          search={<SearchInput value={text} onChange={setSearch} label="Schläge durchsuchen" testId="schlaege-search" />}
          tableTestId="schlaege-table"
          head={
                <tr>
                  <th className={`${th} w-8`}>
                    <SelectAllBox ids={filteredIds} selection={selection} onChange={onSelectionChange} testId="schlaege-select-all" />
                  </th>
                  <th className={th}>Schlag</th>
                  <th className={th}>Kultur</th>
                  {wide ? <th className={th}>Vorfrucht</th> : null}
                  <th className={th}>Maßnahmen</th>
                  <th className={th}>DBE</th>
                  {wide ? <th className={th}>Nmin</th> : null}
                  {wide ? <th className={`${th} text-right`}>N offen</th> : null}
                  <th className={th}>Status</th>
                  {wide ? <th className={`${th} text-right`}>Größe</th> : null}
                  <th className={`${th} ${actionCell} bg-farm-50`}>
                    <span className="sr-only">Aktionen</span>
                  </th>
                </tr>
          }
        >
              <tbody className="divide-y divide-farm-100">
                {pageItems.length === 0 ? (
                  <tr>
                    <td colSpan={11} className="px-3 py-8 text-center text-sm text-gray-600">
                      Keine Schläge entsprechen der Suche.
                    </td>
                  </tr>
                ) : null}
                {pageItems.map((s) => {
                  const chosen = selection.has(s.id);
                  return (
                    <tr
                      key={s.id}
                      className={chosen ? 'bg-farm-50/70' : 'hover:bg-farm-50/40'}
                      data-testid={`schlag-row-${s.id}`}
                    >
                      <td className={td}>
                        <RowSelectBox schlag={s} selection={selection} onChange={onSelectionChange} />
                      </td>
                      <td className={td}>
                        <div className="whitespace-nowrap font-medium text-[#1f2417]">{s.name}</div>
                        {wide ? null : (
                          <div className={`${FOLDED_LINE} tabular-nums`}>
                            {formatHa(s.groesseHa)} ha · <CellText cell={flurstueckeCell(s.flaecheCount)} />
                          </div>
                        )}
                        <SchlagBadges schlag={s} />
                      </td>
                      <td className={td}>
                        {s.kultur ? (
                          <span className="block max-w-[9rem] truncate" title={s.kultur}>
                            {s.kultur}
                          </span>
                        ) : (
                          <span className="text-gray-600">—</span>
                        )}
                        {wide ? null : <div className={FOLDED_LINE}>Vorfrucht: {s.vorfrucht || '—'}</div>}
                      </td>
                      {wide ? (
                        <td className={td}>
                          {s.vorfrucht ? (
                            <span className="block max-w-[9rem] truncate" title={s.vorfrucht}>
                              {s.vorfrucht}
                            </span>
                          ) : (
                            <span className="text-gray-600">—</span>
                          )}
                        </td>
                      ) : null}
                      <td className={td}>
                        <CellText cell={massnahmenCell(s)} />
                      </td>
                      <td className={`${td} whitespace-nowrap`}>
                        <DbeWithNmin schlag={s} />
                      </td>
                      {wide ? (
                        <td className={`${td} whitespace-nowrap`}>
                          <CellText cell={nminCell(s)} />
                        </td>
                      ) : null}
                      {wide ? (
                        <td className={`${td} whitespace-nowrap text-right tabular-nums`}>
                          <CellText cell={nOffenCell(s)} />
                        </td>
                      ) : null}
                      <td className={td}>
                        <StatusWithNOffen schlag={s} />
                      </td>
                      {wide ? (
                        <td className={`${td} whitespace-nowrap text-right`}>
                          <div className="tabular-nums text-gray-800">{formatHa(s.groesseHa)} ha</div>
                          <CellText cell={flurstueckeCell(s.flaecheCount)} className="text-[11px]" />
                        </td>
                      ) : null}
                      <td className={`${td} ${actionCell} ${chosen ? 'bg-farm-50' : 'bg-white'}`}>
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
                      </td>
                    </tr>
                  );
                })}
              </tbody>
        </PagedList>
      )}

      {preview ? (
        <ShapeImportDialog preview={preview} jahr={jahr} onClose={() => setPreview(null)} onImported={onImported} />
      ) : null}
      {plausibilitaetOpen ? <PlausibilitaetDialog onClose={closePlausibilitaet} /> : null}
    </div>
  );
}
