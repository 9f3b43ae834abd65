// Enter and exit events of inputs. Ionic's overlays take the focus while they are up and give it
// back when they go; for the loading mask that is not the user moving on, so the blur and the
// focus it causes are kept from the server: a slow request must not cost a field its exit and
// enter handlers (which, for example, switch a search field's read-only state).
const guard = { active: false, parked: new Set() };

// The loading mask wraps its present in `parkingFocus` and its dismiss in `restoringFocus`: the
// input blurred by the one gets its focus back from the other without either event going out.
export async function parkingFocus(fn) {
  guard.active = true;
  try {
    return await fn();
  } finally {
    guard.active = false;
  }
}

export async function restoringFocus(fn) {
  guard.active = true;
  try {
    return await fn();
  } finally {
    // Ionic gives the focus back right after the overlay's didDismiss: let that run first.
    await new Promise((r) => setTimeout(r, 0));
    guard.active = false;
    guard.parked.clear();
  }
}

// Wires an Ionic input's focus and blur to the control's enter and exit events.
export function focusEvents(el, ctx) {
  el.addEventListener('ionFocus', () => {
    if (guard.parked.delete(el)) return;
    ctx.fire('enter');
  });
  el.addEventListener('ionBlur', () => {
    if (guard.active) {
      guard.parked.add(el);
      return;
    }
    ctx.fire('exit');
  });
}

// Focuses an Ionic input and selects its text. An input created by the same answer has not
// rendered its native input yet: wait for that first, or the focus goes nowhere.
export async function focusSelected(el) {
  await customElements.whenDefined(el.localName);
  if (typeof el.componentOnReady === 'function') await el.componentOnReady();
  const input = await el.getInputElement();
  if (!input) return;
  input.focus();
  if (document.activeElement === input) input.select();
}

// Selects the whole text of an Ionic input whenever its native input takes the focus, however it
// came (a tap, a click, the keyboard, the server). A press focuses the input and then puts the
// caret where it landed: the release of the press that gave the focus selects the text again.
export function selectOnFocus(el) {
  let pressed = false;
  let fresh = null;
  el.addEventListener('pointerdown', () => { pressed = true; });
  el.addEventListener('focusin', (e) => {
    const input = e.target;
    if (!(input instanceof HTMLInputElement)) return;
    selectAll(input);
    fresh = pressed ? input : null;
  });
  el.addEventListener('focusout', () => { fresh = null; });
  el.addEventListener('mouseup', (e) => {
    const input = fresh;
    pressed = false;
    fresh = null;
    if (!input || document.activeElement !== input) return;
    e.preventDefault();
    selectAll(input);
  });
  el.addEventListener('pointercancel', () => { pressed = false; fresh = null; });
}

// iOS ignores select() on a tapped input; a selection range it honours.
function selectAll(input) {
  input.setSelectionRange(0, input.value.length);
}
