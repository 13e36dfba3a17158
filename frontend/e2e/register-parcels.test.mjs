// The parcel screens as a new user meets them, against the real back end on a
// fresh data directory (which starts with the demo farm's parcels): creating a
// parcel with its tenure, searching, the trash with restore and final delete,
// the CSV import through the file dialog, and selecting across pages.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  cleanupTempDirs,
  holdCommand,
  leaveDiscarding,
  openSession,
  screenshotDir,
  windowScreenshot,
} from './harness.mjs';

let session;
let csvDir;

before(async () => {
  session = await openSession();
  csvDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavon-e2e-csv-'));
  fs.mkdirSync(screenshotDir, { recursive: true });
  // The shell loads the closed harvest years with every shared reload. Where
  // this back end does not offer that command yet, answer "none closed" so the
  // parcel screens can be tried; as soon as it exists the real answer is used.
  const probe = await session.server.invoke('list_geschlossene_erntejahre');
  if (probe.status !== 200) {
    await session.page.route(/\/invoke\/list_geschlossene_erntejahre$/, (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }),
    );
  }
});

after(async () => {
  await session?.close();
  if (csvDir) fs.rmSync(csvDir, { recursive: true, force: true });
  cleanupTempDirs();
});

const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);

async function openFlaechen() {
  const { page } = session;
  await page.getByTestId('nav-flaechen').click();
  await page.getByTestId('view-flaechen').waitFor();
}

async function reloadApp() {
  await session.goto();
  await session.page.getByTestId('sidebar').waitFor();
  await session.page.getByTestId('loading').waitFor({ state: 'detached' });
  await openFlaechen();
}

const rows = () => session.page.getByTestId('flaeche-row');
const rowNamed = (name) => rows().filter({ hasText: name });
const banner = (kind) => session.page.getByTestId(kind === 'ok' ? 'banner-ok' : 'banner-err');

const windowShot = (name, height) => windowScreenshot(session.page, name, height);

async function search(text) {
  const { page } = session;
  await page.getByTestId('filter-search').fill(text);
}

test('a new parcel with its tenure kind is saved, found by search and opened again', async () => {
  const { page } = session;
  await reloadApp();
  // The demo farm's parcels are there from the start.
  await rowNamed('Flurstück 675').waitFor();

  await page.getByTestId('flaeche-new').click();
  await page.getByRole('heading', { name: 'Fläche anlegen' }).waitFor();
  await page.getByTestId('flaeche-form').waitFor();
  assert.equal(await page.locator('#flaeche-groesseHa').inputValue(), '0.01');
  assert.equal(await page.locator('#flaeche-bewirtschaftungsart').inputValue(), 'EIGEN');
  assert.equal(await page.locator('#flaeche-nutzungsart').inputValue(), 'ACKERLAND');
  // The demo parcels differ in their organic status, so a new one starts conventional.
  assert.equal(await page.locator('#flaeche-bioStatus').inputValue(), 'KONVENTIONELL');

  await page.locator('#flaeche-name').fill('Am Mühlenteich');
  await page.locator('#flaeche-groesseHa').fill('3.25');
  await page.locator('#flaeche-gemarkung').fill('Dreetz');
  await page.locator('#flaeche-flur').fill('4');
  await page.locator('#flaeche-flurstueck').fill('112/3');
  await page.locator('#flaeche-nutzungsart').selectOption('GRUENLAND');
  await page.locator('#flaeche-bewirtschaftungsart').selectOption('GEPACHTET');
  await page.getByLabel('Verpächter').waitFor();
  assert.equal(await page.locator('#flaeche-schlagId').count(), 1);

  // Leased without a partner: the editor's own check stops it, nothing is sent.
  await page.getByTestId('flaeche-save').click();
  await page
    .getByTestId('flaeche-editor-error')
    .filter({ hasText: 'Vertragspartner ist bei „Gepachtet“ erforderlich.' })
    .waitFor();
  await page.getByLabel('Verpächter').fill('Hofgemeinschaft Lindner');
  await page.getByTestId('flaeche-save').click();
  await page
    .getByTestId('flaeche-editor-error')
    .filter({ hasText: 'Gültig von ist bei „Gepachtet“ erforderlich.' })
    .waitFor();
  assert.deepEqual(sent('save_flaeche'), []);

  await page.locator('#flaeche-gueltigVon').fill('2024-10-01');
  await page.locator('#flaeche-gueltigBis').fill('2030-09-30');
  await page.getByText('Gilt bis Erntejahr 2030 — ab dem folgenden Erntejahr nicht mehr bewirtschaftet.').waitFor();
  await page.locator('#flaeche-pachtzinsProJahr').fill('420.5');
  await page.locator('#flaeche-bioStatus').selectOption('IN_UMSTELLUNG');
  await page.locator('#flaeche-umstellungSeit').fill('2024-07-01');
  await page.getByText('„in Umstellung“ allein reicht dafür nicht.', { exact: false }).waitFor();
  await page.locator('#flaeche-notizen').fill('Zufahrt über den Feldweg');

  await page.getByTestId('flaeche-save').click();
  await page.getByTestId('view-flaechen').waitFor();
  const [save] = sent('save_flaeche');
  assert.deepEqual(save.args.input, {
    flaecheId: null,
    name: 'Am Mühlenteich',
    gemarkung: 'Dreetz',
    flur: '4',
    flurstueck: '112/3',
    groesseHa: 3.25,
    nutzungsart: 'GRUENLAND',
    bewirtschaftungsart: 'GEPACHTET',
    bioStatus: 'IN_UMSTELLUNG',
    umstellungSeit: '2024-07-01',
    oekoKontrollverfahrenSeit: null,
    vertragspartner: 'Hofgemeinschaft Lindner',
    vertragspartnerId: null,
    tauschvereinbarungId: null,
    gueltigVon: '2024-10-01',
    gueltigBis: '2030-09-30',
    pachtzinsProJahr: 420.5,
    schlagId: null,
    notizen: 'Zufahrt über den Feldweg',
  });

  await search('mühlenteich');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="flaeche-row"]').length === 1);
  const row = rowNamed('Am Mühlenteich');
  for (const text of [
    'Dreetz · Flur 4 · 112/3',
    'Ohne Schlag',
    'Grünland',
    'Gepachtet',
    'gilt bis Erntejahr 2030',
    '3,25 ha',
    'In Umstellung',
  ]) {
    await row.getByText(text, { exact: true }).waitFor();
  }
  // A free-text partner is no registered partner: a dash in its column.
  assert.equal((await row.locator('td').nth(5).textContent()).trim(), '—');
  await page.getByTestId('filter-reset').click();
  assert.equal(await page.getByTestId('filter-search').inputValue(), '');

  // Opened again, the editor shows what was saved; a kind without field shows the hint instead.
  await search('Mühlenteich');
  await rowNamed('Am Mühlenteich').getByRole('button', { name: 'Bearbeiten' }).click();
  await page.getByRole('heading', { name: 'Fläche bearbeiten' }).waitFor();
  await page.getByTestId('flaeche-form').waitFor();
  assert.equal(await page.locator('#flaeche-name').inputValue(), 'Am Mühlenteich');
  assert.equal(await page.getByLabel('Verpächter').inputValue(), 'Hofgemeinschaft Lindner');
  assert.equal(await page.locator('#flaeche-pachtzinsProJahr').inputValue(), '420.5');
  assert.equal(await page.locator('#flaeche-umstellungSeit').inputValue(), '01.07.2024');
  await windowShot('parcels-editor.png', 1000);
  await page.locator('#flaeche-bewirtschaftungsart').selectOption('VERPACHTET');
  await page.getByLabel('Pächter', { exact: true }).waitFor();
  await page.getByTestId('flaeche-schlag-hint').waitFor();
  assert.equal(await page.locator('#flaeche-schlagId').count(), 0);
  // The changed kind is not saved: going back asks first, and discarding saves nothing.
  await leaveDiscarding(page, '← Flächen', 'view-flaechen');
  assert.equal(sent('save_flaeche').length, 1, 'going back saves nothing');
  await rowNamed('Am Mühlenteich').getByText('Gepachtet', { exact: true }).waitFor();
  await page.getByTestId('filter-reset').click();
  assert.deepEqual(session.pageErrors, []);
});

test('a tenure read that fails shows its error in the parcel editor, and the parcel opened again reads it', async () => {
  const { page } = session;
  await reloadApp();
  const history = '**/invoke/list_nutzungsverhaeltnisse';
  const refuse = (route) =>
    route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: 'Die Datenbank ist gesperrt.' });
  await page.route(history, refuse);
  try {
    await search('Mühlenteich');
    await rowNamed('Am Mühlenteich').getByRole('button', { name: 'Bearbeiten' }).click();
    await page.getByTestId('flaeche-form').waitFor();
    await page.getByTestId('tenure-load-error').filter({ hasText: 'Die Datenbank ist gesperrt.' }).waitFor();
    // The rest of the editor is there to work with.
    assert.equal(await page.locator('#flaeche-name').inputValue(), 'Am Mühlenteich');
    assert.equal(await page.getByTestId('tenure-history').count(), 0);
  } finally {
    await page.unroute(history, refuse);
  }
  await page.getByRole('button', { name: '← Flächen' }).click();
  await page.getByTestId('view-flaechen').waitFor();
  await rowNamed('Am Mühlenteich').getByRole('button', { name: 'Bearbeiten' }).click();
  await page.getByTestId('tenure-history-entry').filter({ hasText: 'Hofgemeinschaft Lindner' }).waitFor();
  assert.equal(await page.getByTestId('tenure-load-error').count(), 0);
  await page.getByRole('button', { name: '← Flächen' }).click();
  await page.getByTestId('view-flaechen').waitFor();
  await page.getByTestId('filter-reset').click();
  assert.deepEqual(session.pageErrors, []);
});

test('the CSV import shows the rows with hints and errors, imports the valid ones and reports the counts', async () => {
  const { page, server } = session;
  const file = path.join(csvDir, 'flaechen.csv');
  fs.writeFileSync(
    file,
    '\ufeffNr.;Gemarkung;Flur;Flurstück;Nutzungsart;Größe;Pachtzins;Bewirtschaftungsart;Bio\r\n' +
      '1;Pelkow;1;1;AL;0,3980 ha;67,66 €;Gepachtet;ja\r\n' +
      '26;Pelkow;3;26;A;2,0 ha;300;Gepachtet;\r\n' +
      '74;Kyritz;2;74;Acker/Grünland;2,48 ha;—;Gepachtet;\r\n' +
      '\r\n' +
      '80;Kyritz;2;80;Wald;1,2 ha;n.a.;Pächter;\r\n' +
      '81;Kyritz;2;81;GL;;;Eigen;\r\n',
  );
  await reloadApp();

  // A cancelled file dialog shows nothing at all.
  await server.request('POST', '/test/dialog', { path: null });
  await page.getByTestId('flaechen-csv').click();
  await page.getByTestId('flaechen-csv').filter({ hasText: 'CSV importieren' }).waitFor();
  await page.waitForTimeout(200);
  assert.equal(await page.getByTestId('csv-import-dialog').count(), 0);
  assert.equal(await banner('err').count(), 0);
  assert.equal(await banner('ok').count(), 0);

  await server.request('POST', '/test/dialog', { path: file });
  await page.getByTestId('flaechen-csv').click();
  const dialog = page.getByRole('dialog', { name: 'Flächen aus CSV importieren' });
  await dialog.waitFor();
  assert.equal(
    await dialog.getByTestId('csv-summary').textContent(),
    '5 Zeilen erkannt · 4 importierbar · 1 mit Hinweis · 1 übersprungen',
  );
  const cells = await dialog
    .getByTestId('csv-row')
    .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
  assert.deepEqual(cells, [
    ['1', 'Pelkow Flur 1 Flst. 1', 'Ackerland (AL)', '0,40 ha', '67,66 €', 'Gepachtet', '✓', 'OK'],
    ['26', 'Pelkow Flur 3 Flst. 26', 'Ackerland (A)', '2,00 ha', '300,00 €', 'Gepachtet', '—', 'OK'],
    ['74', 'Kyritz Flur 2 Flst. 74', 'Ackerland / Grünland (Acker/Grünland)', '2,48 ha', '—', 'Gepachtet', '—', 'OK'],
    [
      '80',
      'Kyritz Flur 2 Flst. 80',
      'Sonstiges (Wald)',
      '1,20 ha',
      '—',
      'Gepachtet',
      '—',
      'Unbekannte Nutzungsart "Wald" – auf "Sonstiges" gesetzt. ' +
        'Pachtzins "n.a." konnte nicht gelesen werden – wird ignoriert. ' +
        'Unbekannte Bewirtschaftungsart "Pächter" – auf "Gepachtet" gesetzt.',
    ],
    [
      '81',
      'Kyritz Flur 2 Flst. 81',
      'Grünland (GL)',
      '—',
      '—',
      'Eigen',
      '—',
      'Größe fehlt oder ist keine gültige Zahl.',
    ],
  ]);
  await page.screenshot({ path: path.join(screenshotDir, 'parcels-csv-dialog.png') });

  const before = (await server.invoke('list_flaechen')).json().length;
  await dialog.getByRole('button', { name: '4 Flächen importieren' }).click();
  await dialog.waitFor({ state: 'detached' });
  await banner('ok').filter({ hasText: '4 Flächen importiert, 1 übersprungen.' }).waitFor();
  assert.deepEqual(sent('import_flaechen_csv').at(-1).args, { path: file });
  assert.equal((await server.invoke('list_flaechen')).json().length, before + 4);
  for (const name of [
    'Pelkow Flur 1 Flst. 1',
    'Pelkow Flur 3 Flst. 26',
    'Kyritz Flur 2 Flst. 74',
    'Kyritz Flur 2 Flst. 80',
  ]) {
    await rowNamed(name).waitFor();
  }
  assert.equal(await rowNamed('Flst. 81').count(), 0);
  await rowNamed('Pelkow Flur 1 Flst. 1').getByText('Bio', { exact: true }).waitFor();

  await windowShot('parcels-list.png', 1000);
  assert.deepEqual(session.pageErrors, []);
});

test('a parcel goes to the trash after the question, comes back, and is deleted for good from there', async () => {
  const { page, server } = session;
  await reloadApp();
  const statusSelect = page.getByTestId('filter-status');

  // From the editor: the question first, "no" keeps the parcel.
  await search('Mühlenteich');
  await rowNamed('Am Mühlenteich').getByRole('button', { name: 'Bearbeiten' }).click();
  await page.getByTestId('flaeche-form').waitFor();
  session.dialogAnswers.push(false);
  await page.getByTestId('flaeche-delete').click();
  await page.waitForTimeout(200);
  assert.equal(session.dialogs.at(-1).message, 'Fläche wirklich löschen?');
  assert.deepEqual(sent('delete_flaeche'), []);
  session.dialogAnswers.push(true);
  await page.getByTestId('flaeche-delete').click();
  await page.getByTestId('view-flaechen').waitFor();
  await page.getByTestId('flaechen-empty').filter({ hasText: 'Keine Flächen in dieser Ansicht.' }).waitFor();
  assert.equal(sent('delete_flaeche').length, 1);

  await search('Kyritz');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="flaeche-row"]').length === 2);
  await rowNamed('Flst. 74').getByRole('checkbox').check();
  await page.getByTestId('flaechen-delete').filter({ hasText: 'Löschen (1)' }).waitFor();

  // "No" changes nothing.
  session.dialogAnswers.push(false);
  await page.getByTestId('flaechen-delete').click();
  await page.waitForTimeout(200);
  assert.equal(
    session.dialogs.at(-1).message,
    '1 Fläche löschen? Sie wird in den Papierkorb verschoben und kann dort wiederhergestellt werden.',
  );
  assert.deepEqual(sent('delete_flaechen'), []);

  // The list's refresh is held back a while: the banner still waits for it, so
  // a row it calls deleted is never still listed beside it.
  const listRead = /\/invoke\/list_flaechen$/;
  const slowList = async (route) => {
    const response = await route.fetch();
    await new Promise((resolve) => setTimeout(resolve, 700));
    await route.fulfill({ response });
  };
  await page.route(listRead, slowList);
  session.dialogAnswers.push(true);
  await page.getByTestId('flaechen-delete').click();
  await banner('ok').filter({ hasText: '1 Fläche gelöscht (im Papierkorb wiederherstellbar).' }).waitFor();
  assert.equal(await rowNamed('Flst. 74').count(), 0);
  await page.unroute(listRead, slowList);
  await rowNamed('Flst. 80').waitFor();
  // The search text survives the reload; the selection is gone.
  assert.equal(await page.getByTestId('filter-search').inputValue(), 'Kyritz');
  await page
    .getByTestId('flaechen-delete')
    .filter({ hasText: /^Löschen$/ })
    .waitFor();

  // The trash starts with both filters reset.
  await page.getByTestId('filter-bewirtschaftung').selectOption('GEPACHTET');
  await rowNamed('Flst. 80').waitFor();
  await statusSelect.selectOption('DELETED');
  await page.getByRole('heading', { name: 'Gelöschte Flächen' }).waitFor();
  assert.equal(await page.getByTestId('filter-bewirtschaftung').inputValue(), 'ALLE');
  const trashRows = page.getByTestId('trash-table').getByTestId('flaeche-row');
  await trashRows.filter({ hasText: 'Am Mühlenteich' }).waitFor();
  const kyritz74 = trashRows.filter({ hasText: 'Kyritz Flur 2 Flst. 74' });
  await kyritz74.getByRole('button', { name: 'Wiederherstellen' }).click();
  await banner('ok').filter({ hasText: '1 Fläche wiederhergestellt.' }).waitFor();
  await kyritz74.waitFor({ state: 'detached' });
  assert.equal(await trashRows.count(), 1);

  await statusSelect.selectOption('ACTIVE');
  await page.getByRole('heading', { name: 'Flächen', exact: true }).waitFor();
  assert.equal(await banner('ok').count(), 0, 'leaving the trash clears the banner');
  assert.equal(await page.getByTestId('filter-search').inputValue(), 'Kyritz');
  await rowNamed('Flst. 74').waitFor();

  // Both Kyritz parcels to the trash, then all three deleted for good.
  await page.getByRole('checkbox', { name: 'Alle Flächen in dieser Ansicht auswählen' }).check();
  session.dialogAnswers.push(true);
  await page.getByTestId('flaechen-delete').filter({ hasText: 'Löschen (2)' }).click();
  await banner('ok').filter({ hasText: '2 Flächen gelöscht (im Papierkorb wiederherstellbar).' }).waitFor();
  await statusSelect.selectOption('DELETED');
  await page.getByTestId('trash-table').waitFor();
  await page.getByRole('checkbox', { name: 'Alle gelöschten Flächen auswählen' }).check();
  await windowShot('parcels-trash.png', 640);

  session.dialogAnswers.push(false);
  await page.getByTestId('trash-purge').filter({ hasText: 'Endgültig löschen (3)' }).click();
  await page.waitForTimeout(200);
  assert.equal(
    session.dialogs.at(-1).message,
    'Diese Flächen werden endgültig gelöscht und können nicht wiederhergestellt werden.\n\n3 Flächen werden endgültig gelöscht.',
  );
  assert.deepEqual(sent('permanently_delete_flaechen'), []);
  session.dialogAnswers.push(true);
  await page.getByTestId('trash-purge').click();
  await banner('ok').filter({ hasText: '3 Flächen endgültig gelöscht.' }).waitFor();
  await page.getByTestId('flaechen-empty').filter({ hasText: 'Keine gelöschten Flächen.' }).waitFor();
  await page
    .getByTestId('trash-purge')
    .filter({ hasText: /^Endgültig löschen$/ })
    .waitFor();
  assert.deepEqual((await server.invoke('list_deleted_flaechen')).json(), []);
  assert.equal((await server.invoke('list_flaechen')).json().filter((f) => f.gemarkung === 'Kyritz').length, 0);
  await statusSelect.selectOption('ACTIVE');
  await page.getByTestId('filter-reset').click();
  assert.deepEqual(session.pageErrors, []);
});

test('a deletion that answers after the user left the parcels tells nothing on the screen shown since', async () => {
  const { page, server } = session;
  await reloadApp();
  const row = rows().first();
  await row.waitFor();
  await row.getByRole('checkbox').check();
  await page.getByTestId('flaechen-delete').filter({ hasText: 'Löschen (1)' }).waitFor();

  // The deletion is held back until the dashboard is shown.
  const held = await holdCommand(page, 'delete_flaechen');
  try {
    session.dialogAnswers.push(true);
    const asked = page.waitForRequest((r) => r.url().endsWith('/invoke/delete_flaechen'));
    await page.getByTestId('flaechen-delete').click();
    await asked;
    await page.getByTestId('nav-dashboard').click();
    await page.getByTestId('view-flaechen').waitFor({ state: 'detached' });
    await held.answer();
    assert.equal(await banner('ok').count(), 0, 'no banner on the dashboard');
    assert.equal(await banner('err').count(), 0);
  } finally {
    await held.end();
  }
  // Back again: the parcel is in the trash, and the list tells nothing of the deletion either.
  await openFlaechen();
  await rows().first().waitFor();
  assert.equal(await banner('ok').count(), 0);
  const deleted = sent('delete_flaechen').at(-1).args.flaecheIds;
  await server.invoke('restore_flaechen', { flaecheIds: deleted });
  assert.deepEqual(session.pageErrors, []);
});

test('the header checkbox selects every filtered row across pages, and actions count hidden selections', async () => {
  const { page, server } = session;
  for (let i = 1; i <= 60; i++) {
    const nr = String(i).padStart(2, '0');
    const answer = await server.invoke('save_flaeche', {
      input: {
        name: `Zernitz Schlag ${nr}`,
        gemarkung: 'Zernitz',
        flur: String(1 + (i % 4)),
        flurstueck: String(100 + i),
        groesseHa: 0.5 + i / 10,
        nutzungsart: i % 3 === 0 ? 'GRUENLAND' : 'ACKERLAND',
        bewirtschaftungsart: 'EIGEN',
        bioStatus: 'KONVENTIONELL',
      },
    });
    assert.equal(answer.status, 200, answer.text);
  }
  await reloadApp();
  await search('Zernitz');
  const pagination = page.getByTestId('pagination');
  await pagination.getByText('Seite 1 von 3 (60 Einträge)').waitFor();
  assert.equal(await rows().count(), 25);

  const header = page.getByRole('checkbox', { name: 'Alle Flächen in dieser Ansicht auswählen' });
  await header.check();
  await page.getByTestId('flaechen-delete').filter({ hasText: 'Löschen (60)' }).waitFor();
  await page.getByTestId('flaechen-pdf').filter({ hasText: 'Als PDF exportieren (60)' }).waitFor();

  await pagination.getByRole('button', { name: '3', exact: true }).click();
  await pagination.getByText('Seite 3 von 3 (60 Einträge)').waitFor();
  assert.equal(await rows().count(), 10);
  assert.equal(await header.isChecked(), true);
  await rowNamed('Zernitz Schlag 60').getByRole('checkbox').uncheck();
  assert.equal(await header.evaluate((el) => el.indeterminate), true);
  await page.getByTestId('flaechen-delete').filter({ hasText: 'Löschen (59)' }).waitFor();
  await header.click();
  await page.getByTestId('flaechen-delete').filter({ hasText: 'Löschen (60)' }).waitFor();

  // A filter that hides the selected rows leaves them selected and counted.
  await page.getByTestId('filter-bewirtschaftung').selectOption('GEPACHTET');
  await page.getByTestId('flaechen-empty').filter({ hasText: 'Keine Flächen in dieser Ansicht.' }).waitFor();
  await page.getByTestId('flaechen-delete').filter({ hasText: 'Löschen (60)' }).waitFor();
  await page.getByTestId('filter-bewirtschaftung').selectOption('ALLE');

  // "Alle" puts every row on one page; a second click on the header clears them all.
  await pagination.getByRole('button', { name: 'Alle' }).click();
  await pagination.getByText('Seite 1 von 1 (60 Einträge)').waitFor();
  assert.equal(await rows().count(), 60);
  await header.click();
  await page
    .getByTestId('flaechen-delete')
    .filter({ hasText: /^Löschen$/ })
    .waitFor();
  assert.equal(await header.isChecked(), false);

  // Sorting by area descending puts the largest first; search, sort and page
  // size survive a trip through another view, the selection does not.
  await header.click();
  await page.getByRole('button', { name: 'Nach Größe sortieren' }).click();
  await page.getByRole('button', { name: 'Nach Größe sortieren' }).click();
  assert.match(await rows().first().textContent(), /Zernitz Schlag 60/);
  await page.getByTestId('nav-dashboard').click();
  await openFlaechen();
  await page
    .getByTestId('flaechen-delete')
    .filter({ hasText: /^Löschen$/ })
    .waitFor();
  assert.equal(await page.getByTestId('filter-search').inputValue(), 'Zernitz');
  await pagination.getByText('Seite 1 von 1 (60 Einträge)').waitFor();
  assert.match(await rows().first().textContent(), /Zernitz Schlag 60/);
  assert.deepEqual(session.pageErrors, []);
});

// The rows in the view of the content box once the window has followed the
// scroll: some rows, the same at the same places two frames running.
// (Installed in the page as window.rowsInView.)
function installRowsInView() {
  window.rowsInView = async (box) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    let before = '';
    for (let k = 0; k < 30; k++) {
      await frame();
      const view = box.getBoundingClientRect();
      const rows = [...document.querySelectorAll('[data-testid="flaeche-row"]')].filter((row) => {
        const r = row.getBoundingClientRect();
        return r.bottom > view.top && r.top < view.bottom;
      });
      const now = rows.map((row) => row.dataset.id + ':' + Math.round(row.getBoundingClientRect().top)).join();
      if (rows.length > 0 && now === before) return rows;
      before = now;
    }
    throw new Error('the drawn rows did not settle');
  };
}

// Every row of a long list, in the order shown, as the scrolling content
// passes it: the texts of its cells by its id. Only the rows near the
// visible part may be drawn, so the list is read a view at a time.
async function readByScrolling() {
  const { page } = session;
  await page.evaluate(installRowsInView);
  return page.evaluate(async () => {
    const inView = window.rowsInView;
    const box = document.querySelector('[data-testid="content"]');
    const seen = new Map();
    box.scrollTop = 0;
    for (;;) {
      const view = box.getBoundingClientRect();
      for (const row of await inView(box)) {
        const r = row.getBoundingClientRect();
        const texts = [...row.querySelectorAll('td')].slice(1).map((td) => td.innerText.trim());
        seen.set(row.dataset.id, { y: r.top - view.top + box.scrollTop, texts });
      }
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
      box.scrollTop += Math.floor(box.clientHeight / 2);
    }
    box.scrollTop = 0;
    const order = [...seen.entries()].sort((a, b) => a[1].y - b[1].y);
    return { ids: order.map(([id]) => id), texts: order.map(([, v]) => v.texts) };
  });
}

// The same rows read page by page (25 a page, every row drawn).
async function readByPages(pages) {
  const { page } = session;
  const pagination = page.getByTestId('pagination');
  await pagination.getByRole('button', { name: '25', exact: true }).click();
  const ids = [];
  const texts = [];
  for (let p = 1; p <= pages; p++) {
    if (p > 1) await pagination.getByRole('button', { name: 'Weiter →' }).click();
    await pagination.getByText(new RegExp(`^Seite ${p} von ${pages} `)).waitFor();
    const rowsOnPage = await rows().evaluateAll((all) =>
      all.map((row) => ({
        id: row.dataset.id,
        texts: [...row.querySelectorAll('td')].slice(1).map((td) => td.innerText.trim()),
      })),
    );
    for (const row of rowsOnPage) {
      ids.push(row.id);
      texts.push(row.texts);
    }
  }
  await pagination.getByRole('button', { name: 'Alle', exact: true }).click();
  await pagination.getByText(/^Seite 1 von 1 /).waitFor();
  return { ids, texts };
}

test('"Alle" on a long list: scrolling reaches every row in order with the texts of the paged list, also sorted, and left idle it draws no more rows, with the view in place', async () => {
  const { page, server } = session;
  // Rows of one, two and three lines, so the drawn window meets rows of
  // different heights.
  const count = 330;
  const pages = Math.ceil(count / 25);
  const parcel = (i) => {
    const nr = String(i).padStart(3, '0');
    const leased = i % 3 === 0;
    return {
      name: `Weitblick ${nr}`,
      gemarkung: i % 4 === 0 ? null : 'Weitblick',
      flur: i % 4 === 0 ? null : String(1 + (i % 5)),
      flurstueck: i % 4 === 0 ? null : String(200 + i),
      groesseHa: 0.25 + ((i * 37) % 211) / 20,
      nutzungsart: i % 5 === 0 ? 'GRUENLAND' : 'ACKERLAND',
      bewirtschaftungsart: leased ? 'GEPACHTET' : 'EIGEN',
      bioStatus: 'KONVENTIONELL',
      vertragspartner: leased ? `Verpächter ${i % 7}` : null,
      gueltigVon: leased ? '2024-10-01' : null,
      gueltigBis: leased && i % 2 === 0 ? '2031-09-30' : null,
    };
  };
  for (let first = 1; first <= count; first += 20) {
    const batch = Array.from({ length: Math.min(20, count - first + 1) }, (_, k) => first + k);
    for (const answer of await Promise.all(batch.map((i) => server.invoke('save_flaeche', { input: parcel(i) })))) {
      assert.equal(answer.status, 200, answer.text);
    }
  }
  await reloadApp();
  await search('Weitblick');
  const pagination = page.getByTestId('pagination');
  await pagination.getByText(`(${count} Einträge)`, { exact: false }).waitFor();
  const byPages = await readByPages(pages);
  assert.deepEqual(
    byPages.texts.map((t) => t[0].split('\n')[0]),
    Array.from({ length: count }, (_, i) => `Weitblick ${String(i + 1).padStart(3, '0')}`),
  );
  const byScrolling = await readByScrolling();
  assert.deepEqual(byScrolling.ids, byPages.ids);
  assert.deepEqual(byScrolling.texts, byPages.texts);

  // Sorted by area, largest first: the same reading in the new order.
  await page.getByRole('button', { name: 'Nach Größe sortieren' }).click();
  await page.getByRole('button', { name: 'Nach Größe sortieren' }).click();
  const sortedByPages = await readByPages(pages);
  const sizes = sortedByPages.texts.map((t) => Number(t[5].replace(' ha', '').replace(',', '.')));
  assert.deepEqual(
    sizes,
    [...sizes].sort((a, b) => b - a),
  );
  const sortedByScrolling = await readByScrolling();
  assert.deepEqual(sortedByScrolling.ids, sortedByPages.ids);
  assert.deepEqual(sortedByScrolling.texts, sortedByPages.texts);

  // Sorted again and shown at its end at once, the list draws only the rows
  // near the view; left idle it builds no further rows, and the rows in view
  // stay where they were.
  await page.evaluate(installRowsInView);
  const idle = await page.evaluate(async (total) => {
    const inView = window.rowsInView;
    const box = document.querySelector('[data-testid="content"]');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const drawnCount = () => document.querySelectorAll('[data-testid="flaeche-row"]').length;
    const placed = (rows) => rows.map((row) => [row.dataset.id, row.getBoundingClientRect().top]);
    document.querySelector('button[aria-label="Nach Größe sortieren"]').click();
    await frame();
    box.scrollTop = box.scrollHeight;
    // as soon as rows are drawn in the view, before the list has been idle
    const view = box.getBoundingClientRect();
    const anyInView = () =>
      [...document.querySelectorAll('[data-testid="flaeche-row"]')].some((row) => {
        const r = row.getBoundingClientRect();
        return r.bottom > view.top && r.top < view.bottom;
      });
    while (!anyInView()) await frame();
    const drawnBefore = drawnCount();
    const before = placed(await inView(box));
    const end = performance.now() + 2500;
    while (performance.now() < end) await frame();
    return { before, drawnBefore, after: placed(await inView(box)), drawnAfter: drawnCount() };
  }, count);
  assert.ok(idle.drawnBefore < count, `at first only the rows near the view are drawn, not all ${count}`);
  assert.equal(idle.drawnAfter, idle.drawnBefore, 'left idle, the list draws no further rows');
  assert.deepEqual(
    idle.after.map(([id]) => id),
    idle.before.map(([id]) => id),
  );
  // within the pixel the box scrolls by
  for (const [k, [, top]] of idle.after.entries())
    assert.ok(Math.abs(top - idle.before[k][1]) <= 1, `${top} against ${idle.before[k][1]}`);
  assert.deepEqual(session.pageErrors, []);
});
