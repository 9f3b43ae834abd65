// The list grid: every row of its dataset, in columns of the server's widths, titles on or off,
// striped rows of a fixed height, and a disclosure icon where the server asks for one. Rows are
// list items holding a CSS grid of cells. A tap names the row's token and the render generation the
// row came from, so the server acts on the row the user saw or, when its rows have moved on since,
// re-renders instead. Cells are markup (the server escapes every field but html_ ones) and go
// through the sanitiser all the same. Figures (a column aligned other than left: prices,
// quantities, amounts) keep to one line where they can: a column whose longest text would not fit
// its width takes a smaller type, down to three quarters of the grid's, and wraps only below that.
import { sanitize } from '../markup.js';
import { setText } from './common.js';


const DISCLOSE_W = 36;
const FIGURE_MIN_SCALE = 0.75;
// Room for what the measure cannot see (a bold word in a figure's markup) and for rounding.
const FIGURE_SLACK = 0.96;

const isFigure = (column) => (column?.align ?? 'left') !== 'left';

let measurer = null;
function textWidth(font, text) {
  measurer ??= document.createElement('canvas').getContext('2d');
  measurer.font = font;
  return measurer.measureText(text).width;
}

// Sizes each figure column's type to its longest text, measured without laying the rows out.
function fitFigures(rec) {
  const p = rec.el.__ew;
  p.fitQueued = false;
  const style = rec.el.style;
  p.columns.forEach((c, i) => style.removeProperty(`--ew-fs${i}`));
  const rows = p.list.children;
  const first = rows[0]?.querySelector('.ew-cells');
  if (!first || !rec.el.isConnected) return;
  p.columns.forEach((c, i) => {
    const cell = first.children[i];
    if (!isFigure(c) || !cell || cell.clientWidth === 0) return;
    const cs = getComputedStyle(cell);
    const room = cell.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    const font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    let widest = 0;
    for (const row of rows) {
      const text = row.firstChild?.children[i]?.textContent ?? '';
      if (text !== '') widest = Math.max(widest, textWidth(font, text));
    }
    if (widest <= room * FIGURE_SLACK) return;
    const scale = Math.max(FIGURE_MIN_SCALE, (room * FIGURE_SLACK) / widest);
    style.setProperty(`--ew-fs${i}`, `${Math.floor(scale * 100)}%`);
  });
}

function queueFit(rec) {
  const p = rec.el.__ew;
  if (p.fitQueued) return;
  p.fitQueued = true;
  requestAnimationFrame(() => fitFigures(rec));
}

// Columns at the server's pixel widths while they fit the row; when they add up to more (forms
// take shares of the grid's width that need not add up to one), in proportion to those widths, so
// that no column falls off the row.
function layoutColumns(rec) {
  const p = rec.el.__ew;
  const fixed = p.columns.map((c) => (typeof c.width === 'number' && c.width > 0 ? c.width : 0));
  const total = fixed.reduce((a, b) => a + b, 0);
  const room = rec.el.clientWidth - (p.disclosure ? DISCLOSE_W : 0);
  const squeeze = room > 0 && total > room;
  const cols = fixed.map((w) => (w === 0 ? 'minmax(0, 1fr)' : squeeze ? `minmax(0, ${w}fr)` : `${w}px`));
  const t = cols.join(' ') || 'minmax(0, 1fr)';
  rec.el.style.setProperty('--ew-grid-cols', t);
  rec.el.style.setProperty('--ew-head-cols', p.disclosure ? `${t} ${DISCLOSE_W}px` : t);
  queueFit(rec);
}

function fillCells(p, rowEl, cells) {
  const cols = p.columns;
  const n = Math.max(cols.length, 1);
  const out = [];
  for (let i = 0; i < n; i++) {
    const cell = document.createElement('div');
    cell.className = 'ew-cell x-mgrid-cell';
    cell.style.textAlign = cols[i]?.align ?? 'left';
    if (isFigure(cols[i])) cell.style.fontSize = `var(--ew-fs${i}, 100%)`;
    const v = Array.isArray(cells) ? cells[i] : undefined;
    // Text with neither a tag nor an entity is the same as text: no need to parse it.
    if (v == null || v === '') { /* empty cell */ } else if (!/[<&]/.test(v)) cell.textContent = v;
    else cell.appendChild(sanitize(v));
    out.push(cell);
  }
  rowEl.replaceChildren(...out);
}

// Rows are plain elements styled as list items: a thousand Ionic items cost a phone seconds.
function makeRow(p, row) {
  const item = document.createElement('div');
  item.className = 'ew-row';
  item.dataset.t = String(row.t);
  const cells = document.createElement('div');
  cells.className = 'ew-cells';
  fillCells(p, cells, row.c);
  item.appendChild(cells);
  if (p.disclosure) {
    const d = document.createElement('button');
    d.type = 'button';
    d.className = 'ew-disclose';
    d.setAttribute('aria-label', p.disclosureHint || '›');
    const icon = document.createElement('ion-icon');
    icon.name = p.ctx.icon('disclosure');
    icon.setAttribute('aria-hidden', 'true');
    d.appendChild(icon);
    item.appendChild(d);
  }
  return item;
}

function renderRows(rec) {
  const p = rec.el.__ew;
  const rows = Array.isArray(rec.props.rows) ? rec.props.rows : [];
  p.byToken = new Map();
  const items = rows.map((r) => {
    const item = makeRow(p, r);
    p.byToken.set(String(r.t), item);
    return item;
  });
  // New rows keep the place the user had scrolled to.
  const scrolled = p.list.scrollTop;
  p.list.replaceChildren(...items);
  p.list.scrollTop = scrolled;
  queueFit(rec);
  markCurrent(rec);
}

function renderHead(rec) {
  const p = rec.el.__ew;
  const cells = p.columns.map((c) => {
    const h = document.createElement('div');
    h.className = 'ew-head-cell';
    h.style.textAlign = c.align ?? 'left';
    setText(h, c.title);
    return h;
  });
  p.head.replaceChildren(...cells);
}

function markCurrent(rec) {
  const p = rec.el.__ew;
  p.currentEl?.classList.remove('ew-current');
  const cur = rec.props.current;
  p.currentEl = cur == null ? null : p.byToken.get(String(cur)) ?? null;
  p.currentEl?.classList.add('ew-current');
  if (p.currentEl) keepInView(p.list, p.currentEl);
}

// A current row the server moved out of sight (a reopen that found its row again) is scrolled to,
// no further than needed; the page around the grid stays where it is.
function keepInView(list, row) {
  if (list.clientHeight === 0) return;
  const top = row.offsetTop - list.offsetTop;
  const bottom = top + row.offsetHeight;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
}

export default {
  create(ctx) {
    const el = document.createElement('div');
    const head = document.createElement('div');
    head.className = 'ew-grid-head';
    const list = document.createElement('div');
    list.className = 'ew-grid-rows';
    list.setAttribute('role', 'list');
    el.append(head, list);
    const p = { ctx, head, list, columns: [], disclosure: false, disclosureHint: '', byToken: new Map(), currentEl: null,
      rec: null, fitQueued: false };
    el.__ew = p;
    new ResizeObserver(() => { if (p.rec) layoutColumns(p.rec); }).observe(el);
    // One listener for all rows: the token says which row, the generation which rendering.
    list.addEventListener('click', (e) => {
      const rec = p.rec;
      const gen = rec.props.gen ?? 0;
      const item = e.target.closest?.('.ew-row');
      if (!item) {
        // Taps on an empty grid still reach the server; the handler finds no current row.
        if (p.byToken.size === 0) ctx.fire('rowTap', { t: null, gen });
        return;
      }
      const t = Number(item.dataset.t);
      if (e.target.closest('.ew-disclose')) ctx.fire('disclose', { t, gen });
      else ctx.fire('rowTap', { t, gen });
    });
    return el;
  },

  set(rec, props, first) {
    const el = rec.el;
    const p = el.__ew;
    if (first) p.rec = rec;
    let rows = 'rows' in props;
    if ('columns' in props) {
      p.columns = Array.isArray(props.columns) ? props.columns : [];
      renderHead(rec);
      rows = true;
    }
    if ('disclosureHint' in props) {
      p.disclosureHint = props.disclosureHint ? String(props.disclosureHint) : '';
      for (const d of p.list.querySelectorAll('.ew-disclose')) d.setAttribute('aria-label', p.disclosureHint || '›');
    }
    if ('disclosure' in props && !!props.disclosure !== p.disclosure) {
      p.disclosure = !!props.disclosure;
      rows = true;
    }
    if (first || 'titles' in props) p.head.hidden = rec.props.titles === false;
    if ('striped' in props) el.classList.toggle('ew-striped', !!props.striped);
    if ('rowHeight' in props) {
      const h = props.rowHeight;
      if (typeof h === 'number' && h > 0) el.style.setProperty('--ew-row-h', `${h}px`);
      else el.style.removeProperty('--ew-row-h');
      el.classList.toggle('ew-fixed-rows', typeof h === 'number' && h > 0);
    }
    if ('columns' in props || 'disclosure' in props) layoutColumns(rec);
    if (rows) renderRows(rec);
    else if ('current' in props) markCurrent(rec);
  },

  // The changed cells of one row; the rest of the grid stays as it is.
  call(rec, method, args) {
    if (method !== 'row') return console.warn('grid: no such call', method);
    const p = rec.el.__ew;
    const item = p.byToken.get(String(args.t));
    if (!item) return;
    fillCells(p, item.querySelector('.ew-cells'), args.c);
    queueFit(rec);
    const row = (rec.props.rows ?? []).find((r) => String(r.t) === String(args.t));
    if (row) row.c = args.c;
  },

  maskHost(rec) { return rec.el; },
};
