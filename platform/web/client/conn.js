// The one channel to the session: events go out one request at a time, in the order the user made
// them; taps made meanwhile wait in the queue. Keys typed while an answer is pending wait in the
// same queue (keys.js), so a tap made after them goes only once they are in their field. Each
// request carries the values the user changed since the last one and the viewport, so a handler
// reads what is on screen.
import { LoadingMask, notice } from './dialogs.js';

const RETRY_DELAY_MS = 2000;     // after a failed request, before the same one goes again
const SLOW_RETRY_MS = 5000;      // once the failures are no longer a blip
const RETRIES = 3;               // failures shown as "retrying" before the error message
const BUSY_DELAY_MS = 250;
const ABORT_SLACK_MS = 15000;    // the server answers within its ajax time-out; allow for the trip
const MASK_GONE_MS = 3000;       // the longest the queue waits for the loading mask to go

// Said when the server refuses a request as malformed: sending it again would only be refused
// again, so it goes no further and the screen shows the server's values once more.
export const REFUSED_MESSAGE = 'Сервер не зміг прочитати останню дію, її не виконано. ' +
  'На екрані знову дані сервера: повторіть дію.';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const REFUSED = Symbol('refused');

export class Channel {
  // opts: url, sid, loadingMessage, invalidMessage, errorMessage, retryMessage, ajaxTimeout,
  //       collect() -> {values, sizes, viewport}, apply(answer) -> Promise, restart(), terminate(text),
  //       localMasks: {begin(origin) -> {end()} | null} for the controls' own screen masks,
  //       covered(origin) -> bool: the control's form lies under another one now,
  //       refused(body): the server refused this request's body as malformed (the screen takes
  //       back what the server last said of the values it carried)
  constructor(opts) {
    this.opts = opts;
    this.sid = opts.sid;
    this.seq = 0;
    this.queue = [];
    this.inFlight = false;
    this.blocking = false;       // the request in flight keeps the user waiting (not a poll)
    this.running = false;
    this.ended = false;
    this.mask = new LoadingMask(opts.maskDelay ?? 300);
    this.mask.message = opts.loadingMessage ?? '';
    this.localMasks = opts.localMasks;
    this.idleWaiters = [];
    this.pumping = false;
    this.insertAt = null;        // while a held key is delivered: where the events it raises go
  }

  set loadingMessage(text) {
    this.opts.loadingMessage = text ?? '';
    this.mask.message = this.opts.loadingMessage;
  }

  // event: {id, kind, args}; origin: the control record the event came from (for its screen mask).
  // sent: {body, answer}, a request the page already made for this event (the start event goes
  // out before the client has loaded): its body is kept for a retry and its answer is awaited.
  // done(accepted): called once the event's answer is on screen (true), or the event went no
  // further (false).
  send(event, origin, sent = null, done = null) {
    if (this.ended) return;
    // Bursts of resizes (a rotation fires several) go as one: the size travels at send time.
    if (event.kind === 'resize' && this.queue.some((q) => q.event?.kind === 'resize')) return;
    this.#enqueue({ event: { id: '', args: {}, ...event }, origin, sent, done });
  }

  // A key typed while an answer was pending: `deliver` puts it into the page when its turn comes,
  // after everything the user did before it; what it raises (an Enter's key-up) goes out before
  // anything done after it.
  hold(deliver) {
    if (this.ended) return;
    this.#enqueue({ local: deliver });
  }

  #enqueue(item) {
    if (this.insertAt !== null) this.queue.splice(this.insertAt++, 0, item);
    else this.queue.push(item);
    this.#pump();
  }

  // True while the user waits for an answer: a request in flight that is not a poll of a running
  // handler, or events queued behind one. Typed keys are held meanwhile (keys.js).
  pending() {
    if (this.ended) return false;
    if (this.inFlight && this.blocking) return true;
    return this.queue.length > 0 && !this.running;
  }

  // Keys typed now wait: an answer is pending, or keys typed before are still waiting.
  holdsKeys() {
    if (this.ended) return false;
    return this.pending() || this.queue.some((q) => q.local);
  }

  // The page goes away for good (closed, reloaded, left): the server ends the session now, so
  // what it held (the bill it had open) is free for the next page rather than at the idle
  // time-out. A beacon still goes out while the page unloads.
  leave() {
    if (this.ended) return;
    this.ended = true;
    this.queue.length = 0;
    const body = JSON.stringify({ sid: this.sid, seq: this.seq + 1, event: { id: '', kind: 'end', args: {} } });
    try {
      if (navigator.sendBeacon?.(this.opts.url, body)) return;
    } catch { /* a refused beacon: the fetch below tries */ }
    fetch(this.opts.url, { method: 'POST', body, keepalive: true, credentials: 'same-origin' }).catch(() => {});
  }

  // Resolves when nothing is queued or in flight (tests and the unload path use it).
  idle() {
    if (!this.inFlight && !this.pumping && this.queue.length === 0) return Promise.resolve();
    return new Promise((r) => this.idleWaiters.push(r));
  }

  // Takes the queue in order, one request in flight at a time: held keys go into the page, events
  // go to the server.
  async #pump() {
    if (this.pumping || this.ended) return;
    this.pumping = true;
    let answered = false;
    try {
      for (;;) {
        if (this.ended) return;
        let item = this.queue.shift();
        // A tap queued before the answer that brought another form over its own would act on what
        // lies underneath: it goes no further (the server would refuse it anyway).
        while (item && item.origin && this.opts.covered?.(item.origin)) {
          console.info('dropped an event of a covered form', item.event);
          item.done?.(false);
          item = this.queue.shift();
        }
        if (!item) {
          if (!this.running) break;
          // A handler is still running on the server: ask for what it does next at once. The
          // screen stays usable meanwhile, so no mask for this one.
          item = { event: { id: '', kind: 'poll', args: {} }, origin: null, poll: true };
        }
        if (item.local) {
          // Ionic hands the focus back from a closed overlay in a task of its own: let it land
          // before the first key goes where the answer left the focus.
          if (answered) await sleep(0);
          answered = false;
          this.#deliver(item);
          continue;
        }
        await this.#request(item);
        answered = true;
      }
    } finally {
      this.pumping = false;
    }
    if (!this.inFlight && this.queue.length === 0) {
      const w = this.idleWaiters.splice(0);
      w.forEach((r) => r());
    }
  }

  #deliver(item) {
    this.insertAt = 0;
    try {
      item.local();
    } catch (e) {
      console.error('a typed key could not be delivered', e);
    } finally {
      this.insertAt = null;
    }
  }

  async #request(item) {
    this.inFlight = true;
    let body;
    if (item.sent) {
      body = item.sent.body;
      this.seq = JSON.parse(body).seq;
    } else {
      body = JSON.stringify(this.#body(item.event));
    }
    const blocking = !item.poll && !this.running;
    this.blocking = blocking;
    const local = blocking && this.localMasks ? this.localMasks.begin(item.origin) : null;
    if (blocking && !local) this.mask.schedule();
    let answer;
    try {
      answer = await this.#post(body, item.sent?.answer);
    } finally {
      if (local) local.end();
    }
    // The answer goes on screen at once; the mask fades out on its own time.
    const maskGone = this.mask.hide();
    if (answer === null) {  // ended while waiting
      this.inFlight = false;
      return;
    }
    if (answer === REFUSED) {
      this.#refused(body);
    } else {
      try {
        await this.#handle(answer);
      } catch (e) {
        console.error('applying the answer failed', e);
      }
    }
    item.done?.(answer !== REFUSED);
    // The mask took the focus from the field the user was typing into and gives it back only once
    // it has gone: the keys typed meanwhile, and any typed until then, wait for that (but an
    // overlay that never finishes going must not stop the queue).
    await Promise.race([maskGone.catch((e) => console.error('the loading mask did not go', e)), sleep(MASK_GONE_MS)]);
    this.inFlight = false;
    this.blocking = false;
  }

  // The server refused the body as malformed and ran nothing: its sequence number is free for the
  // next request, the values it carried are taken back, and the user is told.
  #refused(body) {
    let sent = null;
    try { sent = JSON.parse(body); } catch { /* ours: it parses */ }
    if (sent && sent.seq === this.seq) this.seq -= 1;
    try {
      this.opts.refused?.(sent);
    } catch (e) {
      console.error('the screen could not take the refused values back', e);
    }
    notice(REFUSED_MESSAGE).catch((e) => console.error('the refusal could not be shown', e));
  }

  #body(event) {
    const { values, sizes, viewport } = this.opts.collect();
    const body = { sid: this.sid, seq: ++this.seq, event };
    if (values && values.length) body.values = values;
    if (sizes && sizes.length) body.sizes = sizes;
    if (viewport) body.viewport = viewport;
    return body;
  }

  // Posts one request. A lost connection or a time-out is retried with the same body (same
  // sequence number): the server answers a repeated request with the answer it gave it and never
  // runs its event twice. A body refused as malformed gives REFUSED.
  async #post(text, first) {
    let failures = 0;
    for (;;) {
      try {
        const pending = first;
        first = undefined;
        const res = await (pending ?? this.#fetch(text));
        if (res.status === 429) {  // the session's queue is full: not a failure, just wait a little
          await sleep(BUSY_DELAY_MS);
          continue;
        }
        // Malformed: the same body would be refused for ever.
        if (res.status === 400) {
          console.warn('the server refused a request as malformed', text);
          if (failures) this.mask.message = this.opts.loadingMessage ?? '';
          return REFUSED;
        }
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        const answer = await res.json();
        if (failures) this.mask.message = this.opts.loadingMessage ?? '';
        return answer;
      } catch (e) {
        if (this.ended) return null;
        failures++;
        console.warn('request failed', failures, e);
        this.mask.message = failures > RETRIES ? (this.opts.errorMessage || String(e))
                                               : (this.opts.retryMessage || String(e));
        this.mask.showNow();
        await sleep(failures > RETRIES ? SLOW_RETRY_MS : RETRY_DELAY_MS);
      }
    }
  }

  async #fetch(text) {
    const ctl = new AbortController();
    const timer = setTimeout(() => ctl.abort(), (this.opts.ajaxTimeout ?? 60000) + ABORT_SLACK_MS);
    try {
      return await fetch(this.opts.url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: text,
        credentials: 'same-origin',
        cache: 'no-store',
        signal: ctl.signal,
      });
    } finally {
      clearTimeout(timer);
    }
  }

  async #handle(answer) {
    if (answer.invalid) {
      this.ended = true;
      this.queue.length = 0;
      await notice(answer.message || this.opts.invalidMessage || '');
      this.opts.restart();
      return;
    }
    this.running = !!answer.running;
    await this.opts.apply(answer);
    if (answer.restart) {
      this.ended = true;
      this.queue.length = 0;
      this.opts.restart();
    } else if (answer.terminate) {
      // The session is gone on the server; a new one starts only when the user asks for it.
      this.ended = true;
      this.queue.length = 0;
      this.opts.terminate(answer.message ?? '');
    }
  }
}
