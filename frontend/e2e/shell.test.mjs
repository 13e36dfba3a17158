// The application shell on a fresh data directory: start, navigation, the
// about view, load failures, the mobile root and the error log.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

const NAV = [
  ['dashboard', 'Betriebszentrale'],
  ['flaechen', 'Flächen'],
  ['schlaege', 'Schläge'],
  ['vertragspartner', 'Vertragspartner'],
  ['tauschvereinbarungen', 'Tauschvereinbarungen'],
  ['schlagkartei', 'Schlagkartei'],
  ['anbauplanung', 'Anbauplanung'],
  ['bilanz', 'Bilanz'],
  ['sync', 'Synchronisation'],
];

let session;
before(async () => {
  session = await openSession();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

async function waitLoaded(page) {
  await page.getByTestId('sidebar').waitFor();
  await page.getByTestId('loading').waitFor({ state: 'detached' });
}

describe('start and navigation', () => {
  test('the page loads with the product title, the sidebar and the dashboard marked', async () => {
    const { page } = session;
    await session.goto();
    await waitLoaded(page);
    assert.equal(await page.title(), 'Tessavon');
    assert.equal(await page.locator('html').getAttribute('lang'), 'de');
    const labels = await page.locator('[data-testid="sidebar"] nav button').allTextContents();
    assert.deepEqual(
      labels,
      NAV.map(([, label]) => label),
    );
    assert.equal(await page.getByTestId('nav-dashboard').getAttribute('aria-current'), 'page');
    assert.deepEqual(session.pageErrors, []);
  });

  test('the start loads the shared data sets together, for the current year, and the parcel list after them', async () => {
    const year = new Date().getFullYear();
    const { page } = session;
    for (let k = 0; k < 100 && !session.invoked.some((c) => c.cmd === 'list_flaechen'); k++)
      await page.waitForTimeout(50);
    const names = session.invoked.map((c) => c.cmd);
    const byName = new Map(session.invoked.map((c) => [c.cmd, c.args]));
    assert.deepEqual(byName.get('get_betrieb'), {});
    assert.deepEqual(byName.get('list_schlaege'), { jahr: year });
    assert.deepEqual(byName.get('get_flaechen_kennzahlen'), {});
    assert.deepEqual(byName.get('list_flaechen'), {});
    // The dashboard's figures come summed; the parcel list follows its first frame.
    assert.ok(names.indexOf('get_flaechen_kennzahlen') < names.indexOf('list_flaechen'), names.join());
    assert.deepEqual(byName.get('get_naehrstoffbilanz'), { jahr: year });
    assert.deepEqual(byName.get('get_farm_operations_cockpit'), { jahr: year });
    assert.deepEqual(byName.get('list_geschlossene_erntejahre'), {});
  });

  test('every entry of the sidebar switches the view and marks itself', async () => {
    const { page } = session;
    for (const [id, label] of NAV) {
      await page.getByTestId(`nav-${id}`).click();
      assert.equal(await page.getByTestId(`nav-${id}`).getAttribute('aria-current'), 'page', label);
      const others = await page.locator('[data-testid="sidebar"] nav button[aria-current="page"]').count();
      assert.equal(others, 1, `${label}: exactly one entry is marked`);
    }
    await page.getByTestId('nav-anbauplanung').click();
    await page.getByText('Fruchtfolge planen und GLÖZ 7 (Fruchtwechsel) prüfen').waitFor();
    await page.getByTestId('nav-sync').click();
    await page.getByTestId('view-sync').waitFor();
    await page.getByTestId('nav-vertragspartner').click();
    await page.getByTestId('view-vertragspartner').waitFor();
    assert.deepEqual(session.pageErrors, []);
  });

  test('the about view shows the running version and leads back to the dashboard', async () => {
    const { page } = session;
    await page.getByTestId('nav-info').click();
    await page.getByRole('heading', { name: 'Über Tessavon' }).waitFor();
    const version = (await session.server.request('POST', '/shell/app_version', {})).json();
    await page
      .getByTestId('info-version')
      .filter({ hasText: `Version ${version}` })
      .waitFor();
    await page.getByText('Lokale App für Flächenverwaltung und Schlagkartei-Dokumentation.').waitFor();
    assert.equal(await page.getByTestId('nav-info').getAttribute('aria-current'), 'page');
    await page.getByRole('button', { name: '‹ Zurück' }).click();
    assert.equal(await page.getByTestId('nav-dashboard').getAttribute('aria-current'), 'page');
  });
});

describe('failing loads', () => {
  const SHARED_LOADS =
    /\/invoke\/(get_betrieb|list_schlaege|get_flaechen_kennzahlen|list_flaechen|get_naehrstoffbilanz|get_farm_operations_cockpit|list_geschlossene_erntejahre)$/;

  test('a failed shared load shows its text in the red banner; "Schließen" removes it and the shell keeps working', async () => {
    const { page } = session;
    await page.route(SHARED_LOADS, (route) =>
      route.fulfill({
        status: 400,
        contentType: 'text/plain; charset=utf-8',
        body: 'Flächen konnten nicht geladen werden.',
      }),
    );
    try {
      await session.goto();
      await waitLoaded(page);
      const banner = page.getByTestId('load-error');
      await banner.filter({ hasText: 'Flächen konnten nicht geladen werden.' }).waitFor();
      assert.equal(await banner.getAttribute('role'), 'alert');
      // Nothing was loaded: no farm card, and the dashboard draws nothing below the banners.
      assert.equal(await page.getByTestId('farm-card').count(), 0);
      assert.equal(await page.getByTestId('view-dashboard').count(), 0);
      await banner.getByRole('button', { name: 'Schließen' }).click();
      await banner.waitFor({ state: 'detached' });
      await page.getByTestId('nav-flaechen').click();
      await page.getByTestId('view-flaechen').waitFor();
      await page.getByTestId('nav-bilanz').click();
      assert.equal(await page.getByTestId('view-bilanz').count(), 0);
      assert.deepEqual(session.pageErrors, []);
    } finally {
      await page.unrouteAll();
    }
  });

  test('a back end that is not reachable at all leaves a banner, not a broken page', async () => {
    const { page } = session;
    await page.route(SHARED_LOADS, (route) => route.abort('connectionrefused'));
    try {
      await session.goto();
      await waitLoaded(page);
      await page.getByTestId('load-error').waitFor();
      await page.getByTestId('nav-info').click();
      await page.getByRole('heading', { name: 'Über Tessavon' }).waitFor();
      assert.deepEqual(session.pageErrors, []);
    } finally {
      await page.unrouteAll();
    }
  });
});

describe('roots and error log', () => {
  test('the query "mobile" draws the mobile root without the desktop sidebar', async () => {
    const { page } = session;
    await session.goto('?mobile=1');
    await page.getByTestId('mobile-app').waitFor();
    assert.equal(await page.getByTestId('sidebar').count(), 0);
  });

  test('an uncaught error of the desktop page reaches the back end error log', async () => {
    const { page } = session;
    await session.goto();
    await waitLoaded(page);
    const logged = page.waitForRequest((req) => req.url().endsWith('/invoke/log_frontend_error'));
    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error('e2e: absichtlicher Fehler');
      });
    });
    const request = await logged;
    const args = JSON.parse(request.postData());
    assert.match(args.message, /e2e: absichtlicher Fehler/);
    assert.match(String(args.detail), /e2e: absichtlicher Fehler/);
    const response = await request.response();
    assert.equal(response.status(), 200);
    const log = fs.readFileSync(path.join(session.server.dataDir, 'logs', 'app.log'), 'utf8');
    assert.match(log, /e2e: absichtlicher Fehler/);
  });
});

describe('with the register and record-book commands in place', () => {
  test('a fresh data directory starts without a load error and shows the demo farm in the sidebar card', async () => {
    const { page } = session;
    await session.goto();
    await waitLoaded(page);
    const betrieb = (await session.server.invoke('get_betrieb')).json();
    const card = page.getByTestId('farm-card');
    await card.waitFor();
    assert.equal(await page.getByTestId('load-error').count(), 0);
    // The area in German form, on the card and in its spoken name alike.
    const ha = betrieb.flaecheHa.toFixed(2).replace('.', ',');
    assert.equal(
      await card.getAttribute('aria-label'),
      `Aktiver Betrieb: ${betrieb.name} ${ha} ha · Betrieb bearbeiten`,
    );
    assert.match(await card.innerText(), new RegExp(`(^|\\s)${ha} ha ·`));
    await card.click();
    await page.getByTestId('view-einstellungen').waitFor();
    const panel = page.getByTestId('update-panel');
    const version = (await session.server.request('POST', '/shell/app_version', {})).json();
    await panel.getByText(`Installierte Version: ${version}`).waitFor();
    // The headless server has no updater: the manual check reports its failure.
    await panel.getByRole('button', { name: 'Nach Updates suchen' }).click();
    await panel.getByText(/^Update konnte nicht geprüft werden: /).waitFor();
  });
});
