// The screens show what is stored, against the real back end with the demo
// farm: a phone's LAN sync shows on the screen the farmer went on to and in
// the field and record lists, a sync file's records on the sync screen and in
// the year's figures, a renamed farm in the dashboard's line; a year chip
// keeps the screen's head while the year loads.
// A second server with the same demo farm plays the phone (or the other
// installation of the sync file).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { cleanupTempDirs, openSession, startServer } from './harness.mjs';
import { measureInput } from './inputs.mjs';

const YEAR = new Date().getFullYear();

let session;
let fileDir;

before(async () => {
  session = await openSession({ serverArgs: ['--lan-loopback'] });
  fileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavon-e2e-reads-'));
});
after(async () => {
  await session?.close();
  if (fileDir) fs.rmSync(fileDir, { recursive: true, force: true });
  cleanupTempDirs();
});

const measure = (bezeichnung) =>
  measureInput({ schlagId: 'schlag-nordweizen', jahr: YEAR, datum: `${YEAR}-04-02`, bezeichnung });

// The figure in the "Maßnahmen" column of a field's row, wherever the list
// has put that column for the window's width.
async function measureCount(page, rowTestId) {
  const row = page.getByTestId(rowTestId);
  await row.waitFor();
  return row.evaluate((tr) => {
    const heads = [...tr.closest('table').querySelectorAll('thead th')].map((th) => th.textContent.trim());
    return Number.parseInt(tr.children[heads.indexOf('Maßnahmen')].textContent, 10);
  });
}

async function start() {
  const { page } = session;
  await session.goto();
  await page.getByTestId('dashboard-cockpit').waitFor();
}

test('a LAN sync started on the sync screen shows on the dashboard the farmer went on to and in both lists', async () => {
  const { page } = session;
  const phone = await startServer();
  try {
    await start();
    // The field list and the record list have been seen before the sync.
    await page.getByTestId('nav-schlaege').click();
    const inFieldList = await measureCount(page, 'schlag-row-schlag-nordweizen');
    await page.getByTestId('nav-schlagkartei').click();
    const inRecordList = await measureCount(page, 'schlagkartei-row-schlag-nordweizen');
    await page.getByTestId('nav-sync').click();
    await page.getByRole('button', { name: 'Kopplung starten' }).click();
    const address = await page.getByTestId('sync-address').textContent();
    const token = (await page.getByTestId('sync-code').textContent()).replace('-', '');
    await page.getByTestId('nav-dashboard').click();
    const latest = page.getByTestId('dashboard-cockpit');
    await latest.waitFor();
    assert.doesNotMatch(await latest.innerText(), /Vom Handy gebucht/);

    (await phone.invoke('save_massnahme', { input: measure('Vom Handy gebucht') })).json();
    (await phone.invoke('connect_lan_sync', { address, token })).json();
    // No other year chosen, no other screen opened: the dashboard reads afresh.
    await latest.getByText('Vom Handy gebucht').waitFor();
    // So do the lists, still without another year chosen.
    await page.getByTestId('nav-schlaege').click();
    assert.equal(await measureCount(page, 'schlag-row-schlag-nordweizen'), inFieldList + 1);
    await page.getByTestId('nav-schlagkartei').click();
    assert.equal(await measureCount(page, 'schlagkartei-row-schlag-nordweizen'), inRecordList + 1);

    // Back on the sync screen the pairing's end is shown, with the phone among the known devices.
    await page.getByTestId('nav-sync').click();
    await page
      .getByTestId('sync-pairing-end')
      .getByText(/^Abgleich mit device-.* abgeschlossen \(\d+ (Eintrag|Einträge) übernommen\)\.$/)
      .waitFor();
    await page.getByTestId('sync-device-row').first().waitFor();
  } finally {
    await phone.stop();
  }
});

test('a sync file import shows its records on the sync screen and in the year figures the shell holds', async () => {
  const { page } = session;
  const other = await startServer();
  try {
    (await other.invoke('save_massnahme', { input: measure('Aus der Sync-Datei') })).json();
    const file = path.join(fileDir, 'journal.tessavon-sync');
    (await other.request('POST', '/test/dialog', { path: file })).json();
    (await other.invoke('export_sync_oplog')).json();

    await start();
    await page.getByTestId('nav-sync').click();
    const entries = page.getByTestId('sync-oplog-entries');
    await entries.waitFor();
    const before = Number(await entries.textContent());
    (await session.server.request('POST', '/test/dialog', { path: file })).json();
    await page.getByRole('button', { name: 'Sync-Datei importieren …' }).click();
    await page.getByTestId('sync-message').getByText('Import abgeschlossen (1 Eintrag übernommen).').waitFor();
    await page.waitForFunction(
      (n) => Number(document.querySelector('[data-testid="sync-oplog-entries"]')?.textContent) > n,
      before,
    );
    await page.getByTestId('nav-dashboard').click();
    await page.getByTestId('dashboard-cockpit').getByText('Aus der Sync-Datei').waitFor();
  } finally {
    await other.stop();
  }
});

test('a renamed farm shows at once in the dashboard line', async () => {
  const { page } = session;
  await start();
  const meta = page.getByTestId('cockpit-meta');
  const name = (await session.server.invoke('get_betrieb')).json().name;
  assert.match(await meta.innerText(), new RegExp(`^${name} · Erntejahr ${YEAR}`));
  await page.getByTestId('farm-card').click();
  await page.getByTestId('betrieb-entry').filter({ hasText: name }).getByRole('button', { name: 'Bearbeiten' }).click();
  await page.getByLabel('Betriebsname').fill('Hof Umbenannt');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.getByText('Betriebsdaten gespeichert.').waitFor();
  await page.getByTestId('nav-dashboard').click();
  await meta.getByText(new RegExp(`^Hof Umbenannt · Erntejahr ${YEAR}`)).waitFor();
});

test('a year chip keeps the heading and the chips while the year loads, shows the wait in place, and keeps the focus', async () => {
  const { page } = session;
  await start();
  // The year's field list is held back until the screen has been looked at.
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  await page.route('**/invoke/list_schlaege', async (route) => {
    if (JSON.parse(route.request().postData() || '{}').jahr === YEAR - 1) await held;
    // A request the page dropped meanwhile (another year chosen) is already done with.
    await route.continue().catch(() => {});
  });
  try {
    for (const [view, heading] of [
      ['dashboard', 'Betriebszentrale'],
      ['schlaege', 'Schläge'],
      ['schlagkartei', 'Schlagkartei'],
      ['bilanz', 'Nährstoffbilanz'],
    ]) {
      await page.getByTestId(`nav-${view}`).click();
      await page.getByRole('heading', { level: 1, name: heading }).waitFor();
      const chip = page.getByTestId(`jahr-chip-${YEAR - 1}`);
      await chip.focus();
      await page.keyboard.press('Enter');
      await page
        .getByTestId('year-loading')
        .getByText(`Lade Erntejahr ${YEAR - 1} …`)
        .waitFor();
      assert.equal(await page.getByTestId('loading').count(), 0, `${view}: the whole screen is not replaced`);
      assert.equal(await page.getByRole('heading', { level: 1, name: heading }).count(), 1, view);
      assert.equal(await chip.getAttribute('aria-pressed'), 'true', view);
      assert.equal(
        await chip.evaluate((el) => el === document.activeElement),
        true,
        `${view}: the chip keeps the focus`,
      );
      // Back to this year for the next screen (its reads have come already once).
      await page.getByTestId(`jahr-chip-${YEAR}`).click();
      await page.getByTestId('year-loading').waitFor({ state: 'detached' });
    }
  } finally {
    release();
    await page.unroute('**/invoke/list_schlaege');
  }
  await page.getByTestId(`jahr-chip-${YEAR - 1}`).click();
  await page.getByTestId('bilanz-table').waitFor();
  assert.deepEqual(session.pageErrors, []);
});
