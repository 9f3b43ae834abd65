// A menu: a sheet of items that slides in from the bottom or the right over the form. The server
// shows and hides it through `visible`; the user may dismiss it too (a tap beside it, or a swipe
// of the sheet back where it came from), and then the new visibility travels as the menu's value
// so the server reads it back. A tap on an item names its position; the menu stays until the
// server hides it, and takes no other item meanwhile: one tap, one action. Whatever lies under
// it takes no tap while it goes.
import { setText } from './common.js';
import { shieldTaps } from '../shield.js';

const SWIPE_PX = 60;

// The menu covers its whole form, title bar included: it lives at the page's top level.
function dock(rec) {
  const page = rec.el.closest('.ew-page');
  if (page && rec.el.parentElement !== page) page.appendChild(rec.el);
}

function items(rec) {
  const p = rec.el.__ew;
  const list = (Array.isArray(rec.props.items) ? rec.props.items : []).map((it, index) => {
    const item = document.createElement('ion-item');
    item.className = 'ew-menu-item';
    item.button = true;
    item.detail = false;
    item.dataset.index = String(index);
    if (it && it.menuId != null) item.dataset.menuId = String(it.menuId);
    item.hidden = !it || it.visible === false;
    const name = p.ctx.icon(it?.icon);
    if (name) {
      const icon = document.createElement('ion-icon');
      icon.name = name;
      icon.slot = 'start';
      icon.setAttribute('aria-hidden', 'true');
      item.appendChild(icon);
    }
    const label = document.createElement('ion-label');
    // Captions may end in a blank that belongs to them: the label keeps it.
    setText(label, it?.caption);
    item.appendChild(label);
    return item;
  });
  p.list.replaceChildren(...list);
}

function open(rec, on) {
  const p = rec.el.__ew;
  p.open = on;
  rec.el.classList.toggle('ew-menu-open', on);
  rec.el.setAttribute('aria-hidden', on ? 'false' : 'true');
  rec.el.inert = !on;
}

export default {
  valueProp: 'visible',

  create(ctx) {
    const el = document.createElement('div');
    el.className = 'ew-menu';
    const backdrop = document.createElement('div');
    backdrop.className = 'ew-menu-backdrop';
    const sheet = document.createElement('div');
    sheet.className = 'ew-menu-sheet';
    const list = document.createElement('ion-list');
    list.lines = 'full';
    sheet.appendChild(list);
    el.append(backdrop, sheet);
    const p = { ctx, list, open: false, rec: null };
    el.__ew = p;
    const dismiss = () => {
      const rec = p.rec;
      if (!p.open) return;
      shieldTaps();
      open(rec, false);
      rec.props.visible = false;
      ctx.changed(false);
    };
    backdrop.addEventListener('click', dismiss);
    // A swipe towards the edge the sheet came from: down for a bottom menu, right for a right one.
    let start = null;
    sheet.addEventListener('touchstart', (e) => {
      const t = e.touches[0];
      start = e.touches.length === 1 ? { x: t.clientX, y: t.clientY } : null;
    }, { passive: true });
    sheet.addEventListener('touchend', (e) => {
      const t = e.changedTouches[0];
      if (!start || !t) return;
      const dx = t.clientX - start.x;
      const dy = t.clientY - start.y;
      start = null;
      const right = el.classList.contains('ew-menu-right');
      const along = right ? dx : dy;
      const across = right ? dy : dx;
      if (along > SWIPE_PX && along > 2 * Math.abs(across) && (right || sheet.scrollTop === 0)) dismiss();
    }, { passive: true });
    list.addEventListener('click', (e) => {
      const item = e.target.closest('.ew-menu-item');
      if (!item || !p.open) return;
      ctx.fire('itemTap', { index: Number(item.dataset.index) });
    });
    return el;
  },

  set(rec, props, first) {
    const p = rec.el.__ew;
    if (first) {
      p.rec = rec;
      queueMicrotask(() => dock(rec));
    }
    if (first || 'side' in props) {
      const side = rec.props.side === 'right' ? 'right' : 'bottom';
      rec.el.classList.toggle('ew-menu-right', side === 'right');
      rec.el.classList.toggle('ew-menu-bottom', side === 'bottom');
    }
    if ('items' in props) items(rec);
  },

  // Shown and hidden by sliding; a hidden menu takes no taps and is out of the reading order.
  visibility(rec, on, first) {
    if (first) {
      rec.el.__ew.rec = rec;
      open(rec, on);
      return;
    }
    dock(rec);
    if (on !== rec.el.__ew.open) shieldTaps();
    // Let the closed position apply first, so that the sheet slides rather than appears.
    requestAnimationFrame(() => open(rec, on));
  },

  value(rec) { return rec.el.__ew.open; },

  // The first item chosen ends the menu: until its answer has come, any other is the same tap.
  tapKey(kind) { return kind; },
};
