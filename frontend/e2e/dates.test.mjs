// Dates as a German user types them, against the real back end with the demo
// farm: "15.03.2027", "15.3.2027", "15032027", "15.03.27" and the parts with
// Tab or → between them all mean the 15th of March, in every date field of
// the front end (one field of our own, not the browser's, which reads the
// parts differently in each engine). What a field cannot read it says under
// itself, and nothing is saved; a measure outside its harvest year is refused
// by the back end with its reason, said at the date field. Day and month alone
// lie in the card's harvest year. A closed year's empty dates show empty.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession } from './harness.mjs';

const YEAR = new Date().getFullYear();
const YY = String(YEAR).slice(2);
const NORD = 'schlag-nordweizen';
const MARCH_15 = `15.03.${YEAR}`;

let session;

before(async () => {
  session = await openSession();
  await session.goto();
  await session.page.getByTestId('sidebar').waitFor();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);
const invoke = async (cmd, args) => (await session.server.invoke(cmd, args)).json();

async function until(condition, timeout = 5000) {
  const start = Date.now();
  while (!(await condition())) {
    if (Date.now() - start > timeout) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function answered(cmd, action) {
  const response = session.page.waitForResponse((r) => r.url().endsWith(`/invoke/${cmd}`));
  await action();
  return response;
}

async function openCard(schlagId = NORD) {
  const { page } = session;
  await page.getByTestId('nav-schlagkartei').click();
  await page.getByTestId(`schlagkartei-open-${schlagId}`).click();
  await page.getByTestId('schlagkartei-detail').waitFor();
}

/** Types into a date field key by key, as a user does, after emptying it; `parts` may hold Tab and →. */
async function typeDate(field, parts) {
  await field.fill('');
  await field.focus();
  for (const part of parts) {
    if (part === 'Tab' || part === 'ArrowRight') await session.page.keyboard.press(part);
    else await session.page.keyboard.type(part);
  }
}

describe('the measure date', () => {
  test('reads every way a German user types the 15th of March, and the save stores that day', async () => {
    const { page } = session;
    await openCard();
    const datum = page.locator('#massnahme-datum');
    const ways = [
      [`15.03.${YEAR}`],
      [`15.3.${YEAR}`],
      [`1503${YEAR}`],
      [`15.03.${YY}`],
      ['15', 'Tab', '03', 'Tab', String(YEAR)],
      ['15', 'ArrowRight', '3', 'ArrowRight', YY],
    ];
    for (const [i, parts] of ways.entries()) {
      await page.locator('#massnahme-art').selectOption('BODENBEARBEITUNG');
      await typeDate(datum, parts);
      // Tab from the year leaves the field, which then shows the day as read.
      await page.keyboard.press('Tab');
      assert.equal(await datum.inputValue(), MARCH_15, parts.join(' '));
      await page.locator('#massnahme-bezeichnung').fill(`Striegeln ${i}`);
      await answered('save_massnahme', () => page.getByTestId('massnahme-save').click());
      assert.equal(sent('save_massnahme').at(-1).args.input.datum, `${YEAR}-03-15`, parts.join(' '));
    }
    const stored = (await invoke('get_schlag_kartei', { schlagId: NORD, jahr: YEAR })).massnahmen.filter((m) =>
      m.bezeichnung.startsWith('Striegeln '),
    );
    assert.deepEqual(
      stored.map((m) => m.datum),
      ways.map(() => `${YEAR}-03-15`),
    );
  });

  test('what it cannot read it says at the field, and nothing is saved', async () => {
    const { page } = session;
    const datum = page.locator('#massnahme-datum');
    const error = page.getByTestId('massnahme-datum-fehler');
    await page.locator('#massnahme-art').selectOption('BODENBEARBEITUNG');
    await page.locator('#massnahme-bezeichnung').fill('Walzen');
    const saves = sent('save_massnahme').length;
    const cases = [
      [`31.02.${YEAR}`, `Den 31.02.${YEAR} gibt es nicht.`],
      ['1503', 'Datum nicht lesbar — bitte als TT.MM.JJJJ eingeben.'],
      ['15.03.0007', 'Das Jahr 0007 liegt außerhalb von 1900–2199.'],
    ];
    for (const [typed, message] of cases) {
      await typeDate(datum, [typed]);
      // Not while typing: once the field is left.
      assert.equal(await error.count(), 0, typed);
      await page.locator('#massnahme-bezeichnung').focus();
      await error.filter({ hasText: message }).waitFor();
      assert.equal(await datum.getAttribute('aria-invalid'), 'true');
      assert.equal(await datum.getAttribute('aria-describedby'), await error.getAttribute('id'));
      await page.getByTestId('massnahme-save').click();
      // Enter in the field itself neither saves.
      await datum.press('Enter');
      await error.filter({ hasText: message }).waitFor();
      assert.equal(await datum.inputValue(), typed, 'the text stays as typed');
    }
    await page.waitForTimeout(300);
    assert.equal(sent('save_massnahme').length, saves, 'nothing was sent');

    // Mended, the message goes and the save goes through.
    await typeDate(datum, [`1.4.${YY}`]);
    await page.keyboard.press('Tab');
    assert.equal(await error.count(), 0);
    await answered('save_massnahme', () => page.getByTestId('massnahme-save').click());
    assert.equal(sent('save_massnahme').at(-1).args.input.datum, `${YEAR}-04-01`);
  });

  test('a date outside the harvest year is refused at the field, which takes the focus', async () => {
    const { page } = session;
    const datum = page.locator('#massnahme-datum');
    const error = page.getByTestId('massnahme-datum-fehler');
    const refusal = `Datum liegt außerhalb des Erntejahres ${YEAR}.`;
    await page.locator('#massnahme-art').selectOption('BODENBEARBEITUNG');
    await typeDate(datum, [`31.12.${YEAR - 2}`]);
    await page.locator('#massnahme-bezeichnung').fill('Zu früh');
    await answered('save_massnahme', () => page.getByTestId('massnahme-save').click());
    await error.getByText(refusal, { exact: true }).waitFor();
    // Said at the field, named for a screen reader, and the focus there; not in the card's box far above.
    assert.equal(await page.getByTestId('kartei-form-error').count(), 0);
    assert.equal(await datum.getAttribute('aria-invalid'), 'true');
    assert.equal(await datum.getAttribute('aria-describedby'), await error.getAttribute('id'));
    assert.equal(await datum.evaluate((el) => el === document.activeElement), true, 'the date field has the focus');
    const [fieldBox, errorBox] = [await datum.boundingBox(), await error.boundingBox()];
    assert.ok(
      errorBox.y >= fieldBox.y + fieldBox.height - 1 && errorBox.y - (fieldBox.y + fieldBox.height) < 40,
      'right under the field',
    );
    assert.equal(await page.locator('#massnahme-bezeichnung').inputValue(), 'Zu früh', 'the form keeps what was typed');
    const card = await invoke('get_schlag_kartei', { schlagId: NORD, jahr: YEAR });
    assert.equal(card.massnahmen.filter((m) => m.bezeichnung === 'Zu früh').length, 0);

    // The same refusal again brings the focus back; a new date takes the message away.
    await page.locator('#massnahme-bezeichnung').focus();
    await answered('save_massnahme', () => page.getByTestId('massnahme-save').click());
    await error.getByText(refusal, { exact: true }).waitFor();
    await until(() => datum.evaluate((el) => el === document.activeElement));
    await typeDate(datum, [`2.1.${YEAR}`]);
    assert.equal(await error.count(), 0);
    assert.equal(await datum.getAttribute('aria-invalid'), null);
    await answered('save_massnahme', () => page.getByTestId('massnahme-save').click());
    await page.getByTestId('massnahmen-list').getByText('Zu früh').waitFor();
  });

  test('day and month alone lie in the harvest year the card shows', async () => {
    const { page } = session;
    if (!(await page.getByTestId('schlagkartei-detail').isVisible())) await openCard();
    for (const jahr of [YEAR - 1, YEAR]) {
      await page.getByTestId(`jahr-chip-${jahr}`).click();
      await page.locator(`[data-testid="schlagkartei-detail"][data-jahr="${jahr}"]`).waitFor();
      const datum = page.locator('#massnahme-datum');
      for (const [typed, iso] of [
        ['1.1.', `${jahr}-01-01`],
        ['15.3.', `${jahr}-03-15`],
        ['15.3', `${jahr}-03-15`],
        [`15.3.${jahr - 1}`, `${jahr - 1}-03-15`],
      ]) {
        await page.locator('#massnahme-art').selectOption('BODENBEARBEITUNG');
        await typeDate(datum, [typed]);
        // Left by a click elsewhere: Tab after "15.3" would move on to the year.
        await page.locator('#massnahme-bezeichnung').focus();
        assert.equal(await datum.inputValue(), iso.split('-').reverse().join('.'), `${typed} in ${jahr}`);
        await page.locator('#massnahme-bezeichnung').fill(`Kurz ${typed} ${jahr}`);
        await answered('save_massnahme', () => page.getByTestId('massnahme-save').click());
        assert.equal(sent('save_massnahme').at(-1).args.input.datum, iso, `${typed} in ${jahr}`);
        await page.getByTestId('massnahmen-list').getByText(`Kurz ${typed} ${jahr}`).waitFor();
      }
    }
    // The other date fields of the card alike.
    await page.getByTestId('duengebedarf-form').getByLabel('Ermittelt am *').fill('20.2.');
    await page.getByTestId('duengebedarf-form').getByLabel('Ermittelt am *').blur();
    assert.equal(
      await page.getByTestId('duengebedarf-form').getByLabel('Ermittelt am *').inputValue(),
      `20.02.${YEAR}`,
    );
  });
});

describe('every date field', () => {
  test('is the same field: labelled, and "1.10.YY" is the 1st of October', async () => {
    const { page } = session;
    const OCTOBER_1 = `01.10.${YEAR}`;
    const check = async (field, label) => {
      await typeDate(field, [`1.10.${YY}`]);
      await field.blur();
      assert.equal(await field.inputValue(), OCTOBER_1, label);
      assert.equal(await field.getAttribute('type'), 'text', label);
      assert.equal(await field.getAttribute('placeholder'), 'TT.MM.JJJJ', label);
    };
    const labelled = async (scope, labels) => {
      for (const label of labels) await check(scope.getByLabel(label, { exact: true }), label);
    };

    // Leaving a screen with typed dates asks; its answer here is "Verwerfen".
    const question = page.getByTestId('discard-question');
    const go = async (action, arrived) => {
      await action();
      await Promise.race([arrived.waitFor(), question.waitFor()]);
      if (await question.isVisible()) await page.getByTestId('discard-confirm').click();
      await arrived.waitFor();
    };

    // The record card's sections, on a fresh page.
    await session.goto();
    await openCard();
    await labelled(page.getByTestId('schlagjahr-form'), ['Aussaat', 'Ernte', 'Zwischenfrucht bis']);
    await labelled(page.getByTestId('duengebedarf-form'), ['Ermittelt am *']);
    await labelled(page.getByTestId('bodenprobe-form'), ['Probenahmedatum *']);
    await labelled(page.getByTestId('massnahme-form'), ['Datum *']);

    // The bulk dialogs.
    const selectTwo = page.getByLabel('Flurstück 16 auswählen');
    await go(() => page.getByRole('button', { name: '← Schlagkartei' }).click(), selectTwo);
    await selectTwo.check();
    await page.getByLabel('Flurstück 699 auswählen').check();
    await page.getByRole('button', { name: 'Maßnahme buchen (2)' }).click();
    const bulk = page.getByTestId('sammel-massnahme-dialog');
    await labelled(bulk, ['Datum *']);
    await bulk.getByRole('button', { name: 'Abbrechen' }).click();
    await bulk.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Düngebedarf ermitteln (2)' }).click();
    const need = page.getByTestId('sammel-duengebedarf-dialog');
    await labelled(need, ['Ermittelt am *']);
    await need.getByRole('button', { name: 'Abbrechen' }).click();
    await need.waitFor({ state: 'detached' });

    // The crop plan's row.
    await go(() => page.getByTestId('nav-anbauplanung').click(), page.getByTestId('anbauplanung'));
    await answered('get_schlag_kartei', () => page.getByTestId(`anbauplan-plan-${NORD}`).click());
    await check(page.getByLabel(`Zwischenfrucht bis ${YEAR} für Nordweizen`), 'crop plan');

    // The parcel editor: tenure and organic dates.
    await go(() => page.getByTestId('nav-flaechen').click(), page.getByTestId('flaeche-new'));
    await page.getByTestId('flaeche-new').click();
    await page.getByTestId('flaeche-form').waitFor();
    await page.locator('#flaeche-bewirtschaftungsart').selectOption('GEPACHTET');
    await page.locator('#flaeche-bioStatus').selectOption('IN_UMSTELLUNG');
    await labelled(page.getByTestId('flaeche-form'), ['Gültig von', 'Gültig bis', 'Umstellung seit']);

    // A contract partner's document term, a land swap's validity.
    const weber = page.getByTestId('vertragspartner-row').filter({ hasText: 'Weber Agrar GbR' });
    await go(() => page.getByTestId('nav-vertragspartner').click(), weber);
    await weber.click();
    const partner = page.getByTestId('vertragspartner-editor');
    await check(partner.locator('#vd-neu-von'), 'Laufzeit von');
    await check(partner.locator('#vd-neu-bis'), 'Laufzeit bis');
    await partner.getByRole('button', { name: 'Abbrechen' }).click();
    await partner.waitFor({ state: 'detached' });
    await page.getByTestId('nav-tauschvereinbarungen').click();
    await page.getByTestId('tauschvereinbarung-new').click();
    const swap = page.getByTestId('tauschvereinbarung-editor');
    await check(swap.locator('#tv-gueltigVon'), 'Gültig von');
    await check(swap.locator('#tv-gueltigBis'), 'Gültig bis');
    assert.deepEqual(session.pageErrors, []);
  });

  test('a closed year shows its empty dates empty', async () => {
    const { page } = session;
    await session.goto();
    await invoke('set_erntejahr_geschlossen', { jahr: YEAR, geschlossen: true });
    try {
      await session.goto();
      await openCard('flaeche-schlag-699');
      await page.getByTestId('kartei-closed').waitFor();
      for (const label of ['Aussaat', 'Ernte', 'Zwischenfrucht bis']) {
        const field = page.getByTestId('schlagjahr-form').getByLabel(label, { exact: true });
        assert.equal(await field.isDisabled(), true, label);
        assert.equal(await field.inputValue(), '', label);
        // A text field of its own with no hint: nothing drawn that reads like a date.
        assert.equal(await field.getAttribute('type'), 'text', label);
        assert.equal(await field.getAttribute('placeholder'), null, label);
      }
    } finally {
      await invoke('set_erntejahr_geschlossen', { jahr: YEAR, geschlossen: false });
    }
  });
});
