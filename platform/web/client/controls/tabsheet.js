// A tab sheet: one page of a tab panel. Its caption is the tab's text; the panel builds the tab
// row from its sheets, so a change here redraws the row.
import { panelOf, refreshPanel } from './tabpanel.js';
import { dockLayout } from './dock.js';

export default {
  create() {
    const el = document.createElement('div');
    el.className = 'ew-dock ew-ts';
    return el;
  },
  set(rec, props, first) {
    if ('caption' in props) rec.el.__ewCaption = props.caption == null ? '' : String(props.caption);
    if (!first && ('caption' in props || 'visible' in props)) refreshPanel(panelOf(rec.el));
  },
  layout(rec) { dockLayout(rec.el); },
  destroy(rec) {
    // The tab goes with the sheet, once the sheet has left the panel.
    const host = panelOf(rec.el);
    if (host) queueMicrotask(() => refreshPanel(host));
  },
};
