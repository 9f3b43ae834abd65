// The base of everything on a form: identity, owner and parent, visibility, geometry, and the
// delta tracking that turns property changes into ops for the browser.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace uni {

using json = nlohmann::json;

class TUnimForm;
class UiSession;
class TUniControl;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TNotifyEvent = std::function<void(TUniControl* Sender)>;

// The key code of a key-up event's arguments (0 when there is none or it is no integer).
int KeyOf(const json& args);
// Whether a key-up handler that names its keys (none named: all) hears this one.
bool WantsKey(const std::vector<int>& keys, int key);

class TUniControl {
 public:
  // The owner frees the control (Delphi-style ownership); null owner: the caller frees it.
  explicit TUniControl(TUniControl* AOwner);
  virtual ~TUniControl();
  TUniControl(const TUniControl&) = delete;
  TUniControl& operator=(const TUniControl&) = delete;

  // The kind name the browser renders (PROTOCOL.md §5).
  virtual const char* Kind() const = 0;
  const std::string& Id() const { return id_; }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  TUniControl* Owner() const { return owner_; }
  TUniControl* Parent() const { return parent_; }
  void SetParent(TUniControl* parent);
  // Components this one owns, in creation order; children: controls laid out inside it.
  const std::vector<TUniControl*>& Components() const { return components_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  const std::vector<TUniControl*>& Controls() const { return children_; }
  int ControlCount() const { return static_cast<int>(children_.size()); }
  // An owned component by name, without regard to case; null when there is none.
  TUniControl* FindComponent(std::string_view name) const;
  // The form the control sits on (itself for a form).
  TUnimForm* Form() const;

  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);

  int Left() const { return left_; }
  void SetLeft(int v);
  int Top() const { return top_; }
  void SetTop(int v);
  // The size the browser measured when it reported one; otherwise the set size, or the parent's
  // for the dimensions an alignment takes from it.
  virtual int Width() const;
  void SetWidth(int v);
  virtual int Height() const;
  void SetHeight(int v);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  const std::string& Cls() const { return cls_; }
  void SetCls(const std::string& cls);

  // While a request started by an event of this control runs long, the browser covers `target`
  // (null: this control's form) with a mask and `message`.
  void SetScreenMask(bool enabled, const std::string& message = {}, TUniControl* target = nullptr);

  // Moves the keyboard focus here (the browser raises the enter event if one is wanted).
  void SetFocus();
  // Property changes are batched until the answer anyway; these only nest.
  void BeginUpdate() { ++updating_; }
  void EndUpdate() {
    if (updating_ > 0) --updating_;
  }

  // ---- for the form layer ----
  bool Rendered() const { return rendered_; }
  // Visible and enabled, all the way up to a form that is on screen.
  bool Live() const;
  // Runs an event the browser sent; false when the control has no such event.
  virtual bool HandleEvent(const std::string& kind, const json& args);
  // A value the user changed in the browser; false when the control takes none.
  virtual bool ApplyValue(const json& value);
  // Returns whether the size differs from the one known before.
  bool SetMeasuredSize(int w, int h);
  // Sends the event kinds again when they differ from what the browser has (a handler assigned
  // after the control went out, as with controls made at run time).
  void CheckEvents();
  // Props of the create op.
  virtual void RenderProps(json& props) const;
  // Called before the next answer for a control that marked itself dirty and is on screen
  // (content that many changes rebuild, such as a grid bound to a dataset, goes out once).
  virtual void RenderDirty() {}
  virtual void EventKinds(std::vector<std::string>& kinds) const;

 protected:
  // Records a changed prop for the browser when the control is on screen already.
  void Changed(const char* key, json value);
  void EventsChanged();
  void MarkDirty();
  UiSession& Ui() const { return *ui_; }

 private:
  friend class UiSession;
  friend class TUnimForm;
  void Render();
  void Unrender();
  void RemoveChild(TUniControl* c);
  void RemoveComponent(TUniControl* c);

  UiSession* ui_;
  std::string id_;
  std::string name_;
  TUniControl* owner_;
  TUniControl* parent_ = nullptr;
  std::vector<TUniControl*> components_;
  std::vector<TUniControl*> children_;
  int tag_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool leftSet_ = false, topSet_ = false, widthSet_ = false, heightSet_ = false;
  int measuredW_ = -1, measuredH_ = -1;
  TAlign align_ = alNone;
  std::string cls_;
  bool maskEnabled_ = false;
  std::string maskMessage_;
  std::string maskTargetId_;
  bool rendered_ = false;
  mutable std::vector<std::string> sentEvents_;
  bool destroying_ = false;
  int updating_ = 0;
};

const char* AlignName(TAlign a);

}  // namespace uni
