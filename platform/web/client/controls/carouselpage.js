// One page of a carousel: as wide as the carousel, its children placed like a panel's.
import { dockLayout } from './dock.js';

export default {
  create() {
    const el = document.createElement('div');
    el.className = 'ew-dock ew-cpage';
    return el;
  },
  layout(rec) { dockLayout(rec.el); },
};
