// What the screens show in the smallest window (1024 × 700), against the real
// back end with the demo farm: a red light names the cause that holds, on the
// record card and in the lists, and outside a red area a field's organic
// figure only informs; every screen opened from the sidebar starts at its
// top; the record list, the field list and the parcel list fit their pane,
// every status reads whole; the farm card's name, the crop plan of a closed
// year and the map's buttons.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';
import { measureInput, yearRowInput } from './inputs.mjs';

const YEAR = new Date().getFullYear();
const SMALLEST = { width: 1024, height: 700 };

let session;

before(async () => {
  session = await openSession();
  await session.page.setViewportSize(SMALLEST);
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const invoke = async (cmd, args) => (await session.server.invoke(cmd, args)).json();

const cropYear = (schlagId, over = {}) =>
  yearRowInput({ schlagId, jahr: YEAR, kultur: 'Winterweizen', vorfrucht: 'Zuckerrüben', ...over });
const need = (schlagId, stickstoffBedarfKgHa, phosphorBedarfKgHa = null) => ({
  schlagId,
  jahr: YEAR,
  kultur: 'Winterweizen',
  zielertragDtHa: null,
  stickstoffBedarfKgHa,
  phosphorBedarfKgHa,
  ermitteltAm: `${YEAR}-02-01`,
  methodeQuelle: null,
  nminKgHa: null,
});
const slurry = (schlagId, stickstoffGesamtKgHa, verfuegbarerStickstoffKgHa, phosphorKgHa = null) =>
  measureInput({
    schlagId,
    jahr: YEAR,
    art: 'DUENGUNG',
    datum: `${YEAR}-03-10`,
    bezeichnung: 'Rindergülle',
    duengerArt: 'ORGANISCH',
    mengeProHa: 30,
    mengeEinheit: 'm³/ha',
    stickstoffGesamtKgHa,
    phosphorKgHa,
    verfuegbarerStickstoffKgHa,
  });

/** A status cell: the lines shown, what a screen reader reads, and the title. */
const statusCell = (locator) =>
  locator.evaluate((el) => {
    const lines = [...el.querySelectorAll('span.flex > span')].map((line) => line.textContent);
    const hidden = el.querySelector('span.flex')?.getAttribute('aria-hidden') === 'true';
    const sr = el.querySelector('.sr-only').textContent;
    return { shown: lines, spoken: hidden ? sr : `${sr}${lines.join(' ')}`, title: el.getAttribute('title') };
  });

/** How far a table sticks out of its pane, and its links outside the pane. */
const fitOf = (table, links) =>
  table.evaluate((el, names) => {
    const pane = el.parentElement.getBoundingClientRect();
    const actions = [...el.querySelectorAll('tbody button')].filter((b) => names.includes(b.textContent));
    return {
      overflow: el.parentElement.scrollWidth - el.parentElement.clientWidth,
      outside: actions.filter((b) => {
        const r = b.getBoundingClientRect();
        return r.left < pane.left || r.right > pane.right;
      }).length,
      actions: actions.length > 0,
    };
  }, links);

const contentTop = () => session.page.getByTestId('content').evaluate((el) => el.scrollTop);
const scrollContentToBottom = () =>
  session.page.getByTestId('content').evaluate((el) => el.scrollTo(0, el.scrollHeight));

describe('the status of a red light', () => {
  test('with a need assessment saved, red from the 170 kg organic limit says so on the card and in both lists', async () => {
    const { page } = session;
    const id = (await invoke('list_schlaege', { jahr: YEAR })).find((s) => s.name === 'Flurstück 699').id;
    // In a nitrate-polluted area, where the 170 kg bind the field itself.
    await invoke('upsert_schlag_jahr', { input: cropYear(id, { nitratbelastet: true }) });
    await invoke('upsert_duengebedarf', { input: need(id, 250) });
    await invoke('save_massnahme', { input: slurry(id, 180, 100) });
    const saldo = (await invoke('get_schlag_kartei', { schlagId: id, jahr: YEAR })).duengeSaldo;
    assert.deepEqual(
      [
        saldo.ampel,
        saldo.dbeFehlt,
        saldo.stickstoff.ueberschritten,
        saldo.phosphor.ueberschritten,
        saldo.organischerStickstoff.ausgeschoepft,
      ],
      ['rot', false, false, false, true],
      'the back end makes it red by the organic limit alone',
    );

    await session.goto();
    await page.getByTestId('nav-schlagkartei').click();
    // The row's status cell names the cause, and only that: in short, the whole text its title and what is read out.
    const statusOf = async (list) => {
      const row = page.getByTestId(`${list}-row-${id}`);
      await row.waitFor();
      return statusCell(row.getByTestId('ampel-status'));
    };
    const organicLimit = {
      shown: ['Org. N-Grenze'],
      spoken: 'Ampel: Organische N-Grenze ausgeschöpft',
      title: 'Organische N-Grenze ausgeschöpft',
    };
    assert.deepEqual(await statusOf('schlagkartei'), organicLimit);

    await page.getByTestId(`schlagkartei-open-${id}`).click();
    const light = page.getByTestId('kartei-ampel');
    await light.waitFor();
    assert.equal(await light.innerText(), 'Organische N-Grenze ausgeschöpft');
    assert.equal(
      await page.getByTestId('kartei-organisch').innerText(),
      'Organischer N: 180 kg/ha von 170 kg/ha (Grenze ausgeschöpft)',
    );

    await page.getByTestId('nav-schlaege').click();
    assert.deepEqual(await statusOf('schlag'), organicLimit);
  });

  test('outside a red area the same 180 kg only inform: the card and the booking check name the farm average', async () => {
    const { page } = session;
    const id = (await invoke('list_schlaege', { jahr: YEAR })).find((s) => s.name === 'Flurstück 699').id;
    await invoke('upsert_schlag_jahr', { input: cropYear(id) });
    const farmAverage = 'maßgeblich ist der Betriebsdurchschnitt von 170 kg N/ha';

    await session.goto();
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByTestId(`schlagkartei-open-${id}`).click();
    const light = page.getByTestId('kartei-ampel');
    await light.waitFor();
    assert.equal(await light.getAttribute('data-ampel'), 'gruen');
    assert.equal(
      await page.getByTestId('kartei-organisch').innerText(),
      `Organischer N: 180 kg/ha (zur Orientierung — ${farmAverage})`,
    );

    // Another 20 kg of slurry: no limit hint, the figure after it named the same way.
    await page.locator('#massnahme-art').selectOption('DUENGUNG');
    await page.locator('#massnahme-duengerArt').selectOption('ORGANISCH');
    await page.locator('#massnahme-stickstoffGesamt').fill('20');
    const check = page.getByTestId('duengebedarf-check');
    await check
      .getByTestId('duengebedarf-check-organisch')
      .getByText(`Organischer N: 200 kg/ha (zur Orientierung — ${farmAverage})`)
      .waitFor();
    await check.getByText('Keine Hinweise für diese Düngung.').waitFor();
    await page.locator('#massnahme-stickstoffGesamt').fill('');
  });
});

describe('the smallest window', () => {
  test('a screen opened from the sidebar starts at its top', async () => {
    const { page } = session;
    await page.getByTestId('nav-dashboard').click();
    await page.getByTestId('dashboard-cockpit').waitFor();
    for (const [view, shown] of [
      ['schlagkartei', 'schlagkartei-table'],
      ['dashboard', 'dashboard-cockpit'],
      ['flaechen', 'view-flaechen'],
      ['schlagkartei', 'schlagkartei-table'],
    ]) {
      await scrollContentToBottom();
      assert.ok((await contentTop()) > 100, 'the screen before was scrolled down');
      await page.getByTestId(`nav-${view}`).click();
      await page.getByTestId(shown).waitFor();
      assert.equal(await contentTop(), 0, view);
    }
    // The same holds for the record card opened from the scrolled list.
    await scrollContentToBottom();
    await page.getByTestId('schlagkartei-open-schlag-nordweizen').click();
    await page.getByTestId('schlagkartei-detail').waitFor();
    assert.equal(await contentTop(), 0, 'the card');
    await page.getByRole('button', { name: '← Schlagkartei' }).click();
  });

  test('the record list fits its pane; "Öffnen" of every row is in view without scrolling sideways', async () => {
    const { page } = session;
    // Long crops, area marks and red lights with two causes on every other field.
    for (const s of await invoke('list_schlaege', { jahr: YEAR })) {
      if (s.name === 'Flurstück 699') continue;
      await invoke('upsert_schlag_jahr', { input: cropYear(s.id, { nitratbelastet: true, eutrophiert: true }) });
      await invoke('upsert_duengebedarf', { input: need(s.id, 80, 10) });
      await invoke('save_massnahme', { input: slurry(s.id, 180, 60, 20) });
    }
    await session.goto();
    await page.getByTestId('nav-schlagkartei').click();
    const table = page.getByTestId('schlagkartei-table');
    await table.getByText('Nitratbelastet').first().waitFor();
    const fit = await table.evaluate((el) => {
      const pane = el.parentElement.getBoundingClientRect();
      const opens = [...el.querySelectorAll('tbody button')].filter((b) => b.textContent === 'Öffnen');
      return {
        overflow: el.parentElement.scrollWidth - el.parentElement.clientWidth,
        opens: opens.length,
        outside: opens.filter((b) => {
          const r = b.getBoundingClientRect();
          return r.left < pane.left || r.right > pane.right;
        }).length,
      };
    });
    assert.deepEqual(fit, { overflow: 0, opens: 6, outside: 0 });
    await page.getByTestId('schlagkartei-open-schlag-nordweizen').click();
    await page.getByTestId('schlagkartei-detail').waitFor();
  });

  test('the field list and the parcel list fit their pane; every status reads whole on its lines, a short one titled whole', async () => {
    const { page } = session;
    await page.getByTestId('nav-schlaege').click();
    const fields = page.getByTestId('schlaege-table');
    await fields.getByText('Nitratbelastet').first().waitFor();
    assert.deepEqual(await fitOf(fields, ['Kartei', 'Bearbeiten']), { overflow: 0, outside: 0, actions: true });
    // Each line of a status on one line, none cut: two causes read as two whole lines.
    const lines = await fields.getByTestId('ampel-status').evaluateAll((cells) =>
      cells.flatMap((cell) =>
        [...cell.querySelectorAll('span.flex > span')].map((line) => ({
          text: line.textContent,
          oneLine: line.getClientRects().length === 1 && line.getBoundingClientRect().height < 24,
          whole:
            line.scrollWidth <= line.clientWidth + 1 &&
            cell.getBoundingClientRect().right <= cell.closest('td').getBoundingClientRect().right + 1,
          title: cell.getAttribute('title'),
        })),
      ),
    );
    assert.ok(
      lines.some((l) => l.text === 'Org. N-Grenze'),
      JSON.stringify(lines),
    );
    for (const line of lines) {
      assert.ok(line.oneLine && line.whole, `the line ${JSON.stringify(line)} reads whole`);
      if (line.text === 'Org. N-Grenze') assert.match(line.title, /Organische N-Grenze ausgeschöpft/);
    }

    await page.getByTestId('nav-flaechen').click();
    const parcels = page.getByTestId('flaechen-table');
    await parcels.getByTestId('flaeche-row').first().waitFor();
    assert.deepEqual(await fitOf(parcels, ['Bearbeiten']), { overflow: 0, outside: 0, actions: true });
    // The folded columns still sort, from under their neighbours' heads.
    await parcels.getByRole('button', { name: 'Nach Vertragspartner sortieren' }).click();
    assert.equal(
      await parcels
        .locator('th', { has: page.getByRole('button', { name: 'Nach Vertragspartner sortieren' }) })
        .getAttribute('aria-sort'),
      'ascending',
    );
  });
});

describe('the smallest window with a nitrogen need exceeded', () => {
  test('both field lists fit, and every status, the longest too, reads whole beside the action column', async () => {
    const { page } = session;
    // The longest status the program has: need, phosphate and the organic limit all exceeded on one field.
    const id = (await invoke('list_schlaege', { jahr: YEAR })).find((s) => s.name === 'Nordweizen').id;
    await invoke('upsert_schlag_jahr', { input: cropYear(id, { nitratbelastet: true }) });
    await invoke('upsert_duengebedarf', { input: need(id, 50, 10) });
    await invoke('save_massnahme', { input: slurry(id, 180, 100, 20) });
    const saldo = (await invoke('get_schlag_kartei', { schlagId: id, jahr: YEAR })).duengeSaldo;
    assert.deepEqual(
      [saldo.stickstoff.ueberschritten, saldo.phosphor.ueberschritten, saldo.organischerStickstoff.ausgeschoepft],
      [true, true, true],
    );
    await session.goto();
    for (const [view, table, links] of [
      ['schlaege', 'schlaege-table', ['Kartei', 'Bearbeiten']],
      ['schlagkartei', 'schlagkartei-table', ['Öffnen']],
    ]) {
      await page.getByTestId(`nav-${view}`).click();
      const list = page.getByTestId(table);
      await list.getByText('N überschritten').first().waitFor();
      const fit = await fitOf(list, links);
      assert.equal(fit.overflow, 0, `${view}: no sideways scrolling`);
      assert.equal(fit.outside, 0, `${view}: every row's action in view`);
      const cells = await list.locator('tbody tr').evaluateAll((rows) =>
        rows
          .filter((row) => row.querySelector('[data-testid="ampel-status"]'))
          .map((row) => {
            const status = row.querySelector('[data-testid="ampel-status"]');
            const action = row.querySelector('td.sticky');
            const lines = [...status.querySelectorAll('span.flex > span')];
            const nOffen = [...row.querySelectorAll('td')].find((td) =>
              /^(N überschritten|DBE fehlt)$/.test(td.textContent.trim()),
            );
            return {
              lines: lines.map((l) => l.textContent),
              whole: lines.every((l) => l.scrollWidth <= l.clientWidth + 1 && l.getClientRects().length === 1),
              clear: status.getBoundingClientRect().right <= action.getBoundingClientRect().left + 1,
              inCell: status.getBoundingClientRect().right <= status.closest('td').getBoundingClientRect().right + 1,
              title: status.getAttribute('title'),
              nOffenWhole: !nOffen || nOffen.scrollWidth <= nOffen.clientWidth + 1,
            };
          }),
      );
      const longest = cells.find((c) => c.lines.includes('N überschritten'));
      assert.ok(longest, `${view}: ${JSON.stringify(cells)}`);
      assert.deepEqual(longest.lines, ['N überschritten', 'P überschritten', 'Org. N-Grenze'], view);
      assert.equal(longest.title, 'N überschritten · P überschritten · Organische N-Grenze ausgeschöpft', view);
      for (const cell of cells) {
        assert.ok(cell.whole && cell.inCell && cell.nOffenWhole, `${view}: ${JSON.stringify(cell)} reads whole`);
        assert.ok(cell.clear, `${view}: ${JSON.stringify(cell)} does not run under the action column`);
      }
    }
  });
});

describe('what a screen shows', () => {
  test("the sidebar's farm card is named by its whole visible text", async () => {
    const { page } = session;
    await session.goto();
    const card = page.getByTestId('farm-card');
    await card.waitFor();
    const visible = (await card.innerText()).replace(/\s+/g, ' ').trim();
    const name = await card.getAttribute('aria-label');
    assert.ok(name.startsWith('Aktiver Betrieb: '), name);
    assert.ok(name.includes(visible), `"${name}" holds "${visible}"`);
    assert.match(visible, / ha · Betrieb bearbeiten$/);
  });

  test("a closed year's crop plan no longer calls its year planned", async () => {
    const { page } = session;
    const head = page.getByTestId('anbauplan-matrix').locator('thead');
    const past = YEAR - 1;
    await page.getByTestId('nav-anbauplanung').click();
    await head.getByText(`${YEAR}(geplant)`).waitFor();
    await invoke('set_erntejahr_geschlossen', { jahr: past, geschlossen: true });
    await session.goto();
    await page.getByTestId('nav-anbauplanung').click();
    await page.getByTestId(`jahr-chip-${past}`).click();
    await head.getByText(String(past), { exact: true }).waitFor();
    assert.equal(await head.getByText('(geplant)').count(), 0);
    await invoke('set_erntejahr_geschlossen', { jahr: past, geschlossen: false });
  });

  test("the map's buttons are titled in German", async () => {
    const { page } = session;
    await page.getByTestId('nav-schlaege').click();
    await page.getByTestId('schlag-edit-schlag-nordweizen').click();
    const map = page.getByTestId('schlag-editor').locator('.ol-viewport');
    await map.waitFor();
    const titles = await map.locator('.ol-control button').evaluateAll((buttons) => buttons.map((b) => b.title).sort());
    assert.deepEqual(titles, ['Drehung zurücksetzen', 'Quellen', 'Verkleinern', 'Vergrößern'].sort());
  });
});
