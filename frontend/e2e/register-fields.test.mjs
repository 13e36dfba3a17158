// The field screens as a new user meets them, against the real back end on a
// fresh data directory: the list of the year's fields, creating a field,
// drawing its outline with the mouse, assigning a parcel, the deviation
// badge, moving a vertex, removing the outline after the question, the
// question before an outline of implausible size, and deleting the field. Every outside map service is cut off, as on a machine
// without internet: the map must stay fully usable without them.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, leaveDiscarding, openSession } from './harness.mjs';

const screenshotDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/screenshots');

let session;
/** outside requests the page tried (all of them are refused) */
const outside = [];

before(async () => {
  session = await openSession();
  fs.mkdirSync(screenshotDir, { recursive: true });
  await session.context.route(
    (url) => !['127.0.0.1', 'localhost'].includes(url.hostname),
    (route) => {
      outside.push(route.request().url());
      return route.abort('internetdisconnected');
    },
  );
  // The harvest-year list belongs to the field record book; while its command
  // has not landed in the back end, an empty list stands in for its answer so
  // that the shell's shared load succeeds. The real answer wins once it exists.
  await session.context.route('**/invoke/list_geschlossene_erntejahre', async (route) => {
    const response = await route.fetch();
    if (response.status() === 400 && /not found/.test(await response.text())) {
      return route.fulfill({ status: 200, contentType: 'application/json', body: '[]' });
    }
    return route.fulfill({ response });
  });
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const ha = (text) => Number(/([\d.]+,\d\d) ha/.exec(text)[1].replace(/\./g, '').replace(',', '.'));

async function openFieldList(page) {
  await page.getByTestId('nav-schlaege').click();
  await page.getByTestId('view-schlaege').waitFor();
  await page.getByTestId('loading').waitFor({ state: 'detached' });
}

/** Opens the editor by `open` and waits until the map has placed its view (after the map data arrived). */
async function openEditor(page, open) {
  const karte = page.waitForResponse((r) => r.url().endsWith('/invoke/get_karte'));
  await open();
  await karte;
  await page.getByTestId('map-canvas').locator('.ol-viewport').waitFor();
  await page.waitForTimeout(300);
}

/** Pixel positions on the map canvas, relative to its top-left corner. */
async function mapPoint(page, x, y) {
  const canvas = page.getByTestId('map-canvas');
  await canvas.scrollIntoViewIfNeeded();
  const box = await canvas.boundingBox();
  return { x: box.x + x, y: box.y + y };
}

async function clickMap(page, x, y, { double = false } = {}) {
  const p = await mapPoint(page, x, y);
  if (double) await page.mouse.dblclick(p.x, p.y);
  else await page.mouse.click(p.x, p.y);
}

async function drawSquare(page, left, top, size) {
  await page.getByTestId('map-draw').click();
  assert.equal(await page.getByTestId('map-draw').textContent(), 'Zeichnen abbrechen');
  await page.getByText('Klicke auf die Karte, um die Ecken des Polygons zu setzen.', { exact: false }).waitFor();
  await clickMap(page, left, top);
  await clickMap(page, left + size, top);
  await clickMap(page, left + size, top + size);
  await clickMap(page, left, top + size, { double: true });
  await page.getByTestId('map-area').waitFor();
}

async function until(condition, timeout = 5000) {
  const start = Date.now();
  while (!condition()) {
    if (Date.now() - start > timeout) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function schlagByName(name) {
  const list = (await session.server.invoke('list_schlaege', {})).json();
  return list.find((s) => s.name === name);
}

describe('field screens', () => {
  test("the list shows the year's fields with their figures", async () => {
    const { page } = session;
    await session.goto();
    await page.getByTestId('sidebar').waitFor();
    await openFieldList(page);
    await page.getByRole('heading', { name: 'Schläge' }).waitFor();
    await page
      .getByText('Bewirtschaftungseinheiten nach DüV — mehrere Flurstücke können einen Schlag bilden')
      .waitFor();
    const row = page.getByTestId('schlag-row-schlag-nordweizen');
    await row.waitFor();
    assert.match(await row.textContent(), /2,91 ha2 Flurstücke/);
    assert.deepEqual(await page.getByTestId('schlaege-actions').getByRole('button').allTextContents(), [
      'Aus agrarantrag-bb importieren…',
      'Plausibilität prüfen',
      '+ Schlag anlegen',
    ]);

    // the search narrows the rows; the head checkbox then selects only what the search shows
    await page.getByTestId('schlaege-search').fill('nordw');
    await page.waitForTimeout(300);
    assert.equal(await page.locator('[data-testid^="schlag-row-"]').count(), 1);
    await page.getByTestId('schlaege-select-all').check();
    await page.getByRole('button', { name: 'Maßnahme buchen (1)' }).waitFor();
    assert.equal(await page.getByRole('button', { name: /Düngebedarf ermitteln/ }).count(), 0);
    await page.getByTestId('schlaege-select-all').uncheck();
    await page.getByTestId('schlaege-search').fill('');
    await page.waitForTimeout(300);
    assert.ok((await page.locator('[data-testid^="schlag-row-"]').count()) >= 6);
  });

  test('a cancelled file dialog of the shape import shows nothing', async () => {
    const { page } = session;
    await session.server.request('POST', '/test/dialog', { path: null });
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/preview_schlag_shape_import'));
    await page.getByTestId('schlaege-shape-import').click();
    assert.equal((await answered).status(), 400);
    await page.getByRole('button', { name: 'Aus agrarantrag-bb importieren…' }).waitFor();
    assert.equal(await page.getByTestId('banner-err').count(), 0);
    assert.equal(await page.getByTestId('shape-import-dialog').count(), 0);
  });

  test('a new field gets its outline drawn with the mouse and is saved with it', async () => {
    const { page } = session;
    await openEditor(page, () => page.getByTestId('schlag-new').click());
    await page.getByRole('heading', { name: 'Schlag anlegen' }).waitFor();
    assert.equal(await page.getByTestId('schlag-delete').count(), 0);
    assert.equal(await page.getByTestId('schlag-flaechen-card').count(), 0);
    // no outline: the farm has no default region, so the map starts with Niedersachsen
    assert.equal(await page.getByTestId('map-region').inputValue(), 'NI');

    await page.getByLabel('Name *').fill('Am Weiher');
    await drawSquare(page, 250, 110, 200);
    assert.equal(await page.getByTestId('map-draw').textContent(), 'Polygon neu zeichnen');
    const drawn = ha(await page.getByTestId('map-area').textContent());
    assert.ok(drawn > 0.5 && drawn < 20, `area ${drawn}`);
    // a new field has no recorded size: no deviation badge whatever the area
    assert.equal(await page.getByTestId('map-deviation').count(), 0);

    await page.getByTestId('schlag-save').click();
    await page.getByTestId('view-schlaege').waitFor();
    const saved = await schlagByName('Am Weiher');
    assert.ok(saved, 'the new field is in the list');
    assert.equal(saved.flaecheCount, 0);
    await page.getByTestId(`schlag-row-${saved.id}`).getByText('Keine Flurstücke').waitFor();

    const stored = (await session.server.invoke('get_schlag', { schlagId: saved.id })).json();
    const outline = JSON.parse(stored.geometrie);
    assert.equal(outline.type, 'Polygon');
    assert.equal(outline.coordinates[0].length, 5, 'four corners and the closing point');
    assert.equal(stored.latitude, null, 'the editor never sets a position');
    const [lon, lat] = outline.coordinates[0][0];
    assert.ok(Math.abs(lon - 12.0094) < 0.05 && Math.abs(lat - 51.7837) < 0.05, 'drawn where the map showed the farm');
  });

  test('assigning a parcel shows the recorded size and the deviation badge; a moved vertex is saved', async () => {
    const { page } = session;
    const field = await schlagByName('Am Weiher');
    await openEditor(page, () => page.getByTestId(`schlag-edit-${field.id}`).click());
    await page.getByRole('heading', { name: 'Schlag bearbeiten' }).waitFor();
    // the outline lies in Sachsen-Anhalt and decides the region
    assert.equal(await page.getByTestId('map-region').inputValue(), 'ST');
    const card = page.getByTestId('schlag-flaechen-card');
    await card.getByText('Keine Flurstücke zugewiesen.').waitFor();
    await card.getByRole('heading', { name: 'Flurstücke (0,00 ha)' }).waitFor();
    assert.equal(await page.getByTestId('map-deviation').count(), 0);
    const before = ha(await page.getByTestId('map-area').textContent());

    await page.getByTestId('schlag-flaeche-select').selectOption({ label: 'Flurstück 720 (2,10 ha)' });
    await page.getByTestId('schlag-flaeche-assign').click();
    await card.getByRole('heading', { name: 'Flurstücke (2,10 ha)' }).waitFor();
    await card.getByText('Flurstück 720 · 2,10 ha').waitFor();
    assert.equal(await page.getByTestId('schlag-flaeche-select').count(), 0, 'no free parcel is left to choose');
    if (Math.abs(before - 2.1) / 2.1 > 0.1) await page.getByTestId('map-deviation').waitFor();
    assert.equal(
      await page.getByTestId('map-deviation').count(),
      Math.abs(before - 2.1) / 2.1 > 0.1 ? 1 : 0,
      `badge for ${before} ha against 2,10 ha`,
    );

    // an outside background that cannot be reached is marked, the outline stays visible and editable
    await page.getByTestId('map-basemap').selectOption('osm');
    await page.getByTestId('map-layers-failed').waitFor();
    await page.getByTestId('map-basemap-failed').waitFor();

    // drag the lower right corner outwards: a new area is reported at once. Reopened,
    // the map is fitted to the outline: the square drawn at the highest fitting zoom
    // now sits in the middle of the map.
    await page.getByTestId('map-canvas').scrollIntoViewIfNeeded();
    const { width } = await page.getByTestId('map-canvas').boundingBox();
    const from = await mapPoint(page, width / 2 + 100, 310);
    // the editing handle appears once the pointer hovers the corner
    const areaBefore = await page.getByTestId('map-area').textContent();
    await page.mouse.move(from.x - 20, from.y - 20);
    await page.mouse.move(from.x, from.y, { steps: 3 });
    await page.mouse.down();
    await page.mouse.move(from.x + 60, from.y + 40, { steps: 8 });
    await page.mouse.up();
    await page.waitForFunction(
      (old) => document.querySelector('[data-testid="map-area"]')?.textContent !== old,
      areaBefore,
    );
    const moved = ha(await page.getByTestId('map-area').textContent());
    assert.ok(moved > before, `${moved} > ${before}`);
    await page.getByTestId('map-deviation').waitFor();
    await page
      .getByTestId('schlag-geometrie-card')
      .screenshot({ path: path.join(screenshotDir, 'schlag-editor-map.png') });
    // the whole editor at once: the content area scrolls inside the window, so the window grows for the picture
    await page.setViewportSize({ width: 1280, height: 1700 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(screenshotDir, 'schlag-editor.png') });
    await page.setViewportSize({ width: 1280, height: 860 });

    await page.getByTestId('schlag-save').click();
    await page.getByTestId('view-schlaege').waitFor();
    const stored = (await session.server.invoke('get_schlag', { schlagId: field.id })).json();
    assert.equal(stored.groesseHa, 2.1);
    assert.equal(JSON.parse(stored.geometrie).coordinates[0].length, 5);
    const karte = (await session.server.invoke('get_karte', {})).json();
    const onMap = karte.schlaege.find((k) => k.schlagId === field.id);
    assert.ok(Math.abs(onMap.geoFlaecheHa - moved) / moved < 0.01, `${onMap.geoFlaecheHa} ≈ ${moved}`);
    assert.equal(onMap.flaecheAbweichung, true);

    await page.getByTestId(`schlag-row-${field.id}`).getByText('1 Flurstück').waitFor();
    await page.screenshot({ path: path.join(screenshotDir, 'schlaege-list.png'), fullPage: true });
  });

  test("the editor's map shows the year's other fields, never the field being edited", async () => {
    const { page } = session;
    const field = await schlagByName('Am Weiher');
    const karte = (await session.server.invoke('get_karte', {})).json();
    const placed = (k) => Boolean(k.geometrie) || (typeof k.latitude === 'number' && typeof k.longitude === 'number');
    const everyPlaced = karte.schlaege.filter(placed).length;
    assert.ok(
      karte.schlaege.some((k) => k.schlagId === field.id && k.geometrie),
      'the edited field has an outline',
    );
    for (const { open, others } of [
      { open: () => page.getByTestId('schlag-new').click(), others: everyPlaced },
      { open: () => page.getByTestId(`schlag-edit-${field.id}`).click(), others: everyPlaced - 1 },
    ]) {
      await openFieldList(page);
      await open();
      // the map names how many other fields it has drawn, once they are on it
      await page.waitForFunction(
        (n) => document.querySelector('[data-testid=map-canvas]')?.dataset.contextDrawn === String(n),
        others,
      );
    }
    await openFieldList(page);
  });

  test('removing the outline asks first; saving then clears the stored outline', async () => {
    const { page } = session;
    const field = await schlagByName('Am Weiher');
    await openEditor(page, () => page.getByTestId(`schlag-edit-${field.id}`).click());
    await page.getByTestId('map-area').waitFor();

    session.dialogAnswers.push(false);
    await page.getByTestId('map-remove').click();
    await page.waitForTimeout(200);
    assert.equal(session.dialogs.at(-1).message, 'Polygon dieses Schlags wirklich entfernen?');
    await page.getByTestId('map-area').waitFor();

    session.dialogAnswers.push(true);
    await page.getByTestId('map-remove').click();
    await page.getByTestId('map-area').waitFor({ state: 'detached' });
    assert.equal(await page.getByTestId('map-remove').count(), 0);
    assert.equal(await page.getByTestId('map-draw').textContent(), 'Polygon zeichnen');

    await page.getByTestId('schlag-save').click();
    await page.getByTestId('view-schlaege').waitFor();
    const stored = (await session.server.invoke('get_schlag', { schlagId: field.id })).json();
    assert.equal(stored.geometrie, null);
  });

  test('deleting the field asks first and releases its parcel', async () => {
    const { page } = session;
    const field = await schlagByName('Am Weiher');
    await page.getByTestId(`schlag-edit-${field.id}`).click();
    await page.getByTestId('schlag-delete').waitFor();
    session.dialogAnswers.push(true);
    await page.getByTestId('schlag-delete').click();
    await page.getByTestId('view-schlaege').waitFor();
    assert.equal(session.dialogs.at(-1).message, 'Schlag wirklich löschen?');
    await page.getByTestId(`schlag-row-${field.id}`).waitFor({ state: 'detached' });
    const parcels = (await session.server.invoke('list_flaechen', {})).json();
    assert.equal(parcels.find((f) => f.id === 'flaeche-tausch-aus').schlagId, null);
  });

  test('drawing anew replaces the outline, a cancelled drawing keeps it', async () => {
    const { page } = session;
    await openEditor(page, () => page.getByTestId('schlag-new').click());
    await drawSquare(page, 250, 110, 200);
    const first = await page.getByTestId('map-area').textContent();

    await page.getByTestId('map-draw').click();
    await clickMap(page, 600, 100);
    await clickMap(page, 700, 100);
    await page.getByTestId('map-draw').click();
    assert.equal(await page.getByTestId('map-draw').textContent(), 'Polygon neu zeichnen');
    assert.equal(await page.getByTestId('map-area').textContent(), first);

    await drawSquare(page, 600, 100, 100);
    const second = ha(await page.getByTestId('map-area').textContent());
    assert.ok(Math.abs(second - ha(first) / 4) < 0.05, `${second} is a quarter of ${first}`);
    // only the new square is left: its old corner no longer offers a handle to drag
    const corner = await mapPoint(page, 450, 310);
    await page.mouse.move(corner.x - 20, corner.y - 20);
    await page.mouse.move(corner.x, corner.y, { steps: 3 });
    await page.mouse.down();
    await page.mouse.move(corner.x + 60, corner.y + 40, { steps: 8 });
    await page.mouse.up();
    assert.equal(ha(await page.getByTestId('map-area').textContent()), second);
  });

  test('the address search: offline it sends nothing; a hit is listed', async () => {
    const { page } = session;
    const search = page.getByTestId('address-search');
    await search.getByLabel('Adresssuche').fill('Kyritz');
    await session.context.setOffline(true);
    await search.getByRole('button', { name: 'Suchen' }).click();
    await search.getByText('Adresssuche ist offline nicht verfügbar. Bitte später erneut versuchen.').waitFor();
    await session.context.setOffline(false);

    const asked = [];
    await session.context.route('https://nominatim.openstreetmap.org/**', (route) => {
      asked.push(route.request());
      return route.fulfill({
        status: 200,
        contentType: 'application/json',
        headers: { 'Access-Control-Allow-Origin': '*' },
        body: JSON.stringify([
          {
            lat: '52.9420',
            lon: '12.3960',
            display_name: 'Kyritz, Ostprignitz-Ruppin',
            boundingbox: ['52.90', '52.98', '12.33', '12.45'],
          },
          { lat: '52.9500', lon: '12.4000', display_name: 'Kyritzer Straße, Wusterhausen' },
        ]),
      });
    });
    await search.getByRole('button', { name: 'Suchen' }).click();
    await page
      .getByTestId('address-search-results')
      .getByRole('button', { name: 'Kyritzer Straße, Wusterhausen' })
      .waitFor();
    assert.equal(await page.getByTestId('address-search-error').count(), 0);
    assert.equal(asked.length, 1);
    const url = new URL(asked[0].url());
    assert.deepEqual(Object.fromEntries(url.searchParams), { format: 'jsonv2', limit: '5', q: 'Kyritz' });
    assert.equal(asked[0].headers()['accept-language'], 'de');
    // The outline drawn above is not saved: leaving asks first.
    await leaveDiscarding(page, '← Schläge', 'view-schlaege');
  });

  test('an outline of implausible size asks before it is saved: no means nothing is sent', async () => {
    const { page } = session;
    const implausible =
      /^Die gezeichnete Umrisslinie umfasst [\d.]+,\d\d ha, mehr als 1\.000,00 ha — für einen Schlag unplausibel\. Trotzdem speichern\?$/;
    await openEditor(page, () => page.getByTestId('schlag-new').click());
    await page.getByLabel('Name *').fill('Ganzer Landkreis');
    // Far out, a square of the same pixels covers thousands of hectares.
    for (let i = 0; i < 6; i++) {
      await page.getByTitle('Verkleinern').click();
      await page.waitForTimeout(300);
    }
    await drawSquare(page, 250, 110, 200);
    const drawn = ha(await page.getByTestId('map-area').textContent());
    assert.ok(drawn > 1000, `area ${drawn}`);

    const saves = session.invoked.filter((c) => c.cmd === 'save_schlag').length;
    const asked = session.dialogs.length;
    await page.getByTestId('schlag-save').click();
    await until(() => session.dialogs.length > asked);
    assert.equal(session.dialogs.at(-1).type, 'confirm');
    assert.match(session.dialogs.at(-1).message, implausible);
    assert.ok(
      session.dialogs
        .at(-1)
        .message.includes(
          `${new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(drawn)} ha`,
        ),
    );
    await page.waitForTimeout(300);
    assert.equal(session.invoked.filter((c) => c.cmd === 'save_schlag').length, saves, 'no means nothing is sent');
    await page.getByTestId('schlag-editor').waitFor();

    // Yes saves it as drawn.
    session.dialogAnswers.push(true);
    await page.getByTestId('schlag-save').click();
    await page.getByTestId('view-schlaege').waitFor();
    assert.ok(await schlagByName('Ganzer Landkreis'));

    // Ten times the parcels' area is implausible too: Nordweizen's 2,91 ha against a far larger outline.
    await openEditor(page, () => page.getByTestId('schlag-edit-schlag-nordweizen').click());
    // Zoomed step by step until the square lies between ten times the parcels and 1.000 ha.
    let larger = null;
    for (let i = 0; i < 8 && !(larger > 29.1 && larger <= 1000); i++) {
      if (larger !== null) {
        await page.getByTitle(larger > 1000 ? 'Vergrößern' : 'Verkleinern').click();
        await page.waitForTimeout(300);
      }
      await drawSquare(page, 250, 110, 200);
      larger = ha(await page.getByTestId('map-area').textContent());
    }
    assert.ok(larger > 29.1 && larger <= 1000, `area ${larger}`);
    const before = session.dialogs.length;
    await page.getByTestId('schlag-save').click();
    await until(() => session.dialogs.length > before);
    assert.match(
      session.dialogs.at(-1).message,
      /mehr als das Zehnfache der zugeordneten Flurstücke \(2,91 ha\)\. Trotzdem speichern\?$/,
    );
    await leaveDiscarding(page, '← Schläge', 'view-schlaege');
  });

  test("a new field's map starts in the farm's own region", async () => {
    const { page } = session;
    const betrieb = (await session.server.invoke('get_betrieb')).json();
    const { id, name, strasse, plz, ort, zusatz } = betrieb;
    const input = { id, name, strasse: strasse ?? null, plz: plz ?? null, ort: ort ?? null, zusatz: zusatz ?? null };
    // a refusal fails here with its reason
    (await session.server.invoke('save_betrieb', { input: { ...input, defaultRegion: 'BB' } })).json();
    await session.goto();
    await page.getByTestId('sidebar').waitFor();
    await openFieldList(page);
    await openEditor(page, () => page.getByTestId('schlag-new').click());
    assert.equal(await page.getByTestId('map-region').inputValue(), 'BB');
    await openFieldList(page);
  });

  test('nothing broke, and the only outside requests were map tiles, all refused', () => {
    assert.deepEqual(session.pageErrors, []);
    assert.ok(outside.length > 0, 'the background was asked for');
    for (const url of outside) assert.equal(new URL(url).hostname, 'tile.openstreetmap.org', url);
  });
});
