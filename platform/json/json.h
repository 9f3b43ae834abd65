// A small JSON layer for the card terminals: an object model with a writer of our own (the
// terminals' layout: CR LF, no blank after ":", "/" escaped) and a reader that takes one value
// from the front of a text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace jsonmodel {

// An object with string, integer and object members, kept in the order they were added.
class Object {
 public:
  Object& Add(std::string name, std::string value);
  Object& Add(std::string name, const char* value) { return Add(std::move(name), std::string(value)); }
  Object& Add(std::string name, int64_t value);
  Object& Add(std::string name, int value) { return Add(std::move(name), static_cast<int64_t>(value)); }
  Object& Add(std::string name, Object value);
  bool Empty() const { return members_.empty(); }

  // "{" CR LF, one member a line indented two blanks a level, "name":value, members separated by
  // "," CR LF, then CR LF and the "}" indented to the object's own level; "{}" when empty.
  std::string Write() const;

 private:
  void WriteTo(std::string& out, int level) const;
  struct Member {
    std::string name;
    std::string text;
    int64_t number = 0;
    std::shared_ptr<const Object> object;
    bool isText = false;
  };
  std::vector<Member> members_;
};

// A string value as the writer quotes it.
std::string Quote(std::string_view s);

// A value read from a text. Look-ups on anything but an object give an empty (null) value.
class Value {
 public:
  Value();
  explicit Value(const nlohmann::json& j);
  ~Value();
  Value(const Value& o);
  Value& operator=(const Value& o);

  bool IsObject() const;
  bool IsNull() const;
  bool Has(std::string_view name) const;
  Value Member(std::string_view name) const;

  // A string as it stands, an integer or a number as its decimal text, a Boolean as "true" or
  // "false"; null, an array, an object or a missing value as empty text.
  std::string AsText() const;
  // A JSON Boolean, or the strings "true"/"false" in any letter case; a number counts as true
  // unless it is zero. Anything else has no Boolean reading.
  std::optional<bool> AsBool() const;
  // An integral number, or a string holding a decimal integer (optional sign, digits).
  std::optional<int64_t> AsInt() const;

  std::string Text(std::string_view name) const { return Member(name).AsText(); }
  std::optional<bool> Bool(std::string_view name) const { return Member(name).AsBool(); }
  std::optional<int64_t> Int(std::string_view name) const { return Member(name).AsInt(); }

 private:
  std::unique_ptr<nlohmann::json> j_;
};

enum class ReadStatus {
  Complete,    // one whole value stands at the front of the text
  Incomplete,  // the text ends inside a value: more may come
  Invalid,     // the text cannot become a value whatever follows
};

struct ReadResult {
  ReadStatus status = ReadStatus::Incomplete;
  Value value;
  size_t end = 0;  // where the value ended in the text (Complete only)
};

// Skips the characters 0 to 32, then reads one value; what follows it is left alone.
ReadResult Read(std::string_view text);

}  // namespace jsonmodel
