// A kind this client does not know yet: an empty box, so its children still have a place and
// the rest of the form renders.
export default {
  create() {
    const el = document.createElement('div');
    el.className = 'ew-box';
    return el;
  },
};
