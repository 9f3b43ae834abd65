// The first screen on slow networks: Debian's Chromium at phone size, the network shaped through the
// DevTools protocol, the product's own login form. For a cold load (empty cache) and a warm one (the
// same browser again) it prints the time to the first paint of the page's loading sign, the time
// until the password field takes input, and the requests and bytes that went over the network.
//
//   node bench/first_screen.mjs [runs]        (after a build; EWAITER_APP names another server)
//
// Times are from the start of the navigation: the page arrived, the first paint (the loading sign),
// that paint counted from the page's arrival, the client's code and style sheet arrived, the answer
// carrying the first form arrived, the password field takes input.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from '../tests/browser/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const APP = process.env.EWAITER_APP ?? path.resolve(here, '../build/bin/ewaiter');
const CHROMIUM = process.env.EWAITER_CHROMIUM ?? '/usr/bin/chromium';
const RUNS = Math.max(1, Number(process.argv[2] ?? 3) || 3);

// Round trip, download and upload in bits per second.
// Browsers take brotli only from secure origins (loopback counts as one): a phone on the venue's
// plain-HTTP network gets gzip, as the "gzip" row does.
const NETWORKS = [
  { name: '150 ms, 1.6 Mbit/s', latency: 150, down: 1.6e6, up: 750e3 },
  { name: '150 ms, 1.6 Mbit/s, gzip', latency: 150, down: 1.6e6, up: 750e3, encoding: 'gzip, deflate' },
  { name: '400 ms, 400 kbit/s', latency: 400, down: 400e3, up: 400e3 },
  { name: 'loopback', latency: 0, down: 0, up: 0 },
];

// Runs in the page before anything of its own: notes when the password field first takes input
// (there, laid out, enabled, and nothing over its middle).
function watchPassword() {
  const ready = () => {
    const input = document.querySelector('[data-ew-name="mPassword"] input');
    if (!input || input.disabled || input.readOnly) return false;
    const r = input.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (hit === input || input.contains(hit) || hit.contains(input) ||
                     hit.closest('[data-ew-name="mPassword"]') !== null);
  };
  const tick = () => {
    if (ready()) {
      window.__ewPasswordReady = performance.now();
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

async function load(ctx, url, net) {
  const page = await ctx.newPage();
  const cdp = await ctx.newCDPSession(page);
  await cdp.send('Network.enable');
  if (net.latency || net.down) {
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: net.latency,
      downloadThroughput: net.down / 8,
      uploadThroughput: net.up / 8,
    });
  }
  if (net.encoding) await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': net.encoding } });
  const sent = new Map();
  const cached = new Set();
  let bytes = 0;
  cdp.on('Network.requestWillBeSent', (e) => {
    if (/^https?:/.test(e.request.url)) sent.set(e.requestId, e.request.url);
  });
  cdp.on('Network.requestServedFromCache', (e) => cached.add(e.requestId));
  cdp.on('Network.responseReceived', (e) => {
    if (e.response.fromDiskCache || e.response.fromPrefetchCache) cached.add(e.requestId);
  });
  cdp.on('Network.loadingFinished', (e) => {
    if (sent.has(e.requestId) && !cached.has(e.requestId)) bytes += e.encodedDataLength;
  });
  await page.addInitScript(watchPassword);
  await page.goto(url);
  await page.waitForFunction(() => window.__ewPasswordReady !== undefined, null, { timeout: 60000 });
  const t = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByName('first-paint')[0] ?? performance.getEntriesByName('first-contentful-paint')[0];
    // When the code was on the device and when the first form's answer was: what the network alone
    // decides, apart from how busy the machine's processor is.
    const res = performance.getEntriesByType('resource');
    const end = (f) => Math.max(0, ...res.filter(f).map((r) => r.responseEnd));
    return {
      arrived: nav.responseEnd, paint: paint ? paint.startTime : NaN, ready: window.__ewPasswordReady,
      code: end((r) => /\.(js|css)$/.test(new URL(r.name).pathname) && r.startTime < window.__ewPasswordReady),
      answer: end((r) => new URL(r.name).pathname === '/ajax' && r.startTime < window.__ewPasswordReady),
    };
  });
  // Let whatever the first screen fetches after the field was ready finish, so it is counted.
  await page.waitForLoadState('networkidle').catch(() => {});
  const urls = [...sent].filter(([id]) => !cached.has(id)).map(([, u]) => u);
  await cdp.detach();
  await page.close();
  return { ...t, requests: urls.length, bytes, urls };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

function row(name, results) {
  const m = (k) => median(results.map((r) => r[k]));
  const f = (v) => (Number.isFinite(v) ? `${Math.round(v)}`.padStart(6) : '     -');
  return `${name.padEnd(32)} ${f(m('arrived'))} ${f(m('paint'))} ${f(m('paint') - m('arrived'))} ` +
         `${f(m('code'))} ${f(m('answer'))} ${f(m('ready'))} ${String(m('requests')).padStart(8)} ` +
         `${(m('bytes') / 1024).toFixed(1).padStart(8)}`;
}

const server = await startServer({ exe: APP, startTimeout: 90000 });
const browser = await chromium.launch({
  executablePath: CHROMIUM,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, locale: 'uk-UA' };
try {
  console.log(`first screen of ${path.basename(APP)}, median of ${RUNS} runs, ms from navigation start`);
  console.log(`${'network, load'.padEnd(32)} ${'page'.padStart(6)} ${'sign'.padStart(6)} ${'+page'.padStart(6)} ` +
              `${'code'.padStart(6)} ${'answer'.padStart(6)} ${'input'.padStart(6)} ${'requests'.padStart(8)} ` +
              `${'KB'.padStart(8)}`);
  for (const net of NETWORKS) {
    const cold = [];
    const warm = [];
    for (let i = 0; i < RUNS; i++) {
      // A context of its own: an empty cache for the cold load, that cache for the warm one.
      const ctx = await browser.newContext(phone);
      cold.push(await load(ctx, server.url, net));
      warm.push(await load(ctx, server.url, net));
      await ctx.close();
    }
    console.log(row(`${net.name}, cold`, cold));
    console.log(row(`${net.name}, warm`, warm));
    // EWAITER_BENCH_URLS=1 lists what went over the network on the last warm load.
    if (process.env.EWAITER_BENCH_URLS) console.log(`  ${warm[warm.length - 1].urls.join('\n  ')}`);
  }
} finally {
  await browser.close();
  await server.stop();
}
