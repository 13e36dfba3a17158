import { useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { queries } from '../api/queries';
import type { Vertragspartner } from '../api/types';
import { ErrorBox } from '../shared/ErrorBox';
import { errorText } from '../shared/errors';
import { PageHeader } from '../shared/PageHeader';
import { PagedList } from '../shared/PagedList';
import { VERTRAGSPARTNER_TEXTS as T } from '../shared/partnerTexts';
import { SortHeader } from '../shared/SortHeader';
import { nextSort, type SortState } from '../shared/sort';
import { inputClass, linkButtonClass, primaryButtonClass } from '../shared/styles';
import { usePagination } from '../shared/usePagination';
import { useSearch } from '../shared/useSearch';
import {
  PARTNER_COLUMNS,
  PARTNER_SEARCH_FIELDS,
  partnerAddressLine,
  sortPartners,
  type PartnerSortKey,
} from './partners';
import { VertragspartnerEditor } from './VertragspartnerEditor';

const emptyBox = 'rounded-lg border border-dashed border-gray-300 bg-white px-4 py-8 text-center text-sm text-gray-600';

/** The editor's target: a stored partner, or null for a new one. */
type EditorTarget = { partner: Vertragspartner | null } | null;

/** Contract partners with their documents; loads its own data. */
export function VertragspartnerList() {
  // A failed load keeps what the table showed, with its error above it.
  const read = useQuery(queries.vertragspartner());
  const partners = useMemo(() => read.data ?? [], [read.data]);
  const loading = read.isFetching;
  const [editor, setEditor] = useState<EditorTarget>(null);
  const [sort, setSort] = useState<SortState<PartnerSortKey>>({ key: 'firma', direction: 'asc' });

  const search = useSearch(partners, PARTNER_SEARCH_FIELDS);
  const sorted = useMemo(() => sortPartners(search.filtered, sort), [search.filtered, sort]);
  const paging = usePagination(sorted);

  return (
    <div className="flex flex-col gap-4" data-testid="view-vertragspartner">
      <PageHeader
        title="Vertragspartner"
        subtitle="Verwaltung von Vertragspartnern — einmal angelegt im gesamten Betrieb nutzbar"
        actions={
          <button
            type="button"
            className={primaryButtonClass}
            onClick={() => setEditor({ partner: null })}
            data-testid="vertragspartner-new"
          >
            + Neuer Vertragspartner
          </button>
        }
      />
      {read.isError && !loading ? <ErrorBox text={errorText(read.error)} testId="vertragspartner-load-error" /> : null}
      {loading ? (
        <p className="text-sm text-gray-600" data-testid="vertragspartner-loading">
          {T.VERTRAGSPARTNER_LADEN}
        </p>
      ) : partners.length === 0 ? (
        <p className={emptyBox} data-testid="vertragspartner-empty">
          Noch keine Vertragspartner angelegt.
        </p>
      ) : (
        <>
          <input
            type="search"
            className={`${inputClass} max-w-sm`}
            placeholder="Suchen …"
            aria-label="Vertragspartner suchen"
            value={search.text}
            onChange={(e) => search.setText(e.target.value)}
            data-testid="vertragspartner-search"
          />
          {sorted.length === 0 ? (
            <p className={emptyBox} data-testid="vertragspartner-none-found">
              Keine Vertragspartner gefunden.
            </p>
          ) : (
            <PagedList
              pager={paging.pager}
              tableTestId="vertragspartner-table"
              head={
                <tr>
                  {PARTNER_COLUMNS.map((c) => (
                    <SortHeader
                      key={c.key}
                      label={c.label}
                      sortKey={c.key}
                      sort={sort}
                      onSort={(key) => setSort((s) => nextSort(s, key))}
                    />
                  ))}
                  <th className="px-3 py-2">
                    <span className="sr-only">Aktionen</span>
                  </th>
                </tr>
              }
            >
              <tbody className="text-[13px]">
                {paging.pageItems.map((p) => (
                  <tr
                    key={p.id}
                    className="cursor-pointer border-t border-farm-50 hover:bg-farm-50/60"
                    onClick={() => setEditor({ partner: p })}
                    data-testid="vertragspartner-row"
                  >
                    <td className="px-3 py-2 font-medium">{p.firma || '—'}</td>
                    <td className="px-3 py-2">{p.vorname || '—'}</td>
                    <td className="px-3 py-2">{p.nachname || '—'}</td>
                    <td className="px-3 py-2">{p.email || '—'}</td>
                    <td className="px-3 py-2">{partnerAddressLine(p) ?? '—'}</td>
                    <td className="px-3 py-2 text-right">
                      <button
                        type="button"
                        className={linkButtonClass}
                        onClick={(e) => {
                          e.stopPropagation();
                          setEditor({ partner: p });
                        }}
                      >
                        Bearbeiten
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </PagedList>
          )}
        </>
      )}
      {editor ? (
        <VertragspartnerEditor
          partner={editor.partner}
          onClose={() => setEditor(null)}
          onSaved={() => setEditor(null)}
        />
      ) : null}
    </div>
  );
}
