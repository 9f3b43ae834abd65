// Message boxes, confirmations, prompts and the loading mask, all on Ionic's overlays created from
// JS. Every text reaches the overlay as plain text: Ionic is configured with its HTML templates
// off, so nothing the server sends here can become markup.

import { parkingFocus, restoringFocus } from './focus.js';
import { need } from './ionic.js';
import { shieldTaps } from './shield.js';

// Modal results the server's dialogs use, and the captions our users read on their buttons.
export const MR = { ok: 1, cancel: 2, abort: 3, retry: 4, ignore: 5, yes: 6, no: 7 };
const CAPTIONS = { 1: 'OK', 2: 'Скасувати', 6: 'Так', 7: 'Ні' };
const ROLES = { 2: 'cancel', 7: 'cancel' };

// An overlay we placed in the page ourselves goes back to its place when Ionic has finished
// dismissing it, just after its didDismiss event: take it out once that is done.
export async function dismissed(el) {
  const result = await el.onDidDismiss();
  await new Promise((r) => setTimeout(r, 0));
  el.remove();
  return result;
}

export function buttonCaption(result, caption) {
  if (caption != null && caption !== '') return String(caption);
  return CAPTIONS[result] ?? String(result);
}

// Presents a dialog and resolves with {result, text} once the user answers. The alert cannot be
// dismissed by the backdrop or Esc: only its buttons (or closeDialog from the server) end it.
// `handle.dismiss()` closes it without an answer (result null).
export function presentDialog(spec) {
  // The alert is made once its component is there (ionic.js): `made` resolves with it.
  const made = need('ion-alert').then(() => makeAlert(spec));
  const answered = (async () => {
    const alert = await made;
    await alert.present();
    // A prompt asks for text: its field takes the focus (Ionic gives it to the box itself), and
    // what it holds is selected, so that what is typed replaces it.
    if (spec.kind === 'prompt') {
      const input = alert.querySelector('input.alert-input');
      input?.focus();
      input?.select();
    }
    const { data } = await dismissed(alert);
    const result = alert.__ewResult ?? null;
    const text = data && data.values ? String(data.values.text ?? '') : undefined;
    return { result, text };
  })();
  return {
    answered,
    dismiss: async () => {
      const alert = await made;
      await alert.dismiss();
    },
  };
}

function makeAlert(spec) {
  const alert = document.createElement('ion-alert');
  alert.backdropDismiss = false;
  alert.keyboardClose = false;
  alert.cssClass = ['ew-dialog', `ew-dialog-${spec.kind ?? 'message'}`];
  if (spec.title) alert.header = String(spec.title);
  alert.message = spec.text == null ? '' : String(spec.text);
  const results = spec.buttons && spec.buttons.length ? spec.buttons : [{ result: MR.ok }];
  alert.buttons = results.map((b) => ({
    text: buttonCaption(b.result, b.caption),
    role: ROLES[b.result],
    cssClass: `ew-mr-${b.result}`,
    handler: () => {
      alert.__ewResult = b.result;
      // The alert goes at once: the rest of a double tap must not reach what it uncovers.
      shieldTaps();
    },
  }));
  if (spec.kind === 'prompt') {
    alert.inputs = [{ name: 'text', type: spec.password ? 'password' : 'text',
                      value: spec.value == null ? '' : String(spec.value),
                      attributes: { autocomplete: 'off' } }];
  }
  document.body.appendChild(alert);
  return alert;
}

// A plain notice with one OK button, for errors of a handler and the invalid-session message.
export async function notice(text, title) {
  const h = presentDialog({ kind: 'error', title, text, buttons: [{ result: MR.ok }] });
  return h.answered;
}

// The end of a session: its message over the whole page, until a tap (or Enter) starts a new one.
export function showTerminated(text, restart) {
  const el = document.createElement('div');
  el.className = 'ew-terminated';
  el.setAttribute('role', 'button');
  el.tabIndex = 0;
  const message = document.createElement('p');
  message.className = 'ew-terminated-text';
  message.textContent = text;
  const again = document.createElement('span');
  again.className = 'ew-terminated-again';
  again.setAttribute('aria-hidden', 'true');
  again.textContent = '\u21bb';
  el.append(message, again);
  el.addEventListener('click', () => restart(), { once: true });
  el.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') restart(); });
  document.body.appendChild(el);
  el.focus();
  return el;
}

// The loading mask: shown only if still wanted when its delay runs out, dismissed on demand, and
// safe against a hide that comes while the overlay is still being presented. Its component may
// still be on its way when the delay runs out: an answer that comes in meanwhile means no mask at
// all (it would only take the focus from the field the user is typing into), and the hide does not
// wait for the component.
export class LoadingMask {
  constructor(delayMs) {
    this.delayMs = delayMs;
    this.message = '';
    this.timer = null;
    this.overlay = null;
    this.wanted = false;
    this.busy = Promise.resolve();
  }

  // While the page's own loading sign is up (no form shown yet) it says the same: the mask waits
  // for no overlay to be fetched.
  schedule() {
    if (this.timer || this.overlay) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (document.getElementById('ewaiter-loading')) return;
      this.#want();
    }, this.delayMs);
  }

  // A connection problem is shown at once, whatever the delay.
  showNow() {
    if (this.timer) { clearTimeout(this.timer); this.timer = null; }
    if (this.overlay) { this.overlay.message = this.message; return; }
    this.#want();
  }

  // Resolves once the mask has gone and the focus it took is back.
  hide() {
    if (this.timer) { clearTimeout(this.timer); this.timer = null; }
    this.wanted = false;
    this.busy = this.busy.catch(() => {}).then(() => this.#dismiss());
    return this.busy;
  }

  #want() {
    this.wanted = true;
    need('ion-loading').then(() => {
      if (this.wanted) this.busy = this.busy.catch(() => {}).then(() => this.#present());
    }, (e) => console.error('no loading mask', e));
  }

  async #present() {
    if (this.overlay || !this.wanted) return;
    const el = document.createElement('ion-loading');
    el.message = this.message;
    el.cssClass = 'ew-loading';
    el.showBackdrop = true;
    el.keyboardClose = false;
    this.overlay = el;
    document.body.appendChild(el);
    await parkingFocus(() => el.present());
  }

  async #dismiss() {
    const el = this.overlay;
    if (!el) return;
    this.overlay = null;
    await restoringFocus(() => el.dismiss());
    el.remove();
  }
}
