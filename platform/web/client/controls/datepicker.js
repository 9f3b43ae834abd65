// A date picker: the date shown in the picker's display format ("dd.MM.yyyy", "dd/MM/yyyy"); a tap
// opens a calendar (ion-datetime in a popover). The chosen date travels as the value, written in
// the display format, and the change event goes when the server listens for it.
import { applyFieldLabel } from './common.js';
import { dismissed } from '../dialogs.js';
import { need } from '../ionic.js';

const ISO = /^(\d{4})-(\d{2})-(\d{2})/;

function pad(n, w) { return String(n).padStart(w, '0'); }

// {y, m, d} from ISO or from text in the given format; null when it is neither.
function parseDate(text, format) {
  const s = text == null ? '' : String(text).trim();
  if (s === '') return null;
  let m = ISO.exec(s);
  if (m) return valid(+m[1], +m[2], +m[3]);
  const order = [];
  const re = new RegExp('^' + String(format || 'dd.MM.yyyy').replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')
    .replace(/yyyy|MM|dd/g, (t) => { order.push(t); return t === 'yyyy' ? '(\\d{4})' : '(\\d{1,2})'; }) + '$');
  m = re.exec(s);
  if (!m) return null;
  const parts = {};
  order.forEach((t, i) => { parts[t] = +m[i + 1]; });
  return valid(parts.yyyy, parts.MM, parts.dd);
}

function valid(y, mo, d) {
  if (!y || !mo || !d) return null;
  const dt = new Date(Date.UTC(y, mo - 1, d));
  if (dt.getUTCFullYear() !== y || dt.getUTCMonth() !== mo - 1 || dt.getUTCDate() !== d) return null;
  return { y, m: mo, d };
}

function formatDate(date, format) {
  if (!date) return '';
  return String(format || 'dd.MM.yyyy')
    .replace(/yyyy|MM|dd/g, (t) => (t === 'yyyy' ? pad(date.y, 4) : pad(t === 'MM' ? date.m : date.d, 2)));
}

const iso = (date) => `${pad(date.y, 4)}-${pad(date.m, 2)}-${pad(date.d, 2)}`;

async function openCalendar(rec) {
  const p = rec.el.__ew;
  if (p.open || p.readOnly || p.input.disabled) return;
  p.open = true;
  try {
    await Promise.all([need('ion-popover'), need('ion-datetime')]);
    const pop = document.createElement('ion-popover');
    pop.className = 'ew-date-popover';
    pop.keepContentsMounted = false;
    const cal = document.createElement('ion-datetime');
    cal.presentation = 'date';
    cal.locale = 'uk-UA';
    cal.firstDayOfWeek = 1;
    if (p.date) cal.value = iso(p.date);
    // Our own buttons in place of the calendar's: they take the sizes and gaps of every other
    // button here (the calendar's own are drawn where no style of ours reaches).
    const buttons = document.createElement('ion-buttons');
    buttons.slot = 'buttons';
    buttons.className = 'ew-date-buttons';
    const button = (cls, text, act) => {
      const b = document.createElement('ion-button');
      b.className = cls;
      b.textContent = text;
      b.addEventListener('click', act);
      return b;
    };
    buttons.append(button('ew-date-cancel', 'Скасувати', () => cal.cancel(true)),
      button('ew-date-done', 'Готово', () => cal.confirm(true)));
    cal.appendChild(buttons);
    pop.appendChild(cal);
    document.body.appendChild(pop);
    let chosen = null;
    cal.addEventListener('ionChange', () => {
      const d = parseDate(Array.isArray(cal.value) ? cal.value[0] : cal.value);
      if (d) chosen = d;
      pop.dismiss();
    });
    cal.addEventListener('ionCancel', () => pop.dismiss());
    await pop.present();
    await dismissed(pop);
    if (chosen && iso(chosen) !== (p.date ? iso(p.date) : '')) {
      p.date = chosen;
      p.input.value = formatDate(chosen, p.format);
      rec.props.text = p.input.value;
      p.ctx.changed(p.input.value);
      p.ctx.fire('change', {});
    }
  } finally {
    p.open = false;
  }
}

export default {
  valueProp: 'text',

  create(ctx) {
    const input = document.createElement('ion-input');
    input.labelPlacement = 'stacked';
    input.fill = 'outline';
    input.classList.add('ew-date-input');
    // Typing is no way to enter a date here (and no keyboard should come up): the calendar is.
    input.readonly = true;
    input.__ew = { ctx, input, format: 'dd.MM.yyyy', date: null, open: false, readOnly: false, rec: null };
    input.addEventListener('click', () => openCalendar(input.__ew.rec));
    return input;
  },

  set(rec, props, first) {
    const p = rec.el.__ew;
    if (first) p.rec = rec;
    if ('format' in props && props.format) p.format = String(props.format);
    if ('text' in props || 'format' in props) {
      p.date = parseDate(rec.props.text, p.format);
      rec.el.value = formatDate(p.date, p.format);
    }
    applyFieldLabel(rec.el, rec, props);
    if ('readOnly' in props) p.readOnly = !!props.readOnly;
    if ('emptyText' in props) rec.el.placeholder = props.emptyText ? String(props.emptyText) : undefined;
  },

  enable(rec, on) { rec.el.disabled = !on; },
  value(rec) { return formatDate(rec.el.__ew.date, rec.el.__ew.format); },
};
