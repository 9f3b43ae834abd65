/*
 * Table-driven tests for FormatFloat, FormatDateTime, the date codec, trimming, ASCII case rules
 * and TryStrToInt. All run against the process-wide formats: point as decimal separator, blank as
 * thousands separator, and "/" and ":" as separators.
 */
#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"

using namespace rtl;

TEST(FormatFloat, Patterns) {
  struct Case {
    const char* fmt;
    double v;
    const char* want;
  } cases[] = {
      {"0", 1234, "1234"},          {"0", -1234, "-1234"},         {"0", 0.5, "1"},
      {"0", 0, "0"},                {"0.00", 0.5, "0.50"},         {"0.00", 0, "0.00"},
      {"#.##", 0.5, ".5"},          {"#.##", 0, ""},               {"#.##", -1234, "-1234"},
      {"##0.##", 0, "0"},           {"##0.##", 12.5, "12.5"},      {"##0.##", 0.125, "0.13"},
      {"##0.##", 1.005, "1.01"},    {"##0.##", -0.001, "0"},       {"###.##", 0, ""},
      {"###.##", 1234.567, "1234.57"}, {"##0.00", 7, "7.00"},     {"##0.#####", 0.333333333, "0.33333"},
      {"#,##0.00", 1234567.891, "1 234 567.89"}, {"#,##0.00", -1234, "-1 234.00"},
      {"#,##0.", 1234, "1 234"},    {"###.###", 2.5, "2.5"},       {"0.00;(0.00)", -3.456, "(3.46)"},
      {"0.00;-0.00;'nil'", 0.001, "nil"}, {"'Σ '0.00' UAH'", 5, "Σ 5.00 UAH"}, {"0.00", 999.999, "1000.00"},
  };
  // Each failure prints its pattern and value. The table covers rounding on the 15-digit form
  // (0.125, 1.005), empty results from patterns with only "#", grouping, separate negative and
  // zero sections, quoted non-ASCII literals, and a carry that adds a digit (999.999).
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.fmt, c.v), c.want) << c.fmt << " " << c.v;
}

TEST(FormatDateTime, ProcessFormatsAndPatterns) {
  // 14:05:09.250 on 2024-10-21, a Monday; every pattern below formats this value.
  TDateTime dt = EncodeDate(2024, 10, 21) + EncodeTime(14, 5, 9, 250);
  const auto& fs = ProcessFormats();
  EXPECT_EQ(FormatDateTime(fs.ShortDateFormat, dt), "21/10/2024");
  EXPECT_EQ(FormatDateTime(fs.LongTimeFormat, dt), "14:05:09");
  // The first "mm" follows "dd." and is the month; the second follows "HH:" and is the minutes.
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy HH:mm", dt), "21.10.2024 14:05");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", dt), "14:05:09");
  EXPECT_EQ(FormatDateTime("dd.MM.yyyy", dt), "21.10.2024");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd'T'hh:nn:ss.zzz", dt), "2024-10-21T14:05:09.250");
  EXPECT_EQ(FormatDateTime("d/m/yy", EncodeDate(2009, 3, 7)), "7/3/09");
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 10, 21)), 2);  // a Monday
  // A time that rounds up to midnight belongs to the next day.
  EXPECT_EQ(FormatDateTime("dd/MM/yyyy HH:mm:ss", EncodeDate(2024, 12, 31) + 0.99999999999), "01/01/2025 00:00:00");
}

TEST(DateCodec, RoundTripsAcrossCenturies) {
  for (int y : {1899, 1900, 1970, 2000, 2024, 2100}) {
    int yy, mm, dd;
    // One day after 28 February is 29 February only in leap years, so 1900 and 2100 (not leap) and
    // 2000 (leap) exercise the century rules.
    DecodeDate(EncodeDate(y, 2, 28) + 1, yy, mm, dd);
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    EXPECT_EQ(yy, y);
    EXPECT_EQ(mm, leap ? 2 : 3);
    EXPECT_EQ(dd, leap ? 29 : 1);
  }
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
}

TEST(TextRules, TrimCaseAndIntegers) {
  // Tab, blanks, the \x01 control and the CR/LF are all at or below 32, so all are trimmed.
  EXPECT_EQ(Trim("\t \x01 ab c \r\n"), "ab c");
  EXPECT_EQ(UpperCase("aBc-їжак"), "ABC-їжак");  // only ASCII letters change
  EXPECT_TRUE(SameText("DocTr", "DOCTR"));
  EXPECT_FALSE(SameText("Ї", "ї"));
  struct {
    const char* s;
    bool ok;
    int64_t v;
  } cases[] = {{"42", true, 42}, {"-7", true, -7}, {"$1F", true, 31}, {"0x1f", true, 31}, {"0X10", true, 16},
               {"", false, 0},  {"12a", false, 0}, {" 1", false, 0}, {"$", false, 0},    {"yes", false, 0}};
  for (const auto& c : cases) {
    int64_t v = 0;
    // The rejected texts include a bare "$" prefix, a trailing letter and a leading blank.
    EXPECT_EQ(TryStrToInt(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
}
