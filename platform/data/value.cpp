/*
 * Implements Variant's conversions, ordering and text forms, plus the RoundTo and DecimalToString
 * helpers. Numeric conversions funnel through AsExtended or AsInt64. The raising To* forms reject
 * null first and then reuse the lenient ones. Failures surface as EVariantError, and Compare
 * applies its rules in a fixed order.
 */
#include "platform/data/value.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fbdata {

namespace {

// Type names for conversion messages; all three date kinds report "Date".
const char* TypeName(VarType t) {
  switch (t) {
    case VarType::Null: return "Null";
    case VarType::Bool: return "Boolean";
    case VarType::Int: return "Int64";
    case VarType::Decimal: return "BCD";
    case VarType::Float: return "Double";
    case VarType::Text: return "String";
    case VarType::Date:
    case VarType::Time:
    case VarType::DateTime: return "Date";
    case VarType::Bytes: return "Array Of Byte";
  }
  return "Unknown";
}

// Always throws, so switch cases calling it need no return after it.
[[noreturn]] void CastError(VarType from, const char* to) {
  throw EVariantError(std::string("Could not convert variant of type (") + TypeName(from) +
                      ") into type (" + to + ")");
}

// Ten to the n-th by repeated multiplication, where n of zero or below gives 1; called with
// -scale, so scale -2 gives 100.
int64_t Pow10(int n) {
  int64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// Text to number: the process-wide decimal separator is '.', blanks around are allowed.
bool ParseInt(const std::string& s, int64_t& out) {
  std::string t = rtl::Trim(s);
  if (t.empty()) return false;
  return rtl::TryStrToInt(t, out);
}

bool ParseFloat(const std::string& s, long double& out) {
  std::string t = rtl::Trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtold(t.c_str(), &end);
  // Succeeds only when the whole trimmed text was consumed and errno stayed zero, so "1.5x" and
  // out-of-range values fail; errno is cleared first because strtold only sets it on error.
  return end && *end == 0 && errno == 0;
}

}  // namespace

Variant Variant::Decimal(int64_t unscaled, int scale) {
  Variant v;
  v.type_ = VarType::Decimal;
  v.n_.i = unscaled;
  v.scale_ = static_cast<int8_t>(scale);
  // A zero scale yields a plain Int, so Decimal(5, 0) behaves exactly as Int 5.
  if (scale == 0) v.type_ = VarType::Int;
  return v;
}

Variant Variant::Bytes(std::string raw) {
  Variant v;
  v.type_ = VarType::Bytes;
  v.s_ = std::move(raw);
  return v;
}

long double Variant::AsExtended() const {
  switch (type_) {
    case VarType::Null: return 0;
    case VarType::Bool:
    case VarType::Int: return static_cast<long double>(n_.i);
    // Example: unscaled 1250 at scale -2 is 1250 / 100 = 12.5.
    case VarType::Decimal: return static_cast<long double>(n_.i) / Pow10(-scale_);
    case VarType::Float:
    case VarType::Date:
    case VarType::Time:
    case VarType::DateTime: return n_.d;
    case VarType::Text: {
      long double d;
      if (!ParseFloat(s_, d)) throw EVariantError("'" + s_ + "' is not a valid floating point value");
      return d;
    }
    case VarType::Bytes: CastError(type_, "Double");
  }
  return 0;
}

int64_t Variant::AsInt64() const {
  switch (type_) {
    case VarType::Null: return 0;
    case VarType::Bool:
    case VarType::Int: return n_.i;
    case VarType::Text: {
      int64_t i;
      if (ParseInt(s_, i)) return i;
      throw EVariantError("'" + s_ + "' is not a valid integer value");
    }
    case VarType::Bytes: CastError(type_, "Integer");
    default: {
      // Fractions round to the nearest integer, halves to even, as the host language's Round.
      long double d = AsExtended();
      // Example: Decimal 250 at scale -2 is 2.5 and becomes 2, while 350 becomes 4.
      return static_cast<int64_t>(std::nearbyintl(d));
    }
  }
}

// No range check here, unlike ToInteger: the cast narrows instead of refusing.
int32_t Variant::AsInteger() const { return static_cast<int32_t>(AsInt64()); }

double Variant::AsFloat() const { return static_cast<double>(AsExtended()); }

bool Variant::AsBoolean() const {
  switch (type_) {
    case VarType::Null: return false;
    case VarType::Text: {
      if (rtl::SameText(rtl::Trim(s_), "true")) return true;
      if (rtl::SameText(rtl::Trim(s_), "false")) return false;
      return AsInt64() != 0;
    }
    // Float is tested directly, so 0.4 is true, whereas AsInt64 would round it to 0.
    case VarType::Float: return n_.d != 0;
    default: return AsInt64() != 0;
  }
}

rtl::TDateTime Variant::AsDateTime() const {
  switch (type_) {
    case VarType::Null: return 0;
    case VarType::Text: throw EVariantError("'" + s_ + "' is not a valid date and time");
    // Numbers and date kinds pass through as a day count, so Int 2 is day 2; Bytes throws from
    // AsExtended.
    default: return static_cast<double>(AsExtended());
  }
}

std::string Variant::AsString() const {
  const rtl::TFormatSettings& fs = rtl::ProcessFormats();
  switch (type_) {
    case VarType::Null: return {};
    case VarType::Bool: return n_.i ? "True" : "False";
    case VarType::Int: return std::to_string(n_.i);
    case VarType::Decimal: return DecimalToString(n_.i, scale_, fs.DecimalSeparator);
    case VarType::Float: return rtl::FloatToStr(n_.d, fs);
    case VarType::Text:
    case VarType::Bytes: return s_;
    case VarType::Date: return rtl::FormatDateTime(fs.ShortDateFormat, n_.d, fs);
    case VarType::Time: return rtl::FormatDateTime(fs.LongTimeFormat, n_.d, fs);
    case VarType::DateTime: {
      double frac = n_.d - std::floor(n_.d);
      // A whole day number prints as the date alone, while 45000.5 prints date and time.
      if (frac == 0) return rtl::FormatDateTime(fs.ShortDateFormat, n_.d, fs);
      return rtl::FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, n_.d, fs);
    }
  }
  return {};
}

int32_t Variant::ToInteger() const {
  if (type_ == VarType::Null) CastError(type_, "Integer");
  int64_t v = AsInt64();
  // Checked on the 64-bit value, so Int 3000000000 throws here but not from AsInteger.
  if (v < INT32_MIN || v > INT32_MAX) throw EVariantError("Integer overflow");
  return static_cast<int32_t>(v);
}

int64_t Variant::ToInt64() const {
  if (type_ == VarType::Null) CastError(type_, "Int64");
  return AsInt64();
}

double Variant::ToFloat() const {
  if (type_ == VarType::Null) CastError(type_, "Double");
  return AsFloat();
}

int Variant::Compare(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return 0;
    return a.IsNull() ? -1 : 1;
  }
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.IsNumeric() && b.IsNumeric()) {
    // Integers and booleans compare exactly, and so do same-scale decimals by unscaled value;
    // other numeric pairs go through long double.
    if ((a.type_ == VarType::Int || a.type_ == VarType::Bool) &&
        (b.type_ == VarType::Int || b.type_ == VarType::Bool))
      return sign(a.n_.i, b.n_.i);
    if (a.type_ == VarType::Decimal && b.type_ == VarType::Decimal && a.scale_ == b.scale_)
      return sign(a.n_.i, b.n_.i);
    return sign(a.AsExtended(), b.AsExtended());
  }
  // Date kinds compare by day number alone, so a Date equals a DateTime at midnight of that day.
  if (a.IsDateLike() && b.IsDateLike()) return sign(a.n_.d, b.n_.d);
  if ((a.IsDateLike() && b.IsNumeric()) || (a.IsNumeric() && b.IsDateLike()))
    return sign(a.AsExtended(), b.AsExtended());
  if ((a.IsText() || a.type_ == VarType::Bytes) && (b.IsText() || b.type_ == VarType::Bytes))
    return sign(a.s_.compare(b.s_), 0);
  // A number against a text: compare as numbers when the text is one, else as texts.
  if (a.IsNumeric() || b.IsNumeric()) {
    long double x, y;
    const Variant& t = a.IsText() ? a : b;
    // The parsed text fills x when a is the text, else y, and the number fills the other side.
    // Example: Int 10 against "9.5" gives 1, where comparing the texts "10" and "9.5" would give
    // -1.
    if (t.IsText() && ParseFloat(t.s_, a.IsText() ? x : y)) {
      if (a.IsText()) y = b.AsExtended(); else x = a.AsExtended();
      return sign(x, y);
    }
  }
  // Remaining pairs, such as a date against text or a number against non-numeric text, compare by
  // AsString under the process format settings.
  return sign(a.AsString().compare(b.AsString()), 0);
}

std::string Variant::DebugString() const { return IsNull() ? "Null" : AsString(); }

long double RoundTo(long double value, int digit) {
  long double factor = 1;
  for (int i = 0; i < (digit < 0 ? -digit : digit); ++i) factor *= 10;
  // Forces round-to-nearest for this call and restores the caller's mode, so ties go to even
  // whatever mode was set.
  int old = std::fegetround();
  if (old != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  long double r;
  // Example for a negative digit: 0.125 at -2 becomes 12.5, then 12, then 0.12. Example for a
  // positive digit, which rounds to multiples of 10^digit: 1250 at 2 gives 12.5, then 12, then
  // 1200.
  if (digit < 0)
    r = std::nearbyintl(value * factor) / factor;
  else
    r = std::nearbyintl(value / factor) * factor;
  if (old != FE_TONEAREST) std::fesetround(old);
  return r;
}

std::string DecimalToString(int64_t unscaled, int scale, char decimalSeparator) {
  if (scale >= 0) {
    std::string s = std::to_string(unscaled);
    // Zero stays "0", and any other value gains scale zeros, so 12 at scale 2 is "1200".
    if (unscaled != 0) s.append(static_cast<size_t>(scale), '0');
    return s;
  }
  bool neg = unscaled < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
  std::string digits = std::to_string(u);
  size_t places = static_cast<size_t>(-scale);
  // Pads so at least one integer digit remains: 5 at scale -2 becomes "005", then "0" and "05",
  // giving "0.05".
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  std::string intPart = digits.substr(0, digits.size() - places);
  std::string frac = digits.substr(digits.size() - places);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string r = neg ? "-" : "";
  r += intPart;
  if (!frac.empty()) {
    r += decimalSeparator;
    r += frac;
  }
  return r;
}

}  // namespace fbdata
