// The first road of a waiter and a stock clerk, on the product itself with the demo venue: a phone
// opens the page, types a password, sees the main menu of the venue's application type.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, shot, finish, idle, byName, alertText, closeAlert, countLoadingMasks, slowLink, setUp,
  demoVenue } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const skip = !APP && 'EWAITER_APP not set';

const env = setUp({ waiter: demoVenue('selvora'), stock: demoVenue('vemla') }, { skip: !APP });

const top = (page, name) => byName(page, name).last();
const caption = (page) => page.locator('.ew-page:not(.ew-covered) ion-title').last().innerText();

async function typePassword(page, text) {
  const input = top(page, 'mPassword').locator('input').first();
  await input.fill('');
  await input.pressSequentially(text);
  return input;
}

test('a waiter logs in and sees the main menu; a wrong password is refused', { skip }, async () => {
  const page = await openSession(env.browser, env.waiter);
  await shot(page, 'login-01-form');
  await typePassword(page, '0000');
  await top(page, 'BLogin').click();
  assert.equal(await alertText(page), 'Пароль не вірний');
  await shot(page, 'login-02-wrong');
  await closeAlert(page);
  assert.equal(await top(page, 'mPassword').locator('input').first().inputValue(), '');

  // Enter logs in like the button.
  const input = await typePassword(page, '1111');
  await input.press('Enter');
  await idle(page);
  await page.waitForFunction(() => [...document.querySelectorAll('ion-title')].some((t) => t.textContent.includes('Ганна Коваль')));
  assert.equal(await caption(page), 'Ганна Коваль');
  assert.equal(await top(page, 'UnimBitBtn1').isVisible(), true);
  assert.equal(await top(page, 'InvList').isVisible(), false);
  await shot(page, 'login-03-main-menu');

  // No open shift for this terminal would refuse; here the demo shift is open, so the hall
  // button asks nothing and the bills button neither.
  await top(page, 'UnimBitBtn3').click();
  await idle(page);
  assert.equal(await page.locator('ion-alert').count(), 0);
  await finish(page);
});

test('Magyar and Big saved: a new session with Hungarian captions in the big view', { skip }, async () => {
  const page = await openSession(env.browser, env.waiter);
  await page.locator('ion-segment-button').nth(1).click();
  await idle(page);
  await top(page, 'UnimSelectLang').click();
  await page.locator('ion-popover ion-radio', { hasText: 'Magyar' }).click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await top(page, 'UnimSelectMode').click();
  await page.locator('ion-popover ion-radio', { hasText: 'Big' }).click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await idle(page);
  await Promise.all([page.waitForEvent('load'), top(page, 'BSave').click()]);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  await idle(page);
  const cookies = await env.browser.ctx.cookies(env.waiter.url);
  const byNameC = Object.fromEntries(cookies.map((c) => [c.name, c.value]));
  assert.equal(byNameC._lang, '2');
  assert.equal(byNameC._view, '1');
  const rootSize = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
  assert.ok(rootSize > 16, `root font size ${rootSize}`);
  await shot(page, 'login-04-hungarian-big');
  await env.browser.ctx.clearCookies();
  await finish(page);
});

test('the stock terminal shows its four buttons in three rows; a missing right is refused', { skip }, async () => {
  const page = await openSession(env.browser, env.stock);
  const input = await typePassword(page, '3333');
  await input.press('Enter');
  await idle(page);
  await page.waitForFunction(() => [...document.querySelectorAll('ion-title')].some((t) => t.textContent.includes('Ірина Мельник')));
  assert.equal(await top(page, 'UnimBitBtn1').isVisible(), false);
  const rows = new Set();
  for (const b of ['InvList', 'Inv01List', 'UnimBitBtn2', 'UnimBitBtn4', 'UnimBitBtn5']) {
    assert.equal(await top(page, b).isVisible(), true, b);
    rows.add(Math.round((await top(page, b).boundingBox()).y));
  }
  assert.equal(rows.size, 3);
  await shot(page, 'login-05-stock-menu');
  await top(page, 'UnimBitBtn4').click();
  assert.match(await alertText(page), /\[/);
  await shot(page, 'login-06-refused');
  await closeAlert(page);
  await finish(page);
});

// The password field keeps its keys until Enter. On a slow phone with slow answers, while the
// second file of touch components arrives and is set up, no digit may be lost, no loading mask
// comes up over the field, and Enter then logs in.
test('a PIN typed on a slow phone while every answer is slow arrives whole', { skip }, async () => {
  const page = await openSession(env.browser, env.stock);
  const cdp = await page.context().newCDPSession(page);
  const loadings = await countLoadingMasks(page);
  // Longer than the mask's delay, so that each key's answer brings the mask.
  await page.route('**/ajax', async (route) => {
    await new Promise((r) => setTimeout(r, 700));
    return route.fallback();
  });
  const input = top(page, 'mPassword').locator('input').first();
  await input.fill('');
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 8 });
  try {
    await input.pressSequentially('3333');
    await idle(page);
  } finally {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  }
  await page.unroute('**/ajax');
  await idle(page);
  assert.equal(await loadings(), 0, 'no loading mask while typing');
  assert.equal(await input.inputValue(), '3333');
  assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-ew-name]')?.dataset.ewName), 'mPassword');
  await input.press('Enter');
  await idle(page);
  await page.waitForFunction(() => [...document.querySelectorAll('ion-title')].some((t) => t.textContent.includes('Ірина Мельник')));
  await cdp.detach();
  await finish(page);
});

// The mask's component comes with the second file, asked for at the first key. An answer that is
// slower than the mask's delay but comes before the file brings no mask once the file is there.
test('no loading mask after its answer, when the mask came later than the answer', { skip }, async () => {
  const page = await openSession(env.browser, env.stock);
  const loadings = await countLoadingMasks(page);
  await page.route('**/ajax', async (route) => {
    await new Promise((r) => setTimeout(r, 700));
    return route.fallback();
  });
  let answered = false;
  page.on('requestfinished', (r) => { if (r.url().endsWith('/ajax')) answered = true; });
  // The file waits for the answer and a good while longer.
  let fileAsked = false;
  await page.route('**/ionic-rest-*', async (route) => {
    fileAsked = true;
    for (let waited = 0; !answered && waited < 30000; waited += 50) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, 2000));
    return route.fallback();
  });
  const input = top(page, 'mPassword').locator('input').first();
  await input.press('3');
  // The digit stays in the browser: a turn of the phone is the slow request.
  await page.setViewportSize({ width: 844, height: 390 });
  await idle(page);
  assert.ok(answered, 'the turn was answered');
  assert.ok(fileAsked, 'the first key asked for the second file');
  assert.equal(await loadings(), 0);
  assert.equal(await input.inputValue(), '3');
  assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-ew-name]')?.dataset.ewName), 'mPassword');
  await page.unrouteAll();
  await finish(page);
});

// On a 150 ms link, a PIN typed 40 ms a key and a tap on "Увійти" right after it log in, in every
// theme: each digit shows as it is typed (none waits for the server) and all of them travel with
// the tap.
test('a PIN typed fast on a slow link and a tap on the button log in, in every theme', { skip }, async () => {
  for (const theme of ['neptune', 'triton', 'ios', 'material']) {
    await env.browser.ctx.clearCookies();
    await env.browser.ctx.addCookies([{ name: '_theme', value: theme, url: env.waiter.url }]);
    const page = await openSession(env.browser, env.waiter);
    const input = top(page, 'mPassword').locator('input').first();
    await input.click();
    const link = await slowLink(page);
    try {
      const from = page.sent.length;
      const shown = [];
      for (const digit of '1111') {
        await page.keyboard.press(digit);
        shown.push(await input.inputValue());
        await page.waitForTimeout(40);
      }
      assert.deepEqual(shown, ['1', '11', '111', '1111'], `${theme}: the digits as typed`);
      await top(page, 'BLogin').click();
      await page.waitForFunction(() => [...document.querySelectorAll('ion-title')].some((t) => t.textContent.includes('Ганна Коваль')));
      await idle(page);
      assert.equal(await page.locator('ion-alert').count(), 0, theme);
      assert.deepEqual(page.sent.slice(from).map((b) => b.event.kind), ['click'], theme);
      await shot(page, `login-07-slow-link-${theme}`);
    } finally {
      await link.off();
    }
    await finish(page);
  }
  await env.browser.ctx.clearCookies();
});

test('Exit ends the session: the terminate message, then a tap starts a new one', { skip }, async () => {
  const page = await openSession(env.browser, env.waiter);
  const sid = await page.evaluate(() => window.ewaiter.boot.sid);
  await top(page, 'BCancel').click();
  const ended = page.locator('.ew-terminated');
  await ended.waitFor({ state: 'visible' });
  assert.equal((await ended.locator('.ew-terminated-text').innerText()).trim(), 'Веб сесія завершена');
  const box = await ended.boundingBox();
  assert.ok(box.width >= 390 - 1 && box.height >= 600, JSON.stringify(box));
  await shot(page, 'login-06-exit');
  // The session is gone from the server: its id is refused.
  const answer = await page.evaluate(async (s) => {
    const r = await fetch(window.ewaiter.boot.ajax || '/ajax', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ sid: s, seq: 99, event: { id: '', kind: 'poll', args: {} } }) });
    return r.json();
  }, sid);
  assert.equal(answer.invalid, true);
  await Promise.all([page.waitForEvent('load'), ended.click()]);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  await idle(page);
  assert.equal(await top(page, 'mPassword').isVisible(), true);
  assert.notEqual(await page.evaluate(() => window.ewaiter.boot.sid), sid);
  assert.deepEqual(page.errors, []);
  await finish(page);
});
