// A carousel: pages side by side, one filling the view, swiped between (CSS scroll snapping). A
// swipe that settles on another page tells the server: the active page travels as the value and
// the change event goes when the server listens for it. The server's own page changes scroll
// there without any event.
import { motionMs } from '../motion.js';

// All pages, hidden ones too: page indices are the server's, which counts every page.
function pages(rec) {
  return [...rec.el.__ew.track.children].filter((c) => c.classList.contains('ew-cpage'));
}

function scrollToPage(rec, index, smooth) {
  if (!rec) return;
  const p = rec.el.__ew;
  const page = pages(rec)[index];
  if (!page || page.hidden) return;
  p.shown = index;
  const ms = smooth ? motionMs('slide') : 0;
  // The scrolling this causes is no swipe of the user's.
  p.quietUntil = Date.now() + ms + 100;
  slide(p, page.offsetLeft, ms);
  dots(rec);
}

// The browser's own smooth scrolling takes a third of a second and more, longer the wider the
// screen: the server's page changes slide in a fixed few frames instead (the snapping is off
// meanwhile, or every step would snap back).
function slide(p, to, ms) {
  const { track } = p;
  if (p.sliding) cancelAnimationFrame(p.sliding);
  p.sliding = 0;
  const from = track.scrollLeft;
  if (!ms || Math.abs(to - from) < 1) {
    track.style.scrollSnapType = '';
    track.scrollTo({ left: to, behavior: 'instant' });
    return;
  }
  track.style.scrollSnapType = 'none';
  const start = performance.now();
  let placed = from;
  const step = (now) => {
    // Scrolled from elsewhere meanwhile (a wheel, a key, a script): that scroll takes over.
    if (Math.abs(track.scrollLeft - placed) > 1) {
      p.sliding = 0;
      track.style.scrollSnapType = '';
      return;
    }
    const t = Math.min(1, (now - start) / ms);
    if (t < 1) {
      track.scrollLeft = from + (to - from) * (1 - (1 - t) ** 3);
      placed = track.scrollLeft;
      p.sliding = requestAnimationFrame(step);
      return;
    }
    p.sliding = 0;
    track.style.scrollSnapType = '';
    track.scrollTo({ left: to, behavior: 'instant' });
  };
  p.sliding = requestAnimationFrame(step);
}

function dots(rec) {
  const p = rec.el.__ew;
  const all = pages(rec);
  const n = all.length;
  if (p.dots.children.length !== n) {
    p.dots.replaceChildren(...Array.from({ length: n }, () => document.createElement('span')));
  }
  [...p.dots.children].forEach((d, i) => {
    d.classList.toggle('ew-dot-on', i === p.shown);
    d.hidden = all[i].hidden;
  });
  p.dots.hidden = all.filter((pg) => !pg.hidden).length < 2;
}

// The page the user's swipe settled on.
function settled(rec) {
  const p = rec.el.__ew;
  if (Date.now() < p.quietUntil) return;
  const w = p.track.clientWidth;
  if (!w) return;
  // The n-th page on view, counting only the pages that are shown.
  const shownPages = pages(rec).filter((pg) => !pg.hidden);
  const page = shownPages[Math.round(p.track.scrollLeft / w)];
  const index = page ? pages(rec).indexOf(page) : -1;
  if (index === p.shown || index < 0) return;
  p.shown = index;
  rec.props.activePage = index;
  dots(rec);
  p.ctx.changed(index);
  p.ctx.fire('change');
}

export default {
  valueProp: 'activePage',

  create(ctx) {
    const el = document.createElement('div');
    el.className = 'ew-carousel-host';
    const track = document.createElement('div');
    track.className = 'ew-track';
    const dotsEl = document.createElement('div');
    dotsEl.className = 'ew-dots';
    el.append(track, dotsEl);
    const p = { ctx, track, dots: dotsEl, shown: 0, rec: null, timer: null, touching: false, quietUntil: 0, sliding: 0 };
    el.__ew = p;
    // Only the user's scrolling counts: a settle while a finger is still down waits for the lift.
    const check = () => {
      clearTimeout(p.timer);
      p.timer = setTimeout(() => { if (!p.touching) settled(p.rec); }, 120);
    };
    track.addEventListener('scrollend', check);
    track.addEventListener('scroll', check, { passive: true });
    track.addEventListener('touchstart', () => {
      p.touching = true;
      // A finger on the track takes over from a slide under way.
      if (p.sliding) {
        cancelAnimationFrame(p.sliding);
        p.sliding = 0;
        track.style.scrollSnapType = '';
      }
    }, { passive: true });
    track.addEventListener('touchend', () => { p.touching = false; check(); }, { passive: true });
    // The width of the view changes with rotation: stay on the shown page.
    new ResizeObserver(() => scrollToPage(p.rec, p.shown, false)).observe(track);
    return el;
  },

  set(rec, props, first) {
    const p = rec.el.__ew;
    if (first) p.rec = rec;
    if ('activePage' in props) {
      const i = Number(props.activePage);
      p.shown = Number.isInteger(i) && i >= 0 ? i : 0;
      if (!first) scrollToPage(rec, p.shown, true);
    }
  },

  container(rec) { return rec.el.__ew.track; },
  childAdded(rec) { scrollToPage(rec, rec.el.__ew.shown, false); },
  value(rec) { return rec.el.__ew.shown; },
};
