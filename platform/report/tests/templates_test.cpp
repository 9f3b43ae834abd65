// Golden plain-text renders of the receipt templates. UPDATE_GOLDEN=1 rewrites the files in
// tests/golden/ (review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/report/encoder.h"
#include "platform/report/report.h"

namespace report {
namespace {

// The macro must be defined when compiling; templates and golden files are read from paths under
// it.
const std::string kSource = EWAITER_SOURCE_DIR;

// Binary mode keeps the bytes exact for comparison. A missing file yields an empty string, so a
// missing golden fails the comparison rather than throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Builds a date value with whole minutes only.
Value Date(int y, int m, int d, int hh = 0, int nn = 0) {
  return Value(DateValue{rtl::EncodeDate(y, m, d) + rtl::EncodeTime(hh, nn, 0, 0)});
}

struct Bill {
  bool discount = true;
};

// What the session gives every template: its functions, variables and the venue's row.
ReportData Common(int width) {
  // The width passed in is deliberately the other folder's width, so only the template's own
  // %width can produce the doc.width checked below.
  ReportData d;
  d.width = width;
  static const std::map<std::string, std::string, NoCase> res = {
      {"zvk_kas_place", "Офіціант"},         {"qel_pay_type", "Тип оплати"},
      {"zvk_d_amount_sale", "Сума продажу"}, {"zvk_cash_s_pay", "До сплати"},
      {"qel_res_nakoplenie6", "Бонусні бали"}, {"zvk_cash_s_back", "Решта"},
      {"tev_doclist_2", "Оплата"},           {"zvk_bonuses", "Бонуси"},
      {"zvk_Gift_caption", "Подарунковий сертифікат"}, {"zvk_f_discount", "Знижка"}};
  d.AddFunction("GetRes", 1, [](const std::vector<Value>& a) {
    auto it = res.find(a[0].ToString());
    return Value(it == res.end() ? std::string() : it->second);
  });
  d.variables["IDLANG"] = Value(1);
  d.now = [] { return rtl::EncodeDate(2026, 12, 14) + rtl::EncodeTime(19, 42, 0, 0); };
  // OP16 is null, so the templates are rendered with that option empty.
  d.datasets["frxOptions"] = Snapshot{{"IDKEY", "TEXT", "ADRES", "PHONE", "OP16"},
                                      {{Value(1), Value("Кав'ярня «Липа»"), Value("м. Львів, вул. Липова, 1"),
                                        Value("+380 32 000 00 00"), Value()}}};
  d.datasets["Master_print"] =
      Snapshot{{"IDDEPOT", "TERMINALNAME", "PRINTERNAME"}, {{Value(12), Value("TERM1"), Value("Кухня")}}};
  return d;
}

// Four rows over two servings plus one with an empty serving and array 0. Descriptions and
// properties vary between null, empty and set. cancelled changes the paper title and XF_PRINT.
// SALEAMOUNT is 95.5 * qty, for example 1.5 gives 143.25.
Snapshot KitchenLines(bool cancelled) {
  Snapshot s;
  s.fields = {"IDKEY", "ARRAYNAME", "XF_ITEM_ARRAY", "PAPERNAME", "USERNAME", "CODE1", "TEXT", "PROPERTYTEXT",
              "SALEPRICE", "QUANTITY", "SALEAMOUNT", "DESCRIPTION", "TABLENAME", "XF_PRINT"};
  Value paper(cancelled ? "Скасування замовлення" : "Замовлення");
  auto row = [&](int key, const char* serving, int arr, const char* text, Value prop, double qty, Value comment) {
    s.rows.push_back({Value(key), Value(serving), Value(arr), paper, Value("Олена Коваленко"), Value("K" + std::to_string(key)),
                      Value(text), prop, Value(95.5), Value(qty), Value(95.5 * qty), comment, Value("Стіл 7 Місце 2"),
                      Value(cancelled ? 1 : 0)});
  };
  row(101, "Подача страв № 1", 1, "Борщ український з пампушками", Value("350 г"), 2, Value());
  row(102, "Подача страв № 1", 1, "Вареники з картоплею", Value(), 1.5, Value("без цибулі, сметана окремо"));
  row(103, "Подача страв № 2", 2, "Деруни", Value(""), 1, Value(""));
  row(104, "", 0, "Узвар", Value(), 3, Value());
  return s;
}

void AddBill(ReportData& d, bool discount) {
  // The line amounts add up to 190 + 45 + 150.5 = 385.5. With the 10% discount the bill total is
  // 385.5 * 0.9 = 346.95, with 3.05 change.
  d.datasets["Doctitle"] = Snapshot{
      {"IDKEY", "USERNAME", "TABLENAME", "INVOICEDISCOUNT", "DISCOUNTNAME", "SALEAMOUNT", "IDDISCOUNTCARD",
       "BONUSBALANCE", "PAYTEXT", "AMOUNTBACK", "IDDATE"},
      {{Value(5001), Value("Олена Коваленко"), Value("Стіл 7 Місце 2"), discount ? Value(10) : Value(0),
        discount ? Value("Постійний гість") : Value(), Value(discount ? 346.95 : 385.5),
        discount ? Value(77) : Value(), discount ? Value(120.4) : Value(), Value("Готівка"),
        Value(discount ? 3.05 : 0), Date(2026, 12, 14)}}};
  Snapshot lines;
  lines.fields = {"IDKEY", "TEXT", "QUANTITY", "SALEPRICEDOC", "SALEAMOUNT", "DESCRIPTION"};
  // k scales every line price and amount by the same 10% as the bill.
  double k = discount ? 0.9 : 1;
  lines.rows = {
      {Value(1), Value("Борщ український з пампушками"), Value(2), Value(95 * k), Value(190 * k), Value()},
      {Value(2), Value("Кава"), Value(1), Value(45 * k), Value(45 * k), Value()},
      {Value(3), Value("Деруни зі сметаною"), Value(1.5), Value(100.333 * k), Value(150.5 * k), Value()},
  };
  d.datasets["DocInside"] = lines;
  // Checks that the template's own query filters by the invoice as parameter :p1 bound to IDKEY
  // 5001. It returns a discount of 38.55, which is 10% of 385.5, or 0.
  d.query = [discount](const std::string& sql, const std::vector<Value>& params) {
    EXPECT_NE(sql.find("where dea.idinvoice03=:p1 and dea.isgo<>2"), std::string::npos) << sql;
    EXPECT_EQ(params, std::vector<Value>{Value(5001)});
    return Snapshot{{"FULLAMOUNT", "DISCOUNTAMOUNT"}, {{Value(385.5), Value(discount ? 38.55 : 0)}}};
  };
}

struct Case {
  const char* golden;
  const char* folder;
  const char* tmpl;
  int width;
  // Selects which datasets the case adds to the common data.
  enum { Kitchen, Cancel, CancelBill, Bill, BillNoDiscount } data;
};

TEST(Templates, GoldenRenders) {
  const Case cases[] = {
      {"service_56", "56", "POSService.fr3", 32, Case::Kitchen},
      {"service_80", "80", "POSService.fr3", 48, Case::Kitchen},
      {"cancel_56", "56", "POSCancel.fr3", 32, Case::Cancel},
      {"cancel_80", "80", "POSCancel.fr3", 48, Case::Cancel},
      {"cancelbill_56", "56", "POSCancelBill.fr3", 32, Case::CancelBill},
      {"cancelbill_80", "80", "POSCancelBill.fr3", 48, Case::CancelBill},
      {"precheck_56", "56", "POSSale.fr3", 32, Case::Bill},
      {"precheck_80", "80", "POSSale.fr3", 48, Case::Bill},
      {"precheck_nodiscount_56", "56", "POSSale.fr3", 32, Case::BillNoDiscount},
      {"sale_56", "56", "Sale.fr3", 32, Case::Bill},
      {"sale_80", "80", "Sale.fr3", 48, Case::Bill},
  };
  // With UPDATE_GOLDEN set, each render is written as the new golden file and no comparison is
  // made.
  bool update = std::getenv("UPDATE_GOLDEN") != nullptr;
  for (const auto& c : cases) {
    // The folder's default width is what the template would get without its own %width.
    ReportData d = Common(c.width == 32 ? 48 : 32);
    switch (c.data) {
      case Case::Kitchen:
        d.datasets["xf_prn_slave"] = KitchenLines(false);
        break;
      case Case::Cancel: {
        Snapshot one = KitchenLines(true);
        // Cancel keeps only the second kitchen row: the first is erased, then the rest is cut to
        // one.
        one.rows.erase(one.rows.begin(), one.rows.begin() + 1);
        one.rows.resize(1);
        d.datasets["xf_prn_slave"] = one;
        break;
      }
      case Case::CancelBill:
        d.datasets["xf_prn_slave"] = KitchenLines(true);
        break;
      case Case::Bill:
      case Case::BillNoDiscount:
        AddBill(d, c.data == Case::Bill);
        break;
    }
    Report r = Report::FromFile(kSource + "/POSReports/" + c.folder + "/" + c.tmpl);
    ASSERT_TRUE(r.Prepare(d)) << r.Error();
    Document doc = r.Render();
    EXPECT_EQ(doc.width, c.width) << c.golden;
    std::string got = EncodePlainText(doc);
    std::string path = kSource + "/platform/report/tests/golden/" + c.golden + ".txt";
    if (update) {
      // continue also skips the width check below, so rewritten files are not checked in that run.
      std::ofstream(path, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, ReadFile(path)) << c.golden;
    // Nothing but the layer's own layout reaches the paper: no line is wider than it.
    for (const Line& l : doc.lines)
      EXPECT_LE(text::Columns(l.text), static_cast<size_t>(l.dbl ? c.width / 2 : c.width)) << c.golden << ": " << l.text;
  }
}

}  // namespace
}  // namespace report
