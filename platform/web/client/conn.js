// The one channel to the session: events go out one request at a time, in the order the user made
// them; taps made meanwhile wait in the queue and none is ever dropped. Each request carries the
// values the user changed since the last one and the viewport, so a handler reads what is on screen.
import { LoadingMask, notice } from './dialogs.js';

const RETRY_DELAY_MS = 2000;     // after a failed request, before the same one goes again
const SLOW_RETRY_MS = 5000;      // once the failures are no longer a blip
const RETRIES = 3;               // failures shown as "retrying" before the error message
const BUSY_DELAY_MS = 250;
const ABORT_SLACK_MS = 15000;    // the server answers within its ajax time-out; allow for the trip

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Channel {
  // opts: url, sid, loadingMessage, invalidMessage, errorMessage, retryMessage, ajaxTimeout,
  //       collect() -> {values, sizes, viewport}, apply(answer) -> Promise, restart(), terminate(text),
  //       localMasks: {begin(origin) -> {end()} | null} for the controls' own screen masks,
  //       covered(origin) -> bool: the control's form lies under another one now,
  //       release() -> Promise: delivers the keys typed while an answer was pending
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
  }

  set loadingMessage(text) {
    this.opts.loadingMessage = text ?? '';
    this.mask.message = this.opts.loadingMessage;
  }

  // event: {id, kind, args}; origin: the control record the event came from (for its screen mask).
  // sent: {body, answer}, a request the page already made for this event (the start event goes
  // out before the client has loaded): its body is kept for a retry and its answer is awaited.
  send(event, origin, sent = null) {
    if (this.ended) return;
    // Bursts of resizes (a rotation fires several) go as one: the size travels at send time.
    if (event.kind === 'resize' && this.queue.some((q) => q.event.kind === 'resize')) return;
    this.queue.push({ event: { id: '', args: {}, ...event }, origin, sent });
    this.#pump();
  }

  // True while the user waits for an answer: a request in flight that is not a poll of a running
  // handler, or events queued behind one. Typed keys are held meanwhile (keys.js).
  pending() {
    if (this.ended) return false;
    if (this.inFlight && this.blocking) return true;
    return this.queue.length > 0 && !this.running;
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
    if (!this.inFlight && !this.releasing && this.queue.length === 0) return Promise.resolve();
    return new Promise((r) => this.idleWaiters.push(r));
  }

  async #pump() {
    if (this.inFlight || this.ended) return;
    let item = this.queue.shift();
    // A tap queued before the answer that brought another form over its own would act on what
    // lies underneath: it goes no further (the server would refuse it anyway).
    while (item && item.origin && this.opts.covered?.(item.origin)) {
      console.info('dropped an event of a covered form', item.event);
      item = this.queue.shift();
    }
    if (!item) {
      if (!this.running) {
        const w = this.idleWaiters.splice(0);
        w.forEach((r) => r());
        return;
      }
      // A handler is still running on the server: ask for what it does next at once. The screen
      // stays usable meanwhile, so no mask for this one.
      item = { event: { id: '', kind: 'poll', args: {} }, origin: null, poll: true };
    }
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
    this.mask.hide();
    if (answer === null) { this.inFlight = false; return; }  // ended while waiting
    try {
      await this.#handle(answer);
    } catch (e) {
      console.error('applying the answer failed', e);
    }
    this.inFlight = false;
    this.blocking = false;
    // Keys typed while the answer was awaited go to where its ops left the focus.
    if (!this.pending() && this.opts.release) {
      this.releasing = true;
      try {
        await this.opts.release();
      } catch (e) {
        console.error('typed keys could not be delivered', e);
      } finally {
        this.releasing = false;
      }
    }
    this.#pump();
  }

  #body(event) {
    const { values, sizes, viewport } = this.opts.collect();
    const body = { sid: this.sid, seq: ++this.seq, event };
    if (values && values.length) body.values = values;
    if (sizes && sizes.length) body.sizes = sizes;
    if (viewport) body.viewport = viewport;
    return body;
  }

  // Posts one request. A lost connection, a time-out or a refused body is retried with the same
  // body (same sequence number): the server answers a repeated request with the answer it gave it
  // and never runs its event twice.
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
