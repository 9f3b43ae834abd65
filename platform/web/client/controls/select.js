// A select: a fixed list of texts; the value is the index of the chosen one (-1: none). The list
// opens in a popover; the choice travels as the value with the next request.
import { applyFieldLabel } from './common.js';

export function option(value, text) {
  const o = document.createElement('ion-select-option');
  o.value = value;
  o.textContent = text == null ? '' : String(text);
  return o;
}

// Until the select's components have come (ionic.js), a read-only input with the same caption and
// frame holds its room and shows its text: nothing below it moves when the select takes its place.
export function standInFor(textOf) {
  return {
    create() {
      const input = document.createElement('ion-input');
      input.labelPlacement = 'stacked';
      input.fill = 'outline';
      input.readonly = true;
      input.classList.add('ew-stand-in');
      return input;
    },
    set(rec, props) {
      applyFieldLabel(rec.el, rec, props);
      rec.el.value = textOf(rec.props) ?? '';
    },
  };
}

export default {
  valueProp: 'itemIndex',
  needs: ['ion-select', 'ion-select-option'],
  standIn: standInFor((p) => (Array.isArray(p.items) ? p.items[p.itemIndex] : '')),

  create(ctx) {
    const sel = document.createElement('ion-select');
    sel.interface = 'popover';
    sel.labelPlacement = 'stacked';
    sel.fill = 'outline';
    sel.__ew = { quiet: false };
    sel.addEventListener('ionChange', () => {
      if (sel.__ew.quiet) return;
      const i = Number.isInteger(sel.value) ? sel.value : -1;
      ctx.changed(i);
    });
    return sel;
  },

  set(rec, props) {
    const sel = rec.el;
    sel.__ew.quiet = true;
    try {
      if ('items' in props) {
        const items = Array.isArray(props.items) ? props.items : [];
        sel.replaceChildren(...items.map((t, i) => option(i, t)));
      }
      if ('items' in props || 'itemIndex' in props) {
        const n = sel.children.length;
        const i = Number(rec.props.itemIndex);
        sel.value = Number.isInteger(i) && i >= 0 && i < n ? i : undefined;
      }
      applyFieldLabel(sel, rec, props);
      if ('emptyText' in props) sel.placeholder = props.emptyText ? String(props.emptyText) : undefined;
      if ('readOnly' in props) sel.disabled = !!props.readOnly || rec.props.enabled === false;
    } finally {
      sel.__ew.quiet = false;
    }
  },

  enable(rec, on) { rec.el.disabled = !on || !!rec.props.readOnly; },
  value(rec) { return Number.isInteger(rec.el.value) ? rec.el.value : -1; },
};
