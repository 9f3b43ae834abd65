// A stock clerk's scans on the product with the demo venue, at phone size: a keyboard-wedge
// scanner types a code 2 ms per key and presses Enter, never waiting for the page. The price
// checker from the main menu; an iPhone's search field.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openSession, shot, finish, idle, byName } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const skip = !APP && 'EWAITER_APP not set';

let server;
let browser;

before(async () => {
  if (!APP) return;
  server = await startServer({ exe: APP, demo: true, settings: { POSVemlaSelvora: 'vemla' }, startTimeout: 90000 });
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await server?.stop();
  if (browser) assert.deepEqual(browser.violations, [], 'requests that would have left 127.0.0.1');
});

const top = (page, name) => byName(page, name).last();
const caption = (page) => page.locator('.ew-page:not(.ew-covered) ion-title').last().innerText();
const focusedName = (page) => page.evaluate(() => document.activeElement?.closest('[data-ew-name]')?.dataset.ewName ?? '');

async function login(page) {
  const input = top(page, 'mPassword').locator('input').first();
  await input.fill('');
  await input.pressSequentially('3333');
  await input.press('Enter');
  await idle(page);
  await page.waitForFunction(() => [...document.querySelectorAll('ion-title')].some((t) => t.textContent.includes('Ірина Мельник')));
}

async function tap(page, name) {
  await top(page, name).click();
  await idle(page);
}

async function scan(page, code) {
  await page.keyboard.type(code, { delay: 2 });
  await page.keyboard.press('Enter');
}

// The rows of a grid as shown: the texts of their cells.
function rows(page, name) {
  return top(page, name).locator('.ew-row').evaluateAll((items) =>
    items.map((r) => [...r.querySelectorAll('.ew-cell')].map((c) => c.textContent.trim())));
}

test('the price checker: a scan lists price, stock and colour; a tap adds nothing', { skip }, async () => {
  const page = await openSession(browser, server);
  await login(page);
  await tap(page, 'UnimBitBtn5');
  assert.equal(await caption(page), 'Перевірка ціни');
  assert.equal(await focusedName(page), 'SearchText');
  await scan(page, '4820000000017');
  await page.waitForFunction(() => document.querySelectorAll('[data-ew-name="SearchGrid"] .ew-row').length > 0);
  await idle(page);
  assert.deepEqual(await rows(page, 'SearchGrid'), [['5001 Молоко 2,5% 4820000000017', '41', '16', 'Червоний']]);
  const colour = top(page, 'SearchGrid').locator('.ew-row font');
  assert.equal(await colour.getAttribute('color'), '#FF0000');
  assert.equal(await top(page, 'SearchText').locator('input').inputValue(), '');
  await shot(page, 'scan-01-price-checker');
  await top(page, 'SearchGrid').locator('.ew-row').first().click();
  await idle(page);
  assert.equal(await page.locator('ion-modal').count(), 0, 'no line editor');
  assert.equal((await rows(page, 'SearchGrid')).length, 1);
  assert.equal(await caption(page), 'Перевірка ціни');
  await finish(page);
});

test('an iPhone: the search field stays editable after leaving it', { skip }, async () => {
  const page = await browser.ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const cdp = await browser.ctx.newCDPSession(page);
  await cdp.send('Network.setUserAgentOverride', {
    userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
  });
  await page.goto(server.url);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  await idle(page);
  await login(page);
  await tap(page, 'UnimBitBtn5');
  assert.equal(await focusedName(page), 'SearchText');
  // Leaving the field: a tap on the title bar.
  await page.locator('.ew-page:not(.ew-covered) ion-title').last().click();
  await idle(page);
  assert.notEqual(await focusedName(page), 'SearchText');
  assert.equal(await top(page, 'SearchText').locator('input').evaluate((el) => el.readOnly), false);
  await top(page, 'SearchText').locator('input').click();
  await idle(page);
  await scan(page, '5002');
  await page.waitForFunction(() => document.querySelectorAll('[data-ew-name="SearchGrid"] .ew-row').length > 0);
  assert.equal((await rows(page, 'SearchGrid'))[0][0], '5002 Цукор 4820000000031');
  await shot(page, 'scan-02-iphone');
  await page.close();
  assert.deepEqual(errors, []);
});
