// How the page moves. A tap's result is on screen as soon as the server's answer is: a dialog comes
// in within a few frames and goes at once, a carousel slides to its page just as quickly, and a
// device that asks for reduced motion gets no motion at all. Ionic takes the dialogs' movements from
// its config (`motionConfig`, before it starts); our own moves read `motionMs`.
import { createAnimation } from '@ionic/core/components';

// Long enough to show where a thing comes from, short enough to be over before the eye has
// settled on it.
const ENTER_MS = 80;
const SLIDE_MS = 80;

export function reducedMotion() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

// The length of one of our own moves ('slide'), 0 when motion is reduced.
export function motionMs(kind) {
  if (reducedMotion()) return 0;
  return kind === 'slide' ? SLIDE_MS : ENTER_MS;
}

function parts(baseEl, wrapper) {
  const root = baseEl.shadowRoot ?? baseEl;
  return { backdrop: root.querySelector('ion-backdrop'), boxes: root.querySelectorAll(wrapper) };
}

// In: the backdrop darkens while the box fades in from `from`.
function enter(wrapper, from) {
  return (baseEl) => {
    const { backdrop, boxes } = parts(baseEl, wrapper);
    const all = createAnimation().addElement(baseEl).easing('cubic-bezier(0.2, 0, 0, 1)').duration(ENTER_MS);
    if (backdrop) {
      all.addAnimation(createAnimation().addElement(backdrop).fromTo('opacity', 0.01, 'var(--backdrop-opacity)')
        .beforeStyles({ 'pointer-events': 'none' }).afterClearStyles(['pointer-events']));
    }
    if (boxes.length) {
      all.addAnimation(createAnimation().addElement(boxes).keyframes([
        { offset: 0, opacity: 0.01, transform: from },
        { offset: 1, opacity: 1, transform: 'none' },
      ]));
    }
    return all;
  };
}

// Out: at once; what the dialog leaves behind is the result of the tap.
function gone(baseEl) {
  return createAnimation().addElement(baseEl).duration(0).fromTo('opacity', 1, 0);
}

export function motionConfig() {
  if (reducedMotion()) return { animated: false };
  return {
    modalEnter: enter('.modal-wrapper, .modal-shadow', 'translateY(24px)'),
    modalLeave: gone,
    alertEnter: enter('.alert-wrapper', 'scale(1.05)'),
    alertLeave: gone,
    loadingEnter: enter('.loading-wrapper', 'scale(1.05)'),
    loadingLeave: gone,
    // A list or calendar comes in Ionic's way (that places it by what opened it), and goes at once:
    // the choice travels when it has gone.
    popoverLeave: gone,
  };
}
