/*
 * Fits UTF-8 texts to the open connection's character set before they go into SQL, by dropping
 * Hungarian accents or by marking characters with '?', and builds a dataset's insert and update
 * statements. Both fitting functions try the whole text first and fall back only when the
 * conversion throws.
 */
#include "core/dbtext.h"

#include <string_view>
#include <utility>

#include "platform/data/charset.h"

std::string DropHungarianAccents(const std::string& utf8) {
  static const std::pair<const char*, const char*> kFold[] = {
      {"á", "a"}, {"é", "e"}, {"í", "i"}, {"ó", "o"}, {"ö", "o"}, {"ő", "o"}, {"ú", "u"}, {"ü", "u"}, {"ű", "u"},
      {"Á", "A"}, {"É", "E"}, {"Í", "I"}, {"Ó", "O"}, {"Ö", "O"}, {"Ő", "O"}, {"Ú", "U"}, {"Ü", "U"}, {"Ű", "U"}};
  std::string out = utf8;
  for (const auto& [from, to] : kFold) {
    const std::string f(from);
    // Searching on from the replacement point is enough, because each replacement is one ASCII
    // letter that no pattern matches: 'főző' becomes 'fozo'.
    for (size_t at = out.find(f); at != std::string::npos; at = out.find(f, at)) out.replace(at, f.size(), to);
  }
  return out;
}

std::string FitToConnection(const fbdata::TpFIBDatabase& db, const std::string& utf8) {
  // Without a connection the character set is unknown, so the accents are always dropped.
  if (!db.Connected()) return DropHungarianAccents(utf8);
  try {
    db.ConnectionCharset().FromUtf8(utf8);
    return utf8;
  } catch (const std::exception&) {
    return DropHungarianAccents(utf8);
  }
}

namespace {

// Bytes of the UTF-8 character starting at `at`; 0 when the bytes there are no well-formed one.
size_t Utf8CharLength(const std::string& s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string FitToConnectionMarked(const fbdata::TpFIBDatabase& db, const std::string& utf8) {
  if (!db.Connected()) return utf8;
  const fbdata::Charset& set = db.ConnectionCharset();
  auto fits = [&](std::string_view text) {
    try {
      set.FromUtf8(text);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  if (fits(utf8)) return utf8;
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    size_t n = Utf8CharLength(utf8, at);
    // A byte that starts no well-formed character becomes one '?', and the scan resumes at the
    // next byte, so a cut-off three-byte sequence gives up to three marks.
    if (n == 0) {
      out += '?';
      ++at;
      continue;
    }
    std::string_view ch(utf8.data() + at, n);
    // ASCII characters are kept without a conversion test; longer ones are tested one by one.
    if (n == 1 || fits(ch)) out.append(ch);
    else out += '?';
    at += n;
  }
  return out;
}

namespace {

std::string JoinAssignments(const std::vector<std::string>& cols, bool asAssignments) {
  std::string out;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) out += ",\n  ";
    out += asAssignments ? cols[i] + " = :" + cols[i] : cols[i];
  }
  return out;
}

}  // namespace

std::string InsertStatement(const std::string& table, const std::vector<std::string>& cols) {
  std::string values;
  for (size_t i = 0; i < cols.size(); ++i) values += (i ? ", :" : ":") + cols[i];
  return "INSERT INTO " + table + " (\n  " + JoinAssignments(cols, false) + ")\nVALUES (\n  " + values + ")";
}

std::string UpdateStatement(const std::string& table, const std::vector<std::string>& cols) {
  // The row is found by the OLD_IDKEY parameter, so IDKEY itself can be changed when it is among
  // the columns.
  return "UPDATE " + table + " SET\n  " + JoinAssignments(cols, true) + "\nWHERE IDKEY = :OLD_IDKEY";
}
