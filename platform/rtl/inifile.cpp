/*
 * Reads a hand-written settings file once, in the constructor, into a list of section/key/value
 * entries in file order and a list of section names. Every later read is a linear search that
 * ignores ASCII case, so the first matching entry answers. Integer and boolean reads use the same
 * lookup, then TryStrToInt, and fall back to the caller's default on any failure.
 */
#include "inifile.h"

#include <fstream>
#include <sstream>

#include "sysutils.h"

namespace rtl {

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // A leading UTF-8 byte order mark is dropped so the first line can still be recognised as a
  // comment or header.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::string section;
  bool inSection = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Trim also removes the '\r' that getline leaves on CRLF lines.
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      size_t e = t.find(']');
      // Without a closing ']' the rest of the line names the section.
      section = Trim(t.substr(1, e == std::string::npos ? std::string::npos : e - 1));
      inSection = true;
      sections_.push_back(section);
      continue;
    }
    // Key lines before the first header belong to no section and are dropped.
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    // Quotes are stripped after trimming, so blanks inside them survive, as in "  quoted  ".
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
    entries_.push_back({section, key, value});
  }
}

const TIniFile::Entry* TIniFile::Find(std::string_view section, std::string_view key) const {
  // Entries are scanned in file order, so a repeated key is answered by its first line.
  for (const Entry& e : entries_)
    if (SameText(e.section, section) && SameText(e.key, key)) return &e;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const Entry* e = Find(section, key);
  if (!e) {
    std::string d(def);
    // A default longer than the limit is cut the same way as values from the file.
    if (d.size() > kMaxValueLength) d.resize(kMaxValueLength);
    return d;
  }
  return e->value;
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const Entry* e = Find(section, key);
  if (!e) return def;
  int64_t v;
  if (!TryStrToInt(e->value, v)) return def;
  // Hexadecimal settings such as colours keep their 32-bit pattern.
  if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX)) return def;
  // "$FFFFFFFF" parses as 4294967295, which is in range, and the uint32 cast turns it into -1.
  // Anything wider than 32 bits returns def.
  return static_cast<int>(static_cast<uint32_t>(v));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Because this goes through ReadInteger, "yes" or "true" give def, and "0x0" is false.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  for (const auto& s : sections_)
    if (SameText(s, section)) return true;
  return false;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

}  // namespace rtl
