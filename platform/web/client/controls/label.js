// A label. Its caption is markup by design (captions from the language table carry links and
// line breaks); it still goes through a sanitiser so that no script can ride on it.
import { sanitize } from '../markup.js';

const ALIGNMENTS = new Set(['left', 'center', 'right']);

export default {
  create() {
    return document.createElement('div');
  },
  set(rec, props) {
    if ('caption' in props) rec.el.replaceChildren(sanitize(props.caption));
    if ('alignment' in props) rec.el.style.textAlign = ALIGNMENTS.has(props.alignment) ? props.alignment : '';
  },
};
