// A field set: a titled group whose children stack top to bottom.
import { setText } from './common.js';

export default {
  create() {
    const el = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.className = 'ew-legend';
    const box = document.createElement('div');
    box.className = 'ew-box';
    el.append(legend, box);
    el.__ew = { legend, box };
    return el;
  },
  set(rec, props) {
    const p = rec.el.__ew;
    if ('title' in props) {
      setText(p.legend, props.title);
      p.legend.hidden = String(props.title ?? '') === '';
    }
  },
  container(rec) { return rec.el.__ew.box; },
};
