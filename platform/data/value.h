// Values as the datasets hand them out: a small variant with the null rules the application
// relies on, plus the rounding its money arithmetic uses.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/rtl/sysutils.h"

namespace fbdata {

// Every error of the data layer is (or derives from) this type.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that cannot be turned into the type asked for (null into an integer where the caller
// asked for the raising conversion, "abc" into a number, ...).
class EVariantError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

enum class VarType : uint8_t { Null, Bool, Int, Decimal, Float, Text, Date, Time, DateTime, Bytes };

// Null differs from every value and orders below all of them; two nulls are equal. Numbers of
// any kind (integer, scaled decimal, float) compare by value. Dates, times and date-times are
// rtl::TDateTime numbers (days since 1899-12-30).
class Variant {
 public:
  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(bool v) : type_(VarType::Bool) { n_.i = v ? 1 : 0; }
  Variant(int v) : type_(VarType::Int) { n_.i = v; }
  Variant(long v) : type_(VarType::Int) { n_.i = v; }
  Variant(long long v) : type_(VarType::Int) { n_.i = v; }
  Variant(double v) : type_(VarType::Float) { n_.d = v; }
  Variant(const char* s) : type_(VarType::Text), s_(s) {}
  Variant(std::string s) : type_(VarType::Text), s_(std::move(s)) {}
  Variant(std::string_view s) : type_(VarType::Text), s_(s) {}

  // Exact decimal: `unscaled` * 10^scale (scale <= 0), as the engine delivers numeric(p,s).
  static Variant Decimal(int64_t unscaled, int scale);
  static Variant Date(rtl::TDateTime d) { return Typed(VarType::Date, d); }
  static Variant Time(rtl::TDateTime t) { return Typed(VarType::Time, t); }
  static Variant DateTime(rtl::TDateTime dt) { return Typed(VarType::DateTime, dt); }
  static Variant Bytes(std::string raw);

  VarType Type() const { return type_; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsNumeric() const {
    return type_ == VarType::Int || type_ == VarType::Decimal || type_ == VarType::Float ||
           type_ == VarType::Bool;
  }
  bool IsText() const { return type_ == VarType::Text; }
  bool IsDateLike() const {
    return type_ == VarType::Date || type_ == VarType::Time || type_ == VarType::DateTime;
  }

  // Lenient conversions: null gives 0, "", false, 0.0 (the field accessors' rules).
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  long double AsExtended() const;
  std::string AsString() const;
  bool AsBoolean() const;
  rtl::TDateTime AsDateTime() const;

  // Raising conversions: null (and anything that does not convert) throws EVariantError.
  int32_t ToInteger() const;
  int64_t ToInt64() const;
  double ToFloat() const;

  // Raw parts, for the binder.
  int64_t RawInt() const { return n_.i; }
  double RawDouble() const { return n_.d; }
  int Scale() const { return scale_; }
  const std::string& RawText() const { return s_; }

  // Equality under the null rules (numbers by value across kinds, text by bytes).
  friend bool operator==(const Variant& a, const Variant& b) { return Compare(a, b) == 0; }
  friend bool operator!=(const Variant& a, const Variant& b) { return Compare(a, b) != 0; }
  // -1, 0, 1; null orders below every value. Values of unrelated kinds compare by their text.
  static int Compare(const Variant& a, const Variant& b);

  // Text for debugging and messages: "Null" for null.
  std::string DebugString() const;

 private:
  static Variant Typed(VarType t, double d) {
    Variant v;
    v.type_ = t;
    v.n_.d = d;
    return v;
  }
  VarType type_ = VarType::Null;
  int8_t scale_ = 0;
  union {
    int64_t i;
    double d;
  } n_{0};
  std::string s_;
};

inline const Variant Null{};

// RoundTo(value, digit): digit -2 rounds to hundredths. Multiplies in 80-bit extended precision,
// rounds ties to the even neighbour (0.125 -> 0.12, 0.375 -> 0.38 at -2; 0.0625 -> 0.062 at -3),
// and scales back.
long double RoundTo(long double value, int digit);

// Decimal text of an exact decimal ("12.5" for 1250 at scale -2; trailing zeros dropped).
std::string DecimalToString(int64_t unscaled, int scale, char decimalSeparator = '.');

}  // namespace fbdata
