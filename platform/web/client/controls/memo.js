// A memo: several lines of text. The server may put a line at the top (a progress log, newest
// first) without resending the rest.
import { focusEvents } from '../focus.js';

export default {
  valueProp: 'text',

  create(ctx) {
    const area = document.createElement('ion-textarea');
    area.labelPlacement = 'stacked';
    area.fill = 'outline';
    area.autoGrow = false;
    area.rows = 4;
    area.addEventListener('ionInput', () => ctx.changed(String(area.value ?? '')));
    area.addEventListener('keyup', (e) => {
      if (e.keyCode) ctx.fire('keyup', { key: e.keyCode });
    });
    focusEvents(area, ctx);
    return area;
  },

  set(rec, props) {
    const area = rec.el;
    if ('text' in props) area.value = props.text == null ? '' : String(props.text);
    if ('readOnly' in props) area.readonly = !!props.readOnly;
    if ('fieldLabel' in props) {
      const label = props.fieldLabel == null ? '' : String(props.fieldLabel);
      area.label = label === '' ? undefined : label;
    }
    if ('emptyText' in props) area.placeholder = props.emptyText ? String(props.emptyText) : undefined;
    if ('maxLength' in props) area.maxlength = props.maxLength > 0 ? props.maxLength : undefined;
    if ('inputMode' in props) area.inputmode = props.inputMode ? String(props.inputMode) : undefined;
  },

  enable(rec, on) { rec.el.disabled = !on; },
  value(rec) { return String(rec.el.value ?? ''); },

  call(rec, method, args) {
    if (method !== 'insertLine') return console.warn('memo: no such call', method);
    const area = rec.el;
    const text = String(area.value ?? '');
    const lines = text === '' ? [] : text.split('\n');
    const at = Math.max(0, Math.min(Number(args.index) || 0, lines.length));
    lines.splice(at, 0, args.text == null ? '' : String(args.text));
    area.value = lines.join('\n');
    rec.props.text = area.value;
  },

  async focus(rec) {
    await customElements.whenDefined('ion-textarea');
    await rec.el.setFocus();
  },
};
