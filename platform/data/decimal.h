// Exact decimal arithmetic for money and quantities: what a price times a discount, a quantity
// over a box or a column's rounding gives, decided on the decimal digits themselves, never on a
// binary approximation of them (9.5095 is 9.5095, not 9.50949999...).
//
//   ExactDecimal price = ExactDecimal::From(field.Value());
//   ExactDecimal net = price - (price * discount).ScaledDown(2);   // x / 100, exactly
//   field.Value = net.ToVariant(3);                                  // the column's own rounding
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/value.h"

namespace fbdata {

// Ties: away from zero as the database rounds a value to a column's scale and as its ROUND does;
// to the even neighbour as the bill rules' RoundTo does.
enum class TRoundMode { HalfAwayFromZero, HalfEven };

// A 128-bit integer scaled by 10^-Places (at most 36 places). Results that do not fit raise
// EVariantError rather than wrap.
class ExactDecimal {
 public:
  __extension__ typedef __int128 Int;

  ExactDecimal() = default;
  ExactDecimal(int64_t whole) : unscaled_(whole) {}
  static ExactDecimal Scaled(Int unscaled, int places);

  // The value a variant holds: integers and scaled decimals as they are, a text as it is written
  // (the process-wide decimal point, an exponent allowed), a float as the shortest decimal text
  // that reads back as it (0.1 is 0.1). Null is 0, as the lenient conversions have it. Raises
  // EVariantError for anything else, and for infinities and NaN.
  static ExactDecimal From(const Variant& v);
  static bool TryFrom(const Variant& v, ExactDecimal& out);
  static bool TryParse(std::string_view text, ExactDecimal& out);

  Int Unscaled() const { return unscaled_; }
  int Places() const { return places_; }
  int Sign() const { return unscaled_ < 0 ? -1 : (unscaled_ > 0 ? 1 : 0); }
  bool IsZero() const { return unscaled_ == 0; }

  friend ExactDecimal operator+(const ExactDecimal& a, const ExactDecimal& b);
  friend ExactDecimal operator-(const ExactDecimal& a, const ExactDecimal& b);
  friend ExactDecimal operator*(const ExactDecimal& a, const ExactDecimal& b);
  ExactDecimal operator-() const;
  // The value divided by 10^n (x / 100 is ScaledDown(2)): exact, only the places grow.
  ExactDecimal ScaledDown(int n) const;
  // a / b rounded to `places`; b must not be 0.
  static ExactDecimal Divide(const ExactDecimal& a, const ExactDecimal& b, int places, TRoundMode mode);
  // Rounded to `places` (never more places than it has; fewer are filled with zeros).
  ExactDecimal Rounded(int places, TRoundMode mode) const;

  // -1, 0, 1 by value (1.50 equals 1.5).
  static int Compare(const ExactDecimal& a, const ExactDecimal& b);
  friend bool operator==(const ExactDecimal& a, const ExactDecimal& b) { return Compare(a, b) == 0; }
  friend bool operator<(const ExactDecimal& a, const ExactDecimal& b) { return Compare(a, b) < 0; }

  // A scaled decimal of the data layer at `places`, rounded away from zero as a column of that
  // scale stores it; false when that needs more than 64 bits or more than 18 places.
  bool TryToVariant(int places, Variant& out) const;
  // As TryToVariant; what does not fit raises EVariantError.
  Variant ToVariant(int places) const;
  // Decimal text with the places it has ("9.510" at 3 places), a point as the separator.
  std::string ToString() const;
  double ToDouble() const;

 private:
  static constexpr int kMaxPlaces = 36;
  ExactDecimal WithPlaces(int places) const;  // more places only, exactly
  Int unscaled_ = 0;
  int places_ = 0;
};

// The value `v` as a column of `places` decimals stores it (away from zero at a tie), decided on
// its decimal digits; false when it is no number or does not fit 64 bits at that scale.
bool RoundToScale(const Variant& v, int places, Variant& out);

}  // namespace fbdata
