// What the screens show in the smallest window (1024 × 700), against the real
// back end with the demo farm: a red light names the cause that holds, on the
// record card and in the lists, and outside a red area a field's organic
// figure only informs; every screen opened from the sidebar starts at its
// top; the record list fits its pane, "Öffnen" of every row in view.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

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

const cropYear = (schlagId, over = {}) => ({
  schlagId, jahr: YEAR, kultur: 'Winterweizen', eppoCode: null, sorte: null, vorfrucht: 'Zuckerrüben', aussaatDatum: null,
  ernteDatum: null, ertragDtHa: null, zwischenfrucht: null, zwischenfruchtBis: null, notizen: null, nitratbelastet: false,
  eutrophiert: false, ...over,
});
const need = (schlagId, stickstoffBedarfKgHa, phosphorBedarfKgHa = null) => ({
  schlagId, jahr: YEAR, kultur: 'Winterweizen', zielertragDtHa: null, stickstoffBedarfKgHa, phosphorBedarfKgHa,
  ermitteltAm: `${YEAR}-02-01`, methodeQuelle: null, nminKgHa: null,
});
const slurry = (schlagId, stickstoffGesamtKgHa, verfuegbarerStickstoffKgHa, phosphorKgHa = null) => ({
  schlagId, jahr: YEAR, massnahmeId: null, art: 'DUENGUNG', datum: `${YEAR}-03-10`, bezeichnung: 'Rindergülle',
  duengerArt: 'ORGANISCH', mengeProHa: 30, mengeEinheit: 'm³/ha', stickstoffGesamtKgHa, phosphorKgHa,
  verfuegbarerStickstoffKgHa, zulassungsnummer: null, bbchStadium: null, wirkstoff: null, indikation: null,
  wartezeitTage: null, anwender: null, ertragDtHa: null, notizen: null,
});

const contentTop = () => session.page.getByTestId('content').evaluate((el) => el.scrollTop);
const scrollContentToBottom = () => session.page.getByTestId('content').evaluate((el) => el.scrollTo(0, el.scrollHeight));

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
      [saldo.ampel, saldo.dbeFehlt, saldo.stickstoff.ueberschritten, saldo.phosphor.ueberschritten, saldo.organischerStickstoff.ausgeschoepft],
      ['rot', false, false, false, true],
      'the back end makes it red by the organic limit alone',
    );

    await session.goto();
    await page.getByTestId('nav-schlagkartei').click();
    // The row's status cell names the cause, and only that.
    const statusOf = async (list) => {
      const row = page.getByTestId(`${list}-row-${id}`);
      await row.waitFor();
      const text = await row.locator('td').filter({ hasText: 'Ampel:' }).innerText();
      return text.replace(/\s+/g, ' ').trim();
    };
    assert.equal(await statusOf('schlagkartei'), 'Ampel: Organische N-Grenze ausgeschöpft');

    await page.getByTestId(`schlagkartei-open-${id}`).click();
    const light = page.getByTestId('kartei-ampel');
    await light.waitFor();
    assert.equal(await light.innerText(), 'Organische N-Grenze ausgeschöpft');
    assert.equal(await page.getByTestId('kartei-organisch').innerText(), 'Organischer N: 180 kg/ha von 170 kg/ha (Grenze ausgeschöpft)');

    await page.getByTestId('nav-schlaege').click();
    assert.equal(await statusOf('schlag'), 'Ampel: Organische N-Grenze ausgeschöpft');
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
    assert.equal(await page.getByTestId('kartei-organisch').innerText(), `Organischer N: 180 kg/ha (zur Orientierung — ${farmAverage})`);

    // Another 20 kg of slurry: no limit hint, the figure after it named the same way.
    await page.locator('#massnahme-art').selectOption('DUENGUNG');
    await page.locator('#massnahme-duengerArt').selectOption('ORGANISCH');
    await page.locator('#massnahme-stickstoffGesamt').fill('20');
    const check = page.getByTestId('duengebedarf-check');
    await check.getByTestId('duengebedarf-check-organisch').getByText(`Organischer N: 200 kg/ha (zur Orientierung — ${farmAverage})`).waitFor();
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
});
