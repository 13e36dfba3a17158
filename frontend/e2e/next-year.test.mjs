// Winter crops are sown in autumn for the next harvest year: on a December
// day the year chips offer next year, and its crop is planned, its sowing
// booked on the field's card and from the list, and its balance shown, all
// against the real back end with the demo farm.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

// December of the back end's own year, so that its year rule and the page agree.
const YEAR = new Date().getFullYear();
const NEXT = YEAR + 1;
const DECEMBER_DAY = `${YEAR}-12-16`;
const NORD = 'schlag-nordweizen';

let session;

before(async () => {
  session = await openSession();
  await session.page.clock.setFixedTime(new Date(YEAR, 11, 16, 10, 30));
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const invoke = async (cmd, args) => (await session.server.invoke(cmd, args)).json();
const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);

async function answered(cmd, click) {
  const response = session.page.waitForResponse((r) => r.url().endsWith(`/invoke/${cmd}`));
  await click();
  return response;
}

describe('the next harvest year', () => {
  test('every year selector offers next year first; the page starts in this year', async () => {
    const { page } = session;
    await session.goto();
    await page.getByTestId('cockpit-meta').getByText(`Erntejahr ${YEAR}`).waitFor();
    const chips = page.getByTestId('jahr-selector').getByRole('button');
    assert.deepEqual(await chips.allTextContents(), [NEXT, YEAR, YEAR - 1, YEAR - 2, YEAR - 3, YEAR - 4].map(String));
    assert.equal(await page.getByTestId(`jahr-chip-${YEAR}`).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.getByTestId(`jahr-chip-${NEXT}`).getAttribute('aria-pressed'), 'false');
  });

  test("next year's crop is planned and its sowing booked on the card", async () => {
    const { page } = session;
    await page.getByTestId('nav-anbauplanung').click();
    await answered('get_anbauplan', () => page.getByTestId(`jahr-chip-${NEXT}`).click());
    await page.getByRole('heading', { name: `Fruchtwechsel-Status ${NEXT}` }).waitFor();
    await answered('get_schlag_kartei', () => page.getByTestId(`anbauplan-plan-${NORD}`).click());
    await page.getByTestId(`anbauplan-row-${NORD}`).getByLabel(`Kultur ${NEXT} für Nordweizen`).fill('Winterraps');
    await answered('get_anbauplan', () => page.getByTestId(`anbauplan-save-${NORD}`).click());
    await page.getByTestId(`anbauplan-cell-${NORD}-${NEXT}`).getByText('Winterraps', { exact: true }).waitFor();
    // This year's wheat stays where it was.
    await page.getByTestId(`anbauplan-cell-${NORD}-${YEAR}`).getByText('Winterweizen', { exact: true }).waitFor();
    assert.equal(sent('upsert_schlag_jahr').at(-1).args.input.jahr, NEXT);

    // The record list keeps the chosen year and shows the planned crop; the card is next year's.
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByTestId(`schlagkartei-row-${NORD}`).getByText('Winterraps', { exact: true }).waitFor();
    assert.equal(await page.getByTestId(`jahr-chip-${NEXT}`).getAttribute('aria-pressed'), 'true');
    await page.getByTestId(`schlagkartei-open-${NORD}`).click();
    const detail = page.getByTestId('schlagkartei-detail');
    await detail.and(page.locator(`[data-jahr="${NEXT}"]`)).waitFor();
    await page.getByTestId('kartei-crop').getByText('Winterraps', { exact: false }).waitFor();
    await page
      .getByTestId('kartei-massnahmen')
      .getByRole('heading', { name: `Maßnahmen ${NEXT}` })
      .waitFor();

    // The sowing is dated today, in December, and booked for the harvest year it is sown for.
    await page.locator('#massnahme-art').selectOption('AUSSAAT');
    assert.equal(await page.locator('#massnahme-datum').inputValue(), `16.12.${YEAR}`);
    await page.locator('#massnahme-bezeichnung').fill('Winterraps Aussaat');
    await answered('save_massnahme', () => page.getByTestId('massnahme-save').click());
    await page.getByTestId('massnahmen-list').getByText('Winterraps Aussaat').waitFor();

    const card = await invoke('get_schlag_kartei', { schlagId: NORD, jahr: NEXT });
    assert.equal(card.jahr, NEXT);
    assert.equal(card.kultur, 'Winterraps');
    assert.deepEqual(
      card.massnahmen.map((m) => [m.art, m.datum, m.bezeichnung]),
      [['AUSSAAT', DECEMBER_DAY, 'Winterraps Aussaat']],
    );
    const thisYear = await invoke('get_schlag_kartei', { schlagId: NORD, jahr: YEAR });
    assert.equal(thisYear.kultur, 'Winterweizen');
    assert.equal(
      thisYear.massnahmen.some((m) => m.bezeichnung === 'Winterraps Aussaat'),
      false,
    );
  });

  test("the list books next year's sowing for two fields, and the balance is next year's", async () => {
    const { page } = session;
    await page.getByRole('button', { name: '← Schlagkartei' }).click();
    await page.getByTestId('schlagkartei-table').waitFor();
    for (const name of ['Flurstück 699', 'Flurstück 700']) await page.getByLabel(`${name} auswählen`).check();
    await page.getByRole('button', { name: 'Maßnahme buchen (2)' }).click();
    const dialog = page.getByTestId('sammel-massnahme-dialog');
    await dialog.getByText(`2 Schläge · ${NEXT}`).waitFor();
    await page.locator('#sammel-art').selectOption('AUSSAAT');
    assert.equal(await page.locator('#sammel-datum').inputValue(), `16.12.${YEAR}`);
    await page.locator('#sammel-bezeichnung').fill('Wintergerste Aussaat');
    await answered('save_bulk_massnahmen', () => dialog.getByTestId('sammel-massnahme-save').click());
    await page.getByTestId('banner-ok').getByText('2 Maßnahmen angelegt.').waitFor();
    assert.equal(sent('save_bulk_massnahmen').at(-1).args.input.jahr, NEXT);
    const list = await invoke('list_schlaege', { jahr: NEXT });
    const count = (name) => list.find((s) => s.name === name).massnahmenCount;
    assert.deepEqual([count('Flurstück 699'), count('Flurstück 700'), count('Nordweizen')], [1, 1, 1]);

    await page.getByTestId('nav-bilanz').click();
    const view = page.getByTestId('view-bilanz');
    await view
      .getByTestId('naehrstoffbilanz-card')
      .getByRole('heading', { name: `Nährstoffbilanz ${NEXT}` })
      .waitFor();
    assert.equal((await invoke('get_naehrstoffbilanz', { jahr: NEXT })).jahr, NEXT);
    assert.deepEqual(session.pageErrors, []);
  });
});
