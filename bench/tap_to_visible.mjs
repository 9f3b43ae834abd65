// Tap to visible on the demo venue's roads: Debian's Chromium at phone size (EWAITER_BENCH_VIEW=tablet
// for 1024 x 768), the network shaped through the DevTools protocol, the product with its demo
// venue. For each tap of the waiter's road and of the stock clerk's road it prints how long the
// server's answer took to arrive and how long until the tap's result was on screen and at rest (no
// overlay moving or fading, no carousel scrolling, nothing sliding, fading or changing size; a
// colour fading counts as at rest): the difference is what the page's own drawing and motion cost.
//
//   node bench/tap_to_visible.mjs [runs]        (after a build; EWAITER_APP names another server)
//
// Columns, in ms from the tap (median of the runs): the last answer of the tap arrived, the result
// at rest, and the time between the two. EWAITER_BENCH_MOTION=reduce runs with the browser asking
// for reduced motion.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from '../tests/browser/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const APP = process.env.EWAITER_APP ?? path.resolve(here, '../build/bin/ewaiter');
const CHROMIUM = process.env.EWAITER_CHROMIUM ?? '/usr/bin/chromium';
const RUNS = Math.max(1, Number(process.argv[2] ?? 3) || 3);
const VIEW = process.env.EWAITER_BENCH_VIEW === 'tablet' ? { width: 1024, height: 768 } : { width: 390, height: 844 };
const MOTION = process.env.EWAITER_BENCH_MOTION === 'reduce' ? 'reduce' : 'no-preference';

const NETWORKS = [
  { name: 'loopback', latency: 0, down: 0, up: 0 },
  { name: '150 ms, 1.6 Mbit/s', latency: 150, down: 1.6e6, up: 750e3 },
];

// Installed in the page before anything of its own. `__ewArm(done)` starts watching: the next
// click or Enter is the tap; from then on every frame checks whether `done` holds and nothing
// moves; the promise gives the tap, the end of the last answer before rest, and the rest.
function installWatch() {
  const MOVES = /^(transform|translate|scale|rotate|opacity|visibility|top|left|right|bottom|width|height|max-height|inset)$/;
  let armed = null;
  const moving = () => {
    // Spinners turn forever and a ripple only answers the finger: neither holds back a result.
    // Overlays animate inside their shadow trees, which the document's list leaves out.
    const shadows = [...document.querySelectorAll('ion-modal, ion-popover, ion-loading, ion-alert')]
      .flatMap((el) => el.shadowRoot?.getAnimations?.() ?? []);
    if ([...document.getAnimations(), ...shadows].some((a) => {
      if (a.playState !== 'running') return false;
      // A colour fading (a focused field's label) shows nothing new; what moves, fades in or out
      // or changes size does.
      if (a.transitionProperty && !MOVES.test(a.transitionProperty)) return false;
      const timing = a.effect?.getComputedTiming?.();
      if (!timing || timing.iterations === Infinity || timing.endTime === Infinity) return false;
      const target = a.effect.target;
      const root = target?.getRootNode?.();
      return !(target?.classList?.contains('ripple-effect') || root?.host?.tagName === 'ION-RIPPLE-EFFECT');
    })) return true;
    // A carousel is at rest on a page.
    for (const t of document.querySelectorAll('.ew-track')) {
      if (t.clientWidth && Math.abs(t.scrollLeft / t.clientWidth - Math.round(t.scrollLeft / t.clientWidth)) > 0.01) return true;
    }
    return false;
  };
  const onTap = (e) => {
    if (!armed || armed.tap !== undefined) return;
    if (e.type === 'keydown' && e.key !== 'Enter') return;
    armed.tap = performance.now();
    const frame = (now) => {
      if (!armed) return;
      let ok = false;
      try { ok = armed.done() && !moving(); } catch { ok = false; }
      if (ok) {
        const { tap, resolve } = armed;
        armed = null;
        // The browser files an answer's timing a little after the page has read the answer.
        setTimeout(() => {
          const answers = performance.getEntriesByType('resource')
            .filter((r) => new URL(r.name).pathname === '/ajax' && r.startTime >= tap - 1 && r.responseEnd <= now);
          const answer = answers.length ? Math.max(...answers.map((r) => r.responseEnd)) : NaN;
          resolve({ tap, answer, visible: now });
        }, 200);
        return;
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  document.addEventListener('click', onTap, true);
  document.addEventListener('keydown', onTap, true);
  window.__ewArm = (doneSource) => new Promise((resolve) => {
    performance.clearResourceTimings();
    // eslint-disable-next-line no-new-func
    armed = { done: new Function(`return (${doneSource})();`), resolve, tap: undefined };
  });
}

// Page helpers the predicates use (defined once per page).
function installHelpers() {
  window.__ew = {
    last: (n) => [...document.querySelectorAll(`[data-ew-name="${n}"]`)].pop(),
    caption: () => [...document.querySelectorAll('.ew-page:not(.ew-covered) ion-title')].pop()?.textContent ?? '',
    modal: () => document.querySelector('ion-modal'),
    modalCaption: () => [...document.querySelectorAll('ion-modal ion-title')].pop()?.textContent ?? '',
    shown: (el) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden',
    onPage: (name, n) => {
      const t = [...document.querySelectorAll(`[data-ew-name="${name}"] .ew-track`)].pop();
      return !!t && Math.abs(t.scrollLeft - n * t.clientWidth) < 2;
    },
  };
}

const top = (page, name) => page.locator(`[data-ew-name="${name}"]`).last();
const titleButton = (page, id) => page.locator(`.ew-page:not(.ew-covered) .ew-title-button[data-button-id="${id}"]`).last();
const table = (page, text) => page.locator('.ew-page:not(.ew-covered) .ew-scrollbox .ew-button', { hasText: text }).first();

async function settle(page) {
  await page.evaluate(() => window.ewaiter.channel.idle());
  await page.waitForFunction(() => !document.querySelector('ion-loading') &&
    document.getAnimations().every((a) => a.playState !== 'running' ||
      a.effect?.getComputedTiming().iterations === Infinity), null, { timeout: 10000 }).catch(() => {});
  await page.waitForTimeout(150);
}

async function login(page, password) {
  const input = top(page, 'mPassword').locator('input').first();
  await input.fill(password);
  return () => input.press('Enter');
}

// A road: steps of {name, act(page) -> Promise (the tap), done: a predicate run in the page}. The
// predicates read the screen only through window.__ew.
const WAITER = {
  name: 'waiter',
  settings: { POSVemlaSelvora: 'selvora' },
  steps: [
    { name: 'log in', prepare: (page) => login(page, '1111'),
      done: () => window.__ew.caption().includes('Ганна Коваль') },
    { name: 'hall map', act: (page) => top(page, 'UnimBitBtn1').click(),
      done: () => window.__ew.caption() === 'Основний зал' },
    { name: 'terrace tab', act: (page) => page.locator('ion-segment-button', { hasText: 'Тераса' }).click(),
      done: () => window.__ew.caption() === 'Тераса' },
    { name: 'table: chairs open', act: (page) => table(page, 'Тераса 1').click(),
      done: () => window.__ew.modalCaption() === 'Тераса 1' && window.__ew.shown(document.querySelector('ion-modal .ew-row')) },
    { name: 'chair', act: (page) => page.locator('ion-modal .ew-row').nth(2).click(),
      done: () => !!document.querySelectorAll('ion-modal .ew-row')[2]?.classList.contains('ew-current') },
    { name: 'chairs close: order', act: (page) => page.locator('ion-modal [data-ew-name="UnimBitBtn1"]').click(),
      done: () => !window.__ew.modal() && /Місце 2$/.test(window.__ew.caption()) },
    { name: 'group', act: (page) => top(page, 'mgroup').locator('.ew-node', { hasText: 'Кухня' }).first().click(),
      done: () => [...document.querySelectorAll('[data-ew-name="mgroup"] .ew-node')].some((n) => n.textContent.includes('Десерти')) },
    { name: 'subgroup', act: (page) => top(page, 'mgroup').locator('.ew-node', { hasText: 'Десерти' }).first().click(),
      done: () => [...document.querySelectorAll('[data-ew-name="mGrid"] .ew-row')].some((r) => r.textContent.includes('Медовик')) },
    { name: 'dish: editor opens', act: (page) => top(page, 'mGrid').locator('.ew-row', { hasText: 'Медовик' }).click(),
      done: () => /^№/.test(window.__ew.modalCaption()) && window.__ew.shown(document.querySelector('ion-modal [data-ew-name="UnimBitBtn1"]')) },
    { name: 'editor saves: closes', act: (page) => page.locator('ion-modal [data-ew-name="UnimBitBtn1"]').click(),
      done: () => !window.__ew.modal() && [...document.querySelectorAll('[data-ew-name="mGrid"] .ew-row')]
        .some((r) => r.textContent.includes('Медовик') && /\(\d+\)/.test(r.textContent)) },
    { name: 'slide to the bill', act: (page) => titleButton(page, 3).click(),
      done: () => window.__ew.onPage('BillCarousel', 1) },
    { name: 'slide to the menu', act: (page) => titleButton(page, 2).click(),
      done: () => window.__ew.onPage('BillCarousel', 0) },
    { name: 'close: map', act: (page) => page.locator('.ew-page:not(.ew-covered) .ew-close').last().click(),
      done: () => ['Тераса', 'Основний зал'].includes(window.__ew.caption()) },
  ],
};

const STOCK = {
  name: 'stock',
  settings: { POSVemlaSelvora: 'vemla' },
  steps: [
    { name: 'log in', prepare: (page) => login(page, '3333'),
      done: () => window.__ew.caption().includes('Ірина Мельник') },
    { name: 'receipts', act: (page) => top(page, 'Inv01List').click(),
      done: () => window.__ew.caption() === 'Прихід' },
    { name: '"+": header opens', act: (page) => titleButton(page, 1).click(),
      done: () => window.__ew.modalCaption() === 'Новий (Прихід)' && window.__ew.shown(document.querySelector('ion-modal [data-ew-name="UnimBitBtn1"]')) },
    { name: 'cancel: closes', act: (page) => page.locator('ion-modal [data-ew-name="UnimBitBtn2"]').click(),
      done: () => !window.__ew.modal() && window.__ew.caption() === 'Прихід' },
    { name: '"+" again', act: (page) => titleButton(page, 1).click(),
      done: () => window.__ew.modalCaption() === 'Новий (Прихід)' && window.__ew.shown(document.querySelector('ion-modal [data-ew-name="UnimBitBtn1"]')) },
    { name: 'save: contents', act: (page) => page.locator('ion-modal [data-ew-name="UnimBitBtn1"]').click(),
      done: () => !window.__ew.modal() && window.__ew.shown(window.__ew.last('SearchText')) },
    { name: 'scan: line opens', prepare: async (page) => {
      const search = top(page, 'SearchText').locator('input');
      await search.fill('4820000000017');
      return () => search.press('Enter');
    }, done: () => window.__ew.modalCaption() === 'Новий' && window.__ew.shown(document.querySelector('ion-modal [data-ew-name="UnimBitBtn1"]')) },
    { name: 'line saves: closes', prepare: async (page) => {
      const qty = page.locator('ion-modal [data-ew-name="UnimDBNumberEdit2"] input');
      await qty.fill('12');
      return () => page.locator('ion-modal [data-ew-name="UnimBitBtn1"]').click();
    }, done: () => !window.__ew.modal() },
    { name: 'slide to the lines', act: (page) => titleButton(page, 2).click(),
      done: () => [...document.querySelectorAll('[data-ew-name="DataGrid"] .ew-row')].some((r) => {
        const b = r.getBoundingClientRect();
        return b.width > 0 && b.left >= -1 && b.right <= innerWidth + 1;
      }) },
    { name: 'slide to the search', act: (page) => titleButton(page, 1).click(),
      done: () => {
        const s = window.__ew.last('SearchText')?.getBoundingClientRect();
        return !!s && s.width > 0 && s.left >= -1 && s.right <= innerWidth + 1;
      } },
    { name: 'close: list', act: (page) => page.locator('.ew-page:not(.ew-covered) .ew-close').last().click(),
      done: () => window.__ew.caption() === 'Прихід' && !window.__ew.shown(window.__ew.last('SearchText')) },
  ],
};

async function runRoad(browser, server, road, net) {
  const ctx = await browser.newContext({ viewport: VIEW, isMobile: true, hasTouch: true, locale: 'uk-UA', reducedMotion: MOTION });
  const page = await ctx.newPage();
  const cdp = await ctx.newCDPSession(page);
  await cdp.send('Network.enable');
  if (net.latency || net.down) {
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency: net.latency, downloadThroughput: net.down / 8, uploadThroughput: net.up / 8,
    });
  }
  await page.addInitScript(installWatch);
  await page.addInitScript(installHelpers);
  await page.goto(server.url);
  await page.waitForSelector('[data-ew-name="mPassword"] input', { timeout: 60000 });
  await settle(page);
  const out = [];
  for (const step of road.steps) {
    const act = step.prepare ? await step.prepare(page) : () => step.act(page);
    const watching = page.evaluate((src) => window.__ewArm(src), step.done.toString());
    // The watch is armed once the page has run the evaluate above; give it that moment.
    await page.waitForFunction(() => true);
    await act();
    const got = await Promise.race([watching, new Promise((r) => setTimeout(() => r(null), 20000))]);
    if (!got) throw new Error(`${road.name}: "${step.name}" never showed its result`);
    out.push({ name: step.name, answer: got.answer - got.tap, visible: got.visible - got.tap });
    await settle(page);
  }
  await ctx.close();
  return out;
}

const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const f = (v) => (Number.isFinite(v) ? `${Math.round(v)}`.padStart(7) : '      -');

const browser = await chromium.launch({
  executablePath: CHROMIUM,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  console.log(`tap to visible on ${path.basename(APP)}, ${VIEW.width} x ${VIEW.height}, motion: ${MOTION}, ` +
              `median of ${RUNS} runs, ms from the tap`);
  for (const road of [WAITER, STOCK]) {
    const server = await startServer({ exe: APP, demo: true, settings: road.settings, startTimeout: 90000 });
    try {
      for (const net of NETWORKS) {
        const runs = [];
        for (let i = 0; i < RUNS; i++) runs.push(await runRoad(browser, server, road, net));
        console.log(`\n${road.name} road, ${net.name}`);
        console.log(`${'tap'.padEnd(24)} ${'answer'.padStart(7)} ${'visible'.padStart(7)} ${'motion'.padStart(7)}`);
        let sumVisible = 0;
        let sumMotion = 0;
        let worst = 0;
        road.steps.forEach((step, i) => {
          const answer = median(runs.map((r) => r[i].answer));
          const visible = median(runs.map((r) => r[i].visible));
          const motion = median(runs.map((r) => r[i].visible - r[i].answer));
          sumVisible += visible;
          if (Number.isFinite(motion)) { sumMotion += motion; worst = Math.max(worst, motion); }
          console.log(`${step.name.padEnd(24)} ${f(answer)} ${f(visible)} ${f(motion)}`);
        });
        console.log(`${'road'.padEnd(24)} ${''.padStart(7)} ${f(sumVisible)} ${f(sumMotion)}   ` +
                    `(${Math.round((100 * sumMotion) / sumVisible)} % after the answers; worst tap ${Math.round(worst)} ms)`);
      }
    } finally {
      await server.stop();
    }
  }
} finally {
  await browser.close();
}
