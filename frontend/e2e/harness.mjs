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
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`server did not start: ${stderr}`)), 15000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^LISTENING (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line.trim());
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line: ${line}`));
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

/**
 * Server plus browser for one test file. Every page records uncaught page
 * errors and the commands it sent, and answers confirm/alert dialogs from a
 * queue (dismissing when the queue is empty), so tests see every question.
 */
export async function openSession({ serverArgs = [] } = {}) {
  const server = await startServer({ args: serverArgs });
  const context = await launchBrowser();
  const page = context.pages()[0] ?? (await context.newPage());
  const session = {
    server,
    context,
    page,
    pageErrors: [],
    invoked: [],
    dialogs: [],
    dialogAnswers: [],
    async goto(query = '') {
      await page.goto(new URL(`index.html${query}`, server.url).toString());
    },
    async close() {
      await context.close().catch(() => {});
      await server.stop();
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
