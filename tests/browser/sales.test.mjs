// A waiter's roads to a bill on the product with the demo venue: the hall map at phone and
// tablet size, the chair chooser, the rights and lock checks, the open bills list, and the order
// screen they open: a dish through the editor, the search, cancelling a line, two devices on one
// table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, shot, finish, idle, byName, alertText, closeAlert, login, slowLink, setUp, demoVenue } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const skip = !APP && 'EWAITER_APP not set';

const env = setUp({ server: demoVenue('selvora') }, { skip: !APP });

const top = (page, name) => byName(page, name).last();
const caption = (page) => page.locator('.ew-page:not(.ew-covered) ion-title').last().innerText();
const modalCaption = (page) => page.locator('ion-modal ion-title').last().innerText();

async function tap(page, name) {
  await top(page, name).click();
  await idle(page);
}

// The close button of the form on top.
async function closeScreen(page) {
  await page.locator('.ew-page:not(.ew-covered) .ew-close').last().click();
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
  const page = await openSession(env.browser, env.server);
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
  const page = await openSession(env.browser, env.server);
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
  // The chair's bill on the order screen.
  assert.match(await caption(page), /Місце 2$/);
  await shot(page, 'sales-04-order-screen');
  await closeScreen(page);
  assert.equal(await caption(page), 'Основний зал');
  await finish(page);
});

test('another waiter\'s table without the right: the denial over the map', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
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
  const page = await openSession(env.browser, env.server);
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
  // Олег's own bill of the whole table opens on the order screen; closing it shows the map.
  await rows.filter({ hasText: 'Олег Бондар' }).first().click();
  await idle(page);
  assert.equal(await caption(page), 'Стіл 1');
  await shot(page, 'sales-06-bill-opened');
  await closeScreen(page);
  assert.equal(await caption(page), 'Основний зал');
  await finish(page);
});

// A rotation: the new viewport, then what the server made of it.
async function rotate(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.waitForTimeout(300);
  await idle(page);
}

test('on a tablet, rotating resizes the columns of the bills list and of the chooser', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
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

const grid = (page, name) => top(page, name).locator('.ew-row');
const titleButton = (page, id) => page.locator(`.ew-page:not(.ew-covered) .ew-title-button[data-button-id="${id}"]`).last();
// Whether the carousel settles on page `n` (a page the server sets slides in smoothly).
const onPage = (page, n) => top(page, 'BillCarousel').evaluate((el, want) => new Promise((done) => {
  const track = el.querySelector('.ew-track');
  const until = Date.now() + 3000;
  const look = () => {
    if (Math.abs(track.scrollLeft - want * track.clientWidth) < 2) return done(true);
    if (Date.now() > until) return done(false);
    setTimeout(look, 50);
  };
  look();
}), n);

async function node(page, text) {
  await top(page, 'mgroup').locator('.ew-node', { hasText: text }).first().click();
  await idle(page);
}

test('the order screen: a dish through the editor, the search, a line cancelled, back on the map', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page, '1111', 'Ганна Коваль');
  await tap(page, 'UnimBitBtn1');
  await page.locator('ion-segment-button', { hasText: 'Тераса' }).click();
  await idle(page);
  await table(page, 'Тераса 1').click();
  await idle(page);
  await page.locator('ion-modal .ew-row').nth(2).click();
  await idle(page);
  await tap(page, 'UnimBitBtn1');
  assert.match(await caption(page), /^Тераса 1.*Місце 2$/);
  assert.equal(await grid(page, 'mGrid').count(), 0, 'no group chosen yet');
  await shot(page, 'sales-11-menu-page');

  // A dish from the tree, two portions through the editor.
  await node(page, 'Кухня');
  await node(page, 'Десерти');
  await grid(page, 'mGrid').filter({ hasText: 'Медовик' }).click();
  await idle(page);
  assert.match(await modalCaption(page), /^№ .*Тераса 1/);
  await top(page, 'UnimDBNumberEdit2').locator('input').fill('2');
  await shot(page, 'sales-12-editor');
  await tap(page, 'UnimBitBtn1');
  assert.equal(await page.locator('ion-modal').count(), 0);
  const honey = grid(page, 'mGrid').filter({ hasText: 'Медовик' });
  assert.match(await honey.innerText(), /85 \(2\)/);
  assert.equal(await honey.locator('font').last().getAttribute('color'), '#FF0000');
  await shot(page, 'sales-13-item-red');
  await titleButton(page, 3).click();
  await idle(page);
  assert.ok(await onPage(page, 1));
  assert.deepEqual((await grid(page, 'bGrid').allInnerTexts()).map((t) => t.split(/\s*\n\s*/).slice(1)), [['85 X 2', '170']]);
  assert.equal(await top(page, 'TltFld').locator('input').inputValue(), '170.00');
  await shot(page, 'sales-14-bill-page');

  // The search: Enter on the keyboard, a result, saved.
  await titleButton(page, 2).click();
  await idle(page);
  const search = top(page, 'SearchText').locator('input');
  await search.fill('чай');
  await search.press('Enter');
  await idle(page);
  await grid(page, 'mGrid').filter({ hasText: 'Чай чорний' }).click();
  await idle(page);
  await tap(page, 'UnimBitBtn1');
  assert.equal(await page.locator('ion-modal').count(), 0);

  // The tea line cancelled with a reason: gone, and the total drops.
  await titleButton(page, 3).click();
  await idle(page);
  assert.equal(await top(page, 'TltFld').locator('input').inputValue(), '210.00');
  await grid(page, 'bGrid').filter({ hasText: 'Чай чорний' }).click();
  await idle(page);
  await tap(page, 'UnimBitBtn3');
  const prompt = page.locator('ion-alert');
  await prompt.waitFor({ state: 'visible' });
  // The reason's field has the focus: the keyboard types into it at once.
  await page.waitForFunction(() => document.activeElement?.matches('ion-alert input'), null, { timeout: 5000 });
  await page.keyboard.type("guest's mistake");
  assert.equal(await prompt.locator('input').inputValue(), "guest's mistake");
  await shot(page, 'sales-15-cancel-reason');
  await prompt.locator('button.ew-mr-1').click();
  await prompt.waitFor({ state: 'detached' });
  await idle(page);
  assert.equal(await grid(page, 'bGrid').count(), 1);
  assert.equal(await top(page, 'TltFld').locator('input').inputValue(), '170.00');

  // Swiped to the bill page by hand, "arrow_left" shows the menu page; a menu dismissed by its
  // backdrop lets the next tap on a line open the editor.
  await titleButton(page, 2).click();
  await idle(page);
  assert.ok(await onPage(page, 0));
  await top(page, 'BillCarousel').evaluate((el) => {
    const track = el.querySelector('.ew-track');
    track.scrollTo({ left: track.clientWidth, behavior: 'instant' });
  });
  await page.waitForTimeout(300);
  await idle(page);
  assert.ok(await onPage(page, 1));
  await titleButton(page, 2).click();
  await idle(page);
  assert.ok(await onPage(page, 0));
  await titleButton(page, 3).click();
  await idle(page);
  await titleButton(page, 1).click();
  await idle(page);
  await page.locator('.ew-menu-open .ew-menu-backdrop').click({ position: { x: 10, y: 10 } });
  await idle(page);
  await grid(page, 'bGrid').first().click();
  await idle(page);
  assert.equal(await page.locator('ion-modal').count(), 1, 'the editor opens');
  await tap(page, 'UnimBitBtn2');

  // Closed: the map, the table red with the sum and the waiter.
  await closeScreen(page);
  await page.locator('ion-segment-button', { hasText: 'Тераса' }).click();
  await idle(page);
  const t = table(page, 'Тераса 1');
  assert.equal(await t.locator('.ew-badge').innerText(), '170 Ганна Коваль');
  assert.equal(await t.locator('.ew-caption').evaluate((el) => getComputedStyle(el).color), 'rgb(255, 0, 0)');
  await shot(page, 'sales-16-map-after');
  await finish(page);
});

test('two devices on one table: the lock message, then the bill once the first lets go; quick taps open one', { skip }, async () => {
  const a = await openSession(env.browser, env.server);
  const b = await openSession(env.browser, env.server);
  await login(a, '1111', 'Ганна Коваль');
  await login(b, '2222', 'Олег Бондар');
  for (const p of [a, b]) await tap(p, 'UnimBitBtn1');
  // Two free tables tapped at once on A: the first opens, the second tap never leaves.
  const second = await top(a, 'Table15').getAttribute('data-ew-id');
  await a.evaluate(() => {
    const last = (n) => [...document.querySelectorAll(`[data-ew-name="${n}"]`)].pop();
    last('Table14').click();
    last('Table15').click();
  });
  await idle(a);
  assert.equal(await caption(a), 'Стіл 4');
  assert.equal(a.sent.filter((r) => r?.event?.id === second).length, 0, 'the queued tap was sent');
  await shot(a, 'sales-17-a-holds');
  // B meets A's lock.
  await table(b, 'Стіл 4').click();
  assert.equal(await alertText(b), 'Помилка! Інший користувач редагує дані!');
  await shot(b, 'sales-18-b-locked');
  await closeAlert(b);
  assert.equal(await caption(b), 'Основний зал');
  // A closes; B's tap opens the bill.
  await closeScreen(a);
  assert.equal(await caption(a), 'Основний зал');
  await table(b, 'Стіл 4').click();
  await idle(b);
  assert.equal(await caption(b), 'Стіл 4');
  await shot(b, 'sales-19-b-opens');
  await closeScreen(b);
  await finish(a);
  await finish(b);
});

test('a reload on the order screen ends the old session: logged in again, the same table opens', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page, '2222', 'Олег Бондар');
  await tap(page, 'UnimBitBtn1');
  await table(page, 'Барна стійка').click();
  await idle(page);
  assert.equal(await caption(page), 'Барна стійка');
  // A page kept in the page cache may come back: it keeps its session.
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
  await closeScreen(page);
  assert.equal(await caption(page), 'Основний зал');
  await table(page, 'Барна стійка').click();
  await idle(page);
  assert.equal(await caption(page), 'Барна стійка');
  // Reloaded, the page's session ends as it goes, and with it the hold on the bill.
  await page.reload();
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  await idle(page);
  await login(page, '2222', 'Олег Бондар');
  await tap(page, 'UnimBitBtn1');
  await table(page, 'Барна стійка').click();
  await idle(page);
  assert.equal(await page.locator('ion-alert').count(), 0, 'the lock message');
  assert.equal(await caption(page), 'Барна стійка');
  await shot(page, 'sales-20-reloaded-opens');
  await closeScreen(page);
  await finish(page);
});

test('the order screen on a tablet: the tree beside the items, on top of them in portrait', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await page.setViewportSize({ width: 1280, height: 800 });
  await idle(page);
  await login(page, '2222', 'Олег Бондар');
  await tap(page, 'UnimBitBtn1');
  await table(page, 'Барна стійка').click();
  await idle(page);
  assert.equal(await caption(page), 'Барна стійка');
  const layout = () => page.evaluate(() => {
    const last = (n) => [...document.querySelectorAll(`[data-ew-name="${n}"]`)].pop().getBoundingClientRect();
    const tree = last('mgroup');
    const items = last('mGrid');
    const head = [...document.querySelectorAll('[data-ew-name="mGrid"] .ew-grid-head')].pop();
    return { tree, items, titles: !!head && head.getBoundingClientRect().height > 0 };
  });
  let l = await layout();
  assert.ok(Math.abs(l.tree.width - 0.4 * 1280) < 30, `tree ${l.tree.width} wide`);
  assert.ok(l.items.left >= l.tree.right - 1, 'the items beside the tree');
  assert.equal(l.titles, true);
  await shot(page, 'sales-20-tablet-order');
  await rotate(page, 800, 1280);
  l = await layout();
  assert.ok(l.items.top >= l.tree.bottom - 1, 'the tree above the items');
  assert.equal(l.titles, false);
  await shot(page, 'sales-21-tablet-portrait-order');
  await rotate(page, 1280, 800);
  l = await layout();
  assert.ok(l.items.left >= l.tree.right - 1);
  await closeScreen(page);
  await finish(page);
});

// The emoji road: "піца 🍕" in the dish search, then a letter and two quick Backspaces while an
// answer is on its way (a refresh tapped meanwhile) on a 150 ms link. The keys wait for the answer
// and then take the letter and the whole emoji away, never half of it: the search shows what was
// typed, and the page goes on.
test('an emoji, a letter and two quick Backspaces in the dish search: the page goes on', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await login(page, '2222', 'Олег Бондар');
  await tap(page, 'UnimBitBtn1');
  await table(page, 'Барна стійка').click();
  await idle(page);
  const search = top(page, 'SearchText').locator('input');
  await search.click();
  await page.keyboard.insertText('піца 🍕');
  const link = await slowLink(page);
  try {
    // A tap that takes no focus: the keys typed after it are for the search field.
    await titleButton(page, 4).dispatchEvent('click');
    for (const key of ['x', 'Backspace', 'Backspace']) await page.keyboard.press(key);
    await idle(page);
    assert.equal(await search.inputValue(), 'піца ');
    await shot(page, 'sales-22-emoji-road');
    await search.press('Enter');
    await idle(page);
  } finally {
    await link.off();
  }
  assert.equal(await search.inputValue(), '');
  await search.fill('чай');
  await search.press('Enter');
  await idle(page);
  assert.deepEqual((await grid(page, 'mGrid').allInnerTexts()).map((t) => t.split(/\s*\n\s*/)[0]), ['Чай чорний']);
  assert.deepEqual(page.failures, []);
  assert.equal(await page.locator('ion-alert').count(), 0);
  await closeScreen(page);
  await finish(page);
});
