// The touch components, taken into the client at build time: only the ones our renderers and
// dialogs create (with what they use inside). Those the first screen draws come with the entry
// script; the rest (lists, selects, text areas, the calendar and the overlays) come in one file of
// their own, asked for at the first touch or key, or as soon as something on screen needs them,
// whichever is first. Ionic starts in the mode the page chose, so `startIonic` runs after
// `configureIonic` and before the first element is attached.
import { initialize } from '@ionic/core/components';
import { defineCustomElement as app } from '@ionic/core/components/ion-app.js';
import { defineCustomElement as header } from '@ionic/core/components/ion-header.js';
import { defineCustomElement as toolbar } from '@ionic/core/components/ion-toolbar.js';
import { defineCustomElement as title } from '@ionic/core/components/ion-title.js';
import { defineCustomElement as buttons } from '@ionic/core/components/ion-buttons.js';
import { defineCustomElement as button } from '@ionic/core/components/ion-button.js';
import { defineCustomElement as content } from '@ionic/core/components/ion-content.js';
import { defineCustomElement as icon } from '@ionic/core/components/ion-icon.js';
import { defineCustomElement as badge } from '@ionic/core/components/ion-badge.js';
import { defineCustomElement as input } from '@ionic/core/components/ion-input.js';
import { defineCustomElement as segment } from '@ionic/core/components/ion-segment.js';
import { defineCustomElement as segmentButton } from '@ionic/core/components/ion-segment-button.js';
import { defineCustomElement as label } from '@ionic/core/components/ion-label.js';
import { defineCustomElement as spinner } from '@ionic/core/components/ion-spinner.js';

// The tags that come with the second file.
const LATER = new Set(['ion-item', 'ion-list', 'ion-select', 'ion-select-option', 'ion-alert', 'ion-loading',
  'ion-modal', 'ion-popover', 'ion-textarea', 'ion-datetime']);

export function startIonic() {
  initialize();
  for (const define of [app, header, toolbar, title, buttons, button, content, icon, badge, input, segment,
    segmentButton, label, spinner]) {
    define();
  }
}

let rest = null;
let restDone = false;
let restDefinedNow;
const restDefined = new Promise((resolve) => { restDefinedNow = resolve; });

// Asks for the rest of the components once; resolves when they are defined. A failed load is
// tried again at the next call.
export function loadRest() {
  rest ??= import('./ionic-rest.js').then((m) => {
    m.defineRest();
    restDone = true;
    restDefinedNow();
  }, (e) => {
    rest = null;
    throw e;
  });
  return rest;
}

export function restLoaded() { return restDone; }

// Resolves once the rest is defined, whoever asked for it.
export function whenRest() { return restDefined; }

// The load under way, if any (tests wait for it with the answers).
export function restPending() { return rest && !restDone ? rest.catch(() => {}) : null; }

// Whether elements of this tag work yet; `need` makes them work. An element of a tag that is not
// defined yet must not be made at all: properties set on it before it is defined are not all taken
// over (a select forgets its interface).
export function defined(tag) { return !LATER.has(tag) || restDone; }

export async function need(tag) {
  if (LATER.has(tag) && !restDone) await loadRest();
  await customElements.whenDefined(tag);
}

// The first touch or key on the page starts the load: the user is about to go further than the
// first screen, and the file arrives while the password is typed.
export function loadRestOnFirstInput(target = document) {
  const go = () => {
    for (const type of ['pointerdown', 'keydown']) target.removeEventListener(type, go, true);
    loadRest().catch((e) => console.error('the touch components did not load', e));
  };
  for (const type of ['pointerdown', 'keydown']) target.addEventListener(type, go, true);
}
