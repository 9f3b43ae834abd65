// The contents of inventories, transfers and write-offs, their goods search, line editor and the
// price checker, on the real server with the real forms, the session module and the test
// database: what a scan or a tap leaves in the document and its total, and what the clerk sees.
#include <gtest/gtest.h>

#include <string>

#include "core/captions.h"
#include "core/mainmodule.h"
#include "core/rowmessages.h"
#include "platform/web/ui/controls.h"
#include "stock/docinside.h"
#include "stock/docinsideedit.h"
#include "stock/pricechecker.h"
#include "stock/tests/stockforms.h"

using json = nlohmann::json;

namespace {

// The document the host opens, of which type.
int g_type = 0;
int g_doc = 0;

// Stands in for the document list (it opens a document as the list does) and the main menu.
class TDocHost : public uni::TUnimForm {
 public:
  uni::TUnimLabel* lbl;
  TDocHost() {
    SetName("DocHost");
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
      fbdata::TpFIBDataSet& header = *m->StockHeaderDataSet(g_type);
      header.Close();
      header.ParamByName("iddate").Value = fbdata::Variant::Date(rtl::Date());
      header.Open();
      header.Locate("IDKEY", {fbdata::Variant(g_doc)});
      TmdlDocInside* f = mdlDocInside();
      f->SetDocType(g_type);
      f->OpenDoc(g_doc);
      f->Show();
    });
    button("bPrice", [](uni::TUniControl*) {
      mdlPriceChecker()->UpdateThisForm();
      mdlPriceChecker()->Show();
    });
    // The number of the session's own attachment, so a test can cut it.
    button("bConn", [this](uni::TUniControl*) {
      lbl->SetCaption(UniMainModule()->webdatabase.QueryValue("select current_connection from rdb$database").AsString());
    });
  }
};

std::string Caption(const char* key) {
  CaptionContext ctx;
  ctx.CurrentLang = 1;
  return GetLangCaption(ctx, key);
}

const char* const kLineTable[] = {"INVENTORYDATA", "DEALERSHIP05", "DEALERSHIP04"};
const char* const kHeaderKey[] = {"IDINVENTORY", "IDINVOICE05", "IDINVOICE04"};
const char* const kHeaderTable[] = {"INVENTORY", "INVOICE05", "INVOICE04"};
const char* const kQuantity[] = {"QUANTITYINDEPOT", "QUANTITY", "QUANTITY"};

class DocInsideTest : public StockFormsTest {
 protected:
  static void SetUpTestSuite() {
    TestDb db;
    // Counted to the gram: a stock of 3.125 must come back as 3.125.
    db.Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, CODE1, TEXT, BARCODE, SALEPRICES, "
            "IDMEASURE) values (5951, 510, 0, 0, '5951', 'Горіхи вагові', '4820000059514', 20, 'кг')");
    db.Exec("insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) "
            "values (5951, 5951, 1, current_date - 3, 3.125, 1)");
    // A back office that keeps stock by batches: each batch its own price and colour.
    db.Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, CODE1, TEXT, BARCODE, SALEPRICES, "
            "IDMEASURE) values (5952, 510, 0, 0, '5952', 'Мед партійний', '4820000059521', 100, 'шт')");
    db.Exec("create table TEST_BATCH (IDCOMMODITY integer, SALEPRICE numeric(15,3), IDCOLOR smallint, "
            "QUANTITY numeric(15,6))");
    db.Exec("insert into TEST_BATCH values (5952, 110, 2, 4)");
    db.Exec("insert into TEST_BATCH values (5952, 120, 3, 6)");
    // Procedure text is run as a statement of its own, so its variables are no parameters here.
    db.Exec(
        "execute block as begin execute statement 'create or alter procedure SP_QUICK_REMAINDER (ADEPOT integer, ASCHEME integer, ADATE date, "
        "ASHOWDISCOUNT integer) returns (IDCOMMODITY integer, IDDEPOT integer, COSTPRICE numeric(15,3), "
        "SALEPRICE numeric(15,3), USEBYDATE date, IDCOLOR smallint, BARCODE varchar(50), PARAM1 varchar(50), "
        "PARAM2 numeric(15,3), QUANTITY numeric(15,6)) as\n"
        "begin\n"
        "  for select r.idcommodity, sum(r.quantity_rem) from remainder_quick r\n"
        "      where r.iddepot = :adepot and r.iddate <= :adate group by r.idcommodity\n"
        "      into :idcommodity, :quantity do\n"
        "  begin\n"
        "    iddepot = adepot; idcolor = 0; usebydate = null; param1 = null; param2 = null;\n"
        "    select c.deliveryprice, c.saleprices, c.barcode from commodity c where c.idkey = :idcommodity\n"
        "      into :costprice, :saleprice, :barcode;\n"
        "    suspend;\n"
        "  end\n"
        "  for select b.idcommodity, b.saleprice, b.idcolor, b.quantity from test_batch b\n"
        "      into :idcommodity, :saleprice, :idcolor, :quantity do\n"
        "  begin\n"
        "    iddepot = adepot; costprice = 0; barcode = ''4820000059521'';\n"
        "    suspend;\n"
        "  end\n"
        "end'; end");
  }

  void SetUp() override {
    StartServer<TDocHost>(1);
    Connect();
  }

  // A new document of `type` dated today, opened on its search page.
  int OpenNewDocument(int type) {
    static int next = 9700;
    const int key = ++next;
    const std::string k = std::to_string(key);
    const std::string head = "insert into " + std::string(kHeaderTable[type]) +
                             " (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDCURRENCY, RATEAMOUNT, ";
    if (type == 1)
      db_.Exec(head + "IDDEPOTOUT, IDDEPOTIN) values (" + k + ", " + k + ", 1, current_date, 'UAH', 1, 1, 2)");
    else
      db_.Exec(head + "IDDEPOT) values (" + k + ", " + k + ", 1, current_date, 'UAH', 1, 1)");
    Open(type, key);
    return key;
  }
  void Open(int type, int key) {
    g_type = type;
    g_doc = key;
    client_->Click("bOpen");
  }
  std::string Focused(const json& answer) {
    return StockFormsTest::Focused(answer, {"SearchText", "FldSet_0_quantity", "FldSet_1_Quantity", "FldSet_2_quantity"});
  }
  json ToLines() { return C().Send("change", C().IdOf("UnimCarousel1"), json::object(), Val({{"UnimCarousel1", 1}})); }
  int Lines(int type, int doc, const std::string& where = "") {
    return db_.Value("select count(*) from " + std::string(kLineTable[type]) + " where " + kHeaderKey[type] + "=" +
                     std::to_string(doc) + where).AsInteger();
  }
  std::string Line(int type, int doc, const std::string& column) {
    return db_.Value("select first 1 " + column + " from " + kLineTable[type] + " where " + kHeaderKey[type] + "=" +
                     std::to_string(doc) + " order by IDKEY desc").AsString();
  }
  std::string Total(int type, int doc) {
    return db_.Value("select SALEAMOUNT from " + std::string(kHeaderTable[type]) + " where IDKEY=" + std::to_string(doc))
        .AsString();
  }

};

}  // namespace

// The form as the list opens it, per type: caption, lines grid, always the search page first.
TEST_F(DocInsideTest, TheContentsOpenOnTheSearchPageWithTheColumnsOfTheirType) {
  const char* captions[] = {"inventory", "invoice05", "invoice04"};
  for (int type = 0; type < 3; ++type) {
    SCOPED_TRACE(type);
    OpenNewDocument(type);
    EXPECT_EQ(Top(), "mdlDocInside");
    EXPECT_EQ(C().Prop("mdlDocInside", "caption"), Caption(captions[type]));
    json cols = C().Prop("DataGrid", "columns");
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[1]["title"], Caption("saleprice"));
    C().Send("close", C().IdOf("mdlDocInside"));
  }
  // On a 320-pixel screen: the columns' shares of the width at show; the search grid follows a
  // resize, the lines keep theirs.
  Connect("Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0", 320);
  const int doc = OpenNewDocument(0);
  ToLines();
  C().Send("close", C().IdOf("mdlDocInside"));
  Open(0, doc);
  json cols = C().Prop("DataGrid", "columns");
  EXPECT_EQ(cols[0]["width"], 160);
  EXPECT_EQ(cols[1]["width"], 64);
  EXPECT_EQ(cols[2]["width"], 48);
  json search = C().Prop("SearchGrid", "columns");
  ASSERT_EQ(search.size(), 4u);
  EXPECT_EQ(search[3]["width"], 48);
  EXPECT_EQ(search[3]["title"], Caption("idcolor"));
  C().ReportSizes(json::array({{{"id", C().IdOf("SearchGrid")}, {"w", 400}, {"h", 500}}}));
  C().Send("resize", C().IdOf("mdlDocInside"));
  search = C().Prop("SearchGrid", "columns");
  EXPECT_EQ(search[0]["width"], 200);
  EXPECT_EQ(search[1]["width"], 120);
  EXPECT_EQ(search[2]["width"], 80);
  EXPECT_EQ(search[3]["width"], 48);  // the colour keeps its width
  // Opened again after leaving it on the lines page: the search page, the field editable.
  EXPECT_EQ(C().Prop("UnimCarousel1", "activePage"), 0);
  EXPECT_EQ(C().Prop("SearchText", "readOnly"), false);
  EXPECT_EQ(C().Prop("SearchText", "fieldLabel"), Caption("Search"));
}

// Dialog off: each scan is one line of 1 with the defaults of its type, the total follows, the
// field is empty and focused and the list closed; the same barcode twice is two lines.
TEST_F(DocInsideTest, WithoutTheDialogEachScanPostsALineOfOne) {
  WriteIni(false);
  Connect();
  for (int type = 0; type < 3; ++type) {
    SCOPED_TRACE(type);
    const int doc = OpenNewDocument(type);
    json a = Scan(" 4820000000017 ");
    EXPECT_EQ(Top(), "mdlDocInside");
    EXPECT_EQ(Focused(a), "SearchText");
    EXPECT_EQ(C().Prop("SearchText", "text"), "");
    EXPECT_EQ(Rows("SearchGrid").size(), 0u);
    EXPECT_TRUE(C().Alerts().empty());
    ASSERT_EQ(Lines(type, doc), 1);
    EXPECT_EQ(Line(type, doc, kQuantity[type]), "1");
    EXPECT_EQ(Line(type, doc, "IDCOMMODITY"), "5001");
    EXPECT_EQ(Line(type, doc, "SALEPRICE"), "41");
    EXPECT_EQ(Line(type, doc, "IDSCHEME"), "67");
    EXPECT_EQ(Line(type, doc, "COSTPRICE"), "0");
    EXPECT_EQ(Total(type, doc), "41");
    if (type == 0) {
      EXPECT_EQ(db_.Value("select count(*) from INVENTORYDATA where IDINVENTORY=" + std::to_string(doc) +
                          " and LASTCREATE > dateadd(-1 minute to current_timestamp)").AsInteger(), 1);
    } else {
      EXPECT_EQ(Line(type, doc, "ISGO"), "-1");
    }
    if (type == 1) {
      EXPECT_EQ(Line(type, doc, "SALEPRICEMOVE"), "41");
    }
    Scan("4820000000017");
    EXPECT_EQ(Lines(type, doc), 2);
    EXPECT_EQ(Total(type, doc), "82");
    // A tapped line with the dialog off is set to 1 and posted again.
    db_.Exec("update " + std::string(kLineTable[type]) + " set " + kQuantity[type] + "=7 where " + kHeaderKey[type] +
             "=" + std::to_string(doc));
    ToLines();
    Tap("DataGrid", 0);
    EXPECT_EQ(Top(), "mdlDocInside");
    EXPECT_EQ(Lines(type, doc, std::string(" and ") + kQuantity[type] + "=1"), 1);
    EXPECT_EQ(Total(type, doc), "328");  // 41 x 1 + 41 x 7
    C().Send("close", C().IdOf("mdlDocInside"));
  }
}

// Goods without stock are counted in an inventory only; the search frame's entries, several hits
// and the batches of one item.
TEST_F(DocInsideTest, WhatASearchFindsByDocumentAndWhatATapAdds) {
  // "Сік яблучний" has never been in depot 1: an inventory finds it at 1, the catalogue price.
  const int inv = OpenNewDocument(0);
  Scan("4820000000062");
  ASSERT_EQ(Top(), "frmDocInside");
  EXPECT_EQ(C().Prop("FldSet_0_quantity", "value"), "1");
  EXPECT_EQ(C().Prop("FldSet_0_saleprice", "text"), "48");
  C().Click("UnimBitBtn2");
  EXPECT_EQ(Lines(0, inv), 0);
  // One character or only blanks: nothing, the text stays.
  for (const char* entry : {"4", "   ", " 5 "}) {
    json a = Scan(entry);
    EXPECT_TRUE(a["ops"].empty()) << entry << a.dump();
  }
  // Texts that mean something to SQL are plain text: no failure, no hit, the focus back.
  for (const char* entry : {"O'Neil", ":IDDate", "?IDDepot", "@@sidclass%1=1@", "--", "/*"}) {
    json a = Scan(entry);
    EXPECT_EQ(Focused(a), "SearchText") << entry;
    EXPECT_TRUE(C().Alerts().empty()) << entry;
    EXPECT_EQ(Rows("SearchGrid").size(), 0u) << entry;
  }
  // A name piece in lower case finds the capitalised names; a tap on one adds that one.
  Scan("сир");
  json rows = Rows("SearchGrid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Top(), "mdlDocInside");
  int tapped = rows[0]["c"][0].get<std::string>().find("плавлений") != std::string::npos ? 0 : 1;
  Tap("SearchGrid", tapped);
  ASSERT_EQ(Top(), "frmDocInside");
  EXPECT_EQ(C().Prop("FldSet_0_text", "text"), "Сир плавлений");
  EXPECT_EQ(C().Prop("FldSet_0_quantity", "value"), "12");
  C().Click("UnimBitBtn1");
  EXPECT_EQ(Line(0, inv, "IDCOMMODITY"), "5005");
  C().Send("close", C().IdOf("mdlDocInside"));

  // A transfer: goods without stock are not found; an item kept in two batches lists both, and
  // a tap on the second takes its price and colour.
  const int move = OpenNewDocument(1);
  json a = Scan("4820000000062");
  EXPECT_EQ(Focused(a), "SearchText");
  EXPECT_EQ(Rows("SearchGrid").size(), 0u);
  Scan("4820000059521");
  rows = Rows("SearchGrid");
  ASSERT_EQ(rows.size(), 2u);
  int second = rows[0]["c"][1] == "120" ? 0 : 1;
  EXPECT_EQ(rows[second]["c"][3], "<font color=\"#00CC00\">Зелений</font>");
  Tap("SearchGrid", second);
  ASSERT_EQ(Top(), "frmDocInside");
  C().Send("keyup", C().IdOf("FldSet_1_Quantity"), {{"key", 13}}, Val({{"FldSet_1_Quantity", "2"}}));
  EXPECT_EQ(Top(), "mdlDocInside");
  EXPECT_EQ(Line(1, move, "SALEPRICE"), "120");
  EXPECT_EQ(Line(1, move, "SALEPRICEMOVE"), "120");
  EXPECT_EQ(Line(1, move, "IDCOLOR"), "3");
  EXPECT_EQ(Total(1, move), "240");
}

// The line editor: a new line prefilled from the stock, what Save, Enter, Cancel and Delete leave.
TEST_F(DocInsideTest, TheEditorSavesCancelsAndDeletesLines) {
  const int doc = OpenNewDocument(0);
  json a = Scan("4820000000048");  // 48 in stock
  ASSERT_EQ(Top(), "frmDocInside");
  EXPECT_EQ(C().Prop("frmDocInside", "caption"), Caption("new"));
  EXPECT_EQ(C().Prop("UnimBitBtn3", "visible"), false);
  EXPECT_EQ(C().Prop("FldSet_0", "visible"), true);
  EXPECT_EQ(C().Prop("FldSet_1", "visible"), false);
  EXPECT_EQ(Focused(a), "FldSet_0_quantity");
  EXPECT_EQ(C().Prop("FldSet_0_quantity", "value"), "48");
  EXPECT_EQ(C().Prop("FldSet_0_quantity", "decimals"), 2);
  EXPECT_EQ(C().Prop("FldSet_0_quantity", "inputType"), "any");
  EXPECT_EQ(C().Prop("FldSet_0_barcode", "readOnly"), true);
  // Enter in the quantity saves; 3 typed over the 48 is 3.
  a = C().Send("keyup", C().IdOf("FldSet_0_quantity"), {{"key", 13}}, Val({{"FldSet_0_quantity", "3"}}));
  EXPECT_EQ(Top(), "mdlDocInside");
  EXPECT_EQ(Focused(a), "SearchText");
  EXPECT_EQ(Line(0, doc, "QUANTITYINDEPOT"), "3");
  EXPECT_EQ(Total(0, doc), "54");
  // An untouched 3.125 stays 3.125.
  Scan("4820000059514");
  C().Click("UnimBitBtn1");
  EXPECT_EQ(Line(0, doc, "QUANTITYINDEPOT"), "3.125");
  EXPECT_EQ(Total(0, doc), "116.5");
  // Cancel on a new line leaves none.
  Scan("4820000000017");
  C().Click("UnimBitBtn2");
  EXPECT_EQ(Lines(0, doc), 2);
  // A quantity the column cannot hold: the database's message; the dialog and the typed value
  // (the server sends no other) stay, and nothing is stored.
  Scan("4820000000017");
  C().ClearAlerts();
  a = C().Send("click", C().IdOf("UnimBitBtn1"), json::object(), Val({{"FldSet_0_quantity", "99999999999999"}}));
  EXPECT_EQ(Top(), "frmDocInside");
  const json* d = C().TopDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_NE((*d)["text"].get<std::string>().find("overflow"), std::string::npos) << (*d)["text"];
  for (const auto& o : a["ops"])
    EXPECT_FALSE(o.value("id", "") == C().IdOf("FldSet_0_quantity") && o.contains("props") &&
                 o["props"].contains("value")) << o.dump();
  C().AnswerDialog(1);
  C().Click("UnimBitBtn2");
  EXPECT_EQ(Lines(0, doc), 2);
  // The lines page: a tapped line opens for editing with delete; Delete lowers the total.
  ToLines();
  json rows = Rows("DataGrid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["c"][0], "5006 Вода мінеральна 4820000000048");
  EXPECT_EQ(rows[0]["c"][1], "18");
  EXPECT_EQ(rows[0]["c"][2], "3");
  Tap("DataGrid", 0);
  ASSERT_EQ(Top(), "frmDocInside");
  EXPECT_EQ(C().Prop("frmDocInside", "caption"), Caption("edit"));
  EXPECT_EQ(C().Prop("UnimBitBtn3", "visible"), true);
  C().Send("click", C().IdOf("UnimBitBtn1"), json::object(), Val({{"FldSet_0_quantity", "5"}}));
  EXPECT_EQ(Rows("DataGrid")[0]["c"][2], "5");
  EXPECT_EQ(Total(0, doc), "152.5");
  Tap("DataGrid", 0);
  C().Click("UnimBitBtn3");
  EXPECT_EQ(Top(), "mdlDocInside");
  EXPECT_EQ(Lines(0, doc), 1);
  EXPECT_EQ(Rows("DataGrid").size(), 1u);
  EXPECT_EQ(Total(0, doc), "62.5");
  // A line deleted on another device opens nothing and inserts nothing.
  db_.Exec("delete from INVENTORYDATA where IDINVENTORY=" + std::to_string(doc));
  Tap("DataGrid", 0);
  EXPECT_EQ(Top(), "mdlDocInside");
  EXPECT_EQ(Lines(0, doc), 0);
  EXPECT_EQ(Rows("DataGrid").size(), 0u);
  // Back to the search page by the title arrow: the focus goes to the field.
  a = C().Send("titleButton", C().IdOf("mdlDocInside"), {{"buttonId", 1}});
  EXPECT_EQ(C().Prop("UnimCarousel1", "activePage"), 0);
  EXPECT_EQ(Focused(a), "SearchText");
}

// The price checker lists what it finds and adds nothing, also on a tap.
TEST_F(DocInsideTest, ThePriceCheckerOnlyLists) {
  C().Click("bPrice");
  ASSERT_EQ(Top(), "mdlPriceChecker");
  EXPECT_EQ(C().Prop("mdlPriceChecker", "caption"), Caption("pricecheck"));
  EXPECT_EQ(C().Prop("SearchText", "readOnly"), false);
  const int before = db_.Value("select count(*) from INVENTORYDATA").AsInteger();
  Scan("4820000000017");
  json rows = Rows("SearchGrid");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["c"][0], "5001 Молоко 2,5% 4820000000017");
  EXPECT_EQ(rows[0]["c"][1], "41");
  EXPECT_EQ(rows[0]["c"][2], "16");
  EXPECT_EQ(rows[0]["c"][3], "<font color=\"#FF0000\">Червоний</font>");
  json a = Tap("SearchGrid", 0);
  EXPECT_EQ(Top(), "mdlPriceChecker");
  EXPECT_EQ(Rows("SearchGrid").size(), 1u);
  // Goods without stock are not priced here.
  Scan("4820000000062");
  EXPECT_EQ(Rows("SearchGrid").size(), 0u);
  EXPECT_EQ(db_.Value("select count(*) from INVENTORYDATA").AsInteger(), before);
}

// The search field is read-only outside it, except on iOS, where it stays as the show left it.
TEST_F(DocInsideTest, TheSearchFieldTurnsReadOnlyOnLeavingItExceptOnIOS) {
  struct Case {
    const char* agent;
    bool readOnlyAfterExit;
  } cases[] = {{"Mozilla/5.0 (Linux; Android 13; SM-A536B) Chrome/120.0 Mobile", true},
               {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    Connect(c.agent);
    C().Click("bPrice");
    C().Send("exit", C().IdOf("SearchText"));
    EXPECT_EQ(C().Prop("SearchText", "readOnly"), c.readOnlyAfterExit);
    C().Send("enter", C().IdOf("SearchText"));
    EXPECT_EQ(C().Prop("SearchText", "readOnly"), false);
  }
}

// A search or a reopen of the lines that fails says so, never passes for an empty result.
TEST_F(DocInsideTest, AFailedSearchOrReopenShowsError) {
  C().Click("bConn");
  const std::string conn = C().Prop("lbl", "caption").get<std::string>();
  ASSERT_FALSE(conn.empty());
  OpenNewDocument(1);
  db_.Exec("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID=" + conn);
  C().ClearAlerts();
  Scan("4820000000017");
  const json* d = C().TopDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((*d)["text"], "Error");
  EXPECT_EQ(Rows("SearchGrid").size(), 0u);
  EXPECT_EQ(C().Prop("SearchText", "text"), "");
  C().AnswerDialog(1);
  ToLines();
  d = C().TopDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((*d)["text"], "Error");
}

// A line another clerk deleted while it was open in the editor, for each type: Save (with the
// count typed) and Delete say that it no longer exists, show the lines as they are, and store
// nothing; the document's total stays that of its lines.
TEST_F(DocInsideTest, ALineDeletedElsewhereIsNeitherSavedNorResurrected) {
  for (int type = 0; type < 3; ++type) {
    const int doc = OpenNewDocument(type);
    const char* quantity = type == 0 ? "FldSet_0_quantity" : type == 1 ? "FldSet_1_Quantity" : "FldSet_2_quantity";
    for (const char* button : {"UnimBitBtn1", "UnimBitBtn3"}) {
      SCOPED_TRACE(std::to_string(type) + " " + button);
      Scan("4820000000017");
      C().Send("click", C().IdOf("UnimBitBtn1"), json::object(), Val({{quantity, "2"}}));
      ASSERT_EQ(Lines(type, doc), 1);
      ToLines();
      Tap("DataGrid", 0);
      ASSERT_EQ(Top(), "frmDocInside");
      db_.Exec("delete from " + std::string(kLineTable[type]) + " where " + kHeaderKey[type] + "=" + std::to_string(doc));
      C().Send("click", C().IdOf(button), json::object(), Val({{quantity, "7"}}));
      EXPECT_EQ(Top(), "mdlDocInside");
      EXPECT_EQ(TakeDialog(), kLineGoneMessage);
      EXPECT_EQ(Lines(type, doc), 0);
      EXPECT_EQ(Rows("DataGrid").size(), 0u);
      C().Send("titleButton", C().IdOf("mdlDocInside"), {{"buttonId", 1}});
    }
    C().Send("close", C().IdOf("mdlDocInside"));
  }
}

// The document's header row held elsewhere past the total's patience: the line is stored and
// the clerk told so; with the dialog off the search closes, so a second tap on the same hit
// stores nothing; with it on the editor closes as after a save. The total is made right when the
// document is next opened.
TEST_F(DocInsideTest, AStoredLineWhoseTotalFailedIsReportedStoredAndNotStoredTwice) {
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog);
    WriteIni(dialog);
    Connect();
    const int doc = OpenNewDocument(0);
    Scan("сир");
    ASSERT_EQ(Rows("SearchGrid").size(), 2u);
    const json tapped = Rows("SearchGrid")[0]["t"];
    const json gen = C().Prop("SearchGrid", "gen");
    TestDb other;
    other.Hold("update INVENTORY set IDNO=IDNO where IDKEY=" + std::to_string(doc));
    C().Send("rowTap", C().IdOf("SearchGrid"), {{"t", tapped}, {"gen", gen}});
    if (dialog) {
      ASSERT_EQ(Top(), "frmDocInside");
      C().Send("click", C().IdOf("UnimBitBtn1"), json::object(), Val({{"FldSet_0_quantity", "2"}}));
    }
    EXPECT_EQ(Top(), "mdlDocInside");
    EXPECT_EQ(TakeDialog(), kLineStoredTotalPendingMessage);
    EXPECT_EQ(Rows("SearchGrid").size(), 0u);
    C().Send("rowTap", C().IdOf("SearchGrid"), {{"t", tapped}, {"gen", gen}});
    EXPECT_EQ(Top(), "mdlDocInside");
    EXPECT_EQ(Lines(0, doc), 1);
    other.Rollback();
    EXPECT_EQ(Total(0, doc), "");
    const std::string lines =
        db_.Value("select cast(sum(SALEPRICE*QUANTITYINDEPOT) as numeric(15,2)) from INVENTORYDATA where IDINVENTORY=" +
                  std::to_string(doc)).AsString();
    C().Send("close", C().IdOf("mdlDocInside"));
    Open(0, doc);
    EXPECT_EQ(Total(0, doc), lines);
    C().Send("close", C().IdOf("mdlDocInside"));
  }
}
