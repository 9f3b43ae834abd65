#include "core/common.h"

#include <wctype.h>
#include <locale.h>

#include "platform/rtl/sysutils.h"

namespace {

constexpr char kApostrophe = '\'';
constexpr std::string_view kBarcodeExists =
    " exists(select p.idcommodity from COMMODITY_BARCODE p where p.idcommodity=a.idkey and p.barcode ";

// The typed text as an SQL string literal. The engine reads a NUL as the end of the whole
// statement, so a NUL cannot stay inside the literal: it is spliced in as ascii_char(0), which
// keeps the text's meaning and the statement whole.
std::string Literal(std::string_view text) {
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t nul = text.find('\0', from);
    out += QuoteSQLText(text.substr(from, nul == std::string_view::npos ? nul : nul - from), kApostrophe);
    if (nul == std::string_view::npos) return out;
    out += " || ascii_char(0) || ";
    from = nul + 1;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters, not bytes: a typed entry is UTF-8 and a Cyrillic letter is one character.
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}


// Upper-cases every letter, Cyrillic and accented Latin included, as the goods names are stored
// in any of the venue's languages. Bytes that are not valid UTF-8 pass unchanged.
std::string UnicodeUpperCase(std::string_view s) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return rtl::UpperCase(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    bool valid = len != 0 && i + len <= s.size();
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!valid) {
      out += s[i];
      ++i;
      continue;
    }
    rtl::AppendUtf8(out, static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8)));
    i += len;
  }
  return out;
}

std::string Separator(std::string_view condition) {
  return rtl::Trim(condition).empty() ? std::string() : std::string(" or ");
}

bool PassesDigitTest(std::string_view text, int digitTest) {
  switch (digitTest) {
    case sdDigitsOnly:
      return IsDigitsOnly(text);
    case sdNoDigits:
      return HasNoDigits(text);
    default:
      return true;
  }
}

}  // namespace

bool IsWeightBarcode(std::string_view text) {
  return text.starts_with("29") && CharCount(text) == 13;
}

std::string QuoteSQLText(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (char c : text) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

bool IsDigitsOnly(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool HasNoDigits(std::string_view text) {
  for (char c : text) {
    if (IsDigit(c)) return false;
  }
  return true;
}

bool IsEANShape(std::string_view text) {
  return IsDigitsOnly(text) && (text.size() == 13 || text.size() == 8);
}

std::string WeightBarcodeCode(std::string_view text) {
  if (!IsEANShape(text)) return {};
  int value = 0;
  for (char c : text.substr(2, 5)) value = value * 10 + (c - '0');
  return std::to_string(value);
}

std::string FieldCondition(std::string_view condition, std::string_view column,
                           std::string_view text, bool enabled, int mode, int digitTest) {
  const std::string sep = Separator(condition);
  if (!enabled || !PassesDigitTest(text, digitTest)) return {};
  std::string clause = sep;
  switch (mode) {
    case soEqual:
      clause.append(column).append("=").append(Literal(text));
      break;
    case soUpperLike:
      clause.append(" Upper(").append(column).append(") like ");
      clause.append(Literal(UnicodeUpperCase(text) + "%"));
      break;
    case soContaining:
      clause.append(column).append(" containing ").append(Literal(text));
      break;
    default:
      return {};
  }
  return clause;
}

std::string BarcodeTableCondition(std::string_view condition, std::string_view text, bool enabled,
                                  int mode, int digitTest) {
  const std::string sep = Separator(condition);
  if (!enabled || !PassesDigitTest(text, digitTest)) return {};
  std::string clause = sep;
  clause.append(kBarcodeExists);
  switch (mode) {
    case soEqual:
      clause.append("=").append(Literal(text));
      break;
    case soUpperLike:
      clause.append(" like ").append(Literal(std::string(text) + "%"));
      break;
    case soContaining:
      clause.append(" containing ").append(Literal(text));
      break;
    default:
      return {};
  }
  clause.append(")");
  return clause;
}

std::string BuildSearchCondition(std::string_view text) {
  if (IsWeightBarcode(text)) {
    // A scale label carries the item's code in characters 3 to 7; the rest is weight and check
    // digit, so such a label never matches a stored barcode.
    return " and A.Code1=" + Literal(WeightBarcodeCode(text));
  }
  std::string condition;
  condition += FieldCondition(condition, " a.Code1", text, true, soEqual, sdDigitsOnly);
  condition += FieldCondition(condition, " a.Text", text, true, soContaining, sdNoDigits);
  condition += FieldCondition(condition, " A.Barcode", text, true, soEqual, sdDigitsOnly);
  condition += BarcodeTableCondition(condition, text, true, soEqual, sdDigitsOnly);
  if (condition.empty()) {
    // Text that mixes digits with other characters ("Cola 0.5") fits none of the clauses above;
    // it is a piece of a name, so search the names rather than return every item.
    condition += FieldCondition(condition, " a.Text", text, true, soContaining, -1);
  }
  if (condition.empty()) return {};
  return " and (" + condition + ")";
}

std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

int ShareOfWidth(int width, int percent) {
  const long long exact = static_cast<long long>(width) * percent;  // hundredths of a pixel
  long long q = exact / 100, r = exact % 100;
  if (r < 0) {
    r += 100;
    --q;
  }
  if (r > 50 || (r == 50 && q % 2 != 0)) ++q;
  return static_cast<int>(q);
}
