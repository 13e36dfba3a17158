// The field record book's screens, one chunk loaded when first needed (see ../screens.ts).
export { SchlagkarteiList } from '../../recordbook/SchlagkarteiList';
export { AnbauplanungScreen } from '../../recordbook/AnbauplanungView';
export { SchlagkarteiDetailScreen } from '../../recordbook/SchlagkarteiDetail';
export { YearControls } from '../../recordbook/RecordBookFrames';
export { BulkSchlagActions } from '../../recordbook/list/BulkSchlagActions';
