// Dialogs that the Help menu opens through back-end events: the two help
// dialogs and the problem report.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession, raiseUntilVisible } from './harness.mjs';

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

describe('help dialogs', () => {
  test('the CSV help opens from its event over the current view and leaves the view unchanged when closed', async () => {
    const { page } = session;
    await page.getByTestId('nav-info').click();
    const dialog = page.getByTestId('csv-import-help-dialog');
    await raiseUntilVisible(session, 'open-csv-flaechenimport-help', dialog);
    assert.equal(await dialog.getAttribute('role'), 'dialog');
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    assert.equal(await dialog.getAttribute('aria-labelledby'), 'csv-flaechenimport-help-title');
    await dialog.getByRole('heading', { name: 'CSV-Flächenimport' }).waitFor();
    await dialog.getByText('So bereiten Sie eine CSV-Datei vor und importieren Flächen in Tessavon.').waitFor();
    const sections = await dialog.locator('h3').allTextContents();
    assert.deepEqual(sections, [
      'Start in der App',
      'Dateiformat',
      'Spalten',
      'Zahlenformat',
      'Nutzungsart',
      'Name der Fläche',
      'Bewirtschaftungsart',
      'Vorschau und Import',
      'Beispiel',
    ]);
    assert.match(
      await dialog.locator('pre').innerText(),
      /^Nr\.;Gemarkung;Flur;Flurstück;Nutzungsart;Größe;Pachtzins;Bewirtschaftungsart;Bio\n/,
    );
    // Escape does nothing here.
    await page.keyboard.press('Escape');
    assert.equal(await dialog.isVisible(), true);
    await dialog.getByRole('button', { name: 'Schließen' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Über Tessavon' }).waitFor();
  });

  test('both help dialogs can be open at once and each closes on its own', async () => {
    const { page } = session;
    const csv = page.getByTestId('csv-import-help-dialog');
    const swap = page.getByTestId('tauschvereinbarung-help-dialog');
    await raiseUntilVisible(session, 'open-csv-flaechenimport-help', csv);
    await raiseUntilVisible(session, 'open-tauschvereinbarung-help', swap);
    await swap.getByRole('heading', { name: 'Tauschvereinbarungen (Flächentausch)' }).waitFor();
    assert.equal(await swap.getAttribute('aria-labelledby'), 'tauschvereinbarung-help-title');
    assert.deepEqual(await swap.locator('h3').allTextContents(), [
      'Grundidee',
      'Abgegeben / Erhalten',
      'Anlegen',
      'Flächenbilanz-Hinweise',
      'Entwurf',
      'Übersicht',
      'PDF-Export',
    ]);
    await swap.getByRole('button', { name: 'Schließen' }).click();
    await swap.waitFor({ state: 'detached' });
    assert.equal(await csv.isVisible(), true);
    await csv.getByRole('button', { name: 'Schließen' }).click();
    await csv.waitFor({ state: 'detached' });
  });

  test('a press on the dark layer closes; a press that starts in the box and ends on the layer does not', async () => {
    const { page } = session;
    const dialog = page.getByTestId('tauschvereinbarung-help-dialog');
    await raiseUntilVisible(session, 'open-tauschvereinbarung-help', dialog);
    const box = await dialog.boundingBox();
    await page.mouse.move(box.x + 40, box.y + 40);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await dialog.isVisible(), true);
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: 'detached' });
  });
});

describe('problem report', () => {
  test('"Problem melden" opens one dialog with its texts; "Abbrechen" closes it without sending', async () => {
    const { page } = session;
    const dialog = page.getByTestId('bug-report-dialog');
    await raiseUntilVisible(session, 'open-bug-report', dialog);
    // A second menu click while open keeps exactly one dialog.
    await session.server.raiseEvent('open-bug-report');
    await page.waitForTimeout(300);
    assert.equal(await page.getByTestId('bug-report-dialog').count(), 1);
    await dialog.getByRole('heading', { name: 'Problem melden' }).waitFor();
    await dialog.getByLabel('Beschreibung (optional)').waitFor();
    assert.equal(
      await dialog.getByLabel('Beschreibung (optional)').getAttribute('placeholder'),
      'Was ist passiert? Welche Schritte führen zum Fehler?',
    );
    await dialog.getByText('Vorschau der E-Mail').waitFor();
    await dialog
      .getByText(/Betriebsdaten und Dokumente \(z\.\u202fB\. Pachtverträge\) werden nicht mitgesendet\./)
      .waitFor();
    await dialog.getByRole('button', { name: 'Abbrechen' }).click();
    await dialog.waitFor({ state: 'detached' });
    const opened = (await session.server.platform()).opened;
    assert.deepEqual(opened, []);
  });

  test('the preview shows the mail body the back end prepares, with the typed description', async () => {
    const { page } = session;
    const dialog = page.getByTestId('bug-report-dialog');
    await raiseUntilVisible(session, 'open-bug-report', dialog);
    const preview = dialog.getByTestId('bug-report-preview');
    await preview.filter({ hasText: 'Tessavon Problembericht' }).waitFor({ timeout: 5000 });
    assert.doesNotMatch(await preview.innerText(), /Beschreibung:/);
    await dialog.getByLabel('Beschreibung (optional)').fill('Beim Speichern einer Fläche hängt die Anzeige.');
    await preview.filter({ hasText: 'Beim Speichern einer Fläche hängt die Anzeige.' }).waitFor({ timeout: 5000 });
    assert.match(await preview.innerText(), /--- Log ---[\s\S]*--- Ende ---$/);
    await dialog.getByRole('button', { name: 'Abbrechen' }).click();
  });

  test('"Per E-Mail senden" hands a mailto link to the opener and closes the dialog', async () => {
    const { page } = session;
    const dialog = page.getByTestId('bug-report-dialog');
    await raiseUntilVisible(session, 'open-bug-report', dialog);
    await dialog.getByLabel('Beschreibung (optional)').fill('Testbericht');
    const send = dialog.getByRole('button', { name: 'Per E-Mail senden' });
    await dialog.getByTestId('bug-report-preview').filter({ hasText: 'Testbericht' }).waitFor({ timeout: 5000 });
    await send.click();
    await dialog.waitFor({ state: 'detached' });
    const opened = (await session.server.platform()).opened;
    assert.equal(opened.length, 1);
    assert.match(opened[0], /^mailto:[^?]+\?subject=Tessavon%20Problembericht%20v/);
    assert.match(opened[0], /Testbericht/);
  });
});

describe('the dialog frame and the keyboard', () => {
  const focused = () =>
    session.page.evaluate(() => {
      const el = document.activeElement;
      return {
        tag: el?.tagName ?? null,
        label: el?.getAttribute('aria-label') ?? el?.textContent?.trim() ?? null,
        testId: el?.getAttribute('data-testid') ?? null,
        inDialog: Boolean(el?.closest('[role="dialog"]')),
      };
    });

  /** Tab and Shift+Tab, more often than the dialog has stops: the focus never leaves it. */
  async function tabStaysInside(what) {
    const { page } = session;
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press(key);
        assert.equal((await focused()).inDialog, true, `${what}: ${key} no. ${i + 1} left the dialog`);
      }
    }
  }

  test('a dialog takes the focus on its first field, or what comes first of the rest, keeps Tab inside and hands the focus back on closing', async () => {
    const { page } = session;
    // Opened from the menu: the focus goes back to what had it before.
    await page.getByTestId('nav-flaechen').focus();
    const report = page.getByTestId('bug-report-dialog');
    await raiseUntilVisible(session, 'open-bug-report', report);
    await page.waitForFunction(() => document.activeElement?.tagName === 'TEXTAREA');
    assert.equal(
      await report.getByLabel('Beschreibung (optional)').evaluate((el) => el === document.activeElement),
      true,
    );
    await tabStaysInside('problem report');
    await report.getByRole('button', { name: 'Abbrechen' }).click();
    await report.waitFor({ state: 'detached' });
    assert.equal((await focused()).testId, 'nav-flaechen');

    // Without a field: the first that takes the focus, here the help's scrolling text.
    await page.getByTestId('nav-schlaege').focus();
    const help = page.getByTestId('csv-import-help-dialog');
    await raiseUntilVisible(session, 'open-csv-flaechenimport-help', help);
    await page.waitForFunction(() => document.activeElement?.closest('[role="dialog"]') !== null);
    const first = await focused();
    assert.deepEqual(
      { ...first, label: null },
      { tag: 'DIV', label: null, testId: 'csv-import-help-dialog-text', inDialog: true },
    );
    await tabStaysInside('help');
    await help.getByRole('button', { name: 'Schließen' }).click();
    await help.waitFor({ state: 'detached' });
    assert.equal((await focused()).testId, 'nav-schlaege');
  });
});
