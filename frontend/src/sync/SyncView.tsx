import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

export interface SyncViewProps {
  /** a LAN sync finished: the shell reloads the year data */
  onImported: () => void;
}

/** File and LAN synchronisation with other installations. */
export function SyncView(_props: SyncViewProps) {
  return (
    <div className="flex flex-col gap-4" data-testid="view-sync">
      <PageHeader title="Synchronisation" />
      <ViewPlaceholder testId="sync-placeholder" />
    </div>
  );
}
