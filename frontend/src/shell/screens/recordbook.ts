// The field record book's screens, one chunk loaded when first needed (see ../screens.ts).
export { SchlagkarteiList } from '../../recordbook/SchlagkarteiList';
export { AnbauplanungScreen, SchlagkarteiDetailScreen, YearControls } from '../../recordbook/RecordBookFrames';
export { BulkSchlagActions } from '../../recordbook/list/BulkSchlagActions';
