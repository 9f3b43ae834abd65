// Run-time helpers the application is written against: text rules, date/time values,
// and number and date formatting with an explicit set of separators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// Days since 1899-12-30, fraction = time of day (the application's date/time representation).
using TDateTime = double;

struct TFormatSettings {
  int CurrencyFormat = 0;
  char DecimalSeparator = '.';
  char ThousandSeparator = ' ';
  char DateSeparator = '/';
  std::string ShortDateFormat = "dd/MM/yyyy";
  char TimeSeparator = ':';
  std::string LongTimeFormat = "HH:mm:ss";
  std::string ShortTimeFormat = "HH:mm:ss";
};

// The process-wide formats: fixed at start-up and never taken from the operating system's locale,
// so the log and the display texts read the same on every machine.
const TFormatSettings& ProcessFormats();

// Trimming removes every character with a code up to and including the blank from both ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// Upper/lower-casing of keys and settings changes only the ASCII letters.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Integer parsing as the settings file understands it: decimal, or hexadecimal with "$", "0x" or "0X";
// an optional sign; nothing else around it. Returns false when the text is not such a number.
bool TryStrToInt(std::string_view s, int64_t& out);
int64_t StrToIntDef(std::string_view s, int64_t def);

// Dates and times.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime d, int& year, int& month, int& day);
void DecodeTime(TDateTime d, int& hour, int& minute, int& second, int& msec);
TDateTime Now();   // local wall-clock time
TDateTime Date();  // today, local, at midnight
int DayOfWeek(TDateTime d);  // 1 = Sunday .. 7 = Saturday

// FormatDateTime patterns: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz,
// "/" and ":" as the separators of the settings, quoted literals; "m"/"mm" directly after an
// hour means minutes. Letters compare without regard to case.
std::string FormatDateTime(std::string_view fmt, TDateTime dt,
                           const TFormatSettings& fs = ProcessFormats());

// FormatFloat patterns: "0" and "#" digit places, "." decimal point, "," thousands grouping,
// quoted literals, up to three ";"-separated sections (positive;negative;zero). Halves round away
// from zero on the value's shortest decimal form, so 0.125 shows as 0.13 and 1.005 as 1.01.
std::string FormatFloat(std::string_view fmt, double value,
                        const TFormatSettings& fs = ProcessFormats());

// The general form used where no pattern is given: up to 15 significant digits, no exponent for
// ordinary magnitudes, the settings' decimal separator.
std::string FloatToStr(double value, const TFormatSettings& fs = ProcessFormats());

}  // namespace rtl
