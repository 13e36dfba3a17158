// The field-shape import as a new user meets it, against the real back end
// on a fresh data directory: pick the archive of the subsidy application,
// read the preview, try an import that fails and one that works, and find
// the new fields in the list and on the map.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

const screenshotDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/screenshots');

// ---- a Teilflächen shape set, written byte by byte ----

/** A rectangle in UTM 33N metres, wound clockwise as shape files wind outer rings. */
const rect = (x, y, w, h) => [
  [x, y],
  [x, y + h],
  [x + w, y + h],
  [x + w, y],
  [x, y],
];

function shapeHeader(fileWords, records) {
  const b = Buffer.alloc(100);
  b.writeInt32BE(9994, 0);
  b.writeInt32BE(fileWords, 24);
  b.writeInt32LE(1000, 28);
  b.writeInt32LE(5, 32); // Polygon
  const xs = records.flatMap((r) => r.ring.map((p) => p[0]));
  const ys = records.flatMap((r) => r.ring.map((p) => p[1]));
  [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)].forEach((v, i) =>
    b.writeDoubleLE(v, 36 + 8 * i),
  );
  return b;
}

function polygonContent(ring) {
  const b = Buffer.alloc(44 + 4 + 16 * ring.length);
  b.writeInt32LE(5, 0);
  const xs = ring.map((p) => p[0]);
  const ys = ring.map((p) => p[1]);
  [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)].forEach((v, i) => b.writeDoubleLE(v, 4 + 8 * i));
  b.writeInt32LE(1, 36); // parts
  b.writeInt32LE(ring.length, 40);
  b.writeInt32LE(0, 44); // the one part starts at point 0
  ring.forEach(([x, y], i) => {
    b.writeDoubleLE(x, 48 + 16 * i);
    b.writeDoubleLE(y, 56 + 16 * i);
  });
  return b;
}

function dbf(columns, rows) {
  const recordLength = 1 + columns.reduce((n, c) => n + c.width, 0);
  const headerLength = 32 + 32 * columns.length + 1;
  const head = Buffer.alloc(32);
  head[0] = 3;
  head.writeUInt32LE(rows.length, 4);
  head.writeUInt16LE(headerLength, 8);
  head.writeUInt16LE(recordLength, 10);
  const fields = columns.map((c) => {
    const f = Buffer.alloc(32);
    f.write(c.name, 0, 'latin1');
    f.write(c.type, 11, 'latin1');
    f[16] = c.width;
    f[17] = c.decimals ?? 0;
    return f;
  });
  const records = rows.map((values) =>
    Buffer.concat([
      Buffer.from(' '),
      ...columns.map((c, i) => Buffer.from((values[i] ?? '').padEnd(c.width, ' ').slice(0, c.width), 'utf8')),
    ]),
  );
  return Buffer.concat([head, ...fields, Buffer.from([0x0d]), ...records, Buffer.from([0x1a])]);
}

/** The .shp, .shx and .dbf of the records ({ring, values}). */
function shapeSet(records) {
  const contents = records.map((r) => polygonContent(r.ring));
  const shpWords = 50 + contents.reduce((n, c) => n + 4 + c.length / 2, 0);
  const shp = [shapeHeader(shpWords, records)];
  const shx = [shapeHeader(50 + 4 * records.length, records)];
  let offset = 50;
  contents.forEach((c, i) => {
    const recordHeader = Buffer.alloc(8);
    recordHeader.writeInt32BE(i + 1, 0);
    recordHeader.writeInt32BE(c.length / 2, 4);
    shp.push(recordHeader, c);
    const index = Buffer.alloc(8);
    index.writeInt32BE(offset, 0);
    index.writeInt32BE(c.length / 2, 4);
    shx.push(index);
    offset += 4 + c.length / 2;
  });
  const columns = [
    { name: 'Nummer', type: 'C', width: 12 },
    { name: 'FLIK', type: 'C', width: 16 },
    { name: 'NC', type: 'C', width: 5 },
    { name: 'GEM_FL', type: 'N', width: 12, decimals: 4 },
  ];
  return {
    shp: Buffer.concat(shp),
    shx: Buffer.concat(shx),
    dbf: dbf(
      columns,
      records.map((r) => r.values),
    ),
  };
}

/** A ZIP as the application system hands it out, written by python3's zipfile. */
function writeArchive(target) {
  const set = shapeSet([
    { ring: rect(400000, 5800000, 100, 200), values: ['12.01', 'DEBBLI0000000012', '112', '2.0'] },
    { ring: rect(400000, 5800300, 20, 200), values: ['12.02', 'DEBBLI0000000012', '', ''] },
    { ring: rect(400300, 5800000, 150, 200), values: ['13.01', 'DEBBLI0000000013', '141', ''] },
  ]);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tessavon-e2e-shape-'));
  for (const ext of ['shp', 'shx', 'dbf']) fs.writeFileSync(path.join(work, `set.${ext}`), set[ext]);
  execFileSync('python3', [
    '-c',
    [
      'import sys, zipfile',
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:",
      "    for ext in ('shp', 'shx', 'dbf'):",
      "        z.write(sys.argv[2] + '/set.' + ext, 'Antrag_2024/BB_2024_Teilflaechen.' + ext)",
    ].join('\n'),
    target,
    work,
  ]);
  fs.rmSync(work, { recursive: true, force: true });
}

// ---- the test ----

let session;
let archive;

before(async () => {
  session = await openSession();
  fs.mkdirSync(screenshotDir, { recursive: true });
  await session.context.route(
    (url) => !['127.0.0.1', 'localhost'].includes(url.hostname),
    (route) => route.abort('internetdisconnected'),
  );
  archive = path.join(session.server.dataDir, 'Antrag 2024.zip');
  writeArchive(archive);
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

describe('field-shape import', () => {
  test('an archive is previewed, imported for the chosen year and its fields show in the list and on the map', async () => {
    const { page } = session;
    await session.goto();
    await page.getByTestId('nav-schlaege').click();
    await page.getByTestId('view-schlaege').waitFor();
    await page.getByTestId('loading').waitFor({ state: 'detached' });
    // The import is for the year chosen on the list, here the year before the current one.
    const chips = page.getByTestId('jahr-selector');
    const year = Number(await chips.getByRole('button', { pressed: true }).textContent());
    const previousYear = year - 1;
    await page.getByTestId(`jahr-chip-${previousYear}`).click();
    await chips.getByRole('button', { name: String(previousYear), pressed: true }).waitFor();

    await session.server.request('POST', '/test/dialog', { path: archive });
    await page.getByRole('button', { name: 'Aus agrarantrag-bb importieren…' }).click();
    const dialog = page.getByTestId('shape-import-dialog');
    await dialog.waitFor();
    await dialog.getByRole('heading', { name: 'Schläge aus agrarantrag-bb importieren' }).waitFor();
    const platform = await session.server.platform();
    assert.deepEqual(platform.dialogs.at(-1).filters, [{ name: 'ZIP', extensions: ['zip'] }]);
    assert.equal(
      await dialog.getByTestId('shape-import-summary').textContent(),
      '3 Teilflächen erkannt · 2 importierbar · 1 mit Hinweis · 1 übersprungen (keine HNF)',
    );
    const rows = dialog.getByTestId('shape-import-row');
    assert.equal(await rows.count(), 3);
    assert.deepEqual(await rows.nth(0).locator('td').allTextContents(), [
      '12.01',
      'GP 12.01',
      'Winterweizen',
      '2,00 ha',
      '2,00 ha',
      'Bereit',
    ]);
    assert.match(await rows.nth(1).textContent(), /Nur Hauptnutzungsflächen \(\.01\) werden importiert/);
    assert.match(await rows.nth(2).locator('td').nth(3).textContent(), /^—$/);
    assert.equal(
      await rows.nth(2).getByTestId('shape-import-status').textContent(),
      'Keine gemeldete Fläche in den Quelldaten — Geometriefläche wird verwendet.',
    );
    await page.screenshot({ path: path.join(screenshotDir, 'shape-import-preview.png') });

    // The archive went away meanwhile: the dialog says so and stays open.
    const moved = `${archive}.weg`;
    fs.renameSync(archive, moved);
    await dialog.getByRole('button', { name: '2 Schläge importieren' }).click();
    await dialog.getByTestId('shape-import-error').getByText('ZIP-Datei konnte nicht gelesen werden.').waitFor();
    assert.equal(await page.getByTestId('schlaege-table').getByText('GP 12.01').count(), 0);

    fs.renameSync(moved, archive);
    await dialog.getByRole('button', { name: '2 Schläge importieren' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByTestId('banner-ok').getByText('2 Schläge importiert, 1 Teilflächen übersprungen.').waitFor();
    const imported = session.invoked.filter((c) => c.cmd === 'import_schlag_shape');
    assert.deepEqual(imported.at(-1).args, { path: archive, jahr: previousYear });

    const table = page.getByTestId('schlaege-table');
    await table.getByText('GP 12.01', { exact: true }).waitFor();
    await table.getByText('GP 13.01', { exact: true }).waitFor();
    const list = (await session.server.invoke('list_schlaege', { jahr: previousYear })).json();
    const field = list.find((s) => s.name === 'GP 12.01');
    assert.equal(field.notizen, 'FLIK: DEBBLI0000000012');
    assert.equal(field.kultur, 'Winterweizen');
    await page.screenshot({ path: path.join(screenshotDir, 'shape-import-result.png') });

    // Its outline is on the map, with the area of the shape.
    await page.getByTestId(`schlag-edit-${field.id}`).click();
    await page.getByTestId('map-canvas').locator('.ol-viewport').waitFor();
    await page.getByTestId('map-area').waitFor();
    const area = await page.getByTestId('map-area').textContent();
    // The map measures on its own sphere: close to the 2 ha of the shape.
    const shown = Number(/Fläche aus Geometrie: (\d+,\d\d) ha/.exec(area)[1].replace(',', '.'));
    assert.ok(Math.abs(shown - 2) < 0.05, area);
    assert.deepEqual(session.pageErrors, []);
  });
});
