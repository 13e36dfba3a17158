import type { Naehrstoffbilanz, NaehrstoffbilanzSchlag } from '../../api/types';
import { JahrSelector } from '../../shared/JahrSelector';
import { PageHeader } from '../../shared/PageHeader';
import { YearLoading } from '../../shared/YearLoading';
import { useYearSets } from '../../shared/yearReads';
import { PagedList } from '../../shared/PagedList';
import { formatHa, formatKg, formatKgHa } from '../../shared/format';
import { inputClass, linkButtonClass, secondaryButtonClass } from '../../shared/styles';
import { usePagination } from '../../shared/usePagination';
import { useSearch } from '../../shared/useSearch';
import { NaehrstoffbilanzCard } from './NaehrstoffbilanzCard';

export interface NaehrstoffbilanzViewProps {
  jahr: number;
  onYearChange: (jahr: number) => void;
  /** the link back to the field-record list */
  onBack: () => void;
  onOpenKartei: (schlagId: string) => void;
}

const SEARCH_FIELDS: readonly (keyof NaehrstoffbilanzSchlag)[] = ['schlagName'];
const cell = 'px-3 py-2';
const numberCell = `${cell} text-right tabular-nums`;

/** The farm-wide balance of organic nitrogen and phosphorus, with one row per field. */
export function NaehrstoffbilanzView({ jahr, onYearChange, onBack, onOpenKartei }: NaehrstoffbilanzViewProps) {
  const year = useYearSets(jahr);
  // None while the year's balance is on its way; nothing at all when its read failed.
  const bilanz = year.loading ? null : year.bilanz;
  if (!bilanz && !year.loading) return null;
  return (
    <div className="flex flex-col gap-4" data-testid="view-bilanz">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Schlagkartei
      </button>
      <PageHeader
        title="Nährstoffbilanz"
        subtitle="Betriebsweite Auswertung organischer Düngung nach DüV §6"
        actions={<JahrSelector jahr={jahr} onChange={onYearChange} />}
      />
      {bilanz ? <BilanzBody bilanz={bilanz} onOpenKartei={onOpenKartei} /> : <YearLoading jahr={jahr} />}
    </div>
  );
}

/** The balance card and the table of the fields' rows under it. */
function BilanzBody({ bilanz, onOpenKartei }: { bilanz: Naehrstoffbilanz; onOpenKartei: (schlagId: string) => void }) {
  const rows = bilanz.schlaege ?? [];
  const search = useSearch(rows, SEARCH_FIELDS);
  const paging = usePagination(search.filtered);

  return (
    <>
      <NaehrstoffbilanzCard bilanz={bilanz} />

      {rows.length === 0 ? (
        <div
          className="rounded-lg border-2 border-dashed border-farm-200 bg-white/60 px-4 py-8 text-center text-sm text-gray-600"
          data-testid="bilanz-no-schlaege"
        >
          Noch keine Schläge erfasst.
        </div>
      ) : (
        <div className="flex flex-col gap-2">
          <input
            type="search"
            placeholder="Suchen …"
            aria-label="Schläge suchen"
            className={`${inputClass} max-w-xs`}
            value={search.text}
            onChange={(event) => search.setText(event.target.value)}
            data-testid="bilanz-search"
          />
          <PagedList
            pager={paging.pager}
            tableTestId="bilanz-table"
            head={
              <tr>
                <th className={cell}>Schlag</th>
                <th className={`${cell} text-right`}>Größe</th>
                <th className={`${cell} text-right`}>Org. N (kg/ha)</th>
                <th className={`${cell} text-right`}>Org. N gesamt</th>
                <th className={`${cell} text-right`}>P (kg/ha)</th>
                <th className={cell}>
                  <span className="sr-only">Aktion</span>
                </th>
              </tr>
            }
          >
            <tbody>
              {paging.pageItems.map((row) => (
                <tr
                  key={row.schlagId}
                  className="border-t border-farm-100 hover:bg-farm-50/60"
                  data-testid="bilanz-row"
                >
                  <td className={`${cell} font-medium text-[#1f2417]`}>{row.schlagName}</td>
                  <td className={numberCell}>{`${formatHa(row.groesseHa)} ha`}</td>
                  <td className={numberCell}>{formatKgHa(row.organischerNKgHa)}</td>
                  <td className={numberCell}>{formatKg(row.organischerNKg)}</td>
                  <td className={numberCell}>{formatKgHa(row.phosphorKgHa)}</td>
                  <td className={`${cell} text-right`}>
                    <button
                      type="button"
                      className={`${secondaryButtonClass} px-2! py-1! text-xs!`}
                      onClick={() => onOpenKartei(row.schlagId)}
                    >
                      Öffnen
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr
                className="border-t-2 border-farm-200 bg-farm-50 font-semibold text-[#1f2417]"
                data-testid="bilanz-footer"
              >
                <td className={cell}>Betrieb (gewichtet)</td>
                <td className={numberCell}>{`${formatHa(bilanz.betriebFlaecheHa)} ha`}</td>
                <td className={numberCell}>{formatKgHa(bilanz.organischerNKgProHa)}</td>
                <td className={numberCell}>{formatKg(bilanz.organischerNKgGesamt)}</td>
                <td className={numberCell}>{formatKgHa(bilanz.phosphorKgProHa)}</td>
                <td className={cell} />
              </tr>
            </tfoot>
          </PagedList>
        </div>
      )}
    </>
  );
}
