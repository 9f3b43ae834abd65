/*
 * Implements ExactDecimal as an __int128 count of units of 10^-places. Every result is built
 * through Scaled, which folds negative places into the integer and rejects more than 36, and every
 * multiply and add goes through overflow-checked helpers that throw EVariantError instead of
 * wrapping. Texts, and doubles printed in shortest round-trip form, enter through TryParse. Sums
 * and comparisons first align both operands to the larger places with WithPlaces. Rounding and
 * division share RoundQuotient, which turns a truncated quotient and its remainder into a rounded
 * one.
 */
#include "platform/data/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace fbdata {

namespace {

using Int = ExactDecimal::Int;

[[noreturn]] void Overflow() { throw EVariantError("Decimal overflow"); }

// 10^n for 0 <= n <= 38.
Int Pow10(int n) {
  // Repeated multiplication; callers keep n within 0..38, the most a 128-bit value holds (10^38
  // fits, 10^39 does not).
  Int r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

Int Mul(Int a, Int b) {
  Int r;
  // The GCC/Clang builtin stores the wrapped product and returns true on overflow, which becomes
  // EVariantError here.
  if (__builtin_mul_overflow(a, b, &r)) Overflow();
  return r;
}

Int Add(Int a, Int b) {
  Int r;
  if (__builtin_add_overflow(a, b, &r)) Overflow();
  return r;
}

Int Abs(Int a) { return a < 0 ? -a : a; }

// The quotient q (truncated towards zero) of num / den with its remainder r, rounded by `mode`.
Int RoundQuotient(Int q, Int r, Int den, TRoundMode mode) {
  // An exact quotient needs no rounding.
  if (r == 0) return q;
  // Comparing ar with rest tests the remainder against half the divisor without halving it: 27 /
  // 10 gives ar 7 and rest 3, so away; 25 / 10 gives ar 5 and rest 5, a tie.
  const Int ar = Abs(r), rest = Abs(den) - ar;
  bool away;
  if (ar != rest) away = ar > rest;
  else away = mode == TRoundMode::HalfAwayFromZero || q % 2 != 0;
  if (!away) return q;
  // C++ division truncates and the remainder takes the numerator's sign, so the true quotient is
  // negative exactly when r and den differ in sign; away from zero is then q - 1 (-25 / 10, q -2,
  // becomes -3).
  const bool negative = (r < 0) != (den < 0);
  return negative ? q - 1 : q + 1;
}

}  // namespace

ExactDecimal ExactDecimal::Scaled(Int unscaled, int places) {
  // Negative places mean a whole multiple of a power of ten: 12 at -2 places becomes 1200 at 0, so
  // places_ is never negative.
  if (places < 0) {
    if (-places > 38) Overflow();
    unscaled = Mul(unscaled, Pow10(-places));
    places = 0;
  }
  if (places > kMaxPlaces) Overflow();
  ExactDecimal d;
  d.unscaled_ = unscaled;
  d.places_ = places;
  return d;
}

bool ExactDecimal::TryParse(std::string_view s, ExactDecimal& out) {
  size_t i = 0, n = s.size();
  while (i < n && static_cast<unsigned char>(s[i]) <= 32) ++i;
  while (n > i && static_cast<unsigned char>(s[n - 1]) <= 32) --n;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  Int mantissa = 0;
  int digits = 0, fraction = 0;
  bool point = false, any = false;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    // Any other character, a second point included, ends the digits; only an exponent may follow.
    if (c < '0' || c > '9') break;
    any = true;
    // Zeros before the first significant digit add nothing and use none of the 38 digits, but
    // after the point they still count as places: "0.05" gives mantissa 5, fraction 2.
    if (mantissa == 0 && c == '0') {
      if (point) ++fraction;
      continue;
    }
    if (++digits > 38) return false;
    mantissa = mantissa * 10 + (c - '0');
    if (point) ++fraction;
  }
  if (!any) return false;
  long exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    if (i == n) return false;
    for (; i < n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      // Growth stops once the exponent reaches 100000, far past any accepted range, so a long
      // exponent cannot overflow.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negExp) exponent = -exponent;
  }
  if (i != n) return false;
  // For "1.50e1": mantissa 150, fraction 2, exponent 1, so 150 at 1 place, which is 15.0.
  long places = fraction - exponent;
  // Zeros after the last digit that matters need no room.
  while (places > kMaxPlaces && mantissa != 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    --places;
  }
  // Zero keeps its places only within 0..36: "0e-50" becomes 0 at 36 places, "0e5" 0 at 0 places.
  if (mantissa == 0) places = std::min<long>(std::max<long>(places, 0), kMaxPlaces);
  if (places > kMaxPlaces || places < -38) return false;
  // Places down to -38 can still overflow in Scaled's multiplication; that is reported as false,
  // not thrown.
  try {
    out = Scaled(negative ? -mantissa : mantissa, static_cast<int>(places));
  } catch (const EVariantError&) {
    return false;
  }
  return true;
}

bool ExactDecimal::TryFrom(const Variant& v, ExactDecimal& out) {
  switch (v.Type()) {
    // Null reads as 0 at 0 places.
    case VarType::Null: out = ExactDecimal(); return true;
    case VarType::Bool:
    case VarType::Int: out = ExactDecimal(v.RawInt()); return true;
    // Variant scales count the other way: a scale of -2 is 2 places, as TryToVariant writes them.
    case VarType::Decimal: out = Scaled(v.RawInt(), -v.Scale()); return true;
    case VarType::Float:
    case VarType::Date:
    case VarType::Time:
    case VarType::DateTime: {
      const double d = v.RawDouble();
      if (!std::isfinite(d)) return false;
      // The shortest text that reads back as this double: the digits it was made from.
      char buf[64];
      // to_chars without a precision writes the shortest text that reads back, possibly with an
      // exponent such as 1e+20, which TryParse accepts.
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      if (r.ec != std::errc()) return false;
      return TryParse(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), out);
    }
    case VarType::Text: return TryParse(v.RawText(), out);
    case VarType::Bytes: return false;
  }
  return false;
}

ExactDecimal ExactDecimal::From(const Variant& v) {
  ExactDecimal d;
  if (!TryFrom(v, d)) throw EVariantError("'" + v.DebugString() + "' is not a valid decimal number");
  return d;
}

ExactDecimal ExactDecimal::WithPlaces(int places) const {
  // Never removes places: asked for fewer, the value comes back unchanged.
  if (places <= places_) return *this;
  if (places > kMaxPlaces) Overflow();
  return Scaled(Mul(unscaled_, Pow10(places - places_)), places);
}

ExactDecimal operator+(const ExactDecimal& a, const ExactDecimal& b) {
  // 1.5 + 0.25: both go to 2 places, 150 + 25 = 175, so 1.75.
  const int p = std::max(a.places_, b.places_);
  return ExactDecimal::Scaled(Add(a.WithPlaces(p).unscaled_, b.WithPlaces(p).unscaled_), p);
}

ExactDecimal ExactDecimal::operator-() const {
  ExactDecimal d = *this;
  d.unscaled_ = -d.unscaled_;
  return d;
}

ExactDecimal operator-(const ExactDecimal& a, const ExactDecimal& b) { return a + (-b); }

ExactDecimal operator*(const ExactDecimal& a, const ExactDecimal& b) {
  // Places add: 1.5 * 0.25 is 15 * 25 = 375 at 3 places, 0.375; more than 36 places makes Scaled
  // throw.
  return ExactDecimal::Scaled(Mul(a.unscaled_, b.unscaled_), a.places_ + b.places_);
}

ExactDecimal ExactDecimal::ScaledDown(int n) const {
  if (n <= 0) return Scaled(unscaled_, places_ - n);
  // 1.5 (15 at 1 place) ScaledDown(2) is 15 at 3 places, 0.015, with no multiplication.
  return Scaled(unscaled_, places_ + n);
}

ExactDecimal ExactDecimal::Rounded(int places, TRoundMode mode) const {
  if (places < 0) places = 0;
  if (places >= places_) return WithPlaces(places);
  // 9.5085 to 3 places: den 10, q 9508, r 5, a tie; HalfAwayFromZero gives 9.509, HalfEven keeps
  // the even 9.508.
  const Int den = Pow10(places_ - places);
  return Scaled(RoundQuotient(unscaled_ / den, unscaled_ % den, den, mode), places);
}

ExactDecimal ExactDecimal::Divide(const ExactDecimal& a, const ExactDecimal& b, int places, TRoundMode mode) {
  if (b.IsZero()) throw EVariantError("Division by zero");
  if (places < 0) places = 0;
  // With a = A / 10^pa and b = B / 10^pb, the result at `places` is A * 10^e / B where e = places
  // + pb - pa; a negative e scales B instead. 2 / 3 at 2 places is 200 / 3, q 66, r 2 against rest
  // 1, so 0.67.
  const int e = places + b.places_ - a.places_;
  Int num = a.unscaled_, den = b.unscaled_;
  if (e >= 0) {
    if (e > 38) Overflow();
    num = Mul(num, Pow10(e));
  } else {
    if (-e > 38) Overflow();
    den = Mul(den, Pow10(-e));
  }
  return Scaled(RoundQuotient(num / den, num % den, den, mode), places);
}

int ExactDecimal::Compare(const ExactDecimal& a, const ExactDecimal& b) {
  // Different signs decide at once, without aligning places.
  if (a.Sign() != b.Sign()) return a.Sign() < b.Sign() ? -1 : 1;
  const int p = std::max(a.places_, b.places_);
  const Int x = a.WithPlaces(p).unscaled_, y = b.WithPlaces(p).unscaled_;
  return x < y ? -1 : (y < x ? 1 : 0);
}

bool ExactDecimal::TryToVariant(int places, Variant& out) const {
  if (places < 0 || places > 18) return false;
  ExactDecimal r;
  try {
    r = Rounded(places, TRoundMode::HalfAwayFromZero);
  } catch (const EVariantError&) {
    return false;
  }
  if (r.unscaled_ > std::numeric_limits<int64_t>::max() || r.unscaled_ < std::numeric_limits<int64_t>::min())
    return false;
  // Rounded also pads to `places`, so the variant always has exactly that scale: 1.005 at 2 places
  // becomes 101 at scale -2.
  out = Variant::Decimal(static_cast<int64_t>(r.unscaled_), -places);
  return true;
}

Variant ExactDecimal::ToVariant(int places) const {
  Variant v;
  if (!TryToVariant(places, v)) Overflow();
  return v;
}

std::string ExactDecimal::ToString() const {
  const bool negative = unscaled_ < 0;
  // The magnitude as unsigned: the most negative value has no positive twin.
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(unscaled_)
                                 : static_cast<unsigned __int128>(unscaled_);
  std::string digits;
  do {
    // Digits come out lowest first and are inserted at the front.
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u != 0);
  if (places_ > 0) {
    // Zeros are padded so one digit stays before the point: 5 at 3 places goes "5", "0005",
    // "0.005"; zero at 2 places prints "0.00".
    if (digits.size() <= static_cast<size_t>(places_)) digits.insert(0, static_cast<size_t>(places_) - digits.size() + 1, '0');
    digits.insert(digits.size() - static_cast<size_t>(places_), 1, '.');
  }
  return negative ? "-" + digits : digits;
}

// Goes through the decimal text, so the double is read from the digits rather than computed in
// binary.
double ExactDecimal::ToDouble() const { return std::strtod(ToString().c_str(), nullptr); }

bool RoundToScale(const Variant& v, int places, Variant& out) {
  ExactDecimal d;
  // False both for a value that is no number and for one that does not fit 64 bits at that scale.
  if (!ExactDecimal::TryFrom(v, d)) return false;
  return d.TryToVariant(places, out);
}

}  // namespace fbdata
