// The field record book's screens, one chunk loaded when first needed (see ../screens.ts).
export { SchlagkarteiList } from '../../recordbook/SchlagkarteiList';
export { AnbauplanungScreen } from '../../recordbook/planning/AnbauplanungView';
export { SchlagkarteiDetailScreen } from '../../recordbook/kartei/SchlagkarteiDetail';
export { YearControls } from '../../recordbook/YearControls';
export { BulkSchlagActions } from '../../recordbook/bulk/BulkSchlagActions';
