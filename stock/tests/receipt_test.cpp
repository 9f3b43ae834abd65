// The contents of a supplier receipt and its line editor, on the real server with the real forms,
// the session module and the test database: goods found and added with their prices, the editor's
// checks, what a saved, cancelled or deleted line leaves in the database, and the receipt's totals.
#include <gtest/gtest.h>

#include <string>

#include "core/captions.h"
#include "core/mainmodule.h"
#include "core/rowmessages.h"
#include "platform/web/ui/controls.h"
#include "stock/inv01dataedit.h"
#include "stock/invoice01data.h"
#include "stock/tests/stockforms.h"

using json = nlohmann::json;

namespace {

// Which receipt the host opens, and on which date it lists it.
int g_receipt = 0;
rtl::TDateTime g_day = 0;

// Stands in for the document list: lists the receipts of the day and opens one, as the list does.
class TReceiptHost : public uni::TUnimForm {
 public:
  uni::TUnimLabel* lbl;
  TReceiptHost() {
    SetName("ReceiptHost");
    lbl = new uni::TUnimLabel(this);
    lbl->SetName("lbl");
    lbl->SetParent(this);
    auto button = [this](const char* name, uni::TNotifyEvent click) {
      auto* b = new uni::TUnimButton(this);
      b->SetName(name);
      b->SetParent(this);
      b->OnClick = std::move(click);
    };
    button("bOpen", [](uni::TUniControl*) {
      TUniMainModule* m = UniMainModule();
      m->Invoice01.Close();
      m->Invoice01.ParamByName("IDDate").Value = fbdata::Variant::Date(g_day);
      m->Invoice01.Open();
      m->Invoice01.Locate("IDKEY", {fbdata::Variant(g_receipt)});
      TmdlInvoice01Data* f = mdlInvoice01Data();
      f->OpenDoc(g_receipt);
      f->ShowPage(0);
      f->Show();
    });
    // The number of the session's own attachment, so a test can cut it.
    button("bConn", [this](uni::TUniControl*) {
      lbl->SetCaption(UniMainModule()->webdatabase.QueryValue("select current_connection from rdb$database").AsString());
    });
  }
};

rtl::TDateTime Day(int y, int m, int d) { return rtl::EncodeDate(y, m, d); }

std::string Caption(const char* key) {
  CaptionContext ctx;
  ctx.CurrentLang = 1;
  return GetLangCaption(ctx, key);
}

class ReceiptTest : public StockFormsTest {
 protected:
  static void SetUpTestSuite() {
    TestDb db;
    db.Exec("insert into SUPPLIER (IDKEY, TEXT, ISREAL) values (9001, 'Alfa', 1)");
    db.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (9200, 9200, 'Склад', '1', 0, 0)");
    // The back office's own groups hang below group 0 and are never received.
    db.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (0, 0, 'Службові', '1', 0, 0)");
    db.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (9201, 0, 'Тара', '1', 0, 0)");
    struct Item {
      int key, tree;
      const char *code, *name, *barcode, *currency, *delivery, *discount, *sale;
    } items[] = {
        {9101, 9200, "9101", "Квітозавр гривневий", "4830000091017", "UAH", "12.345", "0", "20"},
        {9102, 9200, "9102", "Квітозавр євровий", "4830000091024", "EUR", "12.5", "0", "18"},
        {9103, 9200, "9103", "Квітозавр дармовий", "4830000091031", "UAH", "0", "0", "5"},
        {9104, 9200, "9104", "Квітозавр безцінний", "4830000091048", "UAH", "null", "0", "7"},
        {9105, 9201, "9105", "Квітозавр тарний", "4830000091055", "UAH", "3", "0", "4"},
        {9106, 9200, "9106", "Квітозавр складський", "4830000091062", "UAH", "8", "0", "11"},
        {9107, 9200, "9107", "Квітозавр знижений", "4830000091079", "UAH", "12.5", "10", "30"},
    };
    for (const Item& i : items)
      db.Exec(std::string("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, CODE1, TEXT, BARCODE, IDCURRENCY, "
                          "DELIVERYPRICE, DELIVERYDISCOUNT, SALEPRICES, IDMEASURE) values (") +
              std::to_string(i.key) + ", " + std::to_string(i.tree) + ", '" + i.code + "', '" + i.name + "', '" +
              i.barcode + "', '" + i.currency + "', " + i.delivery + ", " + i.discount + ", " + i.sale + ", 'шт')");
    // Stock over the company's depots: 40 of the first, 250 of the sixth (two depots).
    db.Exec("insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (9301, 9101, 2, '2019-01-01', 40, 1)");
    db.Exec("insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (9302, 9106, 2, '2019-01-01', 200, 1)");
    db.Exec("insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (9303, 9106, 1, '2019-01-01', 50, 1)");
    db.Exec("insert into CURRENCYRATE (IDKEY, IDCOMPANY, IDDATE, IDCURRENCY, IDCURRENCYTO, RATEAMOUNT, RATEAMOUNTSALE) "
            "values (9401, null, '2020-03-01', 'EUR', 'UAH', 41.2345, 41.2345)");
  }

  void SetUp() override { StartServer<TReceiptHost>(2); }

  // A new receipt of supplier Alfa, number `no`, on `day`, opened on its search page.
  int OpenNewReceipt(rtl::TDateTime day, const std::string& no = "17") {
    static int next = 9500;
    const int key = ++next;
    int y, m, d;
    rtl::DecodeDate(day, y, m, d);
    char date[16];
    std::snprintf(date, sizeof date, "'%04d-%02d-%02d'", y, m, d);
    db_.Exec("insert into INVOICE01 (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, IDDEPOT, "
             "IDSUPPLIER, IDSAVE) values (" + std::to_string(key) + ", " + std::to_string(key) + ", 1, " + date + ", " +
             (no.empty() ? std::string("null") : "'" + no + "'") + ", 'UAH', 1, 2, 9001, 0)");
    OpenReceipt(key, day);
    return key;
  }
  void OpenReceipt(int key, rtl::TDateTime day) {
    if (!client_) Connect();
    g_receipt = key;
    g_day = day;
    client_->Click("bOpen");
  }
  std::string Focused(const json& answer) {
    return StockFormsTest::Focused(answer, {"SearchText", "UnimDBNumberEdit1", "UnimDBNumberEdit3", "UnimDBNumberEdit2"});
  }
  std::string Value(const char* control) { return C().Prop(control, "value").get<std::string>(); }
  std::string Top() { return C().FormStack().back(); }
  json Save(std::initializer_list<std::pair<const char*, json>> values = {}) {
    return C().Send("click", C().IdOf("UnimBitBtn1"), json::object(), Val(values));
  }
  json Disclose(int row) { return Tap("DataGrid", row, "disclose"); }
  int Lines(int receipt) {
    return db_.Value("select count(*) from DEALERSHIP01 where IDINVOICE01=" + std::to_string(receipt)).AsInteger();
  }
  std::string Line(int receipt, const char* column) {
    return db_.Value(std::string("select ") + column + " from DEALERSHIP01 where IDINVOICE01=" + std::to_string(receipt))
        .AsString();
  }
  std::string Header(int receipt, const char* column) {
    return db_.Value(std::string("select ") + column + " from INVOICE01 where IDKEY=" + std::to_string(receipt)).AsString();
  }

};

}  // namespace

// The form as the list opens it: its caption, its grids and the focus in the search field.
TEST_F(ReceiptTest, TheReceiptOpensOnItsSearchPageCaptionedWithSupplierAndNumber) {
  OpenNewReceipt(Day(2021, 5, 3));
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(C().Prop("mdlInvoice01Data", "caption"), "Alfa № 17");
  EXPECT_EQ(C().Prop("UnimCarousel1", "activePage"), 0);
  EXPECT_EQ(C().Prop("SearchText", "readOnly"), false);
  EXPECT_EQ(C().Prop("SearchText", "fieldLabel"), Caption("Search"));
  json cols = C().Prop("SearchGrid", "columns");
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[0]["width"], 195);
  EXPECT_EQ(cols[1]["width"], 78);
  EXPECT_EQ(cols[2]["width"], 78);
  EXPECT_EQ(cols[1]["title"], Caption("costprice"));
  json lineCols = C().Prop("DataGrid", "columns");
  EXPECT_EQ(lineCols[2]["width"], 58);  // 58.5 to the even neighbour
  // A measured width sets the search grid's columns again; the lines keep theirs.
  C().ReportSizes(json::array({{{"id", C().IdOf("SearchGrid")}, {"w", 320}, {"h", 500}},
                               {{"id", C().IdOf("DataGrid")}, {"w", 320}, {"h", 500}}}));
  C().Send("resize", C().IdOf("mdlInvoice01Data"));
  cols = C().Prop("SearchGrid", "columns");
  EXPECT_EQ(cols[0]["width"], 160);
  EXPECT_EQ(cols[2]["width"], 64);
  EXPECT_EQ(C().Prop("DataGrid", "columns")[0]["width"], 195);
  EXPECT_EQ(lineCols[2]["title"], Caption("qt"));
  // Without a number the caption ends after the sign.
  C().Send("close", C().IdOf("mdlInvoice01Data"));
  OpenNewReceipt(Day(2021, 5, 3), "");
  EXPECT_EQ(C().Prop("mdlInvoice01Data", "caption"), "Alfa № ");
}

// A hit becomes a new line prefilled from the catalogue: sale prices converted to hryvnias on the
// receipt's date, the supplier's price as the catalogue has it, in the item's own currency. The
// quantity starts at one, with or without stock in the depots (40 of the first item).
TEST_F(ReceiptTest, AHitPrefillsTheNewLineWithTheCataloguePrices) {
  struct Case {
    const char* barcode;
    rtl::TDateTime day;
    const char *expect, *sale, *quantity;
  } cases[] = {
      {"4830000091017", Day(2021, 5, 4), "12.345", "20", "1"},
      {"4830000091024", Day(2020, 3, 10), "12.5", "742.221", "1"},  // EUR at 41.2345
      {"4830000091031", Day(2021, 5, 4), "0.01", "5", "1"},
      {"4830000091048", Day(2021, 5, 4), "", "7", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barcode);
    const int receipt = OpenNewReceipt(c.day);
    json a = Scan(c.barcode);
    ASSERT_EQ(Top(), "frmInv01DataEdit");
    EXPECT_EQ(C().Prop("frmInv01DataEdit", "caption"), Caption("new"));
    EXPECT_EQ(C().Prop("UnimBitBtn3", "visible"), false);
    EXPECT_EQ(Focused(a), "UnimDBNumberEdit2");
    EXPECT_EQ(Value("UnimDBNumberEdit1"), c.expect);
    EXPECT_EQ(Value("UnimDBNumberEdit3"), c.sale);
    EXPECT_EQ(Value("UnimDBNumberEdit2"), c.quantity);
    EXPECT_EQ(C().Prop("UnimDBNumberEdit2", "decimals"), 2);
    EXPECT_EQ(C().Prop("UnimDBNumberEdit1", "inputType"), "any");
    C().Click("UnimBitBtn2");
    EXPECT_EQ(Top(), "mdlInvoice01Data");
    EXPECT_EQ(Lines(receipt), 0);
    C().Send("close", C().IdOf("mdlInvoice01Data"));
  }
}

// The sale price converted, the supplier's price not: the line as it is stored.
TEST_F(ReceiptTest, ASavedLineOfAForeignItemKeepsItsSupplierPriceInItsOwnCurrency) {
  const int receipt = OpenNewReceipt(Day(2020, 3, 10));
  Scan("4830000091024");
  Save({{"UnimDBNumberEdit2", "2"}});
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(Line(receipt, "DELIVERYPRICEEXPECT"), "12.5");
  EXPECT_EQ(Line(receipt, "SALEPRICEDOC"), "742.221");
  EXPECT_EQ(Line(receipt, "SALEPRICE"), "742.221");
  EXPECT_EQ(Line(receipt, "ISGO"), "1");
  EXPECT_EQ(Line(receipt, "IDCOMMODITY"), "9102");
  EXPECT_EQ(Header(receipt, "COSTAMOUNT"), "25");
}

TEST_F(ReceiptTest, SearchAddsOneHitAtOnceListsSeveralAndFindsNothingElse) {
  const int receipt = OpenNewReceipt(Day(2021, 5, 5));
  // One character, a code of an excluded group, then a name piece with several hits.
  json a = Scan("4");
  EXPECT_TRUE(a["ops"].empty()) << a.dump();
  a = Scan(" 4830000091055 ");
  EXPECT_EQ(C().Prop("SearchText", "text"), "");
  EXPECT_EQ(Focused(a), "SearchText");
  EXPECT_EQ(C().Prop("SearchGrid", "rows").size(), 0u);
  Scan("квітозавр");
  json rows = C().Prop("SearchGrid", "rows");
  ASSERT_EQ(rows.size(), 6u);  // all but the excluded group's, by name
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  json tapped;
  for (const auto& r : rows)
    if (r["c"][0] == "Квітозавр гривневий") tapped = r["t"];
  ASSERT_FALSE(tapped.is_null());
  C().Send("rowTap", C().IdOf("SearchGrid"), {{"t", tapped}, {"gen", C().Prop("SearchGrid", "gen")}});
  ASSERT_EQ(Top(), "frmInv01DataEdit");
  EXPECT_EQ(C().Prop("UnimDBEdit1", "text"), "Квітозавр гривневий");
  a = Save();
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(Focused(a), "SearchText");
  EXPECT_EQ(C().Prop("SearchGrid", "rows").size(), 0u);
  EXPECT_EQ(Lines(receipt), 1);
  // A delivery starts at one, whatever the stock on hand (40 in the depots).
  EXPECT_EQ(Line(receipt, "QUANTITY"), "1");
  // The arrow to the lines page shows the line just added.
  C().Send("titleButton", C().IdOf("mdlInvoice01Data"), {{"buttonId", 2}});
  EXPECT_EQ(C().Prop("UnimCarousel1", "activePage"), 1);
  EXPECT_EQ(C().Prop("DataGrid", "rows").size(), 1u);
  a = C().Send("titleButton", C().IdOf("mdlInvoice01Data"), {{"buttonId", 1}});
  EXPECT_EQ(Focused(a), "SearchText");
}

// The first value that fails takes the focus and nothing is written; 0 is a valid sale price.
TEST_F(ReceiptTest, TheEditorRefusesAMissingOrNonPositivePriceOrQuantity) {
  struct Case {
    const char *expect, *sale, *quantity, *focus;
  } cases[] = {
      {"", "20", "3", "UnimDBNumberEdit1"},   {"0", "20", "3", "UnimDBNumberEdit1"},
      {"5", "-1", "3", "UnimDBNumberEdit3"},  {"5", "", "3", "UnimDBNumberEdit3"},
      {"5", "20", "0", "UnimDBNumberEdit2"},  {"5", "20", "", "UnimDBNumberEdit2"},
      {"-2", "-1", "0", "UnimDBNumberEdit1"},
  };
  const int receipt = OpenNewReceipt(Day(2021, 5, 6));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expect) + "/" + c.sale + "/" + c.quantity);
    Scan("4830000091017");
    json a = Save({{"UnimDBNumberEdit1", c.expect}, {"UnimDBNumberEdit3", c.sale}, {"UnimDBNumberEdit2", c.quantity}});
    EXPECT_EQ(Focused(a), c.focus);
    EXPECT_EQ(Top(), "frmInv01DataEdit");
    EXPECT_TRUE(C().Alerts().empty());
    EXPECT_EQ(Lines(receipt), 0);
    C().Click("UnimBitBtn2");
  }
  // A sale price of 0 is a price; an empty supplier price is accepted once one is typed.
  Scan("4830000091048");
  Save({{"UnimDBNumberEdit3", "0"}, {"UnimDBNumberEdit2", "1"}});
  EXPECT_EQ(Top(), "frmInv01DataEdit");
  Save({{"UnimDBNumberEdit1", "10"}});
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(Line(receipt, "SALEPRICE"), "0");
  EXPECT_EQ(Line(receipt, "DELIVERYPRICE"), "10");
}

// What Save, Enter, Cancel and Delete leave in the receipt and its totals.
TEST_F(ReceiptTest, SavedLinesCarryTheirPricesAndTheReceiptsTotalsFollow) {
  const int receipt = OpenNewReceipt(Day(2021, 5, 7));
  // 12.5 at 10 %: delivery and cost price 11.25, the sale price as typed.
  Scan("4830000091079");
  EXPECT_EQ(Value("UnimDBNumberEdit1"), "12.5");
  Save({{"UnimDBNumberEdit3", "30.5"}, {"UnimDBNumberEdit2", "2"}});
  EXPECT_EQ(Line(receipt, "DELIVERYPRICE"), "11.25");
  EXPECT_EQ(Line(receipt, "COSTPRICE"), "11.25");
  EXPECT_EQ(Line(receipt, "SALEPRICE"), "30.5");
  EXPECT_EQ(Header(receipt, "SALEAMOUNT"), "61");
  EXPECT_EQ(Header(receipt, "COSTAMOUNT"), "22.5");
  // Enter in the quantity saves; 12 typed over the starting 1 (not the 40 in stock) is 12; the
  // untouched 12.345 stays.
  Scan("4830000091017");
  EXPECT_EQ(Value("UnimDBNumberEdit2"), "1");
  C().Send("keyup", C().IdOf("UnimDBNumberEdit2"), {{"key", 13}}, Val({{"UnimDBNumberEdit2", "12"}}));
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(db_.Value("select QUANTITY from DEALERSHIP01 where IDINVOICE01=" + std::to_string(receipt) +
                      " and IDCOMMODITY=9101").AsString(), "12");
  EXPECT_EQ(db_.Value("select DELIVERYPRICE from DEALERSHIP01 where IDINVOICE01=" + std::to_string(receipt) +
                      " and IDCOMMODITY=9101").AsString(), "12.345");
  EXPECT_EQ(Header(receipt, "COSTAMOUNT"), "170.64");  // 22.5 + 148.14
  // Cancel on a new line leaves none.
  Scan("4830000091062");
  C().Click("UnimBitBtn2");
  EXPECT_EQ(Lines(receipt), 2);
  // The lines page: reopened on the way there; a line opens for editing with delete.
  C().Send("change", C().IdOf("UnimCarousel1"), json::object(), Val({{"UnimCarousel1", 1}}));
  json rows = C().Prop("DataGrid", "rows");
  ASSERT_EQ(rows.size(), 2u);
  Disclose(1);
  ASSERT_EQ(Top(), "frmInv01DataEdit");
  EXPECT_EQ(C().Prop("frmInv01DataEdit", "caption"), Caption("edit"));
  EXPECT_EQ(C().Prop("UnimBitBtn3", "visible"), true);
  EXPECT_EQ(Value("UnimDBNumberEdit1"), "12.345");
  Save({{"UnimDBNumberEdit1", "1234.5"}});
  Disclose(1);
  EXPECT_EQ(Value("UnimDBNumberEdit1"), "1234.5");
  C().Click("UnimBitBtn3");
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(Lines(receipt), 1);
  EXPECT_EQ(C().Prop("DataGrid", "rows").size(), 1u);
  EXPECT_EQ(Header(receipt, "COSTAMOUNT"), "22.5");
  EXPECT_EQ(Header(receipt, "SALEAMOUNT"), "61");
  // Back to the search page: the focus goes to the field.
  json a = C().Send("change", C().IdOf("UnimCarousel1"), json::object(), Val({{"UnimCarousel1", 0}}));
  EXPECT_EQ(Focused(a), "SearchText");
}

// With the dialog off, a scanned item is received once, not as much as is in stock; a disclosed
// line is posted as it stands and priced again.
TEST_F(ReceiptTest, WithoutTheDialogANewLineIsOneAndADisclosedLineIsPricedAgain) {
  WriteIni(false);
  const int receipt = OpenNewReceipt(Day(2021, 5, 8));
  json a = Scan("4830000091062");
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(Focused(a), "SearchText");
  EXPECT_EQ(Line(receipt, "QUANTITY"), "1");
  EXPECT_EQ(Line(receipt, "DELIVERYPRICE"), "8");
  EXPECT_EQ(Header(receipt, "COSTAMOUNT"), "8");
  db_.Exec("update DEALERSHIP01 set DELIVERYDISCOUNT=25, QUANTITY=3 where IDINVOICE01=" + std::to_string(receipt));
  C().Send("change", C().IdOf("UnimCarousel1"), json::object(), Val({{"UnimCarousel1", 1}}));
  Disclose(0);
  EXPECT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(Line(receipt, "DELIVERYPRICE"), "6");
  EXPECT_EQ(Line(receipt, "QUANTITY"), "3");
  EXPECT_EQ(Header(receipt, "COSTAMOUNT"), "18");
  EXPECT_EQ(C().Prop("DataGrid", "rows")[0]["c"][1], "6");
  // A line deleted elsewhere opens nothing and inserts nothing.
  db_.Exec("delete from DEALERSHIP01 where IDINVOICE01=" + std::to_string(receipt));
  Disclose(0);
  EXPECT_EQ(Lines(receipt), 0);
  EXPECT_EQ(C().Prop("DataGrid", "rows").size(), 0u);
}

// A search or a reopen of the lines that fails says so, never passes for an empty result.
TEST_F(ReceiptTest, AFailedSearchOrReopenShowsError) {
  Connect();
  C().Click("bConn");
  const std::string conn = C().Prop("lbl", "caption").get<std::string>();
  ASSERT_FALSE(conn.empty());
  OpenNewReceipt(Day(2021, 5, 9));
  db_.Exec("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID=" + conn);
  C().ClearAlerts();
  Scan("4830000091017");
  const json* d = C().TopDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((*d)["text"], "Error");
  EXPECT_EQ(C().Prop("SearchGrid", "rows").size(), 0u);
  C().AnswerDialog(1);
  C().Send("change", C().IdOf("UnimCarousel1"), json::object(), Val({{"UnimCarousel1", 1}}));
  d = C().TopDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((*d)["text"], "Error");
}

// A column the database requires and the hit leaves empty stops the save with the field's name;
// the editor stays open and nothing is written.
TEST_F(ReceiptTest, AColumnTheDatabaseRequiresLeftEmptyStopsTheSaveNamingIt) {
  const std::string strict = fbdata::testdb::CreateExtra("strict_lines.fdb");
  {
    TestDb s(strict);
    s.Exec("delete from DEALERSHIP01");
    s.Exec("alter table DEALERSHIP01 alter column CCOL5 set not null");
    s.Exec("insert into INVOICE01 (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, IDDEPOT, "
           "IDSUPPLIER, IDSAVE) values (9600, 9600, 1, '2021-06-01', '18', 'UAH', 1, 2, 1, 0)");
  }
  WriteIni(true, strict);
  OpenReceipt(9600, Day(2021, 6, 1));
  Scan("4820000000017");
  ASSERT_EQ(Top(), "frmInv01DataEdit");
  C().ClearAlerts();
  Save({{"UnimDBNumberEdit2", "2"}});
  ASSERT_EQ(C().Alerts().size(), 1u);
  EXPECT_NE(C().Alerts()[0].find("CCOL5"), std::string::npos) << C().Alerts()[0];
  EXPECT_EQ(Top(), "frmInv01DataEdit");
  EXPECT_EQ(TestDb(strict).Value("select count(*) from DEALERSHIP01").AsInteger(), 0);
  C().Click("UnimBitBtn2");
  EXPECT_EQ(Top(), "mdlInvoice01Data");
}

// Goods kept in another currency with no rate on the receipt's date: no line with either setting,
// nothing stored, and the clerk is told which rate is missing. On a date with a rate it is added.
TEST_F(ReceiptTest, AForeignItemWithoutARateOnTheDateAddsNoLine) {
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog);
    WriteIni(dialog);
    Connect();
    const int receipt = OpenNewReceipt(Day(2019, 6, 1));
    json a = Scan("4830000091024");
    EXPECT_EQ(Top(), "mdlInvoice01Data");
    EXPECT_EQ(TakeDialog(), "Немає курсу валюти EUR на 01/06/2019. Рядок не додано.");
    EXPECT_EQ(Lines(receipt), 0);
    EXPECT_EQ(Rows("SearchGrid").size(), 0u);
    EXPECT_EQ(Focused(a), "SearchText");
    C().Send("close", C().IdOf("mdlInvoice01Data"));
  }
  WriteIni(false);
  Connect();
  const int receipt = OpenNewReceipt(Day(2020, 3, 10));
  Scan("4830000091024");
  EXPECT_EQ(C().TopDialog(), nullptr);
  EXPECT_EQ(Lines(receipt), 1);
  EXPECT_EQ(Line(receipt, "SALEPRICEDOC"), "742.221");
}

// A line another clerk deleted while it was open in the editor: Save and Delete say that it no
// longer exists, show the lines as they are, and store nothing.
TEST_F(ReceiptTest, ALineDeletedElsewhereIsNeitherSavedNorResurrected) {
  const int receipt = OpenNewReceipt(Day(2021, 5, 10));
  for (const char* button : {"UnimBitBtn1", "UnimBitBtn3"}) {
    SCOPED_TRACE(button);
    Scan("4830000091017");
    Save({{"UnimDBNumberEdit2", "2"}});
    ASSERT_EQ(Lines(receipt), 1);
    C().Send("change", C().IdOf("UnimCarousel1"), json::object(), Val({{"UnimCarousel1", 1}}));
    Disclose(0);
    ASSERT_EQ(Top(), "frmInv01DataEdit");
    db_.Exec("delete from DEALERSHIP01 where IDINVOICE01=" + std::to_string(receipt));
    C().Send("click", C().IdOf(button), json::object(), Val({{"UnimDBNumberEdit2", "7"}}));
    EXPECT_EQ(Top(), "mdlInvoice01Data");
    EXPECT_EQ(TakeDialog(), kLineGoneMessage);
    EXPECT_EQ(Lines(receipt), 0);
    EXPECT_EQ(Rows("DataGrid").size(), 0u);
    C().Send("change", C().IdOf("UnimCarousel1"), json::object(), Val({{"UnimCarousel1", 0}}));
  }
}

// The receipt's header row held elsewhere past the total's patience, dialog off: the line is
// stored and the clerk told so, the search closes, and a second tap on the same hit stores
// nothing. The receipt's totals are made right when it is next opened.
TEST_F(ReceiptTest, AStoredLineWhoseTotalFailedIsReportedStoredAndNotStoredTwice) {
  WriteIni(false);
  Connect();
  const int receipt = OpenNewReceipt(Day(2021, 5, 11));
  Scan("квітозавр");
  json rows = Rows("SearchGrid");
  ASSERT_GT(rows.size(), 1u);
  json tapped;
  for (const auto& r : rows)
    if (r["c"][0] == "Квітозавр складський") tapped = r["t"];
  ASSERT_FALSE(tapped.is_null());
  const json gen = C().Prop("SearchGrid", "gen");
  TestDb other;
  other.Hold("update INVOICE01 set IDNO=IDNO where IDKEY=" + std::to_string(receipt));
  C().Send("rowTap", C().IdOf("SearchGrid"), {{"t", tapped}, {"gen", gen}});
  EXPECT_EQ(TakeDialog(), kLineStoredTotalPendingMessage);
  EXPECT_EQ(Rows("SearchGrid").size(), 0u);
  C().Send("rowTap", C().IdOf("SearchGrid"), {{"t", tapped}, {"gen", gen}});
  EXPECT_EQ(Lines(receipt), 1);
  other.Rollback();
  EXPECT_EQ(Header(receipt, "COSTAMOUNT"), "");
  C().Send("close", C().IdOf("mdlInvoice01Data"));
  OpenReceipt(receipt, Day(2021, 5, 11));
  EXPECT_EQ(Header(receipt, "COSTAMOUNT"), "8");
  EXPECT_EQ(Header(receipt, "SALEAMOUNT"), "11");
}
