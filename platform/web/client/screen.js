// The screen: every control the server created, the stack of shown forms, and the values the user
// changed since the last request. Deltas are applied strictly in the order they arrive.
import { renderers } from './controls/index.js';
import { applyCommon, findRenderer } from './controls/common.js';
import { presentDialog, notice } from './dialogs.js';
import { iconName } from './icons.js';
import { need, defined, loadRest, whenRest } from './ionic.js';
import { shieldTaps } from './shield.js';

// Events of a finger on a thing: the second of a double tap is not a second action.
const TAPS = new Set(['click', 'itemTap', 'rowTap', 'disclose', 'leafTap', 'titleButton', 'close']);

// What stands in for a control whose touch components have not arrived yet (ionic.js): the
// renderer's own stand-in, which keeps the control's room, or an empty box that takes the common
// props (visibility, alignment, geometry) until the control is made.
const STAND_IN = {
  create() { return document.createElement('div'); },
};

export class Screen {
  constructor(host) {
    this.host = host;            // the element full-page forms stack in (ion-app)
    this.controls = new Map();   // id -> control record
    this.layers = [];            // shown forms, bottom first: {id, modal, overlay}
    this.dirty = new Map();      // id -> value typed since the last request
    this.dialogs = new Map();    // id -> presented dialog handle
    this.standIns = new Set();   // ids of controls waiting for their touch components
    this.dialogSpecs = new Map(); // id -> dialog op, until the server has the answer to it
    this.focusEpoch = 0;         // changes whenever an answer may have moved the focus (keys.js)
    this.channel = null;
    whenRest().then(() => this.#makeWaiting());
  }

  // ---- what goes out with every request ----

  takeValues() {
    const values = [];
    for (const [id, v] of this.dirty) values.push({ id, v });
    this.dirty.clear();
    return values;
  }

  // ---- events from controls ----

  contextFor(rec) {
    const screen = this;
    return {
      id: rec.id,
      icon: iconName,
      // The user changed the control's value; it travels with the next request, and the order of
      // the values is the order of the last change of each.
      changed(value) {
        screen.dirty.delete(rec.id);
        screen.dirty.set(rec.id, value);
      },
      // Raises one of the control's events, only when the server asked for that kind.
      fire(kind, args) {
        if (!screen.handles(rec, kind) || !screen.live(rec) || screen.covered(rec)) return;
        if (kind === 'keyup') {
          // A handler that names its keys hears only those; it reads the field's text, which
          // travels whole in the same request.
          const keys = rec.props.keyUpKeys;
          if (Array.isArray(keys) && keys.length && !keys.includes(args?.key)) return;
          screen.#takeShown(rec);
        }
        screen.#send(rec, kind, args ?? {});
      },
      // Events a form always sends (its title bar): close, titleButton.
      fireForm(kind, args) {
        if (!screen.live(rec) || screen.covered(rec)) return;
        screen.#send(rec, kind, args ?? {});
      },
    };
  }

  // One tap, one action: a second tap of the same thing while the first is still on its way (a
  // double tap on a slow link) is the same tap, not another one queued behind it. A renderer may
  // say what counts as the same thing (a menu: any of its items, since the first one chosen ends
  // it).
  #send(rec, kind, args) {
    const event = { id: rec.id, kind, args };
    if (!TAPS.has(kind)) {
      this.channel.send(event, rec);
      return;
    }
    const key = rec.r.tapKey ? rec.r.tapKey(kind, args) : `${kind} ${JSON.stringify(args)}`;
    rec.taps ??= new Set();
    if (rec.taps.has(key)) return;
    rec.taps.add(key);
    this.channel.send(event, rec, null, () => rec.taps.delete(key));
  }

  // The control's text as shown goes out with the next request unless the server already has it.
  #takeShown(rec) {
    const vp = rec.r.valueProp;
    if (!vp || !rec.r.value || this.dirty.has(rec.id)) return;
    const shown = rec.r.value(rec);
    const known = rec.props[vp] == null ? '' : String(rec.props[vp]);
    if (shown !== known) this.dirty.set(rec.id, shown);
  }

  handles(rec, kind) {
    const ev = rec.props.events;
    return Array.isArray(ev) && ev.includes(kind);
  }

  // Only visible and enabled controls on a shown form may raise events: the server refuses the rest.
  live(rec) {
    for (let r = rec; r; r = r.parent ? this.controls.get(r.parent) : null) {
      if (r.props.visible === false || r.props.enabled === false || r.closing) return false;
    }
    return true;
  }

  // True when another form is shown over the control's form (or its form is gone): the server
  // refuses events of covered forms.
  covered(rec) {
    let r = rec;
    while (r && r.kind !== 'form') r = r.parent ? this.controls.get(r.parent) : null;
    if (!r || !this.controls.has(r.id)) return true;
    const top = this.layers[this.layers.length - 1];
    return !top || top.id !== r.id;
  }

  // ---- applying an answer ----

  async apply(ops) {
    for (const op of ops ?? []) {
      try {
        await this.applyOp(op);
      } catch (e) {
        console.error('delta failed', op, e);
      }
    }
    await this.#waitingShown();
  }

  // A control whose touch components come with the second file (ionic.js) is made once the file
  // has arrived; until then a stand-in keeps its place. One that is on screen does not wait for a
  // touch: the answer that shows it is done only when the control is there.
  async #waitingShown() {
    if (![...this.standIns].some((id) => this.controls.get(id)?.el.checkVisibility())) return;
    await loadRest();
    this.#makeWaiting();
  }

  async #made(rec) {
    if (!rec.real) return;
    await loadRest();
    this.#makeWaiting();
  }

  #makeWaiting() {
    for (const id of this.standIns) {
      const rec = this.controls.get(id);
      if (!rec || !rec.real) continue;
      const r = rec.real;
      const standIn = rec.el;
      rec.r = r;
      delete rec.real;
      rec.el = this.#element(rec, r.create(rec.ctx, rec.props));
      applyCommon(rec, rec.props, true);
      if (r.set) r.set(rec, rec.props, true);
      if (rec.props.measure && this.measurer) {
        this.measurer.watch(standIn, false);
        this.measurer.watch(rec.el, true);
      }
      standIn.replaceWith(rec.el);
      this.#relayout(rec.parent);
    }
    this.standIns.clear();
  }

  #element(rec, el) {
    el.dataset.ewId = rec.id;
    if (rec.props.name) el.dataset.ewName = String(rec.props.name);
    el.classList.add('ew-ctl', `ew-${rec.kind}`);
    return el;
  }

  async applyOp(op) {
    switch (op.op) {
      case 'create': return this.create(op);
      case 'set': return this.set(op.id, op.props ?? {});
      case 'destroy': return this.destroy(op.id);
      case 'showForm': return this.showForm(op.id, !!op.modal);
      case 'closeForm': return this.closeForm(op.id);
      case 'dialog': return this.openDialog(op);
      case 'closeDialog': return this.closeDialog(op.id);
      case 'call': return this.call(op.id, op.method, op.args);
      case 'focus': return this.call(op.id, 'focus');
      case 'alert': return this.showError(op.text);
      case 'session': return this.onSession ? this.onSession(op.props ?? {}) : undefined;
      default:
        console.warn('unknown delta', op);
    }
  }

  create(op) {
    const r = findRenderer(renderers, op.kind);
    if (this.controls.has(op.id)) this.destroy(op.id);
    const parent = op.parent ? this.controls.get(op.parent) : null;
    const rec = { id: op.id, kind: op.kind, r, parent: parent ? parent.id : null, props: {}, el: null };
    rec.ctx = this.contextFor(rec);
    const props = op.props ?? {};
    rec.props = { ...props };
    rec.parentAbsolute = !!(parent && parent.r.absolute && parent.r.absolute(parent));
    if (r.needs && !r.needs.every(defined)) {
      rec.real = r;
      rec.r = r.standIn ?? STAND_IN;
      this.standIns.add(rec.id);
    }
    this.#serverValue(rec, props);
    rec.el = this.#element(rec, rec.r.create(rec.ctx, props));
    this.controls.set(rec.id, rec);
    applyCommon(rec, props, true);
    if (rec.r.set) rec.r.set(rec, props, true);
    if (props.measure && this.measurer) this.measurer.watch(rec.el, true);
    if (parent) {
      const box = parent.r.container ? parent.r.container(parent) : parent.el;
      box.appendChild(rec.el);
      if (parent.r.childAdded) parent.r.childAdded(parent, rec);
      if (parent.r.layout) parent.r.layout(parent);
    }
  }

  set(id, props) {
    const rec = this.controls.get(id);
    if (!rec) return;
    Object.assign(rec.props, props);
    // The server's value replaces whatever the user typed and has not sent yet.
    if (rec.r.valueProp && rec.r.valueProp in props) this.dirty.delete(id);
    this.#serverValue(rec, props);
    if ('name' in props) rec.el.dataset.ewName = String(props.name ?? '');
    applyCommon(rec, props, false);
    if (rec.r.set) rec.r.set(rec, props, false);
    if ('measure' in props && this.measurer) this.measurer.watch(rec.el, !!props.measure);
    if (rec.kind === 'form') this.#syncLayers();
    // Containers that place their children by alignment lay them out again.
    if ('align' in props || 'visible' in props) this.#relayout(rec.parent);
  }

  // What the server last said of the control's value (the control's own props may follow the user).
  #serverValue(rec, props) {
    const vp = (rec.real ?? rec.r).valueProp;
    if (vp && vp in props) rec.serverValue = { v: props[vp] };
  }

  // The server refused a request as malformed and ran nothing: the values it carried go back to
  // what the server holds, and a dialog answered in it is asked again, so that what is on screen
  // is what the server has and the user can do it again.
  refused(body) {
    for (const v of Array.isArray(body?.values) ? body.values : []) {
      const rec = this.controls.get(v?.id);
      if (!rec || !rec.serverValue) continue;
      this.set(rec.id, { [(rec.real ?? rec.r).valueProp]: rec.serverValue.v });
    }
    const ev = body?.event;
    if (ev?.kind === 'dialog' && this.dialogSpecs.has(ev.id) && !this.dialogs.has(ev.id)) {
      this.openDialog(this.dialogSpecs.get(ev.id));
    }
  }

  #relayout(parentId) {
    const parent = parentId ? this.controls.get(parentId) : null;
    if (parent && parent.r.layout) parent.r.layout(parent);
  }

  destroy(id) {
    const rec = this.controls.get(id);
    if (!rec) return;
    for (const [cid, c] of this.controls) if (c.parent === id) this.destroy(cid);
    if (rec.r.destroy) rec.r.destroy(rec);
    if (this.measurer) {
      this.measurer.watch(rec.el, false);
      this.measurer.forget(id);
    }
    const layer = this.layers.find((l) => l.id === id);
    if (layer) this.#dropLayer(layer);
    rec.el.remove();
    if (rec.kind === 'form') this.#syncLayers();
    this.controls.delete(id);
    this.standIns.delete(id);
    this.dirty.delete(id);
    this.#relayout(rec.parent);
  }

  async call(id, method, args) {
    const rec = this.controls.get(id);
    if (!rec) return;
    await this.#made(rec);
    // A dialog coming in takes no focus until it is there (Ionic keeps it inert meanwhile).
    await this.#layerOf(rec)?.presented;
    if (method === 'focus') {
      this.focusEpoch++;
      return focusControl(rec);
    }
    if (rec.r.call) return rec.r.call(rec, method, args ?? {});
    console.warn('no such call', rec.kind, method);
  }

  // ---- forms: full-page layers, modal ones inside an ion-modal over them ----

  async showForm(id, modal) {
    const rec = this.controls.get(id);
    if (!rec) return;
    shieldTaps();
    this.focusEpoch++;
    const existing = this.layers.find((l) => l.id === id);
    if (existing) {
      // Show of a form already open brings it to the front.
      if (!existing.modal) {
        this.layers.splice(this.layers.indexOf(existing), 1);
        this.layers.push(existing);
        this.host.appendChild(rec.el);
        this.#syncLayers();
      }
      return;
    }
    if (modal) {
      await need('ion-modal');
      const overlay = document.createElement('ion-modal');
      overlay.classList.add('ew-modal');
      overlay.backdropDismiss = false;
      overlay.keyboardClose = false;
      overlay.showBackdrop = true;
      // Only the server closes a modal form: swipes, Esc and the back button do not.
      const layer = { id, modal: true, overlay, closing: false };
      overlay.canDismiss = async () => layer.closing;
      overlay.appendChild(rec.el);
      this.layers.push(layer);
      document.body.appendChild(overlay);
      this.#syncLayers();
      // The rest of the answer (the form's own show handler sets its captions and the focus) goes
      // on while the dialog comes in, not after.
      layer.presented = overlay.present().catch((e) => console.error('the dialog could not be shown', e));
    } else {
      this.layers.push({ id, modal: false, overlay: null });
      this.host.appendChild(rec.el);
      this.#syncLayers();
    }
    if (rec.r.shown) rec.r.shown(rec);
  }

  #layerOf(rec) {
    let r = rec;
    while (r && r.kind !== 'form') r = r.parent ? this.controls.get(r.parent) : null;
    return r ? this.layers.find((l) => l.id === r.id) : undefined;
  }

  // The form's id is dead afterwards: its layer and all its controls go.
  async closeForm(id) {
    shieldTaps();
    this.focusEpoch++;
    const layer = this.layers.find((l) => l.id === id);
    if (layer) await this.#dropLayer(layer);
    this.destroy(id);
  }

  async #dropLayer(layer) {
    const i = this.layers.indexOf(layer);
    if (i >= 0) this.layers.splice(i, 1);
    const rec = this.controls.get(layer.id);
    // A form on its way out (a modal one slides away) takes no more taps.
    if (rec) rec.closing = true;
    if (layer.modal) {
      layer.closing = true;
      const overlay = layer.overlay;
      await layer.presented;
      await overlay.dismiss().catch(() => {});
      if (rec) rec.el.remove();
      overlay.remove();
    } else if (rec) {
      rec.el.remove();
    }
    this.#syncLayers();
  }

  // Only the top full-page form takes input; the ones under it keep their state but are inert.
  #syncLayers() {
    const pages = this.layers.filter((l) => !l.modal);
    pages.forEach((l, i) => {
      const rec = this.controls.get(l.id);
      if (!rec) return;
      const top = i === pages.length - 1;
      rec.el.style.zIndex = String(10 + i);
      rec.el.inert = !top;
      rec.el.classList.toggle('ew-covered', !top);
    });
  }

  // ---- message boxes, confirmations and prompts ----

  openDialog(op) {
    shieldTaps();
    this.focusEpoch++;
    const h = presentDialog(op);
    this.dialogs.set(op.id, h);
    this.dialogSpecs.set(op.id, op);
    h.answered.then(({ result, text }) => {
      if (this.dialogs.get(op.id) !== h) return;
      this.dialogs.delete(op.id);
      if (result === null) {  // closed by the server
        this.dialogSpecs.delete(op.id);
        return;
      }
      const args = { result };
      if (text !== undefined) args.text = text;
      this.channel.send({ id: op.id, kind: 'dialog', args }, null, null, (accepted) => {
        if (accepted) this.dialogSpecs.delete(op.id);
      });
    }, (e) => console.error('the dialog could not be shown', e));
  }

  async closeDialog(id) {
    this.dialogSpecs.delete(id);
    this.focusEpoch++;
    const h = this.dialogs.get(id);
    if (!h) return;
    this.dialogs.delete(id);
    await h.dismiss();
  }

  // An exception that ended a handler: shown, nothing goes back.
  showError(text) {
    notice(text);
  }
}

async function focusControl(rec) {
  if (rec.r.focus) return rec.r.focus(rec);
  const el = rec.el;
  if (typeof el.setFocus === 'function') return el.setFocus();
  el.focus?.();
}
