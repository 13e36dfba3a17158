// The dashboard, the nutrient-balance screen and the farm settings, used as a
// new user would on a fresh data directory: the demo farm's figures, a second
// farm that becomes the active one, its address and region, and the refusals
// of the farm delete. Screenshots go to build/screenshots/.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

const shotDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/screenshots');
const year = new Date().getFullYear();
const DEMO = 'Biohof Sonnenwiese';

let session;
before(async () => {
  session = await openSession();
  fs.mkdirSync(shotDir, { recursive: true });
  // The harvest-year commands belong to the record book and may not be served
  // yet; until they are, the shell's shared load gets "no closed years" for
  // that one command, and everything else goes to the real back end.
  const probe = await session.server.invoke('list_geschlossene_erntejahre');
  if (probe.status !== 200 && /not found/.test(probe.text)) {
    await session.page.route('**/invoke/list_geschlossene_erntejahre', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }),
    );
  }
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

/** The whole screen: the content area scrolls inside the window, so the window is made as tall as it. */
async function screenshot(name) {
  const { page } = session;
  const size = page.viewportSize();
  const height = await page.getByTestId('content').evaluate((main) => main.scrollHeight);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await page.screenshot({ path: path.join(shotDir, `${name}.png`) });
  await page.setViewportSize(size);
}

async function waitLoaded() {
  await session.page.getByTestId('sidebar').waitFor();
  await session.page.getByTestId('loading').waitFor({ state: 'detached' });
}

async function toDashboard() {
  await session.page.getByTestId('nav-dashboard').click();
  await waitLoaded();
  await session.page.getByTestId('view-dashboard').waitFor();
}

async function toSettings() {
  const { page } = session;
  await page.getByTestId('farm-card').click();
  await waitLoaded();
  await page.getByTestId('betriebe-card').waitFor();
}

/** The sidebar's farm card names this farm (set before the shell's reload starts). */
async function farmCardShows(name) {
  await session.page.getByTestId('farm-card').locator('span').getByText(name, { exact: true }).waitFor();
}

const text = async (locator) => (await locator.textContent())?.trim();
const entry = (name) =>
  session.page
    .getByTestId('betrieb-entry')
    .filter({ has: session.page.getByTestId('betrieb-name').getByText(name, { exact: true }) });
const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);

describe('dashboard of the demo farm', () => {
  test("the meta line, the to-dos and the nutrient figures are the demo farm's", async () => {
    const { page } = session;
    await session.goto();
    await waitLoaded();
    await page.getByTestId('view-dashboard').waitFor();
    await page.getByRole('heading', { name: 'Betriebszentrale' }).waitFor();

    // Eight parcels, six fields; 10.6984 ha farmed, 10.3141 ha organic (the swapped-out parcel counts as organic).
    assert.equal(
      await text(page.getByTestId('cockpit-meta')),
      `${DEMO} · Erntejahr ${year} · 6 Schläge · 10,70 ha · 8 Flächen · Bewirtschaftet 10,70 ha · Bio 10,31 ha`,
    );
    assert.equal(await page.getByTestId('dashboard-no-flaechen').count(), 0);

    const cockpit = (await session.server.invoke('get_farm_operations_cockpit', { jahr: year })).json();
    const c = cockpit.compliance;
    const counts = {
      'flaechen-ohne-schlag': 1, // "Flurstück 720", given away in the swap
      'ohne-flurstuecke': 0,
      'ohne-dbe': c.schlaegeOhneDbe,
      'ohne-nmin': c.schlaegeOhneNmin,
      'p-probe-faellig': c.schlaegePProbeFaellig,
      'bedarf-ueberschritten': c.schlaegeBedarfUeberschritten,
    };
    for (const [id, count] of Object.entries(counts)) {
      const row = page.getByTestId(`todo-${id}`);
      assert.match(await text(row), new RegExp(`${count}$`), id);
      assert.equal(await row.isDisabled(), count === 0, `${id} disabled only at 0`);
    }
    const total = Object.values(counts).reduce((a, b) => a + b, 0);
    assert.ok(total > 0);
    assert.equal(await text(page.getByTestId('todo-heading')), `Handlungsbedarf · ${total} offen`);

    const n = page.getByTestId('nutrient-row-stickstoff');
    // Nordweizen's need of 180 less its Nmin of 35, on 2,91 ha.
    assert.match(await text(n), /^Stickstoff34,5 kg\/ha offen/);
    assert.match(await text(n), /Ermittelt421,44 kgGedüngt52,32 kgOffen369,13 kg/);
    const duv = page.getByTestId('nutrient-duv-section');
    await duv.getByText('Organischer Stickstoff gegenüber Grenzwert 170 kg N/ha · 10,70 ha bewirtschaftet').waitFor();
    assert.equal(await text(duv.getByTestId('bilanz-status')), 'Unter Grenzwert');
    assert.equal(
      await text(duv.getByTestId('nutrient-duv-bezug')),
      'bezogen auf 10,70 ha landwirtschaftlich genutzte Fläche',
    );
    const bar = duv.getByRole('progressbar', { name: 'Organischer N bezogen auf DüV §6 Grenzwert' });
    assert.equal(await bar.getAttribute('aria-valuenow'), '5'); // 7.74 of 170 kg N/ha (the slurry's total nitrogen)

    const measures = page.getByTestId('letzte-massnahme');
    assert.deepEqual(await measures.allTextContents(), [
      `Attribut Twin18.04.${year} · Nordweizen · Pflanzenschutz · 0,75 l/ha`,
      `Rindergülle20.03.${year} · Nordweizen · Düngung · 25 m³/ha`,
      `Grubbern12.03.${year} · Nordweizen · Bodenbearbeitung`,
      `Winterweizen Tybalt15.10.${year - 1} · Nordweizen · Aussaat`,
    ]);
    const crops = page.getByTestId('anbau-uebersicht');
    await crops.getByRole('img', { name: 'Winterweizen: 31%' }).waitFor();
    assert.match(await text(crops), /Winterweizen2,91 ha · 31%/);
    await screenshot('dashboard');
    assert.deepEqual(session.pageErrors, []);
  });

  test('a to-do opens its filtered list, a measure its field record, the quick actions their views', async () => {
    const { page } = session;
    await page.getByTestId('todo-ohne-dbe').click();
    await page.getByTestId('view-schlagkartei').waitFor();
    assert.equal(await page.getByTestId('nav-schlagkartei').getAttribute('aria-current'), 'page');
    // The field-record list carries the compact balance card, without the phosphorus line.
    const compact = page.getByTestId('naehrstoffbilanz-card');
    assert.equal(await compact.getAttribute('data-compact'), 'true');
    assert.equal(await compact.getByTestId('bilanz-phosphor').count(), 0);
    await compact.getByRole('heading', { name: `Nährstoffbilanz ${year}` }).waitFor();
    await compact.getByRole('button', { name: 'Bilanz im Detail →' }).click();
    await page.getByTestId('view-bilanz').waitFor();

    await toDashboard();
    await page.getByTestId('todo-flaechen-ohne-schlag').click();
    await waitLoaded();
    assert.equal(await page.getByTestId('nav-flaechen').getAttribute('aria-current'), 'page');

    await toDashboard();
    await page.getByTestId('letzte-massnahme').first().click();
    await waitLoaded();
    await page.getByTestId('view-schlagkartei-detail').waitFor();

    await toDashboard();
    const actions = page.getByTestId('dashboard-quick-actions');
    await actions.getByRole('button', { name: 'Maßnahme erfassen' }).click();
    await page.getByTestId('view-schlagkartei').waitFor();
    await toDashboard();
    await actions.getByRole('button', { name: 'Bilanz', exact: true }).click();
    await page.getByTestId('view-bilanz').waitFor();
  });

  test("choosing last year shows that year's figures", async () => {
    const { page } = session;
    await toDashboard();
    await page.getByTestId(`jahr-chip-${year - 1}`).click();
    await waitLoaded();
    await page
      .getByTestId('cockpit-meta')
      .getByText(`Erntejahr ${year - 1}`)
      .waitFor();
    await page.getByText(`Noch keine Maßnahmen in ${year - 1} erfasst.`).waitFor();
    await page.getByRole('heading', { name: `Nährstoffe ${year - 1}` }).waitFor();
    await page.getByTestId(`jahr-chip-${year}`).click();
    await waitLoaded();
    await page.getByTestId('cockpit-meta').getByText(`Erntejahr ${year}`).waitFor();
  });
});

describe('nutrient-balance screen', () => {
  test("the card and the per-field table show the farm's figures; search keeps the farm totals", async () => {
    const { page } = session;
    await page.getByTestId('nav-bilanz').click();
    const view = page.getByTestId('view-bilanz');
    await view.waitFor();
    await view.getByRole('heading', { name: 'Nährstoffbilanz', exact: true }).waitFor();
    await view.getByText('Betriebsweite Auswertung organischer Düngung nach DüV §6').waitFor();

    const card = view.getByTestId('naehrstoffbilanz-card');
    await card.getByRole('heading', { name: `Nährstoffbilanz ${year}` }).waitFor();
    await card.getByText('Organischer Stickstoff nach DüV §6 (Grenzwert 170 kg N/ha)').waitFor();
    assert.equal(await text(card.getByTestId('bilanz-organisch-gesamt')), 'Organischer N (Betrieb)82,84 kg');
    assert.equal(await text(card.getByTestId('bilanz-flaeche')), 'Bewirtschaftete Fläche10,70 ha');
    // Every demo parcel the farm manages is agricultural land: the average divides by all of it.
    assert.equal(
      await text(card.getByTestId('bilanz-bezug')),
      'bezogen auf 10,70 ha landwirtschaftlich genutzte Fläche',
    );
    assert.equal(await text(card.getByTestId('bilanz-organisch-pro-ha')), 'Ø organischer N7,74 kg/ha');
    assert.equal(
      await text(card.getByTestId('bilanz-phosphor')),
      'Phosphor gesamt: 23,83 kg (2,23 kg/ha im Betriebsdurchschnitt)',
    );
    assert.equal(await card.getByText('Bilanz im Detail →').count(), 0);

    const rows = view.getByTestId('bilanz-row');
    assert.equal(await rows.count(), 6);
    const cells = async (row) => (await row.locator('td').allTextContents()).map((t) => t.trim());
    assert.deepEqual(await cells(rows.filter({ hasText: 'Nordweizen' })), [
      'Nordweizen',
      '2,91 ha',
      '28,5 kg/ha',
      '82,84 kg',
      '8,2 kg/ha',
      'Öffnen',
    ]);
    const footer = ['Betrieb (gewichtet)', '10,70 ha', '7,74 kg/ha', '82,84 kg', '2,23 kg/ha', ''];
    assert.deepEqual(await cells(view.getByTestId('bilanz-footer')), footer);
    await screenshot('bilanz');

    await view.getByTestId('bilanz-search').fill('NORD');
    await rows.first().getByText('Nordweizen').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="bilanz-row"]').length === 1);
    await view.getByTestId('bilanz-search').fill('kein Schlag heißt so');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="bilanz-row"]').length === 0);
    assert.deepEqual(await cells(view.getByTestId('bilanz-footer')), footer);

    await view.getByTestId('bilanz-search').fill('');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="bilanz-row"]').length === 6);
    await rows.filter({ hasText: 'Nordweizen' }).getByRole('button', { name: 'Öffnen' }).click();
    await waitLoaded();
    await page.getByTestId('view-schlagkartei-detail').waitFor();

    await page.getByTestId('nav-bilanz').click();
    await view.getByRole('button', { name: '← Schlagkartei' }).click();
    await page.getByTestId('view-schlagkartei').waitFor();
    assert.deepEqual(session.pageErrors, []);
  });
});

describe('farm settings', () => {
  let zweitId;

  test('the demo farm alone: active, with its areas, and no way to delete it', async () => {
    const { page } = session;
    await toSettings();
    await page.getByRole('heading', { name: 'Betrieb', exact: true }).waitFor();
    await page.getByText('Betriebsdaten und Adresse verwalten').waitFor();
    const demo = entry(DEMO);
    assert.equal(await page.getByTestId('betrieb-entry').count(), 1);
    assert.equal(await text(demo.getByTestId('betrieb-aktiv')), 'Aktiv');
    assert.equal(await text(demo.getByTestId('betrieb-areas')), '10,70 ha bewirtschaftet · 12,80 ha gesamt');
    assert.equal(await demo.getByTestId('betrieb-address').count(), 0);
    assert.equal(await demo.getByRole('button', { name: 'Aktivieren' }).count(), 0);
    assert.equal(await demo.getByRole('button', { name: 'Löschen' }).count(), 0);
    const inert = demo.getByTestId('betrieb-delete-inert');
    assert.equal(await text(inert), 'Löschen');
    assert.equal(await inert.getAttribute('title'), 'Mindestens ein Betrieb muss erhalten bleiben.');
    await page.getByTestId('backup-panel').waitFor();
    await page.getByTestId('update-panel').waitFor();
  });

  test("a second farm appears; the demo farm's delete is refused and the confirmation stays open", async () => {
    const { page } = session;
    const created = (
      await session.server.invoke('create_betrieb', { input: { name: 'Zweithof', setActive: false } })
    ).json();
    zweitId = created.id;
    await toDashboard();
    await toSettings();
    assert.deepEqual(await page.getByTestId('betrieb-name').allTextContents(), [DEMO, 'Zweithof']);
    assert.equal(await text(entry('Zweithof').getByTestId('betrieb-areas')), '0,00 ha bewirtschaftet · 0,00 ha gesamt');

    const demo = entry(DEMO);
    await demo.getByRole('button', { name: 'Löschen' }).click();
    const confirm = demo.getByTestId('betrieb-delete-confirm');
    assert.equal(
      await text(confirm.locator('p')),
      `Betrieb „${DEMO}" wirklich löschen? Nur möglich ohne zugeordnete Schläge, Flächen und Vertragspartner.`,
    );
    assert.equal(await demo.getByRole('button', { name: 'Löschen', exact: true }).isDisabled(), true);
    // Only one confirmation at a time.
    await entry('Zweithof').getByRole('button', { name: 'Löschen' }).click();
    assert.equal(await page.getByTestId('betrieb-delete-confirm').count(), 1);
    await entry('Zweithof').getByRole('button', { name: 'Abbrechen' }).click();
    assert.equal(await page.getByTestId('betrieb-delete-confirm').count(), 0);

    await demo.getByRole('button', { name: 'Löschen' }).click();
    await confirm.getByRole('button', { name: 'Wirklich löschen' }).click();
    const error = page.getByTestId('betriebe-error');
    await error.waitFor();
    assert.match(
      await text(error),
      /^Betrieb kann nicht gelöscht werden, solange Schläge, Flächen \(auch im Papierkorb\) oder Vertragspartner zugeordnet sind\./,
    );
    assert.equal(await confirm.count(), 1);
    assert.equal(session.dialogs.length, 0, 'no window question for the farm delete');
    await screenshot('einstellungen-refusal');
    await confirm.getByRole('button', { name: 'Abbrechen' }).click();
    await error.getByRole('button', { name: 'Schließen' }).click();
  });

  test('activating the second farm moves the badge, the sidebar card and the dashboard to it', async () => {
    const { page } = session;
    await entry('Zweithof').getByRole('button', { name: 'Aktivieren' }).click();
    await farmCardShows('Zweithof');
    await waitLoaded();
    await page.getByTestId('betriebe-card').waitFor();
    assert.deepEqual(
      sent('set_active_betrieb').map((c) => c.args),
      [{ betriebId: zweitId }],
    );
    assert.equal(await entry('Zweithof').getByTestId('betrieb-aktiv').count(), 1);
    assert.equal(await entry(DEMO).getByTestId('betrieb-aktiv').count(), 0);
    await entry(DEMO).getByRole('button', { name: 'Aktivieren' }).waitFor();
    const card = page.getByTestId('farm-card');
    assert.match(await text(card), /^Zweithof 0,00 ha · Betrieb bearbeiten$/);

    await toDashboard();
    assert.equal(
      await text(page.getByTestId('cockpit-meta')),
      `Zweithof · Erntejahr ${year} · 0 Schläge · 0,00 ha · 0 Flächen · Bewirtschaftet 0,00 ha · Bio 0,00 ha`,
    );
    await page.getByTestId('dashboard-no-flaechen').getByText('Noch keine Flächen erfasst.').waitFor();
    assert.equal(await text(page.getByTestId('todo-heading')), 'Handlungsbedarf · alles erledigt');
    assert.equal(await page.locator('[data-testid^="todo-"]:not([data-testid="todo-heading"]):disabled').count(), 6);
    await page.getByText(`Noch keine Maßnahmen in ${year} erfasst.`).waitFor();
    await page.getByText('Noch keine Kulturen für Acker-Schläge geplant.').waitFor();
    await screenshot('dashboard-empty-farm');
  });

  test('the editor saves name, address and region trimmed; a blank name is refused by the back end', async () => {
    const { page } = session;
    await toSettings();
    await entry('Zweithof').getByRole('button', { name: 'Bearbeiten' }).click();
    const editor = page.getByTestId('betrieb-editor');
    await editor.getByRole('heading', { name: 'Betrieb bearbeiten' }).waitFor();
    await editor.getByText('Stammdaten und Adresse für Exporte und die Anzeige in der Kopfzeile').waitFor();
    const name = page.locator('#betrieb-name');
    assert.equal(await name.inputValue(), 'Zweithof');
    assert.equal(await name.getAttribute('maxlength'), '120');
    assert.equal(await page.locator('#betrieb-plz').getAttribute('maxlength'), '10');
    assert.equal(await page.locator('#betrieb-default-region').inputValue(), '');
    assert.equal(await page.locator('#betrieb-default-region option').first().textContent(), '(nicht festgelegt)');
    assert.equal(await text(editor.getByTestId('betrieb-flaeche')), '0,00 ha (berechnet aus erfassten Flächen)');

    await name.fill('   ');
    await editor.getByRole('button', { name: 'Speichern' }).click();
    const error = editor.getByTestId('betrieb-editor-error');
    await error.waitFor();
    assert.match(await text(error), /^Betriebsname darf nicht leer sein\./);
    assert.equal(sent('save_betrieb').at(-1).args.input.name, '');

    await name.fill('  Zweithof Nord ');
    await page.getByLabel('Straße').fill(' Hofweg 3 ');
    await page.getByLabel('Adresszusatz').fill('Hinterhaus');
    await page.getByLabel('PLZ').fill('   ');
    await page.getByLabel('Ort').fill('Dorf');
    await page.getByLabel('Standard-Region (Bundesland)').selectOption({ label: 'Brandenburg' });
    await editor.getByRole('button', { name: 'Speichern' }).click();
    await editor.getByTestId('betrieb-editor-success').getByText('Betriebsdaten gespeichert.').waitFor();
    assert.equal(await error.count(), 0);
    assert.deepEqual(sent('save_betrieb').at(-1).args, {
      input: {
        id: zweitId,
        name: 'Zweithof Nord',
        defaultRegion: 'BB',
        strasse: 'Hofweg 3',
        plz: null,
        ort: 'Dorf',
        zusatz: 'Hinterhaus',
      },
    });
    assert.equal(await name.inputValue(), 'Zweithof Nord');
    assert.equal(await page.getByLabel('PLZ').inputValue(), '');
    // The active farm's new name reaches the sidebar at once.
    await page.getByTestId('farm-card').getByText('Zweithof Nord').waitFor();
    const stored = (await session.server.invoke('get_betrieb_by_id', { betriebId: zweitId })).json();
    assert.equal(stored.defaultRegion, 'BB');
    await screenshot('betrieb-editor');

    await editor.getByRole('button', { name: '← Zurück zur Betriebsliste' }).click();
    await page.getByTestId('betriebe-card').waitFor();
    assert.equal(await text(entry('Zweithof Nord').getByTestId('betrieb-address')), 'Hofweg 3, Hinterhaus · Dorf');
    await screenshot('einstellungen');
  });

  test('choosing no region clears it; editing the inactive farm leaves the sidebar alone', async () => {
    const { page } = session;
    await entry('Zweithof Nord').getByRole('button', { name: 'Bearbeiten' }).click();
    const region = page.locator('#betrieb-default-region');
    await region.waitFor();
    assert.equal(await region.inputValue(), 'BB');
    await region.selectOption('');
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByText('Betriebsdaten gespeichert.').waitFor();
    assert.equal(sent('save_betrieb').at(-1).args.input.defaultRegion, null);
    const stored = (await session.server.invoke('get_betrieb_by_id', { betriebId: zweitId })).json();
    assert.equal(stored.defaultRegion, null);
    await page.getByRole('button', { name: 'Abbrechen' }).click();

    await entry(DEMO).getByRole('button', { name: 'Bearbeiten' }).click();
    await page.locator('#betrieb-ort').fill('Pelkow');
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByText('Betriebsdaten gespeichert.').waitFor();
    assert.match(await text(page.getByTestId('farm-card')), /^Zweithof Nord/);
    await page.getByRole('button', { name: '← Zurück zur Betriebsliste' }).click();
    assert.equal(await text(entry(DEMO).getByTestId('betrieb-address')), 'Pelkow');
  });

  test('deleting the active farm makes the remaining one active everywhere', async () => {
    const { page } = session;
    const zweit = entry('Zweithof Nord');
    await zweit.getByRole('button', { name: 'Löschen' }).click();
    await zweit.getByRole('button', { name: 'Wirklich löschen' }).click();
    await farmCardShows(DEMO);
    await waitLoaded();
    await page.getByTestId('betriebe-card').waitFor();
    assert.deepEqual(sent('delete_betrieb').at(-1).args, { betriebId: zweitId });
    assert.deepEqual(await page.getByTestId('betrieb-name').allTextContents(), [DEMO]);
    assert.equal(await entry(DEMO).getByTestId('betrieb-aktiv').count(), 1);
    assert.match(await text(page.getByTestId('farm-card')), new RegExp(`^${DEMO} 10,70 ha`));
    await entry(DEMO).getByTestId('betrieb-delete-inert').waitFor();

    await toDashboard();
    assert.match(await text(page.getByTestId('cockpit-meta')), new RegExp(`^${DEMO} · Erntejahr ${year} · 6 Schläge`));
  });

  test("a farm removed elsewhere while the list is open: the last farm's delete is refused", async () => {
    const { page } = session;
    const dritt = (
      await session.server.invoke('create_betrieb', { input: { name: 'Dritthof', setActive: false } })
    ).json();
    await toSettings();
    assert.equal(await page.getByTestId('betrieb-entry').count(), 2);
    // Another client deletes the new farm; this list still shows it.
    assert.equal((await session.server.invoke('delete_betrieb', { betriebId: dritt.id })).status, 200);

    const demo = entry(DEMO);
    await demo.getByRole('button', { name: 'Löschen' }).click();
    await demo.getByRole('button', { name: 'Wirklich löschen' }).click();
    const error = page.getByTestId('betriebe-error');
    await error.waitFor();
    assert.match(await text(error), /^Der letzte Betrieb kann nicht gelöscht werden\./);
    assert.equal(await demo.getByTestId('betrieb-delete-confirm').count(), 1);
    assert.deepEqual(session.pageErrors, []);
  });
});

describe("the farm's organic-nitrogen limit", () => {
  test('a farm average of exactly 170 kg N/ha is near the limit; only above it is it exceeded', async () => {
    const { page, server } = session;
    await server.invoke('create_betrieb', { input: { name: 'Grenzhof', setActive: true } });
    const schlag = (await server.invoke('save_schlag', { input: { name: 'Grenzacker' } })).json();
    const flaeche = {
      name: 'Grenzacker',
      groesseHa: 1,
      nutzungsart: 'ACKERLAND',
      bewirtschaftungsart: 'EIGEN',
      bioStatus: 'KONVENTIONELL',
      schlagId: schlag.id,
    };
    assert.equal((await server.invoke('save_flaeche', { input: flaeche })).status, 200);
    const guelle = (stickstoffGesamtKgHa, datum) => ({
      input: {
        schlagId: schlag.id,
        jahr: year,
        art: 'DUENGUNG',
        datum,
        bezeichnung: 'Rindergülle',
        duengerArt: 'ORGANISCH',
        stickstoffGesamtKgHa,
      },
    });
    assert.equal((await server.invoke('save_massnahme', guelle(170, `${year}-03-01`))).status, 200);

    await session.goto();
    await waitLoaded();
    const duv = page.getByTestId('nutrient-duv-section');
    await duv.getByText('Organischer Stickstoff gegenüber Grenzwert 170 kg N/ha · 1,00 ha bewirtschaftet').waitFor();
    assert.equal(await text(duv.getByTestId('bilanz-status')), 'Nahe Grenzwert (>90 %)');
    await page.getByTestId('nav-bilanz').click();
    const card = page.getByTestId('view-bilanz').getByTestId('naehrstoffbilanz-card');
    assert.equal(await text(card.getByTestId('bilanz-organisch-pro-ha')), 'Ø organischer N170 kg/ha');
    assert.equal(await text(card.getByTestId('bilanz-status')), 'Nahe Grenzwert (>90 %)');

    assert.equal((await server.invoke('save_massnahme', guelle(0.01, `${year}-04-01`))).status, 200);
    await session.goto();
    await waitLoaded();
    assert.equal(
      await text(page.getByTestId('nutrient-duv-section').getByTestId('bilanz-status')),
      'Grenzwert überschritten',
    );
    assert.deepEqual(session.pageErrors, []);
  });
});
