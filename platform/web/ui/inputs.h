// Inputs beyond the plain edit: number edits, memos, selects and date pickers, and the checks
// that keep a value the browser sends out of a control it does not fit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/web/ui/control.h"

namespace uni {

// "12.5", " -3 ", ".5": a number with "." as the decimal point whatever the locale; false for
// anything else (a comma, grouping, letters, an empty text).
bool ParseDotNumber(std::string_view text, double& out);
// The shortest text that reads back as the same double, with ".".
std::string DotNumberText(double v);
// Dates in a picker's display format: dd, d, MM, M, yyyy, yy and literal separators.
std::string FormatPickerDate(const std::string& format, rtl::TDateTime date);
// Strict: the text must follow the format and name a real date.
bool ParsePickerDate(const std::string& format, std::string_view text, rtl::TDateTime& out);

// A list of text lines whose every change goes to its control.
class TUniStrings {
 public:
  explicit TUniStrings(std::function<void()> changed) : changed_(std::move(changed)) {}
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int i) const { return lines_.at(static_cast<size_t>(i)); }
  void Add(const std::string& line);
  void Insert(int index, const std::string& line);
  void Delete(int index);
  void Clear();
  // Lines joined with "\n"; assigning splits at "\n" (a "\r" before it is dropped).
  std::string Text() const;
  void SetText(const std::string& text);

 private:
  std::vector<std::string> lines_;
  std::function<void()> changed_;
};

// Fields with a label: the shared part of the inputs.
class TUniFormField : public TUniControl {
 public:
  using TUniControl::TUniControl;
  const std::string& FieldLabel() const { return fieldLabel_; }
  void SetFieldLabel(const std::string& v);
  int FieldLabelWidth() const { return fieldLabelWidth_; }
  void SetFieldLabelWidth(int v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  void RenderProps(json& props) const override;

 private:
  std::string fieldLabel_;
  int fieldLabelWidth_ = 0;
  bool readOnly_ = false;
};

class TUnimNumberEdit : public TUniFormField {
 public:
  explicit TUnimNumberEdit(TUniControl* AOwner) : TUniFormField(AOwner) {}
  const char* Kind() const override { return "numberEdit"; }

  double Value() const { return empty_ ? 0 : value_; }
  void SetValue(double v);
  bool IsBlank() const { return empty_; }
  void Clear();
  const std::string& EmptyText() const { return emptyText_; }
  void SetEmptyText(const std::string& v);
  // Client options: the most digits after the point (-1 none) and the input type ("any").
  int Decimals() const { return decimals_; }
  void SetDecimals(int v);
  const std::string& InputType() const { return inputType_; }
  void SetInputType(const std::string& v);
  // The input element's inputmode attribute ("decimal" asks phones for the decimal keypad).
  const std::string& InputMode() const { return inputMode_; }
  void SetInputMode(const std::string& v);
  // The keys OnKeyUp hears (key codes; empty: every key), as for TUnimEdit.
  const std::vector<int>& KeyUpKeys() const { return keyUpKeys_; }
  void SetKeyUpKeys(std::vector<int> keys);

  std::function<void(TUniControl* Sender, int Key)> OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  bool HandleEvent(const std::string& kind, const json& args) override;
  bool ApplyValue(const json& value) override;
  void RenderProps(json& props) const override;
  void EventKinds(std::vector<std::string>& kinds) const override;

 protected:
  // What the browser shows; data-aware edits show their field's text.
  virtual std::string ShownText() const;
  // A parsed value from the browser; false refuses it.
  virtual bool TakeValue(std::optional<double> v);
  void SendText() { Changed("value", ShownText()); }

 private:
  double value_ = 0;
  bool empty_ = true;  // a fresh edit shows nothing until a value is set
  std::string emptyText_;
  int decimals_ = -1;
  std::string inputType_;
  std::string inputMode_;
  std::vector<int> keyUpKeys_;
};

class TUnimMemo : public TUniFormField {
 public:
  explicit TUnimMemo(TUniControl* AOwner);
  const char* Kind() const override { return "memo"; }
  TUniStrings& Lines() { return lines_; }
  std::string Text() const { return lines_.Text(); }
  void SetText(const std::string& v) { lines_.SetText(v); }
  const std::string& InputMode() const { return inputMode_; }
  void SetInputMode(const std::string& v);

  std::function<void(TUniControl* Sender, int Key)> OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  bool HandleEvent(const std::string& kind, const json& args) override;
  bool ApplyValue(const json& value) override;
  void RenderProps(json& props) const override;
  void EventKinds(std::vector<std::string>& kinds) const override;

 protected:
  virtual std::string ShownText() const { return lines_.Text(); }
  virtual bool TakeText(const std::string& text);
  void SendText() { Changed("text", ShownText()); }

 private:
  TUniStrings lines_;
  bool applying_ = false;
  std::string inputMode_;
};

class TUnimSelect : public TUniFormField {
 public:
  explicit TUnimSelect(TUniControl* AOwner);
  const char* Kind() const override { return "select"; }
  TUniStrings& Items() { return items_; }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int i);
  // The picked item's text; setting a text that is no item keeps it as the text with no item
  // picked.
  std::string Text() const;
  void SetText(const std::string& v);

  bool ApplyValue(const json& value) override;
  void RenderProps(json& props) const override;

 private:
  json ItemsJson() const;
  TUniStrings items_;
  int itemIndex_ = -1;
  std::string text_;
};

class TUnimDatePicker : public TUniFormField {
 public:
  explicit TUnimDatePicker(TUniControl* AOwner) : TUniFormField(AOwner) {}
  const char* Kind() const override { return "datePicker"; }
  rtl::TDateTime Date() const { return date_; }
  void SetDate(rtl::TDateTime d);
  bool IsBlank() const { return blank_; }
  void Clear();
  const std::string& DateFormat() const { return format_; }
  void SetDateFormat(const std::string& v);

  TNotifyEvent OnChange;

  bool HandleEvent(const std::string& kind, const json& args) override;
  bool ApplyValue(const json& value) override;
  void RenderProps(json& props) const override;
  void EventKinds(std::vector<std::string>& kinds) const override;

 protected:
  virtual std::string ShownText() const;
  virtual bool TakeDate(std::optional<rtl::TDateTime> d);
  void SendText() { Changed("text", ShownText()); }

 private:
  rtl::TDateTime date_ = 0;
  bool blank_ = true;
  std::string format_ = "dd.MM.yyyy";
};

}  // namespace uni
