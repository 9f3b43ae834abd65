/*
 * Implements buttons, labels and edits on top of the base control. Setters store a value and pass
 * it to Changed, RenderProps adds the kind's props to the base ones, and EventKinds lists the
 * events the browser should send back. Browser traffic comes in through HandleEvent for events and
 * ApplyValue for typed text. A button click may also close its form with a modal result.
 */
#include "platform/web/ui/controls.h"

#include "platform/data/charset.h"

#include "platform/web/ui/form.h"
#include "platform/web/session/session.h"
#include "platform/web/ui/pictures.h"

namespace uni {

// ---------------------------------------------------------------- button

void TUnimButton::SetCaption(const std::string& v) {
  caption_ = v;
  Changed("caption", v);
}
void TUnimButton::SetUI(const std::string& v) {
  ui_ = v;
  Changed("ui", v);
}
void TUnimButton::SetIconCls(const std::string& v) {
  icon_ = v;
  Changed("icon", v);
}
// No prop is sent here: the modal result only changes whether clicks are wanted, so the event
// kinds go again.
void TUnimButton::SetModalResult(int v) {
  modalResult_ = v;
  EventsChanged();
}

void TUnimButton::SetBadgeText(const std::string& v) {
  // Assigning the same text again sends nothing.
  if (badge_ == v) return;
  badge_ = v;
  Changed("badge", v);
}

void TUnimButton::SetFontBold(bool v) {
  if (fontBold_ == v) return;
  fontBold_ = v;
  Changed("fontBold", v);
}

void TUnimButton::SetFontColor(const std::string& v) {
  // The colour ends up in a style attribute: only the one shape that cannot carry anything else.
  bool ok = v.empty() || (v.size() == 7 && v[0] == '#' &&
                          v.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos);
  // The colour is refused before it is stored, so the old colour stays.
  if (!ok) throw EUniError("Not a colour: \"" + v + "\"");
  if (fontColor_ == v) return;
  fontColor_ = v;
  Changed("fontColor", v);
}

// Empty unless an image list is set and yields a picture for the index.
std::string TUnimButton::PictureUrl() const {
  const TUniPicture* p = images_ ? images_->Picture(imageIndex_) : nullptr;
  return p ? p->DataUrl() : std::string();
}

void TUnimButton::SetImages(TUniImageList* list) {
  images_ = list;
  Changed("picture", PictureUrl());
}

void TUnimButton::SetImageIndex(int index) {
  imageIndex_ = index;
  Changed("picture", PictureUrl());
}

void TUnimButton::SetIconAlign(TUniIconAlign a) {
  iconAlign_ = a;
  Changed("iconAlign", a == iaTop ? "top" : "left");
}

void TUnimButton::Click() {
  FormBusy busy(Form());
  if (OnClick) OnClick(this);
  // Reached only when the handler did not throw: a failed handler leaves the form open.
  if (modalResult_ != 0)
    if (TUnimForm* f = Form()) f->SetModalResult(modalResult_);
}

// Args are ignored. Click runs even without OnClick, so a modal result alone still closes the
// form.
bool TUnimButton::HandleEvent(const std::string& kind, const json&) {
  if (kind != "click") return false;
  Click();
  return true;
}

void TUnimButton::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["caption"] = caption_;
  p["ui"] = ui_;
  p["icon"] = icon_;
  p["badge"] = badge_;
  p["fontBold"] = fontBold_;
  p["fontColor"] = fontColor_;
  p["picture"] = PictureUrl();
  p["iconAlign"] = iconAlign_ == iaTop ? "top" : "left";
}

void TUnimButton::EventKinds(std::vector<std::string>& kinds) const {
  if (OnClick || modalResult_ != 0) kinds.push_back("click");
}

// ---------------------------------------------------------------- label

const char* AlignmentName(TAlignment a) {
  // taLeftJustify and any other value go as "left".
  return a == taCenter ? "center" : a == taRightJustify ? "right" : "left";
}

void TUnimLabel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Changed("alignment", AlignmentName(a));
}

void TUnimLabel::SetCaption(const std::string& v) {
  caption_ = v;
  Changed("caption", v);
}

void TUnimLabel::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["caption"] = caption_;
  p["alignment"] = AlignmentName(alignment_);
}

// ---------------------------------------------------------------- edit

void TUnimEdit::SetText(const std::string& v) {
  // Sends a text op even when the text is unchanged, unlike SetBadgeText.
  text_ = v;
  Changed("text", v);
}
void TUnimEdit::SetEmptyText(const std::string& v) {
  emptyText_ = v;
  Changed("emptyText", v);
}
void TUnimEdit::SetFieldLabel(const std::string& v) {
  fieldLabel_ = v;
  Changed("fieldLabel", v);
}
void TUnimEdit::SetFieldLabelWidth(int v) {
  fieldLabelWidth_ = v;
  Changed("fieldLabelWidth", v);
}
void TUnimEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  // Only whether a password char is set reaches the browser, not which char it is.
  Changed("password", c != 0);
}
void TUnimEdit::SetReadOnly(bool v) {
  readOnly_ = v;
  Changed("readOnly", v);
}
void TUnimEdit::SetMaxLength(int v) {
  maxLength_ = v;
  Changed("maxLength", v);
}

// Refused input leaves text_ unchanged. Length counts UTF-8 characters, not bytes: with maxLength
// 3, "héllo" becomes "hél". No set op follows, since the browser already shows the text.
bool TUnimEdit::ApplyValue(const json& value) {
  if (readOnly_ || !value.is_string()) return false;
  text_ = value.get<std::string>();
  // The browser stops typing at maxLength; a request that did not is cut the same way.
  if (maxLength_ > 0 && fbdata::Utf8Length(text_) > static_cast<size_t>(maxLength_))
    text_ = fbdata::Utf8Left(text_, static_cast<size_t>(maxLength_));
  return true;
}

void TUnimEdit::SetKeyUpKeys(std::vector<int> keys) {
  keyUpKeys_ = std::move(keys);
  Changed("keyUpKeys", keyUpKeys_);
}

bool TUnimEdit::HandleEvent(const std::string& kind, const json& args) {
  // A handled kind returns true even when WantsKey filters the key out; a kind whose handler is
  // unset returns false.
  if (kind == "keyup" && OnKeyUp) {
    const int key = KeyOf(args);
    if (WantsKey(keyUpKeys_, key)) OnKeyUp(this, key);
    return true;
  }
  if (kind == "enter" && OnEnter) {
    OnEnter(this);
    return true;
  }
  if (kind == "exit" && OnExit) {
    OnExit(this);
    return true;
  }
  return false;
}

void TUnimEdit::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["text"] = text_;
  p["emptyText"] = emptyText_;
  p["fieldLabel"] = fieldLabel_;
  p["fieldLabelWidth"] = fieldLabelWidth_;
  p["password"] = passwordChar_ != 0;
  p["readOnly"] = readOnly_;
  p["maxLength"] = maxLength_;
  p["keyUpKeys"] = keyUpKeys_;
}

// CheckEvents compares whole vectors, so the order here must stay the same from call to call.
void TUnimEdit::EventKinds(std::vector<std::string>& kinds) const {
  if (OnKeyUp) kinds.push_back("keyup");
  if (OnEnter) kinds.push_back("enter");
  if (OnExit) kinds.push_back("exit");
}

}  // namespace uni
