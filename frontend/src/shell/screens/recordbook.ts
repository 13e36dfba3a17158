// The field record book's screens, one chunk loaded when first needed (see ../screens.ts).
export { SchlagkarteiList } from '../../recordbook/SchlagkarteiList';
export { SchlagkarteiDetail } from '../../recordbook/SchlagkarteiDetail';
export { AnbauplanungView } from '../../recordbook/AnbauplanungView';
export { ErntejahrToggle } from '../../recordbook/ErntejahrToggle';
export { SammelDuengebedarfDialog, SammelMassnahmeDialog } from '../../recordbook/SammelDialogs';
