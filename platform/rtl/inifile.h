// Read-only settings file: "[Section]" headers and "Key=Value" lines, the way the venue's settings
// file is written by hand. The system never writes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TIniFile {
 public:
  // A file that cannot be read behaves as an empty one: every key takes its default.
  explicit TIniFile(const std::string& fileName);

  const std::string& FileName() const { return fileName_; }

  // Sections and keys compare without regard to ASCII case; the first occurrence wins.
  // Values are trimmed, lose one pair of enclosing quotes and are cut to 2047 characters.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal, or hexadecimal with "0x"/"0X"/"$"; a missing key or text that does not parse gives def.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // An integer: 0 is false, any other number true; anything else gives def.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  static constexpr size_t kMaxValueLength = 2047;

 private:
  struct Entry {
    std::string section, key, value;
  };
  const Entry* Find(std::string_view section, std::string_view key) const;
  std::string fileName_;
  std::vector<Entry> entries_;
  std::vector<std::string> sections_;
};

}  // namespace rtl
