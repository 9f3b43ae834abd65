/*
 * Checks, without a database, how an entry typed into the goods search becomes an SQL fragment,
 * and how the helpers that classify, quote and build single clauses behave. The expected strings
 * show which shape of entry gets which clauses: digits only, no digits, mixed, or a 13-character
 * weight label starting with 29. They also show how values are quoted, and how a clause gains a
 * leading " or " once an earlier clause exists. Each test is a table run in one loop. EXPECT_EQ
 * does not stop the loop, and the row's name or text labels any failure, so one bad row never
 * hides the others.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"

namespace {

// The subquery that matches a goods item's additional barcodes. Expected strings append an
// operator, the quoted value and a closing parenthesis for the exists.
const std::string kExists =
    " exists(select p.idcommodity from COMMODITY_BARCODE p where p.idcommodity=a.idkey and p.barcode ";

// The three clauses that a digits-only entry gives, joined as the goods query receives them.
std::string DigitClauses(const std::string& quoted) {
  // Example: DigitClauses("'12345'") gives " and ( a.Code1='12345' or  A.Barcode='12345' or
  // exists(... p.barcode ='12345'))". The double blank after "or" comes from column names that
  // begin with a blank. The final "))" closes the exists and then the group.
  return " and ( a.Code1=" + quoted + " or  A.Barcode=" + quoted + " or " + kExists + "=" + quoted +
         "))";
}

// One row of the table: a label for failures, the raw entry, and the whole fragment expected for
// it.
struct BuildCase {
  const char* name;
  std::string text;
  std::string expected;
};

// The weight-label rows show the rule. For 13 characters starting with 29, the five characters
// after "29" become the code with leading zeros dropped. "2900123456789" gives "00123", which
// becomes '123'. "2900000999999" gives '0'. If any of those 13 characters is not a digit, the code
// is ''. Other lengths starting with 29 (8, 12, 14 digits) get the ordinary digit clauses. The
// empty entry counts as both digits-only and digit-free, so every clause applies to it.
TEST(BuildSearchCondition, EachKindOfEntry) {
  const BuildCase cases[] = {
      {"digits: code, barcode and extra barcodes", "12345", DigitClauses("'12345'")},
      {"name", "milk", " and ( a.Text containing 'milk')"},
      {"name with double blank is one piece", "fresh  milk", " and ( a.Text containing 'fresh  milk')"},
      {"name with blanks, no digit", "fresh milk", " and ( a.Text containing 'fresh milk')"},
      {"Cyrillic name", "Молоко", " and ( a.Text containing 'Молоко')"},
      {"apostrophe doubled", "O'Neil", " and ( a.Text containing 'O''Neil')"},
      {"only apostrophes", "''", " and ( a.Text containing '''''')"},
      {"weight label", "2900123456789", " and A.Code1='123'"},
      {"weight label, code of zeros", "2900000999999", " and A.Code1='0'"},
      {"weight label, no leading zeros", "2998765000001", " and A.Code1='98765'"},
      {"ordinary barcode starting 29 still a weight label", "2912345678905", " and A.Code1='12345'"},
      {"29 + eleven non-digits", "29abcdefghijk", " and A.Code1=''"},
      {"29 + digits and a letter", "2900123x56789", " and A.Code1=''"},
      {"29 + eleven Cyrillic letters", "29абвгдеєжзий", " and A.Code1=''"},
      {"8 digits starting 29 are no weight label", "29001234", DigitClauses("'29001234'")},
      {"12 digits starting 29", "290012345678", DigitClauses("'290012345678'")},
      {"14 digits starting 29", "29001234567890", DigitClauses("'29001234567890'")},
      {"13 digits not starting 29", "4820000123456", DigitClauses("'4820000123456'")},
      {"leading zeros kept outside weight labels", "00123", DigitClauses("'00123'")},
      // Only 0 to 9 are digits; other scripts' digits are plain characters of a name.
      {"Arabic-Indic digits", "١٢٣", " and ( a.Text containing '١٢٣')"},
      // Never passed by the forms, which need two characters: every clause applies at once.
      {"empty", "",
       " and ( a.Code1='' or  a.Text containing '' or  A.Barcode='' or " + kExists + "=''))"},
      // Mixed text fits no clause of its own; it is searched as a piece of a name.
      {"mixed letters and digits", "Cola 0.5", " and ( a.Text containing 'Cola 0.5')"},
      {"mixed with an apostrophe", "Jack's 7", " and ( a.Text containing 'Jack''s 7')"},
      {"digits and a minus", "-5", " and ( a.Text containing '-5')"},
      // The engine ends a statement at a NUL, so one inside the text is spliced in.
      {"NUL inside a name", std::string("mi\0lk", 5),
       " and ( a.Text containing 'mi' || ascii_char(0) || 'lk')"},
      {"NUL and apostrophe", std::string("\0'", 2),
       " and ( a.Text containing '' || ascii_char(0) || '''')"},
      {"NUL in a weight label", std::string("29\0bcdefghijk", 13), " and A.Code1=''"},
  };
  // Each case is checked independently, and its name labels a failure.
  for (const BuildCase& c : cases) EXPECT_EQ(BuildSearchCondition(c.text), c.expected) << c.name;
}

// Whatever the entry, including SQL comment marks, a semicolon or a backslash, the result is
// either empty or opens with " and ", so it can always follow other conditions.
TEST(BuildSearchCondition, ResultIsEmptyOrStartsWithAnd) {
  for (const char* text : {"a", "1", "a1", "29", "2900123456789", "x'--", "/*", ";", "\\"}) {
    const std::string r = BuildSearchCondition(text);
    EXPECT_TRUE(r.empty() || r.starts_with(" and ")) << text << " -> " << r;
  }
}

// One row per entry, listing what each predicate must report for it.
TEST(SearchTextTests, DigitsAndShapes) {
  struct Row {
    const char* text;
    // ean is true only for entries of 8 or 13 ASCII digits. weight counts characters, not bytes:
    // eleven Cyrillic letters after "29" make 13 characters and pass, while "29ABCDEFGHIJ" has 12
    // and fails.
    bool digitsOnly, noDigits, ean, weight;
    // WeightBarcodeCode is non-empty only for EAN-shaped entries. It takes characters three to
    // seven and drops leading zeros: "4820000123456" gives "20000" and "12345678" gives "34567". A
    // 7-digit entry gives "".
    const char* weightCode;
  };
  const Row rows[] = {
      {"", true, true, false, false, ""},
      {"0", true, false, false, false, ""},
      {"milk", false, true, false, false, ""},
      {"a1", false, false, false, false, ""},
      {" 1", false, false, false, false, ""},
      {"12345678", true, false, true, false, "34567"},
      {"1234567", true, false, false, false, ""},
      {"29001234", true, false, true, false, "123"},
      {"2900123456789", true, false, true, true, "123"},
      {"2900000456789", true, false, true, true, "0"},
      {"4820000123456", true, false, true, false, "20000"},
      {"29abcdefghijk", false, false, false, true, ""},
      {"29ABCDEFGHIJ", false, false, false, false, ""},
      {"290012345678", true, false, false, false, ""},
      {"12345678901234", true, false, false, false, ""},
      {"29абвгдеєжзий", false, false, false, true, ""},
      {"١٢٣", false, true, false, false, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsDigitsOnly(r.text), r.digitsOnly) << r.text;
    EXPECT_EQ(HasNoDigits(r.text), r.noDigits) << r.text;
    EXPECT_EQ(IsEANShape(r.text), r.ean) << r.text;
    EXPECT_EQ(IsWeightBarcode(r.text), r.weight) << r.text;
    EXPECT_EQ(WeightBarcodeCode(r.text), r.weightCode) << r.text;
  }
}

// QuoteSQLText doubles only the given quote character and wraps the text in it. Backslashes and
// the other kind of quote pass unchanged. For example, "a''b" becomes "'a''''b'".
TEST(QuoteSQLText, DoublesTheQuoteAndWraps) {
  struct Row {
    std::string text;
    char quote;
    std::string expected;
  };
  const Row rows[] = {
      {"O'Neil", '\'', "'O''Neil'"},
      {"", '\'', "''"},
      {"'", '\'', "''''"},
      {"a''b", '\'', "'a''''b'"},
      {"'; drop table Commodity; --", '\'', "'''; drop table Commodity; --'"},
      {"back\\slash\\'", '\'', "'back\\slash\\'''"},
      {"say \"hi\" o'k", '"', "\"say \"\"hi\"\" o'k\""},
      {"Молоко", '\'', "'Молоко'"},
  };
  for (const Row& r : rows) EXPECT_EQ(QuoteSQLText(r.text, r.quote), r.expected) << r.text;
}

// Arguments: the condition built so far, the column, the entry, an on/off switch, the mode and the
// digit test. Modes 0, 1 and 2 give equality, an Upper(...) like with a trailing '%' (the text
// upper-cased, Cyrillic and accented letters included), and containing; any other mode gives "".
// Digit test 0 requires digits only and 1 requires no digits; other values such as 7 or 9 test
// nothing. A condition so far made only of blanks counts as empty, so no " or " is added.
TEST(ClauseFunctions, FieldCondition) {
  struct Row {
    const char* name;
    std::string soFar, column, text;
    bool enabled;
    int mode, digitTest;
    std::string expected;
  };
  const Row rows[] = {
      {"equal, first clause", "", " a.Code1", "12", true, 0, 0, " a.Code1='12'"},
      {"equal, after a clause", " a.Code1='12'", " A.Barcode", "12", true, 0, 0, " or  A.Barcode='12'"},
      {"blank condition counts as empty", "   ", " a.Code1", "12", true, 0, 0, " a.Code1='12'"},
      {"containing", "", " a.Text", "milk", true, 2, 1, " a.Text containing 'milk'"},
      {"upper like, Cyrillic and Hungarian letters", "", " a.Text", "ґрунт őrült é", true, 1, 1,
       " Upper( a.Text) like 'ҐРУНТ ŐRÜLT É%'"},
      {"upper like, apostrophe", "x", " a.Text", "o'k", true, 1, 9, " or  Upper( a.Text) like 'O''K%'"},
      {"disabled", "", " a.Code1", "12", false, 0, 0, ""},
      {"digits-only test fails", "", " a.Code1", "1a", true, 0, 0, ""},
      {"no-digits test fails", "", " a.Text", "a1", true, 2, 1, ""},
      {"no digit test", "", " a.Text", "a1", true, 2, 7, " a.Text containing 'a1'"},
      {"unknown mode", "", " a.Code1", "12", true, 3, 0, ""},
      {"negative mode", "", " a.Code1", "12", true, -1, 0, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FieldCondition(r.soFar, r.column, r.text, r.enabled, r.mode, r.digitTest), r.expected) << r.name;
  }
}

// The same rules for the additional-barcode subquery. Mode 1 keeps the entry's case, with no
// Upper. The closing parenthesis of the exists is added to every non-empty result, and mode 4 is
// unknown here.
TEST(ClauseFunctions, BarcodeTableCondition) {
  struct Row {
    const char* name;
    std::string soFar, text;
    bool enabled;
    int mode, digitTest;
    std::string expected;
  };
  const Row rows[] = {
      {"equal", "", "123", true, 0, 0, kExists + "='123')"},
      {"equal, after a clause", "c", "123", true, 0, 0, " or " + kExists + "='123')"},
      {"like keeps the case", "", "ab'c", true, 1, 5, kExists + " like 'ab''c%')"},
      {"containing", "", "12", true, 2, 0, kExists + " containing '12')"},
      {"disabled", "c", "123", false, 0, 0, ""},
      {"digit test fails", "", "12a", true, 0, 0, ""},
      {"unknown mode", "", "123", true, 4, 0, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(BarcodeTableCondition(r.soFar, r.text, r.enabled, r.mode, r.digitTest), r.expected) << r.name;
  }
}

}  // namespace
