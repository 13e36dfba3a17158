import { useId } from 'react';
import type { SchlagListItem } from '../api/types';
import { ModalFrame } from '../shared/PortalOverlay';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';
import { secondaryButtonClass } from '../shared/styles';

export interface SammelDialogProps {
  schlaege: readonly SchlagListItem[];
  jahr: number;
  onClose: () => void;
  onSaved: (text: string) => void;
}

function SammelFrame({ title, onClose }: { title: string; onClose: () => void }) {
  const titleId = useId();
  return (
    <ModalFrame labelledBy={titleId} onBackdropPress={onClose} boxClassName="max-w-2xl">
      <div className="border-b border-gray-200 px-6 py-4">
        <h2 id={titleId} className="text-lg font-bold">
          {title}
        </h2>
      </div>
      <div className="p-6">
        <ViewPlaceholder testId="sammel-dialog-placeholder" />
      </div>
      <div className="flex justify-end border-t border-gray-200 px-6 py-3">
        <button type="button" className={secondaryButtonClass} onClick={onClose}>
          Schließen
        </button>
      </div>
    </ModalFrame>
  );
}

/** Fertiliser need for several fields at once. */
export function SammelDuengebedarfDialog({ onClose }: SammelDialogProps) {
  return <SammelFrame title="Düngebedarf ermitteln" onClose={onClose} />;
}

/** One measure booked on several fields at once. */
export function SammelMassnahmeDialog({ onClose }: SammelDialogProps) {
  return <SammelFrame title="Maßnahme buchen" onClose={onClose} />;
}
