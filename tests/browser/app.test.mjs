// The product's own executable serves its first form to a phone, from 127.0.0.1 alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, shot, finish, idle, setUp } from './harness.mjs';

const APP = process.env.EWAITER_APP;

const env = setUp({ server: { exe: APP } }, { skip: !APP });

test('ewaiter: the first form loads with nothing fetched from elsewhere', { skip: !APP && 'EWAITER_APP not set' }, async () => {
  const page = await openSession(env.browser, env.server);
  await shot(page, 'app-01-first-form');
  assert.equal(await page.title(), 'Selvora XE E-Waiter');
  assert.deepEqual(env.browser.violations, []);
  for (const url of env.browser.requests) assert.ok(url.startsWith(env.server.url), url);
  assert.deepEqual(page.failures, []);
  assert.deepEqual(page.errors, []);
  // The server module's own style rules are on the page.
  assert.match(await page.locator('#ewaiter-custom-css').textContent(), /custom64Glyph/);
  await finish(page);
});

// The first screen fetches what it draws and no more, each file compressed as stored by the build;
// the touch components it does not draw come at the first touch, and the login form's settings
// (selects) work once they have.
test('ewaiter: the first screen brings only its own components; the rest comes at the first touch', { skip: !APP && 'EWAITER_APP not set' }, async () => {
  const page = await env.browser.ctx.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  const coded = new Map();
  page.on('response', (r) => {
    if (r.url().includes('/hashed/')) coded.set(new URL(r.url()).pathname, r.headers()['content-encoding'] ?? '');
  });
  await page.goto(env.server.url);
  await page.waitForSelector('[data-ew-name="mPassword"] input', { state: 'visible' });
  await idle(page);
  await page.waitForTimeout(300);
  const first = [...coded.keys()];
  assert.ok(first.some((f) => /\/ewaiter-[^/]*\.js$/.test(f)), first.join(' '));
  assert.ok(first.some((f) => f.endsWith('.css')), first.join(' '));
  assert.equal(first.filter((f) => f.includes('ionic-rest')).length, 0, first.join(' '));
  // Loopback counts as a secure origin: the browser takes brotli there.
  for (const [f, coding] of coded) assert.equal(coding, 'br', f);

  await page.locator('ion-segment-button').nth(1).click();
  await idle(page);
  assert.equal([...coded.keys()].filter((f) => f.includes('ionic-rest')).length, 1);
  const theme = page.locator('ion-select').first();
  assert.equal(await theme.evaluate((el) => el.shadowRoot.querySelector('.select-text')?.textContent.trim()), 'neptune');
  await theme.click();
  await page.locator('ion-popover ion-radio', { hasText: 'triton' }).waitFor({ state: 'visible' });
  await finish(page);
});
