// Text crosses the connection in its lc_ctype; inside the program every string is UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace fbdata {

class Charset {
 public:
  // `name` is a Firebird character set name (WIN1251, UTF8, NONE, WIN1250, ISO8859_1, ...).
  // Throws EDatabaseError for a name it cannot convert.
  static std::shared_ptr<const Charset> ForName(std::string_view name);

  virtual ~Charset() = default;
  const std::string& Name() const { return name_; }
  // Bytes of the connection's set into UTF-8. Bytes that have no meaning there become U+FFFD.
  virtual std::string ToUtf8(std::string_view bytes) const = 0;
  // UTF-8 into the connection's set. A character the set lacks raises EFIBError with the
  // engine's transliteration codes and a message naming the character.
  virtual std::string FromUtf8(std::string_view utf8) const = 0;
  // Bytes one character may take (for field sizes in characters).
  virtual int MaxBytesPerChar() const { return 1; }

 protected:
  explicit Charset(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// Number of characters of a UTF-8 text, and its first `n` characters.
size_t Utf8Length(std::string_view s);
// Upper case of the letters the venues' languages use (Latin, Latin-1, Latin Extended-A,
// Cyrillic); other characters stay as they are.
std::string Utf8Upper(std::string_view s);
std::string Utf8Left(std::string_view s, size_t n);

}  // namespace fbdata
