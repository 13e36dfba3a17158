import { useId } from 'react';
import { ModalFrame } from '../shared/PortalOverlay';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';
import { secondaryButtonClass } from '../shared/styles';

/** The plausibility findings of the farm's measures, to recalculate or to ignore. */
export function PlausibilitaetDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  return (
    <ModalFrame labelledBy={titleId} onBackdropPress={onClose} boxClassName="max-w-3xl" testId="plausibilitaet-dialog">
      <div className="border-b border-gray-200 px-6 py-4">
        <h2 id={titleId} className="text-lg font-bold">
          Plausibilität prüfen
        </h2>
      </div>
      <div className="p-6">
        <ViewPlaceholder testId="plausibilitaet-placeholder" />
      </div>
      <div className="flex justify-end border-t border-gray-200 px-6 py-3">
        <button type="button" className={secondaryButtonClass} onClick={onClose}>
          Schließen
        </button>
      </div>
    </ModalFrame>
  );
}
