// What every control kind shares: visibility, enabled state, alignment, geometry and extra CSS
// classes. A renderer handles only what is its own; it may take `enabled` over (form inputs pass
// it to the Ionic element's `disabled` property).

const ALIGNS = ['none', 'top', 'bottom', 'left', 'right', 'client'];

export function findRenderer(renderers, kind) {
  return renderers[kind] ?? renderers.unknown;
}

export function applyCommon(rec, props, first) {
  const el = rec.el;
  if ('visible' in props) {
    // A menu slides in and out rather than appearing: such kinds take visibility over.
    if (rec.r.visibility) rec.r.visibility(rec, props.visible !== false, first);
    else el.hidden = props.visible === false;
  }
  if ('enabled' in props) {
    if (rec.r.enable) rec.r.enable(rec, props.enabled !== false);
    else el.classList.toggle('ew-disabled', props.enabled === false);
  }
  if ('align' in props || first) {
    const a = ALIGNS.includes(props.align) ? props.align : (rec.props.align ?? 'none');
    for (const x of ALIGNS) el.classList.toggle(`ew-al-${x}`, x === a);
  }
  if ('cls' in props) {
    for (const c of rec.appliedCls ?? []) el.classList.remove(c);
    rec.appliedCls = String(props.cls ?? '').split(/\s+/).filter(Boolean);
    for (const c of rec.appliedCls) el.classList.add(c);
  }
  if (['left', 'top', 'width', 'height', 'align'].some((k) => k in props)) geometry(rec);
}

// Sizes apply along the axes the alignment leaves free: a top-aligned control spans the width of
// its parent and keeps its height, a client-aligned one fills what is left. Children of an
// absolute container sit at their own left/top, and so does an unaligned control whose left and
// top the server set (the login form centres its tab panel that way).
function geometry(rec) {
  if (rec.kind === 'form') return;  // forms fill the page
  const p = rec.props;
  const s = rec.el.style;
  const a = p.align ?? 'none';
  const px = (v) => (typeof v === 'number' && v > 0 ? `${v}px` : '');
  s.width = a === 'none' || a === 'left' || a === 'right' ? px(p.width) : '';
  s.height = a === 'none' || a === 'top' || a === 'bottom' ? px(p.height) : '';
  const placed = typeof p.left === 'number' && typeof p.top === 'number';
  const abs = a === 'none' && (rec.parentAbsolute || placed);
  s.position = abs ? 'absolute' : '';
  s.left = abs && typeof p.left === 'number' ? `${p.left}px` : '';
  s.top = abs && typeof p.top === 'number' ? `${p.top}px` : '';
}

// Text that must never become markup.
export function setText(el, text) {
  el.textContent = text == null ? '' : String(text);
}

// The caption of an input: above it by default; with a width of its own (a narrow "%" before a
// field) it stands beside the input at that width.
export function applyFieldLabel(el, rec, props) {
  if ('fieldLabel' in props) {
    const label = props.fieldLabel == null ? '' : String(props.fieldLabel);
    el.label = label === '' ? undefined : label;
    el.classList.toggle('ew-has-label', label !== '');
  }
  if ('fieldLabelWidth' in props) {
    const w = Number(props.fieldLabelWidth);
    const beside = Number.isFinite(w) && w > 0;
    el.labelPlacement = beside ? 'start' : 'stacked';
    el.classList.toggle('ew-label-beside', beside);
    if (beside) el.style.setProperty('--ew-label-w', `${w}px`);
    else el.style.removeProperty('--ew-label-w');
  }
}

// Shrinks a text's type, a pixel at a time from the size its style gives down to `minPx`, until
// it takes no more than `maxLines` lines of its box; below that it wraps as it must and is never
// cut. The box's line height must be a length (not "normal").
export function fitText(el, maxLines, minPx) {
  el.style.fontSize = '';
  if (!el.isConnected || el.clientWidth === 0) return;
  let size = parseFloat(getComputedStyle(el).fontSize);
  const lines = () => {
    const cs = getComputedStyle(el);
    const lh = parseFloat(cs.lineHeight) || size * 1.2;
    return (el.scrollHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom)) / lh;
  };
  while (size > minPx && lines() > maxLines + 0.25) {
    size = Math.max(minPx, size - 1);
    el.style.fontSize = `${size}px`;
  }
}
