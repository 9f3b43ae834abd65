// A look-up box: the texts of a list dataset (its TEXT), the value the key of the chosen row (its
// IDKEY). A clear button, where the server asks for one, chooses nothing (null).
import { option, standInFor } from './select.js';
import { applyFieldLabel } from './common.js';

export default {
  valueProp: 'key',
  needs: ['ion-select', 'ion-select-option'],
  standIn: standInFor((p) => (Array.isArray(p.items) ? p.items.find((it) => it && String(it.key) === String(p.key))?.text : '')),

  create(ctx) {
    const el = document.createElement('div');
    el.className = 'ew-lookup';
    const sel = document.createElement('ion-select');
    sel.interface = 'popover';
    sel.labelPlacement = 'stacked';
    sel.fill = 'outline';
    const clear = document.createElement('ion-button');
    clear.className = 'ew-lookup-clear';
    clear.fill = 'clear';
    clear.setAttribute('aria-label', 'Очистити');
    const icon = document.createElement('ion-icon');
    icon.name = ctx.icon('clear');
    icon.slot = 'icon-only';
    clear.appendChild(icon);
    clear.hidden = true;
    el.append(sel, clear);
    const p = { ctx, sel, clear, quiet: false, keys: [] };
    el.__ew = p;
    // Keys go to ion-select as indices into the list: keys of any type compare safely that way.
    sel.addEventListener('ionChange', () => {
      if (p.quiet) return;
      const k = Number.isInteger(sel.value) ? p.keys[sel.value] : null;
      ctx.changed(k ?? null);
    });
    clear.addEventListener('click', () => {
      if (sel.disabled) return;
      p.quiet = true;
      sel.value = undefined;
      p.quiet = false;
      ctx.changed(null);
    });
    return el;
  },

  set(rec, props) {
    const p = rec.el.__ew;
    p.quiet = true;
    try {
      if ('items' in props) {
        const items = Array.isArray(props.items) ? props.items : [];
        p.keys = items.map((it) => String(it && typeof it === 'object' ? it.key : it));
        p.sel.replaceChildren(...items.map((it, i) => option(i, it && typeof it === 'object' ? it.text : it)));
      }
      if ('items' in props || 'key' in props) {
        const v = rec.props.key;
        const i = v == null ? -1 : p.keys.findIndex((k) => String(k) === String(v));
        p.sel.value = i >= 0 ? i : undefined;
      }
      applyFieldLabel(p.sel, rec, props);
      if ('emptyText' in props) p.sel.placeholder = props.emptyText ? String(props.emptyText) : undefined;
      if ('clearButton' in props) p.clear.hidden = !props.clearButton;
      if ('readOnly' in props) this.enable(rec, rec.props.enabled !== false);
    } finally {
      p.quiet = false;
    }
  },

  enable(rec, on) {
    const p = rec.el.__ew;
    const off = !on || !!rec.props.readOnly;
    p.sel.disabled = off;
    p.clear.disabled = off;
  },

  value(rec) {
    const p = rec.el.__ew;
    return Number.isInteger(p.sel.value) ? p.keys[p.sel.value] ?? null : null;
  },
};
