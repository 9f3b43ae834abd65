// Icon names the forms use, mapped onto the ionicons we ship. The pictures travel inside the
// client's bundle (registered under their ionicon names before the first icon is drawn), so an
// icon costs no request.
import {
  add, arrowBack, arrowForward, card, cash, chevronDown, chevronForward, chevronUp, close, closeCircle,
  copy, create, cut, menu, pricetag, print, receipt, refresh, search, trash,
} from 'ionicons/icons';

const PICTURES = {
  close, add, refresh, menu, 'chevron-down': chevronDown, 'arrow-back': arrowBack,
  'arrow-forward': arrowForward, 'chevron-up': chevronUp, 'chevron-forward': chevronForward, trash,
  search, 'close-circle': closeCircle, print, card, cash, pricetag, receipt, create, copy, cut,
};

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

// ion-icon looks a name up in this map before it would fetch the picture from the server.
export function registerIcons() {
  const w = window;
  w.Ionicons = w.Ionicons ?? {};
  w.Ionicons.map = w.Ionicons.map ?? new Map();
  for (const [name, svg] of Object.entries(PICTURES)) w.Ionicons.map.set(name, svg);
}

// Takes either a form's icon name or an ionicon name we ship. An unknown name shows no icon
// rather than asking the server for a file it does not have.
export function iconName(name) {
  if (!name) return undefined;
  const raw = String(name).trim().toLowerCase();
  const key = raw.replace(/-/g, '_');
  if (Object.prototype.hasOwnProperty.call(ICONS, key)) return ICONS[key];
  return Object.prototype.hasOwnProperty.call(PICTURES, raw) ? raw : undefined;
}
