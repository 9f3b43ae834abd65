// Goods search: turns one typed entry (item code, barcode, weight-label barcode or a piece of an
// item's name) into an SQL condition for the goods query, in which `Commodity` has the alias a.
// The result is empty or begins with " and ", so it can follow the query's join condition.
#pragma once

#include <string>
#include <string_view>

// The condition for the goods dataset's search macro; `text` is already trimmed by the caller.
std::string BuildSearchCondition(std::string_view text);

// Begins with "29" and is exactly 13 characters long; the other characters are not tested.
bool IsWeightBarcode(std::string_view text);

// `text` with every `quote` doubled and one `quote` before and after it: O'Neil gives 'O''Neil'.
// Typed text reaches SQL only this way, so it can never end the literal early.
std::string QuoteSQLText(std::string_view text, char quote);
// Text made safe inside the markup of an html_ display field: & < > " written as entities, so a
// name typed in the back office shows as itself and never as markup.
std::string HtmlText(std::string_view text);

// Every character is one of 0 to 9 (true for the empty text).
bool IsDigitsOnly(std::string_view text);
// No character is one of 0 to 9 (true for the empty text).
bool HasNoDigits(std::string_view text);
// Digits only, 13 or 8 of them.
bool IsEANShape(std::string_view text);
// Characters 3 to 7 of an EAN-shaped text as a number without leading zeros ("00123" gives
// "123"); empty for any other text.
std::string WeightBarcodeCode(std::string_view text);

// Operator modes of the clause functions.
enum SearchOperator : int {
  soEqual = 0,       // column = 'text'
  soUpperLike = 1,   // Upper(column) like 'TEXT%' (letters upper-cased, Cyrillic included)
  soContaining = 2,  // column containing 'text' (case-insensitive substring)
};
// Digit tests of the clause functions; any other value tests nothing.
enum SearchDigitTest : int {
  sdDigitsOnly = 0,
  sdNoDigits = 1,
};

// One clause on a column of `Commodity` (the column text brings its own blanks and alias),
// preceded by " or " when `condition` (the condition built so far) is not blank. Empty when not
// enabled, when the digit test fails or for an unknown operator mode. The caller appends it.
std::string FieldCondition(std::string_view condition, std::string_view column,
                           std::string_view text, bool enabled, int mode, int digitTest);
// The same for the additional barcodes: an exists() over COMMODITY_BARCODE for the item.
std::string BarcodeTableCondition(std::string_view condition, std::string_view text, bool enabled,
                                  int mode, int digitTest);

// A column's width as `percent` percent of its grid's width, in whole pixels: the nearest one,
// a tie going to the even pixel (25 % of 370 is 92.5 and gives 92). Computed exactly, so a share
// such as 30 % cannot land beside a tie through a binary fraction.
int ShareOfWidth(int width, int percent);
