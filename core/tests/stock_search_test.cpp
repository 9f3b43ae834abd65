// The goods search of the stock documents on the test database: what each kind of entry finds in
// the demo depot, goods with and without stock by document kind, and the texts the grid shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/appfiles.h"
#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/charset.h"
#include "platform/data/testdb.h"
#include "platform/rtl/sysutils.h"

namespace fs = std::filesystem;
using fbdata::TpFIBDataSet;
using fbdata::Variant;

namespace {

class StockSearchTest : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    TestDb db;
    // A long Cyrillic name (150 letters) and one that holds markup, both without stock.
    std::string longName;
    for (int i = 0; i < 150; ++i) longName += (i % 10 == 9) ? "я" : "Ж";
    db.Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, CODE1, TEXT, BARCODE, SALEPRICES) "
            "values (5901, 510, 0, 0, '5901', '" + longName + "', null, 10)");
    db.Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, CODE1, TEXT, BARCODE, SALEPRICES) "
            "values (5902, 510, 0, 0, null, 'Сік <b>&</b> \"фреш\"', '4820000009990', 7.5)");
  }
  void SetUp() override {
    SessionTest::SetUp();
    WriteIniText("[Database Setting]\nDataBase=" + fbdata::testdb::Path() +
                 "\nUserName=SYSDBA\nCodePage=WIN1251\n[POS Setting]\nPOS_IDDepot=1\n");
  }

  // The search as the goods-search frame runs it: inventory mode finds goods without stock too.
  static bool Search(TUniMainModule& m, const std::string& text, bool withoutStock = true, int depot = 1) {
    TpFIBDataSet& d = m.ItemsSearch_Inv;
    CloseDataSetList({&d});
    d.ParamByName("SearchMacro").AsString = BuildSearchCondition(rtl::Trim(text));
    d.ParamByName("IDDate").Value = Variant::Date(rtl::Date());
    d.ParamByName("IDDepot").AsInteger = depot;
    d.ParamByName("IDSCHEME").AsInteger = 67;
    d.ParamByName("EmptyRem").AsString = withoutStock ? "" : " and 1=0";
    return ReOpenDataSets({&d}, false);
  }
  static std::set<int> Found(TUniMainModule& m) {
    std::set<int> out;
    TpFIBDataSet& d = m.ItemsSearch_Inv;
    for (d.First(); !d.Eof(); d.Next()) out.insert(d.FieldByName("IDCommodity").AsInteger);
    d.First();
    return out;
  }
};

TEST_F(StockSearchTest, EachKindOfEntryFindsItsGoodsAndHostileTextIsPlainText) {
  TUniMainModule m;
  struct {
    const char* entry;
    std::set<int> goods;
  } cases[] = {
      {"4820000000017", {5001}},            // main EAN-13
      {"4820000000024", {5001}},            // an additional barcode
      {"29001234", {5008}},                 // EAN-8 beginning with 29: a barcode, no weight label
      {"5002", {5002}},                     // code
      {"2900123012345", {5003}},            // weight label: code 123, not 00123
      {"цукор", {5002}},                    // lower case finds the capitalised name
      {"  4820000000048 ", {5006}},         // blanks around a scan
      {"Молоко 2,5", {5001}},               // digits among letters: by name
      {"O'Neil", {}},
      {":IDDate", {}},
      {"?IDDepot", {}},
      {"@@sidclass%1=1@", {}},
      {"--", {}},
      {"/*", {}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Search(m, c.entry)) << c.entry;
    EXPECT_EQ(Found(m), c.goods) << c.entry;
  }
}

TEST_F(StockSearchTest, GoodsWithoutStockAreFoundForAnInventoryOnlyWithTheCataloguePrice) {
  TUniMainModule m;
  TpFIBDataSet& d = m.ItemsSearch_Inv;
  // "Сік яблучний" has never moved in depot 1.
  ASSERT_TRUE(Search(m, "4820000000062"));
  ASSERT_EQ(Found(m), std::set<int>{5007});
  EXPECT_EQ(d.FieldByName("QUANTITY").Value, Variant(1));
  EXPECT_EQ(d.FieldByName("SALEPRICE").Value, Variant(48));
  EXPECT_EQ(d.FieldByName("html_idcolor").AsString(), "<font color=\"#FF0000\">Червоний</font>");
  EXPECT_EQ(d.FieldByName("html_quantity").AsString(), "1");
  EXPECT_EQ(d.FieldByName("html_saleprice").AsString(), "48");
  // Transfers, write-offs and the price checker: only goods with stock records.
  ASSERT_TRUE(Search(m, "4820000000062", false));
  EXPECT_TRUE(Found(m).empty());

  // Goods with stock: the summed stock of the depot and the depot's price column.
  for (bool withoutStock : {true, false}) {
    ASSERT_TRUE(Search(m, "4820000000017", withoutStock));
    ASSERT_EQ(Found(m), std::set<int>{5001});
    EXPECT_EQ(d.FieldByName("QUANTITY").AsFloat(), 16);
    EXPECT_EQ(d.FieldByName("SALEPRICE").AsFloat(), 41);
    EXPECT_EQ(d.FieldByName("html_text").AsString(), "5001 Молоко 2,5% 4820000000017");
    EXPECT_EQ(d.FieldByName("IDCOMMODITYTREE").AsInteger, 510);
    EXPECT_EQ(d.FieldByName("GROUPTEXT").AsString(), "Продукти");
    // The group letters stand twice in the select.
    EXPECT_NE(d.FindField("GROUPABC1"), nullptr);
    EXPECT_NE(d.FindField("GROUPXYZ1"), nullptr);
  }
  ASSERT_TRUE(Search(m, "4820000000017", false, 2));
  EXPECT_EQ(d.FieldByName("SALEPRICE").AsFloat(), 39);  // depot 2 sells from the second column
  EXPECT_EQ(d.FieldByName("html_quantity").AsString(), "60");
}

TEST_F(StockSearchTest, GridTextsAreCutThenEscapedAndColoursNamed) {
  TUniMainModule m;
  TpFIBDataSet& d = m.ItemsSearch_Inv;
  ASSERT_TRUE(Search(m, "5901"));
  std::string expected = "5901 ";
  for (int i = 0; fbdata::Utf8Length(expected) < 100; ++i) expected += (i % 10 == 9) ? "я" : "Ж";
  EXPECT_EQ(d.FieldByName("html_text").AsString(), expected);
  // No code: a leading blank; the name is shown as text, never as markup.
  ASSERT_TRUE(Search(m, "4820000009990"));
  EXPECT_EQ(d.FieldByName("html_text").AsString(),
            " Сік &lt;b&gt;&amp;&lt;/b&gt; &quot;фреш&quot; 4820000009990");
  EXPECT_EQ(d.FieldByName("html_saleprice").AsString(), "7.5");

  // Colour codes through the dataset's own handler, on rows of any source.
  const char* const names[] = {"#FF0000\">Червоний", "#0000FF\">Синій",      "#D5D500\">Жовтий",
                               "#00CC00\">Зелений",  "#FF00FF\">Фіолетовий", "#FF9900\">Помаранч"};
  TpFIBDataSet rows("rows");
  rows.Database = &m.webdatabase;
  rows.Transaction = &m.TrRead;
  rows.SelectSQL =
      "select cast(n as smallint) as IDCOLOR, cast(null as numeric(15,3)) as SALEPRICE, "
      "cast(0.333333 as numeric(15,6)) as QUANTITY, cast(null as varchar(50)) as CODE1, "
      "cast(null as varchar(250)) as TEXT, cast(null as varchar(50)) as BARCODE from ("
      "select 0 as n from rdb$database union all select 1 from rdb$database union all "
      "select 2 from rdb$database union all select 3 from rdb$database union all "
      "select 4 from rdb$database union all select 5 from rdb$database union all "
      "select 7 from rdb$database union all select null from rdb$database)";
  rows.AddCalcField("html_text", fbdata::TFieldType::ftString, 600);
  rows.AddCalcField("html_saleprice", fbdata::TFieldType::ftString, 100);
  rows.AddCalcField("html_quantity", fbdata::TFieldType::ftString, 100);
  rows.AddCalcField("html_idcolor", fbdata::TFieldType::ftString, 100);
  rows.OnCalcFields = [&m](TpFIBDataSet& ds) { m.ItemsSearch_InvCalcFields(ds); };
  rows.Open();
  std::vector<std::string> shown;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    shown.push_back(rows.FieldByName("html_idcolor").AsString());
    EXPECT_EQ(rows.FieldByName("html_saleprice").AsString(), "");
    EXPECT_EQ(rows.FieldByName("html_quantity").AsString(), "0.33333");
    EXPECT_EQ(rows.FieldByName("html_text").AsString(), "");
  }
  ASSERT_EQ(shown.size(), 8u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(shown[i], std::string("<font color=\"") + names[i] + "</font>");
  EXPECT_EQ(shown[6], "");
  EXPECT_EQ(shown[7], "");
}

}  // namespace
