// The field record book as a farmer meets it, against the real back end on a
// fresh data directory with the demo farm: a field's card with its crop data,
// a fertilising with its booking hint, plant protection, a soil sample and the
// need assessment; one measure booked for three fields from the list and a
// need assessment for several; next season's crop planned with its GLÖZ 7
// verdict; the harvest year closed and reopened; and the plausibility finding
// after a parcel's area changed.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession, windowScreenshot } from './harness.mjs';
import { yearRowInput } from './inputs.mjs';

const YEAR = new Date().getFullYear();
const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const TODAY = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const de = (iso) => iso.split('-').reverse().join('.');
const EXPORT_ANSWER = /^(Command export_[a-z_]+ not found|Export abgebrochen\.)$/;

let session;

before(async () => {
  session = await openSession();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);
const invoke = async (cmd, args) => (await session.server.invoke(cmd, args)).json();
const card = (schlagId = 'schlag-nordweizen') => invoke('get_schlag_kartei', { schlagId, jahr: YEAR });
const schlagIdOf = async (name) => (await invoke('list_schlaege', { jahr: YEAR })).find((s) => s.name === name).id;

/** Clicks and waits for the command's answer. */
async function answered(cmd, click) {
  const { page } = session;
  const response = page.waitForResponse((r) => r.url().endsWith(`/invoke/${cmd}`));
  await click();
  return response;
}

/** Waits until a button can be pressed (a check may still be on its way). */
async function enabled(locator) {
  await locator.and(session.page.locator(':enabled')).waitFor();
}

/** Polls a condition of the test's own state until it holds. */
async function until(condition, timeout = 5000) {
  const start = Date.now();
  while (!condition()) {
    if (Date.now() - start > timeout) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const shot = (name, height) => windowScreenshot(session.page, name, height);

async function openList() {
  const { page } = session;
  await page.getByTestId('nav-schlagkartei').click();
  const back = page.getByRole('button', { name: '← Schlagkartei' });
  if (await back.isVisible()) await back.click();
  await page.getByTestId('view-schlagkartei').waitFor();
}

async function openCard(schlagId = 'schlag-nordweizen') {
  const { page } = session;
  await openList();
  await page.getByTestId(`schlagkartei-open-${schlagId}`).click();
  await page.getByTestId('schlagkartei-detail').waitFor();
}

describe('field record book', () => {
  test("a field's card: crop data keep the stored yield; a fertilising with its hint; plant protection, soil sample and need assessment", async () => {
    const { page } = session;
    // A yield stored another way (as the shape import or a sync would).
    const before = await card();
    await invoke('upsert_schlag_jahr', {
      input: {
        schlagId: before.id,
        jahr: YEAR,
        kultur: before.kultur,
        eppoCode: before.eppoCode,
        sorte: before.sorte,
        vorfrucht: before.vorfrucht,
        aussaatDatum: before.aussaatDatum,
        ernteDatum: before.ernteDatum,
        ertragDtHa: 81.5,
        zwischenfrucht: null,
        zwischenfruchtBis: null,
        notizen: null,
        nitratbelastet: false,
        eutrophiert: false,
      },
    });

    await session.goto();
    await page.getByTestId('sidebar').waitFor();
    await openCard();
    assert.equal(await page.getByTestId('kartei-name').textContent(), 'Nordweizen');
    assert.equal(await page.getByTestId('kartei-area').textContent(), `2,91 ha · ${YEAR}`);
    await page.getByText('Keine Nmin-Bestimmung für', { exact: false }).waitFor();

    // Crop data: the form has no yield, and saving keeps the stored one. A
    // polluted field keeps the limit of 170, per field.
    await page
      .getByText(
        'Manuelle Zuordnung pro Erntejahr. Nitratbelastete Schläge: 170 kg N org./ha je Schlag (statt im Betriebsdurchschnitt).',
      )
      .waitFor();
    await page.locator('#kultur-sorte').fill('Fenomen');
    await page.getByLabel('Nitratbelastetes (rotes) Gebiet').check();
    await answered('upsert_schlag_jahr', () => page.getByTestId('schlagjahr-save').click());
    await page.getByTestId('schlagkartei-detail').getByText('Nitratbelastet', { exact: true }).waitFor();
    assert.equal(sent('upsert_schlag_jahr').at(-1).args.input.ertragDtHa, 81.5);
    const afterCrop = await card();
    assert.equal(afterCrop.ertragDtHa, 81.5);
    assert.equal(afterCrop.sorte, 'Fenomen');
    assert.equal(afterCrop.nitratbelastet, true);

    // A fertilising beyond the need: the check's hint must be acknowledged, and
    // a change of the fertiliser kind takes the acknowledgement back.
    const form = page.getByTestId('massnahme-form');
    assert.equal(await page.locator('#massnahme-art').inputValue(), 'DUENGUNG');
    assert.equal(await page.locator('#massnahme-datum').inputValue(), de(TODAY));
    await page.locator('#massnahme-bezeichnung').fill('Schweinegülle');
    await page.locator('#massnahme-stickstoffGesamt').fill('240');
    await page.locator('#massnahme-verfuegbarerStickstoff').fill('200');
    await page.locator('#massnahme-duengerMenge').fill('20');
    const warnings = page.getByTestId('duengebedarf-check-warnings');
    await warnings.getByText('Der Stickstoffbedarf würde durch diese Düngung überschritten.').waitFor();
    await page.getByTestId('duengebedarf-check-status').getByText('N überschritten').waitFor();
    const save = page.getByTestId('massnahme-save');
    assert.equal(await save.isDisabled(), true);
    const tick = page.getByLabel('Hinweise gelesen — trotzdem speichern');
    await tick.check();
    await enabled(save);
    await page.locator('#massnahme-duengerArt').selectOption('MINERALISCH');
    assert.equal(await tick.isChecked(), false);
    assert.equal(await save.isDisabled(), true);
    await warnings.getByText('Der Stickstoffbedarf würde durch diese Düngung überschritten.').waitFor();
    await tick.check();
    await enabled(save);
    await answered('save_massnahme', () => save.click());
    await page.getByTestId('massnahmen-list').getByText('Schweinegülle').waitFor();
    assert.equal(await page.locator('#massnahme-bezeichnung').inputValue(), '', 'the form returns to a new measure');
    await page.getByTestId('kartei-saldo').getByText('Offen überschritten', { exact: false }).waitFor();

    // Plant protection: every field of its own is required.
    await page.locator('#massnahme-art').selectOption('PFLANZENSCHUTZ');
    assert.equal(await form.getByTestId('duengebedarf-check').count(), 0);
    await page.locator('#massnahme-bezeichnung').fill('Herbizid Frühjahr');
    await page.locator('#massnahme-wirkstoff').fill('Fluroxypyr');
    await page.locator('#massnahme-zulassungsnummer').fill('006234-00');
    await page.locator('#massnahme-anwender').fill('K. Schmidt');
    await page.locator('#massnahme-indikation').fill('Klettenlabkraut');
    await page.locator('#massnahme-wartezeitTage').fill('35');
    await page.locator('#massnahme-aufwandmenge').fill('2.5');
    const psmCount = sent('save_massnahme').length;
    await save.click();
    assert.equal(sent('save_massnahme').length, psmCount, 'without a BBCH stage nothing is sent');
    await page.locator('#massnahme-bbchStadium').fill('31');
    await answered('save_massnahme', () => save.click());
    await page.getByTestId('massnahmen-list').getByText('Herbizid Frühjahr').waitFor();
    assert.deepEqual(
      (({ art, bbchStadium, wartezeitTage, mengeProHa, mengeEinheit, duengerArt, stickstoffGesamtKgHa }) => ({
        art,
        bbchStadium,
        wartezeitTage,
        mengeProHa,
        mengeEinheit,
        duengerArt,
        stickstoffGesamtKgHa,
      }))(sent('save_massnahme').at(-1).args.input),
      {
        art: 'PFLANZENSCHUTZ',
        bbchStadium: '31',
        wartezeitTage: 35,
        mengeProHa: 2.5,
        mengeEinheit: 'l/ha',
        duengerArt: null,
        stickstoffGesamtKgHa: null,
      },
    );

    // A soil sample: an empty value is the form's own error; then the Nmin warning goes.
    const probeDatum = `${YEAR}-02-20`;
    await page.locator('#probe-probeDatum').fill(probeDatum);
    await page.getByTestId('bodenprobe-save').click();
    await page.getByTestId('kartei-form-error').getByText('Wert fehlt').waitFor();
    await page.locator('#probe-wert').fill('42');
    await answered('save_bodenprobe', () => page.getByTestId('bodenprobe-save').click());
    await page
      .getByTestId('bodenproben-list')
      .getByText(`${de(probeDatum)} · 42 kg/ha · 0–90 cm`)
      .waitFor();
    await page.getByText('Keine Nmin-Bestimmung für', { exact: false }).waitFor({ state: 'detached' });

    // The need assessment takes the sample's Nmin over and shows the net need.
    await page.getByRole('button', { name: `Nmin aus letzter Probe übernehmen (${de(probeDatum)})` }).click();
    assert.equal(await page.locator('#dbe-nmin').inputValue(), '42');
    assert.equal(await page.locator('#dbe-methodeQuelle').inputValue(), 'Bodenprobe');
    await page.locator('#dbe-stickstoffBedarf').fill('');
    await page.getByTestId('duengebedarf-save').click();
    await page.getByTestId('kartei-form-error').getByText('N-Bedarf fehlt').waitFor();
    await page.getByLabel('N-Bedarf vor Nmin-Abzug (kg/ha) *').fill('170');
    await page.getByTestId('dbe-nach-nmin').getByText('nach Nmin-Abzug: 128 kg N/ha', { exact: true }).waitFor();
    await page
      .getByText('§13a N-Abschlag (Anzeige): −34 kg/ha (20 % vom N-Bedarf im nitratbelasteten Gebiet)')
      .waitFor();
    await answered('upsert_duengebedarf', () => page.getByTestId('duengebedarf-save').click());
    assert.equal((await card()).duengebedarf.nminKgHa, 42);

    // The balance judges against the net need, and so does the fertilising check.
    await page.getByTestId('kartei-saldo').getByText('Ermittelt 128 kg/ha', { exact: false }).waitFor();
    assert.equal((await card()).duengeSaldo.stickstoff.ermitteltKgHa, 128);
    await page.locator('#massnahme-art').selectOption('DUENGUNG');
    await page.locator('#massnahme-stickstoffGesamt').fill('10');
    await until(() => sent('preview_duengung_booking_cmd').some((c) => c.args.input.stickstoffBedarfKgHa === 128));
    await page.locator('#massnahme-stickstoffGesamt').fill('');

    // Removing the assessment asks first; declined, nothing is sent.
    session.dialogs.length = 0;
    await page.getByTestId('duengebedarf-delete').click();
    await until(() => session.dialogs.length === 1);
    await page.getByTestId('duengebedarf-delete').getByText('DBE entfernen').waitFor();
    assert.deepEqual(session.dialogs, [{ type: 'confirm', message: 'Düngungsbedarfsermittlung wirklich löschen?' }]);
    assert.deepEqual(sent('delete_duengebedarf'), []);

    // The export answers as it can: until the exports exist, their text is the error.
    await session.server.request('POST', '/test/dialog', { path: null });
    await page.getByTestId('kartei-export-schlag').click();
    assert.match(await page.getByTestId('kartei-export-err').locator('span').textContent(), EXPORT_ANSWER);
    await shot('recordbook-card.png', 3300);
    assert.deepEqual(session.pageErrors, []);
  });

  test('the need is typed as the need sheet gives it before Nmin, and the need after Nmin shows beside it as it is typed', async () => {
    const { page } = session;
    const saves = sent('upsert_duengebedarf').length;
    await openCard();
    const need = page.getByLabel('N-Bedarf vor Nmin-Abzug (kg/ha) *');
    const nmin = page.locator('#dbe-nmin');
    const after = page.getByTestId('dbe-nach-nmin');
    // The stored assessment: 170 before Nmin, 42 Nmin.
    assert.equal(await need.inputValue(), '170');
    await after.getByText('nach Nmin-Abzug: 128 kg N/ha', { exact: true }).waitFor();
    for (const [typedNeed, typedNmin, shown] of [
      ['180', '42', 'nach Nmin-Abzug: 138 kg N/ha'],
      ['180', '', 'nach Nmin-Abzug: 180 kg N/ha'],
      ['180', '200', 'nach Nmin-Abzug: 0 kg N/ha'],
      ['150.5', '20', 'nach Nmin-Abzug: 130,5 kg N/ha'],
    ]) {
      await need.fill(typedNeed);
      await nmin.fill(typedNmin);
      await after.getByText(shown, { exact: true }).waitFor();
    }
    await need.fill('');
    assert.equal(await after.count(), 0, 'no figure without a need');
    // Back to what is stored, so nothing typed is left on the card.
    await need.fill('170');
    await nmin.fill('42');
    await after.getByText('nach Nmin-Abzug: 128 kg N/ha', { exact: true }).waitFor();
    assert.equal(sent('upsert_duengebedarf').length, saves, 'typing sends nothing');
  });

  test('a card that arrives after the year was changed again is not shown', async () => {
    const { page } = session;
    await openCard();
    const detail = page.getByTestId('schlagkartei-detail');
    await detail.and(page.locator(`[data-jahr="${YEAR}"]`)).waitFor();

    // Hold back the previous year's card until the current one is shown again.
    let release;
    const released = new Promise((resolve) => (release = resolve));
    const lateDelivered = page.waitForResponse(
      (r) => r.url().endsWith('/invoke/get_schlag_kartei') && JSON.parse(r.request().postData()).jahr === YEAR - 1,
    );
    const hold = async (route) => {
      if (JSON.parse(route.request().postData()).jahr !== YEAR - 1) return route.continue();
      const response = await route.fetch();
      await released;
      return route.fulfill({ response });
    };
    await page.route('**/invoke/get_schlag_kartei', hold);
    try {
      await page.getByTestId(`jahr-chip-${YEAR - 1}`).click();
      await page.getByTestId('kartei-loading').waitFor();
      await answered('get_schlag_kartei', () => page.getByTestId(`jahr-chip-${YEAR}`).click());
      await detail.and(page.locator(`[data-jahr="${YEAR}"]`)).waitFor();
      release();
      await lateDelivered;
      // Let the page take the late answer and draw once more.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
      assert.equal(await detail.getAttribute('data-jahr'), String(YEAR));
      assert.equal(await page.getByTestId('kartei-area').textContent(), `2,91 ha · ${YEAR}`);
    } finally {
      release();
      await page.unroute('**/invoke/get_schlag_kartei', hold);
    }
  });

  test('the list books one measure for three fields and one need assessment for several', async () => {
    const { page } = session;
    await openList();
    await page.getByTestId('schlagkartei-table').waitFor();
    await page.getByText('1 Flurstück ist keinem Schlag zugewiesen.').waitFor();
    await shot('recordbook-list.png');

    await session.server.request('POST', '/test/dialog', { path: null });
    await page.getByTestId('schlagkartei-export-csv').click();
    assert.match(await page.getByTestId('banner-err').locator('span').textContent(), EXPORT_ANSWER);
    await page.getByTestId('banner-err').getByRole('button', { name: 'Schließen' }).click();

    for (const name of ['Flurstück 699', 'Flurstück 700', 'Flurstück 701'])
      await page.getByLabel(`${name} auswählen`).check();
    await page.getByRole('button', { name: 'Düngebedarf ermitteln (3)' }).waitFor();
    await page.getByRole('button', { name: 'Maßnahme buchen (3)' }).click();
    const dialog = page.getByTestId('sammel-massnahme-dialog');
    await dialog.getByText(`3 Schläge · ${YEAR}`).waitFor();
    assert.equal(await page.locator('#sammel-datum').inputValue(), de(TODAY));
    await page.locator('#sammel-bezeichnung').fill('Kalkammonsalpeter');
    await page.locator('#sammel-duengerArt').selectOption('MINERALISCH');
    await page.locator('#sammel-stickstoffGesamt').fill('27');
    const hints = dialog.getByTestId('sammel-hinweise');
    await hints.getByText('Hinweise für 3 Schläge:').waitFor();
    await hints.getByText('Flurstück 699: Keine DBE (DüV §4)', { exact: false }).waitFor();
    const send = dialog.getByTestId('sammel-massnahme-save');
    assert.equal(await send.textContent(), '3 Maßnahmen anlegen');
    assert.equal(await send.isDisabled(), true);
    await dialog.getByLabel('Hinweise gelesen — trotzdem speichern').check();
    await shot('recordbook-bulk-massnahme.png');
    await answered('save_bulk_massnahmen', () => send.click());
    await page.getByTestId('banner-ok').getByText('3 Maßnahmen angelegt (3 Hinweise).').waitFor();
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(sent('save_bulk_massnahmen').at(-1).args.input.schlagIds.length, 3);
    assert.equal(await page.getByRole('button', { name: /Maßnahme buchen/ }).count(), 0, 'the selection is cleared');
    await page
      .getByTestId(`schlagkartei-row-${await schlagIdOf('Flurstück 699')}`)
      .getByText(`1 · ${de(TODAY)}`)
      .waitFor();

    // The need for two fields without one; the third already has its assessment.
    for (const name of ['Flurstück 699', 'Flurstück 700', 'Nordweizen'])
      await page.getByLabel(`${name} auswählen`).check();
    await page.getByRole('button', { name: 'Düngebedarf ermitteln (3)' }).click();
    const dbe = page.getByTestId('sammel-duengebedarf-dialog');
    await dbe.getByText('1 Schlag haben bereits eine DBE:').waitFor();
    assert.equal(await dbe.getByRole('textbox', { name: /^Kultur / }).count(), 2);
    await dbe.getByRole('columnheader', { name: 'N-Bedarf vor Nmin-Abzug (kg/ha) *' }).waitFor();
    await dbe.getByLabel('Bestehende DBE überschreiben').check();
    assert.equal(await dbe.getByLabel('N Nordweizen', { exact: true }).inputValue(), '170');
    await dbe
      .getByTestId(`sammel-dbe-row-schlag-nordweizen`)
      .getByText('nach Nmin-Abzug: 128 kg N/ha', { exact: true })
      .waitFor();
    await dbe.getByLabel('Bestehende DBE überschreiben').uncheck();
    await dbe.getByLabel('Kultur Flurstück 699').fill('Grünland');
    await dbe.getByLabel('N Flurstück 699', { exact: true }).fill('120');
    // Each row shows its need after Nmin as it is typed.
    const row699 = dbe.getByTestId(`sammel-dbe-row-${await schlagIdOf('Flurstück 699')}`);
    const nmin699 = dbe.getByLabel('Nmin Flurstück 699', { exact: true });
    const nminStart = await nmin699.inputValue();
    await nmin699.fill('35');
    await row699.getByText('nach Nmin-Abzug: 85 kg N/ha', { exact: true }).waitFor();
    await nmin699.fill(nminStart);
    await row699.getByText(`nach Nmin-Abzug: ${120 - Number(nminStart || 0)} kg N/ha`, { exact: true }).waitFor();
    await dbe.getByLabel('Kultur Flurstück 700').fill('Grünland');
    await dbe.getByTestId('sammel-duengebedarf-save').click();
    await dbe.getByTestId('sammel-error').getByText('N-Bedarf fehlt (Flurstück 700)').waitFor();
    await dbe.getByLabel('N Flurstück 700', { exact: true }).fill('110');
    await shot('recordbook-bulk-duengebedarf.png');
    await answered('save_bulk_duengebedarf', () => dbe.getByRole('button', { name: '2 DBE speichern' }).click());
    await page.getByTestId('banner-ok').getByText('2 Düngebedarfsermittlungen gespeichert.').waitFor();
    assert.deepEqual(sent('save_bulk_duengebedarf').at(-1).args.input.overwriteExisting, false);
    assert.equal((await card(await schlagIdOf('Flurstück 700'))).duengebedarf.stickstoffBedarfKgHa, 110);
  });

  test("next season's crop planned for a field, with its GLÖZ 7 verdict", async () => {
    const { page } = session;
    const id = await schlagIdOf('Flurstück 702');
    const year = (jahr, kultur) => yearRowInput({ schlagId: id, jahr, kultur });
    // This year's variety, yield, notes and mark, stored another way (as a sync would).
    await invoke('upsert_schlag_jahr', {
      input: { ...year(YEAR, 'Hafer'), sorte: 'Max', ertragDtHa: 55, notizen: 'Hanglage', eutrophiert: true },
    });
    // Last year's grain maize on another field: a maize is the main crop Mais in every year.
    const nachbar = await schlagIdOf('Flurstück 701');
    await invoke('upsert_schlag_jahr', { input: { ...year(YEAR - 1, 'Körnermais'), schlagId: nachbar } });
    const row = page.getByTestId(`anbauplan-row-${id}`);
    const plan = async (jahr, kultur) => {
      await answered('get_schlag_kartei', () => page.getByTestId(`anbauplan-plan-${id}`).click());
      await row.getByLabel(`Kultur ${jahr} für Flurstück 702`).fill(kultur);
      await answered('get_anbauplan', () => page.getByTestId(`anbauplan-save-${id}`).click());
    };

    // The two seasons before, entered on this screen for their own years.
    await page.getByTestId('nav-anbauplanung').click();
    for (const past of [YEAR - 2, YEAR - 1]) {
      await page.getByTestId(`jahr-chip-${past}`).click();
      await page.getByRole('heading', { name: `Fruchtwechsel-Status ${past}` }).waitFor();
      await plan(past, 'Winterweizen');
    }
    await page.getByTestId(`jahr-chip-${YEAR}`).click();
    await page.getByTestId('anbauplanung').waitFor();
    await page.getByRole('heading', { name: `Fruchtwechsel-Status ${YEAR}` }).waitFor();
    await page
      .getByTestId(`anbauplan-cell-${id}-${YEAR - 1}`)
      .getByText('Winterweizen', { exact: true })
      .waitFor();
    assert.equal(await page.getByTestId(`anbauplan-gloez-${id}`).textContent(), 'Fruchtwechsel erfüllt');
    await page
      .getByTestId(`anbauplan-cell-${nachbar}-${YEAR - 1}`)
      .getByText('Hauptkultur: Mais')
      .waitFor();
    // The demo farm has less than 10 ha of arable land.
    await page
      .getByText('Hinweis: Betriebe mit höchstens 10 ha Ackerland sind vom Fruchtwechsel nach GLÖZ 7 ausgenommen.')
      .waitFor();

    // Wheat a third time breaks the rotation.
    await plan(YEAR, 'Winterweizen');
    await page.getByTestId(`anbauplan-gloez-${id}`).getByText('GLÖZ-7-Verstoß').waitFor();
    await row.getByText('1 Hauptkultur', { exact: true }).waitFor();

    await answered('get_schlag_kartei', () => page.getByTestId(`anbauplan-plan-${id}`).click());
    assert.equal(await row.getByLabel(`Kultur ${YEAR} für Flurstück 702`).inputValue(), 'Winterweizen');
    await row.getByLabel(`Kultur ${YEAR} für Flurstück 702`).fill(' Silomais ');
    await row.getByLabel(`Zwischenfrucht ${YEAR} für Flurstück 702`).fill('Senf');
    await shot('recordbook-anbauplanung.png');
    await answered('get_anbauplan', () => page.getByTestId(`anbauplan-save-${id}`).click());
    await page.getByTestId(`anbauplan-gloez-${id}`).getByText('Fruchtwechsel erfüllt').waitFor();
    const cell = page.getByTestId(`anbauplan-cell-${id}-${YEAR}`);
    await cell.getByText('Silomais', { exact: true }).waitFor();
    await cell.getByText('ZF: Senf').waitFor();
    await cell.getByText('Hauptkultur: Mais').waitFor();
    await page.getByTestId('anbauplan-anteile').getByText(`Anbauverhältnis ${YEAR}`).waitFor();

    // Every other value of the year passes through unchanged.
    const kept = await card(id);
    assert.deepEqual(
      [kept.kultur, kept.zwischenfrucht, kept.sorte, kept.ertragDtHa, kept.schlagJahrNotizen, kept.eutrophiert],
      ['Silomais', 'Senf', 'Max', 55, 'Hanglage', true],
    );
  });

  test('a closed harvest year turns every form read-only and locks its chip, until it is reopened', async () => {
    const { page } = session;
    await openList();
    await page.getByLabel('Flurstück 701 auswählen').check();
    await page.getByRole('button', { name: 'Maßnahme buchen (1)' }).waitFor();

    session.dialogs.length = 0;
    session.dialogAnswers.push(true);
    await answered('set_erntejahr_geschlossen', () =>
      page.getByRole('button', { name: `Erntejahr ${YEAR} abschließen` }).click(),
    );
    assert.deepEqual(session.dialogs, [
      {
        type: 'confirm',
        message:
          'Erntejahr abschließen?\n\nFür dieses Erntejahr können danach keine neuen Einträge mehr angelegt und bestehende Daten in der Schlagkartei (Kultur, Düngebedarf, Maßnahmen, Bodenproben) nicht mehr geändert oder gelöscht werden.\n\nPDF-Export und die Anzeige bleiben möglich. Sie können das Erntejahr später wieder öffnen.',
      },
    ]);
    const chip = page.getByTestId(`jahr-chip-${YEAR}`);
    await chip.getByText(`${YEAR} 🔒`).waitFor();
    assert.equal(await chip.getAttribute('title'), `Erntejahr ${YEAR} abgeschlossen`);
    await page.getByText(`Erntejahr ${YEAR} abgeschlossen`, { exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: /Maßnahme buchen|Düngebedarf ermitteln/ }).count(), 0);
    assert.equal(await page.getByLabel('Flurstück 701 auswählen').isChecked(), true, 'the selection stays');
    assert.equal(await page.getByTestId('schlagkartei-export-pdf').isEnabled(), true);

    await page.getByTestId('schlagkartei-open-schlag-nordweizen').click();
    const detail = page.getByTestId('schlagkartei-detail');
    await detail
      .getByText(`Erntejahr ${YEAR} ist abgeschlossen — Einträge können nur gelesen und exportiert werden.`)
      .waitFor();
    assert.equal(await page.locator('#kultur-sorte').isDisabled(), true);
    assert.equal(await page.getByTestId('schlagjahr-save').isDisabled(), true);
    assert.equal(await page.locator('#dbe-stickstoffBedarf').isDisabled(), true);
    assert.equal(await page.getByTestId('duengebedarf-delete').count(), 0);
    assert.equal(await page.getByTestId('bodenprobe-form').count(), 0);
    assert.equal(await page.getByTestId('massnahme-form').count(), 0);
    assert.equal(await detail.getByRole('button', { name: /^(Bearbeiten|Löschen)$/ }).count(), 0);
    await page.getByTestId('massnahmen-list').getByText('Schweinegülle').waitFor();
    assert.equal(await page.getByTestId('kartei-export-schlag').isEnabled(), true);
    await page.getByTestId(`jahr-chip-${YEAR}`).getByText(`${YEAR} 🔒`).waitFor();

    session.dialogs.length = 0;
    session.dialogAnswers.push(true);
    await answered('set_erntejahr_geschlossen', () =>
      page.getByRole('button', { name: 'Erntejahr wieder öffnen' }).click(),
    );
    assert.deepEqual(session.dialogs, [
      {
        type: 'confirm',
        message:
          'Erntejahr wieder öffnen?\n\nÄnderungen an Schlagkartei-Daten für dieses Erntejahr werden wieder erlaubt.',
      },
    ]);
    await page.getByTestId('massnahme-form').waitFor();
    assert.equal(await page.locator('#kultur-sorte').isEnabled(), true);
    assert.equal(await page.getByTestId(`jahr-chip-${YEAR}`).textContent(), String(YEAR));
  });

  test("after a parcel's area changed, its field's findings are recalculated or ignored", async () => {
    const { page } = session;
    await page.getByTestId('nav-flaechen').click();
    await page.getByTestId('view-flaechen').waitFor();
    await page
      .getByTestId('flaeche-row')
      .filter({ hasText: 'Flurstück 675' })
      .getByRole('button', { name: 'Bearbeiten' })
      .click();
    await page.getByTestId('flaeche-form').waitFor();
    await page.locator('#flaeche-groesseHa').fill('4.42');
    await answered('save_flaeche', () => page.getByTestId('flaeche-save').click());
    await page.getByTestId('view-flaechen').waitFor();

    await page.getByTestId('nav-schlaege').click();
    await page.getByRole('button', { name: 'Plausibilität prüfen' }).click();
    const dialog = page.getByTestId('plausibilitaet-dialog');
    await dialog.getByText('Maßnahmen, deren erfasste Flächenbasis von der aktuellen Schlaggröße abweicht.').waitFor();
    const findings = await invoke('list_plausibilitaets_probleme', {});
    const guelle = findings.find((f) => f.bezeichnung === 'Schweinegülle');
    const herbizid = findings.find((f) => f.bezeichnung === 'Herbizid Frühjahr');
    assert.ok(guelle && herbizid, JSON.stringify(findings));
    const four = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 4 });
    const entry = dialog.getByTestId(`plausibilitaet-${guelle.massnahmeId}`);
    await entry
      .getByText(
        `Erfasst mit ${four.format(guelle.flaecheHaBeiErfassung)} ha, Schlag jetzt ${four.format(guelle.aktuelleFlaecheHa)} ha — aktuell 20,00 m³/ha, empfohlen ${four.format(guelle.empfohleneMengeProHa)} m³/ha.`,
      )
      .waitFor();
    // The measure's date in German form, as everywhere on screen.
    await entry.getByText(de(guelle.datum), { exact: true }).waitFor();
    assert.doesNotMatch(await dialog.innerText(), /\d{4}-\d{2}-\d{2}/);
    await shot('recordbook-plausibilitaet.png');

    // Recalculating asks first; only "Bestätigen" writes.
    await entry.getByRole('button', { name: 'Menge/ha neu berechnen' }).click();
    await entry.getByText(`Menge/ha wirklich auf ${four.format(guelle.empfohleneMengeProHa)} m³/ha ändern?`).waitFor();
    await entry.getByRole('button', { name: 'Abbrechen' }).click();
    assert.deepEqual(sent('recalculate_massnahme_menge_pro_ha'), []);
    await entry.getByRole('button', { name: 'Menge/ha neu berechnen' }).click();
    await answered('recalculate_massnahme_menge_pro_ha', () =>
      entry.getByRole('button', { name: 'Bestätigen' }).click(),
    );
    await entry.waitFor({ state: 'detached' });
    assert.deepEqual(sent('recalculate_massnahme_menge_pro_ha')[0].args, {
      massnahmeId: guelle.massnahmeId,
      confirm: true,
    });

    const other = dialog.getByTestId(`plausibilitaet-${herbizid.massnahmeId}`);
    await answered('ignore_plausibilitaets_problem', () => other.getByRole('button', { name: 'Ignorieren' }).click());
    await other.waitFor({ state: 'detached' });
    if (findings.length === 2) {
      await dialog
        .getByText('Keine Abweichungen gefunden — alle Maßnahmen passen zur aktuellen Schlaggröße.')
        .waitFor();
    }
    await dialog.getByRole('button', { name: 'Schließen', exact: true }).last().click();

    const massnahme = (await card()).massnahmen.find((m) => m.id === guelle.massnahmeId);
    assert.equal(massnahme.mengeProHa, guelle.empfohleneMengeProHa);
    assert.deepEqual(
      await invoke('list_plausibilitaets_probleme', {}),
      findings.filter((f) => ![guelle, herbizid].includes(f)),
    );
    assert.deepEqual(session.pageErrors, []);
  });
});

describe('what the balance rests on', () => {
  test('grassland keeps its need without Nmin, and an assessment for another crop names both crops', async () => {
    const { page } = session;
    const id = await schlagIdOf('Flurstück 700'); // grassland only
    await invoke('upsert_schlag_jahr', { input: { schlagId: id, jahr: YEAR, kultur: 'Wiese' } });
    await invoke('upsert_duengebedarf', {
      input: {
        schlagId: id,
        jahr: YEAR,
        kultur: 'Winterraps',
        stickstoffBedarfKgHa: 200,
        ermitteltAm: `${YEAR}-02-01`,
        nminKgHa: 40,
      },
    });
    const stored = await card(id);
    assert.equal(stored.nurGruenland, true);
    assert.equal(stored.duengeSaldo.stickstoff.ermitteltKgHa, 200);

    // Written past the page: it reads anew.
    await session.goto();
    await openList();
    await page
      .getByTestId(`schlagkartei-row-${id}`)
      .getByTestId('liste-dbe-kultur')
      .getByText('DBE für Winterraps, angebaut Wiese')
      .waitFor();
    await openCard(id);
    const notes = page.getByTestId('kartei-saldo-hinweis');
    await notes.first().waitFor();
    assert.deepEqual(await notes.allTextContents(), [
      'DBE für Winterraps, angebaut Wiese',
      'Nmin wird auf Grünland nicht abgezogen',
    ]);
    const form = page.getByTestId('duengebedarf-form');
    assert.equal(await form.getByTestId('dbe-nmin-gruenland').textContent(), 'Nmin wird auf Grünland nicht abgezogen');
    assert.equal(await form.getByTestId('dbe-nach-nmin').count(), 0);
    assert.deepEqual(session.pageErrors, []);
  });
});
