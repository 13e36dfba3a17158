// A field's record card holds several forms at once. Saving one section
// (a soil sample, the crop data, the need assessment) shows the fresh card
// everywhere, yet what was typed and not yet saved in the other sections
// stays; only the saved section takes the stored values. Against the real
// back end with the demo farm.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, expectInputValue, holdCommand, openSession } from './harness.mjs';

const YEAR = new Date().getFullYear();
const NORD = 'schlag-nordweizen';

let session;

before(async () => {
  session = await openSession();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const card = async () => (await session.server.invoke('get_schlag_kartei', { schlagId: NORD, jahr: YEAR })).json();

async function answered(cmd, click) {
  const response = session.page.waitForResponse((r) => r.url().endsWith(`/invoke/${cmd}`));
  await click();
  return response;
}

// The record card of the northern field in this year, opened from the navigation.
async function openCardOfThisYear() {
  const { page } = session;
  await session.goto();
  await page.getByTestId('nav-schlagkartei').click();
  await page.getByTestId(`schlagkartei-open-${NORD}`).click();
  await page.locator(`[data-testid="schlagkartei-detail"][data-jahr="${YEAR}"]`).waitFor();
}

// A soil sample typed into the card's form and saved, its answer awaited.
async function saveSample(probeDatum, wert) {
  const { page } = session;
  await page.locator('#probe-probeDatum').fill(probeDatum);
  await page.locator('#probe-wert').fill(wert);
  await answered('save_bodenprobe', () => page.getByTestId('bodenprobe-save').click());
}

describe('unsaved input on the record card', () => {
  test('a save in one section keeps what was typed in the others', async () => {
    const { page } = session;
    await session.goto();
    await page.getByTestId('nav-schlagkartei').click();
    await page.getByTestId(`schlagkartei-open-${NORD}`).click();
    await page.getByTestId('schlagkartei-detail').waitFor();
    const value = (id) => page.locator(`#${id}`);
    await expectInputValue(value('kultur-sorte'), 'Tybalt');
    await expectInputValue(value('dbe-stickstoffBedarf'), '180');

    // Typed, not saved: the crop form, the need form and the measure form.
    await value('kultur-sorte').fill('RGT Reform');
    await value('kultur-notizen').fill('Hang oben nass');
    await value('dbe-stickstoffBedarf').fill('195');
    await value('dbe-methodeQuelle').fill('Eigene Berechnung');
    await value('massnahme-bezeichnung').fill('Kalkammonsalpeter');

    // A soil sample is saved: the card is fresh (the sample is listed), the typed input is still there.
    await saveSample(`${YEAR}-02-25`, '37');
    await page.getByTestId('bodenproben-list').getByText('37 kg/ha', { exact: false }).waitFor();
    await page.getByRole('button', { name: /^Nmin aus letzter Probe übernehmen/ }).waitFor();
    assert.equal(await value('kultur-sorte').inputValue(), 'RGT Reform');
    assert.equal(await value('kultur-notizen').inputValue(), 'Hang oben nass');
    assert.equal(await value('dbe-stickstoffBedarf').inputValue(), '195');
    assert.equal(await value('dbe-methodeQuelle').inputValue(), 'Eigene Berechnung');
    assert.equal(await value('massnahme-bezeichnung').inputValue(), 'Kalkammonsalpeter');
    assert.equal(await value('probe-wert').inputValue(), '', 'the saved section starts afresh');
    assert.equal((await card()).sorte, 'Tybalt', 'nothing else was saved');

    // The crop data are saved: that form shows what is stored, the need form keeps its input.
    await answered('upsert_schlag_jahr', () => page.getByTestId('schlagjahr-save').click());
    // The button reads so again once the fresh card is shown.
    await page
      .getByTestId('schlagjahr-save')
      .and(page.getByText('Kultur speichern', { exact: true }))
      .waitFor();
    const stored = await card();
    assert.deepEqual([stored.sorte, stored.schlagJahrNotizen], ['RGT Reform', 'Hang oben nass']);
    assert.equal(stored.duengebedarf.stickstoffBedarfKgHa, 180);
    assert.equal(await value('kultur-sorte').inputValue(), 'RGT Reform');
    assert.equal(await value('dbe-stickstoffBedarf').inputValue(), '195');
    assert.equal(await value('dbe-methodeQuelle').inputValue(), 'Eigene Berechnung');
    assert.equal(await value('massnahme-bezeichnung').inputValue(), 'Kalkammonsalpeter');

    // The need is saved while the crop form holds a new typed variety.
    await value('kultur-sorte').fill('Informer');
    await answered('upsert_duengebedarf', () => page.getByTestId('duengebedarf-save').click());
    // The balance shows the need after the assessment's Nmin of 35.
    await page.getByTestId('kartei-saldo').getByText('Ermittelt 160 kg/ha', { exact: false }).waitFor();
    const afterDbe = await card();
    assert.deepEqual(
      [afterDbe.duengebedarf.stickstoffBedarfKgHa, afterDbe.duengebedarf.methodeQuelle],
      [195, 'Eigene Berechnung'],
    );
    assert.equal(afterDbe.sorte, 'RGT Reform');
    assert.equal(await value('dbe-stickstoffBedarf').inputValue(), '195');
    assert.equal(await value('kultur-sorte').inputValue(), 'Informer');
    assert.equal(await value('massnahme-bezeichnung').inputValue(), 'Kalkammonsalpeter');
    assert.deepEqual(session.pageErrors, []);
  });

  test('a year chip, the sidebar and the back link ask before they drop typed input; "Zurück" keeps it as typed', async () => {
    const { page } = session;
    const question = page.getByRole('dialog', { name: 'Ungespeicherte Eingaben verwerfen?' });
    const typed = async () => [
      await page.locator('#kultur-sorte').inputValue(),
      await page.locator('#massnahme-bezeichnung').inputValue(),
    ];
    assert.deepEqual(await typed(), ['Informer', 'Kalkammonsalpeter'], 'the input typed before, not saved');
    const loadsBefore = session.invoked.filter((c) => c.cmd === 'get_schlag_kartei').length;

    for (const [what, action] of [
      ['a year chip', () => page.getByTestId(`jahr-chip-${YEAR - 1}`).click()],
      ['the sidebar', () => page.getByTestId('nav-anbauplanung').click()],
      ['the back link', () => page.getByRole('button', { name: '← Schlagkartei' }).click()],
    ]) {
      await action();
      await question.waitFor();
      assert.deepEqual(await question.getByRole('button').allInnerTexts(), ['Zurück', 'Verwerfen'], what);
      await question.getByRole('button', { name: 'Zurück' }).click();
      await question.waitFor({ state: 'detached' });
      await page
        .getByTestId('schlagkartei-detail')
        .and(page.locator(`[data-jahr="${YEAR}"]`))
        .waitFor();
      assert.deepEqual(await typed(), ['Informer', 'Kalkammonsalpeter'], `${what}: everything stays as typed`);
    }
    assert.equal(await page.getByTestId('nav-schlagkartei').getAttribute('aria-current'), 'page');
    assert.equal(
      session.invoked.filter((c) => c.cmd === 'get_schlag_kartei').length,
      loadsBefore,
      'nothing was loaded',
    );

    // "Verwerfen" does what the chip asked for: the other year's card, its forms from that card.
    await page.getByTestId(`jahr-chip-${YEAR - 1}`).click();
    await answered('get_schlag_kartei', () => question.getByRole('button', { name: 'Verwerfen' }).click());
    await page
      .getByTestId('schlagkartei-detail')
      .and(page.locator(`[data-jahr="${YEAR - 1}"]`))
      .waitFor();
    await expectInputValue(page.locator('#kultur-sorte'), '');
    await expectInputValue(page.locator('#dbe-stickstoffBedarf'), '');
    assert.equal(await page.locator('#massnahme-bezeichnung').inputValue(), '');
    assert.deepEqual(session.pageErrors, []);
  });

  test('without typed input the year chip and the back link act at once', async () => {
    const { page } = session;
    await answered('get_schlag_kartei', () => page.getByTestId(`jahr-chip-${YEAR}`).click());
    await page
      .getByTestId('schlagkartei-detail')
      .and(page.locator(`[data-jahr="${YEAR}"]`))
      .waitFor();
    await page.getByRole('button', { name: '← Schlagkartei' }).click();
    await page.getByTestId('view-schlagkartei').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
  });

  test('"Bearbeiten" on another line asks while that form holds typed input, and so does closing the year', async () => {
    const { page } = session;
    const question = page.getByRole('dialog', { name: 'Ungespeicherte Eingaben verwerfen?' });
    const value = (id) => page.locator(`#${id}`);
    const editButton = (testId) => page.getByTestId(testId).getByRole('button', { name: 'Bearbeiten' });
    await page.getByTestId(`schlagkartei-open-${NORD}`).click();
    await page
      .getByTestId('schlagkartei-detail')
      .and(page.locator(`[data-jahr="${YEAR}"]`))
      .waitFor();

    // Input typed into the sample form alone does not stop a measure from being opened.
    await value('probe-wert').fill('41');
    await editButton('massnahme-massnahme-grubbern').click();
    await page.getByRole('heading', { name: 'Maßnahme bearbeiten' }).waitFor();
    await expectInputValue(value('massnahme-bezeichnung'), 'Grubbern');
    assert.equal(await question.count(), 0);

    // The open measure changed: another one asks first, "Zurück" keeps the change, "Verwerfen" opens the other.
    await value('massnahme-bezeichnung').fill('Grubbern, zweiter Gang');
    await editButton('massnahme-massnahme-guelle').click();
    await question.waitFor();
    await question.getByRole('button', { name: 'Zurück' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(await value('massnahme-bezeichnung').inputValue(), 'Grubbern, zweiter Gang');
    await editButton('massnahme-massnahme-guelle').click();
    await question.getByRole('button', { name: 'Verwerfen' }).click();
    await expectInputValue(value('massnahme-bezeichnung'), 'Rindergülle');
    assert.equal(await value('probe-wert').inputValue(), '41', 'the sample form was not part of it');

    // The same for a sample: the new sample typed so far is asked about before a stored one is opened.
    const storedSample = page.getByTestId('bodenproben-list').locator('li').first();
    await storedSample.getByRole('button', { name: 'Bearbeiten' }).click();
    await question.waitFor();
    await question.getByRole('button', { name: 'Zurück' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(await value('probe-wert').inputValue(), '41');
    await storedSample.getByRole('button', { name: 'Bearbeiten' }).click();
    await question.getByRole('button', { name: 'Verwerfen' }).click();
    await expectInputValue(value('probe-wert'), '37');

    // Closing the year would take every form away: typed input is asked about before the close's own question.
    await value('probe-wert').fill('38');
    const dialogsBefore = session.dialogs.length;
    await page.getByRole('button', { name: `Erntejahr ${YEAR} abschließen` }).click();
    await question.waitFor();
    await question.getByRole('button', { name: 'Zurück' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(session.dialogs.length, dialogsBefore, 'the close was not asked about');
    assert.equal(await value('probe-wert').inputValue(), '38');
    session.dialogAnswers.push(false);
    await page.getByRole('button', { name: `Erntejahr ${YEAR} abschließen` }).click();
    await question.getByRole('button', { name: 'Verwerfen' }).click();
    await page.waitForTimeout(200);
    assert.equal(session.dialogs.at(-1).message.split('\n')[0], 'Erntejahr abschließen?');
    assert.equal(await value('probe-wert').inputValue(), '38', 'the close was refused: the form stays as it was');
    assert.equal(session.invoked.filter((c) => c.cmd === 'set_erntejahr_geschlossen').length, 0);
    assert.deepEqual(session.pageErrors, []);
  });

  test("another kind of a new soil sample keeps its date, value and notes and proposes the kind's unit", async () => {
    const { page } = session;
    const value = (id) => page.locator(`#${id}`);
    await page.getByRole('button', { name: 'Abbrechen' }).first().click();
    await expectInputValue(value('probe-wert'), '');
    await value('probe-probeDatum').fill(`${YEAR}-03-03`);
    await value('probe-wert').fill('12.4');
    await value('probe-labor').fill('LUFA Nord-West');
    await value('probe-notizen').fill('Kuppe beprobt');
    assert.deepEqual(
      [await value('probe-wertEinheit').inputValue(), await value('probe-tiefeBeschreibung').inputValue()],
      ['kg/ha', '0–90 cm'],
    );
    const kept = async () =>
      Promise.all(
        ['probe-probeDatum', 'probe-wert', 'probe-labor', 'probe-notizen'].map((id) => value(id).inputValue()),
      );
    const typed = await kept();
    assert.deepEqual(typed.slice(1), ['12.4', 'LUFA Nord-West', 'Kuppe beprobt']);

    await value('probe-art').selectOption('PHOSPHAT');
    assert.deepEqual(await kept(), typed);
    assert.deepEqual(
      [await value('probe-wertEinheit').inputValue(), await value('probe-tiefeBeschreibung').inputValue()],
      ['mg/100g', ''],
    );
    await value('probe-pKlasse').selectOption('C');
    await value('probe-art').selectOption('NMIN');
    assert.deepEqual(await kept(), typed);
    assert.equal(await value('probe-wertEinheit').inputValue(), 'kg/ha');
    await value('probe-art').selectOption('PHOSPHAT');
    assert.equal(await value('probe-pKlasse').inputValue(), '', 'the P class went with the phosphate sample');

    await answered('save_bodenprobe', () => page.getByTestId('bodenprobe-save').click());
    const sample = session.invoked.filter((c) => c.cmd === 'save_bodenprobe').at(-1).args.input;
    assert.deepEqual(
      [sample.art, sample.probeDatum, sample.wert, sample.wertEinheit, sample.labor, sample.notizen, sample.pKlasse],
      ['PHOSPHAT', `${YEAR}-03-03`, 12.4, 'mg/100g', 'LUFA Nord-West', 'Kuppe beprobt', null],
    );
    assert.deepEqual(session.pageErrors, []);
  });
});

describe('a save that answers after its card has gone', () => {
  test('runs nothing of its form: an edit begun on the card shown since stays open', async () => {
    const { page } = session;
    await openCardOfThisYear();
    const value = (id) => page.locator(`#${id}`);

    // A sample to edit later; the field's samples of every year stand on each year's card.
    await saveSample(`${YEAR}-02-26`, '21');
    const listed = page.getByTestId('bodenproben-list').locator('li').filter({ hasText: '21 kg/ha' });
    await listed.waitFor();

    // The next sample's save is held back until the card of last year is shown.
    const held = await holdCommand(page, 'save_bodenprobe');
    try {
      await value('probe-probeDatum').fill(`${YEAR}-02-27`);
      await value('probe-wert').fill('33');
      await page.getByTestId('bodenprobe-save').click();
      await page.getByTestId('bodenprobe-save').getByText('Speichern …').waitFor();
      // The sample still stands in its form as typed: leaving asks first.
      await page.getByTestId(`jahr-chip-${YEAR - 1}`).click();
      await page.getByTestId('discard-question').getByRole('button', { name: 'Verwerfen' }).click();
      await page.locator(`[data-testid="schlagkartei-detail"][data-jahr="${YEAR - 1}"]`).waitFor();
      await listed.getByRole('button', { name: 'Bearbeiten' }).click();
      await expectInputValue(value('probe-wert'), '21');

      await held.answer();
      assert.equal(await value('probe-wert').inputValue(), '21', 'the edit is still open');
      assert.equal(await page.getByTestId('bodenprobe-form').getByRole('button', { name: 'Abbrechen' }).count(), 1);
      assert.equal(await page.getByTestId('kartei-form-error').count(), 0);
    } finally {
      await held.end();
    }
    assert.deepEqual(session.pageErrors, []);
  });
});

describe('one deletion at a time on the card', () => {
  test('while a sample is being deleted no other "Löschen" can start, and after it the rest can', async () => {
    const { page } = session;
    await openCardOfThisYear();
    const sample = (text) => page.getByTestId('bodenproben-list').locator('li').filter({ hasText: text });
    for (const [day, wert] of [
      ['03', '44'],
      ['04', '55'],
    ]) {
      await saveSample(`${YEAR}-03-${day}`, wert);
      await sample(`${wert} kg/ha`).waitFor();
    }
    const remove = (text) => sample(text).getByRole('button', { name: 'Löschen' });

    const held = await holdCommand(page, 'delete_bodenprobe');
    try {
      session.dialogAnswers.push(true);
      await remove('44 kg/ha').click();
      await page.waitForFunction(() =>
        [...document.querySelectorAll('[data-testid="bodenproben-list"] button')]
          .filter((b) => b.textContent === 'Löschen')
          .every((b) => b.disabled),
      );
      assert.equal(await remove('55 kg/ha').isDisabled(), true, 'the other sample waits');
      await held.answer();
      await sample('44 kg/ha').waitFor({ state: 'detached' });
      assert.equal(await remove('55 kg/ha').isDisabled(), false, 'the rest can be deleted again');
    } finally {
      await held.end();
    }
    assert.deepEqual(session.pageErrors, []);
  });
});
