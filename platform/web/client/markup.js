// The few texts that are markup by design (label captions, cells of html_ fields) are parsed
// into an inert template and cleaned: no scripts, frames, forms or event handler attributes,
// links only to http(s), mailto and tel, and nothing that loads by itself from another host.
// Everything else on the page is plain text.
const DROP = new Set(['SCRIPT', 'STYLE', 'IFRAME', 'FRAME', 'FRAMESET', 'OBJECT', 'EMBED', 'LINK',
  'META', 'BASE', 'FORM', 'INPUT', 'BUTTON', 'TEXTAREA', 'SELECT', 'TEMPLATE', 'SVG', 'MATH']);
// Links may lead out when tapped; what loads by itself (images) must come from our own server.
const LINK_ATTRS = new Set(['href', 'xlink:href']);
const LOAD_ATTRS = new Set(['src', 'srcset', 'background', 'poster', 'action', 'formaction', 'ping']);
const SAFE_LINK = /^(?:https?:|mailto:|tel:|#|\/(?!\/)|[^:/]*(?:\/|$))/i;
const SAFE_LOAD = /^(?:\/(?!\/)|[^:/][^:]*$)/;

function clean(node) {
  for (const child of [...node.childNodes]) {
    if (child.nodeType === Node.ELEMENT_NODE) {
      if (DROP.has(child.nodeName.toUpperCase())) { child.remove(); continue; }
      for (const a of [...child.attributes]) {
        const n = a.name.toLowerCase();
        const v = a.value.replace(/[\s\u0000-\u001f]/g, '');
        if (n.startsWith('on') || n === 'srcdoc' ||
            (LINK_ATTRS.has(n) && !SAFE_LINK.test(v)) || (LOAD_ATTRS.has(n) && !SAFE_LOAD.test(v)) ||
            (n === 'style' && /url\s*\(|expression\s*\(|@import/i.test(a.value))) {
          child.removeAttribute(a.name);
        }
      }
      if (child.nodeName === 'A') child.setAttribute('rel', 'noopener noreferrer');
      clean(child);
    } else if (child.nodeType !== Node.TEXT_NODE) {
      child.remove();
    }
  }
}

export function sanitize(html) {
  const t = document.createElement('template');
  t.innerHTML = html == null ? '' : String(html);
  clean(t.content);
  return t.content;
}
