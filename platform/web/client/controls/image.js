// An image: a picture the server sends inline (a JPEG or PNG data address) or serves itself.
// Anything else is not loaded: nothing on the page may load from another host.
const SAFE_SRC = /^(?:\/(?!\/)[^\s]*|data:image\/(?:jpeg|png|gif|webp);base64,[a-z0-9+/=\s]*)$/i;

export function safeImageSrc(src) {
  const s = src == null ? '' : String(src).trim();
  return SAFE_SRC.test(s) ? s : '';
}

export default {
  create() {
    const el = document.createElement('div');
    const img = document.createElement('img');
    img.alt = '';
    img.draggable = false;
    el.appendChild(img);
    el.__ew = { img };
    return el;
  },
  set(rec, props) {
    const { img } = rec.el.__ew;
    if ('src' in props) {
      const src = safeImageSrc(props.src);
      if (src) img.src = src;
      else img.removeAttribute('src');
      img.hidden = !src;
    }
    // The picture keeps its own size unless the control is smaller.
    if ('pictureWidth' in props) img.style.width = props.pictureWidth > 0 ? `${props.pictureWidth}px` : '';
    if ('pictureHeight' in props) img.style.height = props.pictureHeight > 0 ? `${props.pictureHeight}px` : '';
  },
};
