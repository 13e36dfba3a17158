// The update flow as the page drives it. The headless server has no updater,
// so the updater's shell services are answered here; everything else is the
// real back end.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

const OFFER = {
  version: '9.9.9',
  currentVersion: '0.15.1',
  date: '2030-01-01',
  body: 'Neue Kartenansicht für Schläge.',
};

let session;
before(async () => {
  session = await openSession();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

async function answerShell(page, service, answer) {
  await page.route(`**/shell/${service}`, (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }),
  );
}

test('without an updater (the check fails) no banner is shown', async () => {
  const { page } = session;
  await session.goto();
  await page.getByTestId('sidebar').waitFor();
  assert.equal(await page.getByTestId('update-banner').count(), 0);
});

test('an offer shows the banner; the notes open from it; "Später" hides it', async () => {
  const { page } = session;
  await answerShell(page, 'updater_check', OFFER);
  try {
    await session.goto();
    const banner = page.getByTestId('update-banner');
    await banner.getByText('Update verfügbar — Version 9.9.9').waitFor();
    await banner.getByRole('button', { name: 'Änderungen anzeigen' }).click();
    const dialog = page.getByTestId('changelog-dialog');
    await dialog.getByRole('heading', { name: 'Tessavon 9.9.9 — Was ist neu?' }).waitFor();
    await dialog.getByText('Neue Kartenansicht für Schläge.').waitFor();
    assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['Schließen', 'Jetzt aktualisieren']);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await banner.getByRole('button', { name: 'Später' }).click();
    await banner.waitFor({ state: 'detached' });
  } finally {
    await page.unrouteAll();
  }
});

test('"Jetzt aktualisieren" installs, hands the notes to the back end and restarts', async () => {
  const { page } = session;
  const services = [];
  await answerShell(page, 'updater_check', OFFER);
  for (const service of ['updater_download_and_install', 'process_relaunch']) {
    await page.route(`**/shell/${service}`, (route) => {
      services.push(service);
      return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
    });
  }
  try {
    await session.goto();
    const banner = page.getByTestId('update-banner');
    await banner.getByText('Update verfügbar — Version 9.9.9').waitFor();
    const stored = page.waitForRequest((r) => r.url().endsWith('/invoke/set_pending_update_changelog'));
    const restarted = page.waitForRequest((r) => r.url().endsWith('/shell/process_relaunch'));
    await banner.getByRole('button', { name: 'Jetzt aktualisieren' }).click();
    assert.deepEqual(JSON.parse((await stored).postData()), { changelog: { version: '9.9.9', body: OFFER.body } });
    await (await restarted).response();
    // The notes are stored (or their failure ignored) before the restart.
    assert.deepEqual(services, ['updater_download_and_install', 'process_relaunch']);
  } finally {
    await page.unrouteAll();
  }
});

test('a failed download shows its text in the banner and does not restart', async () => {
  const { page } = session;
  const services = [];
  await answerShell(page, 'updater_check', OFFER);
  await page.route('**/shell/updater_download_and_install', (route) =>
    route.fulfill({ status: 400, contentType: 'text/plain', body: 'Signatur der Aktualisierung ungültig' }),
  );
  await page.route('**/shell/process_relaunch', (route) => {
    services.push('process_relaunch');
    return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
  });
  try {
    await session.goto();
    const banner = page.getByTestId('update-banner');
    await banner.getByRole('button', { name: 'Jetzt aktualisieren' }).click();
    await banner.getByText('Signatur der Aktualisierung ungültig').waitFor();
    assert.deepEqual(services, []);
  } finally {
    await page.unrouteAll();
  }
});
