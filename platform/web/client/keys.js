// Keys and the keyboard-wedge scanner. A scanner types a barcode in a few milliseconds and presses
// Enter, scan after scan, without looking at the screen: whatever the server's answer to one scan
// changes (a field cleared, a dialog opened, the focus moved, a field made editable) must be in
// place before the next scan's keys land. So while an answer is pending, typed keys are held here
// and delivered afterwards, in the order typed, to whatever control then has the focus.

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

// The focused input, when it takes text. An Ionic input renders a change of its read-only state a
// frame later: its own property is the one the answer just set.
function editableTarget() {
  const el = document.activeElement;
  if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) return null;
  const host = el.closest('ion-input, ion-textarea');
  const locked = host ? host.readonly || host.disabled : el.readOnly || el.disabled;
  return locked ? null : el;
}

function insertText(input, text) {
  const max = input.maxLength;
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  if (max > 0 && input.value.length - (end - start) + text.length > max) return;
  input.setRangeText(text, start, end, 'end');
  input.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType: 'insertText', data: text }));
}

function deleteText(input, backward) {
  let start = input.selectionStart ?? input.value.length;
  let end = input.selectionEnd ?? start;
  if (start === end) {
    if (backward && start > 0) start -= 1;
    else if (!backward && end < input.value.length) end += 1;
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
  // pending(): true while an answer is awaited (the channel says which requests count).
  constructor(pending) {
    this.pending = pending;
    this.held = [];            // {key} for a key, {text} for text from the phone's keyboard
    this.swallow = new Map();  // key-ups still to come of keys that were held: code -> count
    this.releasing = false;
  }

  // Keys wait while an answer is pending, and behind keys already waiting (order is kept).
  holding() {
    return this.held.length > 0 || this.pending();
  }

  install(target = window) {
    target.addEventListener('keydown', (e) => this.#down(e), true);
    target.addEventListener('keyup', (e) => this.#up(e), true);
    target.addEventListener('beforeinput', (e) => this.#beforeInput(e), true);
  }

  #down(e) {
    if (!e.isTrusted || !this.holding() || !isHeldKey(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    this.held.push({ key: e.key });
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
    if (!e.isTrusted || !this.holding() || !e.cancelable) return;
    if (e.inputType !== 'insertText' || !e.data) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    this.held.push({ text: e.data });
  }

  // Delivers the held keys to the focused control, one by one, until one of them (an Enter whose
  // key-up the server listens to) sends a request: the rest wait for that answer in turn.
  release() {
    if (this.releasing) return;
    this.releasing = true;
    try {
      while (this.held.length && !this.pending()) {
        const k = this.held.shift();
        const input = editableTarget();
        const el = document.activeElement;
        if (k.text !== undefined) {
          if (input) insertText(input, k.text);
          continue;
        }
        if (!el || el === document.body) continue;
        if (k.key === 'Enter') keyEvent(el, 'keydown', 'Enter', 13);
        else if (k.key === 'Backspace' || k.key === 'Delete') {
          if (input) deleteText(input, k.key === 'Backspace');
        } else if (input) {
          insertText(input, k.key);
        }
        keyUp(el, k.key);
      }
    } finally {
      this.releasing = false;
    }
  }
}
