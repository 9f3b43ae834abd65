// Alignment inside panels, as on the server: top children stack at the top and bottom ones at the
// bottom (the first one lowest), left and right ones stand at those edges between them (the first
// one outermost), a client child fills what is left, and children without alignment follow in a
// column in the middle. Laid out on a CSS grid whenever a child comes, goes, or changes its
// alignment or visibility.
const SIDES = ['top', 'bottom', 'left', 'right', 'client'];

function alignOf(el) {
  return SIDES.find((a) => el.classList.contains(`ew-al-${a}`)) ?? 'none';
}

export function dockLayout(box) {
  const kids = [...box.children].filter((c) => c.classList.contains('ew-ctl') && !c.hidden);
  const by = { top: [], bottom: [], left: [], right: [], middle: [] };
  for (const c of kids) {
    const a = alignOf(c);
    (a === 'client' || a === 'none' ? by.middle : by[a]).push(c);
  }
  const hasClient = by.middle.some((c) => alignOf(c) === 'client');
  const rows = [
    ...by.top.map(() => 'auto'),
    ...by.middle.map((c) => (alignOf(c) === 'client' ? 'minmax(0, 1fr)' : 'auto')),
    ...(hasClient ? [] : ['minmax(0, 1fr)']),
    ...by.bottom.map(() => 'auto'),
  ];
  const cols = [...by.left.map(() => 'auto'), 'minmax(0, 1fr)', ...by.right.map(() => 'auto')];
  const midStart = by.top.length + 1;
  const midEnd = midStart + by.middle.length + (hasClient ? 0 : 1);
  const place = (el, row, col) => { el.style.gridRow = row; el.style.gridColumn = col; };
  by.top.forEach((c, i) => place(c, `${i + 1}`, '1 / -1'));
  by.bottom.forEach((c, j) => place(c, `${midEnd + by.bottom.length - 1 - j}`, '1 / -1'));
  by.left.forEach((c, k) => place(c, `${midStart} / ${midEnd}`, `${k + 1}`));
  by.right.forEach((c, k) => place(c, `${midStart} / ${midEnd}`, `${by.left.length + 2 + by.right.length - 1 - k}`));
  by.middle.forEach((c, m) => place(c, `${midStart + m}`, `${by.left.length + 1}`));
  box.style.gridTemplateRows = rows.join(' ');
  box.style.gridTemplateColumns = cols.join(' ');
}
