import { useId } from 'react';
import { useImportSchlagShape } from '../../api/mutations';
import type { ShapeImportPreview, ShapeImportResult } from '../../api/types';
import { errorText } from '../../shared/errors';
import type { ImportRowStatus } from '../../shared/importPreview';
import { ModalFrame, ModalHeader } from '../../shared/PortalOverlay';
import { ImportDialogFooter, ImportError } from '../../shared/ImportDialogParts';
import { tableClass, tableHeadClass } from '../../shared/styles';
import {
  ANTRAG_SYSTEM_NAME,
  shapeHaText,
  shapeImportButtonLabel,
  shapeImportCounts,
  shapeKulturText,
  shapeRowNumber,
  shapeRowStatus,
} from './shapeImport';

export interface ShapeImportDialogProps {
  /** the answer of preview_schlag_shape_import */
  preview: ShapeImportPreview;
  /** the harvest year selected on the field list when the preview was opened */
  jahr: number;
  onClose: () => void;
  /** receives the answer of import_schlag_shape */
  onImported: (result: ShapeImportResult) => void;
}

const STATUS_TONE: Record<ImportRowStatus['tone'], string> = {
  error: 'text-gray-600',
  warning: 'text-amber-700',
  ok: 'font-medium text-green-700',
};

const th = 'px-3 py-2';
const td = 'px-3 py-2';

/** The preview of a field-shape archive and the import of its valid rows for the year. */
export function ShapeImportDialog({ preview, jahr, onClose, onImported }: ShapeImportDialogProps) {
  const titleId = useId();
  const write = useImportSchlagShape();
  const importing = write.isPending;
  const error = write.isError ? errorText(write.error) : null;
  const counts = shapeImportCounts(preview.rows);

  // The import reads the archive again from the path the preview chose; the
  // list shows the imported fields before the dialog hands its result on.
  const runImport = () => write.mutate({ pfad: preview.pfad, jahr }, { onSuccess: onImported });

  return (
    <ModalFrame labelledBy={titleId} boxClassName="max-w-4xl max-h-[90vh]" testId="shape-import-dialog">
      <ModalHeader
        titleId={titleId}
        title={`Schläge aus ${ANTRAG_SYSTEM_NAME} importieren`}
        subtitle={
          <>
            {counts.total} Teilflächen erkannt · <span className="font-semibold text-green-700">{counts.valid}</span>{' '}
            importierbar
            {counts.withHints > 0 ? (
              <>
                {' · '}
                <span className="font-semibold text-amber-700">{counts.withHints}</span> mit Hinweis
              </>
            ) : null}
            {counts.skipped > 0 ? (
              <>
                {' · '}
                <span className="font-semibold text-gray-600">{counts.skipped}</span> übersprungen (keine HNF)
              </>
            ) : null}
          </>
        }
        subtitleTestId="shape-import-summary"
        onClose={onClose}
      />

      <div className="flex min-h-0 flex-1 flex-col gap-3 px-5 py-4">
        <ImportError error={error} testId="shape-import-error" />
        {preview.rows.length === 0 ? (
          <div
            className="rounded-lg border-2 border-dashed border-gray-200 px-6 py-10 text-center text-sm text-gray-600"
            data-testid="shape-import-empty"
          >
            Keine Teilflächen in der ZIP-Datei gefunden.
          </div>
        ) : (
          <div className="min-h-0 flex-1 overflow-auto rounded-lg border border-farm-100">
            <table className={tableClass} data-testid="shape-import-rows">
              <thead className={`${tableHeadClass} sticky top-0`}>
                <tr>
                  <th className={th}>Nr.</th>
                  <th className={th}>Schlag</th>
                  <th className={th}>Kultur</th>
                  <th className={`${th} text-right`}>Gemeldet</th>
                  <th className={`${th} text-right`}>Geometrie</th>
                  <th className={th}>Status</th>
                </tr>
              </thead>
              <tbody>
                {preview.rows.map((row) => {
                  const status = shapeRowStatus(row);
                  return (
                    <tr
                      key={row.zeile}
                      className={`border-t border-farm-100/70 align-top ${row.gueltig ? '' : 'bg-gray-50 text-gray-600'}`}
                      data-testid="shape-import-row"
                    >
                      <td className={`${td} tabular-nums`}>{shapeRowNumber(row)}</td>
                      <td className={`${td} whitespace-nowrap font-semibold`}>{row.name}</td>
                      <td className={td}>{shapeKulturText(row)}</td>
                      <td className={`${td} whitespace-nowrap text-right tabular-nums`}>
                        {shapeHaText(row.groesseHa)}
                      </td>
                      <td className={`${td} whitespace-nowrap text-right tabular-nums`}>
                        {shapeHaText(row.geoFlaecheHa)}
                      </td>
                      <td className={`${td} text-xs ${STATUS_TONE[status.tone]}`} data-testid="shape-import-status">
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
        running={importing}
        importable={counts.valid}
        startLabel={shapeImportButtonLabel(counts.valid, importing)}
        onStart={runImport}
        onCancel={onClose}
        startTestId="shape-import-start"
      />
    </ModalFrame>
  );
}
