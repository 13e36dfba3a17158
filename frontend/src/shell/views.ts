// The views of the desktop root. There is no router: the view is a state value of App.

export type ViewId =
  | 'dashboard'
  | 'flaechen'
  | 'schlaege'
  | 'vertragspartner'
  | 'tauschvereinbarungen'
  | 'schlagkartei'
  | 'anbauplanung'
  | 'bilanz'
  | 'sync'
  | 'einstellungen'
  | 'info';

export type NavIconName = 'grid' | 'map' | 'layers' | 'people' | 'swap' | 'book' | 'calendar' | 'chart' | 'sync';

export interface NavItem {
  id: ViewId;
  label: string;
  icon: NavIconName;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { id: 'dashboard', label: 'Betriebszentrale', icon: 'grid' },
  { id: 'flaechen', label: 'Flächen', icon: 'map' },
  { id: 'schlaege', label: 'Schläge', icon: 'layers' },
  { id: 'vertragspartner', label: 'Vertragspartner', icon: 'people' },
  { id: 'tauschvereinbarungen', label: 'Tauschvereinbarungen', icon: 'swap' },
  { id: 'schlagkartei', label: 'Schlagkartei', icon: 'book' },
  { id: 'anbauplanung', label: 'Anbauplanung', icon: 'calendar' },
  { id: 'bilanz', label: 'Bilanz', icon: 'chart' },
  { id: 'sync', label: 'Synchronisation', icon: 'sync' },
];
