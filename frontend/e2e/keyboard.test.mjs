// The program by keyboard alone, against the real back end with the demo
// farm: where the focus goes when a screen or a form is drawn anew, the link
// that passes the sidebar, Enter in the parcel editor and in the forms whose
// save waits for "Hinweise gelesen", and the help dialogs' scrolling text.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession, raiseUntilVisible } from './harness.mjs';

const YEAR = new Date().getFullYear();

let session;
let csvDir;

before(async () => {
  session = await openSession();
  csvDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavon-e2e-keyboard-'));
});
after(async () => {
  await session?.close();
  if (csvDir) fs.rmSync(csvDir, { recursive: true, force: true });
  cleanupTempDirs();
});

const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);

/** What has the focus: the page itself, or an element with its tag, id and text. */
const focused = () =>
  session.page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { page: true };
    return {
      tag: el.tagName,
      id: el.id || null,
      text: (el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 60),
    };
  });

/** Waits until the focus has settled on what `expected` names (tag and text, or id). */
async function focusFallsTo(expected, what) {
  const deadline = Date.now() + 5000;
  let now = await focused();
  const matches = (f) => Object.entries(expected).every(([k, v]) => f[k] === v);
  while (!matches(now) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    now = await focused();
  }
  assert.deepEqual(now, { ...now, ...expected }, `${what}: the focus is on ${JSON.stringify(now)}`);
}

async function start() {
  const { page } = session;
  await session.goto();
  await page.getByTestId('dashboard-cockpit').waitFor();
}

describe('where the focus goes', () => {
  test('a new screen gives the focus to its heading, a form drawn anew to its first field, never to the page', async () => {
    const { page, server } = session;
    await start();

    // "Öffnen" of a card: the card's heading, once the card has come.
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByTestId('schlagkartei-open-schlag-nordweizen').click();
    await focusFallsTo({ tag: 'H1', text: 'Nordweizen' }, 'Öffnen');

    // "Maßnahme hinzufügen": the new form's first field.
    await page.locator('#massnahme-art').selectOption('SONSTIGES');
    await page.locator('#massnahme-bezeichnung').fill('Steine gelesen');
    await page.getByRole('button', { name: 'Maßnahme hinzufügen' }).click();
    await page.getByTestId('massnahmen-list').getByText('Steine gelesen').waitFor();
    await focusFallsTo({ id: 'massnahme-art' }, 'Maßnahme hinzufügen');

    // "← Schlagkartei": the list's heading.
    await page.getByRole('button', { name: '← Schlagkartei' }).click();
    await focusFallsTo({ tag: 'H1', text: 'Schlagkartei' }, '← Schlagkartei');

    // "Planen": the edit's first input.
    await page.getByTestId('nav-anbauplanung').click();
    await page.getByTestId('anbauplan-plan-schlag-nordweizen').click();
    await focusFallsTo({ tag: 'INPUT', text: `Kultur ${YEAR} für Nordweizen` }, 'Planen');
    await page.getByRole('button', { name: 'Abbrechen' }).click();

    // "Bearbeiten" of a parcel: the editor's heading; its way back: the list's.
    await page.getByTestId('nav-flaechen').click();
    await page
      .getByTestId('flaeche-row')
      .filter({ hasText: 'Flurstück 675' })
      .getByRole('button', { name: 'Bearbeiten' })
      .click();
    await focusFallsTo({ tag: 'H1', text: 'Fläche bearbeiten' }, 'Bearbeiten');
    await page.getByRole('button', { name: '← Flächen' }).click();
    await focusFallsTo({ tag: 'H1', text: 'Flächen' }, '← Flächen');

    // The end of a CSV import: the list's heading.
    const file = path.join(csvDir, 'flaechen.csv');
    fs.writeFileSync(
      file,
      'Nr.;Gemarkung;Flur;Flurstück;Nutzungsart;Größe;Pachtzins;Bewirtschaftungsart;Bio\r\n90;Pelkow;4;90;AL;1,0 ha;;Eigen;\r\n',
    );
    await server.request('POST', '/test/dialog', { path: file });
    await page.getByTestId('flaechen-csv').click();
    const dialog = page.getByRole('dialog', { name: 'Flächen aus CSV importieren' });
    await dialog.getByRole('button', { name: '1 Flächen importieren' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByTestId('banner-ok').waitFor();
    await focusFallsTo({ tag: 'H1', text: 'Flächen' }, 'the CSV import');
    assert.deepEqual(session.pageErrors, []);
  });

  test('"Zum Inhalt" comes first in the tab order and passes the sidebar', async () => {
    const { page } = session;
    await start();
    await page.keyboard.press('Tab');
    await focusFallsTo({ tag: 'A', text: 'Zum Inhalt' }, 'the first Tab');
    const box = await page.getByTestId('skip-to-content').boundingBox();
    assert.ok(box.width > 20 && box.height > 10, `the focused link is shown: ${JSON.stringify(box)}`);
    await page.keyboard.press('Enter');
    await focusFallsTo({ tag: 'H1', text: 'Betriebszentrale' }, 'Zum Inhalt');
    await page.keyboard.press('Tab');
    assert.equal(
      await page.evaluate(() => document.activeElement?.closest('main')?.id ?? null),
      'inhalt',
      'the next Tab stays in the content',
    );
  });
});

describe('Enter', () => {
  test('Enter in each kind of the parcel editor\'s fields saves as "Speichern" does', async () => {
    const { page } = session;
    await start();
    await page.getByTestId('nav-flaechen').click();
    const row = page.getByTestId('flaeche-row').filter({ hasText: 'Flurstück 702' });
    for (const field of [
      '#flaeche-name',
      '#flaeche-groesseHa',
      '#flaeche-flur',
      '#flaeche-vertragspartner',
      '#flaeche-gueltigVon',
      '#flaeche-pachtzinsProJahr',
    ]) {
      await row.getByRole('button', { name: 'Bearbeiten' }).click();
      await page.getByTestId('flaeche-form').waitFor();
      const saves = sent('save_flaeche').length;
      await page.locator(field).press('Enter');
      await page.getByTestId('flaechen-table').waitFor();
      assert.equal(sent('save_flaeche').length, saves + 1, field);
    }
  });

  test('in the measure form, Enter while the save waits for "Hinweise gelesen" says so at the tick', async () => {
    const { page } = session;
    await start();
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByTestId('schlagkartei-open-schlag-nordweizen').click();
    await page.locator('#massnahme-bezeichnung').fill('Gülle mit Hinweis');
    await page.locator('#massnahme-stickstoffGesamt').fill('400');
    await page.locator('#massnahme-verfuegbarerStickstoff').fill('300');
    await page.getByTestId('duengebedarf-check-warnings').waitFor();
    const saves = sent('save_massnahme').length;
    await page.locator('#massnahme-bezeichnung').press('Enter');
    const prompt = page.getByTestId('massnahme-hinweise-gelesen-prompt');
    await prompt.getByText('Bitte zuerst „Hinweise gelesen — trotzdem speichern“ ankreuzen.').waitFor();
    assert.equal(await prompt.getAttribute('role'), 'alert');
    await focusFallsTo({ id: 'massnahme-hinweise-gelesen' }, 'Enter before the tick');
    assert.equal(sent('save_massnahme').length, saves, 'nothing is sent');

    await page.keyboard.press('Space');
    await prompt.waitFor({ state: 'detached' });
    await page.locator('#massnahme-bezeichnung').press('Enter');
    await page.getByTestId('massnahmen-list').getByText('Gülle mit Hinweis').waitFor();
    assert.equal(sent('save_massnahme').length, saves + 1);
  });

  test('in the measure form, Enter while the check of the figures is on its way is kept until it answers', async () => {
    const { page } = session;
    await start();
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByTestId('schlagkartei-open-schlag-nordweizen').click();
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const preview = /\/invoke\/preview_duengung_booking_cmd$/;
    await page.route(preview, async (route) => {
      await held;
      await route.continue();
    });
    try {
      await page.locator('#massnahme-bezeichnung').fill('Kleine Gabe');
      await page.locator('#massnahme-stickstoffGesamt').fill('12');
      await page.locator('#massnahme-verfuegbarerStickstoff').fill('10');
      const saves = sent('save_massnahme').length;
      await page.locator('#massnahme-bezeichnung').press('Enter');
      release();
      // The field's card has hints (no Nmin), so the kept Enter asks for the tick.
      const prompt = page.getByTestId('massnahme-hinweise-gelesen-prompt');
      await prompt.getByText('Bitte zuerst „Hinweise gelesen — trotzdem speichern“ ankreuzen.').waitFor();
      await focusFallsTo({ id: 'massnahme-hinweise-gelesen' }, 'Enter while the check was on its way');
      assert.equal(sent('save_massnahme').length, saves, 'nothing is sent before the tick');
      await page.keyboard.press('Space');
      await page.locator('#massnahme-bezeichnung').press('Enter');
      await page.getByTestId('massnahmen-list').getByText('Kleine Gabe').waitFor();
      assert.equal(sent('save_massnahme').length, saves + 1);
    } finally {
      release();
      await page.unroute(preview);
    }
  });

  test('in the bulk measure dialog, Enter while the save waits for "Hinweise gelesen" says so at the tick', async () => {
    const { page } = session;
    await start();
    await page.getByTestId('nav-schlagkartei').click();
    for (const name of ['Flurstück 699', 'Flurstück 700']) await page.getByLabel(`${name} auswählen`).check();
    await page.getByRole('button', { name: 'Maßnahme buchen (2)' }).click();
    const dialog = page.getByTestId('sammel-massnahme-dialog');
    await page.locator('#sammel-bezeichnung').fill('Kalkammonsalpeter');
    await page.locator('#sammel-stickstoffGesamt').fill('27');
    await dialog.getByTestId('sammel-hinweise').waitFor();
    await page.locator('#sammel-stickstoffGesamt').press('Enter');
    const prompt = dialog.getByTestId('sammel-hinweise-gelesen-prompt');
    await prompt.getByText('Bitte zuerst „Hinweise gelesen — trotzdem speichern“ ankreuzen.').waitFor();
    await focusFallsTo({ id: 'sammel-hinweise-gelesen' }, 'Enter before the tick');
    assert.equal(sent('save_bulk_massnahmen').length, 0, 'nothing is sent');

    await page.keyboard.press('Space');
    await prompt.waitFor({ state: 'detached' });
    await page.locator('#sammel-bezeichnung').press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(sent('save_bulk_massnahmen').length, 1);
  });
});

test("the help dialogs' scrolling text takes the focus and scrolls by keyboard", async () => {
  const { page } = session;
  await start();
  for (const [event, testId] of [
    ['open-csv-flaechenimport-help', 'csv-import-help-dialog'],
    ['open-tauschvereinbarung-help', 'tauschvereinbarung-help-dialog'],
  ]) {
    const dialog = page.getByTestId(testId);
    await raiseUntilVisible(session, event, dialog);
    const text = page.getByTestId(`${testId}-text`);
    await page.waitForFunction((id) => document.activeElement?.getAttribute('data-testid') === id, `${testId}-text`);
    assert.ok(
      await text.evaluate((el) => el.scrollHeight > el.clientHeight),
      `${testId}: the text is longer than its box`,
    );
    await page.keyboard.press('PageDown');
    await page.waitForFunction((id) => document.querySelector(`[data-testid="${id}"]`).scrollTop > 0, `${testId}-text`);
    // Tab goes to "Schließen" and back to the text, inside the dialog.
    await page.keyboard.press('Tab');
    await focusFallsTo({ tag: 'BUTTON', text: 'Schließen' }, testId);
    await page.keyboard.press('Tab');
    await page.waitForFunction((id) => document.activeElement?.getAttribute('data-testid') === id, `${testId}-text`);
    await dialog.getByRole('button', { name: 'Schließen' }).click();
    await dialog.waitFor({ state: 'detached' });
  }
});
