import { focusEvents, focusSelected } from '../focus.js';
import { keyCodeOf } from '../keys.js';
import { applyFieldLabel } from './common.js';

// A text or password edit. What the user types travels with the next request; key-up (with the
// key code), enter and exit go to the server only when it listens for them.
export default {
  valueProp: 'text',

  create(ctx) {
    const input = document.createElement('ion-input');
    input.labelPlacement = 'stacked';
    input.fill = 'outline';
    input.autocomplete = 'off';
    input.autocorrect = 'off';
    input.spellcheck = false;
    input.addEventListener('ionInput', () => ctx.changed(String(input.value ?? '')));
    input.addEventListener('keyup', (e) => {
      // ion-input's own clear button and similar send no key code: only real keys count.
      const key = keyCodeOf(e);
      if (key) ctx.fire('keyup', { key });
    });
    focusEvents(input, ctx);
    return input;
  },

  set(rec, props) {
    const input = rec.el;
    if ('text' in props) input.value = props.text == null ? '' : String(props.text);
    if ('emptyText' in props) input.placeholder = props.emptyText ? String(props.emptyText) : undefined;
    if ('password' in props) input.type = props.password ? 'password' : 'text';
    if ('readOnly' in props) input.readonly = !!props.readOnly;
    applyFieldLabel(input, rec, props);
    if ('maxLength' in props) input.maxlength = props.maxLength > 0 ? props.maxLength : undefined;
  },

  enable(rec, on) { rec.el.disabled = !on; },

  value(rec) { return String(rec.el.value ?? ''); },

  // A focus the server gives selects the text, so what the user types next replaces it.
  focus(rec) { return focusSelected(rec.el); },
};
