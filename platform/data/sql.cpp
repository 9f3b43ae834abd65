/*
 * Scans SQL text by hand to expand macros, turn named parameters into positional markers and trim
 * the SET list of an UPDATE. Each scan moves through the text with SkipNonCode, so quoted
 * literals, quoted identifiers and comments are copied or skipped whole. They are never searched
 * for markers, keywords, brackets or commas. Names compare without regard to case for ASCII
 * letters only. KeepAssignments runs ParseParams on each assignment to learn which parameters it
 * uses.
 */
#include "platform/data/sql.h"

#include <cctype>

namespace fbdata::sql {

bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// Only ASCII letters are upper-cased; bytes of other letters, such as Cyrillic, must match
// exactly.
static char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

namespace {

// When a quoted literal, quoted identifier or comment starts at i: the index just past it.
// Otherwise i itself.
size_t SkipNonCode(std::string_view s, size_t i) {
  char c = s[i];
  if (c == '\'' || c == '"') {
    size_t j = i + 1;
    while (j < s.size()) {
      if (s[j] == c) {
        // A doubled quote is an escaped quote inside the literal: 'it''s' stays one literal.
        if (j + 1 < s.size() && s[j + 1] == c) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    // An unclosed quote swallows the rest of the text.
    return s.size();
  }
  if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
    size_t j = s.find('\n', i);
    // A line comment ends before its newline, which is left to be treated as code.
    return j == std::string_view::npos ? s.size() : j;
  }
  if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
    size_t j = s.find("*/", i + 2);
    return j == std::string_view::npos ? s.size() : j + 2;
  }
  return i;
}

bool WordAt(std::string_view s, size_t i, std::string_view word) {
  if (i + word.size() > s.size()) return false;
  // Word boundaries are checked on both sides, so "SET" is not found inside "RESET" or "SETTINGS".
  if (i > 0 && IsIdentChar(s[i - 1])) return false;
  if (!SameName(s.substr(i, word.size()), word)) return false;
  return i + word.size() == s.size() || !IsIdentChar(s[i + word.size()]);
}

// Index of the next token (skipping blanks and comments) from i.
size_t NextToken(std::string_view s, size_t i) {
  while (i < s.size()) {
    if (std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
      continue;
    }
    if (s[i] == '-' || s[i] == '/') {
      size_t j = SkipNonCode(s, i);
      if (j != i) {
        i = j;
        continue;
      }
    }
    break;
  }
  return i;
}

// Where the body of an EXECUTE BLOCK starts (the "AS" keyword), or npos for other statements.
size_t ExecuteBlockBody(std::string_view s) {
  size_t i = NextToken(s, 0);
  if (!WordAt(s, i, "EXECUTE")) return std::string_view::npos;
  // 7 is the length of "EXECUTE". i then points to the next token, which must be BLOCK.
  i = NextToken(s, i + 7);
  if (!WordAt(s, i, "BLOCK")) return std::string_view::npos;
  // Brackets are counted so that an AS inside the parameter list is not taken for the body: in "(a
  // integer = cast(? as integer)) as" only the last AS is at depth 0.
  int depth = 0;
  for (i += 5; i < s.size();) {
    size_t j = SkipNonCode(s, i);
    if (j != i) {
      i = j;
      continue;
    }
    char c = s[i];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (depth == 0 && WordAt(s, i, "AS")) return i;
    ++i;
  }
  // A block with no top-level AS is scanned to its end.
  return s.size();
}

}  // namespace

// Macro syntax: "@@" name ["%" default] "@". The default runs to the next "@".
template <class OnMacro, class OnText>
static void ScanMacros(std::string_view s, OnMacro onMacro, OnText onText) {
  size_t i = 0, textStart = 0;
  while (i < s.size()) {
    size_t j = SkipNonCode(s, i);
    if (j != i) {
      i = j;
      continue;
    }
    // Example: "where @@W%1=1@ and" calls onText with "where ", then onMacro with name W and
    // default "1=1", and resumes at " and".
    if (s[i] == '@' && i + 1 < s.size() && s[i + 1] == '@') {
      size_t n = i + 2, e = n;
      while (e < s.size() && IsIdentChar(s[e])) ++e;
      // A lone "@@" not followed by a name is kept as plain text.
      if (e > n) {
        std::string_view name = s.substr(n, e - n), def;
        size_t end;
        if (e < s.size() && s[e] == '%') {
          size_t close = s.find('@', e + 1);
          if (close == std::string_view::npos) close = s.size();
          def = s.substr(e + 1, close - e - 1);
          end = close < s.size() ? close + 1 : close;
        } else if (e < s.size() && s[e] == '@') {
          end = e + 1;
        } else {
          // Without a closing @, the macro ends right after its name and the next character stays
          // text.
          end = e;
        }
        onText(s.substr(textStart, i - textStart));
        onMacro(name, def);
        i = textStart = end;
        continue;
      }
    }
    ++i;
  }
  onText(s.substr(textStart));
}

std::vector<Macro> FindMacros(std::string_view text) {
  std::vector<Macro> out;
  ScanMacros(
      text,
      [&](std::string_view name, std::string_view def) {
        // Later uses of a name, in any case, add nothing, so the first default is the one
        // reported.
        for (auto& m : out)
          if (SameName(m.name, name)) return;
        out.push_back({std::string(name), std::string(def)});
      },
      [](std::string_view) {});
  return out;
}

std::string ExpandMacros(std::string_view text,
                         const std::function<std::optional<std::string>(std::string_view)>& valueOf) {
  std::string out;
  out.reserve(text.size());
  ScanMacros(
      text,
      [&](std::string_view name, std::string_view def) {
        // Any value the callback returns replaces the macro; only nullopt falls back to the
        // default.
        if (auto v = valueOf(name))
          out += *v;
        else
          out += def;
      },
      [&](std::string_view t) { out += t; });
  return out;
}

Parsed ParseParams(std::string_view s) {
  Parsed p;
  p.text.reserve(s.size());
  // In an EXECUTE BLOCK the scan stops at AS and the body is appended unchanged below, so its
  // :variables stay PSQL variables.
  size_t limit = ExecuteBlockBody(s);
  if (limit == std::string_view::npos) limit = s.size();
  size_t i = 0;
  while (i < limit) {
    size_t j = SkipNonCode(s, i);
    if (j != i) {
      p.text.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    char c = s[i];
    // A marker needs an identifier character right after it, and a ':' directly after another ':'
    // starts none. Example: "a=:A and b=? and c=?A" gives "a=? and b=? and c=?" with params {"A",
    // "", "A"}.
    if ((c == ':' || c == '?') && i + 1 < s.size() && IsIdentChar(s[i + 1]) &&
        !(i > 0 && c == ':' && s[i - 1] == ':')) {
      size_t e = i + 1;
      while (e < s.size() && IsIdentChar(s[e])) ++e;
      p.params.emplace_back(s.substr(i + 1, e - i - 1));
      p.text += '?';
      i = e;
      continue;
    }
    if (c == '?') p.params.emplace_back();  // an unnamed marker keeps its place
    p.text += c;
    ++i;
  }
  p.text.append(s.substr(limit));
  return p;
}

std::vector<std::string> DistinctNames(const std::vector<std::string>& params) {
  std::vector<std::string> out;
  for (auto& n : params) {
    // Empty names come from unnamed ? markers and are skipped.
    if (n.empty()) continue;
    bool seen = false;
    for (auto& o : out)
      if (SameName(o, n)) {
        seen = true;
        break;
      }
    if (!seen) out.push_back(n);
  }
  return out;
}

std::string KeepAssignments(std::string_view s,
                            const std::function<bool(std::string_view param)>& keep) {
  size_t i = NextToken(s, 0);
  // Only text whose first token is UPDATE is touched; anything else comes back unchanged.
  if (!WordAt(s, i, "UPDATE")) return std::string(s);
  // Find SET and WHERE at the top level.
  size_t setPos = std::string_view::npos, wherePos = s.size();
  int depth = 0;
  // 6 is the length of "UPDATE". Only the first top-level SET counts, and only a WHERE after it
  // ends the list; without WHERE the list runs to the end of the text.
  for (size_t k = i + 6; k < s.size();) {
    size_t j = SkipNonCode(s, k);
    if (j != k) {
      k = j;
      continue;
    }
    char c = s[k];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (depth == 0) {
      if (setPos == std::string_view::npos && WordAt(s, k, "SET")) {
        setPos = k + 3;
      } else if (setPos != std::string_view::npos && WordAt(s, k, "WHERE")) {
        wherePos = k;
        break;
      }
    }
    ++k;
  }
  if (setPos == std::string_view::npos) return std::string(s);
  // Split the assignments at top-level commas.
  std::vector<std::string_view> parts;
  size_t start = setPos;
  depth = 0;
  // Commas inside brackets, as in a function call, do not split an assignment.
  for (size_t k = setPos; k < wherePos;) {
    size_t j = SkipNonCode(s, k);
    if (j != k) {
      k = j;
      continue;
    }
    char c = s[k];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (c == ',' && depth == 0) {
      parts.push_back(s.substr(start, k - start));
      start = k + 1;
    }
    ++k;
  }
  parts.push_back(s.substr(start, wherePos - start));
  std::string kept;
  for (auto part : parts) {
    Parsed pp = ParseParams(part);
    // An assignment without parameters is always kept.
    bool take = pp.params.empty();
    for (auto& n : pp.params)
      if (keep(n)) take = true;
    if (!take) continue;
    if (!kept.empty()) kept += ",";
    kept += part;
  }
  // No assignment left means no statement, given as an empty string.
  if (kept.empty()) return {};
  std::string out(s.substr(0, setPos));
  out += kept;
  if (wherePos < s.size()) {
    // Each part keeps its own spacing, and a space is added only when the last kept part ends
    // without one. For example, "update t set a=:A, b=:B where k=:K" with only B kept gives
    // "update t set b=:B where k=:K".
    if (!kept.empty() && !std::isspace(static_cast<unsigned char>(kept.back()))) out += ' ';
    out += s.substr(wherePos);
  }
  return out;
}

}  // namespace fbdata::sql
