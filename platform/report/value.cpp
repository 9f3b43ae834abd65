/*
 * Implements Value's text form, case-insensitive field lookup and ordering, and UTF-8 helpers for
 * layout. StripControls turns text into bytes fit for a printer. Columns and TakeColumns count and
 * cut text by code points. Wrap uses both to break text into lines no wider than a column count.
 */
#include "value.h"

#include <cmath>

namespace report {

// Null gives an empty string and numbers go through FloatToStr. A date uses the process short date
// format, and adds the long time only when it has a time part, since d == floor(d) means midnight.
std::string Value::ToString() const {
  if (IsNull()) return {};
  if (IsNumber()) return rtl::FloatToStr(Number());
  if (IsText()) return Text();
  const auto& fs = rtl::ProcessFormats();
  rtl::TDateTime d = Date();
  if (d == std::floor(d)) return rtl::FormatDateTime(fs.ShortDateFormat, d);
  return rtl::FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, d);
}

// The first field whose name matches, ignoring case, wins; -1 means no such field.
int Snapshot::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (rtl::SameText(fields[i], name)) return static_cast<int>(i);
  return -1;
}

// Only ASCII a-z are folded, so non-ASCII letters such as Cyrillic compare by byte and keep their
// case. When one string is a prefix of the other, the shorter one sorts first.
bool NoCase::operator()(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

namespace text {

namespace {

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when the bytes are not valid
// UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
size_t Decode(std::string_view s, size_t i, uint32_t& cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  uint32_t min;
  // The lead byte gives the length, its payload bits and the smallest code point that length may
  // encode. For example, C0 80 decodes to 0, which is below min 0x80, so it is rejected as
  // overlong.
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the string is invalid.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string StripControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t len = Decode(s, i, cp);
    // An invalid byte becomes one "?" and the scan moves on by one byte, so it picks up again at
    // the next valid sequence.
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    // Tab, line and paragraph breaks become a blank so a value cannot start a new printed line;
    // other C0 codes, DEL and C1 codes are dropped.
    if (cp == '\t' || cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 ||
        cp == 0x2028 || cp == 0x2029) {
      out += ' ';
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      // dropped: ESC, GS, DLE and the like are printer commands
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Counts every byte that is not a continuation byte, so each code point, and each stray invalid
// byte, takes one column.
size_t Columns(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Stops at the lead byte of code point n + 1, so the continuation bytes of the nth are kept; n = 0
// gives an empty view.
std::string_view TakeColumns(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return s.substr(0, i);
}

std::vector<std::string> Wrap(std::string_view s, size_t width) {
  std::vector<std::string> lines;
  // A zero width is treated as 1 so the loop always moves forward.
  if (width == 0) width = 1;
  // Trailing blanks never matter on paper; leading ones are the author's indentation.
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Example at width 19: "Борщ український з пампушками" has 29 columns. The head ends on a blank,
  // and the next character "п" is not a blank, so the cut moves back to that last blank. This
  // yields "Борщ український з", then "пампушками".
  while (Columns(s) > width) {
    std::string_view head = TakeColumns(s, width);
    size_t cut = head.size();
    // If the character right after the head is a blank, the head is already a whole-word line.
    bool atBlank = cut < s.size() && s[cut] == ' ';
    if (!atBlank) {
      size_t blank = head.rfind(' ');
      // A word longer than the column is split; otherwise the line ends at the last blank.
      if (blank != std::string_view::npos && head.find_first_not_of(' ') < blank) cut = blank;
    }
    std::string_view line = s.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    s.remove_prefix(cut);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  }
  // Empty or all-blank input still yields one empty line, so a blank template line prints.
  if (!s.empty() || lines.empty()) lines.emplace_back(s);
  return lines;
}

}  // namespace text

}  // namespace report
