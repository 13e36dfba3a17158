import { useState } from 'react';
import { useBackendEvent } from '../useBackendEvent';
import { CsvImportHelpDialog } from './CsvImportHelpDialog';
import { TauschvereinbarungHelpDialog } from './TauschvereinbarungHelpDialog';

/** Opens the CSV import help when the Help menu asks for it. */
export function CsvImportHelpListener() {
  const [open, setOpen] = useState(false);
  useBackendEvent('open-csv-flaechenimport-help', () => setOpen(true));
  return open ? <CsvImportHelpDialog onClose={() => setOpen(false)} /> : null;
}

/** Opens the land-swap help when the Help menu asks for it. */
export function TauschvereinbarungHelpListener() {
  const [open, setOpen] = useState(false);
  useBackendEvent('open-tauschvereinbarung-help', () => setOpen(true));
  return open ? <TauschvereinbarungHelpDialog onClose={() => setOpen(false)} /> : null;
}
