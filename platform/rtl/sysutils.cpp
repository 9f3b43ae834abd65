/*
 * Implements the run-time helpers on fixed rules rather than the operating system's locale:
 * ASCII-only trimming and casing, a strict integer parser, dates as days since 1899-12-30 with the
 * time of day as the fraction, and pattern-driven date and number formatting. Dates convert to and
 * from civil fields through day counts relative to the Unix epoch, shifted by kEpochShift.
 * FormatFloat splits a pattern into sections, parses the one it uses into a Section, rounds the
 * value with RoundDecimal and lays out the digits with Render.
 */
#include "sysutils.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/time.h>
#include <vector>

namespace rtl {

const TFormatSettings& ProcessFormats() {
  // The function-local static is built once, on the first call, and every caller shares that
  // object.
  static const TFormatSettings fs = [] {
    TFormatSettings f;
    f.CurrencyFormat = 3;
    f.DecimalSeparator = '.';
    f.ThousandSeparator = ' ';
    f.DateSeparator = '/';
    f.ShortDateFormat = "dd/MM/yyyy";
    f.TimeSeparator = ':';
    f.LongTimeFormat = "HH:mm:ss";
    f.ShortTimeFormat = "HH:mm:ss";
    return f;
  }();
  return fs;
}

// Any byte up to 32 counts, so tabs, CR/LF and other C0 controls are trimmed. UTF-8 bytes are all
// 0x80 or above and are never trimmed.
static bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlankOrControl(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlankOrControl(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  // Texts of different byte length never match; non-ASCII bytes must be identical.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The byte count (1 to 4) is chosen by range. U+0457 (below 0x800) becomes 0xC0|(0x457>>6) =
  // 0xD1 followed by 0x80|(0x457&0x3F) = 0x97.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool TryStrToInt(std::string_view s, int64_t& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  // A "$", "0x" or "0X" after the optional sign switches to base 16. A lone "0" stays decimal,
  // because the two-character test needs a following x.
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A text with nothing after the sign and prefix ("", "-", "$", "0x") is not a number.
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    // Only digits valid for the base are accepted; any other character, blanks included, rejects
    // the whole text.
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // This rejects the text before multiplying whenever v*base+d would exceed 64 bits.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (base == 10) {
    // The negative limit is one larger, so INT64_MIN parses; 0 - v wraps in unsigned arithmetic to
    // its two's-complement value.
    if (neg ? v > static_cast<uint64_t>(INT64_MAX) + 1 : v > static_cast<uint64_t>(INT64_MAX)) return false;
    out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  } else {
    // Hexadecimal keeps its bit pattern, so "$FFFFFFFF" is -1 for a 32-bit reader.
    out = static_cast<int64_t>(v);
    // The sign is applied after the bit pattern is taken, so "-$10" is -16.
    if (neg) out = -out;
  }
  return true;
}

int64_t StrToIntDef(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt(s, v) ? v : def;
}

// ---- dates ----

static int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls at the end. For 1970-01-01: y becomes 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

static void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // This is the inverse of DaysFromCivil. It shifts Unix days to a March-based count, splits it
  // into 400-year eras of 146097 days, recovers year, month and day, and moves January and
  // February into the next calendar year.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// TDateTime day 0 in Unix days is -25569, so EncodeDate(1970, 1, 1) = 0 - (-25569) = 25569.
static const int64_t kEpochShift = DaysFromCivil(1899, 12, 30);  // TDateTime 0 in Unix days

TDateTime EncodeDate(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                             kEpochShift);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  // The time is milliseconds of the day over 86400000. For example, 14:05:09.250 is 50709250 ms,
  // about 0.58691.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
}

// Splits a value into whole days and milliseconds of the day, carrying a rounded-up midnight.
static void Split(TDateTime dt, int64_t& days, int64_t& ms) {
  // floor is used rather than truncation, so -0.25 is day -1 plus 0.75 of a day.
  days = static_cast<int64_t>(std::floor(dt));
  ms = std::llround((dt - static_cast<double>(days)) * 86400000.0);
  // 0.99999999999 of a day is 86399999.999 ms, which llround makes 86400000. That becomes 0 ms of
  // the next day, so date and time decode consistently.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++days;
  }
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t days, ms;
  Split(dt, days, ms);
  CivilFromDays(days + kEpochShift, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec) {
  int64_t days, ms;
  Split(dt, days, ms);
  // All four fields come from the same rounded millisecond count that DecodeDate uses.
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime Now() {
  timeval tv{};
  // gettimeofday supplies the milliseconds; localtime_r turns the seconds into local calendar
  // fields.
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  tm lt{};
  localtime_r(&t, &lt);
  return EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) +
         EncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

TDateTime Date() { return std::floor(Now()); }

int DayOfWeek(TDateTime d) {
  int64_t days = static_cast<int64_t>(std::floor(d));
  // 1899-12-30 was a Saturday (7).
  int64_t r = ((days + 6) % 7 + 7) % 7;
  // Day 0 gives r = 6, so 7 (Saturday). The double modulo keeps r in 0..6 for negative days.
  // 2024-10-21 gives 2 (Monday).
  return static_cast<int>(r) + 1;
}

static const char* const kShortMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char* const kLongMonth[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
static const char* const kShortDay[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const kLongDay[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

static char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Zero-pads to at least width digits and never cuts, so year 12345 prints all five digits.
static std::string Pad(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

std::string FormatDateTime(std::string_view fmt, TDateTime dt, const TFormatSettings& fs) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(dt, y, mo, d);
  DecodeTime(dt, h, mi, s, ms);
  std::string out;
  // Set by an hour token and cleared by year, month, day and minute tokens. Separators, seconds,
  // milliseconds and plain characters keep it, so "HH:mm" reads mm as minutes while "dd.mm" reads
  // it as the month.
  bool afterHour = false;
  size_t i = 0;
  // Counts how many consecutive characters from i repeat the token letter in either case; the
  // token consumes the whole run.
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < fmt.size() && Up(fmt[i + n]) == c) ++n;
    return n;
  };
  while (i < fmt.size()) {
    char c = fmt[i];
    char u = Up(c);
    if (c == '"' || c == '\'') {
      // A quoted literal is copied without its quotes; with no closing quote it runs to the end of
      // the pattern.
      size_t e = fmt.find(c, i + 1);
      if (e == std::string_view::npos) e = fmt.size();
      out.append(fmt.substr(i + 1, e - i - 1));
      i = e + 1;
      continue;
    }
    if (c == '/') { out += fs.DateSeparator; ++i; continue; }
    if (c == ':') { out += fs.TimeSeparator; ++i; continue; }
    if (u == 'Y') {
      size_t n = run('Y');
      // One or two y give the last two digits (2009 gives "09"); three or more give the full year.
      out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
      i += n;
      afterHour = false;
      continue;
    }
    if (u == 'M') {
      size_t n = run('M');
      // Only one or two letters after an hour mean minutes; "mmm" still gives the month name.
      if (afterHour && n <= 2) {
        out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
      } else if (n == 1) out += std::to_string(mo);
      else if (n == 2) out += Pad(mo, 2);
      else if (n == 3) out += kShortMonth[mo - 1];
      else out += kLongMonth[mo - 1];
      i += n;
      afterHour = false;
      continue;
    }
    if (u == 'D') {
      size_t n = run('D');
      // DayOfWeek is 1 for Sunday, so subtracting 1 indexes the Sunday-first tables. Five or more
      // d print the settings' short date pattern recursively.
      int wd = DayOfWeek(dt) - 1;
      if (n == 1) out += std::to_string(d);
      else if (n == 2) out += Pad(d, 2);
      else if (n == 3) out += kShortDay[wd];
      else if (n == 4) out += kLongDay[wd];
      else if (n == 5) out += FormatDateTime(fs.ShortDateFormat, dt, fs);
      else out += FormatDateTime(fs.ShortDateFormat, dt, fs);
      i += n;
      afterHour = false;
      continue;
    }
    if (u == 'H') {
      size_t n = run('H');
      out += n == 1 ? std::to_string(h) : Pad(h, 2);
      i += n;
      // An immediately following m or mm now means minutes.
      afterHour = true;
      continue;
    }
    if (u == 'N') {
      size_t n = run('N');
      out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
      i += n;
      afterHour = false;
      continue;
    }
    if (u == 'S') {
      size_t n = run('S');
      out += n == 1 ? std::to_string(s) : Pad(s, 2);
      i += n;
      // Seconds and milliseconds leave afterHour unchanged.
      continue;
    }
    if (u == 'Z') {
      size_t n = run('Z');
      // "zzz" pads to three digits (5 gives "005"); a single z prints the plain number.
      out += n == 1 ? std::to_string(ms) : Pad(ms, 3);
      i += n;
      continue;
    }
    // Any other character, letters included, is copied as it is.
    out += c;
    ++i;
  }
  return out;
}

// ---- numbers ----

namespace {

// One parsed pattern section. Literal text before the first digit place or point goes to prefix;
// everything after it goes to suffix.
struct Section {
  std::string prefix, suffix;
  // "#,##0" has four integer places with its first "0" at index 3, so intMin is 1.
  int intMin = 0;       // digit places from the first "0" before the point
  // The position of the last "0" after the point, so "0.#0" forces two decimals.
  int fracMin = 0;      // decimals always shown
  int fracMax = 0;      // decimals at most
  bool grouping = false;
  bool hasDigits = false;
};

// Splits on ";" outside quotes into at most three parts; once there are three, further semicolons
// stay in the last part. The quotes are kept for ParseSection.
std::vector<std::string> SplitSections(std::string_view fmt) {
  std::vector<std::string> parts(1);
  char quote = 0;
  for (char c : fmt) {
    if (quote) {
      if (c == quote) quote = 0;
      parts.back() += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      parts.back() += c;
    } else if (c == ';' && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

Section ParseSection(std::string_view f) {
  Section s;
  bool seenDigit = false, seenPoint = false;
  int intPlaces = 0, firstZeroAt = -1, fracPlaces = 0;
  std::string* lit = &s.prefix;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      size_t e = f.find(c, i + 1);
      if (e == std::string_view::npos) e = f.size();
      lit->append(f.substr(i + 1, e - i - 1));
      // i is left on the closing quote, so the loop's increment steps past it.
      i = e;
      continue;
    }
    if (c == '0' || c == '#') {
      seenDigit = true;
      lit = &s.suffix;
      if (seenPoint) {
        ++fracPlaces;
        if (c == '0') s.fracMin = fracPlaces;
      } else {
        // Only the first "0" before the point counts: "##0", "#00" and "0##" force one, two and
        // three digits.
        if (c == '0' && firstZeroAt < 0) firstZeroAt = intPlaces;
        ++intPlaces;
      }
      continue;
    }
    // A second point is kept as a literal character.
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      lit = &s.suffix;
      continue;
    }
    // A comma before the point turns grouping on and is not printed; after the point it is a
    // literal.
    if (c == ',' && !seenPoint) {
      s.grouping = true;
      continue;
    }
    lit->push_back(c);
  }
  s.hasDigits = seenDigit;
  // With no "0" before the point the integer part may be empty, so "#.##" shows 0.5 as ".5".
  s.intMin = firstZeroAt < 0 ? 0 : intPlaces - firstZeroAt;
  s.fracMax = fracPlaces;
  return s;
}

// Decimal digits of |v| rounded half away from zero at `decimals`, from the value's 15-digit form.
void RoundDecimal(double v, int decimals, std::string& intDigits, std::string& fracDigits) {
  // "%.14e" gives 15 significant digits, so rounding works on that decimal form. 1.005 prints as
  // 1.00500000000000e+00 and rounds up to 1.01.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
  std::string mant;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mant += *p;
  int exp = std::atoi(p + 1);  // value = m.mmmm * 10^exp
  // Place the digits on a fixed grid: intLen digits before the point.
  int intLen = exp + 1;
  std::string digits = mant;
  // Below 1, zeros are prepended so the grid starts at the units place. For 0.0042, exp is -3, so
  // two zeros give "0042..." with intLen 0.
  if (intLen <= 0) {
    digits = std::string(static_cast<size_t>(-intLen), '0') + digits;
    intLen = 0;
  }
  int need = intLen + decimals;
  // Pads with zeros so the first dropped digit always exists.
  if (static_cast<int>(digits.size()) < need + 1) digits.append(static_cast<size_t>(need + 1 - static_cast<int>(digits.size())), '0');
  // Rounding is half away from zero, on the magnitude only: the first dropped digit decides.
  bool up = digits[static_cast<size_t>(need)] >= '5';
  digits.resize(static_cast<size_t>(need));
  if (up) {
    int k = need - 1;
    for (; k >= 0; --k) {
      if (digits[static_cast<size_t>(k)] == '9') digits[static_cast<size_t>(k)] = '0';
      else { ++digits[static_cast<size_t>(k)]; break; }
    }
    // A carry out of the leading digit adds a new one. 999.999 at two decimals becomes 99999, then
    // 00000, then 100000 with intLen 4, which is 1000.00.
    if (k < 0) {
      digits.insert(digits.begin(), '1');
      ++intLen;
    }
  }
  intDigits = digits.substr(0, static_cast<size_t>(intLen));
  fracDigits = digits.substr(static_cast<size_t>(intLen));
  // Leading zeros are removed, so a zero integer part comes back empty and Render decides how many
  // zeros to show.
  size_t nz = intDigits.find_first_not_of('0');
  intDigits = nz == std::string::npos ? std::string() : intDigits.substr(nz);
}

std::string Render(const Section& s, const std::string& intDigitsIn, const std::string& fracDigitsIn,
                   const TFormatSettings& fs) {
  std::string intDigits = intDigitsIn;
  // Forced zeros are added before grouping, so they are grouped too.
  if (static_cast<int>(intDigits.size()) < s.intMin)
    intDigits.insert(0, static_cast<size_t>(s.intMin - static_cast<int>(intDigits.size())), '0');
  if (s.grouping && intDigits.size() > 3) {
    std::string g;
    // A separator goes before each index whose distance from the end is a multiple of three.
    // "1234567" has lead 1 and gets separators before indexes 1 and 4, giving "1 234 567".
    size_t lead = intDigits.size() % 3;
    for (size_t i = 0; i < intDigits.size(); ++i) {
      if (i && (i - lead) % 3 == 0 && i >= lead) g += fs.ThousandSeparator;
      g += intDigits[i];
    }
    intDigits = g;
  }
  // Trailing zeros beyond fracMin are dropped. The point appears only while a fraction digit
  // remains, so "#,##0." shows 1234 as "1 234".
  std::string frac = fracDigitsIn;
  while (static_cast<int>(frac.size()) > s.fracMin && !frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out = s.prefix + intDigits;
  if (!frac.empty()) {
    out += fs.DecimalSeparator;
    out += frac;
  }
  return out + s.suffix;
}

}  // namespace

std::string FloatToStr(double value, const TFormatSettings& fs) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[64];
  // "%.15g" keeps at most 15 significant digits and uses an exponent only for very large or very
  // small magnitudes.
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = fs.DecimalSeparator;
  if (s == "-0") s = "0";
  return s;
}

std::string FormatFloat(std::string_view fmt, double value, const TFormatSettings& fs) {
  // NaN, infinities and an empty pattern fall back to the general form.
  if (std::isnan(value) || std::isinf(value) || fmt.empty()) return FloatToStr(value, fs);
  std::vector<std::string> parts = SplitSections(fmt);
  Section pos = ParseSection(parts[0]);
  bool negative = value < 0;
  const Section* use = &pos;
  Section neg, zero;
  bool negSection = false;
  // A non-empty second section replaces the first for negative values and prints no minus of its
  // own; its literals show the sign, as "(0.00)" does.
  if (negative && parts.size() >= 2 && !parts[1].empty()) {
    neg = ParseSection(parts[1]);
    use = &neg;
    negSection = true;
  }
  std::string intD, fracD;
  // The zero test below uses these rounded digits: "0.00;-0.00;'nil'" with 0.001 rounds to 0.00
  // and prints "nil".
  RoundDecimal(value, use->fracMax, intD, fracD);
  bool roundedZero = intD.empty() && fracD.find_first_not_of('0') == std::string::npos;
  if (roundedZero && parts.size() >= 3 && !parts[2].empty()) {
    zero = ParseSection(parts[2]);
    // A section with no digit places prints only its literal text.
    if (!zero.hasDigits) return zero.prefix + zero.suffix;
    RoundDecimal(0, zero.fracMax, intD, fracD);
    return Render(zero, intD, fracD, fs);
  }
  if (!use->hasDigits) return use->prefix + use->suffix;
  std::string body = Render(*use, intD, fracD, fs);
  // With no negative section, a value that rounds to zero gets no minus, so -0.001 under "##0.##"
  // prints "0".
  if (negative && !negSection && !roundedZero) body = "-" + body;
  return body;
}

}  // namespace rtl
