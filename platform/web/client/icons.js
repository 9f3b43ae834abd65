// Icon names the forms use, mapped onto the ionicons we ship. The build copies exactly the icons
// quoted here into cgi/1579_touch/svg/: every single-quoted word in this file is an ionicon name
// (code here uses double quotes).
const ICONS = {
  close: 'close',
  add: 'add',
  refresh: 'refresh',
  organize: 'menu',
  arrow_down: 'chevron-down',
  arrow_left: 'arrow-back',
  arrow_right: 'arrow-forward',
  arrow_up: 'chevron-up',
  disclosure: 'chevron-forward',
  delete: 'trash',
  search: 'search',
  clear: 'close-circle',
  // For menu items (the bill menu: print, payment, discount, cancel; the line menu: edit, copy).
  print: 'print',
  payment: 'card',
  card: 'card',
  cash: 'cash',
  discount: 'pricetag',
  receipt: 'receipt',
  edit: 'create',
  copy: 'copy',
  split: 'cut',
};

const SHIPPED = new Set(Object.values(ICONS));

// Takes either a form's icon name or an ionicon name we ship. An unknown name shows no icon
// rather than asking the server for a file it does not have.
export function iconName(name) {
  if (!name) return undefined;
  const raw = String(name).trim().toLowerCase();
  const key = raw.replace(/-/g, "_");
  if (Object.prototype.hasOwnProperty.call(ICONS, key)) return ICONS[key];
  return SHIPPED.has(raw) ? raw : undefined;
}
