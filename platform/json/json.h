// The JSON layer: the one reader of every JSON text the server takes from outside (the browsers'
// Ajax requests, the card terminals' replies, the client's file list), an object model for the
// terminals' replies, and a writer of our own for the terminals' requests (CR LF, no blank after
// ":", "/" escaped).
//
// The reader refuses a text that nests arrays and objects deeper than kMaxDepth before it builds
// anything that deep. Every value built from outside is therefore shallow, so copying, comparing,
// writing and freeing one (which the JSON library does recursively) stays within a few dozen
// levels, whatever a peer sends.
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

// The deepest nesting of arrays and objects that a text from outside may have.
constexpr int kMaxDepth = 64;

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

enum class ReadStatus {
  Complete,    // one whole value stands at the front of the text
  Incomplete,  // the text ends inside a value: more may come
  Invalid,     // the text cannot become a value whatever follows
  TooDeep,     // the text nests deeper than kMaxDepth: refused whatever follows
};

struct ReadResult;

// A value read from a text (so never deeper than kMaxDepth). Look-ups on anything but an object
// give an empty (null) value.
class Value {
 public:
  Value();
  ~Value();
  Value(const Value& o);
  Value& operator=(const Value& o);

  bool IsObject() const;
  bool IsString() const;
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
  // Only the reader makes values from JSON, so none is deeper than it allows.
  explicit Value(nlohmann::json&& j);
  friend ReadResult Read(std::string_view text);
  std::unique_ptr<nlohmann::json> j_;
};

struct ReadResult {
  ReadStatus status = ReadStatus::Incomplete;
  Value value;
  size_t end = 0;  // where the value ended in the text (Complete only)
};

// Skips the characters 0 to 32, then reads one value; what follows it is left alone. A key named
// twice in one object, at any depth, makes the text Invalid: a peer's message has one reading,
// not the one its last copy of a key gives.
ReadResult Read(std::string_view text);

// Reads a whole text (JSON blanks around it allowed) as one value into `out`. Anything but
// Complete leaves `out` null. A browser's text: the escape of a lone surrogate (half of a
// character left in a field) reads as U+FFFD. (Read takes a terminal's reply as written.)
ReadStatus Parse(std::string_view text, nlohmann::json& out);

// Follows a text as it arrives, piece by piece, just far enough to tell when the value at its
// front may have ended, or nests too deep already. A receiver reads the text again only then (or
// when it has grown a lot), so a peer that trickles a large value costs work in proportion to its
// size, not to its size times the number of pieces.
class FrontScan {
 public:
  void Reset() { *this = FrontScan(); }
  void Feed(std::string_view piece);
  // The front value has come to a point where it may be whole: its outermost bracket closed,
  // its string ended, or a character that ends a number or word followed it.
  bool MayHaveEnded() const { return ended_; }
  bool TooDeep() const { return tooDeep_; }

 private:
  enum class Kind { None, Container, String, Scalar };
  Kind kind_ = Kind::None;
  int depth_ = 0;
  bool inString_ = false;
  bool escape_ = false;
  bool ended_ = false;
  bool tooDeep_ = false;
};

}  // namespace jsonmodel
