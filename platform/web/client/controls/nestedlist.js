// A nested list: a tree shown one level at a time. Tapping a node with children goes into it (in
// the browser only; the back row goes up); tapping a leaf tells the server which one, and the
// server selects it before its handler runs. The whole tree comes from the server in one prop.
import { setText } from './common.js';

function level(p) {
  let nodes = p.nodes;
  for (const id of p.path) {
    const n = nodes.find((x) => x.id === id);
    if (!n || !Array.isArray(n.children) || n.children.length === 0) { p.path = []; return p.nodes; }
    nodes = n.children;
  }
  return nodes;
}

function titleOf(p) {
  let nodes = p.nodes;
  let title = '';
  for (const id of p.path) {
    const n = nodes.find((x) => x.id === id);
    if (!n) break;
    title = n.text;
    nodes = n.children ?? [];
  }
  return title;
}

function render(rec) {
  const p = rec.el.__ew;
  const nodes = level(p);
  const items = [];
  if (p.path.length) {
    const back = document.createElement('ion-item');
    back.className = 'ew-node-back';
    back.button = true;
    back.detail = false;
    const icon = document.createElement('ion-icon');
    icon.name = p.ctx.icon('arrow_left');
    icon.slot = 'start';
    const label = document.createElement('ion-label');
    setText(label, titleOf(p));
    back.append(icon, label);
    items.push(back);
  }
  for (const n of nodes) {
    const item = document.createElement('ion-item');
    const leaf = !Array.isArray(n.children) || n.children.length === 0;
    item.className = leaf ? 'ew-node ew-leaf' : 'ew-node';
    item.button = true;
    item.detail = !leaf;
    item.dataset.node = String(n.id);
    if (leaf && n.id === rec.props.selected) item.classList.add('ew-selected');
    const label = document.createElement('ion-label');
    setText(label, n.text);
    item.appendChild(label);
    items.push(item);
  }
  p.list.replaceChildren(...items);
  p.list.scrollTop = 0;
}

export default {
  needs: ['ion-list', 'ion-item'],

  create(ctx) {
    const el = document.createElement('div');
    const list = document.createElement('ion-list');
    list.className = 'ew-nested';
    el.appendChild(list);
    const p = { ctx, list, nodes: [], path: [], rec: null };
    el.__ew = p;
    list.addEventListener('click', (e) => {
      const rec = p.rec;
      if (e.target.closest('.ew-node-back')) {
        p.path.pop();
        render(rec);
        return;
      }
      const item = e.target.closest('.ew-node');
      if (!item) return;
      const id = Number(item.dataset.node);
      const node = level(p).find((n) => n.id === id);
      if (!node) return;
      if (Array.isArray(node.children) && node.children.length) {
        p.path.push(id);
        render(rec);
        return;
      }
      p.list.querySelector('.ew-selected')?.classList.remove('ew-selected');
      item.classList.add('ew-selected');
      ctx.fire('leafTap', { id });
    });
    return el;
  },

  set(rec, props, first) {
    const p = rec.el.__ew;
    if (first) p.rec = rec;
    if ('nodes' in props) {
      p.nodes = Array.isArray(props.nodes) ? props.nodes : [];
      // A new tree keeps the user where they were when that branch is still there.
      level(p);
    }
    if ('nodes' in props || 'selected' in props) render(rec);
  },

  maskHost(rec) { return rec.el; },
};
