// What every browser test needs: a real server process on a free loopback port, Debian's Chromium
// driven by playwright-core, a guard that fails the test on any request that would leave
// 127.0.0.1, and a screenshot per step.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { before, after, afterEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');

export const SERVER = process.env.EWAITER_SERVER ?? path.join(root, 'build/bin/ewaiter_browser_forms');
export const SHOTS = process.env.EWAITER_SCREENSHOTS ?? path.join(root, 'build/screenshots');
const CHROMIUM = process.env.EWAITER_CHROMIUM ?? '/usr/bin/chromium';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function copyTree(from, to) {
  fs.cpSync(from, to, { recursive: true, dereference: true });
}

// Starts the server from a private copy of its folder: the executable (a hard link where the file
// system allows), the cgi/ files beside it and a settings file that names the port. The server
// finds all of them beside its own path, and its log lands there too.
// `demo`: the product's demo venue, made first by its set-up command as ./run.sh makes it; the
// demo settings then get the port and `settings` in place of their own values.
// `prepare`: called with the server's folder and its database file once the demo venue is made,
// before the server starts (for rows a test needs in the venue, see runSql).
export async function startServer({ exe = SERVER, settings = {}, extraIni = undefined, demo = false,
                                    startTimeout = 20000, prepare = undefined } = {}) {
  if (!fs.existsSync(exe)) throw new Error(`no server executable at ${exe}: build it first`);
  const binDir = path.dirname(exe);
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'ewaiter-browser-'));
  const target = path.join(base, path.basename(exe));
  try {
    fs.linkSync(exe, target);
  } catch {
    fs.copyFileSync(exe, target);
    fs.chmodSync(target, 0o755);
  }
  // What the product finds beside itself: browser files, pictures, database scripts, templates.
  for (const dir of ['cgi', 'images', 'db', 'POSReports']) {
    if (fs.existsSync(path.join(binDir, dir))) copyTree(path.join(binDir, dir), path.join(base, dir));
  }
  let port = await freePort();
  const pos = { Port: port, ...settings };
  let ini = ['[POS Setting]', ...Object.entries(pos).map(([k, v]) => `${k}=${v}`), ''].join('\n');
  // A whole settings file of the caller's, for the product with its database: `{dir}` is the
  // server's folder, `{port}` its port.
  if (extraIni !== undefined) ini = extraIni.replaceAll('{dir}', base).replaceAll('{port}', String(port));
  const iniFile = target.replace(/\.[^./]*$/, '') + '.ini';
  if (demo) {
    const made = spawnSync(target, ['--demo-setup'], { cwd: base, encoding: 'utf8', timeout: startTimeout });
    if (made.status !== 0) throw new Error(`demo set-up failed (${made.status}):\n${made.stdout}${made.stderr}`);
    ini = fs.readFileSync(iniFile, 'utf8');
    for (const [k, v] of Object.entries(pos)) {
      const line = new RegExp(`^${k}=.*$`, 'im');
      ini = line.test(ini) ? ini.replace(line, `${k}=${v}`) : `${ini}\n[POS Setting]\n${k}=${v}\n`;
    }
  }
  fs.writeFileSync(iniFile, ini);
  const database = { dir: base, database: /^DataBase=(.*)$/im.exec(ini)?.[1]?.trim() };
  if (prepare) await prepare(database);

  let url = `http://127.0.0.1:${port}/`;
  let proc;
  let output = '';
  let exited = null;
  const launch = async () => {
    proc = spawn(target, [], { cwd: base, stdio: ['ignore', 'pipe', 'pipe'] });
    exited = null;
    proc.stdout.on('data', (d) => { output += d; });
    proc.stderr.on('data', (d) => { output += d; });
    proc.on('exit', (code, signal) => { exited = { code, signal }; });
    const deadline = Date.now() + startTimeout;
    for (;;) {
      if (exited) throw new Error(`server exited early (${JSON.stringify(exited)}):\n${output}`);
      try {
        const res = await fetch(`${url}favicon.svg`);
        if (res.ok) break;
      } catch { /* not listening yet */ }
      if (Date.now() > deadline) {
        proc.kill('SIGKILL');
        throw new Error(`server did not answer on ${url}:\n${output}`);
      }
      await sleep(100);
    }
  };
  const halt = async () => {
    if (exited) return;
    proc.kill('SIGTERM');
    for (let i = 0; i < 100 && !exited; i++) await sleep(100);
    if (!exited) proc.kill('SIGKILL');
    while (!exited) await sleep(20);
  };
  // The port was free when it was chosen; on a busy machine another process may take it before the
  // server (made after the demo venue) binds it: then another one.
  for (let attempt = 1; ; attempt++) {
    try {
      await launch();
      break;
    } catch (e) {
      if (!exited || !/already in use/.test(output) || attempt >= 5) throw e;
      port = await freePort();
      url = `http://127.0.0.1:${port}/`;
      ini = ini.replace(/^Port=.*$/im, `Port=${port}`);
      fs.writeFileSync(iniFile, ini);
      output = '';
    }
  }

  return {
    url,
    port,
    dir: base,
    output: () => output,
    log: () => {
      const f = target.replace(/\.[^./]*$/, '') + '.log';
      return fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '';
    },
    // Stops the server, runs `between` with its folder and database file (the embedded engine
    // holds the file while the server runs; see querySql) and starts it again on the same port.
    async restart(between) {
      await halt();
      if (between) await between(database);
      await launch();
    },
    async stop() {
      await halt();
      // The server's log and output stay with the screenshots, for a failure to be read later.
      const logFile = target.replace(/\.[^./]*$/, '') + '.log';
      fs.mkdirSync(SHOTS, { recursive: true });
      const keep = path.join(SHOTS, `${path.basename(exe)}-${port}`);
      if (fs.existsSync(logFile)) fs.copyFileSync(logFile, `${keep}.log`);
      if (output) fs.writeFileSync(`${keep}.out`, output);
      fs.rmSync(base, { recursive: true, force: true });
    },
  };
}

function isql({ dir, database }, sql) {
  const r = spawnSync('isql-fb', ['-user', 'SYSDBA', '-ch', 'UTF8', '-q', '-bail', database], {
    input: `${sql}\ncommit;\n`,
    encoding: 'utf8',
    env: { ...process.env, FIREBIRD_LOCK: path.join(dir, 'firebird-lock') + '/' },
    timeout: 30000,
  });
  if (r.status !== 0 || r.stderr.trim()) throw new Error(`isql failed (${r.status}): ${r.stderr}${r.stdout}`);
  return r.stdout;
}

// The rows of a select on a database file that no server has open (inside `restart`), each as an
// object of column name to text as isql shows it; null for a null.
export function querySql(db, select) {
  const rows = [];
  for (const block of isql(db, `set list on;\n${select.trim().replace(/;$/, '')};`).split(/\n\s*\n/)) {
    const row = {};
    for (const line of block.split('\n')) {
      const m = /^(\S+)\s+(.*)$/.exec(line);
      if (m) row[m[1]] = m[2] === '<null>' ? null : m[2].trimEnd();
    }
    if (Object.keys(row).length) rows.push(row);
  }
  return rows;
}

// Launches Chromium at phone size. Every request the page makes is checked: one to anything but
// 127.0.0.1 is recorded as a violation and aborted, and the test that owns the browser fails.
export async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ewaiter-chromium-'));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1'],
    viewport: { width: 390, height: 844 },
    isMobile: true,
    hasTouch: true,
    locale: 'uk-UA',
  });
  const violations = [];
  const requests = [];
  await ctx.route('**/*', (route) => {
    const url = route.request().url();
    requests.push(url);
    let host = '';
    try { host = new URL(url).hostname; } catch { /* unparsable: a violation too */ }
    if (host !== '127.0.0.1') {
      violations.push(url);
      return route.abort('blockedbyclient');
    }
    return route.continue();
  });
  return {
    ctx,
    violations,
    requests,
    async stop() {
      await ctx.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a new session: a fresh page, the server's page, the first form on screen. The page's own
// errors are collected for the test to check.
export async function openSession(browser, server) {
  const page = await browser.ctx.newPage();
  // Uncaught errors and the client's own console errors (a delta it could not apply, say);
  // failed loads are counted by status below.
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  page.errors = errors;
  // Every answer of 400 or more (a missing icon, a refused request) is a failure too.
  page.failures = [];
  page.on('response', (r) => { if (r.status() >= 400) page.failures.push(`${r.status()} ${r.url()}`); });
  // The request bodies the client sent, in order, for tests that check what travels.
  page.sent = [];
  page.on('request', (r) => {
    if (r.method() === 'POST') {
      try { page.sent.push(JSON.parse(r.postData() ?? 'null')); } catch { page.sent.push(null); }
    }
  });
  await page.goto(server.url);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  await idle(page);
  return page;
}

// Closes a page after checking that nothing went wrong on it along the way.
export async function finish(page) {
  const errors = [...page.errors];
  await page.close();
  if (errors.length) throw new Error(`errors on the page:\n${errors.join('\n')}`);
}

// Waits until the client has nothing queued or in flight, the touch components' second file has
// arrived if a touch asked for it, the loading mask has faded out (an answer goes on screen without
// waiting for it), Ionic's overlays have settled and the taps of a double tap are taken again.
export async function idle(page) {
  await page.waitForFunction(() => window.ewaiter && window.ewaiter.channel);
  await page.evaluate(() => window.ewaiter.channel.idle());
  await page.evaluate(() => window.ewaiter.components?.());
  await page.waitForFunction(() => !document.querySelector('ion-loading, .ew-tap-shield'), null, { timeout: 5000 });
  await page.waitForTimeout(50);
}

// A phone's slow link from now on (Chromium's own network emulation): `latency` ms more for every
// request and `kbps` each way. `off()` gives the page its loopback speed back.
export async function slowLink(page, { latency = 150, kbps = 1600 } = {}) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  const bytes = (kbps * 1000) / 8;
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency, downloadThroughput: bytes, uploadThroughput: bytes });
  return {
    async off() {
      await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
      await cdp.detach();
    },
  };
}

// Counts every ion-loading the client puts up from now on.
export async function countLoadingMasks(page) {
  await page.evaluate(() => {
    window.__loadings = 0;
    new MutationObserver((list) => {
      for (const m of list) {
        for (const n of m.addedNodes) if (n.nodeName === 'ION-LOADING') window.__loadings += 1;
      }
    }).observe(document.body, { childList: true });
  });
  return () => page.evaluate(() => window.__loadings);
}

export async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  // Let overlays finish sliding in or fading (spinners turn forever: they do not count).
  await page.waitForFunction(() => document.getAnimations().every((a) =>
    a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  null, { timeout: 2000 }).catch(() => {});
  const file = path.join(SHOTS, `${name.replace(/[^\w-]+/g, '_')}.png`);
  await page.screenshot({ path: file });
  return file;
}

// A control by the server-side name it was created with.
export function byName(page, name) {
  return page.locator(`[data-ew-name="${name}"]`);
}

// Logs in on the login form with a waiter's password and waits for the main menu titled with
// the waiter's name.
export async function login(page, password, name) {
  const input = byName(page, 'mPassword').last().locator('input').first();
  await input.fill('');
  await input.pressSequentially(password);
  await input.press('Enter');
  await idle(page);
  await page.waitForFunction((n) => [...document.querySelectorAll('ion-title')].some((t) => t.textContent.includes(n)), name);
}

// Taps a control and waits for the answer.
export async function click(page, locator) {
  await locator.click();
  await idle(page);
}

// From the waiter's main menu to the order screen of a table's chair (`chair` null: a one-place
// table, opened without the chooser): the hall's tab, the table, the chair and the chooser's OK.
export async function openTable(page, hall, text, chair) {
  await click(page, byName(page, 'UnimBitBtn1').last());
  if (hall) await click(page, page.locator('ion-segment-button', { hasText: hall }));
  await click(page, page.locator('.ew-page:not(.ew-covered) .ew-scrollbox .ew-button', { hasText: text }).first());
  if (chair !== null) {
    await click(page, page.locator('ion-modal .ew-row', { hasText: `Місце ${chair}` }).first());
    await click(page, byName(page, 'UnimBitBtn1').last());
  }
  const caption = await page.locator('.ew-page:not(.ew-covered) ion-title').last().innerText();
  if (!caption.startsWith(text)) throw new Error(`the order screen of "${text}" did not open: "${caption}"`);
}

// The text of the message box, once it shows.
export async function alertText(page) {
  const alert = page.locator('ion-alert');
  await alert.waitFor({ state: 'visible' });
  await idle(page);
  return (await alert.locator('.alert-message').innerText()).trim();
}

// Presses the message box's first button and waits until it has gone.
export async function closeAlert(page) {
  const alert = page.locator('ion-alert');
  await alert.locator('button.alert-button').first().click();
  await alert.waitFor({ state: 'detached' });
  await idle(page);
}

// What every test file sets up: its servers, started together before its first test, and one
// browser; after its last test all of them stopped; after each test a check that no request tried
// to leave 127.0.0.1. `servers`: a name for each server and its startServer options; `printers`:
// the queues of a private CUPS daemon, started first so that the servers print there; `skip`:
// nothing is started (the file's tests are skipped). The object returned holds what was started,
// once it is: each server under its name, `browser`, and `printers`.
export function setUp(servers, { printers = null, skip = false } = {}) {
  const env = {};
  const names = Object.keys(servers);
  before(async () => {
    if (skip) return;
    if (printers) env.printers = await startPrinters(printers);
    const started = await Promise.allSettled(names.map((n) => startServer(servers[n])));
    started.forEach((r, i) => { if (r.status === 'fulfilled') env[names[i]] = r.value; });
    const failed = started.find((r) => r.status === 'rejected');
    if (failed) throw failed.reason;
    env.browser = await startBrowser();
  });
  afterEach(() => {
    if (env.browser) assert.deepEqual(env.browser.violations, [], 'requests that would have left 127.0.0.1');
  });
  after(async () => {
    await env.browser?.stop();
    for (const n of names) await env[n]?.stop();
    await env.printers?.stop();
  });
  return env;
}

// The options of a server of the product (EWAITER_APP) with its demo venue, of that application
// type ("selvora" or "vemla"); `settings` and the other options as startServer's.
export function demoVenue(type, { settings = {}, ...options } = {}) {
  return { exe: process.env.EWAITER_APP, demo: true, settings: { POSVemlaSelvora: type, ...settings },
    startTimeout: 90000, ...options };
}

// Runs SQL on a database file that no server has open (the server's `prepare` step), through the
// embedded engine of Firebird's own isql, with the lock folder the server will use.
export function runSql(db, sql) {
  isql(db, sql);
}

// A private CUPS daemon with the named queues, each writing its jobs to a file; servers started
// after it print there (it sets CUPS_SERVER for this process and its children). `read` gives a
// queue's last job as text (the printers' code page is CP1251), `clear` forgets it.
export async function startPrinters(queues) {
  const exe = process.env.EWAITER_PRINTERS ?? path.join(root, 'build/bin/ewaiter_printers');
  const proc = spawn(exe, queues, { stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  const first = await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => {
      output += d;
      const nl = output.indexOf('\n');
      if (nl >= 0) resolve(output.slice(0, nl));
    });
    proc.stderr.on('data', (d) => { output += d; });
    proc.on('exit', (code) => reject(new Error(`the printers did not start (${code}): ${output}`)));
  });
  const { socket, out } = JSON.parse(first);
  process.env.CUPS_SERVER = socket;
  const file = (q) => path.join(out, `${q}.bin`);
  const read = (q) => (fs.existsSync(file(q)) ? new TextDecoder('windows-1251').decode(fs.readFileSync(file(q))) : '');
  return {
    read,
    clear: (q) => fs.rmSync(file(q), { force: true }),
    // The queue's job once its device has written it (a moment after the queue took it).
    async wait(q, ms = 5000) {
      for (const end = Date.now() + ms; !read(q) && Date.now() < end;) await sleep(50);
      return read(q);
    },
    async stop() {
      const gone = new Promise((r) => proc.on('exit', r));
      proc.stdin.end();
      await Promise.race([gone, sleep(10000)]);
      delete process.env.CUPS_SERVER;
    },
  };
}
