// "Was ist neu?" after an update: shown once for the running version.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

let session;
before(async () => {
  session = await openSession();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

test('a pending changelog of the running version is shown once and not again after closing', async () => {
  const { page, server } = session;
  const version = (await server.request('POST', '/shell/app_version', {})).json();
  const stored = await server.invoke('set_pending_update_changelog', {
    changelog: {
      version,
      body: '### Features\n\n* Neue Übersicht der Flächen ([abc1234](https://example.invalid/c/abc1234))',
    },
  });
  assert.equal(stored.status, 200, stored.text);

  await session.goto();
  const dialog = page.getByTestId('changelog-dialog');
  await dialog.getByRole('heading', { name: `Tessavon ${version} — Was ist neu?` }).waitFor();
  assert.equal(await dialog.getAttribute('role'), 'dialog');
  // No install action after an update: the only button reads "Verstanden".
  assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['Verstanden']);
  const dismissed = page.waitForRequest((r) => r.url().endsWith('/invoke/dismiss_post_update_changelog'));
  await dialog.getByRole('button', { name: 'Verstanden' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(JSON.parse((await dismissed).postData()), { version });
  await (await dismissed).response();

  const asked = page.waitForRequest((r) => r.url().endsWith('/invoke/get_post_update_changelog'));
  await session.goto();
  await page.getByTestId('sidebar').waitFor();
  await (await asked).response();
  await page.waitForTimeout(300);
  assert.equal(await page.getByTestId('changelog-dialog').count(), 0);
});

test('notes stored for another version are dropped without a dialog', async () => {
  const { page, server } = session;
  const stored = await server.invoke('set_pending_update_changelog', {
    changelog: { version: '0.0.1-nicht-installiert', body: 'Alte Notizen' },
  });
  assert.equal(stored.status, 200, stored.text);
  const asked = page.waitForRequest((r) => r.url().endsWith('/invoke/get_post_update_changelog'));
  await session.goto();
  await page.getByTestId('sidebar').waitFor();
  await (await asked).response();
  await page.waitForTimeout(300);
  assert.equal(await page.getByTestId('changelog-dialog').count(), 0);
});
