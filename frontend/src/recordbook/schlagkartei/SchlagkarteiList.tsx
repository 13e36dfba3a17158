import { useQuery } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { useExportAllSchlaegePdf, useExportPsmCsv, useExportPsmJson } from '../../api/mutations';
import { queries } from '../../api/queries';
import type { FlaecheListItem, SchlagListItem } from '../../api/types';
import { SCHLAG_SEARCH_FIELDS } from '../../shared/fieldList/cells';
import type { SchlagColumn } from '../../shared/fieldList/columns';
import { SchlagTable } from '../../shared/fieldList/SchlagTable';
import { EmptyState } from '../../shared/EmptyState';
import { PageHeader } from '../../shared/PageHeader';
import { YearLoading } from '../../shared/YearLoading';
import { matchesComplianceFilter, type ComplianceFilterId } from '../../shared/compliance';
import { showExportOutcome } from '../../shared/exportOutcome';
import { useYearSets } from '../../shared/yearReads';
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
/** The field-record list's columns between the name and the actions. */
export const KARTEI_COLUMNS: readonly SchlagColumn[] = [
  'kultur',
  'vorfrucht',
  'massnahmen',
  'dbe',
  'nmin',
  'groesse',
  'nOffen',
  'status',
];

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
  const view = useListView(passing, SCHLAG_SEARCH_FIELDS, prefs, onPrefsChange);
  const exports = { pdf: useExportAllSchlaegePdf(), json: useExportPsmJson(), csv: useExportPsmCsv() };
  const exporting = EXPORTS.find((entry) => exports[entry.id].isPending)?.id ?? null;
  const unassigned = ohneSchlagLine(flaechen);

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
        <SchlagTable
          columns={KARTEI_COLUMNS}
          view={view}
          selection={selection}
          onSelectionChange={onSelectionChange}
          kulturHead={`Kultur ${jahr}`}
          underKultur={(s) => <DbeKulturLine schlag={s} />}
          actions={(s) => (
            <button
              type="button"
              className={linkButtonClass}
              onClick={() => onOpenKartei(s.id)}
              data-testid={`schlagkartei-open-${s.id}`}
            >
              Öffnen
            </button>
          )}
          testIds={{
            search: 'schlagkartei-search',
            table: 'schlagkartei-table',
            selectAll: 'schlagkartei-select-all',
            rowPrefix: 'schlagkartei-row-',
          }}
        />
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
