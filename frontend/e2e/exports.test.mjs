// The exports as a new user meets them, against the real back end on a fresh
// data directory (with the demo farm): the parcel list's PDF through the
// columns dialog and the save-dialog stub, a cancelled save dialog, a land
// swap from its editor, a field record from its card and the
// plant-protection CSV from the field-record list; each saved file is read
// back (PDFs with pdftotext).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';
import { yearRowInput } from './inputs.mjs';

const screenshotDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/screenshots');

let session;

before(async () => {
  session = await openSession();
  fs.mkdirSync(screenshotDir, { recursive: true });
});

after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);
const banner = (kind) => session.page.getByTestId(kind === 'ok' ? 'banner-ok' : 'banner-err');

/** The next save dialog answers with this path (null: the user cancels). */
const answerSaveDialog = (file) => session.server.request('POST', '/test/dialog', { path: file });

function pdfText(file) {
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

async function openView(nav, view) {
  const { page } = session;
  await page.getByTestId(nav).click();
  await page.getByTestId(view).waitFor();
}

async function start() {
  await session.goto();
  await session.page.getByTestId('sidebar').waitFor();
  await session.page.getByTestId('loading').waitFor({ state: 'detached' });
}

test('the parcel list exports the chosen parcels with two columns through the columns dialog', async () => {
  const { page } = session;
  await start();
  await openView('nav-flaechen', 'view-flaechen');
  const rows = page.getByTestId('flaeche-row');
  await rows.first().waitFor();
  const names = [];
  for (const i of [0, 1]) {
    await rows.nth(i).getByRole('checkbox').check();
    names.push((await rows.nth(i).locator('td').nth(1).locator('div').first().textContent()).trim());
  }
  await page.getByTestId('flaechen-pdf').filter({ hasText: 'Als PDF exportieren (2)' }).click();

  const dialog = page.getByTestId('pdf-columns-dialog');
  await dialog.getByRole('heading', { name: 'PDF-Spalten wählen' }).waitFor();
  assert.equal(
    await dialog.getByTestId('pdf-columns-text').textContent(),
    '2 Flächen werden exportiert. Wählen Sie die Spalten für die Tabelle.',
  );
  const boxes = dialog.getByRole('checkbox');
  assert.equal(await boxes.count(), 7);
  for (let i = 0; i < 7; i++) assert.equal(await boxes.nth(i).isChecked(), true);
  await page.screenshot({ path: path.join(screenshotDir, 'export-pdf-columns-dialog.png') });

  // Nothing ticked: nothing to export.
  for (let i = 0; i < 7; i++) await boxes.nth(i).uncheck();
  const exportButton = dialog.getByRole('button', { name: 'PDF exportieren' });
  assert.equal(await exportButton.isDisabled(), true);
  // Ticked in the other order, sent in the report's order.
  await dialog.getByLabel('Bio').check();
  await dialog.getByLabel('Bezeichnung').check();

  const file = path.join(session.server.dataDir, 'berichte', 'flaechen.pdf');
  await answerSaveDialog(file);
  await exportButton.click();
  await banner('ok').filter({ hasText: 'Export gespeichert.' }).waitFor();
  await dialog.waitFor({ state: 'detached' });

  const call = sent('export_flaechen_pdf').at(-1);
  assert.deepEqual(call.args.columns, ['bezeichnung', 'bio']);
  assert.equal(call.args.flaecheIds.length, 2);
  const platform = await session.server.platform();
  const saveDialog = platform.dialogs.at(-1);
  assert.equal(saveDialog.kind, 'save');
  assert.match(saveDialog.defaultFileName, /^flaechen-.+\.pdf$/);
  assert.deepEqual(saveDialog.filters, [{ name: 'PDF', extensions: ['pdf'] }]);

  const text = pdfText(file);
  assert.match(text, /Flächenübersicht/);
  assert.match(text, /Exportdatum: \d\d\.\d\d\.\d{4} · Flächen: 2/);
  assert.match(text, /Bezeichnung +Bio/);
  for (const name of names) assert.ok(text.includes(name), `${name} in ${text}`);
  assert.match(text, /Summe: 2 Flächen · \d+,\d\d ha/);
  assert.doesNotMatch(text, /Gemark\.\/Flur\/Flurst\./);
  assert.deepEqual(session.pageErrors, []);
});

test('a cancelled save dialog shows "Export abgebrochen." and closes the columns dialog', async () => {
  const { page } = session;
  await start();
  await openView('nav-flaechen', 'view-flaechen');
  const rows = page.getByTestId('flaeche-row');
  await rows.first().getByRole('checkbox').check();
  await page.getByTestId('flaechen-pdf').filter({ hasText: 'Als PDF exportieren (1)' }).click();
  const dialog = page.getByTestId('pdf-columns-dialog');
  assert.equal(
    await dialog.getByTestId('pdf-columns-text').textContent(),
    '1 Fläche werden exportiert. Wählen Sie die Spalten für die Tabelle.',
  );
  // Escape and a click beside the box leave the dialog open.
  await page.keyboard.press('Escape');
  await page.getByTestId('pdf-columns-dialog-backdrop').click({ position: { x: 5, y: 5 } });
  await dialog.waitFor();

  await answerSaveDialog(null);
  await dialog.getByRole('button', { name: 'PDF exportieren' }).click();
  await banner('err').filter({ hasText: 'Export abgebrochen.' }).waitFor();
  await dialog.waitFor({ state: 'detached' });

  // "Abbrechen" closes without a command.
  const before = sent('export_flaechen_pdf').length;
  await page.getByTestId('flaechen-pdf').click();
  await dialog.getByRole('button', { name: 'Abbrechen' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.getByTestId('flaechen-pdf').click();
  await dialog.getByRole('button', { name: 'Schließen' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(sent('export_flaechen_pdf').length, before);
});

test('a land swap is exported from its editor and shows no message on success', async () => {
  const { page, server } = session;
  await start();
  await openView('nav-tauschvereinbarungen', 'view-tauschvereinbarungen');
  const row = page.getByTestId('tauschvereinbarung-row').filter({ hasText: 'Karl Schmidt' });
  await row.click();
  const editor = page.getByTestId('tauschvereinbarung-editor');
  const button = editor.getByTestId('tauschvereinbarung-export');
  await button.filter({ hasText: 'PDF exportieren' }).waitFor();

  const file = path.join(server.dataDir, 'tausch.pdf');
  await answerSaveDialog(file);
  await Promise.all([page.waitForResponse(/\/invoke\/export_tauschvereinbarung_pdf$/), button.click()]);
  await button.filter({ hasText: 'PDF exportieren' }).waitFor();
  assert.equal(sent('export_tauschvereinbarung_pdf').length, 1);
  assert.ok(fs.existsSync(file));
  assert.equal(await editor.getByTestId('tauschvereinbarung-error').count(), 0);

  const id = sent('export_tauschvereinbarung_pdf')[0].args.tauschvereinbarungId;
  const detail = (await server.invoke('get_tauschvereinbarung', { tauschvereinbarungId: id })).json();
  const text = pdfText(file);
  assert.match(text, /Tauschvereinbarung/);
  assert.match(text, /Tauschpartner: Karl Schmidt/);
  for (const f of [...detail.abgegeben, ...detail.erhalten]) assert.ok(text.includes(f.name), `${f.name} in ${text}`);
  assert.match(text, /Bilanz: .+ · Differenz: \d+,\d\d ha/);
  const platform = await server.platform();
  assert.match(platform.dialogs.at(-1).defaultFileName, /^tauschvereinbarung-Karl-Schmidt\.pdf$/);

  // A cancelled dialog is reported in the editor's error box.
  await answerSaveDialog(null);
  await button.click();
  await editor.getByTestId('tauschvereinbarung-error').filter({ hasText: 'Export abgebrochen.' }).waitFor();
  assert.deepEqual(session.pageErrors, []);
});

/**
 * The field-record list, or null while this build shows its placeholder in
 * place of the record-book screens. A list without its export buttons
 * fails the test; only the placeholder skips it.
 */
async function openRecordBookList() {
  const { page } = session;
  await start();
  await openView('nav-schlagkartei', 'view-schlagkartei');
  const placeholder = page.getByTestId('schlagkartei-placeholder');
  const exports = page.getByTestId('schlagkartei-export-csv');
  await placeholder.or(exports).first().waitFor();
  return (await placeholder.count()) > 0 ? null : page;
}

test('a field record is exported from its card, alone and with all fields', async (t) => {
  const page = await openRecordBookList();
  if (!page) return t.skip('the record-book screens are not there yet');
  const { server } = session;
  const year = new Date().getFullYear();
  const felder = (await server.invoke('list_schlaege', { jahr: year })).json();
  const feld = felder.find((s) => s.name === 'Nordweizen') ?? felder[0];
  await page.getByTestId(`schlagkartei-open-${feld.id}`).click();
  const exportOne = page.getByTestId('kartei-export-schlag');
  await exportOne.waitFor();

  const one = path.join(server.dataDir, 'karte.pdf');
  await answerSaveDialog(one);
  await exportOne.click();
  await page.getByTestId('kartei-export-ok').filter({ hasText: 'Export gespeichert.' }).waitFor();
  const jahr = sent('export_schlag_pdf').at(-1).args.jahr;
  assert.equal(sent('export_schlag_pdf').at(-1).args.schlagId, feld.id);
  const text = pdfText(one);
  assert.ok(text.includes(`Schlagkartei — ${feld.name}`), text);
  assert.match(text, /Betrieb: Biohof Sonnenwiese/);
  assert.ok(text.includes(`Wirtschaftsjahr: ${jahr} · Fläche:`), text);
  assert.match(text, /Düngung Summen/);
  assert.equal((await server.platform()).dialogs.at(-1).defaultFileName, `schlagkartei-${feld.name}-${jahr}.pdf`);

  const all = path.join(server.dataDir, 'alle.pdf');
  await answerSaveDialog(all);
  await page.getByTestId('kartei-export-alle').click();
  await page.getByTestId('kartei-export-ok').filter({ hasText: 'Export gespeichert.' }).waitFor();
  const cover = pdfText(all);
  assert.match(cover, /Schlagkartei — Sammelexport/);
  assert.ok(cover.includes(`Wirtschaftsjahr: ${jahr} · Schläge: ${felder.length}`), cover);
  for (const s of felder) assert.ok(cover.includes(`Schlagkartei — ${s.name}`), s.name);

  // A cancelled dialog shows in the card's red message.
  await answerSaveDialog(null);
  await exportOne.click();
  await page.getByTestId('kartei-export-err').filter({ hasText: 'Export abgebrochen.' }).waitFor();
  assert.deepEqual(session.pageErrors, []);
});

test('the plant-protection record of the year is exported as CSV from the field-record list', async (t) => {
  const page = await openRecordBookList();
  if (!page) return t.skip('the record-book screens are not there yet');
  const file = path.join(session.server.dataDir, 'psm', 'psm.csv');
  await answerSaveDialog(file);
  await page.getByTestId('schlagkartei-export-csv').click();
  await banner('ok').filter({ hasText: 'Export gespeichert.' }).waitFor();
  const jahr = sent('export_psm_csv').at(-1).args.jahr;
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  assert.equal(
    lines[0],
    'datum,schlag,kultur,eppo_code,sorte,latitude,longitude,handelsname,zulassungsnummer,wirkstoff,' +
      'aufwandmenge_wert,aufwandmenge_einheit,bbch_stadium,indikation,wartezeit_tage,anwender,notizen,behandelte_flaeche_ha',
  );
  const demo = lines.find((l) => l.includes('Attribut Twin'));
  assert.ok(demo, lines.join('\n'));
  assert.match(demo, new RegExp(`^${jahr}-04-18,`));
  assert.match(demo, /,006234-00,/);
  const saveDialog = (await session.server.platform()).dialogs.at(-1);
  assert.equal(saveDialog.defaultFileName, `psm-export-Biohof-Sonnenwiese-${jahr}.csv`);
  assert.deepEqual(saveDialog.filters, [{ name: 'CSV', extensions: ['csv'] }]);
  await page.screenshot({ path: path.join(screenshotDir, 'export-psm-csv.png') });
  assert.deepEqual(session.pageErrors, []);
});

test('plant protection on a field drawn on the map is exported at the centroid of its outline', async (t) => {
  const page = await openRecordBookList();
  if (!page) return t.skip('the record-book screens are not there yet');
  const { server } = session;
  const jahr = new Date().getFullYear();
  // The field editor stores an outline and never a position.
  const ring = [
    [13.0, 52.0],
    [13.01, 52.0],
    [13.01, 52.01],
    [13.0, 52.01],
    [13.0, 52.0],
  ];
  const schlag = (
    await server.invoke('save_schlag', {
      input: { name: 'Gezeichnet', geometrie: JSON.stringify({ type: 'Polygon', coordinates: [ring] }) },
    })
  ).json();
  assert.equal(schlag.latitude, null);
  await server.invoke('upsert_schlag_jahr', {
    input: yearRowInput({ schlagId: schlag.id, jahr, kultur: 'Winterweizen', eppoCode: 'TRZAW' }),
  });
  const psm = {
    schlagId: schlag.id,
    jahr,
    art: 'PFLANZENSCHUTZ',
    datum: `${jahr}-05-02`,
    bezeichnung: 'Fungizid Gezeichnet',
    wirkstoff: 'Prothioconazol',
    zulassungsnummer: '024',
    bbchStadium: '32',
    indikation: 'Septoria',
    wartezeitTage: 35,
    anwender: 'M. Muster',
    mengeProHa: 1,
    mengeEinheit: 'l/ha',
  };
  assert.equal((await server.invoke('save_massnahme', { input: psm })).status, 200);

  const file = path.join(server.dataDir, 'psm', 'psm-gezeichnet.csv');
  await answerSaveDialog(file);
  await page.getByTestId('schlagkartei-export-csv').click();
  await banner('ok').filter({ hasText: 'Export gespeichert.' }).waitFor();
  const { latitude, longitude } = (await server.invoke('get_karte', { jahr }))
    .json()
    .schlaege.find((s) => s.schlagId === schlag.id);
  assert.ok(Math.abs(latitude - 52.005) < 0.001 && Math.abs(longitude - 13.005) < 0.001, `${latitude}, ${longitude}`);
  const line = fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .find((l) => l.includes('Fungizid Gezeichnet'));
  assert.ok(
    line?.startsWith(`${jahr}-05-02,Gezeichnet,Winterweizen,TRZAW,,${latitude},${longitude},Fungizid Gezeichnet,`),
    line,
  );
  assert.deepEqual(session.pageErrors, []);
});
