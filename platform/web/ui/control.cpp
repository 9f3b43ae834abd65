/*
 * Holds each control's server-side state and turns its changes into ops for the browser. A control
 * binds to the session that is current when it is made, joins its owner's components, and may be
 * parented into a tree of children. Render queues a create op built from RenderProps, sets
 * rendered_ and recurses into the children. From then on, setters emit set ops through Changed.
 * One destroy op drops a whole subtree in the browser, so Unrender only clears the flags.
 */
#include "platform/web/ui/control.h"

#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/uisession.h"

namespace uni {

// Any value other than the five named ones, alNone included, maps to "none".
const char* AlignName(TAlign a) {
  switch (a) {
    case alTop: return "top";
    case alBottom: return "bottom";
    case alLeft: return "left";
    case alRight: return "right";
    case alClient: return "client";
    default: return "none";
  }
}

// The id comes from the session with the prefix 'c'. The owner lists the control as a component,
// not as a child.
TUniControl::TUniControl(TUniControl* AOwner) : ui_(&UiSession::Current()), owner_(AOwner) {
  id_ = ui_->NewId('c');
  ui_->Register(this);
  if (owner_) owner_->components_.push_back(this);
}

TUniControl::~TUniControl() {
  destroying_ = true;
  // The browser drops the whole subtree with this one op.
  if (rendered_) ui_->AddOp({{"op", "destroy"}, {"id", id_}});
  // Clearing rendered_ down the tree before the deletes keeps the children's destructors from
  // queuing destroy ops of their own.
  Unrender();
  // Child controls go with their parent, owned components with their owner; each one takes
  // itself out of both lists.
  while (!children_.empty()) delete children_.back();
  while (!components_.empty()) delete components_.back();
  if (parent_) parent_->RemoveChild(this);
  if (owner_) owner_->RemoveComponent(this);
  ui_->Unregister(this);
}

void TUniControl::RemoveChild(TUniControl* c) {
  auto it = std::find(children_.begin(), children_.end(), c);
  if (it != children_.end()) children_.erase(it);
}

void TUniControl::RemoveComponent(TUniControl* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it != components_.end()) components_.erase(it);
}

void TUniControl::SetName(const std::string& name) {
  name_ = name;
  Changed("name", name);
}

// A rendered control that is moved is destroyed in the browser. If the new parent is rendered, the
// control is created again there with its current props and children; under an unrendered parent
// it waits for that parent's render. Null only detaches.
void TUniControl::SetParent(TUniControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    if (rendered_) {
      ui_->AddOp({{"op", "destroy"}, {"id", id_}});
      Unrender();
    }
    parent_->RemoveChild(this);
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    if (parent_->rendered_) Render();
  }
}

TUniControl* TUniControl::FindComponent(std::string_view name) const {
  for (TUniControl* c : components_)
    if (rtl::SameText(c->name_, name)) return c;
  return nullptr;
}

// Walks parent_, falling back to owner_ where there is no parent, and returns the first form it
// meets, this control included.
TUnimForm* TUniControl::Form() const {
  for (const TUniControl* c = this; c; c = c->parent_ ? c->parent_ : c->owner_)
    if (auto* f = dynamic_cast<const TUnimForm*>(c)) return const_cast<TUnimForm*>(f);
  return nullptr;
}

void TUniControl::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  Changed("visible", v);
}

void TUniControl::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  Changed("enabled", v);
}

void TUniControl::SetLeft(int v) {
  left_ = v;
  // The set flags make RenderProps send only geometry that was assigned; an unassigned value goes
  // as null.
  leftSet_ = true;
  Changed("left", v);
}
void TUniControl::SetTop(int v) {
  top_ = v;
  topSet_ = true;
  Changed("top", v);
}
void TUniControl::SetWidth(int v) {
  width_ = v;
  widthSet_ = true;
  measuredW_ = -1;
  Changed("width", v);
}
void TUniControl::SetHeight(int v) {
  height_ = v;
  heightSet_ = true;
  measuredH_ = -1;
  Changed("height", v);
}

// Example: with no measurement, an alTop control in a parent 300 wide reports 300 whatever width_
// holds, while an alLeft one returns width_.
int TUniControl::Width() const {
  if (measuredW_ >= 0) return measuredW_;
  if (parent_ && (align_ == alClient || align_ == alTop || align_ == alBottom)) return parent_->Width();
  return width_;
}

int TUniControl::Height() const {
  if (measuredH_ >= 0) return measuredH_;
  if (parent_ && (align_ == alClient || align_ == alLeft || align_ == alRight)) return parent_->Height();
  return height_;
}

void TUniControl::SetAlign(TAlign a) {
  if (align_ == a) return;
  align_ = a;
  Changed("align", AlignName(a));
}

void TUniControl::SetCls(const std::string& cls) {
  cls_ = cls;
  Changed("cls", cls);
}

// The target id is kept empty when there is no target, so RenderProps looks the form up again at
// render time. A disabled mask is sent as null.
void TUniControl::SetScreenMask(bool enabled, const std::string& message, TUniControl* target) {
  maskEnabled_ = enabled;
  maskMessage_ = message;
  maskTargetId_ = target ? target->Id() : std::string();
  json m = nullptr;
  if (enabled) {
    TUnimForm* f = Form();
    m = {{"text", message}, {"target", target ? target->Id() : (f ? f->Id() : id_)}};
  }
  Changed("mask", m);
}

// If the control is not rendered and has no form other than itself, the call does nothing.
void TUniControl::SetFocus() {
  if (rendered_) {
    ui_->AddOp({{"op", "focus"}, {"id", id_}});
  } else if (TUnimForm* f = Form(); f && f != this) {
    // A form not shown yet takes the focus to its first render.
    f->pendingFocus_ = id_;
  }
}

void TUniControl::MarkDirty() { ui_->MarkDirty(this); }

bool TUniControl::SetMeasuredSize(int w, int h) {
  bool changed = w != measuredW_ || h != measuredH_;
  measuredW_ = w;
  measuredH_ = h;
  return changed;
}

void TUniControl::CheckEvents() {
  std::vector<std::string> kinds;
  EventKinds(kinds);
  if (kinds == sentEvents_) return;
  sentEvents_ = kinds;
  ui_->EmitSet(id_, "events", kinds);
}

// Only parents are walked, not owners. The first form met decides, and a chain without a form
// gives false.
bool TUniControl::Live() const {
  for (const TUniControl* c = this; c; c = c->parent_) {
    if (!c->visible_ || !c->enabled_) return false;
    if (auto* f = dynamic_cast<const TUnimForm*>(c)) return f->Showing() && c->rendered_;
  }
  return false;
}

bool TUniControl::HandleEvent(const std::string&, const json&) { return false; }
bool TUniControl::ApplyValue(const json&) { return false; }

// sentEvents_ is mutable so this const method can record the kinds it sends, which lets
// CheckEvents skip an unchanged list.
void TUniControl::RenderProps(json& p) const {
  p["name"] = name_;
  p["visible"] = visible_;
  p["enabled"] = enabled_;
  p["left"] = leftSet_ ? json(left_) : json(nullptr);
  p["top"] = topSet_ ? json(top_) : json(nullptr);
  p["width"] = widthSet_ ? json(width_) : json(nullptr);
  p["height"] = heightSet_ ? json(height_) : json(nullptr);
  p["align"] = AlignName(align_);
  p["cls"] = cls_;
  std::vector<std::string> kinds;
  EventKinds(kinds);
  sentEvents_ = kinds;
  p["events"] = kinds;
  if (maskEnabled_) {
    TUnimForm* f = Form();
    p["mask"] = {{"text", maskMessage_},
                 {"target", !maskTargetId_.empty() ? maskTargetId_ : (f ? f->Id() : id_)}};
  }
}

void TUniControl::EventKinds(std::vector<std::string>&) const {}

// Before the first render nothing is sent, because the create op carries the current value.
void TUniControl::Changed(const char* key, json value) {
  if (rendered_) ui_->EmitSet(id_, key, std::move(value));
}

void TUniControl::EventsChanged() {
  if (!rendered_) return;
  std::vector<std::string> kinds;
  EventKinds(kinds);
  sentEvents_ = kinds;
  ui_->EmitSet(id_, "events", kinds);
}

// The parent's create op is queued before its children's, so each child names a parent id the
// browser already has.
void TUniControl::Render() {
  json props = json::object();
  RenderProps(props);
  ui_->AddOp({{"op", "create"},
              {"id", id_},
              {"kind", Kind()},
              {"parent", parent_ ? parent_->id_ : std::string()},
              {"props", std::move(props)}});
  rendered_ = true;
  // Handlers are often assigned after a control is parented: its events are checked once more
  // when the answer goes.
  ui_->MarkDirty(this);
  for (TUniControl* c : children_) c->Render();
}

void TUniControl::Unrender() {
  rendered_ = false;
  for (TUniControl* c : children_) c->Unrender();
}

// Example: 13 gives 13, while 70000, -5, 1.5 or a missing key give 0.
int KeyOf(const json& args) {
  const auto it = args.find("key");
  if (it == args.end()) return 0;
  // A key that is no number is a malformed request, refused as such (get throws), not key 0.
  const auto v = it->is_number_float() ? -1 : it->get<long long>();
  return v < 0 || v > 0xFFFF ? 0 : static_cast<int>(v);
}

bool WantsKey(const std::vector<int>& keys, int key) {
  return keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace uni
