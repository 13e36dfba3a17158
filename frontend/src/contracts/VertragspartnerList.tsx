import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';

/** Contract partners with their documents; loads its own data. */
export function VertragspartnerList() {
  return (
    <div className="flex flex-col gap-4" data-testid="view-vertragspartner">
      <PageHeader title="Vertragspartner" />
      <ViewPlaceholder testId="vertragspartner-placeholder" />
    </div>
  );
}
