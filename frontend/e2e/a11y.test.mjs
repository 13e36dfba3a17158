// The accessibility check that every test runs through the harness (axe-core,
// WCAG 2.1 A and AA), tried on itself: a screen with a fault fails the next
// action; and the screens whose texts were too faint on their backgrounds
// (table heads and sub-headings on the light greens, "(geplant)", the "—"
// placeholders, the dashboard's greyed zero rows) read at 4.5:1.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { a11yViolations, cleanupTempDirs, openSession } from './harness.mjs';

let session;

before(async () => {
  session = await openSession();
});
after(async () => {
  await session?.close();
  cleanupTempDirs();
});

test('a screen with a fault fails the next action with the rule and the element', async () => {
  const { page } = session;
  await session.goto();
  await page.getByTestId('dashboard-cockpit').waitFor();
  await page.getByTestId('nav-info').click();
  await page.getByTestId('view-info').waitFor();
  // A faint text and a button without a name, put into the page as a faulty screen would draw them.
  await page.evaluate(() => {
    const main = document.querySelector('main');
    main.insertAdjacentHTML(
      'beforeend',
      '<section data-testid="view-faulty"><h2>Fehlerhaft</h2><p style="color:#bbb">blass</p><button type="button"></button></section>',
    );
  });
  await assert.rejects(page.getByTestId('nav-dashboard').click(), (error) => {
    assert.match(error.message, /accessibility check failed on .*view-faulty/);
    assert.match(error.message, /color-contrast/);
    assert.match(error.message, /button-name/);
    return true;
  });
  await page.evaluate(() => document.querySelector('[data-testid="view-faulty"]').remove());
});

test('the texts that were too faint read at 4.5:1 on their backgrounds', async () => {
  const { page } = session;
  const year = new Date().getFullYear();
  await session.goto();
  const contrast = async (what) => {
    const faults = (await a11yViolations(page)).filter((v) => v.id === 'color-contrast');
    assert.deepEqual(
      faults.flatMap((v) => v.nodes.map((n) => n.html)),
      [],
      what,
    );
  };
  // The dashboard's zero rows of a year without data, the lists' heads and placeholders, the planned year.
  await page.getByTestId(`jahr-chip-${year - 4}`).click();
  await page.getByTestId('dashboard-cockpit').waitFor();
  await contrast('dashboard');
  for (const [view, shown] of [
    ['schlaege', 'schlaege-table'],
    ['flaechen', 'flaechen-table'],
    ['schlagkartei', 'schlagkartei-table'],
    ['anbauplanung', 'anbauplan-matrix'],
    ['bilanz', 'bilanz-table'],
  ]) {
    await page.getByTestId(`nav-${view}`).click();
    await page.getByTestId(shown).waitFor();
    await contrast(view);
  }
});
