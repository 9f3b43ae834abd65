/*
 * Implements a nested list, a slide-in menu and a screen mask. The nested list's nodes are owned
 * in one flat vector by TUniTreeNodes, and each node keeps non-owning parent and child pointers
 * into it. Setters on nodes and menu items mark the owning control dirty, and RenderDirty then
 * resends the whole tree or item list. Browser taps arrive as a node id or an item index and are
 * checked against the current state before OnLeafClick or OnClick runs. The screen mask pushes its
 * settings to the attached control, or to the owner's form when none is attached.
 */
#include "platform/web/ui/lists.h"

#include <algorithm>

#include "platform/web/ui/form.h"
#include "platform/web/ui/pictures.h"

namespace uni {

// ---------------------------------------------------------------- tree

void TUniTreeNode::SetText(const std::string& v) {
  text_ = v;
  // A node without a list only stores the text.
  if (list_) list_->TreeChanged();
}

int TUniTreeNode::Level() const {
  int n = 0;
  // Counts ancestors: a top-level node is 0 and its child is 1.
  for (TUniTreeNode* p = parent_; p; p = p->parent_) ++n;
  return n;
}

TUniTreeNode* TUniTreeNode::Item(int i) const {
  return i >= 0 && i < Count() ? children_[static_cast<size_t>(i)] : nullptr;
}

TUniTreeNode* TUniTreeNodes::AddChild(TUniTreeNode* parent, const std::string& text, void* data) {
  auto n = std::make_unique<TUniTreeNode>();
  n->list_ = list_;
  n->parent_ = parent;
  n->text_ = text;
  n->Data = data;
  // Ids start at 1 and are never reused within a list, even after Clear.
  n->id_ = ++nextId_;
  // Top-level nodes sit in no children vector; NodesJson finds them by their null parent.
  if (parent) parent->children_.push_back(n.get());
  all_.push_back(std::move(n));
  list_->TreeChanged();
  return all_.back().get();
}

TUniTreeNode* TUniTreeNodes::Item(int i) const {
  return i >= 0 && i < Count() ? all_[static_cast<size_t>(i)].get() : nullptr;
}

void TUniTreeNodes::Clear() {
  // selected_ is cleared before the nodes are destroyed, so it never points at a freed node.
  list_->selected_ = nullptr;
  all_.clear();  // ids go on counting: a tap on a node of the old tree finds nothing
  list_->TreeChanged();
}

void TUnimNestedList::TreeChanged() { MarkDirty(); }

void TUnimNestedList::SetSelected(TUniTreeNode* node) {
  selected_ = node;
  MarkDirty();
}

json TUnimNestedList::NodesJson() const {
  // The lambda is held in a std::function so it can call itself; a "children" key is written only
  // for group nodes.
  std::function<json(const TUniTreeNode*)> one = [&](const TUniTreeNode* n) {
    json j = {{"id", n->id_}, {"text", n->text_}};
    if (!n->children_.empty()) {
      json c = json::array();
      for (const TUniTreeNode* k : n->children_) c.push_back(one(k));
      j["children"] = std::move(c);
    }
    return j;
  };
  json a = json::array();
  for (const auto& n : nodes_.all_)
    if (!n->parent_) a.push_back(one(n.get()));
  return a;
}

bool TUnimNestedList::HandleEvent(const std::string& kind, const json& args) {
  if (kind != "leafTap" || !OnLeafClick) return false;
  // A missing id yields null, which fails the integer check.
  const json id = args.value("id", json());
  if (!id.is_number_integer()) return false;
  for (const auto& n : nodes_.all_) {
    if (n->id_ == id.get<int>()) {
      // Taps on group nodes are refused.
      if (!n->IsLeaf()) return false;
      // selected_ is set and reported before the handler runs, so OnLeafClick sees the tapped leaf
      // in Selected().
      selected_ = n.get();
      Changed("selected", n->id_);
      OnLeafClick(this);
      return true;
    }
  }
  return false;
}

void TUnimNestedList::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["nodes"] = NodesJson();
  p["selected"] = selected_ ? json(selected_->id_) : json(nullptr);
}

void TUnimNestedList::RenderDirty() {
  Changed("nodes", NodesJson());
  Changed("selected", selected_ ? json(selected_->id_) : json(nullptr));
}

void TUnimNestedList::EventKinds(std::vector<std::string>& kinds) const {
  if (OnLeafClick) kinds.push_back("leafTap");
}

// ---------------------------------------------------------------- menu

void TUnimMenuItem::SetCaption(const std::string& v) {
  caption_ = v;
  if (menu_) menu_->ItemsChanged();
}
void TUnimMenuItem::SetMenuId(int v) {
  menuId_ = v;
  if (menu_) menu_->ItemsChanged();
}
void TUnimMenuItem::SetVisible(bool v) {
  visible_ = v;
  if (menu_) menu_->ItemsChanged();
}
void TUnimMenuItem::SetImageIndex(int v) {
  imageIndex_ = v;
  if (menu_) menu_->ItemsChanged();
}
int TUnimMenuItem::Index() const {
  if (!menu_) return -1;
  // Linear search by identity; -1 when the item is no longer in its menu.
  for (int i = 0; i < menu_->Count(); ++i)
    if (menu_->Items(i) == this) return i;
  return -1;
}

void TUnimMenu::SetSide(TUniMenuSide s) {
  side_ = s;
  Changed("side", s == msRight ? "right" : "bottom");
}

void TUnimMenu::SetImages(TUniNativeImageList* list) {
  images_ = list;
  ItemsChanged();
}

TUnimMenuItem* TUnimMenu::Add(const std::string& caption, int menuId) {
  auto item = std::make_unique<TUnimMenuItem>();
  item->menu_ = this;
  item->caption_ = caption;
  // The default id is the item's position when added (the third item gets 2), and it is never
  // renumbered later.
  item->menuId_ = menuId < 0 ? Count() : menuId;
  items_.push_back(std::move(item));
  ItemsChanged();
  return items_.back().get();
}

TUnimMenuItem* TUnimMenu::Items(int i) const {
  return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)].get() : nullptr;
}

void TUnimMenu::Clear() {
  items_.clear();
  ItemsChanged();
}

json TUnimMenu::ItemsJson() const {
  json a = json::array();
  for (const auto& it : items_)
    a.push_back({{"menuId", it->menuId_},
                 {"caption", it->caption_},
                 {"icon", images_ ? images_->Icon(it->imageIndex_) : std::string()},
                 {"visible", it->visible_}});
  return a;
}

bool TUnimMenu::ApplyValue(const json& value) {
  // Only a dismissal travels this way: the browser cannot show a menu the server hid.
  if (!value.is_boolean() || value.get<bool>()) return false;
  SetVisible(false);
  return true;
}

bool TUnimMenu::HandleEvent(const std::string& kind, const json& args) {
  if (kind != "itemTap" || !OnClick) return false;
  const json index = args.value("index", json());
  if (!index.is_number_integer()) return false;
  // The index must name an existing item, and taps on hidden items are refused.
  TUnimMenuItem* item = Items(index.get<int>());
  if (!item || !item->visible_) return false;
  OnClick(this, item);
  return true;
}

void TUnimMenu::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["side"] = side_ == msRight ? "right" : "bottom";
  p["items"] = ItemsJson();
}

void TUnimMenu::RenderDirty() { Changed("items", ItemsJson()); }

void TUnimMenu::EventKinds(std::vector<std::string>& kinds) const {
  if (OnClick) kinds.push_back("itemTap");
}

// ---------------------------------------------------------------- screen mask

void TUniScreenMask::SetMaskEnabled(bool v) {
  enabled_ = v;
  Apply();
}
void TUniScreenMask::SetDisplayMessage(const std::string& v) {
  message_ = v;
  Apply();
}
void TUniScreenMask::SetAttachedControl(TUniControl* c) {
  // The control served until now, attached or the form, has its mask switched off unless it is
  // also the new control.
  TUniControl* was = attached_ ? attached_ : Form();
  if (was && was != c) was->SetScreenMask(false);
  attached_ = c;
  Apply();
}
void TUniScreenMask::SetTargetControl(TUniControl* c) {
  target_ = c;
  Apply();
}
void TUniScreenMask::Apply() {
  // Does nothing while there is neither an attached control nor a form.
  if (TUniControl* c = attached_ ? attached_ : Form()) c->SetScreenMask(enabled_, message_, target_);
}

}  // namespace uni
