// A scroll box: children sit at their own left/top (the hall map's table buttons) and the box
// scrolls over all of them, in the directions the server allows, with or without scroll bars.
export default {
  create() {
    const el = document.createElement('div');
    el.className = 'ew-scrollbox';
    return el;
  },
  set(rec, props, first) {
    const s = rec.el.style;
    const p = rec.props;
    if (first || 'scrollX' in props) s.overflowX = p.scrollX === false ? 'hidden' : 'auto';
    if (first || 'scrollY' in props) s.overflowY = p.scrollY === false ? 'hidden' : 'auto';
    if (first || 'indicators' in props) rec.el.classList.toggle('ew-no-indicators', p.indicators === false);
  },
  absolute() { return true; },
};
