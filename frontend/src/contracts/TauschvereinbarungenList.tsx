import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

/** Land-swap agreements with their balance; loads its own data. */
export function TauschvereinbarungenList() {
  return (
    <div className="flex flex-col gap-4" data-testid="view-tauschvereinbarungen">
      <PageHeader title="Tauschvereinbarungen" />
      <ViewPlaceholder testId="tauschvereinbarungen-placeholder" />
    </div>
  );
}
