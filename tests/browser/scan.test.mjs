// A stock clerk's scans on the product with the demo venue, at phone size: a keyboard-wedge
// scanner types a code 2 ms per key and presses Enter, never waiting for the page. A new
// inventory counted through the line editor; twenty scans into a transfer without it; the price
// checker from the main menu; an iPhone's search field.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, shot, finish, idle, byName, setUp, demoVenue } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const skip = !APP && 'EWAITER_APP not set';

// `direct`: the line editor switched off, each scan is posted at once.
const env = setUp({ server: demoVenue('vemla'), direct: demoVenue('vemla', { settings: { ShowDialog: 0 } }) }, { skip: !APP });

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

async function titleButton(page, id) {
  await page.locator(`.ew-page:not(.ew-covered) .ew-title-button[data-button-id="${id}"]`).click();
  await idle(page);
}

async function closeTop(page) {
  await page.locator('.ew-page:not(.ew-covered) .ew-close').last().click();
  await idle(page);
}

// A new document of today from the list of its kind, saved as the header dialog offers it: its
// contents open on the goods search.
async function newDocument(page, button, choose) {
  await tap(page, button);
  await titleButton(page, 1);
  if (choose) {
    await page.locator(`ion-modal [data-ew-name="${choose[0]}"] ion-select`).click();
    await page.locator('ion-popover ion-radio', { hasText: choose[1] }).click();
    await page.locator('ion-popover').waitFor({ state: 'detached' });
    await idle(page);
  }
  await page.locator('ion-modal [data-ew-name="UnimBitBtn1"]').click();
  await page.locator('ion-modal').waitFor({ state: 'detached' });
  await idle(page);
  await page.waitForFunction(() => document.activeElement?.closest?.('[data-ew-name="SearchText"]'));
}

const modalCaption = (page) => page.locator('ion-modal ion-title').last().innerText();
const inputValue = (page, name) => top(page, name).locator('input').inputValue();

test('an inventory: scan, code and weight label counted in the line editor; the list shows the amount', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page);
  await newDocument(page, 'InvList');
  assert.equal(await caption(page), 'Інвентаризація');
  assert.equal(await focusedName(page), 'SearchText');
  await shot(page, 'scan-01-inventory-search');

  // A scanned EAN-13: the editor opens with the focus in the quantity, the stock prefilled.
  await scan(page, '4820000000017');
  await page.locator('ion-modal [data-ew-name="FldSet_0_quantity"]').waitFor({ state: 'visible' });
  await idle(page);
  assert.equal(await modalCaption(page), 'Новий');
  assert.equal(await focusedName(page), 'FldSet_0_quantity');
  assert.equal(await inputValue(page, 'FldSet_0_quantity'), '16');
  // The count arrives selected, on the decimal keypad: what is typed replaces it.
  const quantity = top(page, 'FldSet_0_quantity').locator('input');
  assert.deepEqual(await quantity.evaluate((i) => [i.selectionStart, i.selectionEnd]), [0, 2]);
  assert.equal(await quantity.getAttribute('inputmode'), 'decimal');
  await shot(page, 'scan-02-editor');
  await page.keyboard.type('3', { delay: 2 });
  await page.keyboard.press('Enter');
  await page.locator('ion-modal').waitFor({ state: 'detached' });
  await idle(page);
  assert.equal(await focusedName(page), 'SearchText');
  assert.equal(await inputValue(page, 'SearchText'), '');

  // A typed code, then a weight label (code 123 and a weight): 3 each, typed over the stock.
  for (const entry of ['5002', '2900123015005']) {
    await top(page, 'SearchText').locator('input').pressSequentially(entry);
    await page.keyboard.press('Enter');
    await page.locator('ion-modal [data-ew-name="FldSet_0_quantity"]').waitFor({ state: 'visible' });
    await idle(page);
    await page.keyboard.type('3', { delay: 2 });
    await page.keyboard.press('Enter');
    await page.locator('ion-modal').waitFor({ state: 'detached' });
    await idle(page);
  }

  // A scan, "2" and Enter, and the next scan at once: the second scan lands in the search field.
  await scan(page, '4820000000048');
  await page.keyboard.type('2', { delay: 2 });
  await page.keyboard.press('Enter');
  await scan(page, '4820000000055');
  await page.waitForFunction(() => document.querySelector('ion-modal [data-ew-name="FldSet_0_quantity"]'));
  await idle(page);
  assert.equal(await focusedName(page), 'FldSet_0_quantity');
  assert.equal(await inputValue(page, 'FldSet_0_quantity'), '12', 'the second item\'s own stock, nothing typed into it');
  await page.locator('ion-modal [data-ew-name="UnimBitBtn2"]').click();
  await page.locator('ion-modal').waitFor({ state: 'detached' });
  await idle(page);

  // The lines page: code, name and barcode, price, the counted 3.
  await titleButton(page, 2);
  await top(page, 'DataGrid').locator('.ew-row').first().waitFor({ state: 'visible' });
  assert.deepEqual(await rows(page, 'DataGrid'), [
    ['5001 Молоко 2,5% 4820000000017', '41', '3'],
    ['5002 Цукор 4820000000031', '36', '3'],
    ['123 Сир твердий ваговий', '360', '3'],
    ['5006 Вода мінеральна 4820000000048', '18', '2'],
  ]);
  await shot(page, 'scan-03-inventory-lines');
  await closeTop(page);
  const list = await rows(page, 'DBListDoc');
  assert.deepEqual(list[list.length - 1].slice(-1), [String(3 * 41 + 3 * 36 + 3 * 360 + 2 * 18)]);
  await finish(page);
});

test('a transfer without the line editor: twenty scans back to back, twenty lines of one', { skip }, async () => {
  const page = await openSession(env.browser, env.direct);
  await login(page);
  await newDocument(page, 'UnimBitBtn2', ['FldSet_1_depotin', 'Склад']);
  assert.equal(await caption(page), 'Переміщення');
  const goods = [['4820000000017', '5001 Молоко 2,5% 4820000000017', 41], ['4820000000031', '5002 Цукор 4820000000031', 36],
    ['4820000000055', '00123 Сир плавлений 4820000000055', 25], ['4820000000048', '5006 Вода мінеральна 4820000000048', 18],
    ['29001234', '5008 Жувальна гумка 29001234', 14]];
  const scans = Array.from({ length: 20 }, (_, i) => goods[i % goods.length]);
  for (const [code] of scans) await scan(page, code);
  await idle(page);
  assert.equal(await inputValue(page, 'SearchText'), '');
  assert.equal(await page.locator('ion-modal').count(), 0);
  const field = await top(page, 'SearchText').getAttribute('data-ew-id');
  assert.equal(page.sent.filter((b) => b?.event?.kind === 'keyup' && b.event.id === field).length, 20);
  await titleButton(page, 2);
  await top(page, 'DataGrid').locator('.ew-row').first().waitFor({ state: 'visible' });
  const lines = await rows(page, 'DataGrid');
  assert.deepEqual(lines.map((r) => r[0]).sort(), scans.map((g) => g[1]).sort());
  assert.ok(lines.every((r) => r[2] === '1'), JSON.stringify(lines));
  await shot(page, 'scan-04-transfer-lines');
  await closeTop(page);
  const list = await rows(page, 'DBListDoc');
  assert.deepEqual(list[list.length - 1].slice(-1), [String(scans.reduce((sum, g) => sum + g[2], 0))]);
  await finish(page);
});

test('the price checker: a scan lists price, stock and colour; a tap adds nothing', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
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
  const page = await env.browser.ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const cdp = await env.browser.ctx.newCDPSession(page);
  await cdp.send('Network.setUserAgentOverride', {
    userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
  });
  await page.goto(env.server.url);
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
