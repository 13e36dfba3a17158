// The register's screens, one chunk loaded when first needed (see ../screens.ts).
import { BetriebeList as FarmList, type BetriebeListProps } from '../../register/betriebe/BetriebeList';
import { BackupPanel } from '../../sync/BackupPanel';
import { UpdatePanel } from '../updater/UpdatePanel';

export { FlaechenList } from '../../register/flaechen/FlaechenList';
export { FlaecheEditor } from '../../contracts/FlaecheEditor';
export { SchlaegeList } from '../../register/schlaege/SchlaegeList';
export { SchlagEditor, preloadSchlagMap } from '../../register/schlaege/SchlagEditor';
export { BetriebEditor } from '../../register/betriebe/BetriebEditor';
export { NaehrstoffbilanzView } from '../../recordbook/cockpit/NaehrstoffbilanzView';

/** The settings view: the farms, then the backup card of sync and the shell's update card. */
export function BetriebeList(props: BetriebeListProps) {
  return (
    <FarmList {...props}>
      <BackupPanel />
      <UpdatePanel />
    </FarmList>
  );
}
