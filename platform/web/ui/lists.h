// The nested list (a tree of groups, leaves tapped), menus that slide in with their items, and
// the screen mask component.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web/ui/control.h"

namespace uni {

class TUnimNestedList;
class TUniNativeImageList;

class TUniTreeNode {
 public:
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  void* Data = nullptr;  // the caller's; never freed by the list
  TUniTreeNode* Parent() const { return parent_; }
  int Level() const;
  int Count() const { return static_cast<int>(children_.size()); }
  TUniTreeNode* Item(int i) const;
  bool IsLeaf() const { return children_.empty(); }
  int Id() const { return id_; }

 private:
  friend class TUniTreeNodes;
  friend class TUnimNestedList;
  TUnimNestedList* list_ = nullptr;
  TUniTreeNode* parent_ = nullptr;
  std::string text_;
  int id_ = 0;
  std::vector<TUniTreeNode*> children_;
};

// All nodes of a list, in the order they were added.
class TUniTreeNodes {
 public:
  explicit TUniTreeNodes(TUnimNestedList* list) : list_(list) {}
  // A child of `parent` (null: a top-level node) at the end of its siblings.
  TUniTreeNode* AddChild(TUniTreeNode* parent, const std::string& text, void* data = nullptr);
  TUniTreeNode* Add(TUniTreeNode* parent, const std::string& text, void* data = nullptr) {
    return AddChild(parent, text, data);
  }
  int Count() const { return static_cast<int>(all_.size()); }
  TUniTreeNode* Item(int i) const;
  TUniTreeNode* operator[](int i) const { return Item(i); }
  void Clear();

 private:
  friend class TUnimNestedList;
  TUnimNestedList* list_;
  std::vector<std::unique_ptr<TUniTreeNode>> all_;
  int nextId_ = 0;
};

class TUnimNestedList : public TUniControl {
 public:
  explicit TUnimNestedList(TUniControl* AOwner) : TUniControl(AOwner), nodes_(this) {}
  const char* Kind() const override { return "nestedList"; }
  TUniTreeNodes& Items() { return nodes_; }
  TUniTreeNode* Selected() const { return selected_; }
  void SetSelected(TUniTreeNode* node);

  TNotifyEvent OnLeafClick;

  bool HandleEvent(const std::string& kind, const json& args) override;
  void RenderProps(json& props) const override;
  void RenderDirty() override;
  void EventKinds(std::vector<std::string>& kinds) const override;

 private:
  friend class TUniTreeNodes;
  friend class TUniTreeNode;
  void TreeChanged();
  json NodesJson() const;
  TUniTreeNodes nodes_;
  TUniTreeNode* selected_ = nullptr;
};

class TUnimMenu;

class TUnimMenuItem {
 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  int MenuId() const { return menuId_; }
  void SetMenuId(int v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  // Position among the menu's items.
  int Index() const;

 private:
  friend class TUnimMenu;
  TUnimMenu* menu_ = nullptr;
  std::string caption_;
  int menuId_ = 0;
  bool visible_ = true;
  int imageIndex_ = -1;
};

enum TUniMenuSide { msBottom, msRight };

// A menu that slides in over the page while Visible; the user may dismiss it in the browser,
// which the server learns with the next request.
class TUnimMenu : public TUniControl {
 public:
  explicit TUnimMenu(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "menu"; }
  TUniMenuSide Side() const { return side_; }
  void SetSide(TUniMenuSide s);
  TUniNativeImageList* Images() const { return images_; }
  void SetImages(TUniNativeImageList* list);
  TUnimMenuItem* Add(const std::string& caption, int menuId = -1);
  int Count() const { return static_cast<int>(items_.size()); }
  TUnimMenuItem* Items(int i) const;
  void Clear();

  std::function<void(TUniControl* Sender, TUnimMenuItem* Item)> OnClick;

  bool ApplyValue(const json& value) override;
  bool HandleEvent(const std::string& kind, const json& args) override;
  void RenderProps(json& props) const override;
  void RenderDirty() override;
  void EventKinds(std::vector<std::string>& kinds) const override;

 private:
  friend class TUnimMenuItem;
  json ItemsJson() const;
  void ItemsChanged() { MarkDirty(); }
  std::vector<std::unique_ptr<TUnimMenuItem>> items_;
  TUniMenuSide side_ = msBottom;
  TUniNativeImageList* images_ = nullptr;
};

// A wait mask over a control (or a whole form) while a request started from the attached
// control (or any control of the attached form; by default the owner's form) runs.
class TUniScreenMask : public TUniControl {
 public:
  // Until it is attached to a control, the mask serves its owner's form.
  explicit TUniScreenMask(TUniControl* AOwner) : TUniControl(AOwner) { Apply(); }
  const char* Kind() const override { return "screenMask"; }
  bool MaskEnabled() const { return enabled_; }
  void SetMaskEnabled(bool v);
  const std::string& DisplayMessage() const { return message_; }
  void SetDisplayMessage(const std::string& v);
  TUniControl* AttachedControl() const { return attached_; }
  void SetAttachedControl(TUniControl* c);
  // Covered while the request runs; null: the attached control's form.
  TUniControl* TargetControl() const { return target_; }
  void SetTargetControl(TUniControl* c);

 private:
  void Apply();
  bool enabled_ = true;
  std::string message_;
  TUniControl* attached_ = nullptr;
  TUniControl* target_ = nullptr;
};

}  // namespace uni
