// A component whose code is fetched on first use, as React's `lazy`, but
// drawn at once where its code has come already. A lazy component suspends on
// its first render even then, and React holds back the reveal of a boundary
// that suspended (up to 300 ms, to batch reveals): a screen or map whose code
// was preloaded would wait for nothing. A mounted instance keeps the form it
// started with, so its subtree is never swapped under it.

import { createElement, lazy, useState, type ComponentType } from 'react';

export interface LoadedLazy<P> {
  Component: ComponentType<P>;
  /** fetches the code (once); the component then draws without suspending */
  load: () => Promise<unknown>;
}

export function loadedLazy<M, K extends keyof M & string, P extends object>(
  fetch: () => Promise<M>,
  name: K,
): LoadedLazy<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const load = () => {
    pending ??= fetch().then((module) => {
      loaded = module[name] as ComponentType<P>;
      return loaded;
    });
    // A failed fetch is tried again at the next use.
    pending.catch(() => {
      pending = null;
    });
    return pending;
  };
  const Lazy = lazy(() => load().then((component) => ({ default: component })));
  function Component(props: P) {
    const [direct] = useState(() => loaded);
    return direct ? createElement(direct, props) : createElement(Lazy as ComponentType<P>, props);
  }
  Component.displayName = `Loaded(${name})`;
  return { Component, load };
}
