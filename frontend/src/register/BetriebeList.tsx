import type { Betrieb } from '../api/types';
import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';
import { UpdatePanel } from '../shell/updater/UpdatePanel';
import { BackupPanel } from '../sync/BackupPanel';

export interface BetriebeListProps {
  onEdit: (betriebId: string) => void;
  onActiveChanged: (betrieb: Betrieb) => void;
}

/** The farms of the settings view, with the backup and update cards below. */
export function BetriebeList(_props: BetriebeListProps) {
  return (
    <div className="flex max-w-3xl flex-col gap-4" data-testid="view-einstellungen">
      <PageHeader title="Betrieb" subtitle="Betriebsdaten und Adresse verwalten" />
      <ViewPlaceholder testId="betriebe-placeholder" />
      <BackupPanel />
      <UpdatePanel />
    </div>
  );
}
