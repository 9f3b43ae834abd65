// A panel: a plain box whose children are placed by their alignment (dock.js). Frames embedded in
// a form render the same way.
import { dockLayout } from './dock.js';

export default {
  create() {
    const el = document.createElement('div');
    el.className = 'ew-dock';
    return el;
  },
  layout(rec) { dockLayout(rec.el); },
};
