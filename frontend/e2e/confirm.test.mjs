// Confirmations: the step runs only on yes, and the question is the page's
// own modal dialog. The harvest-year switch of the field-record list is the
// shell's example.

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

test('closing a harvest year asks first; "no" sends nothing, "yes" closes it and marks the chip', async () => {
  const { page } = session;
  const year = new Date().getFullYear();
  await session.goto();
  await page.getByTestId('sidebar').waitFor();
  await page.getByTestId('nav-schlagkartei').click();
  const toggle = page.getByTestId('erntejahr-toggle');
  const close = toggle.getByRole('button', { name: `Erntejahr ${year} abschließen` });
  await close.waitFor();

  const sent = () => session.invoked.filter((c) => c.cmd === 'set_erntejahr_geschlossen');
  session.dialogAnswers.push(false);
  await close.click();
  await page.waitForTimeout(300);
  assert.equal(session.dialogs.length, 1);
  assert.equal(session.dialogs[0].type, 'confirm');
  assert.match(session.dialogs[0].message, /^Erntejahr abschließen\?\n\n/);
  assert.deepEqual(sent(), []);

  session.dialogAnswers.push(true);
  await close.click();
  await toggle.getByText(`Erntejahr ${year} abgeschlossen`).waitFor();
  assert.deepEqual(sent(), [{ cmd: 'set_erntejahr_geschlossen', args: { jahr: year, geschlossen: true } }]);
  await page.getByTestId(`jahr-chip-${year}`).filter({ hasText: '🔒' }).waitFor();
  assert.equal(await page.getByTestId(`jahr-chip-${year}`).getAttribute('title'), `Erntejahr ${year} abgeschlossen`);

  session.dialogAnswers.push(true);
  await toggle.getByRole('button', { name: 'Erntejahr wieder öffnen' }).click();
  await close.waitFor();
  assert.match(session.dialogs.at(-1).message, /^Erntejahr wieder öffnen\?\n\n/);
});
