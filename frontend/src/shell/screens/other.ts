// Contracts, sync and the about view, one chunk loaded when first needed (see ../screens.ts).
export { VertragspartnerList } from '../../contracts/VertragspartnerList';
export { TauschvereinbarungenList } from '../../contracts/TauschvereinbarungenList';
export { SyncView } from '../../sync/SyncView';
export { InfoView } from '../info/InfoView';
