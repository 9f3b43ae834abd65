// The bill menu's roads on the product with the demo venue and private printer queues: the order
// to the kitchen, the pre-check, a discount card, cancelling a bill, and a waiter without the
// pre-check right; at phone size and on a tablet.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runSql, openSession, shot, finish, idle, byName, alertText, closeAlert, login, click, openTable, slowLink,
  setUp, demoVenue } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const skip = !APP && 'EWAITER_APP not set';

const env = setUp({
  server: demoVenue('selvora', {
    // A new waiter who may take orders but not print the guest's pre-check.
    prepare: (venue) => runSql(venue, `insert into USERPRIVILAGE (IDKEY, USERNAME, TEXT, IDPASSWORD, IDACTIVE, USERTYPE,
      PRIVILAGELIST) values (6, 'taras', 'Тарас Лисенко', '5555', 0, 0,
      'zvkresource.qel_res_kassazvkresource.qel_res_mw_sale' || ascii_char(13) || ascii_char(10));`),
  }),
}, { printers: ['kitchen', 'bar', 'receipt'], skip: !APP });

const top = (page, name) => byName(page, name).last();
const caption = (page) => page.locator('.ew-page:not(.ew-covered) ion-title').last().innerText();
const grid = (page, name) => top(page, name).locator('.ew-row');
const titleButton = (page, id) => page.locator(`.ew-page:not(.ew-covered) .ew-title-button[data-button-id="${id}"]`).last();
const table = (page, text) => page.locator('.ew-page:not(.ew-covered) .ew-scrollbox .ew-button', { hasText: text }).first();
const menuOpen = (page) => top(page, 'Billmenu').evaluate((el) => el.classList.contains('ew-menu-open'));
const field = (page, name) => top(page, name).locator('input').inputValue();

// A dish of a group through the editor, saved.
async function addDish(page, groups, dish) {
  for (const g of groups) await click(page, top(page, 'mgroup').locator('.ew-node', { hasText: g }).first());
  await click(page, grid(page, 'mGrid').filter({ hasText: dish }));
  assert.equal(await page.locator('ion-modal').count(), 1, 'the editor');
  await click(page, top(page, 'UnimBitBtn1'));
  assert.equal(await page.locator('ion-modal').count(), 0);
}

// Presses the message box's button of that modal result and waits until the box has gone.
async function answer(page, result) {
  const alert = page.locator('ion-alert');
  await alert.locator(`button.ew-mr-${result}`).click();
  await alert.waitFor({ state: 'detached' });
  await idle(page);
}

// "organize", then the item with that menu id.
async function billMenu(page, menuId) {
  await click(page, titleButton(page, 1));
  assert.equal(await menuOpen(page), true);
  await top(page, 'Billmenu').locator(`.ew-menu-item[data-menu-id="${menuId}"]`).click();
}

const KITCHEN = 5;
const DISCOUNT = 1;
const PRECHECK = 2;
const CANCEL = 4;

// Roads 1 to 3 on one bill: the order to the kitchen, a discount card, the pre-check and the map.
async function orderRoads(page, size, hall, tableText) {
  await login(page, '1111', 'Ганна Коваль');
  await openTable(page, hall, tableText, 1);
  await addDish(page, ['Кухня', 'Гарячі страви'], 'Борщ');
  await click(page, titleButton(page, 3));
  const lines = () => grid(page, 'bGrid');
  assert.equal(await lines().count(), 1);
  assert.match(await lines().first().innerText(), /Борщ український[\s\S]*120 X 1[\s\S]*120/);
  assert.equal(await field(page, 'TltFld'), '120.00');
  await shot(page, `billmenu-${size}-01-bill`);

  // The kitchen: the menu hides, the line turns red, the kitchen's queue has the ticket.
  env.printers.clear('kitchen');
  await billMenu(page, KITCHEN);
  await idle(page);
  assert.equal(await menuOpen(page), false);
  assert.equal(await lines().first().locator('font').first().getAttribute('color'), '#FF0000');
  const ticket = await env.printers.wait('kitchen');
  for (const w of [tableText, 'Ганна Коваль', 'Борщ']) assert.ok(ticket.includes(w), `${w} in\n${ticket}`);
  await shot(page, `billmenu-${size}-02-sent`);

  // A discount card, found by part of the holder's name with the keyboard's Enter.
  await billMenu(page, DISCOUNT);
  await idle(page);
  const search = page.locator('ion-modal [data-ew-name="SearchText"] input');
  await search.fill('Петрен');
  await search.press('Enter');
  await idle(page);
  await shot(page, `billmenu-${size}-03-cards`);
  await click(page, page.locator('ion-modal [data-ew-name="UnimDBGrid1"] .ew-row', { hasText: 'Марія Петренко' }));
  assert.equal(await page.locator('ion-modal [data-ew-name="UnimDBEdit1"] input').inputValue(), 'Марія Петренко');
  await click(page, page.locator('ion-modal [data-ew-name="UnimBitBtn1"]'));
  assert.equal(await page.locator('ion-modal').count(), 0);
  assert.equal(await field(page, 'DscFld'), '5.00');
  assert.equal(await field(page, 'TltFld'), '114.00');
  await shot(page, `billmenu-${size}-04-discount`);

  // The pre-check: the receipt queue has the guest's copy; closed, the table shows green.
  env.printers.clear('receipt');
  await billMenu(page, PRECHECK);
  await idle(page);
  assert.equal(await menuOpen(page), false);
  const slip = await env.printers.wait('receipt');
  for (const w of ['Борщ', '114.00']) assert.ok(slip.includes(w), `${w} in\n${slip}`);
  await shot(page, `billmenu-${size}-05-precheck`);
  await click(page, page.locator('.ew-page:not(.ew-covered) .ew-close').last());
  assert.equal(await caption(page), 'Основний зал');
  if (hall) await click(page, page.locator('ion-segment-button', { hasText: hall }));
  const t = table(page, tableText);
  await t.waitFor();
  assert.equal(await t.locator('.ew-caption').evaluate((el) => getComputedStyle(el).color), 'rgb(0, 128, 0)');
  assert.match(await t.locator('.ew-badge').innerText(), /^114 Ганна Коваль/);
  await shot(page, `billmenu-${size}-06-map`);
}

test('a phone: the order to the kitchen, a discount card, the pre-check, the table green', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await orderRoads(page, 'phone', 'Тераса', 'Тераса 1');
  await finish(page);
});

test('a tablet: the order to the kitchen, a discount card, the pre-check, the table green', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await page.setViewportSize({ width: 1280, height: 800 });
  await idle(page);
  await orderRoads(page, 'tablet', null, 'Стіл 2');
  await finish(page);
});

test('cancelling a bill: No keeps it; Yes frees the table and tells the kitchen', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page, '1111', 'Ганна Коваль');
  await openTable(page, 'Тераса', 'Тераса 2', 1);
  await addDish(page, ['Кухня', 'Десерти'], 'Медовик');
  await billMenu(page, KITCHEN);
  await idle(page);
  await env.printers.wait('kitchen');
  env.printers.clear('kitchen');

  await billMenu(page, CANCEL);
  assert.equal(await alertText(page), 'Скасувати чек? Ви впевнені?');
  assert.equal(await menuOpen(page), false);
  await shot(page, 'billmenu-07-cancel-ask');
  await answer(page, 7);
  assert.match(await caption(page), /^Тераса 2/);

  await billMenu(page, CANCEL);
  assert.equal(await alertText(page), 'Скасувати чек? Ви впевнені?');
  await answer(page, 6);
  assert.equal(await caption(page), 'Основний зал');
  await click(page, page.locator('ion-segment-button', { hasText: 'Тераса' }));
  const t = table(page, 'Тераса 2');
  assert.equal(await t.locator('.ew-caption').evaluate((el) => getComputedStyle(el).color), 'rgb(0, 0, 0)');
  assert.equal(await t.locator('.ew-badge').count() ? (await t.locator('.ew-badge').innerText()).trim() : '', '');
  const notice = await env.printers.wait('kitchen');
  for (const w of ['Скасування', 'Медовик', 'Тераса 2']) assert.ok(notice.includes(w), `${w} in\n${notice}`);
  await shot(page, 'billmenu-08-cancelled');
  await finish(page);
});

test('a waiter without the pre-check right: the denial over the order screen, nothing printed', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page, '5555', 'Тарас Лисенко');
  await openTable(page, null, 'Стіл 4', null);
  env.printers.clear('receipt');
  await billMenu(page, PRECHECK);
  assert.equal(await alertText(page), 'Дана функція не доступна [Друк попереднього замовлення]');
  assert.match(await caption(page), /^Стіл 4/);
  await shot(page, 'billmenu-09-denied');
  await closeAlert(page);
  assert.equal(await menuOpen(page), false);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(env.printers.read('receipt'), '');
  await finish(page);
});

// Two taps 120 ms apart where the finger lies on an item of the bill menu, on a 150 ms link and on
// loopback: one action each time, and nothing under the menu (the dishes of the menu page) opens.
// Тарас may send to the kitchen; the discount card, the pre-check and cancelling the bill are
// refused him with a message box, which comes once.
test('a double tap on a bill menu item acts once, on a slow link and on loopback', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page, '5555', 'Тарас Лисенко');
  await openTable(page, null, 'Стіл 4', null);
  await addDish(page, ['Кухня', 'Гарячі страви'], 'Борщ');
  const rowMenuOpen = () => top(page, 'RowMenu').evaluate((el) => el.classList.contains('ew-menu-open'));
  for (const slow of [false, true]) {
    for (const [menuId, refused] of [[KITCHEN, false], [DISCOUNT, true], [PRECHECK, true], [CANCEL, true]]) {
      const what = `item ${menuId}${slow ? ' at 150 ms' : ''}`;
      await click(page, titleButton(page, 1));
      assert.equal(await menuOpen(page), true, what);
      const box = await top(page, 'Billmenu').locator(`.ew-menu-item[data-menu-id="${menuId}"]`).boundingBox();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      const from = page.sent.length;
      const link = slow ? await slowLink(page) : null;
      try {
        await page.touchscreen.tap(x, y);
        await page.waitForTimeout(120);
        await page.touchscreen.tap(x, y);
        if (refused) await page.locator('ion-alert').waitFor({ state: 'visible' });
        await idle(page);
      } finally {
        await link?.off();
      }
      const kinds = page.sent.slice(from).map((b) => b.event.kind);
      assert.deepEqual(kinds, ['itemTap'], what);
      assert.equal(await page.locator('ion-alert').count(), refused ? 1 : 0, what);
      assert.equal(await page.locator('ion-modal').count(), 0, `${what}: the editor of a dish under the menu`);
      assert.equal(await rowMenuOpen(), false, what);
      if (refused) await closeAlert(page);
      assert.equal(await menuOpen(page), false, what);
    }
  }
  await shot(page, 'billmenu-10-double-taps');
  await finish(page);
});
