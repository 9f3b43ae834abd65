// The second tap of a double tap. When what is under the finger changes (a dialog, a menu or a
// form comes or goes), a tap of the next moment was aimed at what was there before: on what
// replaced it, or on what a closing menu or dialog uncovers, it would act a second time. Such taps
// land on a clear pane over the whole page and do nothing; keys are not affected.
const SHIELD_MS = 400;
const PRESS_MS = 3000;

let pane = null;
let timer = null;
let pressed = false;   // a finger (or button) went down on the pane and has not come up yet
let expired = false;

function swallow(e) {
  // No focus moves either: the field being typed into keeps it.
  e.preventDefault();
  e.stopPropagation();
}

// A press that began on the pane ends on it: taken away under a finger still down, the pane would
// leave the rest of that touch to the page as a gesture of its own.
function lift() {
  pressed = false;
  if (expired) pane.remove();
}

export function shieldTaps() {
  if (!pane) {
    pane = document.createElement('div');
    pane.className = 'ew-tap-shield';
    pane.setAttribute('aria-hidden', 'true');
    for (const type of ['pointerdown', 'mousedown', 'touchstart', 'click', 'contextmenu']) {
      pane.addEventListener(type, swallow, { passive: false });
    }
    pane.addEventListener('pointerdown', () => { pressed = true; });
    for (const type of ['pointerup', 'pointercancel', 'touchend', 'touchcancel']) pane.addEventListener(type, lift);
  }
  if (!pane.isConnected) document.body.appendChild(pane);
  expired = false;
  clearTimeout(timer);
  timer = setTimeout(() => {
    expired = true;
    if (!pressed) {
      pane.remove();
      return;
    }
    // A lift that never comes (the press went elsewhere) must not leave the page dead.
    timer = setTimeout(() => {
      pressed = false;
      pane.remove();
    }, PRESS_MS);
  }, SHIELD_MS);
}
