import { useState } from 'react';
import { FLAECHEN_PDF_COLUMNS } from '../../api/commands';
import { ModalFrame } from '../../shared/PortalOverlay';
import { primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import {
  DEFAULT_FLAECHEN_PDF_COLUMNS,
  FLAECHEN_PDF_COLUMN_LABELS,
  columnsDialogText,
  orderedColumns,
  toggleColumn,
  type FlaechenPdfColumnId,
} from './pdfColumns';

const TITLE_ID = 'pdf-columns-title';

export interface PdfColumnsDialogProps {
  /** the number of parcels to export */
  flaecheCount: number;
  onClose: () => void;
  /** receives the ticked column ids in the report's order */
  onExport: (columns: FlaechenPdfColumnId[]) => void;
  /** while the export runs the dialog stays open and its buttons wait */
  busy?: boolean;
}

/**
 * The column choice of the parcel-list PDF. It opens with every column
 * ticked; Escape and a click beside the box leave it open, so a half-made
 * choice is never lost by accident.
 */
export function PdfColumnsDialog({ flaecheCount, onClose, onExport, busy = false }: PdfColumnsDialogProps) {
  const [ticked, setTicked] = useState<ReadonlySet<string>>(() => new Set(DEFAULT_FLAECHEN_PDF_COLUMNS));
  const chosen = orderedColumns(ticked);

  return (
    <ModalFrame labelledBy={TITLE_ID} boxClassName="max-w-[28rem]" testId="pdf-columns-dialog">
      <div className="flex items-start justify-between gap-4 border-b border-gray-100 px-5 py-4">
        <h2 id={TITLE_ID} className="text-lg font-bold">
          PDF-Spalten wählen
        </h2>
        <button
          type="button"
          aria-label="Schließen"
          className="text-gray-600 hover:text-gray-800"
          onClick={onClose}
          disabled={busy}
          data-testid="pdf-columns-close"
        >
          ✕
        </button>
      </div>
      <div className="flex flex-col gap-3 px-5 py-4">
        <p className="text-sm text-gray-700" data-testid="pdf-columns-text">
          {columnsDialogText(flaecheCount)}
        </p>
        <div className="flex flex-col gap-1">
          {FLAECHEN_PDF_COLUMNS.map((id) => (
            <label
              key={id}
              className="flex cursor-pointer items-center gap-2 rounded-md px-2 py-1 text-sm hover:bg-farm-50"
              data-testid={`pdf-column-${id}`}
            >
              <input
                type="checkbox"
                className="h-4 w-4 accent-farm-600"
                checked={ticked.has(id)}
                onChange={() => setTicked((t) => toggleColumn(t, id))}
              />
              {FLAECHEN_PDF_COLUMN_LABELS[id]}
            </label>
          ))}
        </div>
      </div>
      <div className="flex justify-end gap-2 border-t border-gray-100 px-5 py-3">
        <button type="button" className={secondaryButtonClass} onClick={onClose} disabled={busy}>
          Abbrechen
        </button>
        <button
          type="button"
          className={primaryButtonClass}
          disabled={chosen.length === 0 || busy}
          onClick={() => onExport(chosen)}
          data-testid="pdf-columns-export"
        >
          PDF exportieren
        </button>
      </div>
    </ModalFrame>
  );
}
