// A waiter's roads to a bill on the product with the demo venue: the hall map at phone and
// tablet size, the chair chooser, the rights and lock checks, the open bills list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startBrowser, openSession, shot, finish, idle, byName, alertText, closeAlert, login } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const skip = !APP && 'EWAITER_APP not set';

let server;
let browser;

before(async () => {
  if (!APP) return;
  server = await startServer({ exe: APP, demo: true, settings: { POSVemlaSelvora: 'selvora' }, startTimeout: 90000 });
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await server?.stop();
  if (browser) assert.deepEqual(browser.violations, [], 'requests that would have left 127.0.0.1');
});

const top = (page, name) => byName(page, name).last();
const caption = (page) => page.locator('.ew-page:not(.ew-covered) ion-title').last().innerText();
const modalCaption = (page) => page.locator('ion-modal ion-title').last().innerText();

async function tap(page, name) {
  await top(page, name).click();
  await idle(page);
}

const table = (page, text) => page.locator('.ew-page:not(.ew-covered) .ew-scrollbox .ew-button', { hasText: text }).first();

// The pixel widths of a grid's columns as laid out, and whether the grid scrolls sideways.
function columns(page, name) {
  return top(page, name).evaluate((el) => ({
    width: el.getBoundingClientRect().width,
    cells: [...el.querySelectorAll('.ew-grid-head .ew-head-cell')].map((c) => c.getBoundingClientRect().width),
    titles: [...el.querySelectorAll('.ew-grid-head .ew-head-cell')].map((c) => c.textContent),
    sideways: [...el.querySelectorAll('*')].some((c) => c.scrollWidth > c.clientWidth + 1 &&
      ['auto', 'scroll'].includes(getComputedStyle(c).overflowX)),
  }));
}

test('the hall map: halls as tabs, a table beyond the phone width, bills in red', { skip }, async () => {
  const page = await openSession(browser, server);
  await login(page, '1111', 'Ганна Коваль');
  await tap(page, 'UnimBitBtn1');
  assert.equal(await caption(page), 'Основний зал');
  await shot(page, 'sales-01-map');
  // "Стіл 3": Ганна's bill without a pre-check, sum and waiter in red.
  const t3 = table(page, 'Стіл 3');
  assert.equal(await t3.locator('.ew-badge').innerText(), '385 Ганна Коваль');
  assert.equal(await t3.locator('.ew-caption').evaluate((el) => getComputedStyle(el).color), 'rgb(255, 0, 0)');
  const box = await t3.boundingBox();
  assert.deepEqual([Math.round(box.width), Math.round(box.height)], [80, 80]);
  // "Стіл 1": Олег's, pre-check printed: green.
  assert.equal(await table(page, 'Стіл 1').locator('.ew-caption').evaluate((el) => getComputedStyle(el).color), 'rgb(0, 128, 0)');

  await page.locator('ion-segment-button', { hasText: 'Тераса' }).click();
  await idle(page);
  assert.equal(await caption(page), 'Тераса');
  const far = table(page, 'Тераса 2');
  const scroller = top(page, 'HallScr20');
  assert.ok(await scroller.evaluate((el) => el.scrollWidth > el.clientWidth), 'the terrace scrolls sideways');
  await far.scrollIntoViewIfNeeded();
  assert.ok(await scroller.evaluate((el) => el.scrollLeft > 0));
  assert.equal(await far.isVisible(), true);
  await shot(page, 'sales-02-terrace');
  await finish(page);
});

test('the chair chooser of a four-place table; notsave goes back to the map', { skip }, async () => {
  const page = await openSession(browser, server);
  await login(page, '2222', 'Олег Бондар');
  await tap(page, 'UnimBitBtn1');
  await table(page, 'Стіл 1').click();
  await idle(page);
  assert.equal(await modalCaption(page), 'Стіл 1');
  const rows = page.locator('ion-modal .ew-row');
  assert.deepEqual(await rows.allInnerTexts(), ['Місце -1', 'Місце 1', 'Місце 2', 'Місце 3', 'Місце 4']);
  // The whole table has a bill: its row is red.
  assert.equal(await rows.first().locator('font').getAttribute('color'), '#FF0000');
  assert.equal(await rows.nth(2).locator('font').count(), 0);
  await shot(page, 'sales-03-chooser');
  await tap(page, 'UnimBitBtn2');
  assert.equal(await page.locator('ion-modal').count(), 0);
  assert.equal(await caption(page), 'Основний зал');

  await table(page, 'Стіл 1').click();
  await idle(page);
  await rows.nth(2).click();
  await idle(page);
  assert.equal(await rows.nth(2).evaluate((el) => el.classList.contains('ew-current')), true);
  await shot(page, 'sales-04-chair-2');
  await tap(page, 'UnimBitBtn1');
  assert.equal(await page.locator('ion-modal').count(), 0);
  await finish(page);
});

test('another waiter\'s table without the right: the denial over the map', { skip }, async () => {
  const page = await openSession(browser, server);
  await login(page, '1111', 'Ганна Коваль');
  await tap(page, 'UnimBitBtn1');
  await table(page, 'Стіл 1').click();
  assert.equal(await alertText(page), 'Дана функція не доступна [Редагування не своїх замовлень]');
  assert.equal(await page.locator('ion-modal').count(), 0, 'asked before the chooser');
  await shot(page, 'sales-05-denied');
  await closeAlert(page);
  assert.equal(await caption(page), 'Основний зал');
  await finish(page);
});

test('open bills: four titled columns filling the width, no sideways scroll', { skip }, async () => {
  const page = await openSession(browser, server);
  await login(page, '2222', 'Олег Бондар');
  await tap(page, 'UnimBitBtn3');
  assert.equal(await caption(page), 'Відкриті чеки');
  const rows = top(page, 'GridBills').locator('.ew-row');
  assert.equal(await rows.count(), 3);
  const g = await columns(page, 'GridBills');
  assert.deepEqual(g.titles, ['Стіл', 'Місце', 'Сума', 'Офіціант']);
  const sum = g.cells.reduce((a, b) => a + b, 0);
  assert.ok(Math.abs(sum - g.width) <= 2, `columns ${g.cells} fill ${g.width}`);
  assert.ok(Math.abs(g.cells[0] / g.width - 0.3) < 0.02, `first column ${g.cells[0]} of ${g.width}`);
  assert.equal(g.sideways, false);
  await shot(page, 'sales-06-bills');
  await finish(page);
});

// A rotation: the new viewport, then what the server made of it.
async function rotate(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.waitForTimeout(300);
  await idle(page);
}

test('on a tablet, rotating resizes the columns of the bills list and of the chooser', { skip }, async () => {
  const page = await openSession(browser, server);
  await page.setViewportSize({ width: 1280, height: 800 });
  await idle(page);
  await login(page, '2222', 'Олег Бондар');
  await tap(page, 'UnimBitBtn3');
  const wide = await columns(page, 'GridBills');
  await shot(page, 'sales-07-tablet-bills');
  await rotate(page, 800, 1280);
  const tall = await columns(page, 'GridBills');
  await shot(page, 'sales-08-tablet-portrait-bills');
  await rotate(page, 1280, 800);
  const back = await columns(page, 'GridBills');
  assert.ok(tall.width < wide.width);
  for (const g of [wide, tall, back]) {
    assert.ok(Math.abs(g.cells[0] / g.width - 0.3) < 0.02, `first column ${g.cells[0]} of ${g.width}`);
    assert.equal(g.sideways, false);
  }
  await page.locator('.ew-page:not(.ew-covered) .ew-close').last().click();
  await idle(page);

  await tap(page, 'UnimBitBtn1');
  await table(page, 'Стіл 1').click();
  await idle(page);
  const chooser = () => page.locator('ion-modal [data-ew-name="UnimDBGrid1"]').evaluate((el) => ({
    width: el.getBoundingClientRect().width,
    cell: el.querySelector('.ew-head-cell').getBoundingClientRect().width,
  }));
  await rotate(page, 800, 1280);
  const portrait = await chooser();
  await shot(page, 'sales-09-tablet-portrait-chooser');
  await rotate(page, 1280, 800);
  const landscape = await chooser();
  for (const r of [portrait, landscape]) assert.ok(Math.abs(r.cell - r.width * 0.99) <= 2, `${r.cell} of ${r.width}`);
  await shot(page, 'sales-10-tablet-chooser');
  await tap(page, 'UnimBitBtn2');
  await finish(page);
});
