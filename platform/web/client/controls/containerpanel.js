// A container panel: a horizontal box whose children share the width equally. A hidden child is
// display:none and so takes no share; one with a width of its own keeps it and the rest share what
// is left.
export default {
  create() {
    const el = document.createElement('div');
    el.className = 'ew-hbox';
    return el;
  },
};
