// End-to-end harness: the headless command server on a fresh data directory,
// serving the built front end, and a headless Chromium page against it.
//
// Paths (relative to the frontend folder unless absolute):
//   TESSAVON_SERVER  the server binary   (default ../build/tessavon-server)
//   TESSAVON_DIST    the built front end (default ../build/frontend-dist, else dist)

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { AxeBuilder } from '@axe-core/playwright';
import { chromium } from 'playwright-core';

const frontendDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function fromFrontend(p) {
  return path.isAbsolute(p) ? p : path.resolve(frontendDir, p);
}

export function serverBinary() {
  return fromFrontend(process.env.TESSAVON_SERVER || '../build/tessavon-server');
}

export function distDir() {
  if (process.env.TESSAVON_DIST) return fromFrontend(process.env.TESSAVON_DIST);
  const inBuild = fromFrontend('../build/frontend-dist');
  return fs.existsSync(path.join(inBuild, 'index.html')) ? inBuild : fromFrontend('dist');
}

// How long a server may take to print its address: a sanitized build on a
// busy machine takes longer than 15 s to seed its demo farm.
const SERVER_START_MS = 1000 * Number(process.env.TESSAVON_E2E_START_SECONDS || 15);

const tempDirs = [];
function freshTempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

/** Starts the server on a fresh data directory; resolves once it prints its address. `args`: further options. */
export async function startServer({ args = [] } = {}) {
  const binary = serverBinary();
  const dist = distDir();
  if (!fs.existsSync(binary)) throw new Error(`server binary missing: ${binary} (build it with ninja -C build)`);
  if (!fs.existsSync(path.join(dist, 'index.html'))) throw new Error(`front end not built: ${dist} (npm run build)`);
  const dataDir = freshTempDir('tessavon-e2e-data-');
  const child = spawn(binary, ['--data-dir', dataDir, '--static-dir', dist, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, GSETTINGS_BACKEND: 'memory' },
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const url = await new Promise((resolve, reject) => {
    // A server that is given up on is ended: left running, it would keep the
    // test file's process alive after its tests.
    const giveUp = (error) => {
      child.kill('SIGKILL');
      reject(error);
    };
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => giveUp(new Error(`server did not start: ${stderr}`)), SERVER_START_MS);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^LISTENING (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line.trim());
      if (match) resolve(match[1]);
      else giveUp(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`server exited with ${code}: ${stderr}`)));
  });
  child.stdout.resume();

  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
  };
  process.once('exit', () => {
    if (child.exitCode === null) child.kill('SIGKILL');
  });

  const request = async (method, route, body) => {
    const response = await fetch(new URL(route, url), {
      method,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    return {
      status: response.status,
      text,
      json: () => {
        if (response.status !== 200) throw new Error(`${method} ${route}: ${response.status} ${text}`);
        return JSON.parse(text);
      },
    };
  };

  return {
    url,
    dataDir,
    stop,
    request,
    /** Raises a back-end event as the menu would. */
    raiseEvent: (event, payload = null) => request('POST', '/test/event', { event, payload }),
    /** Calls a command directly, as a second client would. */
    invoke: (cmd, args = {}) => request('POST', `/invoke/${cmd}`, args),
    platform: async () => (await request('GET', '/test/platform')).json(),
  };
}

/** Headless Chromium (Debian's build) with a fresh profile. */
export async function launchBrowser() {
  const profile = freshTempDir('tessavon-e2e-profile-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
    viewport: { width: 1280, height: 860 },
    locale: 'de-DE',
  });
  context.setDefaultTimeout(10000);
  return context;
}

// The accessibility check: axe-core with the rules of WCAG 2.1, levels A and AA.
const A11Y_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// What names the screen and the dialogs a page shows: the view, every open
// dialog, and the headings. A change of it is a screen not yet checked.
function screenSignature() {
  const parts = [];
  for (const el of document.querySelectorAll('[data-testid^="view-"], [role="dialog"], [role="alertdialog"], h1, h2')) {
    const testId = el.getAttribute('data-testid');
    parts.push(testId && !/^h[12]$/i.test(el.tagName) ? testId : `${el.tagName}:${el.textContent.trim().slice(0, 80)}`);
  }
  return parts.join('|');
}

/** The violations of one check, readable in a failed test's message. */
export function describeViolations(violations) {
  return violations
    .map((v) => {
      const nodes = v.nodes.map(
        (n) => `    ${n.target.join(' ')}\n      ${n.failureSummary.replace(/\n/g, '\n      ')}`,
      );
      return `  ${v.id} (${v.impact}): ${v.help}\n${nodes.join('\n')}`;
    })
    .join('\n');
}

/** Runs the check on what the page shows now; resolves with its violations. */
export async function a11yViolations(page) {
  const results = await new AxeBuilder({ page }).withTags(A11Y_TAGS).setLegacyMode(true).analyze();
  return results.violations;
}

/**
 * Checks a page's screens and dialogs as the tests go: before each user
 * action (and before leaving the page) a screen or dialog not checked yet
 * is checked, and any violation fails the action.
 */
function watchAccessibility(page) {
  const checked = new Set();
  const check = async () => {
    if (page.isClosed()) return;
    let signature;
    try {
      signature = await page.evaluate(screenSignature);
    } catch {
      return; // the page is navigating: the next action checks what it shows
    }
    if (checked.has(signature) || signature === '') return;
    checked.add(signature);
    const violations = await a11yViolations(page);
    if (violations.length > 0) {
      assert.fail(`accessibility check failed on ${signature}:\n${describeViolations(violations)}`);
    }
  };
  checkers.set(page, check);
  for (const [target, methods] of [
    [page.keyboard, ['press', 'type', 'insertText', 'down']],
    [page.mouse, ['click', 'dblclick', 'down']],
  ]) {
    for (const name of methods) {
      const original = target[name].bind(target);
      target[name] = async (...args) => {
        await check();
        return original(...args);
      };
    }
  }
  return check;
}

const checkers = new WeakMap();
const LOCATOR_ACTIONS = [
  'check',
  'clear',
  'click',
  'dblclick',
  'dragTo',
  'fill',
  'focus',
  'hover',
  'press',
  'pressSequentially',
  'selectOption',
  'setChecked',
  'setInputFiles',
  'tap',
  'type',
  'uncheck',
];
let locatorsWrapped = false;

// Every locator action of every page first runs that page's check.
function wrapLocatorActions(page) {
  if (locatorsWrapped) return;
  locatorsWrapped = true;
  const proto = Object.getPrototypeOf(page.locator('html'));
  for (const name of LOCATOR_ACTIONS) {
    const original = proto[name];
    proto[name] = async function checked(...args) {
      await checkers.get(this.page())?.();
      return original.apply(this, args);
    };
  }
}

/**
 * Server plus browser for one test file. Every page records uncaught page
 * errors and the commands it sent, and answers confirm/alert dialogs from a
 * queue (dismissing when the queue is empty), so tests see every question.
 * Every screen and dialog the page shows is checked for accessibility
 * before the test acts on it (and the last one when the session closes).
 */
export async function openSession({ serverArgs = [] } = {}) {
  const server = await startServer({ args: serverArgs });
  const context = await launchBrowser();
  const page = context.pages()[0] ?? (await context.newPage());
  wrapLocatorActions(page);
  const checkA11y = watchAccessibility(page);
  const session = {
    server,
    context,
    page,
    pageErrors: [],
    invoked: [],
    dialogs: [],
    dialogAnswers: [],
    /** Checks what the page shows now, if not checked yet. */
    checkA11y,
    async goto(query = '') {
      await checkA11y();
      await page.goto(new URL(`index.html${query}`, server.url).toString());
    },
    async close() {
      try {
        await checkA11y();
      } finally {
        await context.close().catch(() => {});
        await server.stop();
      }
    },
  };
  page.on('pageerror', (error) => session.pageErrors.push(String(error)));
  page.on('request', (req) => {
    const match = /\/invoke\/([A-Za-z0-9_]+)$/.exec(new URL(req.url()).pathname);
    if (match) session.invoked.push({ cmd: match[1], args: JSON.parse(req.postData() || '{}') });
  });
  page.on('dialog', async (dialog) => {
    session.dialogs.push({ type: dialog.type(), message: dialog.message() });
    const answer = session.dialogAnswers.shift();
    if (answer) await dialog.accept();
    else await dialog.dismiss();
  });
  return session;
}

/** Raises an event until the page shows what it should open (the page may still be connecting its event stream). */
export async function raiseUntilVisible(session, event, locator, { attempts = 20 } = {}) {
  for (let i = 0; i < attempts; i++) {
    await session.server.raiseEvent(event);
    try {
      await locator.waitFor({ state: 'visible', timeout: 750 });
      return;
    } catch {
      // not yet subscribed or connected: raise again
    }
  }
  throw new Error(`event ${event} opened nothing`);
}

/** Removes the temporary folders of this process. */
export function cleanupTempDirs() {
  for (const dir of tempDirs.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
}

// Waits until an input shows `expected` (its value may arrive with a later
// answer of the back end), then checks it; fails with the last value seen.
export async function expectInputValue(locator, expected, { timeout = 10000 } = {}) {
  const deadline = Date.now() + timeout;
  let value = await locator.inputValue();
  while (value !== expected && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    value = await locator.inputValue();
  }
  assert.equal(value, expected);
}

/** Where the end-to-end tests put their screenshots (the build tree's `screenshots/`). */
export const screenshotDir = path.resolve(frontendDir, '../build/screenshots');

/** A screenshot of the whole window, made tall enough for the screen, with every scrolled box back at its top. */
export async function windowScreenshot(page, name, height = 1000) {
  fs.mkdirSync(screenshotDir, { recursive: true });
  const size = page.viewportSize();
  await page.setViewportSize({ width: size.width, height });
  await page.evaluate(() => document.querySelectorAll('*').forEach((el) => el.scrollTop > 0 && el.scrollTo(0, 0)));
  await page.screenshot({ path: path.join(screenshotDir, name) });
  await page.setViewportSize(size);
}

// Holds the page's calls of `command` back. `answer()` lets them through, waits
// for the answer and lets the page take it and draw once more; `end()` lets
// them through and stops holding (call it in `finally`).
export async function holdCommand(page, command) {
  const pattern = `**/invoke/${command}`;
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  const hold = async (route) => {
    await held;
    await route.continue().catch(() => {});
  };
  await page.route(pattern, hold);
  return {
    async answer() {
      const answered = page.waitForResponse((r) => r.url().endsWith(`/invoke/${command}`));
      release();
      await answered;
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
    },
    async end() {
      release();
      await page.unroute(pattern, hold);
    },
  };
}

// Leaves an editor holding unsaved input by its back button, answers the
// question with "Verwerfen" and waits for the view it goes back to.
export async function leaveDiscarding(page, backButton, viewTestId) {
  await page.getByRole('button', { name: backButton }).click();
  await page
    .getByRole('dialog', { name: 'Ungespeicherte Eingaben verwerfen?' })
    .getByRole('button', { name: 'Verwerfen' })
    .click();
  await page.getByTestId(viewTestId).waitFor();
}
