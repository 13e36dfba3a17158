// The field record book's screens, one chunk loaded when first needed (see ../screens.ts).
export { SchlagkarteiList } from '../../recordbook/schlagkartei/SchlagkarteiList';
export { AnbauplanungScreen } from '../../recordbook/anbauplanung/AnbauplanungView';
export { SchlagkarteiDetailScreen } from '../../recordbook/schlagkartei/SchlagkarteiDetail';
export { YearControls } from '../../recordbook/YearControls';
export { BulkSchlagActions } from '../../recordbook/sammel/BulkSchlagActions';
