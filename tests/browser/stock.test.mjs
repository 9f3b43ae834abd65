// A stock clerk's roads on the product with the demo venue, at phone size: the main menu's stock
// buttons, today's documents of a kind, a new inventory and a new transfer through the header
// dialog, the date picker, and a new receipt that opens on its goods search and takes a line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, shot, finish, idle, byName, setUp, demoVenue } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const skip = !APP && 'EWAITER_APP not set';

const env = setUp({ server: demoVenue('vemla') }, { skip: !APP });

const top = (page, name) => byName(page, name).last();
const caption = (page) => page.locator('.ew-page:not(.ew-covered) ion-title').last().innerText();
const modalCaption = (page) => page.locator('ion-modal ion-title').last().innerText();
const shownText = (el) => el.shadowRoot.querySelector('.select-text')?.textContent.trim() ?? '';
const pad = (n) => String(n).padStart(2, '0');
const dotted = (d) => `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()}`;
const slashed = (d) => `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`;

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

// A button of the modal dialog (the main menu under it has buttons of the same names).
async function dialogButton(page, name) {
  await page.locator(`ion-modal [data-ew-name="${name}"]`).click();
  await idle(page);
}

async function titleButton(page, id) {
  await page.locator(`.ew-page:not(.ew-covered) .ew-title-button[data-button-id="${id}"]`).click();
  await idle(page);
}

async function closeTop(page) {
  await page.locator('.ew-page:not(.ew-covered) .ew-close').last().click();
  await idle(page);
}

// The rows of the document list as shown: the texts of their cells.
function rows(page) {
  return top(page, 'DBListDoc').locator('.ew-row').evaluateAll((items) =>
    items.map((r) => [...r.querySelectorAll('.ew-cell')].map((c) => c.textContent.trim())));
}

async function choose(page, name, text) {
  await page.locator(`ion-modal [data-ew-name="${name}"] ion-select`).click();
  await page.locator('ion-popover ion-radio', { hasText: text }).click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await idle(page);
}

// Picks a day in the list's calendar.
async function pickDay(page, day, shown) {
  await top(page, 'DatePicker').click();
  const cal = page.locator('ion-popover ion-datetime');
  await page.locator('ion-popover ion-datetime.datetime-ready').waitFor();
  await page.waitForTimeout(300);
  const cell = cal.locator(`.calendar-day[data-day="${day.getDate()}"][data-month="${day.getMonth() + 1}"][data-year="${day.getFullYear()}"]`);
  if (!(await cell.isVisible())) {
    await cal.locator('.calendar-next-prev ion-button').first().click();
    await page.waitForTimeout(500);
  }
  await cell.click();
  if (shown) await shot(page, shown);
  await page.locator('ion-popover .ew-date-done').click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await idle(page);
}

test('inventories and transfers: today\'s list, a new document through the dialog, another day', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page);
  // The four stock buttons in rows of two, the price checker below.
  const box = async (b) => top(page, b).boundingBox();
  const [inv, inv01, move, off, price] = await Promise.all(['InvList', 'Inv01List', 'UnimBitBtn2', 'UnimBitBtn4', 'UnimBitBtn5'].map(box));
  assert.equal(Math.round(inv.y), Math.round(inv01.y));
  assert.equal(Math.round(move.y), Math.round(off.y));
  assert.ok(inv.y < move.y && move.y < price.y);
  assert.ok(inv.x < inv01.x && move.x < off.x);
  await shot(page, 'stock-01-menu');

  const today = new Date();
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  await tap(page, 'InvList');
  assert.equal(await caption(page), 'Інвентаризація');
  assert.equal(await top(page, 'DatePicker').evaluate((el) => el.value), dotted(today));
  // The demo's inventory of today.
  const before = await rows(page);
  assert.deepEqual(before, [['ІН-1', 'Зал кафе', '574']]);
  await shot(page, 'stock-02-inventories');

  await titleButton(page, 1);
  assert.equal(await modalCaption(page), 'Новий (Інвентаризація)');
  assert.equal(await page.locator('ion-modal [data-ew-name="FldSet_0_Date"]').evaluate((el) => el.value), slashed(today));
  assert.equal(await page.locator('ion-modal [data-ew-name="FldSet_0_Depot"] ion-select').evaluate(shownText), 'Зал кафе');
  assert.equal(await page.locator('ion-modal [data-ew-name="FldSet_1"]').isVisible(), false);
  assert.equal(await page.locator('ion-modal .ew-close').isVisible(), false, 'no way out but Save and Cancel');
  await shot(page, 'stock-03-new-inventory');
  await dialogButton(page, 'UnimBitBtn1');
  assert.equal(await page.locator('ion-modal').count(), 0);
  // The new inventory opens on its goods search; closed, the list shows it.
  await top(page, 'DataGrid').waitFor({ state: 'attached' });
  assert.equal(await caption(page), 'Інвентаризація');
  await shot(page, 'stock-04-inventory-contents');
  await closeTop(page);
  assert.deepEqual(await rows(page), [...before, ['', 'Зал кафе', '']]);
  await shot(page, 'stock-05-inventory-saved');

  // Cancel leaves the list as it was.
  const now = await rows(page);
  await titleButton(page, 1);
  await dialogButton(page, 'UnimBitBtn2');
  assert.equal(await page.locator('ion-modal').count(), 0);
  assert.deepEqual(await rows(page), now);

  // Yesterday has none; back on today, today's again.
  await pickDay(page, yesterday, 'stock-06-calendar');
  assert.equal(await top(page, 'DatePicker').evaluate((el) => el.value), dotted(yesterday));
  assert.deepEqual(await rows(page), []);
  await pickDay(page, today);
  assert.deepEqual(await rows(page), now);
  await closeTop(page);

  // A transfer to the stock room.
  await tap(page, 'UnimBitBtn2');
  assert.equal(await caption(page), 'Переміщення');
  const transfers = await rows(page);
  await titleButton(page, 1);
  assert.equal(await modalCaption(page), 'Новий (Переміщення)');
  const labels = await page.locator('ion-modal [data-ew-name="FldSet_1"] ion-select').evaluateAll((els) => els.map((e) => e.label));
  assert.deepEqual(labels, ['Куди', 'Звідки']);
  assert.equal(await page.locator('ion-modal [data-ew-name="FldSet_1_depotout"] ion-select').evaluate(shownText), 'Зал кафе');
  await choose(page, 'FldSet_1_depotin', 'Склад');
  await shot(page, 'stock-07-new-transfer');
  await dialogButton(page, 'UnimBitBtn1');
  assert.equal(await caption(page), 'Переміщення');
  await top(page, 'DataGrid').waitFor({ state: 'attached' });
  await closeTop(page);
  assert.deepEqual(await rows(page), [...transfers, ['', 'Зал кафе', 'Склад', '']]);
  await shot(page, 'stock-08-transfer-saved');
  await finish(page);
});

// The number a cell shows, as a number.
const amount = (text) => Number(text.replace(/\s/g, ''));

test('a new receipt: its goods search, a scanned line, a line without price, a line deleted', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page);
  await tap(page, 'Inv01List');
  assert.equal(await caption(page), 'Прихід');
  const receipts = await rows(page);
  await titleButton(page, 1);
  assert.equal(await modalCaption(page), 'Новий (Прихід)');
  // The first listed supplier by name, the demo depot.
  const select = (name) => page.locator(`ion-modal [data-ew-name="${name}"] ion-select`).evaluate(shownText);
  assert.equal(await select('FldSet_4_Supplier'), 'ТОВ «Молочна ферма»');
  assert.equal(await select('FldSet_4_depot'), 'Зал кафе');
  assert.equal(await page.locator('ion-modal [data-ew-name="FldSet_4_Supplier"] .ew-lookup-clear').isVisible(), true);
  await shot(page, 'stock-09-new-receipt');
  await dialogButton(page, 'UnimBitBtn1');

  // The receipt opens on its search page, the focus in the search field.
  assert.equal(await caption(page), 'ТОВ «Молочна ферма» №');
  const search = top(page, 'SearchText').locator('input');
  await page.waitForFunction(() => document.activeElement?.closest?.('[data-ew-name="SearchText"]'));
  await shot(page, 'stock-10-receipt-search');
  // A scanner types the code quickly and ends it with Enter.
  await search.pressSequentially('4820000000017', { delay: 2 });
  await search.press('Enter');
  await idle(page);
  assert.equal(await modalCaption(page), 'Новий');
  const field = (name) => page.locator(`ion-modal [data-ew-name="${name}"] input`);
  assert.equal(await field('UnimDBNumberEdit1').inputValue(), '32.5');
  assert.equal(await field('UnimDBNumberEdit3').inputValue(), '41');
  await page.waitForFunction(() => document.activeElement?.closest?.('[data-ew-name="UnimDBNumberEdit2"]'));
  // A delivery starts at one (the milk's stock on hand is no delivery), selected, so that what the
  // clerk types replaces it; every number field asks for the decimal keypad.
  assert.deepEqual(await field('UnimDBNumberEdit2').evaluate((i) => [i.value, i.selectionStart, i.selectionEnd]), ['1', 0, 1]);
  for (const name of ['UnimDBNumberEdit1', 'UnimDBNumberEdit3', 'UnimDBNumberEdit2']) {
    assert.equal(await field(name).getAttribute('inputmode'), 'decimal', name);
  }
  await shot(page, 'stock-11-receipt-line');
  await page.keyboard.type('12');
  await field('UnimDBNumberEdit2').press('Enter');
  await idle(page);
  assert.equal(await page.locator('ion-modal').count(), 0);
  assert.equal(await search.inputValue(), '');

  // The arrow to the lines: the line with its name, price and quantity.
  await titleButton(page, 2);
  const lines = top(page, 'DataGrid').locator('.ew-row');
  await lines.first().waitFor({ state: 'visible' });
  const cells = (i) => lines.nth(i).locator('.ew-cell').allInnerTexts();
  assert.deepEqual(await cells(0), ['Молоко 2,5%', '32.5', '12']);
  await shot(page, 'stock-12-receipt-lines');

  // An item whose supplier price is cleared: Save takes the focus there; 10 goes through.
  await titleButton(page, 1);
  await search.pressSequentially('4820000000031', { delay: 2 });
  await search.press('Enter');
  await idle(page);
  await field('UnimDBNumberEdit1').fill('');
  await field('UnimDBNumberEdit2').fill('3');
  await dialogButton(page, 'UnimBitBtn1');
  await page.waitForFunction(() => document.activeElement?.closest?.('[data-ew-name="UnimDBNumberEdit1"]'));
  assert.equal(await modalCaption(page), 'Новий');
  await field('UnimDBNumberEdit1').fill('10');
  await dialogButton(page, 'UnimBitBtn1');
  assert.equal(await page.locator('ion-modal').count(), 0);
  await titleButton(page, 2);
  await page.waitForFunction(() => document.querySelectorAll('[data-ew-name="DataGrid"] .ew-row').length === 2);
  assert.deepEqual(await cells(1), ['Цукор', '10', '3']);

  // The second line's disclosure: "Редагування" with delete; Delete removes it.
  await lines.nth(1).locator('.ew-disclose').click();
  await idle(page);
  assert.equal(await modalCaption(page), 'Редагування');
  assert.equal(await page.locator('ion-modal [data-ew-name="UnimBitBtn3"]').isVisible(), true);
  await shot(page, 'stock-13-receipt-edit');
  await dialogButton(page, 'UnimBitBtn3');
  assert.equal(await page.locator('ion-modal').count(), 0);
  assert.equal(await lines.count(), 1);

  // Back in the list: the receipt's cost amount is twelve times the line's price.
  await closeTop(page);
  assert.equal(await caption(page), 'Прихід');
  const now = await rows(page);
  assert.equal(now.length, receipts.length + 1);
  const added = now[now.length - 1];
  assert.deepEqual(added.slice(0, 3), ['', 'ТОВ «Молочна ферма»', 'Зал кафе']);
  assert.equal(amount(added[3]), 12 * 32.5);
  await shot(page, 'stock-14-receipt-listed');
  await finish(page);
});
