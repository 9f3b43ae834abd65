// What a waiter sees on a phone and on a tablet, on the product with the demo venue: the order
// screen's title whole beside its 44 px buttons, each icon button with a name; the hall map's
// badges inside their tiles; the search field's caption inside the page; the bill page's fields
// clear of the carousel's page dots and its figures on one line. At 360 and 390 px upright and
// 1024 px sideways, in the big view mode too, in a theme of each mode, with a screenshot of each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, shot, finish, idle, byName, login, click, openTable, setUp, demoVenue } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const skip = !APP && 'EWAITER_APP not set';

const env = setUp({ server: demoVenue('selvora') }, { skip: !APP });

const PHONE_360 = { width: 360, height: 740 };
const PHONE = { width: 390, height: 844 };
const TABLET = { width: 1024, height: 768 };

const top = (page, name) => byName(page, name).last();
const onTop = (page, selector) => page.locator(`.ew-page:not(.ew-covered) ${selector}`).last();
const tagOf = (theme, size, big) => `${theme}-${size.width}${big ? '-big' : ''}`;

async function session(theme, size, big = false) {
  await env.browser.ctx.clearCookies();
  await env.browser.ctx.addCookies([{ name: '_theme', value: theme, url: env.server.url },
    { name: '_view', value: big ? '1' : '0', url: env.server.url }]);
  const page = await openSession(env.browser, env.server);
  await page.setViewportSize(size);
  await page.waitForTimeout(200);
  await idle(page);
  return page;
}

// A turned or another device: the new viewport, and what the server made of it.
async function resize(page, size) {
  await page.setViewportSize(size);
  await page.waitForTimeout(250);
  await idle(page);
}

async function closeScreen(page) {
  await click(page, onTop(page, '.ew-close'));
}

// Runs in the page: the part of an element that its clipping ancestors let through, against its
// whole box.
function clipped(el) {
  const up = (e) => e.assignedSlot ?? e.parentElement ?? e.getRootNode().host ?? null;
  const r = el.getBoundingClientRect();
  let [l, t, rt, b] = [r.left, r.top, r.right, r.bottom];
  for (let e = up(el); e; e = up(e)) {
    if (!(e instanceof Element) || getComputedStyle(e).overflow === 'visible') continue;
    const c = e.getBoundingClientRect();
    [l, t, rt, b] = [Math.max(l, c.left), Math.max(t, c.top), Math.min(rt, c.right), Math.min(b, c.bottom)];
  }
  return { whole: [r.left, r.top, r.right, r.bottom], shown: [l, t, rt, b] };
}

function assertWhole({ whole, shown }, what) {
  for (let i = 0; i < 4; i++) assert.ok(Math.abs(whole[i] - shown[i]) < 0.5, `${what} cut: ${whole} shows ${shown}`);
}

test('the order screen names its table whole beside 44 px title buttons, each one named', { skip }, async () => {
  const runs = [['neptune', false, [PHONE_360, PHONE, TABLET]], ['ios', false, [PHONE_360, PHONE, TABLET]],
    ['neptune', true, [PHONE_360, PHONE]]];
  for (const [theme, big, sizes] of runs) {
    const page = await session(theme, sizes[0], big);
    await login(page, '1111', 'Ганна Коваль');
    await openTable(page, 'Тераса', 'Тераса 1', 2);
    for (const size of sizes) {
      const tag = tagOf(theme, size, big);
      await resize(page, size);
      const t = await page.evaluate(() => {
        const form = [...document.querySelectorAll('.ew-page:not(.ew-covered)')].pop();
        const title = form.querySelector('ion-title');
        const inner = title.shadowRoot.querySelector('.toolbar-title');
        const text = title.querySelector('.ew-title-text') ?? inner;
        const box = (e) => { const r = e.getBoundingClientRect(); return { l: r.left, r: r.right, t: r.top, b: r.bottom }; };
        return {
          shown: title.textContent,
          caption: window.ewaiter.screen.controls.get(form.dataset.ewId).props.caption,
          fits: inner.scrollWidth <= inner.clientWidth + 1 && inner.scrollHeight <= inner.clientHeight + 1 &&
            text.scrollWidth <= text.clientWidth + 1,
          fontPx: parseFloat(getComputedStyle(text).fontSize),
          text: box(text),
          toolbar: box(form.querySelector('ion-toolbar')),
          buttons: [...form.querySelectorAll('ion-toolbar ion-button')].map(box),
        };
      });
      assert.equal(t.shown, t.caption, tag);
      assert.match(t.caption, /^Тераса 1 ?Місце 2$/, tag);
      assert.ok(t.fits, `${tag}: the title is cut`);
      assert.ok(t.fontPx >= 11, `${tag}: title type ${t.fontPx} px`);
      assert.ok(t.text.t >= t.toolbar.t && t.text.b <= t.toolbar.b, `${tag}: the title leaves its bar`);
      assert.equal(t.buttons.length, 5, tag);
      for (const b of t.buttons) {
        assert.ok(b.r - b.l >= 43.5 && b.b - b.t >= 43.5, `${tag}: a title button of ${b.r - b.l} x ${b.b - b.t}`);
        assert.ok(b.r <= t.text.l || b.l >= t.text.r, `${tag}: the title runs under a button`);
      }
      // Every button of the bar is read out by its name (the caption table's, in Ukrainian).
      const bar = await onTop(page, 'ion-toolbar').ariaSnapshot();
      for (const name of ['Закрити', 'Оновити', 'Функції чека', 'Меню', 'Чек']) {
        assert.ok(bar.includes(`button "${name}"`), `${tag}: no button "${name}" in\n${bar}`);
      }
      assert.ok(!/button(?! ")/.test(bar), `${tag}: a button without a name in\n${bar}`);
      await shot(page, `layout-title-${tag}`);
    }
    await closeScreen(page);
    await finish(page);
  }
});

test('the hall map\'s badges stand whole inside their tiles, sum and waiter', { skip }, async () => {
  const runs = [['neptune', false, [PHONE, TABLET]], ['neptune', true, [PHONE, TABLET]], ['ios', false, [PHONE]],
    ['ios', true, [PHONE]], ['material', false, [TABLET]]];
  for (const [theme, big, sizes] of runs) {
    const page = await session(theme, sizes[0], big);
    await login(page, '1111', 'Ганна Коваль');
    await click(page, top(page, 'UnimBitBtn1'));
    for (const size of sizes) {
      const tag = tagOf(theme, size, big);
      await resize(page, size);
      const tiles = await top(page, 'HallScr10').evaluate((box) => {
        const rect = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
        const inside = (a, b) => a[0] >= b[0] - 0.5 && a[1] >= b[1] - 0.5 && a[2] <= b[2] + 0.5 && a[3] <= b[3] + 0.5;
        return [...box.querySelectorAll('.ew-button')].filter((b) => !b.querySelector('.ew-badge').hidden).map((b) => {
          const badge = b.querySelector('.ew-badge');
          const caption = b.querySelector('.ew-caption');
          return {
            badge: badge.textContent,
            size: rect(b).slice(2).map((v, i) => v - rect(b)[i]),
            inside: inside(rect(badge), rect(b)) && inside(rect(caption), rect(b)),
            apart: rect(badge)[3] <= rect(caption)[1] + 0.5,
            whole: badge.scrollWidth <= badge.clientWidth + 1 && badge.scrollHeight <= badge.clientHeight + 1,
            fontPx: parseFloat(getComputedStyle(badge).fontSize),
          };
        });
      });
      assert.deepEqual(tiles.map((x) => x.badge).sort(), ['252 Олег Бондар', '385 Ганна Коваль'], tag);
      for (const x of tiles) {
        assert.deepEqual(x.size.map(Math.round), [80, 80], `${tag}: ${x.badge}`);
        assert.ok(x.inside, `${tag}: "${x.badge}" or its caption leaves the tile`);
        assert.ok(x.apart, `${tag}: "${x.badge}" lies over the caption`);
        assert.ok(x.whole, `${tag}: "${x.badge}" is cut`);
        assert.ok(x.fontPx >= 8, `${tag}: "${x.badge}" in ${x.fontPx} px`);
      }
      await shot(page, `layout-map-${tag}`);
    }
    await finish(page);
  }
});

// The order screen's carousel at rest on page `n`.
function onPage(page, n) {
  return page.waitForFunction((want) => {
    const track = [...document.querySelectorAll('[data-ew-name="BillCarousel"] .ew-track')].pop();
    return Math.abs(track.scrollLeft - want * track.clientWidth) < 2;
  }, n);
}

test('the search field and the bill page at phone and tablet size', { skip }, async () => {
  const runs = [['neptune', false, [PHONE, TABLET]], ['neptune', true, [PHONE, TABLET]], ['ios', false, [PHONE, TABLET]]];
  let chair = 0;
  for (const [theme, big, sizes] of runs) {
    const page = await session(theme, sizes[0], big);
    await login(page, '2222', 'Олег Бондар');
    await openTable(page, null, 'Стіл 2', 1 + (chair++ % 2));
    // A dish through the editor: a tap on its quantity and "2" give 2.
    for (const g of ['Кухня', 'Десерти']) await click(page, top(page, 'mgroup').locator('.ew-node', { hasText: g }).first());
    await click(page, top(page, 'mGrid').locator('.ew-row', { hasText: 'Медовик' }));
    const quantity = page.locator('ion-modal [data-ew-name="UnimDBNumberEdit2"] input');
    assert.equal(await quantity.getAttribute('inputmode'), 'decimal');
    await quantity.tap();
    await page.keyboard.type('2');
    assert.equal(await quantity.inputValue(), '2');
    await click(page, page.locator('ion-modal [data-ew-name="UnimBitBtn1"]'));
    assert.equal(await page.locator('ion-modal').count(), 0);

    for (const size of sizes) {
      const tag = tagOf(theme, size, big);
      await resize(page, size);
      await click(page, onTop(page, '.ew-title-button[data-button-id="2"]'));
      await onPage(page, 0);
      // The search field's caption sits on its border, inside the page that holds it.
      const label = top(page, 'SearchText').locator('.label-text-wrapper');
      assertWhole(await label.evaluate(clipped), `${tag}: the search field's caption`);
      assert.equal((await label.textContent()).trim(), 'Пошук');
      await shot(page, `layout-search-${tag}`);

      // The bill page: the page dots on their own strip, the figures on one line each.
      await click(page, onTop(page, '.ew-title-button[data-button-id="3"]'));
      await onPage(page, 1);
      const bill = await top(page, 'BillCarousel').evaluate((el) => {
        const rect = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
        const last = (n) => [...el.querySelectorAll(`[data-ew-name="${n}"]`)].pop();
        const lines = (cell) => {
          const range = document.createRange();
          range.selectNodeContents(cell);
          return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
        };
        const row = [...last('bGrid').querySelectorAll('.ew-row')].find((r) => r.textContent.includes('Медовик'));
        return {
          dots: rect(el.querySelector('.ew-dots')),
          pages: rect(el.querySelector('.ew-track')),
          fields: ['PayFld', 'DscFld', 'TltFld'].map((n) => ({ n, r: rect(last(n)) })),
          cells: [...row.querySelectorAll('.ew-cell')].slice(1).map((c) => ({ text: c.textContent, lines: lines(c) })),
        };
      });
      // Below every page, so no row of a list scrolled to its end lies under them.
      assert.ok(bill.dots[1] >= bill.pages[3] - 0.5, `${tag}: the page dots ${bill.dots} lie on the pages ${bill.pages}`);
      for (const f of bill.fields) {
        const [d, r] = [bill.dots, f.r];
        const apart = d[2] <= r[0] || r[2] <= d[0] || d[3] <= r[1] || r[3] <= d[1];
        assert.ok(apart, `${tag}: the page dots ${d} lie on ${f.n} ${r}`);
      }
      assert.match(bill.cells[0].text, /^85 X \d+$/);
      for (const c of bill.cells) assert.equal(c.lines, 1, `${tag}: "${c.text}" on ${c.lines} lines`);
      await shot(page, `layout-bill-${tag}`);
    }
    await closeScreen(page);
    await finish(page);
  }
});

// The settings tab of the login form is drawn before the selects' touch components have come (on
// a slow link they come half a second after the first tap): what stands in for each select keeps
// its room, so nothing on the tab moves when they arrive and a tap meanwhile hits what it aims at.
test('the login form\'s settings tab stays in place while its selects arrive', { skip }, async () => {
  for (const theme of ['neptune', 'ios']) {
    const page = await session(theme, PHONE);
    let arrive;
    const gate = new Promise((r) => { arrive = r; });
    await page.route('**/ionic-rest-*', async (route) => {
      await gate;
      return route.fallback();
    });
    await page.locator('.ew-page ion-segment-button').nth(1).click();
    const places = () => page.evaluate(() => ['UnimSelectTheme', 'UnimSelectLang', 'UnimSelectMode', 'BSave'].map((n) => {
      const r = [...document.querySelectorAll(`[data-ew-name="${n}"]`)].pop().getBoundingClientRect();
      return [n, Math.round(r.top), Math.round(r.height)];
    }));
    await page.waitForTimeout(300);
    assert.equal(await page.locator('.ew-page ion-select').count(), 0, 'the selects have not come yet');
    const before = await places();
    await shot(page, `layout-settings-waiting-${theme}`);
    arrive();
    await page.waitForFunction(() => document.querySelectorAll('.ew-page ion-select').length === 3);
    await idle(page);
    assert.deepEqual(await places(), before, theme);
    assert.equal(await top(page, 'UnimSelectLang').evaluate((el) => el.value), 1);
    await page.unrouteAll();
    await finish(page);
  }
});
