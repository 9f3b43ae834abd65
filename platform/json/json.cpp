#include "json.h"

#include <cmath>
#include <sstream>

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
Value::Value(const nlohmann::json& j) : j_(std::make_unique<nlohmann::json>(j)) {}
Value::~Value() = default;
Value::Value(const Value& o) : j_(std::make_unique<nlohmann::json>(*o.j_)) {}
Value& Value::operator=(const Value& o) {
  if (this != &o) *j_ = *o.j_;
  return *this;
}

bool Value::IsObject() const { return j_->is_object(); }
bool Value::IsNull() const { return j_->is_null(); }

bool Value::Has(std::string_view name) const {
  return j_->is_object() && j_->find(std::string(name)) != j_->end();
}

Value Value::Member(std::string_view name) const {
  if (!j_->is_object()) return Value();
  auto it = j_->find(std::string(name));
  return it == j_->end() ? Value() : Value(*it);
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

ReadResult Read(std::string_view text) {
  ReadResult r;
  size_t start = 0;
  // nlohmann skips blanks and line ends but not NUL.
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  if (start == text.size()) return r;  // nothing yet
  std::string rest(text.substr(start));
  std::istringstream in(rest);
  try {
    nlohmann::json j;
    in >> j;
    std::streamoff pos = in.tellg();
    size_t end = pos < 0 ? rest.size() : static_cast<size_t>(pos);
    // A number is known to end only at the character after it, which the reader has taken.
    if (j.is_number() && pos >= 0 && end > 0) {
      char last = rest[end - 1];
      bool numberChar = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' ||
                        last == '+' || last == '-';
      if (!numberChar) --end;
    }
    r.status = ReadStatus::Complete;
    r.value = Value(j);
    r.end = start + end;
  } catch (const nlohmann::json::parse_error& e) {
    // A text cut off inside a value fails at a byte past its end.
    r.status = e.byte > rest.size() ? ReadStatus::Incomplete : ReadStatus::Invalid;
  } catch (const std::exception&) {
    r.status = ReadStatus::Invalid;
  }
  return r;
}

}  // namespace jsonmodel
