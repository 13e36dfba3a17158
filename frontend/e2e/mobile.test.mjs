// The mobile view on a phone-sized page with the query "mobile", against the
// real back end, tried as a new user would: the field list with its search,
// a field's record with the demo measures that came from elsewhere, a new
// measure recorded and then open for editing, a closed year read-only; then
// the sync screen against a second server as the desktop, paired on
// loopback: the code typed, the desktop confirmed, the result, the desktop's
// farm on the phone, and the phone's measure of another farm not taken.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { cleanupTempDirs, openSession, startServer } from './harness.mjs';

const screenshotDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/screenshots');
const PHONE = { width: 390, height: 844 };

let session;

before(async () => {
  session = await openSession();
  await session.page.setViewportSize(PHONE);
  fs.mkdirSync(screenshotDir, { recursive: true });
});

after(async () => {
  await session?.close();
  cleanupTempDirs();
});

const sent = (cmd) => session.invoked.filter((c) => c.cmd === cmd);
const shot = (name) => session.page.screenshot({ path: path.join(screenshotDir, `mobile-${name}.png`) });

async function openMobile() {
  const { page } = session;
  await session.goto('?mobile');
  await page.getByTestId('mobile-schlag-list').waitFor();
}

describe('fields and measures', () => {
  test('the field list shows the farm, searches by crop and opens a field', async () => {
    const { page } = session;
    await openMobile();
    const betrieb = (await session.server.invoke('get_betrieb')).json();
    assert.equal(await page.getByTestId('mobile-title').innerText(), 'Tessavon');
    assert.equal(await page.getByTestId('mobile-farm').innerText(), betrieb.name);
    const items = page.getByTestId('mobile-schlag-item');
    assert.equal(await items.count(), 6);
    await shot('list');

    await page.getByLabel('Schlag suchen').fill('weizen');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="mobile-schlag-item"]').length === 1);
    assert.match(await items.first().innerText(), /Nordweizen\s+Winterweizen · \d+,\d\d ha/);
    await page.getByLabel('Schlag suchen').fill('gibt es nicht');
    await page.getByText('Kein Schlag passt zur Suche.').waitFor();
    await page.getByLabel('Schlag suchen').fill('nord');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="mobile-schlag-item"]').length === 1);

    await items.first().click();
    await page.getByTestId('mobile-kartei').waitFor();
    assert.equal(await page.getByTestId('mobile-title').innerText(), 'Nordweizen');
    assert.equal(await page.getByLabel('Synchronisation öffnen').count(), 0);
    // The demo measures were not recorded here: no button, the note instead.
    const measures = page.getByTestId('mobile-massnahme');
    assert.ok((await measures.count()) > 0);
    for (const m of await measures.all()) {
      assert.equal(await m.evaluate((el) => el.tagName), 'DIV');
      assert.match(await m.innerText(), /Auf anderem Gerät erstellt — Bearbeitung nur am Desktop\./);
    }
    assert.match(await measures.first().innerText(), /\d\d\.\d\d\.\d{4}/);
    await shot('kartei');
  });

  test('a measure recorded on the phone is saved with nulls for hidden fields and opens again for editing', async () => {
    const { page } = session;
    await page.getByLabel('Neue Maßnahme erfassen').click();
    const form = page.getByTestId('mobile-massnahme-form');
    await form.getByRole('heading', { name: 'Neue Maßnahme' }).waitFor();
    assert.equal(await form.getByRole('button', { name: 'Düngung' }).getAttribute('aria-pressed'), 'true');
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    assert.equal(await form.getByLabel('Datum *').inputValue(), today.split('-').reverse().join('.'));

    // Plant-protection fields typed, then the kind switched to sowing.
    await form.getByRole('button', { name: 'Pflanzenschutz' }).click();
    await form.getByLabel('Wirkstoff *').fill('Wirkstoff A');
    await form.getByLabel('Wartezeit (Tage) *').fill('14');
    await form.getByRole('button', { name: 'Aussaat' }).click();
    assert.equal(await form.getByLabel('Wirkstoff *').count(), 0);
    await form.getByLabel('Bezeichnung *').fill('Sommergerste gedrillt');
    await shot('form');
    await page.getByRole('button', { name: 'Speichern' }).click();

    await page.getByTestId('mobile-kartei').waitFor();
    const input = sent('save_massnahme').at(-1).args.input;
    assert.equal(input.art, 'AUSSAAT');
    assert.equal(input.massnahmeId, null);
    assert.equal(input.datum, today);
    for (const key of ['wirkstoff', 'wartezeitTage', 'zulassungsnummer', 'duengerArt', 'mengeProHa', 'notizen']) {
      assert.equal(input[key], null, key);
    }
    const own = page.getByRole('button', { name: /Sommergerste gedrillt/ });
    await own.waitFor();
    assert.match(await own.innerText(), /Aussaat/);

    await own.click();
    await form.getByRole('heading', { name: 'Maßnahme bearbeiten' }).waitFor();
    assert.equal(await form.getByLabel('Bezeichnung *').inputValue(), 'Sommergerste gedrillt');
    await page.getByRole('button', { name: 'Abbrechen' }).click();
    await page.getByTestId('mobile-kartei').waitFor();

    await page.getByLabel('Zurück zur Schlagliste').click();
    await page.getByTestId('mobile-schlag-list').waitFor();
    assert.equal(await page.getByTestId('mobile-title').innerText(), 'Tessavon');
  });

  test('a refused save keeps the form open with the back end text', async () => {
    const { page } = session;
    const year = new Date().getFullYear();
    (await session.server.invoke('set_erntejahr_geschlossen', { jahr: year, geschlossen: true })).json();
    try {
      await page.getByTestId('mobile-schlag-item').first().click();
      await page.getByLabel('Neue Maßnahme erfassen').click();
      const form = page.getByTestId('mobile-massnahme-form');
      await form.getByLabel('Bezeichnung *').fill('Gülle');
      await page.getByRole('button', { name: 'Speichern' }).click();
      await page
        .getByTestId('mobile-form-error')
        .getByText(`Erntejahr ${year} ist abgeschlossen — Änderungen sind nicht möglich.`)
        .waitFor();
      assert.equal(await form.getByLabel('Bezeichnung *').inputValue(), 'Gülle');
      assert.equal(await page.getByRole('button', { name: 'Speichern' }).isEnabled(), true);
      await page.getByRole('button', { name: 'Abbrechen' }).click();
      await page.getByLabel('Zurück zur Schlagliste').click();
    } finally {
      (await session.server.invoke('set_erntejahr_geschlossen', { jahr: year, geschlossen: false })).json();
    }
  });

  test('a closed year shows the field read-only: its note, no new measure, the own measure not opened', async () => {
    const { page } = session;
    const year = new Date().getFullYear();
    (await session.server.invoke('set_erntejahr_geschlossen', { jahr: year, geschlossen: true })).json();
    try {
      await openMobile();
      await page.getByLabel('Schlag suchen').fill('nord');
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="mobile-schlag-item"]').length === 1);
      await page.getByTestId('mobile-schlag-item').first().click();
      await page.getByTestId('mobile-kartei').waitFor();
      assert.equal(
        await page.getByTestId('mobile-jahr-geschlossen').innerText(),
        `Erntejahr ${year} ist abgeschlossen — Änderungen sind nicht möglich.`,
      );
      assert.equal(await page.getByLabel('Neue Maßnahme erfassen').count(), 0);
      const own = page.getByTestId('mobile-massnahme').filter({ hasText: 'Sommergerste gedrillt' });
      assert.equal(await own.evaluate((el) => el.tagName), 'DIV');
      assert.doesNotMatch(await own.innerText(), /Auf anderem Gerät erstellt/);
      await page.getByLabel('Zurück zur Schlagliste').click();
    } finally {
      (await session.server.invoke('set_erntejahr_geschlossen', { jahr: year, geschlossen: false })).json();
    }
    // Open again, the field takes new measures.
    await openMobile();
    await page.getByTestId('mobile-schlag-item').first().click();
    await page.getByLabel('Neue Maßnahme erfassen').waitFor();
    assert.equal(await page.getByTestId('mobile-jahr-geschlossen').count(), 0);
    await page.getByLabel('Zurück zur Schlagliste').click();
  });

  test('the back arrow, the year choice and a reload ask before they drop a typed measure', async () => {
    const { page } = session;
    const year = new Date().getFullYear();
    const question = page.getByRole('dialog', { name: 'Ungespeicherte Eingaben verwerfen?' });
    const form = page.getByTestId('mobile-massnahme-form');
    const back = page.getByLabel('Zurück zur Schlagliste');
    const openForm = async () => {
      await page.getByTestId('mobile-schlag-item').first().click();
      await page.getByLabel('Neue Maßnahme erfassen').click();
      await form.waitFor();
    };
    await openMobile();
    // Nothing typed: the arrow goes back at once.
    await openForm();
    await back.click();
    await page.getByTestId('mobile-schlag-list').waitFor();
    assert.equal(await question.count(), 0);

    await openForm();
    await form.getByLabel('Bezeichnung *').fill('Gülle fahren');
    for (const [what, action] of [
      ['the back arrow', () => back.click()],
      ['the year choice', () => page.getByLabel('Jahr').selectOption(String(year - 1))],
    ]) {
      await action();
      await question.waitFor();
      await question.getByRole('button', { name: 'Zurück' }).click();
      await question.waitFor({ state: 'detached' });
      assert.equal(await form.getByLabel('Bezeichnung *').inputValue(), 'Gülle fahren', what);
      assert.equal(await page.getByLabel('Jahr').inputValue(), String(year), what);
    }

    // A reload: the page's leave warning; staying keeps the form as typed.
    const dialogs = session.dialogs.length;
    await page.evaluate(() => window.location.reload());
    const deadline = Date.now() + 10000;
    while (session.dialogs.length === dialogs && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(session.dialogs.at(-1).type, 'beforeunload');
    assert.equal(await form.getByLabel('Bezeichnung *').inputValue(), 'Gülle fahren');

    // "Verwerfen": the other year's record, without the form.
    await page.getByLabel('Jahr').selectOption(String(year - 1));
    await question.getByRole('button', { name: 'Verwerfen' }).click();
    await page
      .getByTestId('mobile-kartei')
      .getByText(`Maßnahmen ${year - 1}`)
      .waitFor();
    assert.equal(await form.count(), 0);
    assert.equal(sent('save_massnahme').filter((c) => c.args.input.bezeichnung === 'Gülle fahren').length, 0);
  });

  test('the year choice reloads the list; the mobile root reports no page errors to the log', async () => {
    const { page } = session;
    await openMobile();
    const year = new Date().getFullYear();
    const select = page.getByLabel('Jahr');
    assert.deepEqual(await select.locator('option').allInnerTexts(), [year + 1, year, year - 1, year - 2].map(String));
    const before = sent('get_mobile_home').length;
    await select.selectOption(String(year - 1));
    await page.getByTestId('mobile-schlag-list').waitFor();
    assert.deepEqual(sent('get_mobile_home').slice(before).at(-1).args, { jahr: year - 1 });

    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error('e2e: Fehler auf dem Telefon');
      });
    });
    const deadline = Date.now() + 5000;
    while (!session.pageErrors.some((e) => e.includes('Fehler auf dem Telefon')) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.ok(session.pageErrors.some((e) => e.includes('Fehler auf dem Telefon')));
    await page.getByLabel('Synchronisation öffnen').click();
    await page.getByTestId('mobile-sync').waitFor();
    assert.equal(sent('log_frontend_error').length, 0);
    session.pageErrors.length = 0;
  });
});

describe('sync screen', () => {
  test('without a camera the scan fails with its text; a typed code finds the desktop, the sync takes its farm over', async () => {
    const { page } = session;
    const desktop = await startServer({ args: ['--lan-loopback'] });
    try {
      const farm = (
        await desktop.invoke('create_betrieb', { input: { name: 'Hof am Deich', setActive: true } })
      ).json();
      (await desktop.invoke('save_schlag', { input: { name: 'Deichkoppel' } })).json();

      await openMobile();
      await page.getByLabel('Synchronisation öffnen').click();
      await page.getByTestId('mobile-sync').waitFor();
      assert.equal(await page.getByTestId('mobile-title').innerText(), 'Synchronisation');
      await page.getByRole('button', { name: 'QR-Code scannen' }).click();
      const noScanner = page.getByText('Kein QR-Scanner auf diesem Gerät — Adresse und Code bitte manuell eingeben.');
      await noScanner.waitFor();
      assert.equal(await page.getByRole('dialog', { name: 'QR-Code scannen' }).count(), 0);
      // Where the button is: on the 844 px screen as it stands, not below the fold.
      const box = await noScanner.boundingBox();
      assert.ok(
        box.y >= 0 && box.y + box.height <= PHONE.height,
        `the message stands at ${box.y}–${box.y + box.height}`,
      );

      const pairing = (await desktop.invoke('start_lan_pairing')).json();
      const connect = page.getByRole('button', { name: 'Jetzt abgleichen' });
      await page.getByLabel('Adresse').fill(`  ${pairing.address} `);
      await page.getByLabel('Kopplungs-Code').fill('   ');
      assert.equal(await connect.isEnabled(), false);
      await page.getByLabel('Kopplungs-Code').fill(pairing.token.toLowerCase());
      assert.equal(await page.getByLabel('Kopplungs-Code').inputValue(), pairing.token);
      await connect.click();

      const card = page.getByRole('alertdialog', { name: 'Abgleich bestätigen' });
      await card.getByText('Desktop gefunden').waitFor();
      assert.match(await card.innerText(), /Betrieb\s+Hof am Deich\s+Schläge\s+1\s+Geräte-ID\s+device-/);
      await shot('sync-confirm');
      await card.getByRole('button', { name: 'Abgleich starten' }).click();

      await page.getByTestId('sync-message').getByText('Abgleich mit dem Desktop abgeschlossen.').waitFor();
      const result = page.getByTestId('sync-result');
      const rows = await result.locator('dt').allInnerTexts();
      assert.deepEqual(rows, ['Neue Einträge übernommen', 'Angewendete Änderungen', 'Stammdaten übernommen']);
      const values = (await result.locator('dd').allInnerTexts()).map(Number);
      assert.ok(values[2] >= 2, `farm and field taken over: ${values}`);
      assert.equal(await page.getByLabel('Kopplungs-Code').inputValue(), '');
      assert.equal(await page.getByLabel('Adresse').inputValue(), `  ${pairing.address} `);
      await shot('sync-result');

      // The phone now works on the desktop's farm and field.
      await page.getByLabel('Zurück zur Schlagliste').click();
      await page.getByTestId('mobile-farm').getByText(farm.name).waitFor();
      assert.deepEqual(await page.getByTestId('mobile-schlag-item').allInnerTexts(), [
        'Deichkoppel\nKeine Kultur · 0,00 ha\n›',
      ]);
      // The measure recorded on the phone is on a field of the demo farm, not of the farm the
      // desktop syncs for: the desktop names it and does not take it.
      let outcome = null;
      for (const end = Date.now() + 5000; !outcome && Date.now() < end;) {
        outcome = (await desktop.invoke('get_lan_pairing_status')).json().outcome;
        if (!outcome) await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.ok(
        outcome.report.warnings.some((w) =>
          /^Einträge für massnahme\/.+ nicht übernommen: der Schlag gehört nicht zum aktiven Betrieb\.$/.test(w),
        ),
        outcome.report.warnings.join('\n'),
      );
      const jahr = new Date().getFullYear();
      const demo = (await desktop.invoke('list_betriebe')).json().find((b) => b.id !== farm.id);
      (await desktop.invoke('set_active_betrieb', { betriebId: demo.id })).json();
      const kartei = (await desktop.invoke('get_schlag_kartei', { schlagId: 'schlag-nordweizen', jahr })).json();
      assert.ok(!kartei.massnahmen.some((m) => m.bezeichnung === 'Sommergerste gedrillt'));
    } finally {
      await desktop.stop();
    }
  });
});
