#include "json.h"

#include <cmath>
#include <istream>
#include <streambuf>

#include <nlohmann/json.hpp>

namespace jsonmodel {

Object& Object::Add(std::string name, std::string value) {
  Member m;
  m.name = std::move(name);
  m.text = std::move(value);
  m.isText = true;
  members_.push_back(std::move(m));
  return *this;
}

Object& Object::Add(std::string name, int64_t value) {
  Member m;
  m.name = std::move(name);
  m.number = value;
  members_.push_back(std::move(m));
  return *this;
}

Object& Object::Add(std::string name, Object value) {
  Member m;
  m.name = std::move(name);
  m.object = std::make_shared<const Object>(std::move(value));
  members_.push_back(std::move(m));
  return *this;
}

std::string Quote(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      default:
        if (c < 32) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

void Object::WriteTo(std::string& out, int level) const {
  if (members_.empty()) {
    out += "{}";
    return;
  }
  out += "{\r\n";
  bool first = true;
  for (const Member& m : members_) {
    if (!first) out += ",\r\n";
    first = false;
    out.append(static_cast<size_t>(2 * (level + 1)), ' ');
    out += Quote(m.name);
    out += ':';
    if (m.object) m.object->WriteTo(out, level + 1);
    else if (m.isText) out += Quote(m.text);
    else out += std::to_string(m.number);
  }
  out += "\r\n";
  out.append(static_cast<size_t>(2 * level), ' ');
  out += '}';
}

std::string Object::Write() const {
  std::string out;
  WriteTo(out, 0);
  return out;
}

Value::Value() : j_(std::make_unique<nlohmann::json>()) {}
Value::Value(nlohmann::json&& j) : j_(std::make_unique<nlohmann::json>(std::move(j))) {}
Value::~Value() = default;
Value::Value(const Value& o) : j_(std::make_unique<nlohmann::json>(*o.j_)) {}
Value& Value::operator=(const Value& o) {
  if (this != &o) *j_ = *o.j_;
  return *this;
}

bool Value::IsObject() const { return j_->is_object(); }
bool Value::IsString() const { return j_->is_string(); }
bool Value::IsNull() const { return j_->is_null(); }

bool Value::Has(std::string_view name) const {
  return j_->is_object() && j_->find(std::string(name)) != j_->end();
}

Value Value::Member(std::string_view name) const {
  if (!j_->is_object()) return Value();
  auto it = j_->find(std::string(name));
  return it == j_->end() ? Value() : Value(nlohmann::json(*it));
}

std::string Value::AsText() const {
  const nlohmann::json& j = *j_;
  if (j.is_string()) return j.get<std::string>();
  if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
  if (j.is_number()) return j.dump();
  return {};
}

std::optional<bool> Value::AsBool() const {
  const nlohmann::json& j = *j_;
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number()) return j.get<double>() != 0;
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s == "true") return true;
    if (s == "false") return false;
  }
  return std::nullopt;
}

std::optional<int64_t> Value::AsInt() const {
  const nlohmann::json& j = *j_;
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (std::trunc(d) == d && std::fabs(d) < 9e18) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    if (i == s.size() || s.size() - i > 18) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return neg ? -v : v;
  }
  return std::nullopt;
}

namespace {

// Builds the value of a text as the library's parser walks it, refusing to open an array or an
// object below kMaxDepth: nothing deeper than that is ever built. With `uniqueKeys` a key named
// twice in one object stops it too.
class Builder {
 public:
  using json = nlohmann::json;
  Builder(json& root, bool uniqueKeys) : root_(root), uniqueKeys_(uniqueKeys) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(json::number_integer_t v) { return Put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return Put(v); }
  bool string(json::string_t& v) { return Put(std::move(v)); }
  bool binary(json::binary_t& v) { return Put(std::move(v)); }
  bool start_object(std::size_t) { return Open(json::value_t::object); }
  bool start_array(std::size_t) { return Open(json::value_t::array); }
  bool key(json::string_t& k) {
    json& top = *stack_.back();
    if (uniqueKeys_ && top.contains(k)) {
      duplicate_ = true;
      return false;
    }
    slot_ = &top[k];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const json::exception&) {
    errorAt_ = position;
    return false;
  }

  bool tooDeep() const { return tooDeep_; }
  bool duplicate() const { return duplicate_; }
  std::size_t errorAt() const { return errorAt_; }

 private:
  template <class V>
  json* Place(V&& v) {
    if (stack_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(json(std::forward<V>(v)));
      return &top.back();
    }
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }
  template <class V>
  bool Put(V&& v) {
    Place(std::forward<V>(v));
    return true;
  }
  bool Open(json::value_t t) {
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      tooDeep_ = true;
      return false;
    }
    stack_.push_back(Place(t));
    return true;
  }

  json& root_;
  std::vector<json*> stack_;
  json* slot_ = nullptr;
  const bool uniqueKeys_;
  bool tooDeep_ = false;
  bool duplicate_ = false;
  std::size_t errorAt_ = 0;
};

// The text as a stream without a copy of it; tells how far the parser has taken it.
class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view s) {
    char* b = const_cast<char*>(s.data());
    setg(b, b, b + s.size());
  }
  size_t Taken() const { return static_cast<size_t>(gptr() - eback()); }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \u escape at `i` (the backslash), or -1 when none stands there whole.
int EscapedUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int d = HexDigit(text[k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// A browser may leave half of an emoji in a field and escapes it as a lone surrogate: such a text
// stands for the replacement character rather than refuse the whole request. Each lone surrogate
// escape becomes "\uFFFD", of the same length, so every position in the text stays where it was.
// Null when the text has none (the usual case: no copy).
std::unique_ptr<std::string> WithoutLoneSurrogates(std::string_view text) {
  std::unique_ptr<std::string> fixed;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    int unit = EscapedUnit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;  // the escaped character, whatever it is, is not the start of another escape
      continue;
    }
    bool paired = false;
    if (unit <= 0xDBFF) {
      int next = EscapedUnit(text, i + 6);
      paired = next >= 0xDC00 && next <= 0xDFFF;
    }
    if (!paired) {
      if (!fixed) fixed = std::make_unique<std::string>(text);
      fixed->replace(i, 6, "\\uFFFD");
    }
    i += paired ? 11 : 5;
  }
  return fixed;
}

// Parses a value from the front of `text` (the library skips JSON blanks before it); `whole`
// asks that nothing but blanks follow it; `uniqueKeys` refuses a key named twice in one object.
// `taken`: how far the parser read.
ReadStatus ParseFront(std::string_view text, bool whole, bool uniqueKeys, nlohmann::json& out, size_t& taken) {
  out = nullptr;
  ViewBuf buf(text);
  std::istream in(&buf);
  Builder b(out, uniqueKeys);
  bool ok;
  try {
    ok = nlohmann::json::sax_parse(in, &b, nlohmann::json::input_format_t::json, whole);
  } catch (const std::exception&) {
    ok = false;
  }
  taken = buf.Taken();
  if (ok) return ReadStatus::Complete;
  out = nullptr;
  if (b.tooDeep()) return ReadStatus::TooDeep;
  if (b.duplicate()) return ReadStatus::Invalid;
  // A text cut off inside a value fails at a character past its end.
  return b.errorAt() > text.size() ? ReadStatus::Incomplete : ReadStatus::Invalid;
}

}  // namespace

ReadResult Read(std::string_view text) {
  ReadResult r;
  size_t start = 0;
  // The parser skips blanks and line ends but not NUL.
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  if (start == text.size()) return r;  // nothing yet
  std::string_view rest = text.substr(start);
  nlohmann::json j;
  size_t end = 0;
  r.status = ParseFront(rest, false, true, j, end);
  if (r.status != ReadStatus::Complete) return r;
  // A number is known to end only at the character after it, which the parser has taken.
  if (j.is_number() && end > 0) {
    char last = rest[end - 1];
    bool numberChar = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' ||
                      last == '+' || last == '-';
    if (!numberChar) --end;
  }
  r.value = Value(std::move(j));
  r.end = start + end;
  return r;
}

ReadStatus Parse(std::string_view text, nlohmann::json& out) {
  size_t taken = 0;
  std::unique_ptr<std::string> fixed = WithoutLoneSurrogates(text);
  return ParseFront(fixed ? std::string_view(*fixed) : text, true, false, out, taken);
}

void FrontScan::Feed(std::string_view piece) {
  for (char ch : piece) {
    if (ended_ || tooDeep_) return;
    unsigned char c = static_cast<unsigned char>(ch);
    switch (kind_) {
      case Kind::None:
        if (c <= 32) break;
        if (c == '{' || c == '[') {
          kind_ = Kind::Container;
          depth_ = 1;
        } else if (c == '"') {
          kind_ = Kind::String;
          inString_ = true;
        } else {
          kind_ = Kind::Scalar;
        }
        break;
      case Kind::String:
        if (escape_) escape_ = false;
        else if (c == '\\') escape_ = true;
        else if (c == '"') ended_ = true;
        break;
      case Kind::Container:
        if (inString_) {
          if (escape_) escape_ = false;
          else if (c == '\\') escape_ = true;
          else if (c == '"') inString_ = false;
        } else if (c == '"') {
          inString_ = true;
        } else if (c == '{' || c == '[') {
          if (++depth_ > kMaxDepth) tooDeep_ = true;
        } else if (c == '}' || c == ']') {
          if (--depth_ == 0) ended_ = true;
        }
        break;
      case Kind::Scalar:
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
              c == '-'))
          ended_ = true;
        break;
    }
  }
}

}  // namespace jsonmodel
