// The backup panel of the settings view as a new user tries it, against the
// real back end: a backup through the save dialog, a parcel changed
// afterwards, the restore through the open dialog with its question, and the
// reload that shows the restored state; cancelled dialogs, a refused
// question and a refused file.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

const screenshotDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/screenshots');

let session;
let fileDir;

before(async () => {
  session = await openSession();
  fileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavon-e2e-backup-'));
  fs.mkdirSync(screenshotDir, { recursive: true });
});

after(async () => {
  await session?.close();
  if (fileDir) fs.rmSync(fileDir, { recursive: true, force: true });
  cleanupTempDirs();
});

const panel = () => session.page.getByTestId('backup-panel');
const status = () => session.page.getByTestId('backup-status');
const createButton = () => panel().getByRole('button', { name: 'Backup erstellen …' });
const restoreButton = () => panel().getByRole('button', { name: 'Backup wiederherstellen …' });
const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);

async function until(condition, timeout = 5000) {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function answerNextFileDialog(filePath) {
  const reply = await session.server.request('POST', '/test/dialog', { path: filePath });
  assert.equal(reply.status, 200);
}

async function start() {
  const { page } = session;
  await session.goto();
  await page.getByTestId('sidebar').waitFor();
  await page.getByTestId('loading').waitFor({ state: 'detached' });
}

async function openSettings() {
  await session.page.getByTestId('farm-card').click();
  await panel().waitFor();
}

async function parcelNames() {
  const { page } = session;
  await page.getByTestId('nav-flaechen').click();
  await page.getByTestId('view-flaechen').waitFor();
  await page.getByTestId('flaeche-row').first().waitFor();
  return (await page.getByTestId('flaeche-row').locator('td:nth-child(2) > div:first-child').allTextContents()).sort();
}

test('a backup, a change, and the restore bring the old parcel back after a reload', async () => {
  const { page } = session;
  await start();
  const before = await parcelNames();
  assert.ok(before.includes('Flurstück 675'), before.join(', '));

  await openSettings();
  await panel().getByRole('heading', { name: 'Datensicherung' }).waitFor();
  const backupFile = path.join(fileDir, 'sicherung.db');
  await answerNextFileDialog(backupFile);
  await createButton().click();
  await status().getByText('Backup gespeichert.', { exact: true }).waitFor();
  assert.match(await status().locator('p').getAttribute('class'), /text-farm-700/);
  assert.ok(fs.statSync(backupFile).size > 0);
  const [saveDialog] = (await session.server.platform()).dialogs;
  assert.equal(saveDialog.kind, 'save');
  assert.match(saveDialog.defaultFileName, /^velko-backup-\d{4}-\d{2}-\d{2}\.db$/);
  assert.deepEqual(saveDialog.filters, [{ name: 'SQLite-Datenbank', extensions: ['db'] }]);
  await page.screenshot({ path: path.join(screenshotDir, 'backup-panel.png') });

  // The parcel is renamed after the backup.
  await page.getByTestId('nav-flaechen').click();
  const row = page.getByTestId('flaeche-row').filter({ hasText: 'Flurstück 675' });
  await row.getByRole('button', { name: 'Bearbeiten' }).click();
  await page.getByTestId('flaeche-form').waitFor();
  await page.locator('#flaeche-name').fill('Umbenannt nach der Sicherung');
  await page.getByTestId('flaeche-save').click();
  await page.getByTestId('view-flaechen').waitFor();
  await page.getByTestId('flaeche-row').filter({ hasText: 'Umbenannt nach der Sicherung' }).waitFor();
  assert.notDeepEqual(await parcelNames(), before);

  // The restore asks first, then reloads the page from the restored file.
  await openSettings();
  await page.evaluate(() => {
    window.__vorDemNeuladen = true;
  });
  await answerNextFileDialog(backupFile);
  session.dialogAnswers.push(true);
  const reloaded = page.waitForEvent('load', { timeout: 10000 });
  await restoreButton().click();
  await status().getByText('Backup wiederhergestellt. Die Anwendung wird neu geladen …', { exact: true }).waitFor();
  assert.equal(await createButton().isDisabled(), true);
  assert.equal(await restoreButton().isDisabled(), true);
  assert.equal(
    session.dialogs.at(-1).message,
    'Beim Wiederherstellen werden alle aktuellen Daten durch den Stand des Backups ersetzt. Vorher wird automatisch ' +
      'eine Sicherungskopie der aktuellen Datenbank angelegt.\n\nBackup jetzt wiederherstellen?',
  );
  assert.equal(session.dialogs.at(-1).type, 'confirm');
  await reloaded;
  assert.equal(await page.evaluate(() => window.__vorDemNeuladen), undefined);
  await page.getByTestId('sidebar').waitFor();
  await page.getByTestId('loading').waitFor({ state: 'detached' });
  assert.deepEqual(await parcelNames(), before);
  // The replaced state is kept beside the database.
  assert.ok(fs.existsSync(path.join(session.server.dataDir, 'velko.db.pre-restore')));
});

test('cancelled dialogs and a refused question show nothing; a refused file is shown in red without a reload', async () => {
  const { page } = session;
  await start();
  await openSettings();

  await answerNextFileDialog(null);
  await createButton().click();
  await page.waitForFunction(() => {
    const buttons = document.querySelectorAll('[data-testid="backup-panel"] button');
    return buttons.length === 2 && [...buttons].every((b) => !b.disabled);
  });
  await answerNextFileDialog(null);
  session.dialogAnswers.push(true);
  const restoresBefore = sent('restore_backup').length;
  await restoreButton().click();
  await page.waitForFunction(() => !document.querySelector('[data-testid="backup-panel"] button:disabled'));
  assert.equal(sent('restore_backup').length, restoresBefore + 1);
  assert.equal(await status().textContent(), '');

  // No to the question: nothing is called.
  session.dialogAnswers.push(false);
  const dialogsBefore = session.dialogs.length;
  await restoreButton().click();
  await until(() => session.dialogs.length === dialogsBefore + 1);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  assert.equal(sent('restore_backup').length, restoresBefore + 1);
  assert.equal(await status().textContent(), '');
  assert.equal(await restoreButton().isDisabled(), false);

  // A file that is no database: the check's text in red, and the page stays.
  const textFile = path.join(fileDir, 'notizen.db');
  fs.writeFileSync(textFile, 'Nur ein paar Notizen, keine Datenbank.\n');
  await page.evaluate(() => {
    window.__vorDemNeuladen = true;
  });
  await answerNextFileDialog(textFile);
  session.dialogAnswers.push(true);
  await restoreButton().click();
  const line = status().getByText('Die ausgewählte Datei ist keine SQLite-Datenbank.', { exact: true });
  await line.waitFor();
  assert.match(await line.getAttribute('class'), /text-red-700/);
  assert.equal(await restoreButton().isDisabled(), false);
  await page.screenshot({ path: path.join(screenshotDir, 'backup-panel-error.png') });
  // No reload can be waited for: wait out the reload delay, then it is
  // still the same page.
  await page.waitForTimeout(1800);
  assert.equal(await page.evaluate(() => window.__vorDemNeuladen), true);
});
