// A button: caption, look (ui), optional icon and badge. Its modal result is the server's
// business: the tap goes as a click and the server closes the form after the handler.
// A button of a fixed width and height (a table on the hall map) is a tile: its badge (the open
// bill's sum and waiter) stands inside it above the caption, on up to two lines and in type small
// enough for the tile, never cut at its edges.
import { setText, fitText } from './common.js';
import { safeImageSrc } from './image.js';

const COLOR = /^#[0-9a-f]{3}(?:[0-9a-f]{3})?$/i;
const BADGE_LINES = 2;
const BADGE_MIN_PX = 8;

// Badges of tiles are fitted again whenever their box changes (a hall's tab shown for the first
// time lays its tiles out).
const badgeSizes = new ResizeObserver((entries) => {
  for (const e of entries) fitBadge(e.target);
});

function fitBadge(badge) {
  if (!badge.hidden && badge.closest('.ew-tile')) fitText(badge, BADGE_LINES, BADGE_MIN_PX);
}

const UI = {
  normal: { color: 'light' },
  action: { color: 'primary' },
  confirm: { color: 'success' },
  decline: { color: 'danger' },
  round: { color: 'light', shape: 'round' },
  back: { color: 'light', arrow: 'arrow_left', slot: 'start' },
  forward: { color: 'light', arrow: 'arrow_right', slot: 'end' },
};

export default {
  create(ctx) {
    const btn = document.createElement('ion-button');
    btn.expand = 'block';
    const caption = document.createElement('span');
    caption.className = 'ew-caption';
    const icon = document.createElement('ion-icon');
    icon.setAttribute('aria-hidden', 'true');
    icon.hidden = true;
    // A picture from the form's image list sits above the caption; the class x-icon-el lets the
    // server module's style rules (custom64Glyph) size it.
    const picture = document.createElement('img');
    picture.className = 'ew-glyph x-icon-el';
    picture.alt = '';
    picture.draggable = false;
    picture.hidden = true;
    const badge = document.createElement('ion-badge');
    badge.className = 'ew-badge';
    badge.hidden = true;
    const inner = document.createElement('span');
    inner.className = 'ew-button-inner';
    inner.append(badge, picture, caption);
    btn.append(icon, inner);
    badgeSizes.observe(badge);
    btn.__ew = { ctx, caption, icon, badge, picture };
    btn.addEventListener('click', () => ctx.fire('click'));
    return btn;
  },

  set(rec, props, first) {
    const btn = rec.el;
    const p = btn.__ew;
    if ('caption' in props) setText(p.caption, props.caption);
    if (first || 'width' in props || 'height' in props || 'align' in props) {
      const r = rec.props;
      const sized = r.width > 0 && r.height > 0 && (r.align ?? 'none') === 'none';
      btn.classList.toggle('ew-tile', sized);
    }
    if ('badge' in props) {
      const text = props.badge == null ? '' : String(props.badge);
      setText(p.badge, text);
      p.badge.hidden = text === '';
      btn.classList.toggle('ew-has-badge', text !== '');
      fitBadge(p.badge);
    }
    if ('picture' in props) {
      const src = safeImageSrc(props.picture);
      if (src) p.picture.src = src;
      else p.picture.removeAttribute('src');
      p.picture.hidden = !src;
      btn.classList.toggle('ew-has-glyph', !!src);
    }
    if ('iconAlign' in props || first) p.picture.parentNode.classList.toggle('ew-glyph-top', rec.props.iconAlign === 'top');
    if ('fontBold' in props) p.caption.style.fontWeight = props.fontBold ? 'bold' : '';
    if ('fontColor' in props) {
      const c = String(props.fontColor ?? '');
      p.caption.style.color = COLOR.test(c) ? c : '';
    }
    if (first || 'ui' in props || 'icon' in props || 'caption' in props) {
      const ui = UI[rec.props.ui] ?? UI.normal;
      btn.color = ui.color;
      btn.shape = ui.shape;
      const name = p.ctx.icon(rec.props.icon) ?? p.ctx.icon(ui.arrow);
      p.icon.hidden = !name;
      if (name) {
        p.icon.name = name;
        const hasCaption = String(rec.props.caption ?? '') !== '';
        p.icon.slot = hasCaption ? (ui.slot ?? 'start') : 'icon-only';
      }
    }
  },

  enable(rec, on) { rec.el.disabled = !on; },
};
