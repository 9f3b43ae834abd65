// A memo: several lines of text, sent whole either way (lines joined with "\n").
import { focusEvents } from '../focus.js';
import { keyCodeOf } from '../keys.js';
import { applyFieldLabel } from './common.js';

export default {
  valueProp: 'text',
  needs: ['ion-textarea'],

  create(ctx) {
    const area = document.createElement('ion-textarea');
    area.labelPlacement = 'stacked';
    area.fill = 'outline';
    area.autoGrow = false;
    area.rows = 4;
    area.addEventListener('ionInput', () => ctx.changed(String(area.value ?? '')));
    area.addEventListener('keyup', (e) => {
      const key = keyCodeOf(e);
      if (key) ctx.fire('keyup', { key });
    });
    focusEvents(area, ctx);
    return area;
  },

  set(rec, props) {
    const area = rec.el;
    if ('text' in props) area.value = props.text == null ? '' : String(props.text);
    if ('readOnly' in props) area.readonly = !!props.readOnly;
    applyFieldLabel(area, rec, props);
    if ('emptyText' in props) area.placeholder = props.emptyText ? String(props.emptyText) : undefined;
    if ('maxLength' in props) area.maxlength = props.maxLength > 0 ? props.maxLength : undefined;
    if ('inputMode' in props) area.inputmode = props.inputMode ? String(props.inputMode) : undefined;
  },

  enable(rec, on) { rec.el.disabled = !on; },
  value(rec) { return String(rec.el.value ?? ''); },


  async focus(rec) {
    await customElements.whenDefined('ion-textarea');
    await rec.el.setFocus();
  },
};
