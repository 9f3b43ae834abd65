// The product's own executable serves its first form to a phone, from 127.0.0.1 alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openSession, shot, finish } from './harness.mjs';

const APP = process.env.EWAITER_APP;
let server;
let browser;

before(async () => {
  if (!APP) return;
  server = await startServer({ exe: APP });
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await server?.stop();
});

test('ewaiter: the first form loads with nothing fetched from elsewhere', { skip: !APP && 'EWAITER_APP not set' }, async () => {
  const page = await openSession(browser, server);
  await shot(page, 'app-01-first-form');
  assert.equal(await page.title(), 'Selvora XE E-Waiter');
  assert.deepEqual(browser.violations, []);
  for (const url of browser.requests) assert.ok(url.startsWith(server.url), url);
  assert.deepEqual(page.failures, []);
  assert.deepEqual(page.errors, []);
  // The server module's own style rules are on the page.
  assert.match(await page.locator('#ewaiter-custom-css').textContent(), /custom64Glyph/);
  await finish(page);
});
