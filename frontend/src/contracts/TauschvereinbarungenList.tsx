import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useExportTauschvereinbarungPdf } from '../api/mutations';
import { queries } from '../api/queries';
import { ErrorBox } from '../shared/ErrorBox';
import { errorText } from '../shared/errors';
import { countText } from '../shared/format';
import { showExportFailure } from '../shared/exportOutcome';
import { PageHeader } from '../shared/PageHeader';
import { linkButtonClass, primaryButtonClass, tableClass, tableHeadClass, tableWrapClass } from '../shared/styles';
import { TauschBadge } from './TauschBadge';
import { haDe } from './tausch';
import { TauschvereinbarungEditor } from './TauschvereinbarungEditor';

/** The editor's target: a stored agreement's id, or null for a new one. */
type EditorTarget = { id: string | null } | null;

const side = (count: number, ha: number | null) => `${countText(count, 'Fläche', 'Flächen')} · ${haDe(ha)} ha`;

/** Land-swap agreements with their balance; loads its own data. */
export function TauschvereinbarungenList() {
  // A failed load keeps what the table showed, with its error above it.
  const read = useQuery(queries.tauschvereinbarungen());
  const rows = read.data ?? [];
  const loading = read.isFetching;
  const [editor, setEditor] = useState<EditorTarget>(null);
  const pdf = useExportTauschvereinbarungPdf();
  const exportingId = pdf.isPending ? pdf.variables : null;
  const [error, setError] = useState<string | null>(null);

  // Only a failure shows here, a cancelled save dialog included.
  const exportPdf = (id: string) => {
    setError(null);
    pdf.mutate(id, showExportFailure(setError));
  };

  return (
    <div className="flex flex-col gap-4" data-testid="view-tauschvereinbarungen">
      <PageHeader
        title="Tauschvereinbarungen"
        subtitle="Ein Tauschpartner, ein Zeitraum, beliebig viele Flächen je Seite."
        actions={
          <button
            type="button"
            className={primaryButtonClass}
            onClick={() => setEditor({ id: null })}
            data-testid="tauschvereinbarung-new"
          >
            + Neue Tauschvereinbarung
          </button>
        }
      />
      {error ? (
        <div
          role="alert"
          className="rounded-lg border border-red-300 bg-red-50 px-4 py-2.5 text-sm text-red-800"
          data-testid="tauschvereinbarungen-error"
        >
          {error}
        </div>
      ) : null}
      {read.isError && !loading ? (
        <ErrorBox text={errorText(read.error)} testId="tauschvereinbarungen-load-error" />
      ) : null}
      {loading ? (
        <p className="text-sm text-gray-600">Lade Tauschvereinbarungen …</p>
      ) : rows.length === 0 ? (
        <p
          className="rounded-lg border border-dashed border-gray-300 bg-white px-4 py-8 text-center text-sm text-gray-600"
          data-testid="tauschvereinbarungen-empty"
        >
          Noch keine Tauschvereinbarungen angelegt.
        </p>
      ) : (
        <div className={tableWrapClass}>
          <table className={tableClass} data-testid="tauschvereinbarungen-table">
            <thead className={tableHeadClass}>
              <tr>
                <th className="px-3 py-2">Partner</th>
                <th className="px-3 py-2">Gültig von</th>
                <th className="px-3 py-2">Abgegeben</th>
                <th className="px-3 py-2">Erhalten</th>
                <th className="px-3 py-2">Bilanz</th>
                <th className="px-3 py-2">
                  <span className="sr-only">Aktionen</span>
                </th>
              </tr>
            </thead>
            <tbody className="text-[13px]">
              {rows.map((r) => (
                <tr
                  key={r.id}
                  className="cursor-pointer border-t border-farm-50 hover:bg-farm-50/60"
                  onClick={() => setEditor({ id: r.id })}
                  data-testid="tauschvereinbarung-row"
                >
                  <td className="px-3 py-2 font-medium">{r.vertragspartnerName || '—'}</td>
                  <td className="px-3 py-2">{r.gueltigVon || '—'}</td>
                  <td className="px-3 py-2">{side(r.anzahlAbgegeben, r.summeAbgegebenHa)}</td>
                  <td className="px-3 py-2">{side(r.anzahlErhalten, r.summeErhaltenHa)}</td>
                  <td className="px-3 py-2" data-testid="tauschvereinbarung-row-bilanz">
                    <TauschBadge istEntwurf={r.istEntwurf} bilanz={r.bilanz} />
                  </td>
                  <td className="whitespace-nowrap px-3 py-2 text-right">
                    <button
                      type="button"
                      className={`${linkButtonClass} mr-3 disabled:opacity-50`}
                      disabled={exportingId === r.id}
                      onClick={(e) => {
                        e.stopPropagation();
                        exportPdf(r.id);
                      }}
                      data-testid="tauschvereinbarung-row-pdf"
                    >
                      {exportingId === r.id ? 'Exportiere …' : 'PDF'}
                    </button>
                    <button
                      type="button"
                      className={linkButtonClass}
                      onClick={(e) => {
                        e.stopPropagation();
                        setEditor({ id: r.id });
                      }}
                    >
                      Bearbeiten
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {editor ? <TauschvereinbarungEditor tauschvereinbarungId={editor.id} onClose={() => setEditor(null)} /> : null}
    </div>
  );
}
