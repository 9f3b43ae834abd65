// A number edit. The value goes to the server as the text typed, with a decimal comma turned
// into the point the server parses whatever the phone's locale; the server checks it and keeps
// its own value when the text is no number. Client options: "decimals" caps the digits after
// the point as the user types, "inputType" picks the input's type ("any" is no HTML type: a text
// input), and `inputMode` asks the phone for its decimal keypad.
import { focusEvents } from '../focus.js';

// "" (the default) is a number input; "any" and anything unknown a text input.
const INPUT_TYPES = new Set(['number', 'text', 'tel']);

export function numberText(v) {
  if (v == null || v === '') return '';
  return String(v);
}

// Cuts what was typed back to the allowed number of decimals; null when nothing needs cutting.
export function capDecimals(text, decimals) {
  if (!(decimals >= 0)) return null;
  const m = /^([^.,]*)([.,])(\d*)(.*)$/.exec(text);
  if (!m || m[3].length <= decimals || m[4] !== '') return null;
  const frac = m[3].slice(0, decimals);
  return decimals === 0 ? m[1] : `${m[1]}${m[2]}${frac}`;
}

export function normalise(text) {
  return String(text ?? '').trim().replace(/\s+/g, '').replace(',', '.');
}

export default {
  valueProp: 'value',

  create(ctx) {
    const input = document.createElement('ion-input');
    input.labelPlacement = 'stacked';
    input.fill = 'outline';
    input.autocomplete = 'off';
    input.type = 'number';
    const p = { ctx, decimals: undefined };
    input.__ew = p;
    input.addEventListener('ionInput', () => {
      const text = String(input.value ?? '');
      const capped = capDecimals(text, p.decimals);
      if (capped !== null) input.value = capped;
      ctx.changed(normalise(capped ?? text));
    });
    input.addEventListener('keyup', (e) => {
      if (e.keyCode) ctx.fire('keyup', { key: e.keyCode });
    });
    focusEvents(input, ctx);
    return input;
  },

  set(rec, props) {
    const input = rec.el;
    const p = input.__ew;
    if ('value' in props) input.value = numberText(props.value);
    if ('readOnly' in props) input.readonly = !!props.readOnly;
    if ('fieldLabel' in props) {
      const label = props.fieldLabel == null ? '' : String(props.fieldLabel);
      input.label = label === '' ? undefined : label;
    }
    if ('emptyText' in props) input.placeholder = props.emptyText ? String(props.emptyText) : undefined;
    if ('decimals' in props) {
      const d = Number(props.decimals);
      p.decimals = Number.isInteger(d) && d >= 0 ? d : undefined;
    }
    if ('inputType' in props) {
      const t = String(props.inputType ?? '');
      input.type = t === '' ? 'number' : INPUT_TYPES.has(t) ? t : 'text';
    }
    if ('inputMode' in props) {
      // The painted hook: the input element itself carries the attribute the keyboard reads.
      input.inputmode = props.inputMode ? String(props.inputMode) : undefined;
    }
  },

  enable(rec, on) { rec.el.disabled = !on; },
  value(rec) { return normalise(rec.el.value); },

  async focus(rec) {
    await customElements.whenDefined('ion-input');
    await rec.el.setFocus();
  },
};
