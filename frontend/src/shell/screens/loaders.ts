// The screens behind the views other than the dashboard, each loaded on first
// use: the first bundle holds only the shell and the dashboard, so the window
// draws its start view without first parsing the map library and every other
// screen. Once the start view has been drawn, `preloadScreens` fetches the
// rest in the background, so that a later switch of views waits for nothing.
// A screen whose code has come is drawn at once, without suspending.
import type { ComponentProps, ComponentType } from 'react';
import { loadedLazy } from '../../shared/loadedLazy';

type Loader = () => Promise<unknown>;
const loaders: Loader[] = [];

// The screens' props differ, so the loader accepts any component.
function screen<M extends Record<K, ComponentType<any>>, K extends keyof M & string>(
  load: () => Promise<M>,
  name: K,
): ComponentType<ComponentProps<M[K]>> {
  const part = loadedLazy<M, K, ComponentProps<M[K]>>(load, name);
  loaders.push(part.load);
  return part.Component;
}

const register = () => import('./register');
const recordbook = () => import('./recordbook');
const other = () => import('./other');
loaders.push(() => register().then((module) => module.preloadSchlagMap()));

export const FlaechenList = screen(register, 'FlaechenList');
export const FlaecheEditor = screen(register, 'FlaecheEditor');
export const SchlaegeList = screen(register, 'SchlaegeList');
export const SchlagEditor = screen(register, 'SchlagEditor');
export const BetriebEditor = screen(register, 'BetriebEditor');
export const BetriebeList = screen(register, 'BetriebeList');
export const NaehrstoffbilanzView = screen(register, 'NaehrstoffbilanzView');

export const SchlagkarteiList = screen(recordbook, 'SchlagkarteiList');
export const SchlagkarteiDetailScreen = screen(recordbook, 'SchlagkarteiDetailScreen');
export const AnbauplanungScreen = screen(recordbook, 'AnbauplanungScreen');
export const YearControls = screen(recordbook, 'YearControls');
export const BulkSchlagActions = screen(recordbook, 'BulkSchlagActions');

export const VertragspartnerList = screen(other, 'VertragspartnerList');
export const TauschvereinbarungenList = screen(other, 'TauschvereinbarungenList');
export const SyncView = screen(other, 'SyncView');
export const InfoView = screen(other, 'InfoView');

let preloaded = false;

/** Loads every screen's code once, in the background; a failure leaves it to the first use. */
export function preloadScreens(): void {
  if (preloaded) return;
  preloaded = true;
  for (const load of loaders) load().catch(() => {});
}
