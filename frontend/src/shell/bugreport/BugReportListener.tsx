import { useState } from 'react';
import { useBackendEvent } from '../useBackendEvent';
import { BugReportDialog } from './BugReportDialog';

/** Opens the problem report when the Help menu's "Problem melden" is chosen. */
export function BugReportListener() {
  const [open, setOpen] = useState(false);
  useBackendEvent('open-bug-report', () => setOpen(true));
  return open ? <BugReportDialog onClose={() => setOpen(false)} /> : null;
}
