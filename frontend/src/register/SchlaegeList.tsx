import { useState, type ReactNode } from 'react';
import { previewSchlagShapeImport } from '../api/commands';
import type { SchlagListItem, ShapeImportPreview, ShapeImportResult } from '../api/types';
import { ShapeImportDialog } from '../importexport/ShapeImportDialog';
import { PlausibilitaetDialog } from '../recordbook/PlausibilitaetDialog';
import type { ListPrefs } from '../shell/state';
import { JahrSelector } from '../shared/JahrSelector';
import { PageHeader } from '../shared/PageHeader';
import { Pagination } from '../shared/Pagination';
import { errorText, isCancelled } from '../shared/errors';
import { formatHa } from '../shared/format';
import { DEFAULT_PAGE_SIZE, paginate } from '../shared/pagination';
import { selectionState, toggleSelectAll, toggleSelected } from '../shared/selection';
import {
  inputClass,
  linkButtonClass,
  primaryButtonClass,
  secondaryButtonClass,
  tableClass,
  tableHeadClass,
  tableWrapClass,
} from '../shared/styles';
import { useSearch } from '../shared/useSearch';
import { CURRENT_YEAR } from '../shared/year';
import {
  ANTRAG_SYSTEM_NAME,
  SCHLAG_SEARCH_FIELDS,
  ampel,
  dbeCell,
  flurstueckeCell,
  massnahmenCell,
  nOffenCell,
  nminCell,
  schlagBadges,
  shapeImportMessage,
  shapeImportNeedsPlausibility,
  toShapeImportOutcome,
  type AmpelColour,
  type Cell,
  type SchlagBadge,
  type Tone,
} from './fields/schlagList';

export interface SchlaegeListProps {
  schlaege: readonly SchlagListItem[];
  jahr: number;
  closedYears: ReadonlySet<number>;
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
  onChanged: () => void;
  onMessage: (kind: 'ok' | 'err', text: string) => void;
  onClearBanner: () => void;
}

const NO_PREFS: ListPrefs = { search: '', sort: null, page: 1 };

const toneClass: Record<Tone, string> = {
  plain: 'text-gray-800',
  grey: 'text-gray-400',
  amber: 'font-medium text-amber-700',
  red: 'font-medium text-red-700',
};

const badgeClass: Record<SchlagBadge['look'], string> = {
  red: 'border-red-200 bg-red-50 text-red-700',
  yellow: 'border-yellow-200 bg-yellow-50 text-yellow-800',
  sky: 'border-sky-200 bg-sky-50 text-sky-700',
  emerald: 'border-emerald-200 bg-emerald-50 text-emerald-700',
};

const dotClass: Record<AmpelColour, string> = {
  emerald: 'bg-emerald-500',
  amber: 'bg-amber-400',
  red: 'bg-red-500',
};

function CellText({ cell, className = '' }: { cell: Cell; className?: string }) {
  return <span className={`${toneClass[cell.tone]} ${className}`}>{cell.text}</span>;
}

const th = 'px-2 py-2';
const td = 'px-2 py-2.5 align-top';

/** The field list of the year (view "Schläge"). */
export function SchlaegeList({
  schlaege,
  jahr,
  closedYears,
  onYearChange,
  selection,
  onSelectionChange,
  prefs = NO_PREFS,
  onPrefsChange,
  banner,
  bulkActions,
  onEdit,
  onOpenKartei,
  onChanged,
  onMessage,
  onClearBanner,
}: SchlaegeListProps) {
  const { text, setText, filtered } = useSearch(schlaege, SCHLAG_SEARCH_FIELDS, prefs.search);
  const [pageSize, setPageSize] = useState(DEFAULT_PAGE_SIZE);
  const view = paginate(filtered, prefs.page, pageSize);
  const filteredIds = filtered.map((s) => s.id);
  const headState = selectionState(filteredIds, selection);

  const [opening, setOpening] = useState(false);
  const [preview, setPreview] = useState<ShapeImportPreview | null>(null);
  const [plausibilitaetOpen, setPlausibilitaetOpen] = useState(false);
  const [reloadAfterPlausibilitaet, setReloadAfterPlausibilitaet] = useState(false);

  const startShapeImport = async () => {
    setOpening(true);
    onClearBanner();
    try {
      setPreview(await previewSchlagShapeImport());
    } catch (reason) {
      const message = errorText(reason);
      if (!isCancelled(message)) onMessage('err', message);
    } finally {
      setOpening(false);
    }
  };

  const onImported = (answer: ShapeImportResult) => {
    setPreview(null);
    const result = toShapeImportOutcome(answer);
    const message = shapeImportMessage(result);
    onMessage(message.kind, message.text);
    if (shapeImportNeedsPlausibility(result)) {
      // Reloading redraws the whole screen; it waits until the check is closed.
      setPlausibilitaetOpen(true);
      setReloadAfterPlausibilitaet(true);
    } else {
      onChanged();
    }
  };

  const closePlausibilitaet = () => {
    setPlausibilitaetOpen(false);
    if (reloadAfterPlausibilitaet) {
      setReloadAfterPlausibilitaet(false);
      onChanged();
    }
  };

  const setSearch = (next: string) => {
    setText(next);
    onPrefsChange({ ...prefs, search: next });
  };

  return (
    <div className="flex flex-col gap-4" data-testid="view-schlaege">
      <PageHeader
        title="Schläge"
        subtitle="Bewirtschaftungseinheiten nach DüV — mehrere Flurstücke können einen Schlag bilden"
        actions={<JahrSelector jahr={jahr} newestYear={CURRENT_YEAR} onChange={onYearChange} closedYears={closedYears} />}
      />

      <div className="flex flex-wrap items-center justify-end gap-2" data-testid="schlaege-actions">
        {bulkActions}
        <button
          type="button"
          className={secondaryButtonClass}
          disabled={opening}
          onClick={() => void startShapeImport()}
          data-testid="schlaege-shape-import"
        >
          {opening ? 'Öffne …' : `Aus ${ANTRAG_SYSTEM_NAME} importieren…`}
        </button>
        <button type="button" className={secondaryButtonClass} onClick={() => setPlausibilitaetOpen(true)}>
          Plausibilität prüfen
        </button>
        <button type="button" className={primaryButtonClass} onClick={() => onEdit('new')} data-testid="schlag-new">
          + Schlag anlegen
        </button>
      </div>

      {banner}

      {schlaege.length === 0 ? (
        <div
          className="rounded-lg border-2 border-dashed border-farm-200 bg-white/60 px-6 py-12 text-center text-sm text-gray-500"
          data-testid="schlaege-empty"
        >
          Noch keine Schläge angelegt.
        </div>
      ) : (
        <div className="flex flex-col gap-2">
          <input
            type="search"
            className={`${inputClass} max-w-sm`}
            placeholder="Suchen …"
            aria-label="Schläge durchsuchen"
            value={text}
            onChange={(e) => setSearch(e.target.value)}
            data-testid="schlaege-search"
          />
          <div className={tableWrapClass}>
            <table className={tableClass} data-testid="schlaege-table">
              <thead className={tableHeadClass}>
                <tr>
                  <th className={`${th} w-8`}>
                    <input
                      type="checkbox"
                      className="h-3.5 w-3.5 accent-farm-600"
                      aria-label="Alle Schläge in dieser Ansicht auswählen"
                      checked={headState.checked}
                      ref={(el) => {
                        if (el) el.indeterminate = headState.indeterminate;
                      }}
                      onChange={() => onSelectionChange(toggleSelectAll(filteredIds, selection))}
                      data-testid="schlaege-select-all"
                    />
                  </th>
                  <th className={th}>Schlag</th>
                  <th className={th}>Kultur</th>
                  <th className={th}>Vorfrucht</th>
                  <th className={th}>Maßnahmen</th>
                  <th className={th}>DBE</th>
                  <th className={th}>Nmin</th>
                  <th className={`${th} text-right`}>N offen</th>
                  <th className={th}>Status</th>
                  <th className={`${th} text-right`}>Größe</th>
                  <th className={th}>
                    <span className="sr-only">Aktionen</span>
                  </th>
                </tr>
              </thead>
              <tbody className="divide-y divide-farm-100">
                {view.pageItems.length === 0 ? (
                  <tr>
                    <td colSpan={11} className="px-3 py-8 text-center text-sm text-gray-500">
                      Keine Schläge entsprechen der Suche.
                    </td>
                  </tr>
                ) : null}
                {view.pageItems.map((s) => {
                  const light = ampel(s.complianceAmpel);
                  const chosen = selection.has(s.id);
                  return (
                    <tr
                      key={s.id}
                      className={chosen ? 'bg-farm-50/70' : 'hover:bg-farm-50/40'}
                      data-testid={`schlag-row-${s.id}`}
                    >
                      <td className={td}>
                        <input
                          type="checkbox"
                          className="h-3.5 w-3.5 accent-farm-600"
                          aria-label={`${s.name} auswählen`}
                          checked={chosen}
                          onChange={() => onSelectionChange(toggleSelected(s.id, selection))}
                        />
                      </td>
                      <td className={td}>
                        <div className="whitespace-nowrap font-medium text-[#1f2417]">{s.name}</div>
                        {schlagBadges(s).length > 0 ? (
                          <div className="mt-1 flex flex-wrap gap-1">
                            {schlagBadges(s).map((badge) => (
                              <span
                                key={badge.text}
                                title={badge.title}
                                className={`rounded-full border px-1.5 py-px text-[10px] font-medium ${badgeClass[badge.look]}`}
                              >
                                {badge.text}
                              </span>
                            ))}
                          </div>
                        ) : null}
                      </td>
                      <td className={td}>
                        {s.kultur ? (
                          <span className="block max-w-[9rem] truncate" title={s.kultur}>
                            {s.kultur}
                          </span>
                        ) : (
                          <span className="text-gray-400">—</span>
                        )}
                      </td>
                      <td className={td}>
                        {s.vorfrucht ? (
                          <span className="block max-w-[9rem] truncate" title={s.vorfrucht}>
                            {s.vorfrucht}
                          </span>
                        ) : (
                          <span className="text-gray-400">—</span>
                        )}
                      </td>
                      <td className={td}>
                        <CellText cell={massnahmenCell(s)} />
                      </td>
                      <td className={`${td} whitespace-nowrap`}>
                        <CellText cell={dbeCell(s)} />
                      </td>
                      <td className={`${td} whitespace-nowrap`}>
                        <CellText cell={nminCell(s)} />
                      </td>
                      <td className={`${td} whitespace-nowrap text-right tabular-nums`}>
                        <CellText cell={nOffenCell(s)} />
                      </td>
                      <td className={td}>
                        <span className="inline-flex max-w-[10rem] items-start gap-1.5 text-gray-700">
                          <span className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${dotClass[light.colour]}`} aria-hidden="true" />
                          <span className="sr-only">Ampel: </span>
                          {light.text}
                        </span>
                      </td>
                      <td className={`${td} whitespace-nowrap text-right`}>
                        <div className="tabular-nums text-gray-800">{formatHa(s.groesseHa)} ha</div>
                        <CellText cell={flurstueckeCell(s.flaecheCount)} className="text-[11px]" />
                      </td>
                      <td className={`${td} whitespace-nowrap text-right`}>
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
            </table>
          </div>
          <Pagination
            page={view.page}
            totalPages={view.totalPages}
            totalItems={filtered.length}
            pageSize={pageSize}
            onPage={(page) => onPrefsChange({ ...prefs, search: text, page })}
            onPageSize={(size) => {
              setPageSize(size);
              onPrefsChange({ ...prefs, search: text, page: 1 });
            }}
          />
        </div>
      )}

      {preview ? (
        <ShapeImportDialog preview={preview} jahr={jahr} onClose={() => setPreview(null)} onImported={onImported} />
      ) : null}
      {plausibilitaetOpen ? <PlausibilitaetDialog onClose={closePlausibilitaet} /> : null}
    </div>
  );
}
