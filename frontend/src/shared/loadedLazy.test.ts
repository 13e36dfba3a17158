import { Suspense, createElement, type ComponentType } from 'react';
import { renderToString } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { loadedLazy } from './loadedLazy';

function Greeting({ name }: { name: string }) {
  return createElement('p', null, `Hallo ${name}`);
}

const drawn = (Component: ComponentType<{ name: string }>) =>
  renderToString(createElement(Suspense, { fallback: 'wartet' }, createElement(Component, { name: 'Hof' })));

describe('loadedLazy', () => {
  it('suspends before its code has come and draws at once after', async () => {
    let fetches = 0;
    const part = loadedLazy<{ Greeting: typeof Greeting }, 'Greeting', { name: string }>(async () => {
      fetches += 1;
      return { Greeting };
    }, 'Greeting');
    expect(drawn(part.Component)).toContain('wartet');
    await part.load();
    await part.load();
    expect(drawn(part.Component)).toContain('Hallo Hof');
    expect(drawn(part.Component)).not.toContain('wartet');
    expect(fetches).toBe(1);
  });

  it('fetches again at the next use after a failed fetch', async () => {
    let fetches = 0;
    const part = loadedLazy<{ Greeting: typeof Greeting }, 'Greeting', { name: string }>(async () => {
      fetches += 1;
      if (fetches === 1) throw new Error('offline');
      return { Greeting };
    }, 'Greeting');
    await expect(part.load()).rejects.toThrow('offline');
    await part.load();
    expect(fetches).toBe(2);
    expect(drawn(part.Component)).toContain('Hallo Hof');
  });
});
