// Screen masks of controls: while a request started by an event of a control that carries a
// `mask` runs longer than the delay, its target (a control, or a whole form) is covered with a
// spinner and the mask's text. It stands in for the session's loading mask for that request.
export class LocalMasks {
  constructor(screen, delayMs) {
    this.screen = screen;
    this.delayMs = delayMs;
  }

  // origin: the control record the event came from. Returns null when it has no mask.
  begin(origin) {
    const mask = this.maskOf(origin);
    if (!mask || typeof mask !== 'object') return null;
    const target = this.screen.controls.get(mask.target) ?? origin;
    let cover = null;
    const timer = setTimeout(() => {
      cover = document.createElement('div');
      cover.className = 'ew-mask';
      const spinner = document.createElement('ion-spinner');
      const text = document.createElement('div');
      text.className = 'ew-mask-text';
      text.textContent = mask.text == null ? '' : String(mask.text);
      cover.append(spinner, text);
      const host = target.r.maskHost ? target.r.maskHost(target) : target.el;
      host.classList.add('ew-masked');
      host.appendChild(cover);
    }, this.delayMs);
    return {
      end() {
        clearTimeout(timer);
        if (cover) {
          cover.parentNode?.classList.remove('ew-masked');
          cover.remove();
        }
      },
    };
  }

  // A control's own mask, else its form's: a mask set on a form covers the events of every control
  // on it that has none of its own.
  maskOf(origin) {
    if (!origin || !origin.props) return null;
    if (origin.props.mask) return origin.props.mask;
    for (let r = origin; r; r = r.parent ? this.screen.controls.get(r.parent) : null) {
      if (r.kind === 'form') return r.props.mask ?? null;
    }
    return null;
  }
}
