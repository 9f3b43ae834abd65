// The client's entry point: reads the boot block the page carries, starts Ionic in the session's
// mode, and hands the screen over to the server: the first request is the start event, whose
// answer renders the first form. The start goes out at once; the style sheet loads meanwhile.
import { configureIonic, applyTheme } from './theme.js';
import { startIonic, loadRestOnFirstInput, restPending } from './ionic.js';
import { registerIcons } from './icons.js';
import { Channel } from './conn.js';
import { showTerminated } from './dialogs.js';
import { Screen } from './screen.js';
import { LocalMasks } from './masks.js';
import { TypeAhead } from './keys.js';
import { sanitize } from './markup.js';

const MASK_DELAY_MS = 300;
const RESIZE_SETTLE_MS = 150;

function readBoot() {
  const el = document.getElementById('ewaiter-boot');
  return JSON.parse(el ? el.textContent : '{}');
}

// The page only announces the style sheet, so that its loading sign paints before the sheet has
// arrived; it takes effect here (in its place, under the server module's own rules).
function styleSheet() {
  const link = document.getElementById('ewaiter-style');
  if (!link || link.rel === 'stylesheet') return Promise.resolve();
  return new Promise((resolve) => {
    link.addEventListener('load', resolve, { once: true });
    link.addEventListener('error', () => {
      console.error('the style sheet did not load', link.href);
      resolve();
    }, { once: true });
    link.rel = 'stylesheet';
  });
}

// The page's own loading sign stays until the first form is on screen.
function dropLoadingSign() {
  document.getElementById('ewaiter-loading')?.remove();
}

function writeCookies(cookies) {
  for (const c of cookies ?? []) {
    if (!c || typeof c.name !== 'string' || !/^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/.test(c.name)) continue;
    let s = `${c.name}=${encodeURIComponent(c.value == null ? '' : String(c.value))}; path=/`;
    if (c.expires) s += `; expires=${String(c.expires).replace(/;/g, '')}`;
    document.cookie = s;
  }
}

// Backspace, Tab and Esc do nothing on the page itself; inside an input they keep working.
function guardKeys(getKeys) {
  document.addEventListener('keydown', (e) => {
    if (!getKeys().includes(e.key)) return;
    const t = e.composedPath()[0];
    const editable = t instanceof HTMLElement &&
      (t.isContentEditable || t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT');
    if (!editable) e.preventDefault();
  }, true);
}

function viewportSize() {
  return { w: Math.round(window.innerWidth), h: Math.round(window.innerHeight) };
}

// Sizes of the controls that asked to be measured, reported once each time they change.
class Measurer {
  constructor() {
    this.pending = new Map();
    this.last = new Map();
    this.observer = new ResizeObserver((entries) => {
      for (const e of entries) {
        const id = e.target.dataset.ewId;
        const w = Math.round(e.contentRect.width);
        const h = Math.round(e.contentRect.height);
        const prev = this.last.get(id);
        if (!id || (prev && prev.w === w && prev.h === h)) continue;
        this.last.set(id, { w, h });
        this.pending.set(id, { id, w, h });
      }
    });
  }
  watch(el, on) {
    if (on) this.observer.observe(el);
    else this.observer.unobserve(el);
  }
  forget(id) { this.pending.delete(id); this.last.delete(id); }
  // Sizes reported in a request the server did not take go with the next one (unless newer).
  again(sizes) {
    for (const s of sizes) {
      if (s && this.last.has(s.id) && !this.pending.has(s.id)) this.pending.set(s.id, { id: s.id, ...this.last.get(s.id) });
    }
  }
  take() {
    const out = [...this.pending.values()];
    this.pending.clear();
    return out;
  }
}

async function main() {
  const boot = readBoot();
  let disabledKeys = Array.isArray(boot.disabledKeys) ? boot.disabledKeys : [];
  if (boot.title) document.title = boot.title;
  configureIonic(boot.theme);
  applyTheme(boot.theme, boot.big);
  guardKeys(() => disabledKeys);
  const styled = styleSheet();
  registerIcons();
  startIonic();
  loadRestOnFirstInput();

  const app = document.createElement('ion-app');
  document.body.appendChild(app);

  const screen = new Screen(app);
  const measurer = new Measurer();
  screen.measurer = measurer;
  let reported = null;
  const restart = () => window.location.reload();
  // Keys typed while an answer is pending wait for it (a scanner does not look at the screen).
  let channel = null;
  const typeAhead = new TypeAhead({
    holdsKeys: () => !!channel && channel.holdsKeys(),
    hold: (deliver) => channel.hold(deliver),
    focusEpoch: () => screen.focusEpoch,
  });
  typeAhead.install();

  channel = new Channel({
    url: boot.ajax || '/ajax',
    sid: boot.sid,
    loadingMessage: boot.loadingMessage,
    invalidMessage: boot.invalidSessionMessage,
    errorMessage: boot.connectionErrorMessage,
    retryMessage: boot.connectionRetryMessage,
    ajaxTimeout: boot.ajaxTimeout,
    maskDelay: MASK_DELAY_MS,
    localMasks: new LocalMasks(screen, MASK_DELAY_MS),
    covered: (origin) => screen.covered(origin),
    collect() {
      const out = { values: screen.takeValues(), sizes: measurer.take() };
      const vp = viewportSize();
      if (!reported || reported.w !== vp.w || reported.h !== vp.h) {
        out.viewport = vp;
        reported = vp;
      }
      return out;
    },
    async apply(answer) {
      // Cookies first: a restart in the same answer must find them written.
      writeCookies(answer.cookies);
      await styled;
      await screen.apply(answer.ops);
      if (screen.layers.length) dropLoadingSign();
    },
    refused(body) {
      // What the refused request reported of the viewport and the sizes the server never got.
      if (body?.viewport) reported = null;
      if (Array.isArray(body?.sizes)) measurer.again(body.sizes);
      screen.refused(body);
    },
    restart,
    terminate: (text) => showTerminated(text || boot.terminateMessage || '', restart),
  });
  screen.channel = channel;
  screen.onSession = (props) => {
    if ('loadingMessage' in props) channel.loadingMessage = props.loadingMessage;
    if ('disabledKeys' in props && Array.isArray(props.disabledKeys)) disabledKeys = props.disabledKeys;
    if ('theme' in props || 'big' in props) {
      boot.theme = 'theme' in props ? props.theme : boot.theme;
      boot.big = 'big' in props ? props.big : boot.big;
      applyTheme(boot.theme, boot.big);
    }
  };

  let settle = null;
  const onResize = () => {
    clearTimeout(settle);
    settle = setTimeout(() => {
      const vp = viewportSize();
      if (reported && reported.w === vp.w && reported.h === vp.h) return;
      channel.send({ id: '', kind: 'resize', args: {} }, null);
    }, RESIZE_SETTLE_MS);
  };
  window.addEventListener('resize', onResize);
  window.addEventListener('orientationchange', onResize);
  // A page kept in the browser's page cache may come back, and one merely switched away from
  // (another app in front) only goes hidden: both keep their session.
  window.addEventListener('pagehide', (e) => { if (!e.persisted) channel.leave(); });

  // For the browser tests and for debugging from the console.
  // `components()`: the touch components' second file while it is on its way, else nothing.
  window.ewaiter = { screen, channel, boot, typeAhead, sanitize, components: restPending };

  // The page itself sent the start event while this file was on its way (see the server's page);
  // its answer is taken here, or the start goes now.
  const early = window.ewaiterStart;
  delete window.ewaiterStart;
  let sent = null;
  try {
    if (early && typeof early.body === 'string' && early.answer) {
      reported = JSON.parse(early.body).viewport ?? null;
      sent = early;
    }
  } catch { /* a page without it */ }
  const touch = navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
  channel.send({ id: '', kind: 'start', args: { touch, maxTouchPoints: navigator.maxTouchPoints || 0 } }, null, sent);
}

main().catch((e) => {
  console.error('the client failed to start', e);
  dropLoadingSign();
  document.body.textContent = String(e && e.message ? e.message : e);
});
