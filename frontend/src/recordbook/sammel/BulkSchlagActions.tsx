// The bulk actions over the fields selected in the field list or the
// field-record list: their buttons for the list's head and their dialogs.

import { useMemo } from 'react';
import type { SchlagListItem } from '../../api/types';
import { useClosedYears, useYearSets } from '../../shared/yearReads';
import { primaryButtonClass } from '../../shared/styles';
import { SammelDuengebedarfDialog, SammelMassnahmeDialog } from './SammelDialogs';
import { bulkButtons, selectedInListOrder } from './bulkLogic';

const NO_FIELDS: readonly SchlagListItem[] = [];

export type BulkDialog = 'duengebedarf' | 'massnahme';

export interface BulkSchlagActionsProps {
  selection: ReadonlySet<string>;
  jahr: number;
  duengebedarfOpen: boolean;
  massnahmeOpen: boolean;
  onOpen: (dialog: BulkDialog) => void;
  onClose: (dialog: BulkDialog) => void;
  /** a dialog saved; `text` says what */
  onSaved: (text: string) => void;
}

export function BulkSchlagActions({
  selection,
  jahr,
  duengebedarfOpen,
  massnahmeOpen,
  onOpen,
  onClose,
  onSaved,
}: BulkSchlagActionsProps) {
  // The year's fields in list order.
  const schlaege = useYearSets(jahr).schlaege ?? NO_FIELDS;
  const jahrGeschlossen = useClosedYears().has(jahr);
  const selected = useMemo(() => selectedInListOrder(schlaege, selection), [schlaege, selection]);
  const bulk = bulkButtons(selected.length, jahrGeschlossen);
  return (
    <>
      {bulk.duengebedarf ? (
        <button
          type="button"
          className={primaryButtonClass}
          onClick={() => onOpen('duengebedarf')}
          data-testid="bulk-duengebedarf-open"
        >
          Düngebedarf ermitteln ({selected.length})
        </button>
      ) : null}
      {bulk.massnahme ? (
        <button
          type="button"
          className={primaryButtonClass}
          onClick={() => onOpen('massnahme')}
          data-testid="bulk-massnahme-open"
        >
          Maßnahme buchen ({selected.length})
        </button>
      ) : null}
      {duengebedarfOpen && bulk.duengebedarf ? (
        <SammelDuengebedarfDialog
          schlaege={selected}
          jahr={jahr}
          onClose={() => onClose('duengebedarf')}
          onSaved={onSaved}
        />
      ) : null}
      {massnahmeOpen && bulk.massnahme ? (
        <SammelMassnahmeDialog schlaege={selected} jahr={jahr} onClose={() => onClose('massnahme')} onSaved={onSaved} />
      ) : null}
    </>
  );
}
