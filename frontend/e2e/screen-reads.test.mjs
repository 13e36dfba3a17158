// What the screens show, read as a German farmer reads them, against the real
// back end with the demo farm: numbers, dates and counts in German form (the
// screen-reader names too), the record card's heading and year chips while
// another year loads, a closed year's crop plan that can only be read, and
// the parcel search that finds a label with its value as the row shows it.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';
import { measureInput } from './inputs.mjs';

const YEAR = new Date().getFullYear();
const NORD = 'schlag-nordweizen';
// A date as stored and a decimal with a point: the English forms no screen shows.
const ISO_DATE = /\b\d{4}-\d{2}-\d{2}\b/;
const POINT_DECIMAL = /\b\d+\.\d{1,2} (ha|l\/ha|kg\/ha|m³\/ha)\b/;

let session;

before(async () => {
  session = await openSession();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const invoke = async (cmd, args) => (await session.server.invoke(cmd, args)).json();
const content = () => session.page.getByTestId('content').innerText();

async function start() {
  const { page } = session;
  await session.goto();
  await page.getByTestId('sidebar').waitFor();
  await page.getByTestId('loading').waitFor({ state: 'detached' });
}

const fertilising = (schlagId) =>
  measureInput({
    schlagId,
    jahr: YEAR,
    art: 'DUENGUNG',
    datum: `${YEAR}-03-02`,
    bezeichnung: 'Kalkammonsalpeter',
    duengerArt: 'MINERALISCH',
    mengeProHa: 2.2,
    mengeEinheit: 'dt/ha',
    stickstoffGesamtKgHa: 60,
  });

describe('numbers, dates and counts in German form', () => {
  test('the farm card, the latest measures, the crop plan and the card say them as a German reads them', async () => {
    const { page } = session;
    await start();
    const card = page.getByTestId('farm-card');
    assert.match(await card.innerText(), /^Biohof Sonnenwiese\s+10,70 ha · Betrieb bearbeiten$/);
    assert.equal(
      await card.getAttribute('aria-label'),
      'Aktiver Betrieb: Biohof Sonnenwiese 10,70 ha · Betrieb bearbeiten',
    );

    // The dashboard: the latest measures with German dates and quantities.
    await page.getByTestId('dashboard-cockpit').waitFor();
    const measures = await page.getByTestId('letzte-massnahme').allTextContents();
    assert.ok(
      measures.some((m) => m.endsWith(`18.04.${YEAR} · Nordweizen · Pflanzenschutz · 0,75 l/ha`)),
      JSON.stringify(measures),
    );
    const dashboard = await content();
    assert.doesNotMatch(dashboard, ISO_DATE);
    assert.doesNotMatch(dashboard, POINT_DECIMAL);

    // The crop plan counts its main crops in the number they take.
    await page.getByTestId('nav-anbauplanung').click();
    const row = page.getByTestId(`anbauplan-row-${NORD}`);
    await row.waitFor();
    const counts = await page
      .locator('[data-testid^="anbauplan-row-"]')
      .evaluateAll((rows) => rows.map((r) => /\d+ Hauptkultur(en)?/.exec(r.textContent)?.[0] ?? null));
    assert.ok(
      counts.some((c) => c !== null),
      JSON.stringify(counts),
    );
    for (const count of counts.filter((c) => c !== null)) {
      assert.ok(count === '1 Hauptkultur' || /^(0|[2-9]|\d{2,}) Hauptkulturen$/.test(count), `${count}`);
    }
    assert.doesNotMatch(await content(), /\(en\)|\(n\)/);

    // The card: one fertilising above 50 kg N without an assessment is "1 Eintrag".
    const id = (await invoke('list_schlaege', { jahr: YEAR })).find((s) => s.name === 'Flurstück 701').id;
    await invoke('save_massnahme', { input: fertilising(id) });
    await start();
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByTestId(`schlagkartei-open-${id}`).click();
    await page.getByTestId('schlagkartei-detail').waitFor();
    await page
      .getByTestId('kartei-warning')
      .getByText('Düngung ohne vorherige Bedarfsermittlung (DüV §4) — 1 Eintrag', { exact: true })
      .waitFor();
    const shown = await content();
    assert.match(shown, new RegExp(`02\\.03\\.${YEAR}`));
    assert.doesNotMatch(shown, /Eintrag\/Einträge/);
  });
});

describe('the record card while another year loads', () => {
  test("keeps the field's name and the year chips; only the content waits", async () => {
    const { page } = session;
    await start();
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByTestId(`schlagkartei-open-${NORD}`).click();
    await page.locator(`[data-testid="schlagkartei-detail"][data-jahr="${YEAR}"]`).waitFor();

    // The card of last year is held back until the screen has been looked at.
    let release;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    const hold = async (route) => {
      if (JSON.parse(route.request().postData() || '{}').jahr === YEAR - 1) await held;
      await route.continue().catch(() => {});
    };
    await page.route('**/invoke/get_schlag_kartei', hold);
    try {
      const chip = page.getByTestId(`jahr-chip-${YEAR - 1}`);
      await chip.click();
      await page.getByTestId('kartei-loading').getByText('Lade Schlagkartei …').waitFor();
      assert.equal(await page.getByTestId('kartei-name').innerText(), 'Nordweizen');
      assert.equal(await page.getByRole('heading', { level: 1, name: 'Nordweizen' }).count(), 1);
      assert.equal(await page.getByRole('button', { name: '← Schlagkartei' }).count(), 1);
      assert.equal(await chip.getAttribute('aria-pressed'), 'true');
      assert.equal(await page.getByTestId(`jahr-chip-${YEAR}`).count(), 1);
      // Nothing of this year's content stands meanwhile.
      assert.equal(await page.getByTestId('massnahme-form').count(), 0);
    } finally {
      release();
    }
    await page.locator(`[data-testid="schlagkartei-detail"][data-jahr="${YEAR - 1}"]`).waitFor();
    assert.equal(await page.getByTestId('kartei-name').innerText(), 'Nordweizen');
    await page.unroute('**/invoke/get_schlag_kartei', hold);
    assert.deepEqual(session.pageErrors, []);
  });
});

describe("a closed year's crop plan", () => {
  test('can only be read: "Planen" is not offered, and comes back when the year is opened', async () => {
    const { page } = session;
    await invoke('set_erntejahr_geschlossen', { jahr: YEAR, geschlossen: true });
    try {
      await start();
      await page.getByTestId('nav-anbauplanung').click();
      await page.getByTestId(`anbauplan-row-${NORD}`).waitFor();
      assert.equal(await page.locator('[data-testid^="anbauplan-plan-"]').count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Planen' }).count(), 0);
      assert.equal(
        await page
          .getByRole('textbox')
          .filter({ has: page.locator('[aria-label^="Kultur "]') })
          .count(),
        0,
      );
    } finally {
      await invoke('set_erntejahr_geschlossen', { jahr: YEAR, geschlossen: false });
    }
    await start();
    await page.getByTestId('nav-anbauplanung').click();
    await page.getByTestId(`anbauplan-plan-${NORD}`).waitFor();
  });
});

describe('the parcel search', () => {
  test('finds a label with its value as the row shows it', async () => {
    const { page } = session;
    await start();
    await page.getByTestId('nav-flaechen').click();
    const rows = page.getByTestId('flaeche-row');
    await rows.first().waitFor();
    const all = await rows.count();
    const search = page.getByTestId('filter-search');
    for (const [typed, expected] of [
      ['Flur 1', (lage) => /(^| · )Flur 1\d*( · |$)/.test(lage)],
      ['flur 6', (lage) => /(^| · )Flur 6\d*( · |$)/.test(lage)],
    ]) {
      await search.fill(typed);
      // The search applies once typing has paused.
      await page.waitForTimeout(400);
      const shown = await rows.evaluateAll((trs) =>
        trs.map((tr) => tr.querySelector('td:nth-child(2) div.text-xs')?.textContent ?? ''),
      );
      assert.ok(shown.length > 0, `"${typed}" finds rows`);
      assert.ok(shown.length < all || typed === 'Flur 1', typed);
      for (const lage of shown) assert.ok(expected(lage), `"${typed}" finds "${lage}"`);
    }
    await search.fill('Flur 99');
    await page.waitForTimeout(400);
    assert.equal(await rows.count(), 0);
    await search.fill('');
  });
});
