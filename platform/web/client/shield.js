// The second tap of a double tap. When what is under the finger changes (a dialog, a menu or a
// form comes or goes), a tap of the next moment was aimed at what was there before: on what
// replaced it, or on what a closing menu or dialog uncovers, it would act a second time. Such taps
// land on a clear pane over the whole page and do nothing; keys are not affected.
const SHIELD_MS = 400;

let pane = null;
let timer = null;

function swallow(e) {
  // No focus moves either: the field being typed into keeps it.
  e.preventDefault();
  e.stopPropagation();
}

export function shieldTaps() {
  if (!pane) {
    pane = document.createElement('div');
    pane.className = 'ew-tap-shield';
    pane.setAttribute('aria-hidden', 'true');
    for (const type of ['pointerdown', 'mousedown', 'touchstart', 'click', 'contextmenu']) {
      pane.addEventListener(type, swallow, { passive: false });
    }
  }
  if (!pane.isConnected) document.body.appendChild(pane);
  clearTimeout(timer);
  timer = setTimeout(() => pane.remove(), SHIELD_MS);
}
