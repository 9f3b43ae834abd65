// A form: a full page with a title bar (caption, title buttons, the close button unless switched
// off) and a content area its controls stack in. Shown as a layer, or inside an ion-modal.
// The caption is shown whole, however many title buttons leave how little room: it wraps onto a
// second line and takes a smaller type before it would be cut.
import { setText, fitText } from './common.js';

const TITLE_LINES = 2;
const TITLE_MIN_PX = 11;

function titleButton(ctx, b) {
  const name = ctx.icon(b.icon);
  if (!b.caption && !name) {
    // A button with neither is a gap between the others: nothing to tap, nothing to read out.
    const gap = document.createElement('span');
    gap.className = 'ew-title-separator';
    gap.dataset.buttonId = String(b.buttonId);
    gap.setAttribute('aria-hidden', 'true');
    gap.hidden = b.visible === false;
    return gap;
  }
  const btn = document.createElement('ion-button');
  btn.classList.add('ew-title-button');
  btn.dataset.buttonId = String(b.buttonId);
  if (name) {
    const icon = document.createElement('ion-icon');
    icon.name = name;
    icon.slot = b.caption ? 'start' : 'icon-only';
    icon.setAttribute('aria-hidden', 'true');
    btn.appendChild(icon);
  }
  if (b.caption) btn.appendChild(document.createTextNode(String(b.caption)));
  if (b.hint) btn.setAttribute('aria-label', String(b.hint));
  btn.hidden = b.visible === false;
  btn.addEventListener('click', () => ctx.fireForm('titleButton', { buttonId: b.buttonId }));
  return btn;
}

function fitTitle(p) {
  fitText(p.titleText, TITLE_LINES, TITLE_MIN_PX);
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
    const titleText = document.createElement('span');
    titleText.className = 'ew-title-text';
    title.appendChild(titleText);
    const end = document.createElement('ion-buttons');
    end.slot = 'end';
    toolbar.append(start, title, end);
    header.appendChild(toolbar);
    const content = document.createElement('ion-content');
    const box = document.createElement('div');
    box.className = 'ew-box ew-form-box';
    content.appendChild(box);
    page.append(header, content);
    const p = { ctx, title, titleText, close, end, content, box, titleWidth: -1 };
    page.__ew = p;
    // The room the title has changes with the viewport and with the buttons beside it.
    new ResizeObserver(() => {
      const w = title.clientWidth;
      if (w === p.titleWidth) return;
      p.titleWidth = w;
      fitTitle(p);
    }).observe(title);
    return page;
  },

  set(rec, props, first) {
    const p = rec.el.__ew;
    if ('caption' in props) setText(p.titleText, props.caption);
    if ('closeButton' in props || first) p.close.hidden = rec.props.closeButton === false;
    if ('closeHint' in props && props.closeHint) p.close.setAttribute('aria-label', String(props.closeHint));
    if ('titleButtons' in props) {
      p.end.replaceChildren(...(props.titleButtons ?? []).map((b) => titleButton(p.ctx, b)));
    }
    if ('caption' in props || 'titleButtons' in props || 'closeButton' in props) fitTitle(p);
  },

  container(rec) { return rec.el.__ew.box; },
  maskHost(rec) { return rec.el; },
};
