// The stock document list and the new-document dialog on the real server, with the real main menu,
// session module and the test database: what each menu button opens, the defaults a new document
// is stored with, what Save and Cancel leave, and a list that cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/captions.h"
#include "core/forms/tests/waiterservertest.h"
#include "core/tests/testsupport.h"
#include "platform/web/ui/inputs.h"

namespace {

using json = nlohmann::json;
using uni::test::TestClient;

std::string Caption(const std::string& key) {
  CaptionContext ctx;
  ctx.CurrentLang = 1;
  return GetLangCaption(ctx, key);
}

rtl::TDateTime Day(int y, int m, int d) { return rtl::EncodeDate(y, m, d); }
std::string Shown(rtl::TDateTime d) { return uni::FormatPickerDate("dd.MM.yyyy", d); }
std::string Sql(rtl::TDateTime d) { return "'" + uni::FormatPickerDate("yyyy-MM-dd", d) + "'"; }

struct DocKind {
  int type;
  const char* button;  // on the main menu
  const char* table;
  const char* caption;  // caption key
};
const DocKind kInventory{0, "InvList", "INVENTORY", "inventory"};
const DocKind kTransfer{1, "UnimBitBtn2", "INVOICE05", "invoice05"};
const DocKind kWriteOff{2, "UnimBitBtn4", "INVOICE04", "invoice04"};
const DocKind kReceipt{4, "Inv01List", "INVOICE01", "invoice01"};

class DocListTest : public WaiterServerTest {
 protected:
  static void SetUpTestSuite() {
    TestDb db;
    // First by name among the listed suppliers, though not the lowest key; an unlisted one before it.
    db.Exec("insert into SUPPLIER (IDKEY, TEXT, ISREAL) values (9601, 'Агроліс', 1)");
    db.Exec("insert into SUPPLIER (IDKEY, TEXT, ISREAL) values (9602, 'Аакор', 0)");
  }
  void SetUp() override {
    WaiterServerTest::SetUp();
    WriteIni("POSVemlaSelvora=vemla\n");
  }
  // A stock session logged in as `password` (the administrator holds every right).
  TestClient& Open(const std::string& password = "9999") {
    client_ = std::make_unique<TestClient>(server_->Port());
    client_->Start();
    Login(*client_, password);
    EXPECT_EQ(Top(), "MainmForm");
    return *client_;
  }
  TestClient& C() { return *client_; }
  std::string Top() { return C().FormStack().back(); }
  json Val(std::initializer_list<std::pair<std::string, json>> values) {
    json out = json::array();
    for (const auto& [name, v] : values) out.push_back({{"id", C().IdOf(name)}, {"v", v}});
    return out;
  }
  json OpenList(const DocKind& k) { return C().Click(k.button); }
  json PickDay(rtl::TDateTime d) {
    return C().Send("change", C().IdOf("DatePicker"), json::object(), Val({{"DatePicker", Shown(d)}}));
  }
  json Add() { return C().Send("titleButton", C().IdOf("mdlDocList"), {{"buttonId", 1}}); }
  json Button(const char* name, std::initializer_list<std::pair<std::string, json>> values = {}) {
    return C().Send("click", C().IdIn("frmDocList", name), json::object(), Val(values));
  }
  json Save(std::initializer_list<std::pair<std::string, json>> values = {}) { return Button("UnimBitBtn1", values); }
  json Cancel() { return Button("UnimBitBtn2"); }
  json CloseTop() { return C().Send("close", C().IdOf(Top())); }
  // The list's rows as shown: the cells of each.
  std::vector<std::vector<std::string>> Rows() {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : C().Prop("DBListDoc", "rows")) out.push_back(r["c"].get<std::vector<std::string>>());
    return out;
  }
  json TapRow(int row) {
    json rows = C().Prop("DBListDoc", "rows");
    return C().Send("rowTap", C().IdOf("DBListDoc"), {{"t", rows.at(row)["t"]}, {"gen", C().Prop("DBListDoc", "gen")}});
  }
  int Count(const DocKind& k, const std::string& where = "1=1") {
    return db_.Value(std::string("select count(*) from ") + k.table + " where " + where).AsInteger();
  }
  int Newest(const DocKind& k) { return db_.Value(std::string("select max(IDKEY) from ") + k.table).AsInteger(); }
  fbdata::Variant Column(const DocKind& k, int key, const std::string& column) {
    return db_.Value("select " + column + " from " + k.table + " where IDKEY=" + std::to_string(key));
  }
  std::vector<std::string> Columns(const DocKind& k) {
    std::string all = db_.Value(std::string("select list(trim(RDB$FIELD_NAME), ',') from RDB$RELATION_FIELDS "
                                            "where RDB$RELATION_NAME='") + k.table + "'").AsString();
    std::vector<std::string> out;
    for (size_t p = 0; p <= all.size();) {
      size_t e = all.find(',', p);
      if (e == std::string::npos) e = all.size();
      out.push_back(all.substr(p, e - p));
      p = e + 1;
    }
    return out;
  }

  TestDb db_;
  std::unique_ptr<TestClient> client_;
};

}  // namespace

// Each button opens today's documents of its type under the type's caption, in the type's columns.
TEST_F(DocListTest, EachStockButtonOpensTodaysListOfItsTypeInItsColumns) {
  const rtl::TDateTime today = rtl::Date(), yesterday = today - 1;
  db_.Exec("insert into INVOICE05 (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDNO, IDDEPOTIN, IDDEPOTOUT, SALEAMOUNT) "
           "values (9701, 9701, 1, " + Sql(today) + ", 'П-сьогодні', 2, 1, 12.5)");
  db_.Exec("insert into INVOICE05 (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDNO, IDDEPOTIN, IDDEPOTOUT, SALEAMOUNT) "
           "values (9702, 9702, 1, " + Sql(yesterday) + ", 'П-вчора', 1, 2, 3)");
  struct Case {
    DocKind kind;
    std::vector<std::string> fields, titles;
    std::vector<int> widths;  // on a 390-pixel grid
  } cases[] = {
      {kInventory, {"idno", "DepotText", "html_SaleAmount"}, {"idno", "iddepot", "SaleAmount"}, {78, 195, 98}},
      {kReceipt, {"idno", "SupplierText", "DepotText", "html_CostAmount"},
       {"idno", "idsupplier", "iddepot", "CostAmount"}, {78, 78, 78, 78}},
      {kTransfer, {"idno", "DepotTextOut", "DepotTextIn", "html_SaleAmount"},
       {"idno", "iddepotout", "iddepotin", "SaleAmount"}, {78, 78, 78, 78}},
      {kWriteOff, {"idno", "DepotText", "html_SaleAmount"}, {"idno", "iddepot", "SaleAmount"}, {78, 195, 98}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.caption);
    OpenList(c.kind);
    ASSERT_EQ(Top(), "mdlDocList");
    EXPECT_EQ(C().Prop("mdlDocList", "caption"), Caption(c.kind.caption));
    EXPECT_EQ(C().Prop("DatePicker", "text"), Shown(today));
    EXPECT_EQ(C().Prop("DatePicker", "format"), "dd.MM.yyyy");
    EXPECT_EQ(C().Prop("DatePicker", "fieldLabel"), Caption("iddate"));
    json cols = C().Prop("DBListDoc", "columns");
    ASSERT_EQ(cols.size(), c.fields.size());
    for (size_t i = 0; i < cols.size(); ++i) {
      EXPECT_EQ(cols[i]["title"], Caption(c.titles[i])) << i;
      EXPECT_EQ(cols[i]["width"], c.widths[i]) << i;
    }
    // The list keeps the layer's close control, back to the menu.
    EXPECT_EQ(C().Prop("mdlDocList", "closeButton"), true);
    PickDay(yesterday);
    CloseTop();
    ASSERT_EQ(Top(), "MainmForm");
  }
  // The transfers were last shown for yesterday: the menu opens them on today (the demo's and ours).
  OpenList(kTransfer);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"ПМ-1", "Склад", "Зал кафе", "828"},
                                                           {"П-сьогодні", "Зал кафе", "Склад", "12.5"}}));
  PickDay(yesterday);
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"П-вчора", "Склад", "Зал кафе", "3"}}));
  CloseTop();
  // An inventory list measured at 320 pixels: 64, 160 and 80, under the list-of-documents caption.
  OpenList(kInventory);
  C().ReportSizes(json::array({{{"id", C().IdOf("DBListDoc")}, {"w", 320}, {"h", 600}}}));
  C().Send("resize", C().IdOf("mdlDocList"));
  json cols = C().Prop("DBListDoc", "columns");
  EXPECT_EQ(cols[0]["width"], 64);
  EXPECT_EQ(cols[1]["width"], 160);
  EXPECT_EQ(cols[2]["width"], 80);
  EXPECT_EQ(C().Prop("mdlDocList", "caption"), Caption("inventories"));
  EXPECT_NE(Caption("inventories"), Caption("inventory"));
}

TEST_F(DocListTest, AStockButtonWithoutItsRightShowsTheDenialAndOpensNothing) {
  Open("3333");
  C().Click(kWriteOff.button);
  const json* d = C().TopDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((*d)["text"], Caption("accessdenide") + " [" + Caption("zvkresource.zvk_invoice04") + "]");
  EXPECT_EQ(Top(), "MainmForm");
}

// Saved unchanged, a new document holds the list's date, the session's depot, the first depot's
// company, hryvnias at rate 1, its own key as parent (a receipt: the first supplier by name and
// IDSAVE 0) and nothing else.
TEST_F(DocListTest, ANewDocumentIsStoredWithTheDefaultsOfItsType) {
  struct Case {
    DocKind kind;
    rtl::TDateTime day;
    const char* fieldSet;
    std::vector<std::pair<std::string, std::string>> set;  // column, value; every other column null
    std::vector<std::string> listed;                        // the row in the list afterwards, if any
  } cases[] = {
      {kInventory, Day(2022, 3, 1), "FldSet_0", {{"IDDATE", "01/03/2022"}, {"IDDEPOT", "1"}}, {"", "Зал кафе", ""}},
      {kTransfer, Day(2022, 3, 2), "FldSet_1", {{"IDDATE", "02/03/2022"}, {"IDDEPOTOUT", "1"}}, {}},
      {kWriteOff, Day(2022, 3, 3), "FldSet_2", {{"IDDATE", "03/03/2022"}, {"IDDEPOT", "1"}}, {"", "Зал кафе", ""}},
      {kReceipt, Day(2022, 3, 4), "FldSet_4",
       {{"IDDATE", "04/03/2022"}, {"IDDEPOT", "1"}, {"IDSUPPLIER", "9601"}, {"IDSAVE", "0"}},
       {"", "Агроліс", "Зал кафе", ""}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.caption);
    OpenList(c.kind);
    PickDay(c.day);
    ASSERT_TRUE(Rows().empty());
    Add();
    ASSERT_EQ(Top(), "frmDocList");
    EXPECT_EQ(C().Prop("frmDocList", "caption"), Caption("new") + " (" + Caption(c.kind.caption) + ")");
    EXPECT_EQ(C().Prop("frmDocList", "closeButton"), false);
    for (const char* set : {"FldSet_0", "FldSet_1", "FldSet_2", "FldSet_4"})
      EXPECT_EQ(C().Prop(set, "visible"), std::string(set) == c.fieldSet) << set;
    EXPECT_EQ(C().PropIn("frmDocList", "UnimBitBtn3", "visible"), false);
    EXPECT_EQ(C().PropIn("frmDocList", "UnimBitBtn1", "caption"), Caption("save"));
    const int before = Count(c.kind);
    Save();
    ASSERT_EQ(Count(c.kind), before + 1);
    const int key = Newest(c.kind);
    std::vector<std::pair<std::string, std::string>> expected = c.set;
    expected.insert(expected.end(), {{"IDKEY", std::to_string(key)}, {"IDPARENT", std::to_string(key)},
                                     {"IDCOMPANY", "1"}, {"IDCURRENCY", "UAH"}, {"RATEAMOUNT", "1"}});
    for (const std::string& col : Columns(c.kind)) {
      std::string want;
      bool isSet = false;
      for (const auto& [name, v] : expected)
        if (name == col) want = v, isSet = true;
      fbdata::Variant got = Column(c.kind, key, col == "IDDATE" ? "lpad(extract(day from IDDATE), 2, '0') || '/' || "
                                                                  "lpad(extract(month from IDDATE), 2, '0') || '/' || "
                                                                  "extract(year from IDDATE)" : col);
      if (isSet) EXPECT_EQ(got.AsString(), want) << col;
      else EXPECT_TRUE(got.IsNull()) << col << " = " << got.AsString();
    }
    if (c.kind.type == 4) {
      // The receipt opens at once on its search page.
      ASSERT_EQ(Top(), "mdlInvoice01Data");
      EXPECT_EQ(C().Prop("UnimCarousel1", "activePage"), 0);
      EXPECT_EQ(C().Prop("mdlInvoice01Data", "caption"), "Агроліс № ");
    } else {
      // The others in their contents form, empty.
      ASSERT_EQ(Top(), "mdlDocInside");
      EXPECT_EQ(C().Prop("mdlDocInside", "caption"), Caption(c.kind.caption));
      EXPECT_TRUE(C().Prop("DataGrid", "rows").empty());
    }
    CloseTop();
    ASSERT_EQ(Top(), "mdlDocList");
    PickDay(c.day);
    if (c.listed.empty()) EXPECT_TRUE(Rows().empty()) << Rows().size();
    else EXPECT_EQ(Rows(), std::vector<std::vector<std::string>>{c.listed});
    CloseTop();
  }
}

// The clerk's changes in the dialog: another date moves the document to that day's list only;
// Cancel leaves nothing; a note in Ukrainian comes back as typed.
TEST_F(DocListTest, TheDialogSavesTheClerksDateDepotAndNoteOrCancelsEverything) {
  const std::string note = "Пересорт: ґудзики, їжак і «є» — 5 шт.";
  struct Case {
    DocKind kind;
    rtl::TDateTime listed, saved;
    const char *date, *note;
    std::vector<std::pair<std::string, json>> more;  // control, value
    std::vector<std::string> row;                     // in the list of the saved date
  } cases[] = {
      {kInventory, Day(2022, 4, 1), Day(2022, 4, 11), "FldSet_0_Date", "FldSet_0_description",
       {{"FldSet_0_Depot", "2"}}, {"", "Склад", ""}},
      {kTransfer, Day(2022, 4, 2), Day(2022, 4, 12), "FldSet_1_date", "FldSet_1_description",
       {{"FldSet_1_depotin", "2"}}, {"", "Зал кафе", "Склад", ""}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.caption);
    OpenList(c.kind);
    PickDay(c.listed);
    // Cancel: no row, the list as it was.
    const int before = Count(c.kind);
    Add();
    ASSERT_EQ(Top(), "frmDocList");
    EXPECT_EQ(C().Prop(c.date, "text"), uni::FormatPickerDate("dd/MM/yyyy", c.listed));
    Cancel();
    EXPECT_EQ(Top(), "mdlDocList");
    EXPECT_EQ(Count(c.kind), before);
    EXPECT_TRUE(Rows().empty());
    // Another date, depot and a note.
    Add();
    json values = json::array();
    values.push_back({{"id", C().IdOf(c.date)}, {"v", uni::FormatPickerDate("dd/MM/yyyy", c.saved)}});
    values.push_back({{"id", C().IdOf(c.note)}, {"v", note}});
    for (const auto& [name, v] : c.more) values.push_back({{"id", C().IdOf(name)}, {"v", v}});
    C().Send("click", C().IdIn("frmDocList", "UnimBitBtn1"), json::object(), values);
    ASSERT_EQ(Top(), "mdlDocInside");
    CloseTop();
    ASSERT_EQ(Count(c.kind), before + 1);
    const int key = Newest(c.kind);
    EXPECT_EQ(Column(c.kind, key, "IDDATE").AsDateTime(), c.saved);
    EXPECT_EQ(Column(c.kind, key, "DESCRIPTION").AsString(), note);
    PickDay(c.listed);
    EXPECT_TRUE(Rows().empty());
    PickDay(c.saved);
    EXPECT_EQ(Rows(), std::vector<std::vector<std::string>>{c.row});
    CloseTop();
  }
}

// A post the database refuses: our message (the engine's text in the log), the dialog still
// open on the unposted row, and Cancel then discards it.
TEST_F(DocListTest, APostTheDatabaseRefusesKeepsTheDialogUntilCancel) {
  db_.Exec("alter table INVOICE04 add constraint INVOICE04_NOT_ANCIENT check (IDDATE is null or IDDATE > '2000-01-01')");
  Open();
  OpenList(kWriteOff);
  PickDay(Day(2022, 5, 1));
  const int before = Count(kWriteOff);
  Add();
  C().ClearAlerts();
  Save({{"FldSet_2_Date", "01/01/1999"}});
  ASSERT_EQ(C().Alerts().size(), 1u);
  EXPECT_EQ(C().Alerts()[0], kDatabaseFailedMessage);
  EXPECT_NE(Log().find("INVOICE04_NOT_ANCIENT"), std::string::npos);
  EXPECT_EQ(Top(), "frmDocList");
  EXPECT_EQ(Count(kWriteOff), before);
  Cancel();
  EXPECT_EQ(Top(), "mdlDocList");
  EXPECT_EQ(Count(kWriteOff), before);
  EXPECT_TRUE(Rows().empty());
  // The next one goes through.
  Add();
  Save();
  EXPECT_EQ(Count(kWriteOff), before + 1);
  EXPECT_EQ(Rows().size(), 1u);
}

// A tap on an empty list opens nothing; a tap on a document opens its contents.
TEST_F(DocListTest, ATapOpensTheDocumentTappedAndNothingOnAnEmptyList) {
  Open();
  OpenList(kInventory);
  ASSERT_EQ(Rows().size(), 1u);  // the demo's inventory of today, one line
  TapRow(0);
  ASSERT_EQ(Top(), "mdlDocInside");
  EXPECT_EQ(C().Prop("mdlDocInside", "caption"), Caption("inventory"));
  EXPECT_EQ(C().Prop("DataGrid", "rows").size(), 1u);
  CloseTop();
  CloseTop();
  OpenList(kReceipt);
  ASSERT_EQ(Rows().size(), 1u);  // the demo's receipt of today
  TapRow(0);
  ASSERT_EQ(Top(), "mdlInvoice01Data");
  EXPECT_EQ(C().Prop("mdlInvoice01Data", "caption"), "ТОВ «Молочна ферма» № ПН-1");
  EXPECT_EQ(C().Prop("UnimCarousel1", "activePage"), 0);
  EXPECT_EQ(C().Prop("DataGrid", "rows").size(), 2u);
  CloseTop();
  PickDay(Day(2001, 1, 1));
  ASSERT_TRUE(Rows().empty());
  C().Send("rowTap", C().IdOf("DBListDoc"), {{"t", nullptr}, {"gen", C().Prop("DBListDoc", "gen")}});
  EXPECT_EQ(Top(), "mdlDocList");
  EXPECT_EQ(C().TopDialog(), nullptr);
}

// With the session's connection gone: every failed read says "Error" (once per tap), the list is
// empty, a date picked meanwhile leaves it closed, and "add" makes no document.
TEST_F(DocListTest, AListThatCannotBeReadSaysErrorAndMakesNoDocument) {
  auto dialogs = [](const json& answer) {
    int n = 0;
    for (const auto& o : answer["ops"]) n += o.value("op", "") == "dialog";
    return n;
  };
  Open();
  OpenList(kInventory);
  ASSERT_FALSE(Rows().empty());
  // Every attachment made after the test's own is the session's.
  db_.Exec("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID > current_connection and MON$SYSTEM_FLAG = 0");
  json a = PickDay(rtl::Date() - 1);
  EXPECT_EQ(dialogs(a), 1);
  ASSERT_NE(C().TopDialog(), nullptr);
  EXPECT_EQ((*C().TopDialog())["text"], "Error");
  EXPECT_TRUE(Rows().empty());
  C().AnswerDialog(1);
  const auto reopenLines = [this] {
    size_t n = 0;
    for (size_t p = Log().find("ReOpen DataSet Inventory "); p != std::string::npos; p = Log().find("ReOpen DataSet Inventory ", p + 1)) ++n;
    return n;
  };
  const size_t failed = reopenLines();
  EXPECT_GE(failed, 1u);
  // Closed by the failure, the list is not opened by a date change.
  a = PickDay(rtl::Date());
  EXPECT_EQ(dialogs(a), 0);
  EXPECT_EQ(reopenLines(), failed);
  // "add": the look-ups cannot be read; no header is begun.
  const int before = Count(kInventory);
  a = Add();
  EXPECT_EQ(dialogs(a), 1);
  EXPECT_EQ((*C().TopDialog())["text"], "Error");
  C().AnswerDialog(1);
  EXPECT_EQ(Top(), "mdlDocList");
  EXPECT_EQ(Count(kInventory), before);
}

// A list that cannot be read from the menu on: the type's reopen and the show's both fail, and
// the clerk sees one "Error" over an empty list.
TEST_F(DocListTest, AListFailingFromTheMenuOnSaysErrorOnce) {
  const std::string broken = fbdata::testdb::CreateExtra("noinventory.fdb");
  TestDb(broken).Exec("drop table INVENTORYDATA");
  TestDb(broken).Exec("drop table INVENTORY");
  WriteIni("POSVemlaSelvora=vemla\n", broken);
  Open();
  json a = OpenList(kInventory);
  int n = 0;
  for (const auto& o : a["ops"]) n += o.value("op", "") == "dialog";
  EXPECT_EQ(n, 1) << a.dump();
  ASSERT_NE(C().TopDialog(), nullptr);
  EXPECT_EQ((*C().TopDialog())["text"], "Error");
  EXPECT_EQ(Top(), "mdlDocList");
  EXPECT_TRUE(Rows().empty());
  // Each menu open that fails says so.
  C().AnswerDialog(1);
  a = PickDay(rtl::Date() - 1);
  EXPECT_EQ(C().TopDialog(), nullptr);  // closed by the failure: a date change does not reopen it
  CloseTop();
  a = OpenList(kInventory);
  ASSERT_NE(C().TopDialog(), nullptr);
  EXPECT_EQ((*C().TopDialog())["text"], "Error");
}
