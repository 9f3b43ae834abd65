// A tab panel: a row of tabs over the sheets, one sheet shown at a time. Sheets are its children
// (created at run time too); their captions and visibility make the tab row. A tap on a tab shows
// its sheet at once and tells the server: the active page travels as the panel's value (its index
// among the sheets) and the change event goes when the server listens for it.
import { setText } from './common.js';

function sheets(rec) {
  return [...rec.el.__ew.body.children].filter((c) => c.classList.contains('ew-ts'));
}

function activate(rec, index) {
  const p = rec.el.__ew;
  const all = sheets(rec);
  p.active = index;
  all.forEach((s, i) => s.classList.toggle('ew-active-sheet', i === index));
  const id = all[index]?.dataset.ewId ?? '';
  p.segment.value = id;
  for (const b of p.segment.children) b.classList.toggle('ew-tab-active', b.value === id);
}

// Rebuilds the tab row from the sheets: their order, captions and visibility.
function refresh(rec) {
  const p = rec.el.__ew;
  const all = sheets(rec);
  const buttons = all.map((s) => {
    const b = document.createElement('ion-segment-button');
    b.value = s.dataset.ewId;
    b.className = 'ew-tab';
    const label = document.createElement('ion-label');
    setText(label, s.__ewCaption ?? '');
    b.appendChild(label);
    b.hidden = s.hidden;
    return b;
  });
  p.segment.replaceChildren(...buttons);
  activate(rec, Math.min(p.active, Math.max(all.length - 1, 0)));
}

// The tab panel element a sheet sits in, if any.
export function panelOf(sheetEl) {
  const host = sheetEl.parentElement?.closest('.ew-tp');
  return host && host.__ew && host.__ew.rec ? host : null;
}

export function refreshPanel(host) {
  if (host?.__ew?.rec) refresh(host.__ew.rec);
}

export default {
  valueProp: 'activePage',

  create(ctx) {
    const el = document.createElement('div');
    el.className = 'ew-tp';
    const segment = document.createElement('ion-segment');
    segment.scrollable = true;
    segment.className = 'ew-tabs';
    const body = document.createElement('div');
    body.className = 'ew-tabbody';
    el.append(segment, body);
    const p = { ctx, segment, body, active: 0, rec: null };
    el.__ew = p;
    // ionChange comes from the user only: the server's own page changes set the value quietly.
    segment.addEventListener('ionChange', (e) => {
      const rec = p.rec;
      const index = sheets(rec).findIndex((s) => s.dataset.ewId === e.detail.value);
      if (index < 0 || index === p.active) return;
      activate(rec, index);
      rec.props.activePage = index;
      ctx.changed(index);
      ctx.fire('change');
    });
    return el;
  },

  set(rec, props, first) {
    const p = rec.el.__ew;
    if (first) p.rec = rec;
    if ('activePage' in props) {
      const i = Number(props.activePage);
      p.active = Number.isInteger(i) && i >= -1 ? i : 0;
      if (!first) activate(rec, p.active);
    }
  },

  container(rec) { return rec.el.__ew.body; },
  childAdded(rec) { refresh(rec); },
  value(rec) { return rec.el.__ew.active; },
};
