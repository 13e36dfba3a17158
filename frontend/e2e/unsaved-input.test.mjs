// Typed input that an action would drop, against the real back end with the
// demo farm: the crop plan's row (Enter saves it; leaving the screen, another
// year or another row asks first), the parcel, field and farm editors (their
// back links and the sidebar ask), and the bulk dialog, whose Escape asks once
// something is typed. "Zurück" keeps everything as typed; without typed input
// every action acts at once. The record card has its own file.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

const YEAR = new Date().getFullYear();
const NORD = 'schlag-nordweizen';

let session;

before(async () => {
  session = await openSession();
  await session.goto();
  await session.page.getByTestId('sidebar').waitFor();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const invoke = async (cmd, args) => (await session.server.invoke(cmd, args)).json();
const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);
const question = () => session.page.getByRole('dialog', { name: 'Ungespeicherte Eingaben verwerfen?' });

async function answered(cmd, action) {
  const response = session.page.waitForResponse((r) => r.url().endsWith(`/invoke/${cmd}`));
  await action();
  return response;
}

/** The action asks; "Zurück" closes the question. */
async function asksAndGoesBack(action) {
  await action();
  await question().waitFor();
  await question().getByRole('button', { name: 'Zurück' }).click();
  await question().waitFor({ state: 'detached' });
}

/** The action asks; "Verwerfen" lets it go ahead. */
async function asksAndDiscards(action) {
  await action();
  await question().getByRole('button', { name: 'Verwerfen' }).click();
  await question().waitFor({ state: 'detached' });
}

describe('crop plan', () => {
  test('Enter in a planned row saves it, as its "Speichern" does', async () => {
    const { page } = session;
    await page.getByTestId('nav-anbauplanung').click();
    await page.getByTestId('anbauplanung').waitFor();
    await answered('get_schlag_kartei', () => page.getByTestId(`anbauplan-plan-${NORD}`).click());
    const row = page.getByTestId(`anbauplan-row-${NORD}`);
    await row.getByLabel(`Kultur ${YEAR} für Nordweizen`).fill('Dinkel');
    await row.getByLabel(`Zwischenfrucht ${YEAR} für Nordweizen`).fill('Phacelia');
    await answered('get_anbauplan', () => row.getByLabel(`Zwischenfrucht ${YEAR} für Nordweizen`).press('Enter'));
    await page.getByTestId(`anbauplan-cell-${NORD}-${YEAR}`).getByText('Dinkel', { exact: true }).waitFor();
    assert.equal(sent('upsert_schlag_jahr').length, 1);
    const stored = await invoke('get_schlag_kartei', { schlagId: NORD, jahr: YEAR });
    assert.deepEqual([stored.kultur, stored.zwischenfrucht], ['Dinkel', 'Phacelia']);
    assert.equal(await page.getByRole('button', { name: 'Speichern' }).count(), 0, 'the edit ended');
  });

  test('leaving the screen, another year or another row asks while a typed crop is unsaved', async () => {
    const { page } = session;
    const id = (await invoke('list_schlaege', { jahr: YEAR })).find((s) => s.name === 'Flurstück 16').id;
    const row = page.getByTestId(`anbauplan-row-${id}`);
    const kultur = row.getByLabel(`Kultur ${YEAR} für Flurstück 16`);

    // Opened, nothing typed: the sidebar leaves at once.
    await answered('get_schlag_kartei', () => page.getByTestId(`anbauplan-plan-${id}`).click());
    await kultur.waitFor();
    await page.getByTestId('nav-dashboard').click();
    await page.getByTestId('dashboard-cockpit').waitFor();
    assert.equal(await question().count(), 0);

    await page.getByTestId('nav-anbauplanung').click();
    await answered('get_schlag_kartei', () => page.getByTestId(`anbauplan-plan-${id}`).click());
    await kultur.fill('Zuckerrüben');
    await asksAndGoesBack(() => page.getByTestId('nav-dashboard').click());
    await asksAndGoesBack(() => page.getByTestId(`jahr-chip-${YEAR - 1}`).click());
    await asksAndGoesBack(() => page.getByTestId(`anbauplan-plan-${NORD}`).click());
    assert.equal(await kultur.inputValue(), 'Zuckerrüben', 'the typed crop stays');
    assert.equal(await page.getByTestId('anbauplanung').isVisible(), true);
    assert.equal(await page.getByRole('heading', { name: `Fruchtwechsel-Status ${YEAR}` }).count(), 1);

    await asksAndDiscards(() => page.getByTestId('nav-dashboard').click());
    await page.getByTestId('dashboard-cockpit').waitFor();
    assert.equal((await invoke('get_schlag_kartei', { schlagId: id, jahr: YEAR })).kultur, null, 'nothing was saved');
  });
});

describe('parcel and field editors', () => {
  test('the back link and the sidebar ask while the parcel editor holds typed input', async () => {
    const { page } = session;
    await page.getByTestId('nav-flaechen').click();
    await page.getByTestId('flaeche-new').click();
    await page.getByTestId('flaeche-form').waitFor();
    // Nothing typed: back at once.
    await page.getByRole('button', { name: '← Flächen' }).click();
    await page.getByTestId('view-flaechen').waitFor();

    await page.getByTestId('flaeche-new').click();
    await page.locator('#flaeche-name').fill('Neue Koppel');
    await page.locator('#flaeche-nutzungsart').selectOption({ index: 1 });
    await asksAndGoesBack(() => page.getByRole('button', { name: '← Flächen' }).click());
    await asksAndGoesBack(() => page.getByTestId('nav-schlaege').click());
    assert.equal(await page.locator('#flaeche-name').inputValue(), 'Neue Koppel');
    await asksAndDiscards(() => page.getByTestId('nav-schlaege').click());
    await page.getByTestId('view-schlaege').waitFor();
    assert.equal(sent('save_flaeche').length, 0);
  });

  test('the back link and the sidebar ask while the field editor holds typed input', async () => {
    const { page } = session;
    await page.getByTestId(`schlag-edit-${NORD}`).click();
    await page.getByTestId('schlag-form').waitFor();
    await page.getByRole('button', { name: '← Schläge' }).click();
    await page.getByTestId('view-schlaege').waitFor();

    await page.getByTestId(`schlag-edit-${NORD}`).click();
    await page.getByTestId('schlag-form').waitFor();
    await page.getByLabel('Landschaftselement vorhanden').check();
    await asksAndGoesBack(() => page.getByRole('button', { name: '← Schläge' }).click());
    // Typed back to what was loaded: nothing left to lose.
    await page.getByLabel('Landschaftselement vorhanden').uncheck();
    await page.getByRole('button', { name: '← Schläge' }).click();
    await page.getByTestId('view-schlaege').waitFor();

    await page.getByTestId('schlag-new').click();
    await page.getByLabel('Name *').fill('Hinterm Hof');
    await asksAndGoesBack(() => page.getByTestId('nav-dashboard').click());
    assert.equal(await page.getByLabel('Name *').inputValue(), 'Hinterm Hof');
    await asksAndDiscards(() => page.getByRole('button', { name: '← Schläge' }).click());
    await page.getByTestId('view-schlaege').waitFor();
    assert.equal(sent('save_schlag').length, 0);
  });
});

describe('farm editor', () => {
  test('the back link and the sidebar ask while the farm editor holds typed input', async () => {
    const { page } = session;
    const editor = page.getByTestId('betrieb-editor');
    const back = page.getByRole('button', { name: '← Zurück zur Betriebsliste' });
    const open = async () => {
      await page.getByTestId('betrieb-entry').first().getByRole('button', { name: 'Bearbeiten' }).click();
      await page.locator('#betrieb-name').waitFor();
    };
    await page.getByTestId('farm-card').click();
    await page.getByTestId('betriebe-card').waitFor();
    // Nothing typed: back at once.
    await open();
    const name = await page.locator('#betrieb-name').inputValue();
    await back.click();
    await page.getByTestId('betriebe-card').waitFor();
    assert.equal(await question().count(), 0);

    await open();
    await page.getByLabel('Ort').fill('Pelkow');
    await asksAndGoesBack(() => back.click());
    await asksAndGoesBack(() => page.getByTestId('nav-dashboard').click());
    assert.equal(await page.getByLabel('Ort').inputValue(), 'Pelkow', 'the typed town stays');
    assert.equal(await page.locator('#betrieb-name').inputValue(), name);
    await asksAndDiscards(() => back.click());
    await page.getByTestId('betriebe-card').waitFor();
    assert.equal(await editor.count(), 0);

    // Saved, the form holds nothing unsaved: the sidebar leaves at once.
    await open();
    await page.getByLabel('Adresszusatz').fill('Hinterhaus');
    await editor.getByRole('button', { name: 'Speichern' }).click();
    await editor.getByTestId('betrieb-editor-success').waitFor();
    await page.getByTestId('nav-dashboard').click();
    await page.getByTestId('dashboard-cockpit').waitFor();
    assert.equal(await question().count(), 0);
    assert.equal(sent('save_betrieb').length, 1);
  });
});

describe('bulk dialogs', () => {
  test('Escape closes a bulk dialog at once without typed input, and asks with it; "Zurück" keeps every field', async () => {
    const { page } = session;
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByLabel('Flurstück 16 auswählen').check();
    await page.getByLabel('Flurstück 699 auswählen').check();
    const opener = page.getByRole('button', { name: 'Maßnahme buchen (2)' });
    const dialog = page.getByTestId('sammel-massnahme-dialog');

    const isFocused = (locator) => locator.evaluate((el) => el === document.activeElement);
    await opener.click();
    await dialog.waitFor();
    // The first field has the focus; closing hands it back to the button that opened the dialog.
    await page.waitForFunction(() => document.activeElement?.id === 'sammel-art');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await question().count(), 0);
    assert.equal(await isFocused(opener), true);

    await opener.click();
    await page.locator('#sammel-bezeichnung').fill('Schweinegülle');
    await page.locator('#sammel-stickstoffGesamt').fill('80');
    await page.locator('#sammel-verfuegbarerStickstoff').fill('48');
    await page.keyboard.press('Escape');
    await question().waitFor();
    // Escape on the question is its "Zurück".
    await page.keyboard.press('Escape');
    await question().waitFor({ state: 'detached' });
    assert.equal(await dialog.isVisible(), true);
    assert.deepEqual(
      await Promise.all(
        ['bezeichnung', 'stickstoffGesamt', 'verfuegbarerStickstoff'].map((k) =>
          page.locator(`#sammel-${k}`).inputValue(),
        ),
      ),
      ['Schweinegülle', '80', '48'],
    );
    await asksAndGoesBack(() => page.keyboard.press('Escape'));
    assert.equal(await page.locator('#sammel-bezeichnung').inputValue(), 'Schweinegülle');
    await asksAndDiscards(() => page.keyboard.press('Escape'));
    await dialog.waitFor({ state: 'detached' });
    assert.equal(sent('save_bulk_massnahmen').length, 0);

    // The need dialog: its rows count as typed input as well.
    await page.getByRole('button', { name: 'Düngebedarf ermitteln (2)' }).click();
    const dbe = page.getByTestId('sammel-duengebedarf-dialog');
    await dbe.waitFor();
    await dbe.getByLabel('N Flurstück 16', { exact: true }).fill('150');
    await page.keyboard.press('Escape');
    await question().getByRole('button', { name: 'Verwerfen' }).click();
    await dbe.waitFor({ state: 'detached' });
    assert.deepEqual(session.pageErrors, []);
  });
});
