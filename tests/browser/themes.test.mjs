// The session's theme (from the "_theme" cookie, as the login form writes it) picks Ionic's mode or
// one of our palettes; the big view mode ("_view" = 1) scales the root font size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, shot, finish, setUp } from './harness.mjs';

const env = setUp({ server: {} });

async function sessionWith(cookies) {
  await env.browser.ctx.clearCookies();
  await env.browser.ctx.addCookies(Object.entries(cookies).map(([name, value]) => ({ name, value, url: env.server.url })));
  return openSession(env.browser, env.server);
}

const look = (page) => page.evaluate(() => {
  const html = document.documentElement;
  return {
    mode: html.getAttribute('mode'),
    palette: ['ew-neptune', 'ew-triton'].find((c) => html.classList.contains(c)) ?? null,
    big: html.classList.contains('ew-big'),
    rootFont: parseFloat(getComputedStyle(html).fontSize),
  };
});

// The client's scripts the page loaded: each mode has a build of its own.
const scripts = (page) => page.evaluate(() => performance.getEntriesByType('resource')
  .map((r) => new URL(r.name).pathname).filter((p) => p.endsWith('.js')));

// The title bar's height as the mode's own component styles set it.
const TOOLBAR = { ios: '44px', md: '56px' };

async function checkBuild(page, mode) {
  const files = await scripts(page);
  assert.ok(files.length > 0);
  for (const f of files) assert.match(f, new RegExp(`/hashed/[^/]*-${mode}-[^/]*\\.js$`));
  const toolbar = await page.locator('.ew-page ion-toolbar').first().evaluate((el) =>
    getComputedStyle(el).getPropertyValue('--min-height').trim());
  assert.equal(toolbar, TOOLBAR[mode]);
}

const cases = [
  // theme cookie, Ionic mode, our palette
  { theme: 'ios', mode: 'ios', palette: null },
  { theme: 'material', mode: 'md', palette: null },
  { theme: 'neptune', mode: 'md', palette: 'ew-neptune' },
  { theme: 'triton', mode: 'md', palette: 'ew-triton' },
  { theme: 'no such theme', mode: 'md', palette: 'ew-neptune' },
];

for (const c of cases) {
  test(`theme "${c.theme}"`, async () => {
    const page = await sessionWith({ _theme: c.theme });
    const l = await look(page);
    assert.equal(l.mode, c.mode);
    assert.equal(l.palette, c.palette);
    assert.equal(l.big, false);
    await checkBuild(page, c.mode);
    await shot(page, `theme-${c.theme.replace(/\s+/g, '-')}`);
    await finish(page);
  });
}

// The palettes take the device's mode, as Ionic would: an iPad may present itself as a Mac, which
// has no touch screen of its own.
for (const [device, userAgent] of [
  ['an iPhone', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1'],
  ['an iPad as a Mac', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15'],
]) {
  test(`theme "triton" on ${device}: the ios build`, async () => {
    await env.browser.ctx.clearCookies();
    await env.browser.ctx.addCookies([{ name: '_theme', value: 'triton', url: env.server.url }]);
    const page = await env.browser.ctx.newPage();
    const cdp = await env.browser.ctx.newCDPSession(page);
    await cdp.send('Network.setUserAgentOverride', { userAgent });
    await page.goto(env.server.url);
    await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
    const l = await look(page);
    assert.equal(l.mode, 'ios');
    assert.equal(l.palette, 'ew-triton');
    await checkBuild(page, 'ios');
    await cdp.detach();
    await page.close();
  });
}

test('a device that asks for reduced motion: Ionic animates nothing', async () => {
  await env.browser.ctx.clearCookies();
  const page = await env.browser.ctx.newPage();
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(env.server.url);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  assert.equal(await page.evaluate(() => window.Ionic.config.getBoolean('animated', true)), false);
  await page.close();
  const moving = await env.browser.ctx.newPage();
  await moving.goto(env.server.url);
  await moving.waitForSelector('.ew-page ion-title', { state: 'visible' });
  assert.equal(await moving.evaluate(() => window.Ionic.config.getBoolean('animated', true)), true);
  await moving.close();
});

test('the two palettes differ from each other and from plain Ionic', async () => {
  const bars = [];
  for (const theme of ['neptune', 'triton', 'material']) {
    const page = await sessionWith({ _theme: theme });
    bars.push(await page.evaluate(() => {
      const bar = document.querySelector('.ew-page ion-toolbar').shadowRoot.querySelector('.toolbar-background');
      return getComputedStyle(bar).backgroundColor;
    }));
    await finish(page);
  }
  assert.equal(new Set(bars).size, 3, bars.join(' / '));
});

test('big view mode scales the root font size', async () => {
  const normal = await sessionWith({ _view: '0' });
  const n = await look(normal);
  const nTitle = await normal.locator('.ew-page ion-title').evaluate((el) => el.getBoundingClientRect().height);
  await finish(normal);

  const page = await sessionWith({ _view: '1' });
  const b = await look(page);
  assert.equal(b.big, true);
  assert.ok(b.rootFont > n.rootFont, `${b.rootFont} > ${n.rootFont}`);
  const bTitle = await page.locator('.ew-page ion-title').evaluate((el) => el.getBoundingClientRect().height);
  assert.ok(bTitle >= nTitle, 'the title grows with the text');
  await shot(page, 'theme-big-view');
  await finish(page);
});
