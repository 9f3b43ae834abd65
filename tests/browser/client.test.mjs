// The browser client against the real server, at phone size: the page load, taps, a modal form,
// a message box, errors, the end of a session. The test forms are built into
// ewaiter_browser_forms (browser_forms.cpp beside this file).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, idle, shot, byName, finish, countLoadingMasks, slowLink, setUp } from './harness.mjs';

const env = setUp({ server: {} });

// Whatever a test did, nothing may have tried to leave 127.0.0.1.
const text = (page, name) => byName(page, name).evaluate((el) => el.textContent);

async function tap(page, name) {
  await byName(page, name).click();
}

const waitText = (page, name, expected) => page.waitForFunction(
  ([n, t]) => document.querySelector(`[data-ew-name="${n}"]`)?.textContent === t, [name, expected]);

test('page load: the first form renders from our server alone', async () => {
  const page = await openSession(env.browser, env.server);
  await shot(page, 'load-01-first-form');

  assert.equal(await page.title(), 'Selvora XE E-Waiter');
  for (const url of env.browser.requests) assert.ok(url.startsWith(env.server.url), url);
  assert.deepEqual(page.failures, [], 'answers of 400 or more');
  assert.deepEqual(page.errors, []);

  // The start event comes first and carries the viewport and touch support.
  const start = page.sent[0];
  assert.equal(start.seq, 1);
  assert.equal(start.event.kind, 'start');
  assert.deepEqual(start.viewport, { w: 390, h: 844 });
  assert.equal(start.event.args.touch, true);
  // The session id travels in the body only.
  const sid = await page.evaluate(() => window.ewaiter.boot.sid);
  assert.equal(start.sid, sid);
  for (const c of await env.browser.ctx.cookies()) assert.ok(!c.value.includes(sid), `cookie ${c.name}`);

  // The title bar: caption, the close button (there unless switched off) with its icon drawn
  // from the client's own bundle, without a request of its own.
  assert.equal(await page.locator('.ew-page ion-title').innerText(), 'Тест');
  assert.equal(await page.locator('.ew-page .ew-close').isVisible(), true);
  assert.ok(await page.locator('.ew-page .ew-close ion-icon').evaluate((el) =>
    !!el.shadowRoot?.querySelector('svg path, svg line, svg polyline')));
  assert.ok(!env.browser.requests.some((u) => u.endsWith('.svg') && !u.endsWith('/favicon.svg')));
  // A title button's icon, and the looks of buttons by their ui.
  assert.equal(await page.locator('.ew-title-button ion-icon').getAttribute('name'), 'add');
  assert.equal(await byName(page, 'Tap').evaluate((el) => el.color), 'primary');
  assert.equal(await byName(page, 'Slow').evaluate((el) => el.color), 'light');
  assert.equal(await byName(page, 'Stop').evaluate((el) => el.color), 'danger');

  // Tab does nothing on the page itself (outside inputs).
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);

  // A label's caption is markup, cleaned of anything that could run.
  const info = byName(page, 'Info');
  assert.equal(await info.locator('b').innerText(), 'Готово');
  assert.equal(await info.locator('script, [onclick]').count(), 0);
  assert.equal(await page.evaluate(() => window.bad), undefined);

  // Any other text stays text: the edit's label shows its angle brackets.
  assert.equal(await byName(page, 'Search').evaluate((el) => el.querySelector('.label-text')?.textContent),
    'Пошук <i>');
  await finish(page);
});

test('markup by design is cleaned of whatever could run or load from elsewhere', async () => {
  const page = await openSession(env.browser, env.server);
  const cases = [
    // caption as the server sends it, what reaches the page
    ['<font color="#FF0000">Стіл 5</font><br><b>Борг</b>', '<font color="#FF0000">Стіл 5</font><br><b>Борг</b>'],
    ['<a href="https://selvora.example/licence" target="_blank">Ліцензія</a>',
      '<a href="https://selvora.example/licence" target="_blank" rel="noopener noreferrer">Ліцензія</a>'],
    ['<img src="logo.png" alt="">', '<img src="logo.png" alt="">'],
    ['<img src=x onerror="alert(1)">', '<img src="x">'],
    ['<b onclick="alert(1)" onmouseover="alert(2)">x</b>', '<b>x</b>'],
    ['<script>alert(1)</script>ok', 'ok'],
    ['<a href="javascript:alert(1)">x</a>', '<a rel="noopener noreferrer">x</a>'],
    ['<a href=" jav&#x09;ascript:alert(1)">x</a>', '<a rel="noopener noreferrer">x</a>'],
    ['<a href="data:text/html,<script>alert(1)</script>">x</a>', '<a rel="noopener noreferrer">x</a>'],
    ['<img src="http://elsewhere.example/x.png">', '<img>'],
    ['<img src="//elsewhere.example/x.png">', '<img>'],
    ['<img srcset="http://elsewhere.example/x.png 2x">', '<img>'],
    ['<div style="background:url(http://elsewhere.example/x)">x</div>', '<div>x</div>'],
    ['<span style="color:red">x</span>', '<span style="color:red">x</span>'],
    ['<iframe srcdoc="<script>alert(1)</script>"></iframe>x', 'x'],
    ['<svg><script>alert(1)</script></svg>x', 'x'],
    ['<math><mi xlink:href="javascript:alert(1)">x</mi></math>y', 'y'],
    ['<form action="/x"><input name="a"><button>b</button></form>z', 'z'],
    ['<object data="x.swf"></object><embed src="x.swf">z', 'z'],
    ['<style>body{display:none}</style><link rel="stylesheet" href="/x.css">z', 'z'],
    ['a<!-- comment -->b', 'ab'],
    ['<p>Текст із пробілом в кінці </p>', '<p>Текст із пробілом в кінці </p>'],
  ];
  const got = await page.evaluate(async (inputs) => {
    const { sanitize } = window.ewaiter;
    return inputs.map((html) => {
      const div = document.createElement('div');
      div.appendChild(sanitize(html));
      return div.innerHTML;
    });
  }, cases.map((c) => c[0]));
  assert.deepEqual(got, cases.map((c) => c[1]));
  await finish(page);
});

test('a tap: typed values reach the handler, taps during a slow handler queue in order', async () => {
  const page = await openSession(env.browser, env.server);

  await byName(page, 'Search').locator('input').fill('4820000000001');
  await tap(page, 'Tap');
  await idle(page);
  assert.equal(await text(page, 'Info'), 'Натиснуто 1: 4820000000001');
  await shot(page, 'tap-01-after-tap');

  // A disabled button is an ion-button with disabled set; a tap on it sends nothing.
  await tap(page, 'Lock');
  await idle(page);
  assert.equal(await byName(page, 'Tap').evaluate((el) => el.disabled), true);
  const before = page.sent.length;
  await byName(page, 'Tap').click({ force: true });
  await page.waitForTimeout(200);
  assert.equal(page.sent.length, before);
  await tap(page, 'Lock');
  await idle(page);
  assert.equal(await byName(page, 'Tap').evaluate((el) => el.disabled), false);

  // Enter in the edit: key-up with key code 13, the text already on the server.
  await byName(page, 'Search').locator('input').fill('абв');
  await byName(page, 'Search').locator('input').press('Enter');
  await idle(page);
  assert.equal(await text(page, 'Info'), 'Enter: абв');
  const keyups = page.sent.filter((b) => b.event.kind === 'keyup');
  assert.ok(keyups.every((b) => b.event.args.key > 0));
  assert.deepEqual(keyups.at(-1).event.args, { key: 13 });

  // The slow handler holds the only request; the taps made meanwhile are not sent at once, and
  // the loading mask shows the session's loading message. Two taps on one button while the first
  // is on its way are a double tap: one action.
  await tap(page, 'Slow');
  await page.waitForTimeout(50);
  await byName(page, 'Tap').dispatchEvent('click');
  await byName(page, 'Tap').dispatchEvent('click');
  const mask = page.locator('ion-loading');
  await mask.waitFor({ state: 'visible' });
  const boot = await page.evaluate(() => window.ewaiter.boot);
  assert.equal(await mask.locator('.loading-content').innerText(), boot.loadingMessage);
  await shot(page, 'tap-02-loading-mask');
  await idle(page);
  assert.equal(await text(page, 'Log'), 'T S T');
  assert.equal(await page.locator('ion-loading').count(), 0);
  // One request at a time, in order: sequence numbers rise by one.
  const seqs = page.sent.map((b) => b.seq);
  assert.deepEqual(seqs, seqs.map((_, i) => i + 1));
  await shot(page, 'tap-03-queued-taps-done');
  await finish(page);
});

test('a title button and the focus: their events reach the form', async () => {
  const page = await openSession(env.browser, env.server);
  await page.locator('.ew-title-button[data-button-id="1"]').click();
  await waitText(page, 'Info', 'Кнопка 1');

  // The server moves the focus: the browser focuses the input and reports enter; tapping a
  // button afterwards reports exit before the tap.
  await tap(page, 'FocusCode');
  await waitText(page, 'FocusLog', 'in');
  // (A slow machine may show the loading mask for the enter event: it gives the focus back as it goes.)
  await idle(page);
  assert.equal(await byName(page, 'Code').evaluate((el) => el.contains(document.activeElement)), true);
  await tap(page, 'Tap');
  await idle(page);
  assert.equal(await text(page, 'FocusLog'), 'in out');
  const kinds = page.sent.map((b) => b.event.kind);
  assert.deepEqual(kinds.slice(-4), ['click', 'enter', 'exit', 'click']);

  // A slow Enter in a focused input: the loading mask comes and goes without moving the focus,
  // so no exit and enter travel for it.
  await byName(page, 'Code').locator('input').click();
  await waitText(page, 'FocusLog', 'in out in');
  await byName(page, 'Code').locator('input').press('Enter');
  await page.locator('ion-loading').waitFor({ state: 'visible' });
  await idle(page);
  await waitText(page, 'FocusLog', 'in out in enter');
  assert.equal(await byName(page, 'Code').evaluate((el) => el.contains(document.activeElement)), true);
  await finish(page);
});

test('stacked pages: a form shown over another and closed by its title bar', async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'OpenPage');
  const top = page.locator('.ew-page:not(.ew-covered)');
  await top.locator('ion-title', { hasText: 'Сторінка' }).waitFor({ state: 'visible' });
  await idle(page);
  assert.equal(await page.locator('.ew-page').count(), 2);
  assert.equal(await page.locator('.ew-page.ew-covered ion-title').textContent(), 'Тест');
  assert.equal(await page.locator('.ew-page.ew-covered').evaluate((el) => el.inert), true);
  await tap(page, 'PageTap');
  await waitText(page, 'PageLabel', 'Натиснуто на сторінці');
  await shot(page, 'pages-01-second-page');

  // The main form, shown again while open, comes to the front; the page stays under it.
  await tap(page, 'MainToFront');
  await idle(page);
  assert.equal(await page.locator('.ew-page:not(.ew-covered) ion-title').textContent(), 'Тест');
  assert.equal(await page.locator('.ew-page.ew-covered ion-title').textContent(), 'Сторінка');
  await tap(page, 'OpenPage');
  await idle(page);
  assert.equal(await page.locator('.ew-page:not(.ew-covered) ion-title').textContent(), 'Сторінка');

  await top.locator('.ew-close').click();
  await idle(page);
  assert.equal(await page.locator('.ew-page').count(), 1);
  assert.equal(await page.locator('.ew-page').evaluate((el) => el.inert), false);
  assert.equal(await byName(page, 'PageLabel').count(), 0);
  await tap(page, 'Tap');
  await waitText(page, 'Info', 'Натиснуто 1: ');
  await shot(page, 'pages-02-back-on-main');
  await finish(page);
});

test('a long handler: progress arrives without a loading mask and a tap stops it', async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'Run');
  // From the first progress on the server has said "still running": no mask from then on.
  await waitText(page, 'Info', 'Крок 1');
  const loadings = await countLoadingMasks(page);
  await waitText(page, 'Info', 'Крок 2');
  await byName(page, 'Stop').waitFor({ state: 'visible' });
  await shot(page, 'running-01-progress');
  await tap(page, 'Stop');
  await waitText(page, 'Info', 'Перервано');
  await idle(page);
  assert.equal(await byName(page, 'Stop').isVisible(), false);
  assert.equal(await loadings(), 0, 'no loading mask while the handler runs');
  assert.ok(page.sent.some((b) => b.event.kind === 'poll'), 'the client polled for progress');
  await shot(page, 'running-02-stopped');
  await finish(page);
});

test('a control\'s own screen mask covers its form instead of the loading mask', async () => {
  const page = await openSession(env.browser, env.server);
  const loadings = await countLoadingMasks(page);
  await tap(page, 'SlowMasked');
  const mask = page.locator('.ew-mask');
  await mask.waitFor({ state: 'visible' });
  assert.equal(await mask.innerText(), 'Зачекайте будь ласка');
  await shot(page, 'mask-01-form-mask');
  await idle(page);
  assert.equal(await mask.count(), 0);
  assert.equal(await loadings(), 0);
  assert.equal(await text(page, 'Log'), 'M');
  await finish(page);
});

// A field whose handler hears every key, on a 150 ms link: from the second key on they wait for
// the first one's answer, and a tap on the button right after them waits behind them. The keys go
// into the field they were typed into (the tap took the focus only after them), and the handler
// of the tap reads all they typed.
test('a tap made while typed keys wait goes after them, with all they typed', async () => {
  const page = await openSession(env.browser, env.server);
  const input = byName(page, 'Search').locator('input');
  await input.click();
  await idle(page);
  const link = await slowLink(page);
  try {
    const from = page.sent.length;
    await input.pressSequentially('4820', { delay: 40 });
    await byName(page, 'Tap').click();
    await waitText(page, 'Info', 'Натиснуто 1: 4820');
    await idle(page);
    assert.equal(await input.inputValue(), '4820');
    const sent = page.sent.slice(from);
    assert.deepEqual(sent.map((b) => b.event.kind), ['keyup', 'keyup', 'keyup', 'keyup', 'click']);
  } finally {
    await link.off();
  }
  await finish(page);
});

// A body the server cannot read is refused (400) and never sent again: the user is told in
// Ukrainian, the typed value goes back to what the server holds, and the next tap works.
test('a request refused as malformed is not sent again; the page goes on', async () => {
  const page = await openSession(env.browser, env.server);
  const input = byName(page, 'Search').locator('input');
  await input.fill('abc');
  let spoil = true;
  await page.route('**/ajax', (route) => {
    const body = route.request().postData() ?? '';
    if (!spoil || !body.includes('"click"')) return route.fallback();
    return route.fallback({ postData: body.slice(0, -1) });
  });
  const from = page.sent.length;
  await byName(page, 'Tap').click();
  const alert = page.locator('ion-alert');
  await alert.waitFor({ state: 'visible' });
  assert.match(await alert.locator('.alert-message').innerText(), /^Сервер не зміг прочитати останню дію, її не виконано/);
  await shot(page, 'refused-01-told');
  // Long enough for a retry to have gone.
  await page.waitForTimeout(2500);
  spoil = false;
  assert.equal(page.sent.length - from, 1);
  assert.ok(page.failures.some((f) => f.startsWith('400 ')));
  await alert.locator('button.alert-button').click();
  await alert.waitFor({ state: 'detached' });
  await idle(page);
  assert.equal(await input.inputValue(), '');
  // The refused tap ran nothing: the next one is the first.
  await byName(page, 'Tap').click();
  await waitText(page, 'Info', 'Натиснуто 1: ');
  // The refused request's number went to the next one: the numbers stay without a gap.
  const seqs = page.sent.map((b) => b.seq);
  assert.equal(seqs.at(-2), seqs.at(-1));
  await page.unroute('**/ajax');
  await finish(page);
});

test('a lost answer is asked for again with the same request; the event runs once', async () => {
  const page = await openSession(env.browser, env.server);
  let drop = true;
  await page.route('**/ajax', async (route) => {
    if (!drop) return route.fallback();
    drop = false;
    await route.fetch();  // the server gets it and runs the event; its answer is lost
    return route.abort('connectionreset');
  });
  await tap(page, 'Tap');
  const mask = page.locator('ion-loading');
  await mask.waitFor({ state: 'visible' });
  const boot = await page.evaluate(() => window.ewaiter.boot);
  assert.equal(await mask.locator('.loading-content').innerText(), boot.connectionRetryMessage);
  await shot(page, 'retry-01-retrying');
  await waitText(page, 'Info', 'Натиснуто 1: ');
  await idle(page);
  const taps = page.sent.filter((b) => b.event.kind === 'click');
  assert.equal(taps.length, 2);
  assert.deepEqual(taps[0], taps[1]);
  await page.unroute('**/ajax');
  await tap(page, 'Tap');
  await waitText(page, 'Info', 'Натиснуто 2: ');
  await finish(page);
});

test('a modal dialog: the waiting handler resumes with its result', async () => {
  const page = await openSession(env.browser, env.server);

  await tap(page, 'OpenModal');
  const modal = page.locator('ion-modal');
  await modal.locator('ion-title', { hasText: 'Діалог' }).waitFor({ state: 'visible' });
  await idle(page);
  assert.equal(await modal.locator('.ew-close').isVisible(), false, 'switched off');
  await shot(page, 'modal-01-open');

  assert.equal(await byName(page, 'Pin').locator('input').getAttribute('type'), 'password');
  await byName(page, 'Name').locator('input').fill('Іван');
  await tap(page, 'Ok');
  await idle(page);
  await modal.waitFor({ state: 'detached' });
  assert.equal(await text(page, 'Info'), 'Результат 1: Іван');
  await shot(page, 'modal-02-closed-ok');

  // Again, from a fresh instance: Cancel gives its own result.
  await tap(page, 'OpenModal');
  await modal.locator('ion-title', { hasText: 'Діалог' }).waitFor({ state: 'visible' });
  assert.equal(await byName(page, 'Name').evaluate((el) => el.value), '');
  await tap(page, 'Cancel');
  await idle(page);
  await modal.waitFor({ state: 'detached' });
  assert.equal(await text(page, 'Info'), 'Результат 2: ');
  await finish(page);
});

test('a message box: Ukrainian buttons, the answer returns to the waiting handler', async () => {
  const page = await openSession(env.browser, env.server);

  await tap(page, 'Ask');
  const alert = page.locator('ion-alert');
  await alert.waitFor({ state: 'visible' });
  await idle(page);
  const buttons = await alert.locator('button.alert-button').allInnerTexts();
  assert.deepEqual(buttons.map((b) => b.trim().toLowerCase()), ['так', 'ні']);
  // The text is shown as text, never as markup.
  assert.equal((await alert.locator('.alert-message').innerText()).trim(), 'Зберегти <b>зміни</b>?');
  await shot(page, 'msgbox-01-open');

  await alert.locator('button.alert-button', { hasText: /ні/i }).click();
  await alert.waitFor({ state: 'detached' });
  await idle(page);
  assert.equal(await text(page, 'Info'), 'Відповідь 7');
  await shot(page, 'msgbox-02-answered');

  // A prompt: OK and Cancel, and the typed text goes back with the answer.
  await tap(page, 'AskText');
  await alert.waitFor({ state: 'visible' });
  const promptButtons = await alert.locator('button.alert-button').allInnerTexts();
  assert.deepEqual(promptButtons.map((b) => b.trim().toLowerCase()), ['ok', 'скасувати']);
  await alert.locator('input').fill('Зіпсовано');
  await shot(page, 'msgbox-03-prompt');
  await alert.locator('button.alert-button', { hasText: /ok/i }).click();
  await alert.waitFor({ state: 'detached' });
  await waitText(page, 'Info', 'Причина 1: Зіпсовано');

  // Asked without waiting: the handler has finished before the answer, which comes on its own.
  await tap(page, 'AskLater');
  await alert.waitFor({ state: 'visible' });
  await waitText(page, 'Info', 'Спитано');
  await alert.locator('button.alert-button', { hasText: /так/i }).click();
  await waitText(page, 'Info', 'Потім 6');
  await finish(page);
});

test('an error in a handler is shown as an alert; the page goes on working', async () => {
  const page = await openSession(env.browser, env.server);
  await tap(page, 'Fail');
  const alert = page.locator('ion-alert');
  await alert.waitFor({ state: 'visible' });
  assert.match(await alert.locator('.alert-message').innerText(), /Тестова помилка/);
  await shot(page, 'error-01-alert');
  await alert.locator('button.alert-button').click();
  await alert.waitFor({ state: 'detached' });
  await tap(page, 'Tap');
  await idle(page);
  assert.match(await text(page, 'Info'), /^Натиснуто 1/);
  await finish(page);
});

test('rotation: the new viewport travels with a resize event', async () => {
  const page = await openSession(env.browser, env.server);
  await page.setViewportSize({ width: 844, height: 390 });
  await page.waitForFunction(() => document.querySelector('[data-ew-name="Size"]')?.innerText === '844x390');
  const resizes = page.sent.filter((b) => b.event.kind === 'resize');
  assert.equal(resizes.length, 1);
  assert.deepEqual(resizes[0].viewport, { w: 844, h: 390 });
  await shot(page, 'resize-01-landscape');
  await page.setViewportSize({ width: 390, height: 844 });
  await finish(page);
});

test('an invalid session shows its message and starts a new session', async () => {
  const page = await openSession(env.browser, env.server);
  const oldSid = await page.evaluate(() => window.ewaiter.boot.sid);
  await page.evaluate(() => { window.ewaiter.channel.sid = '0'.repeat(32); });
  await tap(page, 'Tap');
  const alert = page.locator('ion-alert');
  await alert.waitFor({ state: 'visible' });
  const boot = await page.evaluate(() => window.ewaiter.boot);
  assert.equal((await alert.locator('.alert-message').innerText()).trim(), boot.invalidSessionMessage);
  await shot(page, 'invalid-01-message');
  await Promise.all([
    page.waitForEvent('load'),
    alert.locator('button.alert-button').click(),
  ]);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  const newSid = await page.evaluate(() => window.ewaiter.boot.sid);
  assert.notEqual(newSid, oldSid);
  await shot(page, 'invalid-02-new-session');
  await finish(page);
});

test('restart: cookies are written with path / and the new session reads them', async () => {
  const page = await openSession(env.browser, env.server);
  const oldSid = await page.evaluate(() => window.ewaiter.boot.sid);
  await Promise.all([page.waitForEvent('load'), tap(page, 'Restart')]);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  await idle(page);
  assert.notEqual(await page.evaluate(() => window.ewaiter.boot.sid), oldSid);

  const cookie = (await env.browser.ctx.cookies(env.server.url)).find((c) => c.name === '_test');
  assert.ok(cookie, 'the cookie the server asked for');
  assert.equal(cookie.value, encodeURIComponent('значення 1'));
  assert.equal(cookie.path, '/');
  const days = (cookie.expires * 1000 - Date.now()) / 86400000;
  assert.ok(days > 38 && days < 41, `expires in ${days} days`);
  assert.equal(await text(page, 'CookieLabel'), 'Cookie: значення 1');
  await shot(page, 'restart-01-new-session');
  await finish(page);
});
