// The contract screens as a new user meets them, against the real back end on
// a fresh data directory (with the demo farm): a contract partner with a
// contract document picked through the file dialog, re-dated, opened and
// removed; a land swap with parcels on both sides and its balance; and a
// parcel's tenure, partner, agreement, rent and validity in the parcel editor.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { cleanupTempDirs, expectInputValue, leaveDiscarding, openSession } from './harness.mjs';

const screenshotDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/screenshots');

let session;
let fileDir;

before(async () => {
  session = await openSession();
  fileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavon-e2e-docs-'));
  fs.mkdirSync(screenshotDir, { recursive: true });
  // The shell loads the closed harvest years with every shared reload; where
  // this back end does not offer that command yet, answer "none closed".
  const probe = await session.server.invoke('list_geschlossene_erntejahre');
  if (probe.status !== 200) {
    await session.page.route(/\/invoke\/list_geschlossene_erntejahre$/, (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }),
    );
  }
  await session.goto();
  await session.page.getByTestId('sidebar').waitFor();
  await session.page.getByTestId('loading').waitFor({ state: 'detached' });
});

after(async () => {
  await session?.close();
  if (fileDir) fs.rmSync(fileDir, { recursive: true, force: true });
  cleanupTempDirs();
});

const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);

/** Waits until `check` holds, asking again every 50 ms for at most 5 s. */
async function until(check, what) {
  for (let i = 0; i < 100; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const confirms = () => session.dialogs.filter((d) => d.type === 'confirm');

async function shot(name) {
  await session.page.screenshot({ path: path.join(screenshotDir, name) });
}

async function openView(id) {
  await session.page.getByTestId(`nav-${id}`).click();
  await session.page.getByTestId(`view-${id}`).waitFor();
}

test('a partner gets a contract document that is re-dated, opened and removed', async () => {
  const { page, server } = session;
  await openView('vertragspartner');
  // The demo partners are listed, firms by firm name and persons by last name.
  await page.getByTestId('vertragspartner-row').filter({ hasText: 'Weber Agrar GbR' }).waitFor();

  await page.getByTestId('vertragspartner-new').click();
  const editor = page.getByTestId('vertragspartner-editor');
  await editor.getByRole('heading', { name: 'Neuen Vertragspartner anlegen' }).waitFor();
  await editor.getByTestId('vertragsdokument-hinweis').waitFor();
  await editor.getByLabel('Vorname').fill('Eva');
  await editor.getByTestId('vertragspartner-save').click();
  await editor
    .getByTestId('vertragspartner-form-error')
    .filter({ hasText: 'Bitte Firma oder Vorname und Nachname angeben.' })
    .waitFor();
  assert.equal(sent('save_vertragspartner').length, 0);
  await editor.getByLabel('Nachname').fill(' Lindner ');
  await editor.getByLabel('Ort').fill('Pelkow');
  await editor.getByTestId('vertragspartner-save').click();
  await editor.waitFor({ state: 'detached' });
  assert.deepEqual(sent('save_vertragspartner')[0].args.input, {
    id: null,
    firma: null,
    vorname: 'Eva',
    nachname: 'Lindner',
    email: null,
    telefon: null,
    strasse: null,
    plz: null,
    ort: 'Pelkow',
  });

  await page.getByTestId('vertragspartner-search').fill('lindner');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="vertragspartner-row"]').length === 1);
  await page.getByTestId('vertragspartner-row').filter({ hasText: 'Lindner' }).click();
  await editor.getByRole('heading', { name: 'Vertragspartner bearbeiten' }).waitFor();
  await editor.getByTestId('vertragsdokumente-keine').waitFor();

  // A document needs both dates first; a cancelled dialog shows nothing.
  const add = editor.getByTestId('vertragsdokument-add');
  assert.equal(await add.isDisabled(), true);
  await editor.locator('#vd-neu-von').fill('2024-10-01');
  await editor.locator('#vd-neu-bis').fill('2030-09-30');
  await server.request('POST', '/test/dialog', { path: null });
  await add.click();
  await add.filter({ hasText: 'Dokument hinzufügen' }).waitFor();
  assert.equal(await editor.getByTestId('vertragsdokumente-error').count(), 0);
  assert.equal(await editor.locator('#vd-neu-von').inputValue(), '01.10.2024');

  const file = path.join(fileDir, 'Pachtvertrag Lindner.PDF');
  fs.writeFileSync(file, '%PDF-1.4\n% Pachtvertrag\n');
  await server.request('POST', '/test/dialog', { path: file });
  await add.click();
  const doc = editor.getByTestId('vertragsdokument');
  await doc.getByTestId('vertragsdokument-name').filter({ hasText: 'Pachtvertrag Lindner.PDF' }).waitFor();
  await doc.getByText('01.10.2024 – 30.09.2030', { exact: false }).waitFor();
  // The new document's fields empty once the write has settled, which may be
  // a moment after the list shows the document.
  await expectInputValue(editor.locator('#vd-neu-von'), '');
  const stored = (
    await server.invoke('list_vertragsdokumente', {
      vertragspartnerId: sent('list_vertragsdokumente')[0].args.vertragspartnerId,
    })
  ).json()[0];
  assert.match(
    stored.dokumentPfad,
    /^dokumente\/pachtvertraege\/vertragspartner-[0-9a-f-]+\/vertragsdokument-[0-9a-f-]+\/Pachtvertrag Lindner\.pdf$/,
  );
  assert.equal(fs.readFileSync(path.join(server.dataDir, stored.dokumentPfad), 'utf8'), '%PDF-1.4\n% Pachtvertrag\n');
  const platform = await server.platform();
  assert.deepEqual(platform.dialogs.at(-1).filters, [
    { name: 'Vertragsdokument', extensions: ['pdf', 'png', 'jpg', 'jpeg'] },
  ]);

  // Re-dated: an end before the start is refused by the back end.
  await doc.getByRole('button', { name: 'Laufzeit bearbeiten' }).click();
  const edit = editor.getByTestId('vertragsdokument-edit');
  await edit.getByLabel('Laufzeit bis').fill('2024-01-01');
  await edit.getByTestId('vertragsdokument-edit-save').click();
  await editor
    .getByTestId('vertragsdokumente-error')
    .filter({ hasText: 'Laufzeit-Ende darf nicht vor dem Beginn liegen.' })
    .waitFor();
  await edit.getByLabel('Laufzeit bis').fill('2032-09-30');
  await edit.getByTestId('vertragsdokument-edit-save').click();
  await doc.getByText('01.10.2024 – 30.09.2032', { exact: false }).waitFor();
  await shot('contracts-partner-editor.png');

  // Opened with the default program: the platform records the stored file.
  await doc.getByRole('button', { name: 'Öffnen' }).click();
  const storedFile = path.join(server.dataDir, stored.dokumentPfad);
  await until(async () => (await server.platform()).opened.includes(storedFile), 'the opener');

  // Removed after a yes: row, file and folders go.
  session.dialogAnswers.push(false);
  await doc.getByRole('button', { name: 'Entfernen' }).click();
  await until(() => confirms().length === 1, 'the question');
  assert.equal(await doc.count(), 1, 'a no keeps the document');
  session.dialogAnswers.push(true);
  await doc.getByRole('button', { name: 'Entfernen' }).click();
  await editor.getByTestId('vertragsdokumente-keine').waitFor();
  assert.deepEqual(
    confirms().map((d) => d.message),
    ['Dieses Vertragsdokument entfernen?', 'Dieses Vertragsdokument entfernen?'],
  );
  assert.equal(fs.existsSync(path.join(server.dataDir, path.dirname(stored.dokumentPfad))), false);
  await editor.getByRole('button', { name: 'Schließen' }).click();
  assert.deepEqual(session.pageErrors, []);
});

test('a land swap with parcels on both sides shows its balance', async () => {
  const { page, server } = session;
  // Two parcels swapped with their own partner and start, as the parcel editor saves them.
  for (const [name, ha, kind] of [
    ['Am Graben', 2.0, 'VERTAUSCHT'],
    ['Hinter der Scheune', 2.4, 'GETAUSCHT'],
  ]) {
    const input = {
      name,
      groesseHa: ha,
      nutzungsart: 'ACKERLAND',
      bewirtschaftungsart: kind,
      bioStatus: 'KONVENTIONELL',
      vertragspartner: 'Nachbar Weber',
      gueltigVon: '2025-01-01',
    };
    (await server.invoke('save_flaeche', { input })).json();
  }
  await openView('tauschvereinbarungen');
  // The demo swap carried over from old data: no start, one parcel each side.
  const demoRow = page.getByTestId('tauschvereinbarung-row').filter({ hasText: 'Karl Schmidt' });
  await demoRow.getByText('1 Fläche · 2,1 ha').waitFor();

  await page.getByTestId('tauschvereinbarung-new').click();
  const editor = page.getByTestId('tauschvereinbarung-editor');
  await editor.getByRole('heading', { name: 'Neue Tauschvereinbarung' }).waitFor();
  assert.equal(await editor.getByText('Erst speichern, dann können Flächen zugeordnet werden.').count(), 2);
  await editor.getByTestId('tauschvereinbarung-save').click();
  await editor
    .getByTestId('tauschvereinbarung-error')
    .filter({ hasText: 'Vertragspartner ist erforderlich.' })
    .waitFor();

  // The partner from the picker's match list; a draft needs no start.
  await editor.getByLabel('Tauschpartner').click();
  await page.getByTestId('vertragspartner-picker-option').filter({ hasText: 'Weber Agrar GbR' }).click();
  await editor.getByTestId('tauschvereinbarung-save').click();
  await editor
    .getByTestId('tauschvereinbarung-error')
    .filter({ hasText: 'Gültig von ist erforderlich (oder als Entwurf ohne Gültigkeit speichern).' })
    .waitFor();
  await editor.getByTestId('tauschvereinbarung-entwurf').check();
  await editor.getByText('Gültig von (optional im Entwurf)').waitFor();
  await editor.getByTestId('tauschvereinbarung-save').click();
  await editor.getByTestId('tauschvereinbarung-badge').filter({ hasText: 'Entwurf' }).waitFor();
  assert.equal(sent('save_tauschvereinbarung').at(-1).args.input.vertragspartnerId, 'pacht-partei-weber');
  const row = page.getByTestId('tauschvereinbarung-row').filter({ hasText: 'Weber Agrar GbR' });
  await row.getByTestId('tauschvereinbarung-row-bilanz').filter({ hasText: 'Entwurf' }).waitFor();

  // Final with a start; then a parcel on each side.
  await editor.getByTestId('tauschvereinbarung-entwurf').uncheck();
  await editor.locator('#tv-gueltigVon').fill('2025-10-01');
  await editor.getByTestId('tauschvereinbarung-save').click();
  await editor.getByTestId('tauschvereinbarung-badge').filter({ hasText: 'Ohne Gegenseite' }).waitFor();
  const abgegeben = editor.getByTestId('tausch-seite-abgegeben');
  const erhalten = editor.getByTestId('tausch-seite-erhalten');
  // A parcel is offered only on the side of its kind.
  assert.equal(await abgegeben.locator('option', { hasText: 'Hinter der Scheune' }).count(), 0);
  await editor.getByLabel('Fläche für Abgegeben hinzufügen').selectOption({ label: 'Am Graben (2 ha)' });
  await editor.getByTestId('tausch-add-abgegeben').click();
  await abgegeben.getByTestId('tausch-flaeche').filter({ hasText: 'Am Graben (2 ha)' }).waitFor();
  await editor.getByLabel('Fläche für Erhalten hinzufügen').selectOption({ label: 'Hinter der Scheune (2,4 ha)' });
  await editor.getByTestId('tausch-add-erhalten').click();
  await erhalten.getByText('Erhalten (2,4 ha)').waitFor();
  // 0.4 ha apart and 17 % of the larger side: unequal.
  await editor.getByTestId('tauschvereinbarung-badge').filter({ hasText: 'Flächen ungleich' }).waitFor();
  await row.getByTestId('tauschvereinbarung-row-bilanz').filter({ hasText: 'Flächen ungleich' }).waitFor();
  await row.getByText('2025-10-01').waitFor();
  await row.getByText('1 Fläche · 2,4 ha').waitFor();
  await shot('contracts-tausch-editor.png');

  // The export button reaches the PDF export command (its save dialog, with
  // no answer queued, is cancelled).
  await editor.getByTestId('tauschvereinbarung-export').click();
  await editor.getByTestId('tauschvereinbarung-error').waitFor();
  assert.match(
    await editor.getByTestId('tauschvereinbarung-error').textContent(),
    /export_tauschvereinbarung_pdf not found|Export abgebrochen\./,
  );
  assert.deepEqual(sent('export_tauschvereinbarung_pdf').at(-1).args, {
    tauschvereinbarungId: sent('save_tauschvereinbarung').at(-1).args.input.id,
  });

  // Removing a parcel asks nothing; the side is empty again.
  await erhalten.getByRole('button', { name: 'Entfernen' }).click();
  await erhalten.getByText('— keine Fläche —').waitFor();
  await editor.getByTestId('tauschvereinbarung-badge').filter({ hasText: 'Ohne Gegenseite' }).waitFor();
  await editor.getByRole('button', { name: 'Schließen' }).click();
  await row.getByTestId('tauschvereinbarung-row-bilanz').filter({ hasText: 'Ohne Gegenseite' }).waitFor();
  await shot('contracts-tausch-list.png');
  assert.deepEqual(session.pageErrors, []);
});

test("a parcel's tenure, partner, agreement, rent and validity are edited in the parcel editor", async () => {
  const { page, server } = session;
  // Eva Lindner of the first test gets a contract document again.
  const lindner = (await server.invoke('list_vertragspartner')).json().find((p) => p.nachname === 'Lindner');
  const file = path.join(fileDir, 'Vertrag 2025.pdf');
  fs.writeFileSync(file, '%PDF-1.4\n');
  await server.request('POST', '/test/dialog', { path: file });
  (
    await server.invoke('import_vertragsdokument', {
      vertragspartnerId: lindner.id,
      laufzeitVon: '2025-01-01',
      laufzeitBis: '2035-12-31',
    })
  ).json();

  // The parcels of the last test were made by a second client: load anew.
  await session.goto();
  await page.getByTestId('loading').waitFor({ state: 'detached' });
  await openView('flaechen');
  const rowNamed = (name) => page.getByTestId('flaeche-row').filter({ hasText: name });
  await page.getByTestId('filter-search').fill('Hinter der Scheune');
  await rowNamed('Hinter der Scheune').getByRole('button', { name: 'Bearbeiten' }).click();
  await page.getByTestId('flaeche-form').waitFor();
  // Taken out of its swap in the last test, it kept that swap's partner and
  // start: the amber note, the partner in the field, and its history.
  await page
    .getByTestId('tenure-agreement-gap')
    .filter({ hasText: '„Getauscht“ ohne Tauschvereinbarung: Gegenseite zuordnen, damit die Flächenbilanz stimmt.' })
    .waitFor();
  await expectInputValue(page.getByLabel('Tauschpartner'), 'Weber Agrar GbR');
  await page.getByTestId('tenure-history-entry').filter({ hasText: 'Getauscht 01.10.2025 – —' }).waitFor();

  // A new agreement from the parcel with its partner and start.
  await page
    .locator('#flaeche-tauschvereinbarungId')
    .selectOption({ label: '+ Neue Tauschvereinbarung mit diesem Partner' });
  await page.getByTestId('tenure-agreement-sides').filter({ hasText: 'Erhalten (0 ha): —' }).waitFor();
  await page.getByTestId('tenure-agreement-gap').filter({ hasText: 'ohne Gegenseite' }).waitFor();
  const created = sent('save_tauschvereinbarung').at(-1).args.input;
  assert.deepEqual(created, {
    vertragspartner: null,
    vertragspartnerId: 'pacht-partei-weber',
    gueltigVon: '2025-10-01',
  });
  // Saving asks first; no keeps the editor open and saves nothing.
  const saves = sent('save_flaeche').length;
  const asked = confirms().length;
  session.dialogAnswers.push(false);
  await page.getByTestId('flaeche-save').click();
  await until(() => confirms().length === asked + 1, 'the question');
  assert.equal(sent('save_flaeche').length, saves);
  assert.equal(
    confirms().at(-1).message,
    '„Getauscht“ wird ohne Gegenseite gespeichert. Die Flächenbilanz bleibt dann unvollständig. Trotzdem speichern?',
  );
  session.dialogAnswers.push(true);
  await page.getByTestId('flaeche-save').click();
  await page.getByTestId('view-flaechen').waitFor();
  assert.equal(
    sent('save_flaeche').at(-1).args.input.tauschvereinbarungId,
    (await server.invoke('get_flaeche', { flaecheId: sent('save_flaeche').at(-1).args.input.flaecheId })).json()
      .tauschvereinbarungId,
  );

  // Now leased from Eva Lindner, with her contract document, rent and validity.
  await page.getByTestId('filter-search').fill('Hinter der Scheune');
  await rowNamed('Hinter der Scheune').getByRole('button', { name: 'Bearbeiten' }).click();
  await page.getByTestId('flaeche-form').waitFor();
  await page.locator('#flaeche-bewirtschaftungsart').selectOption('GEPACHTET');
  await page.getByLabel('Verpächter').fill('lindner');
  await page.getByTestId('vertragspartner-picker-option').filter({ hasText: 'Eva Lindner' }).click();
  await expectInputValue(page.getByLabel('Verpächter'), 'Eva Lindner');
  const documentBlock = page.getByTestId('tenure-document');
  await documentBlock.getByTestId('tenure-document-name').filter({ hasText: 'Vertrag 2025.pdf' }).waitFor();
  await documentBlock.getByText('01.01.2025 – 31.12.2035').waitFor();
  await documentBlock.getByTestId('tenure-document-open').click();
  await until(async () => (await server.platform()).opened.some((p) => p.endsWith('Vertrag 2025.pdf')), 'the opener');
  await page.locator('#flaeche-gueltigBis').fill('2031-09-30');
  await page.locator('#flaeche-pachtzinsProJahr').fill('512.75');
  await shot('contracts-parcel-tenure.png');
  await page.getByTestId('flaeche-save').click();
  await page.getByTestId('view-flaechen').waitFor();
  const input = sent('save_flaeche').at(-1).args.input;
  assert.deepEqual(
    [
      input.bewirtschaftungsart,
      input.vertragspartner,
      input.vertragspartnerId,
      input.gueltigVon,
      input.gueltigBis,
      input.pachtzinsProJahr,
    ],
    ['GEPACHTET', null, lindner.id, '2025-10-01', '2031-09-30', 512.75],
  );
  const row = rowNamed('Hinter der Scheune');
  await row.getByText('Gepachtet', { exact: true }).waitFor();
  await row.getByText('Eva Lindner').waitFor();
  await row.getByText('gilt bis Erntejahr 2031').waitFor();
  assert.deepEqual(session.pageErrors, []);
});

test("a parcel's linked partner that is still loading keeps its field from taking typing", async () => {
  const { page } = session;
  // The partners' read is held until the field has been tried: a slow
  // machine, where the editor is drawn before the partners have come.
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  const partnersRead = /\/invoke\/list_vertragspartner$/;
  await page.route(partnersRead, async (route) => {
    await held;
    await route.continue();
  });
  try {
    await page.getByTestId('filter-search').fill('Hinter der Scheune');
    await page
      .getByTestId('flaeche-row')
      .filter({ hasText: 'Hinter der Scheune' })
      .getByRole('button', { name: 'Bearbeiten' })
      .click();
    await page.getByTestId('flaeche-form').waitFor();
    const field = page.getByLabel('Verpächter');
    // What is typed before the name has come would end up behind it, and
    // the link would stay.
    await field.click();
    await page.keyboard.type('schmidt');
    assert.equal(await field.inputValue(), '');
    assert.equal(await field.getAttribute('placeholder'), 'Lade Vertragspartner …');
    await page.getByTestId('vertragspartner-picker-loading').filter({ hasText: 'Lade Vertragspartner …' }).waitFor();
    assert.equal(await page.getByTestId('vertragspartner-picker-option').count(), 0);
    release();
    await expectInputValue(field, 'Eva Lindner');
    assert.equal(await field.getAttribute('placeholder'), 'Vertragspartner suchen oder auswählen...');
    await page.getByTestId('vertragspartner-picker-option').filter({ hasText: 'Karl Schmidt' }).waitFor();
    assert.equal(await page.getByTestId('vertragspartner-picker-loading').count(), 0);
    // Now the same typing searches and the partner is chosen.
    await field.fill('schmidt');
    await page.getByTestId('vertragspartner-picker-option').filter({ hasText: 'Karl Schmidt' }).click();
    await expectInputValue(field, 'Karl Schmidt');
  } finally {
    release();
    await page.unroute(partnersRead);
  }
  // The choice is not saved: going back asks first.
  await leaveDiscarding(page, '← Flächen', 'view-flaechen');
  assert.deepEqual(session.pageErrors, []);
});
