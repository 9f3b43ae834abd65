// A button: caption, look (ui), optional icon and badge. Its modal result is the server's
// business: the tap goes as a click and the server closes the form after the handler.
import { setText } from './common.js';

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
    const badge = document.createElement('ion-badge');
    badge.className = 'ew-badge';
    badge.hidden = true;
    btn.append(icon, caption, badge);
    btn.__ew = { ctx, caption, icon, badge };
    btn.addEventListener('click', () => ctx.fire('click'));
    return btn;
  },

  set(rec, props, first) {
    const btn = rec.el;
    const p = btn.__ew;
    if ('caption' in props) setText(p.caption, props.caption);
    if ('badge' in props) {
      const text = props.badge == null ? '' : String(props.badge);
      setText(p.badge, text);
      p.badge.hidden = text === '';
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
