// A form: a full page with a title bar (caption, title buttons, the close button unless switched
// off) and a content area its controls stack in. Shown as a layer, or inside an ion-modal.
import { setText } from './common.js';

function titleButton(ctx, b) {
  const btn = document.createElement('ion-button');
  btn.classList.add('ew-title-button');
  btn.dataset.buttonId = String(b.buttonId);
  const name = ctx.icon(b.icon);
  if (name) {
    const icon = document.createElement('ion-icon');
    icon.name = name;
    icon.slot = b.caption ? 'start' : 'icon-only';
    icon.setAttribute('aria-hidden', 'true');
    btn.appendChild(icon);
  }
  if (b.caption) btn.appendChild(document.createTextNode(String(b.caption)));
  else if (!name) btn.classList.add('ew-title-separator');  // a button with neither is a gap
  btn.hidden = b.visible === false;
  btn.addEventListener('click', () => ctx.fireForm('titleButton', { buttonId: b.buttonId }));
  return btn;
}

export default {
  create(ctx) {
    const page = document.createElement('div');
    page.className = 'ion-page ew-page';
    const header = document.createElement('ion-header');
    const toolbar = document.createElement('ion-toolbar');
    const start = document.createElement('ion-buttons');
    start.slot = 'start';
    const close = document.createElement('ion-button');
    close.className = 'ew-close';
    close.setAttribute('aria-label', 'Закрити');
    const icon = document.createElement('ion-icon');
    icon.name = ctx.icon('close');
    icon.slot = 'icon-only';
    close.appendChild(icon);
    close.addEventListener('click', () => ctx.fireForm('close'));
    start.appendChild(close);
    const title = document.createElement('ion-title');
    const end = document.createElement('ion-buttons');
    end.slot = 'end';
    toolbar.append(start, title, end);
    header.appendChild(toolbar);
    const content = document.createElement('ion-content');
    const box = document.createElement('div');
    box.className = 'ew-box ew-form-box';
    content.appendChild(box);
    page.append(header, content);
    page.__ew = { ctx, title, close, end, content, box };
    return page;
  },

  set(rec, props, first) {
    const p = rec.el.__ew;
    if ('caption' in props) setText(p.title, props.caption);
    if ('closeButton' in props || first) p.close.hidden = rec.props.closeButton === false;
    if ('titleButtons' in props) {
      p.end.replaceChildren(...(props.titleButtons ?? []).map((b) => titleButton(p.ctx, b)));
    }
  },

  container(rec) { return rec.el.__ew.box; },
  maskHost(rec) { return rec.el; },
};
