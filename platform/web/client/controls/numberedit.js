// A number edit. The value goes to the server as the text typed, with a decimal comma turned
// into the point the server parses whatever the phone's locale; the server checks it and sends
// its own value again when the text is no number. Client options: "decimals" caps the digits
// after the point as the user types; "inputType" "" (the default) takes only what a number is
// made of, "any" takes any text; `inputMode` picks the phone's keypad (the "painted" hook), the
// decimal keypad unless the server names another: a number is typed on it whatever the input type.
// Both are text inputs: an HTML number input reports a half-typed "7," as empty and follows the
// browser's locale, so what the user typed could not reach the server as typed.
// A number is typed anew, not appended to: the field selects its whole text whenever it takes the
// focus, a tap's included (a tap on "1" and the key "2" give 2, not 12).
import { focusEvents, focusSelected, selectOnFocus } from '../focus.js';
import { keyCodeOf } from '../keys.js';
import { applyFieldLabel } from './common.js';

const NUMBER_CHARS = /[^0-9.,+\-]/g;

// Keeps what a number is made of: digits, a sign in front, one decimal separator.
function numberOnly(text) {
  let t = String(text ?? '').replace(NUMBER_CHARS, '');
  const sign = /^[+-]/.test(t) ? t[0] : '';
  t = t.replace(/[+-]/g, '');
  const sep = t.search(/[.,]/);
  if (sep >= 0) t = t.slice(0, sep + 1) + t.slice(sep + 1).replace(/[.,]/g, '');
  return sign + t;
}

function numberText(v) {
  if (v == null || v === '') return '';
  return String(v);
}

// Cuts what was typed back to the allowed number of decimals; null when nothing needs cutting.
function capDecimals(text, decimals) {
  if (!(decimals >= 0)) return null;
  const m = /^([^.,]*)([.,])(\d*)(.*)$/.exec(text);
  if (!m || m[3].length <= decimals || m[4] !== '') return null;
  const frac = m[3].slice(0, decimals);
  return decimals === 0 ? m[1] : `${m[1]}${m[2]}${frac}`;
}

// While the user types, the server may answer with the number read so far ("3" for "3,"): the
// text being typed stays as it is when it means that number.
function sameNumber(input, value) {
  if (!input.contains(document.activeElement)) return false;
  const typed = normalise(input.value);
  const sent = numberText(value);
  if (typed === '' || sent === '') return typed === sent;
  return Number(typed) === Number(sent);
}

function normalise(text) {
  return String(text ?? '').trim().replace(/\s+/g, '').replace(',', '.');
}

export default {
  valueProp: 'value',

  create(ctx) {
    const input = document.createElement('ion-input');
    input.labelPlacement = 'stacked';
    input.fill = 'outline';
    input.autocomplete = 'off';
    input.type = 'text';
    input.inputmode = 'decimal';
    const p = { ctx, decimals: undefined, anyText: false };
    input.__ew = p;
    input.addEventListener('ionInput', () => {
      const typed = String(input.value ?? '');
      let text = p.anyText ? typed : numberOnly(typed);
      text = capDecimals(text, p.decimals) ?? text;
      if (text !== typed) input.value = text;
      ctx.changed(normalise(text));
    });
    input.addEventListener('keyup', (e) => {
      const key = keyCodeOf(e);
      if (key) ctx.fire('keyup', { key });
    });
    focusEvents(input, ctx);
    selectOnFocus(input);
    return input;
  },

  set(rec, props) {
    const input = rec.el;
    const p = input.__ew;
    if ('value' in props && !sameNumber(input, props.value)) input.value = numberText(props.value);
    if ('readOnly' in props) input.readonly = !!props.readOnly;
    applyFieldLabel(input, rec, props);
    if ('emptyText' in props) input.placeholder = props.emptyText ? String(props.emptyText) : undefined;
    if ('decimals' in props) {
      const d = props.decimals;
      p.decimals = Number.isInteger(d) && d >= 0 ? d : undefined;
    }
    if ('inputType' in props) p.anyText = String(props.inputType ?? '') !== '';
    if ('inputType' in props || 'inputMode' in props) {
      // The painted hook: the input element itself carries the attribute the keyboard reads.
      const mode = String(rec.props.inputMode ?? '');
      input.inputmode = mode !== '' ? mode : 'decimal';
    }
  },

  enable(rec, on) { rec.el.disabled = !on; },
  value(rec) { return normalise(rec.el.value); },

  // A focus the server gives selects the text, so what the user types next replaces it.
  focus(rec) { return focusSelected(rec.el); },
};
