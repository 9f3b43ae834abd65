/*
 * Runs the template language end to end. Report::FromText or FromFile loads a template, and
 * Prepare binds it to a ReportData (datasets, variables, functions, a query callback, width and
 * clock). Prepare returns false with a "name:line: cause" error on failure. Render turns a
 * prepared report into a Document, which EncodePlainText prints as lines. The expected texts fix
 * layout rules such as wrapping, column rows, group headings, conditions, formats and double size
 * at half width. Render after a failed Prepare throws logic_error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "platform/report/encoder.h"
#include "platform/report/report.h"

namespace report {
namespace {

// Traced from the expected output, "%row * 4r 7r" puts one blank between cells, and "*" takes what
// is left: at 32 columns that is 32 - 4 - 7 - 2 = 19. A "%double" line has half the width, so "*
// 8r" at 32 leaves 16 - 8 - 1 = 7 for "*", which wraps "До сплати". Doubled braces print as single
// ones.
const char* kSample = R"(%# Every directive once: a kitchen order with a total
%center %bold {Bill.PaperName}
%double %center {Bill.tablename}
{GetRes('zvk_kas_place')}: {Bill.username}
%right {Bill.DOCDATE|dd.mm.yyyy hh:nn}
%rule
%each Lines
%break Lines.arrayname
%if Lines.arrayname <> ''
%bold -- {Lines.arrayname} --
%end
%endbreak
%row * 4r 7r | {Lines.Text} | {Lines.Quantity|0.###} | {Lines.SaleAmount|0.00}
%if Lines.DESCRIPTION
  > {Lines.DESCRIPTION}
%end
%end
%rule =
%if Bill.DISCOUNT <> 0
%row * 9r | {GetRes('zvk_f_discount')} | {Bill.DISCOUNT|0.00}
%else
(no discount)
%end
%double %row * 8r | {GetRes('zvk_cash_s_pay')} | {Bill.TOTAL|0.00}
Lang {IDLANG}, printed {Now|dd.mm.yy hh:nn}, {{braces}}
Comment: [{Bill.COMMENT}]
%feed 2
%cut
)";

// width selects the 32 or 48 column layout, and discount selects the %if or %else branch. Field
// names are declared in upper case but used in mixed case in the template.
ReportData SampleData(int width, double discount) {
  ReportData d;
  d.width = width;
  Snapshot bill;
  bill.fields = {"PaperName", "tablename", "username", "DOCDATE", "DISCOUNT", "TOTAL", "COMMENT"};
  bill.rows = {
      {Value("Wrong row"), Value(), Value(), Value(), Value(0), Value(0), Value()},
      {Value("Замовлення"), Value("Стіл 7 Місце 2"), Value("Олена"),
       Value(DateValue{rtl::EncodeDate(2026, 12, 14) + rtl::EncodeTime(9, 5, 0, 0)}), Value(discount),
       Value(377.5), Value()},
  };
  // Outside %each a field reads the dataset's current row, so the header shows the second bill and
  // never "Wrong row".
  bill.current = 1;  // the screen's cursor stands on the second bill
  d.datasets["Bill"] = bill;
  Snapshot lines;
  lines.fields = {"TEXT", "QUANTITY", "SALEAMOUNT", "DESCRIPTION", "ARRAYNAME"};
  lines.rows = {
      {Value("Борщ український з пампушками"), Value(2), Value(170), Value(), Value("Подача страв № 1")},
      {Value("Вареники\x1b" "p"), Value(10), Value(95.5), Value("без сметани"), Value("Подача страв № 1")},
      {Value("Узвар"), Value(1.25), Value(30), Value(), Value("Подача страв № 2")},
      {Value("Хліб"), Value(3), Value(12), Value(""), Value()},
  };
  lines.current = 3;
  d.datasets["Lines"] = lines;
  // The map is static, so the capture-less lambda can use it; an unknown key yields an empty
  // string.
  static const std::map<std::string, std::string, NoCase> res = {
      {"zvk_kas_place", "Офіціант"}, {"zvk_f_discount", "Знижка"}, {"zvk_cash_s_pay", "До сплати"}};
  d.AddFunction("GetRes", 1, [](const std::vector<Value>& a) {
    auto it = res.find(a[0].ToString());
    return Value(it == res.end() ? std::string() : it->second);
  });
  d.variables["IDLANG"] = Value(1);
  // A fixed clock makes "{Now|dd.mm.yy hh:nn}" render as 14.12.26 09:07 on every run.
  d.now = [] { return rtl::EncodeDate(2026, 12, 14) + rtl::EncodeTime(9, 7, 30, 0); };
  return d;
}

// A Prepare failure is returned as text, so EXPECT_EQ shows the error in its diff instead of
// stopping the test.
std::string RenderText(const std::string& tmpl, ReportData data) {
  Report r = Report::FromText(tmpl, "sample");
  if (!r.Prepare(std::move(data))) return "PREPARE FAILED: " + r.Error();
  return EncodePlainText(r.Render());
}

TEST(ReportRender, SampleAt32And48Columns) {
  // Wrapping in a column, %break headings (a null group prints none), %if/%else, the current
  // row outside %each, null printing empty, number and date patterns, double size at half width.
  EXPECT_EQ(RenderText(kSample, SampleData(32, 10)),
            "           Замовлення\n"
            " Стіл 7 Місце 2\n"
            "Офіціант: Олена\n"
            "                14.12.2026 09:05\n"
            "--------------------------------\n"
            "-- Подача страв № 1 --\n"
            "Борщ український з     2  170.00\n"
            "пампушками\n"
            "Вареникиp             10   95.50\n"
            "  > без сметани\n"
            "-- Подача страв № 2 --\n"
            "Узвар               1.25   30.00\n"
            "Хліб                   3   12.00\n"
            "================================\n"
            "Знижка                     10.00\n"
            "До        377.50\n"
            "сплати\n"
            "Lang 1, printed 14.12.26 09:07,\n"
            "{braces}\n"
            "Comment: []\n"
            "\n"
            "\n"
            "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
  // At 48 columns the same name fits, the discount is 0 so "(no discount)" prints, and the
  // double-size line is 24 columns wide.
  EXPECT_EQ(RenderText(kSample, SampleData(48, 0)),
            "                   Замовлення\n"
            "     Стіл 7 Місце 2\n"
            "Офіціант: Олена\n"
            "                                14.12.2026 09:05\n"
            "------------------------------------------------\n"
            "-- Подача страв № 1 --\n"
            "Борщ український з пампушками          2  170.00\n"
            "Вареникиp                             10   95.50\n"
            "  > без сметани\n"
            "-- Подача страв № 2 --\n"
            "Узвар                               1.25   30.00\n"
            "Хліб                                   3   12.00\n"
            "================================================\n"
            "(no discount)\n"
            "До сплати         377.50\n"
            "Lang 1, printed 14.12.26 09:07, {braces}\n"
            "Comment: []\n"
            "\n"
            "\n"
            "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
}

// Checks the Document itself, not the text: the styles sit on the lines, and the last two entries
// are a feed of 2 and a cut, which plain text shows as two empty lines and a row of "~".
TEST(ReportRender, StylesFeedAndCutReachTheDocument) {
  Report r = Report::FromText(kSample, "sample");
  ASSERT_TRUE(r.Prepare(SampleData(32, 0))) << r.Error();
  Document doc = r.Render();
  EXPECT_EQ(doc.width, 32);
  ASSERT_GE(doc.lines.size(), 3u);
  EXPECT_TRUE(doc.lines[0].bold);
  EXPECT_FALSE(doc.lines[0].dbl);
  EXPECT_TRUE(doc.lines[1].dbl);
  EXPECT_FALSE(doc.lines[2].bold || doc.lines[2].dbl);
  ASSERT_EQ(doc.lines[doc.lines.size() - 2].kind, Line::Kind::Feed);
  EXPECT_EQ(doc.lines[doc.lines.size() - 2].count, 2);
  EXPECT_EQ(doc.lines.back().kind, Line::Kind::Cut);
}

// The template's "%width 20" overrides the data width. The inner %each restarts for each Dep row,
// so both departments list groups a and b, and dataset names ignore case. In the %if, the expected
// output needs the null Q with GRP "b" to pass: null >= 2 fails, but Q = Q and "not 'b' <> 'b'"
// both hold, so null = null must be true here. ColorFilter works without parentheses.
// ColorFilterBank(2) and (3) are both null and so compare equal. "%%" escapes a leading "%".
TEST(ReportRender, WidthOfTheTemplateBreaksRestartPerEachAndExpressions) {
  ReportData d;
  Snapshot dep{{"NAME"}, {{Value("Bar")}, {Value("Kitchen")}}};
  Snapshot lines{{"GRP", "Q"}, {{Value("a"), Value(1)}, {Value("a"), Value(2)}, {Value("b"), Value()}}};
  d.datasets["Dep"] = dep;
  d.datasets["Lines"] = lines;
  d.variables["Язык_отчета"] = Value(1);
  d.AddFunction("ColorFilter", 0, [](const std::vector<Value>&) { return Value("1,3"); });
  d.AddFunction("ColorFilterBank", 1, [](const std::vector<Value>& a) {
    return a[0].Number() == 1 ? Value("1,3") : Value();
  });
  const char* tmpl =
      "%width 20\n"
      "%each Dep\n"
      "[{Dep.NAME}]\n"
      "%each lines\n"
      "%break LINES.grp\n"
      "%right {lines.GRP}\n"
      "%endbreak\n"
      "%if Lines.Q >= 2 or Lines.Q = Lines.Q and not Lines.GRP <> 'b'\n"
      "{Lines.Q|0.0} big-or-null-b\n"
      "%end\n"
      "%end\n"
      "%end\n"
      "%if Язык_отчета = 1 and ColorFilter = '1,3' and ColorFilterBank(2) = ColorFilterBank(3)\n"
      "lang {Язык_отчета} {ColorFilter()} [{ColorFilterBank(2)}]\n"
      "%end\n"
      "%%literal {{x}}\n";
  EXPECT_EQ(RenderText(tmpl, d),
            "[Bar]\n"
            "                   a\n"
            "2.0 big-or-null-b\n"
            "                   b\n"
            " big-or-null-b\n"
            "[Kitchen]\n"
            "                   a\n"
            "2.0 big-or-null-b\n"
            "                   b\n"
            " big-or-null-b\n"
            "lang 1 1,3 []\n"
            "%literal {x}\n");
}

// Only the start of each message is compared, so a case such as "%row is wider" may be followed by
// any detail. Line numbers are 1-based, and the name is the one passed to FromText.
TEST(ReportPrepare, ErrorsNameTheLineAndTheCause) {
  struct Case {
    const char* tmpl;
    const char* error;
  };
  const Case cases[] = {
      {"ok\n%foo bar", "t:2: unknown directive %foo"},
      {"{Bill.NOPE}", "t:1: unknown field Bill.NOPE"},
      {"%each Nope\n%end", "t:1: unknown dataset Nope"},
      {"{Nope.X}", "t:1: unknown dataset Nope"},
      {"{Missing(1)}", "t:1: unknown function Missing"},
      {"{NOPE}", "t:1: unknown variable NOPE"},
      {"{GetRes()}", "t:1: GetRes takes 1 argument(s), not 0"},
      {"{Bill.TOTAL|abc}", "t:1: unknown format \"abc\""},
      {"{Bill.TOTAL", "t:1: placeholder not closed with \"}\""},
      {"a}b", "t:1: \"}\" without \"{\""},
      {"%if Bill.TOTAL >\n%end", "t:1: expression expected"},
      {"%if (Bill.TOTAL\n%end", "t:1: \")\" expected"},
      {"%each Bill\nx", "t:1: %each is never closed"},
      {"%end", "t:1: %end without %each or %if"},
      {"%else", "t:1: %else without %if"},
      {"%each Bill\n%break Bill.TOTAL\n%end\n%end", "t:3: %break is closed by %endbreak"},
      {"%break Bill.TOTAL\n%endbreak", "t:1: %break belongs inside %each"},
      {"%each Bill\n%each bill\n%end\n%end", "t:2: %each bill inside itself"},
      {"%row 20 20 | a | b", "t:1: %row is wider than the 32 columns of the line"},
      {"%double %row 8 8 | a | b", "t:1: %row is wider than the 16 columns of the line"},
      {"%row 31 * | a | b", "t:1: %row is wider"},
      {"%row 10 | a | b", "t:1: %row has 1 columns but 2 cells"},
      {"%row 10 x | a | b", "t:1: bad column width \"x\""},
      {"%width 4", "t:1: %width must be between 8 and 255"},
      {"line\n%width 40", "t:2: %width must come before the first printed line"},
      {"%feed", "t:1: %feed expects a number"},
      {"%bold %cut", "t:1: %cut cannot follow a style prefix"},
      {"%query Extra select 1 from rdb$database", "t:1: templates' own queries are not available here"},
  };
  for (const auto& c : cases) {
    ReportData d;
    // Each case gets fresh data: Bill has only TOTAL, and GetRes takes exactly one argument.
    d.datasets["Bill"] = Snapshot{{"TOTAL"}, {{Value(1)}}};
    d.AddFunction("GetRes", 1, [](const std::vector<Value>&) { return Value(); });
    Report r = Report::FromText(c.tmpl, "t");
    EXPECT_FALSE(r.Prepare(d)) << c.tmpl;
    EXPECT_EQ(r.Error().substr(0, std::string(c.error).size()), c.error) << c.tmpl << "\n  got: " << r.Error();
    // A failed Prepare leaves nothing to render, so Render throws.
    EXPECT_THROW(r.Render(), std::logic_error);
  }
}

// A %query runs through d.query during Prepare; placeholders become :p1, :p2 and so on, and their
// values are passed as parameters.
TEST(ReportPrepare, OwnQueriesBindParametersAndFailCleanly) {
  std::vector<std::pair<std::string, std::vector<Value>>> calls;
  ReportData d;
  // The third member makes row 1 current, so the placeholders read 42 and "it's".
  d.datasets["Bill"] = Snapshot{{"IDKEY", "NAME"}, {{Value(41), Value("x")}, {Value(42), Value("it's")}}, 1};
  d.query = [&](const std::string& sql, const std::vector<Value>& params) {
    calls.emplace_back(sql, params);
    if (sql.find("broken") != std::string::npos) throw std::runtime_error("Dynamic SQL Error");
    return Snapshot{{"TEXT", "QTY"}, {{Value("Чай"), Value(2)}, {Value("Кава"), Value(1)}}};
  };
  Report r = Report::FromText(
      "%query Paid select text, qty from lines where idinvoice={Bill.IDKEY} and note<>{Bill.NAME}\n"
      "%each Paid\n"
      "{Paid.TEXT} x{paid.qty}\n"
      "%end\n",
      "q");
  ASSERT_TRUE(r.Prepare(d)) << r.Error();
  // The query runs once, during Prepare.
  ASSERT_EQ(calls.size(), 1u);
  // Values travel as parameters: a quote in a value can never change the statement.
  EXPECT_EQ(calls[0].first, "select text, qty from lines where idinvoice=:p1 and note<>:p2");
  EXPECT_EQ(calls[0].second, (std::vector<Value>{Value(42), Value("it's")}));
  EXPECT_EQ(EncodePlainText(r.Render()), "Чай x2\nКава x1\n");

  Report broken = Report::FromText("%query Paid select broken\n{Paid.TEXT}\n", "q");
  EXPECT_FALSE(broken.Prepare(d));
  // The callback's exception becomes a Prepare error that carries the line and the query's name.
  EXPECT_EQ(broken.Error(), "q:1: query Paid failed: Dynamic SQL Error");
  Report unknownField = Report::FromText("%query Paid select 1\n{Paid.NOPE}\n", "q");
  EXPECT_FALSE(unknownField.Prepare(d));
  EXPECT_EQ(unknownField.Error(), "q:2: unknown field Paid.NOPE");
  Report clash = Report::FromText("%query bill select 1\n", "q");
  EXPECT_FALSE(clash.Prepare(d));
  // A query may not reuse an existing dataset name, whatever its case.
  EXPECT_EQ(clash.Error(), "q:1: dataset bill already exists");
}

// A missing file throws from FromFile itself, not from Prepare. The expected output shows the BOM
// and "\r" removed, and Name() keeping only the file name. Text "12.5" with format "0.00" prints
// as 12.50. One Report can be prepared again with new data and renders from the latest.
TEST(ReportLoad, FromFileAndPreparedAgainWithOtherData) {
  EXPECT_THROW(Report::FromFile("/nonexistent/POSSale.fr3"), std::runtime_error);
  std::string path = ::testing::TempDir() + "/report_load_test.txt";
  {
    std::ofstream f(path, std::ios::binary);
    // Binary mode writes the CRLF line ends exactly as given.
    f << "\xEF\xBB\xBF%bold {Bill.NAME}\r\n{Bill.NAME|0.00}\r\n";
  }
  Report r = Report::FromFile(path);
  EXPECT_EQ(r.Name(), "report_load_test.txt");
  ReportData d;
  d.datasets["Bill"] = Snapshot{{"NAME"}, {{Value("12.5")}}};
  ASSERT_TRUE(r.Prepare(d)) << r.Error();
  EXPECT_EQ(EncodePlainText(r.Render()), "12.5\n12.50\n");
  d.datasets["Bill"] = Snapshot{{"NAME"}, {}};  // an empty dataset reads as nulls
  ASSERT_TRUE(r.Prepare(d)) << r.Error();
  EXPECT_EQ(EncodePlainText(r.Render()), "\n\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace report
