// The session's theme (from the "_theme" cookie, as the login form writes it) picks Ionic's mode or
// one of our palettes; the big view mode ("_view" = 1) scales the root font size.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openSession, shot, finish } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await server?.stop();
});

afterEach(() => {
  assert.deepEqual(browser.violations, [], 'requests that would have left 127.0.0.1');
});

async function sessionWith(cookies) {
  await browser.ctx.clearCookies();
  await browser.ctx.addCookies(Object.entries(cookies).map(([name, value]) => ({ name, value, url: server.url })));
  return openSession(browser, server);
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
    await shot(page, `theme-${c.theme.replace(/\s+/g, '-')}`);
    await finish(page);
  });
}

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
