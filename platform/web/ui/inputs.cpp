/*
 * Parses and formats numbers that always use a "." decimal point, and dates in a picker format. It
 * also implements four form fields: number edit, memo, select and date picker. Each field renders
 * its state as props and accepts the value the browser sends through ApplyValue. ApplyValue
 * refuses a read-only field or a JSON value of the wrong type. When the number edit or date picker
 * fails to parse text, it resends its shown text through SendText so the browser reverts. Memo and
 * select hold a TUniStrings whose callback runs after every edit, and the number edit and memo
 * route keyup, enter and exit through the shared KeyEvents and KeyEventKinds helpers.
 */
#include "platform/web/ui/inputs.h"

#include <charconv>
#include <cmath>

namespace uni {

// ---------------------------------------------------------------- parsing

bool ParseDotNumber(std::string_view text, double& out) {
  std::string t = rtl::Trim(text);
  if (t.empty()) return false;
  // Skip one leading sign so the scan counts only digits and dots; a sign anywhere else fails the
  // scan.
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') ++digits;
    else if (t[k] == '.') ++dots;
    else return false;
  }
  // Rejects "." alone, "-" alone and "1.2.3" before from_chars, which would otherwise stop early
  // at the second dot.
  if (digits == 0 || dots > 1) return false;
  // from_chars refuses a leading '+' but accepts '-', so only '+' is removed: "+.5" becomes ".5".
  if (t[0] == '+') t.erase(0, 1);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The end-pointer check makes the whole text count, and out-of-range values fail through ec; out
  // is left unchanged on every failure.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string DotNumberText(double v) {
  char buf[64];
  // Plain to_chars gives the shortest text that parses back to the same value, e.g. 2.50 becomes
  // "2.5"; 64 bytes holds any double.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // Negative zero prints as "-0"; it is shown as "0".
  if (s == "-0") s = "0";
  return s;
}

namespace {

// The tokens of a picker format: fields and literal text, in order.
struct DateToken {
  char field;  // 'd', 'M', 'y' or 0 for a literal
  int width;   // 1 or 2 (d, M), 2 or 4 (y)
  std::string literal;
};

// A run of one letter becomes one field whose width is normalized: "y" and "yy" give 2, "yyy" and
// longer give 4, and "d" gives 1 while "dd" and longer give 2. For example, "dd.MM.yyyy" gives d2,
// ".", M2, ".", y4.
std::vector<DateToken> Tokens(const std::string& f) {
  std::vector<DateToken> out;
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c == 'd' || c == 'M' || c == 'y') {
      size_t j = i;
      while (j < f.size() && f[j] == c) ++j;
      int n = static_cast<int>(j - i);
      if (c == 'y') n = n >= 3 ? 4 : 2;
      else n = n >= 2 ? 2 : 1;
      out.push_back({c, n, {}});
      i = j;
    } else {
      // Adjacent non-field characters merge into one literal token; a new literal starts only at
      // the beginning or after a field.
      if (out.empty() || out.back().field) out.push_back({0, 0, {}});
      out.back().literal += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string FormatPickerDate(const std::string& format, rtl::TDateTime date) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  std::string out;
  for (const auto& t : Tokens(format)) {
    if (!t.field) {
      out += t.literal;
      continue;
    }
    // A two-digit year takes y % 100, so 2024 gives "24"; a four-digit field keeps the whole year.
    int v = t.field == 'd' ? d : t.field == 'M' ? m : (t.width == 2 ? y % 100 : y);
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < t.width) s.insert(0, "0");
    out += s;
  }
  return out;
}

bool ParsePickerDate(const std::string& format, std::string_view text, rtl::TDateTime& out) {
  // Starting at -1 makes a format without a day, month or year fail the range check after the
  // loop.
  int y = -1, m = -1, d = -1;
  size_t pos = 0;
  for (const auto& t : Tokens(format)) {
    if (!t.field) {
      // substr stops at the end of the text, so a text that is too short yields a shorter string
      // and the comparison fails.
      if (text.substr(pos, t.literal.size()) != t.literal) return false;
      pos += t.literal.size();
      continue;
    }
    // One-letter fields take one or two digits; the others exactly their width.
    size_t maxLen = static_cast<size_t>(t.width), minLen = t.width == 1 ? 1 : maxLen;
    // With "d.M.yy", the text "5.11.24" reads d as "5" (it stops at '.') and M as "11".
    if (t.width == 1) maxLen = 2;
    size_t n = 0;
    while (n < maxLen && pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') ++n;
    // At most four digits are read, so stoi cannot overflow here.
    if (n < minLen) return false;
    int v = std::stoi(std::string(text.substr(pos, n)));
    pos += n;
    if (t.field == 'd') d = v;
    else if (t.field == 'M') m = v;
    else y = t.width == 2 ? 2000 + v : v;
  }
  // Extra text after the last token is refused; a field that repeats in the format keeps its last
  // value.
  if (pos != text.size() || y < 1 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2000 is a leap year and 1900 is not, so "29.02.1900" fails the day check
  // below.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int dim = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > dim) return false;
  out = rtl::EncodeDate(y, m, d);
  return true;
}

// ---------------------------------------------------------------- strings

void TUniStrings::Add(const std::string& line) {
  lines_.push_back(line);
  // Each mutation calls changed_ once, after the list is updated, so the callback sees the new
  // content.
  changed_();
}
void TUniStrings::Insert(int index, const std::string& line) {
  // An out-of-range index is clamped: Insert(-5, …) prepends and Insert(100, …) appends.
  index = std::clamp(index, 0, Count());
  lines_.insert(lines_.begin() + index, line);
  changed_();
}
void TUniStrings::Delete(int index) {
  // An out-of-range Delete does nothing and does not call changed_.
  if (index < 0 || index >= Count()) return;
  lines_.erase(lines_.begin() + index);
  changed_();
}
void TUniStrings::Clear() {
  lines_.clear();
  changed_();
}
std::string TUniStrings::Text() const {
  std::string s;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // No trailing newline is added, so an empty list and a list of one empty line both give "".
    if (i) s += '\n';
    s += lines_[i];
  }
  return s;
}
void TUniStrings::SetText(const std::string& text) {
  lines_.clear();
  // Empty text leaves zero lines, while "a\n" gives two lines, "a" and "".
  if (!text.empty()) {
    size_t start = 0;
    for (;;) {
      size_t nl = text.find('\n', start);
      std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      // Only a single "\r" right before a split point is dropped, so "a\r\nb" gives "a" and "b".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  // changed_ runs once for the whole text, not once per line.
  changed_();
}

// ---------------------------------------------------------------- form field

void TUniFormField::SetFieldLabel(const std::string& v) {
  fieldLabel_ = v;
  Changed("fieldLabel", v);
}
void TUniFormField::SetFieldLabelWidth(int v) {
  fieldLabelWidth_ = v;
  Changed("fieldLabelWidth", v);
}
void TUniFormField::SetReadOnly(bool v) {
  readOnly_ = v;
  Changed("readOnly", v);
}
void TUniFormField::RenderProps(json& p) const {
  // Base props come first; subclasses call this before adding their own.
  TUniControl::RenderProps(p);
  p["fieldLabel"] = fieldLabel_;
  p["fieldLabelWidth"] = fieldLabelWidth_;
  p["readOnly"] = readOnly_;
}

namespace {

// Returns true only when the kind has a handler; a keyup counts as handled even when the key
// filter keeps keyUp from being called.
bool KeyEvents(const std::string& kind, const json& args, TUniControl* self,
               const std::function<void(TUniControl*, int)>& keyUp, const TNotifyEvent& enter,
               const TNotifyEvent& exit, const std::vector<int>& keys = {}) {
  if (kind == "keyup" && keyUp) {
    const int key = KeyOf(args);
    if (WantsKey(keys, key)) keyUp(self, key);
    return true;
  }
  if (kind == "enter" && enter) {
    enter(self);
    return true;
  }
  if (kind == "exit" && exit) {
    exit(self);
    return true;
  }
  return false;
}

// Lists only kinds with an assigned handler, matching what KeyEvents will handle.
void KeyEventKinds(std::vector<std::string>& kinds, bool keyUp, bool enter, bool exit) {
  if (keyUp) kinds.push_back("keyup");
  if (enter) kinds.push_back("enter");
  if (exit) kinds.push_back("exit");
}

}  // namespace

// ---------------------------------------------------------------- number edit

void TUnimNumberEdit::SetValue(double v) {
  value_ = v;
  // Clear keeps value_ at 0 with empty_ set, so Value() returns 0 while the shown text is "".
  empty_ = false;
  SendText();
}
void TUnimNumberEdit::Clear() {
  value_ = 0;
  empty_ = true;
  SendText();
}
void TUnimNumberEdit::SetEmptyText(const std::string& v) {
  emptyText_ = v;
  Changed("emptyText", v);
}
void TUnimNumberEdit::SetDecimals(int v) {
  decimals_ = v;
  // A negative value is sent as null, the same as RenderProps does.
  Changed("decimals", v < 0 ? json(nullptr) : json(v));
}
void TUnimNumberEdit::SetInputType(const std::string& v) {
  inputType_ = v;
  Changed("inputType", v);
}
void TUnimNumberEdit::SetInputMode(const std::string& v) {
  inputMode_ = v;
  Changed("inputMode", v);
}

std::string TUnimNumberEdit::ShownText() const { return empty_ ? std::string() : DotNumberText(value_); }

bool TUnimNumberEdit::TakeValue(std::optional<double> v) {
  // nullopt marks the edit blank.
  empty_ = !v;
  value_ = v.value_or(0);
  return true;
}

bool TUnimNumberEdit::ApplyValue(const json& value) {
  if (ReadOnly() || !value.is_string()) return false;
  const std::string text = value.get<std::string>();
  std::optional<double> v;
  double d = 0;
  // Whitespace-only text blanks the edit instead of failing the parse.
  if (!rtl::Trim(text).empty()) {
    if (!ParseDotNumber(text, d)) {
      SendText();  // the browser shows the value the server kept
      return false;
    }
    v = d;
  }
  // TakeValue is virtual; this class always accepts, and when a subclass refuses, the kept text is
  // resent.
  if (!TakeValue(v)) {
    SendText();
    return false;
  }
  return true;
}

void TUnimNumberEdit::SetKeyUpKeys(std::vector<int> keys) {
  keyUpKeys_ = std::move(keys);
  Changed("keyUpKeys", keyUpKeys_);
}

bool TUnimNumberEdit::HandleEvent(const std::string& kind, const json& args) {
  return KeyEvents(kind, args, this, OnKeyUp, OnEnter, OnExit, keyUpKeys_);
}

void TUnimNumberEdit::RenderProps(json& p) const {
  TUniFormField::RenderProps(p);
  p["value"] = ShownText();
  p["emptyText"] = emptyText_;
  p["decimals"] = decimals_ < 0 ? json(nullptr) : json(decimals_);
  p["inputType"] = inputType_;
  p["inputMode"] = inputMode_;
  p["keyUpKeys"] = keyUpKeys_;
}

void TUnimNumberEdit::EventKinds(std::vector<std::string>& kinds) const {
  KeyEventKinds(kinds, bool(OnKeyUp), bool(OnEnter), bool(OnExit));
}

// ---------------------------------------------------------------- memo

TUnimMemo::TUnimMemo(TUniControl* AOwner)
    : TUniFormField(AOwner), lines_([this] {
        // Lines changes made in code push the text to the browser, but applying_ suppresses this
        // while TakeText stores the browser's own text.
        if (!applying_) SendText();
      }) {}

void TUnimMemo::SetInputMode(const std::string& v) {
  inputMode_ = v;
  Changed("inputMode", v);
}

bool TUnimMemo::TakeText(const std::string& text) {
  applying_ = true;
  lines_.SetText(text);
  applying_ = false;
  return true;
}

bool TUnimMemo::ApplyValue(const json& value) {
  if (ReadOnly() || !value.is_string()) return false;
  if (!TakeText(value.get<std::string>())) {
    SendText();
    return false;
  }
  return true;
}

bool TUnimMemo::HandleEvent(const std::string& kind, const json& args) {
  return KeyEvents(kind, args, this, OnKeyUp, OnEnter, OnExit);
}

void TUnimMemo::RenderProps(json& p) const {
  TUniFormField::RenderProps(p);
  p["text"] = ShownText();
  p["inputMode"] = inputMode_;
}

void TUnimMemo::EventKinds(std::vector<std::string>& kinds) const {
  KeyEventKinds(kinds, bool(OnKeyUp), bool(OnEnter), bool(OnExit));
}

// ---------------------------------------------------------------- select

TUnimSelect::TUnimSelect(TUniControl* AOwner)
    : TUniFormField(AOwner), items_([this] {
        // When items shrink below the picked index, the pick is cleared; both items and index are
        // reported.
        if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
        Changed("items", ItemsJson());
        Changed("itemIndex", itemIndex_);
      }) {}

json TUnimSelect::ItemsJson() const {
  json a = json::array();
  for (int i = 0; i < items_.Count(); ++i) a.push_back(items_[i]);
  return a;
}

void TUnimSelect::SetItemIndex(int i) {
  // An out-of-range index becomes -1 (no pick) instead of being refused, and any free text is
  // dropped.
  if (i < -1 || i >= items_.Count()) i = -1;
  itemIndex_ = i;
  text_.clear();
  Changed("itemIndex", i);
}

std::string TUnimSelect::Text() const { return itemIndex_ >= 0 ? items_[itemIndex_] : text_; }

void TUnimSelect::SetText(const std::string& v) {
  // With duplicate items, the first match wins.
  for (int i = 0; i < items_.Count(); ++i)
    if (items_[i] == v) return SetItemIndex(i);
  // text_ is set after SetItemIndex, because SetItemIndex clears it.
  SetItemIndex(-1);
  text_ = v;
}

bool TUnimSelect::ApplyValue(const json& value) {
  if (ReadOnly() || !value.is_number_integer()) return false;
  long long i = value.get<long long>();
  // The browser must pick a real item; -1 is refused here, and no Changed is reported.
  if (i < 0 || i >= items_.Count()) return false;
  itemIndex_ = static_cast<int>(i);
  text_.clear();
  return true;
}

void TUnimSelect::RenderProps(json& p) const {
  TUniFormField::RenderProps(p);
  p["items"] = ItemsJson();
  p["itemIndex"] = itemIndex_;
}

// ---------------------------------------------------------------- date picker

void TUnimDatePicker::SetDate(rtl::TDateTime d) {
  // floor keeps whole days and drops any fractional part.
  date_ = std::floor(d);
  blank_ = false;
  SendText();
}
void TUnimDatePicker::Clear() {
  date_ = 0;
  blank_ = true;
  SendText();
}
void TUnimDatePicker::SetDateFormat(const std::string& v) {
  format_ = v;
  Changed("format", v);
  // Resends the shown text so it uses the new format.
  SendText();
}

std::string TUnimDatePicker::ShownText() const { return blank_ ? std::string() : FormatPickerDate(format_, date_); }

bool TUnimDatePicker::TakeDate(std::optional<rtl::TDateTime> d) {
  blank_ = !d;
  date_ = d.value_or(0);
  return true;
}

bool TUnimDatePicker::ApplyValue(const json& value) {
  if (ReadOnly() || !value.is_string()) return false;
  const std::string text = value.get<std::string>();
  std::optional<rtl::TDateTime> d;
  // Only an exactly empty string blanks the picker; unlike the number edit, " " goes to the parser
  // and fails.
  if (!text.empty()) {
    rtl::TDateTime v = 0;
    if (!ParsePickerDate(format_, text, v)) {
      SendText();
      return false;
    }
    d = v;
  }
  if (!TakeDate(d)) {
    SendText();
    return false;
  }
  return true;
}

bool TUnimDatePicker::HandleEvent(const std::string& kind, const json&) {
  if (kind != "change" || !OnChange) return false;
  OnChange(this);
  return true;
}

void TUnimDatePicker::RenderProps(json& p) const {
  TUniFormField::RenderProps(p);
  p["text"] = ShownText();
  p["format"] = format_;
}

void TUnimDatePicker::EventKinds(std::vector<std::string>& kinds) const {
  if (OnChange) kinds.push_back("change");
}

}  // namespace uni
