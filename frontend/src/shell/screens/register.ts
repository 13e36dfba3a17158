// The register's screens, one chunk loaded when first needed (see ../screens.ts).
export { FlaechenList } from '../../register/FlaechenList';
export { FlaecheEditor } from '../../register/FlaecheEditor';
export { SchlaegeList } from '../../register/SchlaegeList';
export { SchlagEditor } from '../../register/SchlagEditor';
export { BetriebEditor } from '../../register/BetriebEditor';
export { BetriebeList } from '../../register/BetriebeList';
export { NaehrstoffbilanzView } from '../../register/overview/NaehrstoffbilanzView';
export { NaehrstoffbilanzCard } from '../../register/NaehrstoffbilanzCard';
