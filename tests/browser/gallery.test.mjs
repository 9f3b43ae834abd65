// Every control kind of the web form layer in a real browser at phone size, against the gallery
// server (gallery_forms.cpp beside this file): what the server sets shows, what the user does
// reaches the server before the handler that reads it, and what the browser sends is checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, idle, shot, byName, finish, setUp } from './harness.mjs';

const GALLERY = process.env.EWAITER_GALLERY;
const skip = !GALLERY && 'EWAITER_GALLERY not set';

const env = setUp({ server: { exe: GALLERY } }, { skip: !GALLERY });

// The control of that name on the form shown on top (forms behind keep controls of the same name).
const top = (page, name) => byName(page, name).last();
const text = (page, name) => top(page, name).evaluate((el) => el.textContent);
const caption = (page) => page.locator('.ew-page:not(.ew-covered) ion-title').last().innerText();

async function tap(page, name) {
  await top(page, name).click();
  await idle(page);
}

function waitText(page, name, expected) {
  return page.waitForFunction(([n, t]) => {
    const all = document.querySelectorAll(`[data-ew-name="${n}"]`);
    return all.length && all[all.length - 1].textContent === t;
  }, [name, expected], { timeout: 5000 }).catch(async () => {
    assert.equal(await text(page, name), expected, `text of ${name}`);
  });
}

// Types into an Ionic input or text area as a user would (one input event per character). Keys
// typed while an answer is pending reach the input once it has come: wait for them.
async function type(page, name, value) {
  const input = top(page, name).locator('input, textarea').first();
  await input.fill('');
  await input.pressSequentially(value);
  await idle(page);
}

const inputValue = (page, name) => top(page, name).evaluate((el) => String(el.value ?? ''));

// The text an ion-select shows for its value.
const shownText = (el) => el.shadowRoot.querySelector('.select-text')?.textContent.trim() ?? '';

// Puts a value into the client's outgoing values as if the control had produced it: what a
// tampered browser could send.
function forge(page, name, value) {
  return page.evaluate(([n, v]) => {
    const all = document.querySelectorAll(`[data-ew-name="${n}"]`);
    window.ewaiter.screen.dirty.set(all[all.length - 1].dataset.ewId, v);
  }, [name, value]);
}

test('login and main menu kinds: tabs, pictures, selects, glyph buttons, run-time halls, masks', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await shot(page, 'gallery-01-main');

  // A JPEG from the server, inline, at its own size.
  const logo = top(page, 'Logo').locator('img');
  assert.match(await logo.getAttribute('src'), /^data:image\/jpeg;base64,/);
  assert.equal(await logo.evaluate((img) => img.naturalWidth), 160);
  // A label is markup, cleaned: the bold stays, the handler and the foreign picture go.
  assert.equal(await top(page, 'About').locator('b').innerText(), '2.13');
  assert.equal(await top(page, 'About').locator('img').getAttribute('onerror'), null);
  assert.equal(await top(page, 'About').locator('img').getAttribute('src'), null);
  assert.equal(await page.evaluate(() => window.bad), undefined);

  // Main menu buttons: 64 px pictures above their captions; the hidden third takes no share.
  const sale = await top(page, 'Sale').boundingBox();
  const stock = await top(page, 'Stock').boundingBox();
  const glyph = await top(page, 'Sale').locator('img.ew-glyph').boundingBox();
  assert.equal(Math.round(glyph.width), 64);
  assert.equal(Math.round(glyph.height), 64);
  const saleCaption = await top(page, 'Sale').locator('.ew-caption').boundingBox();
  assert.ok(glyph.y + glyph.height <= saleCaption.y + 1, 'picture above the caption');
  assert.ok(Math.abs(sale.width - stock.width) < 2 && sale.width > 150, `equal halves: ${sale.width} ${stock.width}`);
  await tap(page, 'Stock');
  await waitText(page, 'Info', 'Меню: Склад');

  // The password goes with the Enter key-up, which clicks the login button on the server.
  await type(page, 'Password', 'таємно 1');
  assert.equal(await top(page, 'Password').evaluate((el) => el.type), 'password');
  await top(page, 'Password').locator('input').press('Enter');
  await idle(page);
  await waitText(page, 'Info', 'Вхід: таємно 1');

  // The second tab: the change event sets the form's caption; the selects show the server's items.
  await page.locator('ion-segment-button', { hasText: 'Setting' }).click();
  await idle(page);
  assert.equal(await caption(page), 'Setting');
  assert.equal(await top(page, 'SheetSetting').isVisible(), true);
  assert.equal(await top(page, 'SheetLogin').isVisible(), false);
  assert.equal(await top(page, 'Theme').evaluate(shownText), 'neptune');
  await top(page, 'Lang').click();
  await page.locator('ion-popover ion-radio', { hasText: 'English' }).click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await shot(page, 'gallery-02-setting');
  await tap(page, 'BSave');
  await waitText(page, 'Info', 'Тема neptune, мова 3');
  // The server's own page change: back on the first tab.
  assert.equal(await top(page, 'SheetLogin').isVisible(), true);

  // A hall's tab made at run time, and made again: found by name and Tag, never twice.
  await tap(page, 'AddHall');
  await shot(page, 'gallery-03-hall');
  assert.equal(await caption(page), 'Тераса');
  const t11 = top(page, 'Table11');
  const box = await t11.boundingBox();
  assert.deepEqual([Math.round(box.width), Math.round(box.height)], [80, 80]);
  assert.equal(await t11.locator('.ew-badge').innerText(), '12.5 Олег 1');
  assert.equal(await t11.locator('.ew-caption').evaluate((el) => getComputedStyle(el).color), 'rgb(0, 128, 0)');
  assert.equal(await t11.locator('.ew-caption').evaluate((el) => getComputedStyle(el).fontWeight), '700');
  assert.equal(await top(page, 'Table12').locator('.ew-caption').evaluate((el) => getComputedStyle(el).color), 'rgb(255, 0, 0)');
  assert.equal(await top(page, 'Table13').locator('.ew-badge').isVisible(), false);
  const t12 = await top(page, 'Table12').boundingBox();
  assert.equal(Math.round(t12.x - box.x), 90, 'buttons sit at their own left');
  // The third table lies beyond the phone's width: the box scrolls to it.
  const scr = top(page, 'HallScr7');
  assert.ok(await scr.evaluate((el) => el.scrollWidth > el.clientWidth));
  await tap(page, 'AddHall');
  assert.equal(await page.locator('ion-segment-button', { hasText: 'Тераса' }).count(), 1);
  assert.equal(await scr.locator('.ew-button').count(), 3);
  assert.equal(await t11.locator('.ew-badge').innerText(), '12.5 Олег 2');

  // The form's screen mask stands in for the session's loading mask while a request runs long.
  const loadings = await page.evaluate(() => {
    window.__loadings = 0;
    new MutationObserver((l) => l.forEach((m) => m.addedNodes.forEach((n) => {
      if (n.nodeName === 'ION-LOADING') window.__loadings += 1;
    }))).observe(document.body, { childList: true });
  });
  void loadings;
  await top(page, 'Slow').click();
  const mask = page.locator('.ew-mask');
  await mask.waitFor({ state: 'visible' });
  assert.equal(await mask.locator('.ew-mask-text').innerText(), 'Зачекайте будь ласка');
  await shot(page, 'gallery-04-mask');
  await idle(page);
  await waitText(page, 'Info', 'Дочекались');
  assert.equal(await mask.count(), 0);
  assert.equal(await page.evaluate(() => window.__loadings), 0);
  assert.deepEqual(page.failures, []);
  await finish(page);
});

// The hall map's order: make the button, give it its parent, then its tap handler.
test('a button made at run time takes taps, with the handler given after it was placed', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'AddHall');
  await tap(page, 'Table12');
  await waitText(page, 'Info', 'Стіл 12');
  assert.equal(await caption(page), 'Стіл 2');
  await finish(page);
});

// A tap queued behind the one that brings another form over its own never leaves the browser.
test('a tap queued for a form that became covered is not sent', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  const sale = await top(page, 'Sale').getAttribute('data-ew-id');
  await page.evaluate(() => {
    const last = (n) => [...document.querySelectorAll(`[data-ew-name="${n}"]`)].pop();
    last('Cover').click();
    last('Sale').click();
  });
  await idle(page);
  await shot(page, 'gallery-covered');
  assert.equal(await caption(page), 'Поля');
  assert.equal(page.sent.filter((b) => b?.event?.id === sale).length, 0, 'the queued tap was sent');
  // Back on top, the form takes taps again.
  await page.locator('.ew-page:not(.ew-covered) .ew-close').last().click();
  await idle(page);
  await tap(page, 'Sale');
  await waitText(page, 'Info', 'Меню: Продаж');
  await finish(page);
});

test('inputs: number edits, memo, date pickers and a select; values the server refuses', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'OpenInputs');
  await shot(page, 'gallery-05-inputs');
  assert.equal(await text(page, 'Fields').then((t) => t.startsWith('Поля <вводу>')), true);
  // An unaligned control placed by its left and top.
  const stamp = await top(page, 'Stamp').boundingBox();
  const formBox = await page.locator('.ew-page:not(.ew-covered) .ew-form-box').last().boundingBox();
  assert.deepEqual([Math.round(stamp.x - formBox.x), Math.round(stamp.width), Math.round(stamp.height)],
    [Math.round(390 / 2 - 60), 120, 40]);
  assert.equal(Math.round(stamp.y - formBox.y), Math.round(844 / 2 - 20));

  // Both are text inputs with the decimal keypad: "inputType" "any" takes any text (the hook asks
  // for the keypad), the default takes only what a number is made of.
  const qtyInput = top(page, 'Qty').locator('input');
  assert.equal(await qtyInput.getAttribute('type'), 'text');
  assert.equal(await qtyInput.getAttribute('inputmode'), 'decimal');
  assert.equal(await top(page, 'Price').locator('input').getAttribute('inputmode'), 'decimal');

  // A number is typed anew: a tap, a click or the keyboard's focus selects the whole text, so the
  // key "2" gives 2, not 21.5 or 1.52; every later focus does it again.
  const priceInput = top(page, 'Price').locator('input');
  const selection = (input) => input.evaluate((i) => [i.value, i.selectionStart, i.selectionEnd]);
  await qtyInput.tap();
  assert.deepEqual(await selection(qtyInput), ['1.5', 0, 3]);
  await page.keyboard.type('2');
  assert.equal(await qtyInput.inputValue(), '2');
  await priceInput.click({ position: { x: 4, y: 10 } });
  assert.deepEqual(await selection(priceInput), ['10', 0, 2]);
  await page.keyboard.press('Shift+Tab');
  assert.deepEqual(await selection(qtyInput), ['2', 0, 1]);
  await qtyInput.tap();
  await page.keyboard.type('4');
  assert.equal(await qtyInput.inputValue(), '4');
  await priceInput.tap();
  await page.keyboard.type('6');
  await tap(page, 'Read');
  await waitText(page, 'Info', 'К-сть 4; ціна 6; рядків 1; перший; дата 2026-12-14; дата2 2026-01-05; режим 0');

  // "decimals" 2: a third decimal is not taken; a decimal comma reaches the server as a point.
  await type(page, 'Qty', '12,345');
  assert.equal(await qtyInput.inputValue(), '12,34');
  await type(page, 'Price', '7,2x5');
  assert.equal(await top(page, 'Price').locator('input').inputValue(), '7,25');
  await top(page, 'Mode').click();
  await page.locator('ion-popover ion-radio', { hasText: 'Big' }).click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await tap(page, 'Read');
  await waitText(page, 'Info', 'К-сть 12.34; ціна 7.25; рядків 1; перший; дата 2026-12-14; дата2 2026-01-05; режим 1');

  // Enter in a number edit: its key-up handler reads the number just typed.
  await type(page, 'Qty', '3,5');
  await qtyInput.press('Enter');
  await idle(page);
  await waitText(page, 'Info', 'Enter 3.5');
  // (Its key-ups carry every value on the way, so the server has 12.34 once the typing is done.)
  await type(page, 'Qty', '12.34');
  await idle(page);

  // Text that is no number: refused, the server keeps its value and shows it again.
  await qtyInput.fill('абв');
  await tap(page, 'Read');
  await waitText(page, 'Info', 'К-сть 12.34; ціна 7.25; рядків 1; перший; дата 2026-12-14; дата2 2026-01-05; режим 1');
  assert.equal(await inputValue(page, 'Qty'), '12.34');

  // Lines put at the top by the server.
  await tap(page, 'AddLine');
  await tap(page, 'AddLine');
  assert.equal(await inputValue(page, 'Log'), 'крок 2\nкрок 1\nперший');

  // The calendar: the chosen day shows in the picker's format and raises the change event.
  assert.equal(await inputValue(page, 'Date1'), '14.12.2026');
  assert.equal(await inputValue(page, 'Date2'), '05/01/2026');
  await top(page, 'Date1').click();
  const cal = page.locator('ion-popover ion-datetime');
  await cal.waitFor({ state: 'visible' });
  // The calendar scrolls itself to its month once it is ready: a tap before lands elsewhere.
  await page.locator('ion-popover ion-datetime.datetime-ready').waitFor();
  await page.waitForTimeout(300);
  await cal.locator('.calendar-day[data-day="20"][data-month="12"][data-year="2026"]').click();
  await shot(page, 'gallery-06-calendar');
  await page.locator('ion-popover .ew-date-done').click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await idle(page);
  await waitText(page, 'Info', 'Дата: 2026-12-20');
  assert.equal(await inputValue(page, 'Date1'), '20.12.2026');

  // A date the server sets shows in the format and raises no change event.
  await tap(page, 'SetDate');
  await shot(page, 'gallery-07-server-date');
  assert.equal(await inputValue(page, 'Date1'), '02.01.2027');
  assert.equal(await text(page, 'Info'), 'Дата: 2026-12-20');

  // What a tampered browser might send: a date outside the format, an index out of range.
  await forge(page, 'Date2', '2026-02-03');
  await forge(page, 'Mode', 7);
  await tap(page, 'Read');
  await waitText(page, 'Info', 'К-сть 12.34; ціна 7.25; рядків 3; крок 2; дата 2027-01-02; дата2 2026-01-05; режим 1');
  assert.equal(await inputValue(page, 'Date2'), '05/01/2026');
  await forge(page, 'Date2', '31/02/2026');
  await tap(page, 'Read');
  await waitText(page, 'Info', 'К-сть 12.34; ціна 7.25; рядків 3; крок 2; дата 2027-01-02; дата2 2026-01-05; режим 1');
  await shot(page, 'gallery-08-inputs-read');
  await finish(page);
});

// A keyboard-wedge scanner types a code a few milliseconds per key and presses Enter, and the next
// scan follows without looking at the screen.
async function scan(page, code) {
  await page.keyboard.type(code, { delay: 2 });
  await page.keyboard.press('Enter');
}

const focusedName = (page) => page.evaluate(() => document.activeElement?.closest('[data-ew-name]')?.dataset.ewName ?? '');

test('a scanner: Enter alone reaches the server with the whole code; keys typed meanwhile wait their turn', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'OpenScan');
  assert.equal(await focusedName(page), 'ScanCode');

  // Twenty scans back to back into a field the server clears and focuses after each.
  const codes = Array.from({ length: 20 }, (_, i) => `48200000${String(1000 + i * 37)}`);
  for (const c of codes) await scan(page, c);
  await waitText(page, 'Scans', codes.join(' '));
  await idle(page);
  assert.equal(await text(page, 'ScanKeys'), '13 '.repeat(20));
  const codeId = await top(page, 'ScanCode').getAttribute('data-ew-id');
  const keyups = page.sent.filter((b) => b?.event?.kind === 'keyup');
  assert.deepEqual(keyups.map((b) => b.event.args.key), Array(20).fill(13));
  // Each Enter carries its own scan, whole.
  assert.deepEqual(keyups.map((b) => b.values?.find((v) => v.id === codeId)?.v), codes);
  assert.equal(await inputValue(page, 'ScanCode'), '');
  await shot(page, 'gallery-scan-01-twenty');

  // With a quantity dialog: the quantity typed at once replaces the prefilled 48 (the server's
  // focus selects it), its Enter saves, and the next scan lands in the code field again.
  await tap(page, 'ScanDialog');
  await top(page, 'ScanCode').locator('input').click();
  await idle(page);
  await scan(page, '4820000000017');
  await page.keyboard.type('2', { delay: 2 });
  await page.keyboard.press('Enter');
  await scan(page, '4820000000024');
  await page.locator('ion-modal [data-ew-name="ScanQty"]').waitFor({ state: 'visible' });
  await idle(page);
  await shot(page, 'gallery-scan-02-second-dialog');
  assert.equal(await focusedName(page), 'ScanQty');
  assert.equal(await top(page, 'ScanQty').locator('input').inputValue(), '48');
  await page.keyboard.type('5', { delay: 2 });
  await page.keyboard.press('Enter');
  await waitText(page, 'Scans', `${codes.join(' ')} 4820000000017=2 4820000000024=5`);
  await idle(page);
  assert.equal(await focusedName(page), 'ScanCode');
  assert.equal(await inputValue(page, 'ScanCode'), '');
  await finish(page);
});

test('lists: carousel, nested list, menus from the bottom and the right, title buttons', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'OpenLists');
  // The carousel starts on the page the server chose (its third; the second is hidden), here
  // inside a frame.
  assert.equal(await top(page, 'MenuState').isVisible(), true);
  assert.equal(await top(page, 'BillFrame').locator('[data-ew-name="ShowRowMenu"]').count(), 1);
  const icons = await page.locator('.ew-page:not(.ew-covered) .ew-title-button ion-icon').evaluateAll(
    (els) => els.map((e) => e.name));
  assert.deepEqual(icons, ['refresh', 'chevron-down', 'menu', 'arrow-back', 'arrow-forward']);

  // A title button changes the page on the server's side: no change event.
  await page.locator('.ew-page:not(.ew-covered) .ew-title-button[data-button-id="2"]').click();
  await idle(page);
  await page.waitForTimeout(600);
  assert.equal(await text(page, 'Info'), '');
  assert.equal(await top(page, 'Groups').isVisible(), true);
  await shot(page, 'gallery-09-groups');

  // Nodes with children open in the browser; a leaf goes to the server, selected.
  await top(page, 'Groups').locator('ion-item', { hasText: 'Напої' }).click();
  assert.equal(await top(page, 'Groups').locator('.ew-leaf').nth(1).innerText(), 'Чай <зелений>');
  await top(page, 'Groups').locator('ion-item', { hasText: 'Кава' }).click();
  await idle(page);
  await waitText(page, 'Info', 'Група Кава 11');
  await top(page, 'Groups').locator('.ew-node-back').click();
  await top(page, 'Groups').locator('ion-item', { hasText: 'Кухня' }).click();
  await top(page, 'Groups').locator('ion-item', { hasText: 'Супи' }).click();
  // A slow leaf: the tree's screen mask covers the tree alone, with its text.
  await top(page, 'Groups').locator('ion-item', { hasText: 'Борщ' }).click();
  const treeMask = top(page, 'Groups').locator('.ew-mask');
  await treeMask.waitFor({ state: 'visible' });
  assert.equal(await treeMask.innerText(), 'Зачекайте будь ласка');
  await shot(page, 'gallery-10-tree-mask');
  await idle(page);
  await waitText(page, 'Info', 'Група Борщ 32');
  assert.equal(await treeMask.count(), 0);

  // A finger's swipe to the other page tells the server.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: 330, y: 400 }] });
  for (let i = 1; i <= 10; i++) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: 330 - 25 * i, y: 400 }] });
    await page.waitForTimeout(16);
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await waitText(page, 'Info', 'Сторінка 2');
  await idle(page);
  assert.equal(await top(page, 'MenuState').isVisible(), true);
  await cdp.detach();

  // The bill menu slides in from the bottom; its hidden item is not there to tap.
  await page.locator('.ew-page:not(.ew-covered) .ew-title-button[data-button-id="1"]').click();
  await idle(page);
  const bill = top(page, 'BillMenu');
  await bill.locator('.ew-menu-sheet').waitFor({ state: 'visible' });
  await page.waitForTimeout(300);
  await shot(page, 'gallery-11-bill-menu');
  assert.deepEqual(await bill.locator('.ew-menu-item:visible').allInnerTexts(), ['Друк', 'Знижка', 'Скасувати']);
  assert.equal(await bill.locator('.ew-menu-item ion-label').nth(0).evaluate((el) => el.textContent), 'Друк ');
  await bill.locator('.ew-menu-item', { hasText: 'Знижка' }).click();
  await idle(page);
  await waitText(page, 'Info', 'Пункт 1 на 2');
  await page.waitForTimeout(300);
  assert.equal(await bill.evaluate((el) => el.classList.contains('ew-menu-open')), false);

  // An item the server leaves the menu open for; then the user dismisses it beside the sheet,
  // and the server reads that back.
  await page.locator('.ew-page:not(.ew-covered) .ew-title-button[data-button-id="1"]').click();
  await idle(page);
  await page.waitForTimeout(300);
  await bill.locator('.ew-menu-item', { hasText: 'Друк' }).click();
  await idle(page);
  await waitText(page, 'Info', 'Пункт 5 на 0');
  assert.equal(await bill.evaluate((el) => el.classList.contains('ew-menu-open')), true);
  await bill.locator('.ew-menu-backdrop').click({ position: { x: 20, y: 120 } });
  await page.waitForTimeout(300);
  await tap(page, 'MenuState');
  await waitText(page, 'Info', 'Меню ні ні');

  // The row menu from the right, dispatched by position.
  await tap(page, 'ShowRowMenu');
  const row = top(page, 'RowMenu');
  await page.waitForTimeout(300);
  const sheet = await row.locator('.ew-menu-sheet').boundingBox();
  assert.ok(sheet.x > 50 && Math.round(sheet.x + sheet.width) === 390, `right side: ${JSON.stringify(sheet)}`);
  await shot(page, 'gallery-12-row-menu');
  await row.locator('.ew-menu-item', { hasText: 'Копіювати' }).click();
  await idle(page);
  await waitText(page, 'Info', 'Рядок 1');

  // A swipe of the sheet back to its edge dismisses it too.
  await tap(page, 'ShowRowMenu');
  await page.waitForTimeout(300);
  const swipe = await page.context().newCDPSession(page);
  await swipe.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: 200, y: 300 }] });
  for (let i = 1; i <= 6; i++) {
    await swipe.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: 200 + 25 * i, y: 302 }] });
  }
  await swipe.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await swipe.detach();
  await page.waitForTimeout(300);
  assert.equal(await row.evaluate((el) => el.classList.contains('ew-menu-open')), false);
  await tap(page, 'MenuState');
  await waitText(page, 'Info', 'Меню ні ні');
  await finish(page);
});

// Halves to the even neighbour, as the server's std::nearbyint.
function nearbyint(x) {
  const f = Math.floor(x);
  const d = x - f;
  if (d > 0.5) return f + 1;
  if (d < 0.5) return f;
  return f % 2 === 0 ? f : f + 1;
}

// The track of the carousel on top: where it is, against where its pages start.
const carouselAt = (page) => top(page, 'Pages').locator('.ew-track').evaluate((t) => ({
  left: t.scrollLeft,
  pages: [...t.children].filter((c) => !c.hidden).map((c) => c.offsetLeft),
  snap: getComputedStyle(t).scrollSnapType,
}));

test('the server\'s page change slides and settles on the page, snapping again', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'OpenLists');
  await page.locator('.ew-page:not(.ew-covered) .ew-title-button[data-button-id="2"]').click();
  await idle(page);
  await page.waitForFunction(() => {
    const t = [...document.querySelectorAll('[data-ew-name="Pages"] .ew-track')].pop();
    return t && t.scrollLeft === 0 && !t.style.scrollSnapType;
  }, null, { timeout: 5000 });
  const at = await carouselAt(page);
  assert.equal(at.left, at.pages[0]);
  assert.match(at.snap, /x mandatory/);
  await finish(page);
});

test('with reduced motion the carousel goes to the server\'s page at once and menus do not slide', { skip }, async () => {
  const page = await env.browser.ctx.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(env.server.url);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  await idle(page);
  await tap(page, 'OpenLists');
  const before = await carouselAt(page);
  assert.equal(before.left, before.pages[1], 'on the page the server chose');
  await page.locator('.ew-page:not(.ew-covered) .ew-title-button[data-button-id="2"]').click();
  await idle(page);
  // No wait: there is nothing to wait for.
  const after = await carouselAt(page);
  assert.equal(after.left, after.pages[0]);
  assert.match(after.snap, /x mandatory/);

  await page.locator('.ew-page:not(.ew-covered) .ew-title-button[data-button-id="1"]').click();
  await idle(page);
  const sheet = top(page, 'BillMenu').locator('.ew-menu-sheet');
  assert.deepEqual(await sheet.evaluate((el) => [getComputedStyle(el).transitionDuration, getComputedStyle(el).transform]),
    ['0s', 'none']);
  await finish(page);
});

test('data: the list grid and data-aware editors on one dataset', { skip }, async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'OpenData');
  const grid = top(page, 'Grid');
  await grid.locator('.ew-row').first().waitFor();
  await shot(page, 'gallery-13-data');

  // Every row, plain fields escaped, html_ fields as markup.
  assert.equal(await grid.locator('.ew-row').count(), 40);
  const first = grid.locator('.ew-row').first().locator('.ew-cell');
  assert.equal(await first.nth(0).innerText(), 'Кава <b>міцна</b> & solo');
  assert.equal(await first.nth(0).locator('b').count(), 0);
  assert.equal(await first.nth(1).locator('font').getAttribute('color'), '#FF0000');
  // Titles off while the phone stands upright; striped rows of the height the server asked for.
  assert.equal(await grid.locator('.ew-grid-head').isVisible(), false);
  const rowBox = await grid.locator('.ew-row').nth(2).boundingBox();
  assert.equal(Math.round(rowBox.height), 44);
  const bg = await grid.locator('.ew-row').evaluateAll((rows) => rows.map((r) => getComputedStyle(r).backgroundColor));
  assert.notEqual(bg[1], bg[2]);
  assert.equal(await first.nth(2).evaluate((el) => getComputedStyle(el).textAlign), 'right');
  assert.equal(await top(page, 'EText').locator('input').inputValue(), 'Кава <b>міцна</b> & solo');

  // The server computes column widths from the width the browser reports for the grid, and
  // the grid shows them.
  const widths = async () => {
    const w = await grid.evaluate((el) => Math.round(el.getBoundingClientRect().width));
    return `${w}: ${[0.5, 0.25, 0.15].map((s) => nearbyint(w * s)).join(' ')}`;
  };
  // (The grid's first size goes with the next request, and its form's resize handler runs.)
  await tap(page, 'State');
  await waitText(page, 'Widths', await widths());
  const [w1, w2] = (await text(page, 'Widths')).split(' ').slice(1).map(Number);
  const cells = await first.evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)));
  assert.deepEqual(cells.slice(0, 2), [w1, w2]);

  // A tap moves the dataset to that row before the handler; the editors follow.
  await grid.locator('.ew-row').nth(1).click();
  await idle(page);
  await waitText(page, 'Info', 'Рядок 2 Чай');
  assert.equal(await grid.locator('.ew-row.ew-current').innerText().then((t) => t.startsWith('Чай')), true);
  assert.equal(await top(page, 'EText').locator('input').inputValue(), 'Чай');
  assert.equal(await inputValue(page, 'EPrice'), '8');
  assert.equal(await inputValue(page, 'EDate'), '02/12/2026');
  assert.equal(await top(page, 'EDepot').locator('ion-select').evaluate(shownText), 'Склад');

  // Typed values reach the fields before the handler; the dataset goes into edit by itself. The
  // post changes one row: its cells are replaced, the rendering stays the same generation.
  const gen = await grid.evaluate((el) => window.ewaiter.screen.controls.get(el.dataset.ewId).props.gen);
  await type(page, 'EText', 'Чай <img src=x onerror="window.bad=1">');
  await type(page, 'EPrice', '9,5');
  await tap(page, 'State');
  // (Info is a label, markup by design: the typed tag does not show there as text.)
  await page.waitForFunction(() => /^edit 2 Чай .* 9\.5 2$/.test(
    [...document.querySelectorAll('[data-ew-name="Info"]')].pop().textContent));
  await tap(page, 'Post');
  await waitText(page, 'Info', 'Збережено browse');
  const second = grid.locator('.ew-row').nth(1).locator('.ew-cell');
  assert.equal(await second.nth(0).innerText(), 'Чай <img src=x onerror="window.bad=1">');
  assert.equal(await grid.locator('img').count(), 0);
  assert.equal(await second.nth(1).innerText(), '9.5');
  assert.equal(await grid.evaluate((el) => window.ewaiter.screen.controls.get(el.dataset.ewId).props.gen), gen);
  await shot(page, 'gallery-14-posted');

  // Cancel puts the shown values back; a cleared look-up stores null.
  await type(page, 'EText', 'Щось');
  await top(page, 'EDepot').locator('.ew-lookup-clear').click();
  await tap(page, 'State');
  await waitText(page, 'Info', 'edit 2 Щось 9.5 ');
  await tap(page, 'Cancel');
  await waitText(page, 'Info', 'Скасовано browse');
  assert.equal(await top(page, 'EText').locator('input').inputValue(), 'Чай <img src=x onerror="window.bad=1">');
  assert.equal(await top(page, 'EDepot').locator('ion-select').evaluate(shownText), 'Склад');

  // A caption with a width of its own stands beside its input.
  const pct = await top(page, 'EQty').evaluate((el) => {
    const label = el.querySelector('.label-text-wrapper');
    const input = el.querySelector('input');
    return { label: label.getBoundingClientRect(), input: input.getBoundingClientRect() };
  });
  assert.equal(Math.round(pct.label.width), 15);
  assert.ok(pct.input.left >= pct.label.right - 1 && Math.abs(pct.input.top - pct.label.top) < 30, JSON.stringify(pct));

  // A modal editor on the same data source: what it posts shows in the grid beneath at once.
  await tap(page, 'Editor');
  await top(page, 'MText').waitFor({ state: 'visible' });
  assert.equal(await top(page, 'MText').locator('input').inputValue(), 'Чай <img src=x onerror="window.bad=1">');
  await type(page, 'MText', 'Чай з вікна');
  await tap(page, 'MApply');
  assert.equal(await grid.locator('.ew-row').nth(1).locator('.ew-cell').first().evaluate((el) => el.textContent), 'Чай з вікна');
  assert.equal(await top(page, 'EText').locator('input').inputValue(), 'Чай з вікна');
  await shot(page, 'gallery-15-modal');
  await tap(page, 'MCancel');
  await waitText(page, 'Info', 'Вікно 2 browse');

  // Bad input: a number that does not parse, a key not in the list.
  await type(page, 'EPrice', 'дорого');
  await forge(page, 'EDepot', '999');
  await tap(page, 'State');
  await waitText(page, 'Info', 'browse 2 Чай з вікна 9.5 2');
  assert.equal(await inputValue(page, 'EPrice'), '9.5');

  // The disclosure icon is its own event.
  await grid.locator('.ew-row').nth(2).locator('.ew-disclose').click();
  await idle(page);
  await waitText(page, 'Info', 'Деталі 3');

  // A tap from a rendering the server has moved past acts on nothing: the rows come again.
  const oldGen = await grid.evaluate((el) => window.ewaiter.screen.controls.get(el.dataset.ewId).props.gen);
  await tap(page, 'Reopen');
  const newGen = await grid.evaluate((el) => window.ewaiter.screen.controls.get(el.dataset.ewId).props.gen);
  assert.notEqual(newGen, oldGen);
  await page.evaluate(([g]) => {
    const el = document.querySelector('[data-ew-name="Grid"]');
    const rec = window.ewaiter.screen.controls.get(el.dataset.ewId);
    window.ewaiter.channel.send({ id: rec.id, kind: 'rowTap', args: { t: 0, gen: g } }, rec);
  }, [oldGen]);
  await idle(page);
  assert.equal(await text(page, 'Info'), 'Деталі 3');
  assert.equal(await grid.locator('.ew-row').count(), 40);

  // The server moves the current row out of sight: the grid scrolls to it, and no further.
  await tap(page, 'Last');
  const rowsBox = await grid.locator('.ew-grid-rows').boundingBox();
  const lastBox = await grid.locator('.ew-row.ew-current').boundingBox();
  assert.equal(await grid.locator('.ew-row.ew-current .ew-cell').first().innerText(), 'Товар 40');
  assert.ok(lastBox.y >= rowsBox.y - 1 && lastBox.y + lastBox.height <= rowsBox.y + rowsBox.height + 1,
    `${JSON.stringify(lastBox)} in ${JSON.stringify(rowsBox)}`);
  await shot(page, 'gallery-16-last-row');

  // A tap on an empty grid still reaches the handler.
  await tap(page, 'Empty');
  assert.equal(await grid.locator('.ew-row').count(), 0);
  await grid.locator('.ew-grid-rows').click();
  await idle(page);
  await waitText(page, 'Info', 'Рядок немає');
  await shot(page, 'gallery-17-empty');

  // What one user types reaches nobody's page as markup: the next session shows it as text.
  await tap(page, 'Reopen');
  await grid.locator('.ew-row').nth(2).click();
  await idle(page);
  await type(page, 'EText', '<b>Сік</b><img src="/x.png" onerror="window.bad=1">');
  await top(page, 'EDepot').locator('ion-select').click();
  await page.locator('ion-popover ion-radio', { hasText: 'Зал кафе' }).click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await tap(page, 'Post');
  await tap(page, 'State');
  await page.waitForFunction(() => /^browse 3 .* 0\.01 1$/.test(
    [...document.querySelectorAll('[data-ew-name="Info"]')].pop().textContent));
  const other = await openSession(env.browser, env.server);
  await tap(other, 'OpenData');
  const otherGrid = top(other, 'Grid');
  await otherGrid.locator('.ew-row').nth(2).waitFor();
  assert.equal(await otherGrid.locator('.ew-row').nth(2).locator('.ew-cell').first().innerText(),
    '<b>Сік</b><img src="/x.png" onerror="window.bad=1">');
  assert.equal(await otherGrid.locator('b, img').count(), 0);
  assert.equal(await other.evaluate(() => window.bad), undefined);
  await shot(other, 'gallery-18-other-session');
  await finish(other);

  // Turned sideways: the form's resize handler reads the grid's new width.
  await page.setViewportSize({ width: 844, height: 390 });
  await page.waitForTimeout(400);
  await idle(page);
  await waitText(page, 'Widths', await widths());
  await tap(page, 'Reopen');
  assert.deepEqual(await grid.locator('.ew-head-cell').allInnerTexts(), ['Назва', 'Ціна', 'К-сть']);
  const head = await grid.locator('.ew-head-cell').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)));
  const [lw1, lw2] = (await text(page, 'Widths')).split(' ').slice(1).map(Number);
  assert.deepEqual(head.slice(0, 2), [lw1, lw2]);
  await shot(page, 'gallery-19-landscape');
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(400);
  await idle(page);
  assert.equal(await page.evaluate(() => window.bad), undefined);
  await finish(page);
});
