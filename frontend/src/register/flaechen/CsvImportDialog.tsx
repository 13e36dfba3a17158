import { useImportFlaechenCsv } from '../../api/mutations';
import type { FlaechenCsvPreview, FlaechenImportResult } from '../../api/types';
import { errorText } from '../../shared/errors';
import { ModalFrame, ModalHeader } from '../../shared/PortalOverlay';
import { ImportDialogFooter, ImportError } from '../../shared/ImportDialogParts';
import { tableClass, tableHeadClass } from '../../shared/styles';
import { bewirtschaftungsartLabel } from './labels';
import { formatRent } from './listLogic';
import {
  csvCounts,
  csvGroesseText,
  csvNutzungText,
  csvRowNumber,
  csvStatus,
  csvSummaryText,
  type CsvStatus,
} from './csvImport';

const TITLE_ID = 'csv-import-title';

const STATUS_TONE: Record<CsvStatus['tone'], string> = {
  error: 'text-red-700',
  warning: 'text-amber-700',
  ok: 'font-medium text-green-700',
};

interface CsvImportDialogProps {
  preview: FlaechenCsvPreview;
  onClose: () => void;
  onImported: (result: FlaechenImportResult) => void;
}

/** The preview of a parcel CSV file and its import. */
export function CsvImportDialog({ preview, onClose, onImported }: CsvImportDialogProps) {
  const write = useImportFlaechenCsv();
  const running = write.isPending;
  const error = write.isError ? errorText(write.error) : null;
  const counts = csvCounts(preview.rows);
  const close = running ? undefined : onClose;

  // The import reads the file again from the path the preview chose; the
  // list shows the imported parcels before the dialog hands its result on.
  const runImport = () => write.mutate(preview.pfad, { onSuccess: onImported });

  return (
    <ModalFrame
      labelledBy={TITLE_ID}
      onBackdropPress={close}
      boxClassName="max-w-5xl max-h-[90vh]"
      testId="csv-import-dialog"
    >
      <ModalHeader
        titleId={TITLE_ID}
        title="Flächen aus CSV importieren"
        subtitle={csvSummaryText(counts)}
        subtitleTestId="csv-summary"
        onClose={onClose}
        closeDisabled={running}
      />

      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-5 py-4">
        <ImportError error={error} testId="csv-error" />
        {preview.rows.length === 0 ? (
          <p className="py-8 text-center text-sm text-gray-600">Keine Datenzeilen in der CSV-Datei gefunden.</p>
        ) : (
          <div className="overflow-x-auto rounded-lg border border-farm-100">
            <table className={tableClass} data-testid="csv-rows">
              <thead className={`${tableHeadClass} sticky top-0`}>
                <tr>
                  <th className="px-3 py-2">Nr.</th>
                  <th className="px-3 py-2">Bezeichnung</th>
                  <th className="px-3 py-2">Nutzung</th>
                  <th className="px-3 py-2 text-right">Größe</th>
                  <th className="px-3 py-2 text-right">Pachtzins</th>
                  <th className="px-3 py-2">Bewirtschaftung</th>
                  <th className="px-3 py-2 text-center">Bio</th>
                  <th className="px-3 py-2">Status</th>
                </tr>
              </thead>
              <tbody>
                {preview.rows.map((row) => {
                  const status = csvStatus(row);
                  return (
                    <tr
                      key={row.zeile}
                      className={`border-t border-farm-100/70 align-top ${row.gueltig ? '' : 'bg-red-50'}`}
                      data-testid="csv-row"
                    >
                      <td className="px-3 py-2 tabular-nums text-gray-600">{csvRowNumber(row)}</td>
                      <td className="whitespace-nowrap px-3 py-2 font-medium">{row.name}</td>
                      <td className="px-3 py-2">{csvNutzungText(row)}</td>
                      <td className="whitespace-nowrap px-3 py-2 text-right tabular-nums">{csvGroesseText(row)}</td>
                      <td className="whitespace-nowrap px-3 py-2 text-right tabular-nums">
                        {formatRent(row.pachtzinsProJahr)}
                      </td>
                      <td className="px-3 py-2">{bewirtschaftungsartLabel(row.bewirtschaftungsart)}</td>
                      <td className="px-3 py-2 text-center">{row.bioStatus === 'BIO' ? '✓' : '—'}</td>
                      <td className={`px-3 py-2 text-xs ${STATUS_TONE[status.tone]}`} data-testid="csv-status">
                        {status.text}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        )}
      </div>

      <ImportDialogFooter
        running={running}
        importable={counts.valid}
        startLabel={running ? 'Import läuft …' : `${counts.valid} Flächen importieren`}
        onStart={runImport}
        onCancel={onClose}
        startTestId="csv-import-start"
        note="Übersprungene Zeilen werden nicht importiert. Verpächter bleibt leer und kann später je Fläche ergänzt werden."
      />
    </ModalFrame>
  );
}
