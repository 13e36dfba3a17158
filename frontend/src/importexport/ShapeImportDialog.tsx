import { useId } from 'react';
import type { JsonRecord } from '../api/types';
import { ModalFrame } from '../shared/PortalOverlay';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';
import { secondaryButtonClass } from '../shared/styles';

export interface ShapeImportDialogProps {
  /** the answer of preview_schlag_shape_import */
  preview: JsonRecord;
  jahr: number;
  onClose: () => void;
  /** receives the answer of import_schlag_shape */
  onImported: (result: JsonRecord) => void;
}

/** Imports the previewed field shapes for the year. */
export function ShapeImportDialog({ onClose }: ShapeImportDialogProps) {
  const titleId = useId();
  return (
    <ModalFrame labelledBy={titleId} onBackdropPress={onClose} boxClassName="max-w-3xl" testId="shape-import-dialog">
      <div className="border-b border-gray-200 px-6 py-4">
        <h2 id={titleId} className="text-lg font-bold">
          Schläge importieren
        </h2>
      </div>
      <div className="p-6">
        <ViewPlaceholder testId="shape-import-placeholder" />
      </div>
      <div className="flex justify-end border-t border-gray-200 px-6 py-3">
        <button type="button" className={secondaryButtonClass} onClick={onClose}>
          Schließen
        </button>
      </div>
    </ModalFrame>
  );
}
