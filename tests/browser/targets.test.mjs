// Targets a thumb can hit and text an eye can read, in every theme: every visible button, tab,
// list row, menu item, calendar day and field measures at least 44 x 44 CSS px and is not covered
// by anything; separate buttons and fields stand at least 8 px apart (the rows of one list, the
// tabs of one tab row and the days of one calendar touch, as a list's rows do); and the text of
// every visible control stands out from what is behind it by at least 4.5:1. Walked on the
// product's login form (both its sheets, upright and sideways, and in the big view mode), the
// gallery's forms (which place every control kind), and the product's waiter and stock roads with
// their message boxes, confirmation, calendar and line editors, at a phone's upright size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, idle, shot, byName, finish, login, click, setUp, demoVenue } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const GALLERY = process.env.EWAITER_GALLERY;
const skip = (!APP || !GALLERY) && 'EWAITER_APP or EWAITER_GALLERY not set';

const MIN_TARGET = 44;
const MIN_GAP = 8;
const MIN_CONTRAST = 4.5;
const SIZES = [{ width: 390, height: 844 }, { width: 844, height: 390 }];

const env = setUp({ app: demoVenue('selvora'), stock: demoVenue('vemla'), gallery: { exe: GALLERY } }, { skip: !!skip });

// Runs in the page: what is wrong with the targets and texts on the form on top, or on the
// overlay over it (`layer`: "alert" a message box, "popover" a calendar, "menu" a menu slid in
// over the form).
function inspect({ minTarget, minGap, minContrast, layer }) {
  const parse = (c) => {
    const m = /rgba?\(([^)]+)\)/.exec(c);
    if (!m) return null;
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const over = (top, below) => {
    const a = top.a + below.a * (1 - top.a);
    if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
    const mix = (k) => (top[k] * top.a + below[k] * below.a * (1 - top.a)) / a;
    return { r: mix('r'), g: mix('g'), b: mix('b'), a };
  };
  const lum = ({ r, g, b }) => {
    const ch = (v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * ch(r) + 0.7152 * ch(g) + 0.0722 * ch(b);
  };
  const ratio = (x, y) => {
    const [l1, l2] = [lum(x), lum(y)].sort((p, q) => q - p);
    return (l1 + 0.05) / (l2 + 0.05);
  };
  // The parent in the composed tree: a slotted node's slot, a shadow root's host.
  const up = (el) => el.assignedSlot ?? el.parentElement ?? el.getRootNode().host ?? null;
  // What is painted behind the element: its own and its ancestors' backgrounds, blended. A
  // toolbar paints its colour on a layer of its own beside its content.
  const painted = (e) => (e.tagName === 'ION-TOOLBAR' && e.shadowRoot?.querySelector('.toolbar-background')) || e;
  const background = (el) => {
    const layers = [];
    for (let e = el; e; e = up(e)) {
      const c = parse(getComputedStyle(painted(e)).backgroundColor);
      if (c && c.a > 0) {
        layers.push(c);
        if (c.a >= 1) break;
      }
    }
    let bg = { r: 255, g: 255, b: 255, a: 1 };
    for (const c of layers.reverse()) bg = over(c, bg);
    return bg;
  };
  // The part of the element its scrolling or clipping ancestors let through.
  const visibleRect = (el) => {
    const r = el.getBoundingClientRect();
    let [l, t, rt, b] = [r.left, r.top, r.right, r.bottom];
    for (let e = up(el); e; e = up(e)) {
      if (!(e instanceof Element) || getComputedStyle(e).overflow === 'visible') continue;
      const c = e.getBoundingClientRect();
      [l, t, rt, b] = [Math.max(l, c.left), Math.max(t, c.top), Math.min(rt, c.right), Math.min(b, c.bottom)];
    }
    return { left: l, top: t, width: rt - l, height: b - t };
  };
  const shown = (el) => {
    const r = visibleRect(el);
    if (r.width < 1 || r.height < 1) return false;
    for (let e = el; e; e = up(e)) {
      const s = getComputedStyle(e);
      if (s.display === 'none' || s.visibility === 'hidden' || Number(s.opacity) === 0) return false;
    }
    return true;
  };
  const disabled = (el) => {
    for (let e = el; e; e = up(e)) {
      if (e.disabled === true || e.classList?.contains('ew-disabled')) return true;
    }
    return false;
  };
  const describe = (el) => el.closest('[data-ew-name]')?.dataset.ewName ??
    `${el.tagName.toLowerCase()}.${[...el.classList].slice(0, 2).join('.')}`;

  // Every element under `root`, those inside shadow trees included (a calendar draws its days
  // in its own).
  const deep = (root, selector) => {
    const out = [];
    const walk = (node) => {
      for (const el of node.querySelectorAll('*')) {
        if (el.matches(selector)) out.push(el);
        if (el.shadowRoot) walk(el.shadowRoot);
      }
    };
    walk(root);
    return out;
  };
  const overlays = { alert: 'ion-alert', popover: 'ion-popover', menu: '.ew-page:not(.ew-covered) .ew-menu-open' };
  const layers = layer ? [...document.querySelectorAll(overlays[layer])]
    : [...document.querySelectorAll('.ew-page:not(.ew-covered)')];
  const root = layers[layers.length - 1];
  const problems = [];
  const measured = [];
  if (!root) return { problems: [`no ${layer ?? 'form'} on screen`], measured };

  // Targets: buttons (the title bar's, the message boxes' and the calendar's too), tabs, list
  // rows, menu items and list items, calendar days, and the fields one types or picks in.
  const BUTTONS = 'ion-button, .alert-button, .ew-date-input';
  const FIELDS = 'ion-input, ion-textarea, ion-select';
  const CELLS = 'ion-segment-button, .ew-row, ion-item, .ew-disclose, .calendar-day';
  // A date picker's field is read-only to the keyboard: a tap opens its calendar.
  const editable = (el) => !el.matches(FIELDS) || (!disabled(el) && (!el.readonly || el.matches('.ew-date-input')));
  const targets = deep(root, `${BUTTONS}, ${FIELDS}, ${CELLS}`)
    .filter((el) => shown(el) && editable(el) && !el.classList.contains('calendar-day-padding'));
  for (const el of targets) {
    const r = el.getBoundingClientRect();
    const name = describe(el);
    measured.push(`${name} ${Math.round(r.width)}x${Math.round(r.height)}`);
    if (r.width < minTarget - 0.5 || r.height < minTarget - 0.5) {
      problems.push(`${name}: ${r.width.toFixed(1)} x ${r.height.toFixed(1)} px`);
    }
    // Nothing in front of it (a header over a tab row, say), where it is in the view.
    const v = visibleRect(el);
    const x = v.left + v.width / 2;
    const y = v.top + Math.min(v.height / 2, minTarget / 2);
    if (x >= 0 && y >= 0 && x < innerWidth && y < innerHeight) {
      const home = el.getRootNode();
      const hit = (home.elementFromPoint ? home : document).elementFromPoint(x, y);
      let inside = false;
      for (let e = hit; e; e = up(e)) if (e === el) { inside = true; break; }
      if (!inside) problems.push(`${name}: covered by ${hit ? describe(hit) : 'nothing'}`);
    }
  }

  // Spacing: separate buttons and fields, and the cells of a list against buttons beside them.
  const spaced = targets.filter((el) => el.matches(`${BUTTONS}, ${FIELDS}`));
  const contains = (a, b) => {
    for (let e = b; e; e = up(e)) if (e === a) return true;
    return false;
  };
  for (let i = 0; i < spaced.length; i++) {
    for (let j = i + 1; j < spaced.length; j++) {
      const [a, b] = [spaced[i], spaced[j]];
      if (contains(a, b) || contains(b, a)) continue;
      const ra = a.getBoundingClientRect();
      const rb = b.getBoundingClientRect();
      const dx = Math.max(0, rb.left - ra.right, ra.left - rb.right);
      const dy = Math.max(0, rb.top - ra.bottom, ra.top - rb.bottom);
      const gap = Math.hypot(dx, dy);
      if (gap < minGap - 0.5) problems.push(`${describe(a)} and ${describe(b)}: ${gap.toFixed(1)} px apart`);
    }
  }

  // Texts: every visible text node of the form, its title bar included, against what is behind it.
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts = new Set();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.textContent.trim() && n.parentElement) texts.add(n.parentElement);
  }
  // Texts drawn inside shadow trees (the title, input labels, a select's shown value).
  for (const host of root.querySelectorAll('ion-title, ion-select, ion-input')) {
    for (const el of host.shadowRoot?.querySelectorAll('.toolbar-title, .select-text, .label-text') ?? []) {
      if (el.textContent.trim()) texts.add(el);
    }
  }
  for (const el of texts) {
    if (!shown(el) || disabled(el) || el.closest('.ew-mask')) continue;
    // A colour the application gives a text (a table with a debt in red) is its own choice.
    let own = false;
    for (let e = el; e && !own; e = e.parentElement) own = !!e.style?.color || (e.tagName === 'FONT' && e.hasAttribute('color'));
    if (own) continue;
    const bg = background(el);
    const fg = over(parse(getComputedStyle(el).color) ?? { r: 0, g: 0, b: 0, a: 1 }, bg);
    const c = ratio(fg, bg);
    if (c < minContrast) {
      problems.push(`"${el.textContent.trim().slice(0, 24)}" (${describe(el)}): contrast ${c.toFixed(2)}:1`);
    }
  }
  return { problems, measured };
}

// Waits until what slides or fades in has come to rest (spinners turn forever: they do not count).
function settled(page) {
  return page.waitForFunction(() => document.getAnimations().every((a) =>
    a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  null, { timeout: 5000 }).catch(() => {});
}

async function check(page, where, found, layer = undefined) {
  await settled(page);
  const { problems } = await page.evaluate(inspect, { minTarget: MIN_TARGET, minGap: MIN_GAP, minContrast: MIN_CONTRAST, layer });
  for (const p of problems) found.push(`${where}: ${p}`);
  await shot(page, `targets-${where}`);
}

async function session(server, theme, size, big = false) {
  await env.browser.ctx.clearCookies();
  await env.browser.ctx.addCookies([{ name: '_theme', value: theme, url: server.url },
    { name: '_view', value: big ? '1' : '0', url: server.url }]);
  const page = await openSession(env.browser, server);
  await page.setViewportSize(size);
  await idle(page);
  await page.waitForTimeout(200);
  await idle(page);
  return page;
}

const top = (page, name) => byName(page, name).last();

// `then`: what to walk next in the same session, from the login form's first sheet (a new session
// costs a page load).
async function walkLogin(theme, size, tag, found, big = false, then = undefined) {
  const page = await session(env.app, theme, size, big);
  await check(page, `${tag}-login`, found);
  // Login and Exit stand apart.
  const a = await top(page, 'BLogin').boundingBox();
  const b = await top(page, 'BCancel').boundingBox();
  const gap = Math.max(b.y - (a.y + a.height), a.y - (b.y + b.height), b.x - (a.x + a.width), a.x - (b.x + b.width));
  if (gap < 8) found.push(`${tag}-login: Login and Exit only ${gap.toFixed(1)} px apart`);
  await page.locator('.ew-page ion-segment-button').nth(1).click();
  await idle(page);
  await page.waitForTimeout(300);
  await check(page, `${tag}-settings`, found);
  if (then) {
    await page.locator('.ew-page ion-segment-button').nth(0).click();
    await idle(page);
    await then(page);
  }
  await finish(page);
}

// Opens a date picker's calendar, checks it and leaves it with Cancel.
async function walkCalendar(page, picker, tag, found) {
  await picker.click();
  await page.locator('ion-popover ion-datetime.datetime-ready').waitFor();
  // The calendar sizes its days after it reports ready.
  await page.waitForTimeout(300);
  await check(page, `${tag}-calendar`, found, 'popover');
  await page.locator('ion-popover .ew-date-cancel').click();
  await page.locator('ion-popover').waitFor({ state: 'detached' });
  await idle(page);
}

async function walkGallery(theme, size, tag, found) {
  const page = await session(env.gallery, theme, size);
  await check(page, `${tag}-gallery`, found);
  for (const [button, name] of [['OpenInputs', 'inputs'], ['OpenLists', 'lists'], ['OpenData', 'data']]) {
    await top(page, button).dispatchEvent('click');
    await idle(page);
    await page.waitForTimeout(300);
    await check(page, `${tag}-${name}`, found);
    if (name === 'inputs') await walkCalendar(page, top(page, 'Date1'), tag, found);
    await page.locator('.ew-page:not(.ew-covered) .ew-close').last().dispatchEvent('click');
    await idle(page);
  }
  await finish(page);
}

// A carousel at rest on its second page (the server's page changes slide there): no sliver of the
// first page left in view.
function onSecondPage(page, carousel) {
  return page.waitForFunction((name) => {
    const track = [...document.querySelectorAll(`[data-ew-name="${name}"] .ew-track`)].pop();
    return Math.abs(track.scrollLeft - track.clientWidth) < 0.5;
  }, carousel);
}

const onTop = (page, selector) => page.locator(`.ew-page:not(.ew-covered) ${selector}`).last();

// The waiter's road: the map, a message box over it, the order screen's two pages, its bill menu
// with the cancel confirmation, and the line editor.
async function walkWaiter(page, tag, found) {
  await login(page, '1111', 'Ганна Коваль');
  await click(page, top(page, 'UnimBitBtn1'));
  await check(page, `${tag}-map`, found);
  // Олег's table: the denial in a message box.
  await click(page, onTop(page, '.ew-scrollbox .ew-button:has-text("Стіл 1")'));
  await check(page, `${tag}-message`, found, 'alert');
  await page.locator('ion-alert button.alert-button').first().click();
  await page.locator('ion-alert').waitFor({ state: 'detached' });
  await idle(page);
  await click(page, onTop(page, '.ew-scrollbox .ew-button:has-text("Стіл 4")'));
  await check(page, `${tag}-order-menu`, found);
  for (const g of ['Кухня', 'Десерти']) await click(page, top(page, 'mgroup').locator('.ew-node', { hasText: g }).first());
  await click(page, top(page, 'mGrid').locator('.ew-row').first());
  await check(page, `${tag}-bill-line`, found);
  await click(page, top(page, 'UnimBitBtn2'));
  await click(page, onTop(page, '.ew-title-button[data-button-id="3"]'));
  await onSecondPage(page, 'BillCarousel');
  await check(page, `${tag}-order-bill`, found);
  await click(page, onTop(page, '.ew-title-button[data-button-id="1"]'));
  await check(page, `${tag}-bill-menu`, found, 'menu');
  await click(page, top(page, 'Billmenu').locator('.ew-menu-item[data-menu-id="4"]'));
  await check(page, `${tag}-cancel-bill`, found, 'alert');
  await page.locator('ion-alert button.ew-mr-7').click();
  await page.locator('ion-alert').waitFor({ state: 'detached' });
  await idle(page);
  await click(page, onTop(page, '.ew-close'));
}

// The stock clerk's road: the receipts of the day with their calendar, the new-receipt dialog,
// its goods search, a new line's editor, and an existing line's editor with its delete button.
async function walkStock(theme, size, tag, found) {
  const page = await session(env.stock, theme, size);
  await login(page, '3333', 'Ірина Мельник');
  await check(page, `${tag}-stock-menu`, found);
  await click(page, top(page, 'Inv01List'));
  await check(page, `${tag}-receipts`, found);
  await walkCalendar(page, top(page, 'DatePicker'), `${tag}-receipts`, found);
  await click(page, onTop(page, '.ew-title-button[data-button-id="1"]'));
  await check(page, `${tag}-new-receipt`, found);
  await click(page, page.locator('ion-modal [data-ew-name="UnimBitBtn1"]'));
  await check(page, `${tag}-receipt-search`, found);
  const search = top(page, 'SearchText').locator('input');
  await search.pressSequentially('4820000000017', { delay: 2 });
  await search.press('Enter');
  await idle(page);
  await check(page, `${tag}-receipt-line`, found);
  await click(page, page.locator('ion-modal [data-ew-name="UnimBitBtn1"]'));
  await click(page, onTop(page, '.ew-title-button[data-button-id="2"]'));
  await onSecondPage(page, 'UnimCarousel1');
  await check(page, `${tag}-receipt-lines`, found);
  await click(page, top(page, 'DataGrid').locator('.ew-disclose').first());
  await check(page, `${tag}-receipt-edit`, found);
  await click(page, page.locator('ion-modal [data-ew-name="UnimBitBtn2"]'));
  await finish(page);
}

for (const theme of ['ios', 'material', 'neptune', 'triton']) {
  test(`every target and text of the "${theme}" theme`, { skip }, async () => {
    const found = [];
    const upright = `${theme}-${SIZES[0].width}x${SIZES[0].height}`;
    // The gallery's forms and the roads are laid out for a phone held upright.
    await walkLogin(theme, SIZES[0], upright, found, false, (page) => walkWaiter(page, upright, found));
    await walkLogin(theme, SIZES[1], `${theme}-${SIZES[1].width}x${SIZES[1].height}`, found);
    await walkGallery(theme, SIZES[0], upright, found);
    await walkLogin(theme, SIZES[0], `${theme}-big`, found, true);
    await walkStock(theme, SIZES[0], upright, found);
    assert.deepEqual(found, []);
  });
}
