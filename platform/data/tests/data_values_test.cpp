// Values, rounding, display formats and the WIN1251 conversion: the pure parts of the layer.
#include <gtest/gtest.h>
#include <iconv.h>

#include <limits>

#include "platform/data/charset.h"
#include "platform/data/decimal.h"
#include "platform/data/fberror.h"
#include "platform/data/format.h"
#include "platform/data/value.h"

using namespace fbdata;

// RoundTo takes the place as a power of ten: -2 keeps hundredths, 0 whole units and 2 rounds to
// hundreds, so 1250 at 2 is a tie between 1200 and 1300 and goes to the even 1200, while 1350 goes
// to 1400.
TEST(RoundTo, TiesGoToTheEvenNeighbourInExtendedPrecision) {
  struct Case {
    long double value;
    int digit;
    double expected;
  } cases[] = {
      {0.125L, -2, 0.12}, {0.375L, -2, 0.38},   {0.0625L, -3, 0.062}, {-0.125L, -2, -0.12},
      {2.5L, 0, 2.0},     {3.5L, 0, 4.0},       {1.0L / 3, -3, 0.333}, {0.0004L, -3, 0.0},
      {10.05L * 5 / 100, -2, 0.50}, {9.5549L, -2, 9.55}, {1250.0L, 2, 1200.0}, {1350.0L, 2, 1400.0},
  };
  // Only the comparison is done in double, so EXPECT_DOUBLE_EQ can absorb the last bits that a
  // decimal such as 0.333 cannot hold exactly.
  for (auto& c : cases)
    EXPECT_DOUBLE_EQ(static_cast<double>(RoundTo(c.value, c.digit)), c.expected)
        << static_cast<double>(c.value) << " at " << c.digit;
  // The line rule's example: list price 10.05 with 5 % gives 9.55.
  long double discount = RoundTo(10.05L * 5 / 100, -2);
  // Worked through: 10.05 * 5 / 100 is 0.5025, which rounds to 0.50 at -2, and 10.05 - 0.50 leaves
  // 9.55.
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundTo(10.05L - discount, -2)), 9.55);
}

// A value for a column of 3 places, decided on its decimal digits: a float by the digits it was
// written with, a text as written, a finer decimal exactly; ties away from zero as the engine's
// CAST rounds them. Each case is a number a binary rounding gets wrong or a tie of each sign.
TEST(ExactDecimal, AValueRoundsToAColumnsScaleOnItsDecimalDigits) {
  struct Case {
    Variant value;
    const char* stored;
  } cases[] = {
      {Variant(9.5095), "9.51"},          {Variant(94.9905), "94.991"},      {Variant(-9.5095), "-9.51"},
      {Variant(12.3445), "12.345"},       {Variant(12.34449), "12.344"},     {Variant(0.0005), "0.001"},
      {Variant(1.0005), "1.001"},         {Variant(2.675), "2.675"},         {Variant(1e-7), "0"},
      {Variant("9.5095"), "9.51"},        {Variant(" -0.0005 "), "-0.001"},  {Variant("1.2e1"), "12"},
      {Variant::Decimal(95095, -4), "9.51"}, {Variant::Decimal(-949999, -5), "-9.5"},
      {Variant(7), "7"},                  {Variant(), "0"},
  };
  // Every case must convert, and the result must be an integer or a decimal. Its text drops
  // trailing zeros, so 9.5095 becomes 9.510 at 3 places and prints as "9.51".
  for (const Case& c : cases) {
    Variant out;
    ASSERT_TRUE(RoundToScale(c.value, 3, out)) << c.value.DebugString();
    EXPECT_TRUE(out.Type() == VarType::Decimal || out.Type() == VarType::Int);
    EXPECT_EQ(out.AsString(), c.stored) << c.value.DebugString();
  }
  // What 64 bits cannot hold at the scale, and what is no number, is left to the caller.
  Variant out;
  // At 3 places, 1e17 needs 1e20 units, which is past the int64 limit of about 9.22e18, so the
  // call reports false instead of wrapping.
  EXPECT_FALSE(RoundToScale(Variant(1e17), 3, out));
  EXPECT_FALSE(RoundToScale(Variant("1e300"), 3, out));
  EXPECT_FALSE(RoundToScale(Variant("abc"), 3, out));
  EXPECT_FALSE(RoundToScale(Variant(std::numeric_limits<double>::infinity()), 3, out));
  EXPECT_FALSE(RoundToScale(Variant("1.5.2"), 3, out));
}

TEST(ExactDecimal, ArithmeticAndBothTieRules) {
  using D = ExactDecimal;
  auto dec = [](const char* s) { return D::From(Variant(s)); };
  // x - x * d / 100 with the division as a shift of places: nothing is lost on the way.
  D p = dec("10.01"), d = dec("5");
  // Traced: 10.01 * 5 is 50.05, shifting down 2 places gives 0.5005, and 10.01 - 0.5005 is exactly
  // 9.5095.
  EXPECT_EQ((p - (p * d).ScaledDown(2)).ToString(), "9.5095");
  EXPECT_EQ((dec("0.1") + dec("0.2")).ToString(), "0.3");
  // Equality ignores trailing zeros of the scale.
  EXPECT_TRUE(dec("1.50") == dec("1.5"));
  EXPECT_TRUE(dec("-0.001") < D());
  struct Round {
    const char* value;
    int places;
    const char *away, *even;
  } rounds[] = {{"0.125", 2, "0.13", "0.12"},  {"0.375", 2, "0.38", "0.38"},   {"0.0625", 3, "0.063", "0.062"},
                {"-0.125", 2, "-0.13", "-0.12"}, {"2.5", 0, "3", "2"},         {"0.015", 2, "0.02", "0.02"},
                {"0.0149999", 2, "0.01", "0.01"}, {"7", 2, "7.00", "7.00"}};
  // The two modes part only on exact ties. 0.0149999 is no tie, so both give 0.01, and "7" is
  // padded to the requested places as "7.00".
  for (const Round& r : rounds) {
    EXPECT_EQ(dec(r.value).Rounded(r.places, TRoundMode::HalfAwayFromZero).ToString(), r.away) << r.value;
    EXPECT_EQ(dec(r.value).Rounded(r.places, TRoundMode::HalfEven).ToString(), r.even) << r.value;
  }
  // Division rounded to its places: 1/3, 0.0004/1 to nothing, a tie of 2.5 thousandths.
  EXPECT_EQ(D::Divide(dec("1"), dec("3"), 3, TRoundMode::HalfEven).ToString(), "0.333");
  EXPECT_EQ(D::Divide(dec("0.0004"), dec("1"), 3, TRoundMode::HalfEven).ToString(), "0.000");
  // 0.005 / 2 is 0.0025, a tie at 3 places between 0.002 and 0.003, and even picks 0.002. On the
  // negative side, away from zero gives -0.003.
  EXPECT_EQ(D::Divide(dec("0.005"), dec("2"), 3, TRoundMode::HalfEven).ToString(), "0.002");
  EXPECT_EQ(D::Divide(dec("-0.005"), dec("2"), 3, TRoundMode::HalfAwayFromZero).ToString(), "-0.003");
  // A default-built decimal is zero, as the comparison above uses it, so this divides by zero and
  // must raise.
  EXPECT_THROW(D::Divide(dec("1"), D(), 3, TRoundMode::HalfEven), EVariantError);
  // Past 38 digits: an error, never a wrapped number.
  EXPECT_THROW(dec("99999999999999999999") * dec("99999999999999999999"), EVariantError);
  EXPECT_THROW(D::From(Variant("x")), EVariantError);
  EXPECT_EQ(D::From(Variant::Decimal(-5, -3)).ToString(), "-0.005");
  EXPECT_DOUBLE_EQ(dec("9.5095").ToDouble(), 9.5095);
}

TEST(Variant, NullDiffersFromEveryValueAndOrdersBelowThem) {
  Variant null;
  EXPECT_TRUE(null == Variant());
  for (const Variant& v : {Variant(0), Variant(-5), Variant(0.0), Variant(""), Variant::Decimal(0, -2),
                           Variant::Date(0)}) {
    EXPECT_FALSE(null == v) << v.DebugString();
    EXPECT_TRUE(null != v);
    // Null sorts below zero, below negatives, below the empty string and below the zero date
    // alike.
    EXPECT_LT(Variant::Compare(null, v), 0);
    EXPECT_GT(Variant::Compare(v, null), 0);
  }
  // Numbers compare by value whatever their kind.
  EXPECT_TRUE(Variant(5) == Variant::Decimal(500, -2));
  // Values of different kinds still compare equal when their numbers match: 2.5 as a double equals
  // 250 at scale -2.
  EXPECT_TRUE(Variant(2.5) == Variant::Decimal(250, -2));
  EXPECT_LT(Variant::Compare(Variant::Decimal(-1, -3), Variant(0)), 0);
  EXPECT_TRUE(Variant("12") == Variant(12));
}

TEST(Variant, LenientAndRaisingConversions) {
  Variant null;
  // The As* readers turn null into 0 or "", while the To* readers raise on null. A text that is no
  // number raises even through AsInteger.
  EXPECT_EQ(null.AsInteger(), 0);
  EXPECT_EQ(null.AsString(), "");
  EXPECT_EQ(null.AsFloat(), 0.0);
  EXPECT_THROW(null.ToInteger(), EVariantError);
  EXPECT_THROW(null.ToFloat(), EVariantError);
  EXPECT_EQ(Variant(" 42 ").AsInteger(), 42);
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_EQ(Variant::Decimal(1250, -2).AsString(), "12.5");
  EXPECT_EQ(Variant::Decimal(-5, -3).AsString(), "-0.005");
  EXPECT_EQ(Variant::Decimal(1200, -2).AsString(), "12");
  EXPECT_DOUBLE_EQ(Variant::Decimal(955, -2).AsFloat(), 9.55);
  EXPECT_EQ(Variant::Decimal(1250, -2).AsInteger(), 12);  // 12.5 rounds to even
  EXPECT_EQ(Variant(true).AsString(), "True");
  // Dates render as day/month/year with slashes.
  EXPECT_EQ(Variant::Date(rtl::EncodeDate(2024, 2, 29)).AsString(), "29/02/2024");
}

TEST(Format, DisplayPatternsUseTheProcessWideSeparators) {
  struct Case {
    Variant v;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {Variant::Decimal(1250, -2), "##0.00", "12.50"},
      {Variant::Decimal(1250, -2), "###.##", "12.5"},
      {Variant::Decimal(0, -2), "###.##", ""},
      {Variant::Decimal(333000, -6), "##0.#####", "0.333"},
      {Variant::Decimal(1234567, -3), "#,##0.", "1 235"},
      {Variant(0.125), "##0.00", "0.13"},
      {Variant::DateTime(rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(7, 9, 0, 0)), "dd.mm.yyyy HH:mm",
       "05.03.2024 07:09"},
      {Variant::Time(rtl::EncodeTime(18, 30, 15, 0)), "HH:mm", "18:30"},
      {Variant(), "##0.00", ""},
      {Variant("text"), "##0.00", "text"},
  };
  // A pattern of only optional digits prints nothing for zero. "#,##0." rounds 1234.567 to 1235
  // and groups it with a space, the group separator in effect here.
  for (auto& c : cases) EXPECT_EQ(FormatValue(c.v, c.pattern), c.expected) << c.pattern;
}

TEST(Charset, Win1251TableMatchesTheSystemConverter) {
  auto cs = Charset::ForName("win1251");
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  // iconv_open signals failure with (iconv_t)-1, and the assertion stops the test before any
  // conversion is tried.
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0x80; b < 0x100; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char* src = in;
    char* dst = out;
    size_t inLeft = 1, outLeft = sizeof out;
    size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    std::string ours = cs->ToUtf8(std::string(1, static_cast<char>(b)));
    // iconv returns (size_t)-1 for a byte CP1251 does not assign, and ours must then give U+FFFD.
    if (r == static_cast<size_t>(-1)) {
      EXPECT_EQ(ours, "\xEF\xBF\xBD") << b;  // unassigned byte
      continue;
    }
    // dst has advanced past the bytes written, so the difference is the UTF-8 length.
    std::string theirs(out, static_cast<size_t>(dst - out));
    EXPECT_EQ(ours, theirs) << b;
    // Each assigned byte must come back unchanged from its UTF-8 form.
    EXPECT_EQ(cs->FromUtf8(theirs), std::string(1, static_cast<char>(b))) << b;
  }
  // Only EXPECT checks run inside the loop, so the descriptor is always closed here.
  iconv_close(cd);
}

TEST(Charset, TextWin1251LacksFailsWithAClearError) {
  auto cs = Charset::ForName("WIN1251");
  std::string ukr = "Офіціант Ґанна Їжак №5 — є";
  EXPECT_EQ(cs->ToUtf8(cs->FromUtf8(ukr)), ukr);
  // The text has 26 characters, and each takes one byte in WIN1251, including Ґ, Ї, №, the dash
  // and є.
  EXPECT_EQ(cs->FromUtf8(ukr).size(), 26u);
  try {
    // ő (U+0151) has no WIN1251 byte, so the conversion raises an EFIBError. Its message names the
    // character, its code point and the set, and it carries transliteration_failed. FAIL is
    // reached only if nothing is raised.
    cs->FromUtf8("Győző");
    FAIL() << "no error";
  } catch (const EFIBError& e) {
    EXPECT_NE(std::string(e.what()).find("\"ő\" (U+0151)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("WIN1251"), std::string::npos);
    EXPECT_TRUE(e.HasCode(gds::transliteration_failed));
  }
  // Other sets go through the system converter and fail the same way.
  auto latin2 = Charset::ForName("WIN1250");
  // WIN1250 holds ő, so the round trip keeps the text. Cyrillic Ї is not in it, so that conversion
  // raises.
  EXPECT_EQ(latin2->ToUtf8(latin2->FromUtf8("Győző")), "Győző");
  EXPECT_THROW(latin2->FromUtf8("Їжак"), EFIBError);
  // Upper-casing covers Latin, Cyrillic and Ukrainian letters, but ß stays as it is.
  EXPECT_EQ(Utf8Upper("Győző ґанна їжак ĺź ß x"), "GYŐZŐ ҐАННА ЇЖАК ĹŹ ß X");
  // Counts are in characters, not bytes: two letters here are four bytes, and "Їжак" is 4 long
  // while taking 8 bytes.
  EXPECT_EQ(Utf8Left("Їжак", 2), "Їж");
  EXPECT_EQ(Utf8Length("Їжак"), 4u);
}
