import { useQuery } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { useExportAllSchlaegePdf, useExportPsmCsv, useExportPsmJson } from '../../api/mutations';
import { queries } from '../../api/queries';
import type { FlaecheListItem, SchlagListItem } from '../../api/types';
import { CellText, DbeWithNmin, RowSelectBox, SchlagBadges, SelectAllBox, StatusWithNOffen } from '../../shared/fieldList/SchlagCells';
import { SCHLAG_SEARCH_FIELDS, massnahmenCell, nOffenCell, nminCell } from '../../shared/fieldList/cells';
import { FOLDED_LINE, useWideWindow } from '../../shared/fold';
import { EmptyState } from '../../shared/EmptyState';
import { PageHeader } from '../../shared/PageHeader';
import { YearLoading } from '../../shared/YearLoading';
import { PagedList } from '../../shared/PagedList';
import { SearchInput } from '../../shared/SearchInput';
import { matchesComplianceFilter, type ComplianceFilterId } from '../../shared/compliance';
import { showExportOutcome } from '../../shared/exportOutcome';
import { useYearSets } from '../../shared/yearReads';
import { formatHa } from '../../shared/format';
import { linkButtonClass, secondaryButtonClass } from '../../shared/styles';
import { NO_LIST_PREFS, useListView, type ListPrefs } from '../../shared/useListView';
import { AmberBox } from '../controls';
import { NaehrstoffbilanzCard } from '../cockpit/NaehrstoffbilanzCard';
import { dbeKulturText } from './display';
import { filterLine, ohneSchlagLine } from './listLogic';

export interface SchlagkarteiListProps {
  jahr: number;
  selection: ReadonlySet<string>;
  onSelectionChange: (selection: ReadonlySet<string>) => void;
  complianceFilter: ComplianceFilterId | null;
  onClearFilter: () => void;
  /** search text and page, kept by the shell */
  prefs: ListPrefs | undefined;
  onPrefsChange: (prefs: ListPrefs) => void;
  onOpenKartei: (schlagId: string) => void;
  onMessage: (kind: 'ok' | 'err', text: string) => void;
  /** the year chips and the harvest-year switch */
  yearControls: ReactNode;
  /** the bulk buttons, shown only while the year is open */
  bulkActions: ReactNode;
  /** the shared message box */
  banner: ReactNode;
  /** the compact nutrient-balance card's link to the balance */
  onOpenBilanz: () => void;
}


type ExportId = 'pdf' | 'json' | 'csv';

const EXPORTS: readonly { id: ExportId; label: string }[] = [
  { id: 'pdf', label: 'Schlagkartei (PDF)' },
  { id: 'json', label: 'Pflanzenschutz (JSON)' },
  { id: 'csv', label: 'Pflanzenschutz (CSV)' },
];

const NO_FIELDS: readonly SchlagListItem[] = [];
const NO_PARCELS: readonly FlaecheListItem[] = [];

// Narrower gaps below the wide window, so the list fits the smallest window's pane.
const th = 'px-1.5 py-2 xl:px-2';
const td = 'px-1.5 py-2.5 align-top xl:px-2';
// Below the wide window the list folds three columns into their neighbours
// (area under the name, previous crop under the crop, Nmin under the
// assessment); the action column stays at the right edge in view should a
// long name still widen it.
const actionCell = 'sticky right-0 whitespace-nowrap text-right';

/** The field-record list of the year (view "Schlagkartei" without an opened field). */
export function SchlagkarteiList({
  jahr,
  selection,
  onSelectionChange,
  complianceFilter,
  onClearFilter,
  prefs = NO_LIST_PREFS,
  onPrefsChange,
  onOpenKartei,
  onMessage,
  yearControls,
  bulkActions,
  banner,
  onOpenBilanz,
}: SchlagkarteiListProps) {
  // Every field of the year, in the order of the field list; the year's fields and balance may be on their way.
  const year = useYearSets(jahr);
  const schlaege = year.schlaege ?? NO_FIELDS;
  const { loading, bilanz } = year;
  const flaechen = useQuery(queries.flaechen()).data ?? NO_PARCELS;
  const passing = complianceFilter ? schlaege.filter((s) => matchesComplianceFilter(s, complianceFilter)) : schlaege;
  const { text, setSearch, filtered, pageItems, pager } = useListView(passing, SCHLAG_SEARCH_FIELDS, prefs, onPrefsChange);
  const filteredIds = filtered.map((s) => s.id);
  const exports = { pdf: useExportAllSchlaegePdf(), json: useExportPsmJson(), csv: useExportPsmCsv() };
  const exporting = EXPORTS.find((entry) => exports[entry.id].isPending)?.id ?? null;
  const unassigned = ohneSchlagLine(flaechen);
  const wide = useWideWindow();

  const startExport = (entry: (typeof EXPORTS)[number]) =>
    exports[entry.id].mutate(
      jahr,
      showExportOutcome((message) => onMessage(message.kind, message.text)),
    );


  // A year whose balance could not be read shows nothing.
  if (!bilanz && !loading) return null;

  return (
    <div className="flex flex-col gap-4" data-testid="view-schlagkartei">
      <PageHeader
        title="Schlagkartei"
        subtitle="Schlagbezogene Aufzeichnungen nach DüV §10 und Fruchtfolge"
        actions={
          <>
            {yearControls}
            {bulkActions}
            {schlaege.length > 0 && !loading
              ? EXPORTS.map((entry) => (
                  <button
                    key={entry.id}
                    type="button"
                    className={secondaryButtonClass}
                    disabled={exporting !== null}
                    onClick={() => startExport(entry)}
                    data-testid={`schlagkartei-export-${entry.id}`}
                  >
                    {exporting === entry.id ? 'Exportiere …' : entry.label}
                  </button>
                ))
              : null}
          </>
        }
      />
      {banner}
      {bilanz && !loading ? <NaehrstoffbilanzCard bilanz={bilanz} compact onDetail={onOpenBilanz} /> : null}
      {unassigned ? <AmberBox testId="schlagkartei-ohne-schlag">{unassigned}</AmberBox> : null}
      {complianceFilter ? (
        <div className="flex flex-wrap items-center gap-3 text-sm" data-testid="schlagkartei-filter">
          <span className="font-medium">{filterLine(complianceFilter, passing.length)}</span>
          <button type="button" className={linkButtonClass} onClick={onClearFilter}>
            Filter entfernen
          </button>
        </div>
      ) : null}

      {loading ? (
        <YearLoading jahr={jahr} />
      ) : schlaege.length === 0 ? (
        <EmptyState testId="schlagkartei-empty">Noch keine Schläge erfasst.</EmptyState>
      ) : (
        <div className="flex flex-col gap-2">
          <SearchInput value={text} onChange={setSearch} label="Schläge durchsuchen" testId="schlagkartei-search" />
          <PagedList
            pager={pager} tableTestId="schlagkartei-table"
            head={
                <tr>
                  <th className={`${th} w-8`}>
                    <SelectAllBox ids={filteredIds} selection={selection} onChange={onSelectionChange} testId="schlagkartei-select-all" />
                  </th>
                  <th className={th}>Schlag</th>
                  <th className={th}>Kultur {jahr}</th>
                  {wide ? <th className={th}>Vorfrucht</th> : null}
                  <th className={th}>Maßnahmen</th>
                  <th className={th}>DBE</th>
                  {wide ? <th className={th}>Nmin</th> : null}
                  {wide ? <th className={`${th} text-right`}>Größe</th> : null}
                  {wide ? <th className={`${th} text-right`}>N offen</th> : null}
                  <th className={th}>Status</th>
                  <th className={`${th} ${actionCell} bg-farm-50`}>
                    <span className="sr-only">Aktionen</span>
                  </th>
                </tr>
            }
          >
              <tbody className="divide-y divide-farm-100">
                {pageItems.map((s) => {
                  const chosen = selection.has(s.id);
                  return (
                    <tr
                      key={s.id}
                      className={chosen ? 'bg-farm-50/70' : 'hover:bg-farm-50/40'}
                      data-testid={`schlagkartei-row-${s.id}`}
                    >
                      <td className={td}>
                        <RowSelectBox schlag={s} selection={selection} onChange={onSelectionChange} />
                      </td>
                      <td className={td}>
                        <div className="whitespace-nowrap font-medium text-[#1f2417]">{s.name}</div>
                        {wide ? null : <div className={`${FOLDED_LINE} tabular-nums`}>{formatHa(s.groesseHa)} ha</div>}
                        <SchlagBadges schlag={s} />
                      </td>
                      <td className={td}>
                        <div>{s.kultur || <span className="text-gray-600">—</span>}</div>
                        {wide ? null : <div className={FOLDED_LINE}>Vorfrucht: {s.vorfrucht || '—'}</div>}
                        <DbeKulturLine schlag={s} />
                      </td>
                      {wide ? <td className={td}>{s.vorfrucht || <span className="text-gray-600">—</span>}</td> : null}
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
                      {wide ? <td className={`${td} whitespace-nowrap text-right tabular-nums`}>{formatHa(s.groesseHa)} ha</td> : null}
                      {wide ? (
                        <td className={`${td} whitespace-nowrap text-right tabular-nums`}>
                          <CellText cell={nOffenCell(s)} />
                        </td>
                      ) : null}
                      <td className={td}>
                        <StatusWithNOffen schlag={s} />
                      </td>
                      <td className={`${td} ${actionCell} ${chosen ? 'bg-farm-50' : 'bg-white'}`}>
                        <button
                          type="button"
                          className={linkButtonClass}
                          onClick={() => onOpenKartei(s.id)}
                          data-testid={`schlagkartei-open-${s.id}`}
                        >
                          Öffnen
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
          </PagedList>
        </div>
      )}
    </div>
  );
}

/** Both crops when the year's assessment was made for another crop than the one grown. */
function DbeKulturLine({ schlag }: { schlag: SchlagListItem }) {
  const text = dbeKulturText(schlag.dbeKultur, schlag.kultur, schlag.dbeKulturAbweichend);
  if (!text) return null;
  return (
    <div className="text-xs font-medium text-amber-800" data-testid="liste-dbe-kultur">
      {text}
    </div>
  );
}
