// The first control kinds. A kind is one class here (props, events, value) and one renderer in
// the browser client.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/web/ui/control.h"

namespace uni {

class TUniImageList;

enum TUniIconAlign { iaLeft, iaTop };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
const char* AlignmentName(TAlignment a);

// Buttons. `UI` is the button's look: normal, back, forward, round, action, decline, confirm.
class TUnimButton : public TUniControl {
 public:
  explicit TUnimButton(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "button"; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  const std::string& UI() const { return ui_; }
  void SetUI(const std::string& v);
  const std::string& IconCls() const { return icon_; }
  void SetIconCls(const std::string& v);
  // A button with a modal result closes its form with it after its handler, unless that threw.
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int v);

  // The text on the button's corner ("" none).
  const std::string& BadgeText() const { return badge_; }
  void SetBadgeText(const std::string& v);
  bool FontBold() const { return fontBold_; }
  void SetFontBold(bool v);
  // "#rrggbb", or "" for the theme's colour; anything else throws EUniError.
  const std::string& FontColor() const { return fontColor_; }
  void SetFontColor(const std::string& v);
  // The picture: entry `ImageIndex` of `Images` (-1 or no list: none).
  TUniImageList* Images() const { return images_; }
  void SetImages(TUniImageList* list);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  TUniIconAlign IconAlign() const { return iconAlign_; }
  void SetIconAlign(TUniIconAlign a);

  TNotifyEvent OnClick;
  // As if the user had tapped it (the Enter key of an edit "clicks" a button this way).
  void Click();

  bool HandleEvent(const std::string& kind, const json& args) override;
  void RenderProps(json& props) const override;
  void EventKinds(std::vector<std::string>& kinds) const override;

 private:
  std::string PictureUrl() const;
  std::string caption_;
  std::string ui_ = "normal";
  std::string icon_;
  int modalResult_ = 0;
  std::string badge_;
  bool fontBold_ = false;
  std::string fontColor_;
  TUniImageList* images_ = nullptr;
  int imageIndex_ = -1;
  TUniIconAlign iconAlign_ = iaLeft;
};

class TUnimBitBtn : public TUnimButton {
 public:
  using TUnimButton::TUnimButton;
};

// Labels: the caption is markup by design (captions carry font tags).
class TUnimLabel : public TUniControl {
 public:
  explicit TUnimLabel(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "label"; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  void RenderProps(json& props) const override;

 private:
  std::string caption_;
  TAlignment alignment_ = taLeftJustify;
};

// Text edits; a PasswordChar other than 0 hides the typed characters.
class TUnimEdit : public TUniControl {
 public:
  explicit TUnimEdit(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "edit"; }

  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  void Clear() { SetText(""); }
  const std::string& EmptyText() const { return emptyText_; }
  void SetEmptyText(const std::string& v);
  const std::string& FieldLabel() const { return fieldLabel_; }
  void SetFieldLabel(const std::string& v);
  // The label's width in pixels (0: the theme's, above the input).
  int FieldLabelWidth() const { return fieldLabelWidth_; }
  void SetFieldLabelWidth(int v);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int v);

  // The keys OnKeyUp hears (key codes; empty: every key). The browser sends no other key-up, and
  // sends the field's text with the ones it does: a scanner's Enter finds the whole barcode.
  const std::vector<int>& KeyUpKeys() const { return keyUpKeys_; }
  void SetKeyUpKeys(std::vector<int> keys);

  std::function<void(TUniControl* Sender, int Key)> OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  bool HandleEvent(const std::string& kind, const json& args) override;
  bool ApplyValue(const json& value) override;
  void RenderProps(json& props) const override;
  void EventKinds(std::vector<std::string>& kinds) const override;

 private:
  std::vector<int> keyUpKeys_;
  std::string text_;
  std::string emptyText_;
  std::string fieldLabel_;
  int fieldLabelWidth_ = 0;
  char passwordChar_ = 0;
  bool readOnly_ = false;
  int maxLength_ = 0;
};

}  // namespace uni
