// The synchronisation screen against the real back end, its pairing on
// 127.0.0.1 (--lan-loopback): start a pairing and see code, address, QR code
// (decoded from the rendered page with zbarimg) and the count-down running;
// stop removes the pairing from the card at once.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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
  session = await openSession({ serverArgs: ['--lan-loopback'] });
  fileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavon-e2e-sync-'));
  fs.mkdirSync(screenshotDir, { recursive: true });
});

after(async () => {
  await session?.close();
  if (fileDir) fs.rmSync(fileDir, { recursive: true, force: true });
  cleanupTempDirs();
});

test('a pairing shows code, address, QR code and count-down, and stop removes it', async () => {
  const { page, server } = session;
  const lan = page.getByTestId('sync-lan');
  await session.goto();
  await page.getByTestId('sidebar').waitFor();
  await page.getByTestId('loading').waitFor({ state: 'detached' });
  await page.getByTestId('nav-sync').click();
  await page.getByTestId('sync-device-id').waitFor();
  await page.getByText('Noch kein Gerät synchronisiert.').waitFor();
  assert.equal(
    session.invoked.filter((c) => c.cmd === 'get_lan_pairing_status').length,
    0,
    'no polling before a pairing',
  );

  await lan.getByRole('button', { name: 'Kopplung starten' }).click();
  const code = await page.getByTestId('sync-code').textContent();
  assert.match(code, /^[A-HJKMNP-Z2-9]{5}-[A-HJKMNP-Z2-9]{5}$/);
  const address = await page.getByTestId('sync-address').textContent();
  assert.match(address, /^127\.0\.0\.1:\d+$/);
  assert.equal(await page.getByTestId('sync-failures').count(), 0);

  // The count-down starts at ten minutes and runs.
  const countdown = page.getByTestId('sync-countdown');
  const first = await countdown.textContent();
  assert.match(first, /^(10:00|9:5\d)$/);
  await page.waitForFunction(
    (shown) => document.querySelector('[data-testid="sync-countdown"]')?.textContent !== shown,
    first,
  );
  assert.match(await countdown.textContent(), /^9:5\d$/);

  // The QR code as the page draws it holds address and code for the phone.
  const qr = page.getByTestId('sync-qr');
  assert.equal(await qr.getAttribute('aria-label'), 'QR-Code für die Kopplung');
  const png = path.join(fileDir, 'qr.png');
  await qr.screenshot({ path: png });
  const decoded = execFileSync('zbarimg', ['--raw', '-q', png], { encoding: 'utf8' }).trim();
  assert.deepEqual(JSON.parse(decoded), {
    address,
    kind: 'velko-tools-lan-sync',
    token: code.replace('-', ''),
    v: 1,
  });
  await page.screenshot({ path: path.join(screenshotDir, 'sync-pairing.png'), fullPage: true });

  // Stop: all pairing information leaves the card at once, without a closing line.
  await lan.getByRole('button', { name: 'Kopplung beenden' }).click();
  await lan.getByRole('button', { name: 'Kopplung starten' }).waitFor();
  assert.equal(await page.getByTestId('sync-pairing').count(), 0);
  assert.equal(await page.getByTestId('sync-pairing-end').count(), 0);
  const status = (await server.invoke('get_lan_pairing_status')).json();
  assert.equal(status.active, false);
  assert.equal(status.token, null);
  assert.deepEqual(session.pageErrors, []);
});
