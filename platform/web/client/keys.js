// Keys and the keyboard-wedge scanner. A scanner types a barcode in a few milliseconds and presses
// Enter, scan after scan, without looking at the screen: whatever the server's answer to one scan
// changes (a field cleared, a dialog opened, the focus moved, a field made editable) must be in
// place before the next scan's keys land. So while an answer is pending, typed keys are held in
// the channel's queue (conn.js), among the taps, and delivered when their turn comes, in the order
// typed, to whatever control then has the focus.

// The key code a key-up handler gets. The soft keyboards' Enter and Go keys report the code 229
// ("composing") on some phones: Enter is Enter wherever it comes from.
export function keyCodeOf(e) {
  if (e.key === 'Enter') return 13;
  return e.keyCode === 229 ? 0 : e.keyCode || 0;
}

// Keys that edit or submit; anything else (arrows, Tab, Escape, modifiers, shortcuts) goes through.
const EDITING = new Set(['Enter', 'Backspace', 'Delete']);

function isHeldKey(e) {
  if (e.ctrlKey || e.metaKey || e.altKey) return false;
  if (e.isComposing || e.keyCode === 229) return false;  // the phone's IME: its text comes as input
  return e.key.length === 1 || EDITING.has(e.key);
}

// The input, when it takes text. An Ionic input renders a change of its read-only state a frame
// later: its own property is the one the answer just set.
function editable(el) {
  if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) return null;
  const host = el.closest('ion-input, ion-textarea');
  const locked = host ? host.readonly || host.disabled : el.readOnly || el.disabled;
  return locked ? null : el;
}

function editableTarget() {
  return editable(document.activeElement);
}

function insertText(input, text) {
  const max = input.maxLength;
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  if (max > 0 && input.value.length - (end - start) + text.length > max) return;
  input.setRangeText(text, start, end, 'end');
  input.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType: 'insertText', data: text }));
}

// Where the character before or after `at` begins or ends: a whole character as the person sees
// it (an emoji is two code units, a flag four, a letter with its accent two), never half of one,
// which would leave the field with text no server can read.
const graphemes = typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

function characterEdge(text, at, backward) {
  if (graphemes) {
    for (const { index, segment } of graphemes.segment(text)) {
      const stop = index + segment.length;
      if (backward && index < at && at <= stop) return index;
      if (!backward && index <= at && at < stop) return stop;
    }
    return backward ? Math.max(0, at - 1) : Math.min(text.length, at + 1);
  }
  // Without the segmenter: whole code points at least.
  if (backward) {
    const low = text.charCodeAt(at - 1);
    const high = text.charCodeAt(at - 2);
    return at >= 2 && low >= 0xdc00 && low <= 0xdfff && high >= 0xd800 && high <= 0xdbff ? at - 2 : at - 1;
  }
  const high = text.charCodeAt(at);
  const low = text.charCodeAt(at + 1);
  return high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff ? at + 2 : at + 1;
}

function deleteText(input, backward) {
  let start = input.selectionStart ?? input.value.length;
  let end = input.selectionEnd ?? start;
  if (start === end) {
    if (backward && start > 0) start = characterEdge(input.value, start, true);
    else if (!backward && end < input.value.length) end = characterEdge(input.value, end, false);
    else return;
  }
  input.setRangeText('', start, end, 'end');
  const inputType = backward ? 'deleteContentBackward' : 'deleteContentForward';
  input.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType }));
}

// The key code a US keyboard gives a character's key (0 for characters it has no key for).
const PUNCTUATION = { ' ': 32, ';': 186, '=': 187, ',': 188, '-': 189, '.': 190, '/': 191, '`': 192,
  '[': 219, '\\': 220, ']': 221, "'": 222 };
function keyCodeOfChar(ch) {
  if (/^[0-9]$/.test(ch)) return ch.charCodeAt(0);
  if (/^[a-z]$/i.test(ch)) return ch.toUpperCase().charCodeAt(0);
  return PUNCTUATION[ch] ?? 0;
}

function keyEvent(target, type, key, keyCode) {
  const init = { key, code: key === 'Enter' ? 'Enter' : '', keyCode, which: keyCode, bubbles: true, composed: true,
    cancelable: true };
  target.dispatchEvent(new KeyboardEvent(type, init));
}

// A held key's key-up reaches the control as typed, for handlers that listen to every key.
function keyUp(target, key) {
  const code = key === 'Enter' ? 13 : key === 'Backspace' ? 8 : key === 'Delete' ? 46 : keyCodeOfChar(key);
  if (code) keyEvent(target, 'keyup', key, code);
}

export class TypeAhead {
  // queue: {holdsKeys() -> bool: keys typed now must wait (an answer is pending, or keys typed
  //         before are still waiting), hold(deliver): puts a key in line after what came before,
  //         focusEpoch() -> number: changes whenever an answer moves the focus (a focus op, a
  //         form or dialog that comes or goes)}
  constructor(queue) {
    this.queue = queue;
    this.swallow = new Map();  // key-ups still to come of keys that were held: code -> count
  }

  install(target = window) {
    target.addEventListener('keydown', (e) => this.#down(e), true);
    target.addEventListener('keyup', (e) => this.#up(e), true);
    target.addEventListener('beforeinput', (e) => this.#beforeInput(e), true);
  }

  #down(e) {
    if (!e.isTrusted || !isHeldKey(e) || !this.queue.holdsKeys()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const k = { key: e.key, ...this.#typedInto() };
    this.queue.hold(() => this.#deliver(k));
    const code = e.code || e.key;
    this.swallow.set(code, (this.swallow.get(code) ?? 0) + 1);
  }

  #up(e) {
    if (!e.isTrusted) return;
    const code = e.code || e.key;
    const n = this.swallow.get(code);
    if (!n) return;
    if (n > 1) this.swallow.set(code, n - 1);
    else this.swallow.delete(code);
    e.preventDefault();
    e.stopImmediatePropagation();
  }

  // Text the phone's own keyboard composes arrives without usable key events.
  #beforeInput(e) {
    if (!e.isTrusted || !e.cancelable || !this.queue.holdsKeys()) return;
    if (e.inputType !== 'insertText' || !e.data) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const k = { text: e.data, ...this.#typedInto() };
    this.queue.hold(() => this.#deliver(k));
  }

  #typedInto() {
    return { into: document.activeElement, epoch: this.queue.focusEpoch() };
  }

  // A key goes where the answers before it left the focus. When they left it where the key was
  // typed, and only the user's own later tap (still waiting its turn behind the key) took it
  // elsewhere, the key goes into the field it was typed into.
  #deliver(k) {
    let into = null;
    if (k.epoch === this.queue.focusEpoch() && k.into !== document.activeElement && k.into?.isConnected &&
        !k.into.closest('[inert]')) {
      into = editable(k.into) ?? null;
    }
    deliver(k, into);
  }
}

// Puts one held key into the control that has the focus now (or into `into`), as if typed there;
// its key-up goes to the control's handler (an Enter whose key-up the server listens to sends a
// request, and the keys after it wait for that answer in turn).
function deliver(k, into) {
  const input = into ?? editableTarget();
  const el = into ?? document.activeElement;
  if (k.text !== undefined) {
    if (input) insertText(input, k.text);
    return;
  }
  if (!el || el === document.body) return;
  if (k.key === 'Enter') keyEvent(el, 'keydown', 'Enter', 13);
  else if (k.key === 'Backspace' || k.key === 'Delete') {
    if (input) deleteText(input, k.key === 'Backspace');
  } else if (input) {
    insertText(input, k.key);
  }
  keyUp(el, k.key);
}
