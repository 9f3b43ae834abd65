// The order entry screen and the bill line editor, driven like a phone drives them: the real
// server, the real forms and session module, the demo venue's database and the private CUPS
// queues. A small opener form puts a waiter onto a table, a chair or a bill the way the hall map
// and the bills list do (and onto one whose lock is taken between the probe and the opening).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/appfiles.h"
#include "core/forms/login.h"
#include "core/mainmodule.h"
#include "core/forms/tests/waiterserver.h"
#include "core/tests/testsupport.h"
#include "platform/data/charset.h"
#include "platform/data/database.h"
#include "platform/data/testdb.h"
#include "platform/report/testing/cupsfixture.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "sales/billrow.h"
#include "sales/sale.h"
#include "sales/tests/opener.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using fbdata::Variant;
using report::testing::CupsDaemon;
using uni::test::TestClient;

namespace {

std::string Cp1251(const std::string& utf8) { return appfiles::ToCharset(utf8, "CP1251"); }

std::string Printed(const std::string& queue) { return CupsDaemon::Get().AwaitOutput(queue); }

json Val(const TestClient& c, const std::string& name, const json& v) {
  return json::array({{{"id", c.IdOf(name)}, {"v", v}}});
}

class SaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const std::string realDir = GetAppDir();
    CupsDaemon& cups = CupsDaemon::Get();
    for (const char* q : {"kitchen", "bar", "receipt"}) {
      report::testing::QueueSetup setup;
      setup.name = q;
      setup.description = std::string("Printer ") + q;
      cups.AddQueue(setup);
    }
    TestDb db;
    for (int t = 61; t <= 79; ++t)
      db.Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
              std::to_string(t) + ", 10, 'Тест " + std::to_string(t) + "', 4, 0, 0, 0)");
    // Below the salads, two more levels; an item without a price and one without a portion.
    db.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (111, 110, 'Теплі', '9', 0, 1)");
    db.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (1111, 111, 'З куркою', '1', 0, 1)");
    db.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (141, 140, 'Банкет: холодне', '1', 0, 1)");
    const char* item =
        "insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOLOR, CODE1, TEXT, IDSORT, CCOL7, CCOL8, "
        "QUANTITYFACTOR, SALEPRICES) values ";
    db.Exec(std::string(item) + "(1295, 130, 1, 0, 0, '395', 'Десерт без ціни', '9', '0', '0', 1, null)");
    db.Exec(std::string(item) + "(1296, 130, 1, 0, 0, '396', 'Пряник', '9', '0', '0', 0, 12)");
    db.Exec(std::string(item) + "(1297, 130, 1, 0, 0, '397', 'Тістечко', '9', '0', '0', -2, 45.5)");
  }
  static void Exec(const std::string& sql) { TestDb().Exec(sql); }
  static Variant Value(const std::string& sql) { return TestDb().Value(sql); }

  void SetUp() override {
    static const std::string realDir = GetAppDir();
    dir_ = fbdata::testdb::Folder() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::create_directories(dir_);
    fs::copy(realDir + "POSReports", dir_ + "POSReports", fs::copy_options::recursive);
    fs::copy(realDir + "images", dir_ + "images", fs::copy_options::recursive);
    appfiles::OverrideAppFileName(dir_ + "server.exe");
    WriteIni("");
    CupsDaemon::Get().Accept("kitchen");
    for (const char* q : {"kitchen", "bar", "receipt"}) fs::remove(CupsDaemon::Get().OutputPath(q));
    server_ = StartWaiterServer<TOpener>(dir_);
  }
  void TearDown() override {
    server_->Stop();
    server_.reset();
    appfiles::OverrideAppFileName("");
  }
  // `pos` comes first: the first occurrence of a key wins.
  void WriteIni(const std::string& pos) {
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << fbdata::testdb::Path()
                                       << "\nUserName=SYSDBA\n[POS Setting]\n" << pos << "POS_IDDepot=1\n";
  }
  std::string Log() const {
    std::ifstream in(dir_ + "server.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // A phone of the given size, logged in.
  std::unique_ptr<TestClient> Phone(const std::string& password = "1111", int w = 390, int h = 844) {
    auto c = std::make_unique<TestClient>(server_->Port());
    c->Start({}, "Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Mobile", w, h);
    c->Send("click", c->IdOf("BLogin"), json::object(), Val(*c, "mPassword", password));
    return c;
  }
  static json Open(TestClient& c, int table, int chair = -1, int key = -3, bool probe = true) {
    json v = json::array({{{"id", c.IdOf("OTable")}, {"v", std::to_string(table)}},
                          {{"id", c.IdOf("OChair")}, {"v", std::to_string(chair)}},
                          {{"id", c.IdOf("OKey")}, {"v", std::to_string(key)}},
                          {{"id", c.IdOf("OProbe")}, {"v", probe ? "1" : "0"}}});
    return c.Send("click", c.IdOf("OOpen"), json::object(), v);
  }
  // Closing the order screen shows the hall map again; closing the map too brings the opener back.
  static void CloseScreen(TestClient& c) {
    c.Send("close", c.IdOf("mdlSale"));
    EXPECT_EQ(c.FormStack().back(), "mdlTables");
    c.Send("close", c.IdOf("mdlTables"));
  }
  static bool OnScreen(const TestClient& c) { return !c.FormStack().empty() && c.FormStack().back() == "mdlSale"; }
  static std::string Dialog(const TestClient& c) {
    const json* d = c.TopDialog();
    return d ? (*d)["text"].get<std::string>() : std::string();
  }
  static std::vector<std::vector<std::string>> Rows(const TestClient& c, const std::string& grid) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : c.Prop(grid, "rows")) out.push_back(r["c"].get<std::vector<std::string>>());
    return out;
  }
  static json TapRow(TestClient& c, const std::string& grid, int row, const json& values = json::array()) {
    return c.Send("rowTap", c.IdOf(grid), {{"t", row < 0 ? json(nullptr) : json(row)}, {"gen", c.Prop(grid, "gen")}},
                  values);
  }
  static int RowOf(const TestClient& c, const std::string& grid, const std::string& text) {
    auto rows = Rows(c, grid);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i][0].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  static int NodeId(const json& nodes, const std::string& text) {
    for (const auto& n : nodes) {
      if (n["text"] == text) return n["id"];
      if (n.contains("children"))
        if (int id = NodeId(n["children"], text); id >= 0) return id;
    }
    return -1;
  }
  static void Group(TestClient& c, const std::string& text) {
    c.Send("leafTap", c.IdOf("mgroup"), {{"id", NodeId(c.Prop("mgroup", "nodes"), text)}});
  }
  // Taps the item of the chosen group or search whose name holds `text`.
  static json Dish(TestClient& c, const std::string& text) {
    int row = RowOf(c, "mGrid", text);
    EXPECT_GE(row, 0) << text;
    return TapRow(c, "mGrid", row);
  }
  static json Title(TestClient& c, int button) {
    return c.Send("titleButton", c.IdOf("mdlSale"), {{"buttonId", button}});
  }
  static json MenuItem(TestClient& c, const std::string& menu, int index) {
    return c.Send("itemTap", c.IdOf(menu), {{"index", index}});
  }
  static bool EditorOpen(const TestClient& c) { return !c.FormStack().empty() && c.FormStack().back() == "UnimBillrow"; }

  static int BillKey(int table, int chair = -1) {
    return Value("select IDKEY from INVOICE03 where IDCASHJORNAL=1001 and IDSAVE=0 and XF_TABLE=" +
                 std::to_string(table) + " and XF_CHAIR=" + std::to_string(chair))
        .AsInteger();
  }
  // A bill of the test's own at `table`, with a sum so that opening keeps it as it is.
  static void Bill(int key, int table, const char* precheck) {
    Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDCASHJORNAL, XF_TABLE, XF_CHAIR, IDSAVE, USERNAME, SALEAMOUNT, "
         "IDCLASS, IDPARAM, IDDEPOT, INVOICEDISCOUNT, IDDATE, XF_PRINT1) values (" + std::to_string(key) + ", " +
         std::to_string(key) + ", 1001, " + std::to_string(table) + ", -1, 0, 'Ганна Коваль', 360, 1, 0, 1, 0, "
         "current_date, " + precheck + ")");
  }
  // A line of 120.00 of borshch, `factor` portions, sent to the kitchen or not.
  static void Line(int key, int bill, const char* factor, const char* sent) {
    Exec(std::string("insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, SALEPRICE, QUANTITYFACTOR, "
                     "QUANTITYBOX, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC, ISGO, CCOL7, XF_PRINT) "
                     "values (") + std::to_string(key) + ", " + std::to_string(bill) + ", 1201, 0, 120, " + factor +
         ", 1, " + factor + ", 120, 0, 120, 0, '0', " + sent + ")");
  }
  static int Count(const std::string& sql) { return Value(sql).AsInteger(); }
  static std::string Text(const std::string& sql) { return Value(sql).AsString(); }

  std::string dir_;
  std::unique_ptr<uni::WebServer> server_;
};

}  // namespace

TEST_F(SaleTest, OpeningATableAndChair) {
  auto c = Phone();
  // No bill at the table: one is made; its caption names the table and the chair.
  json a = Open(*c, 61, 2);
  ASSERT_TRUE(OnScreen(*c)) << Dialog(*c) << a.dump() << (c->Alerts().empty() ? "" : c->Alerts()[0]) << Log();
  // The header is re-read after it is made, and the re-read joins table and chair without a blank.
  EXPECT_EQ(c->Prop("mdlSale", "caption"), "Тест 61Місце 2");
  EXPECT_EQ(c->Prop("BillCarousel", "activePage"), 0);
  EXPECT_TRUE(Rows(*c, "mGrid").empty());
  const int key = BillKey(61, 2);
  EXPECT_GT(key, 0);
  EXPECT_EQ(Count("select XF_PRINT1 from INVOICE03 where IDKEY=" + std::to_string(key)), 0) << "a new bill reads 0";
  // Another phone meets the lock, through the probe and without it.
  auto other = Phone("2222");
  Open(*other, 61, 2);
  EXPECT_EQ(Dialog(*other), kBillLockedMessage);
  other->AnswerDialog(uni::mrOk);
  Open(*other, 61, 2, -3, false);
  EXPECT_EQ(Dialog(*other), kBillLockedMessage) << "a lock met after the probe";
  other->AnswerDialog(uni::mrOk);
  EXPECT_FALSE(OnScreen(*other));
  // Closing lets it go: the other phone opens the same bill by its key.
  CloseScreen(*c);
  EXPECT_FALSE(OnScreen(*c));
  Open(*other, 61, 2, key);
  EXPECT_TRUE(OnScreen(*other)) << Dialog(*other);
  EXPECT_EQ(Count("select count(*) from INVOICE03 where XF_TABLE=61"), 1);
}

TEST_F(SaleTest, OpeningTakesOverAnEmptyBillAndKeepsOneWithASum) {
  Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDCASHJORNAL, XF_TABLE, XF_CHAIR, IDSAVE, USERNAME, SALEAMOUNT, IDCLASS, "
       "IDPARAM, IDDEPOT, XF_PRINT1) values (9601, 9601, 1001, 62, -1, 0, 'Олег Бондар', 0, 1, 1, 1, 0)");
  Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDCASHJORNAL, XF_TABLE, XF_CHAIR, IDSAVE, USERNAME, SALEAMOUNT, IDCLASS, "
       "IDPARAM, IDDEPOT, XF_PRINT1) values (9602, 9602, 1001, 62, 1, 0, 'Олег Бондар', 50, 1, 1, 1, 0)");
  Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDCASHJORNAL, XF_TABLE, XF_CHAIR, IDSAVE, USERNAME, SALEAMOUNT, IDCLASS, "
       "IDPARAM, IDDEPOT, XF_PRINT1) values (9603, 9603, 1001, 62, 2, -1, 'Олег Бондар', 50, 1, 1, 1, 0)");
  auto c = Phone();
  Open(*c, 62, -1);
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(c->Prop("mdlSale", "caption"), "Тест 62");
  EXPECT_EQ(Text("select USERNAME from INVOICE03 where IDKEY=9601"), "Ганна Коваль");
  CloseScreen(*c);
  Open(*c, 62, 1);
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(Text("select USERNAME from INVOICE03 where IDKEY=9602"), "Олег Бондар");
  CloseScreen(*c);
  // A bill saved meanwhile is not opened by its key.
  Open(*c, 62, 2, 9603);
  EXPECT_FALSE(OnScreen(*c));
  EXPECT_EQ(Dialog(*c), kBillLockedMessage);
}

TEST_F(SaleTest, TwoPhonesOnTheSameFreeTableMakeOneBill) {
  for (int round = 0; round < 3; ++round) {
    auto a = Phone();
    auto b = Phone("2222");
    const int chair = round + 1;
    std::thread ta([&] { Open(*a, 63, chair, -3, false); });
    std::thread tb([&] { Open(*b, 63, chair, -3, false); });
    ta.join();
    tb.join();
    EXPECT_EQ(Count("select count(*) from INVOICE03 where XF_TABLE=63 and XF_CHAIR=" + std::to_string(chair)), 1);
    EXPECT_NE(OnScreen(*a), OnScreen(*b)) << "one phone holds the bill, the other meets its lock";
  }
}

TEST_F(SaleTest, WithoutLockingEveryOpeningHoldsTheBill) {
  Exec("update COMPANY set OP16=0");
  struct Restore {
    ~Restore() { Exec("update COMPANY set OP16=1"); }
  } restore;
  auto a = Phone();
  auto b = Phone("2222");
  Open(*a, 64);
  Open(*b, 64);
  EXPECT_TRUE(OnScreen(*a));
  EXPECT_TRUE(OnScreen(*b));
  // The bill cancelled on the other phone meanwhile: the dish is refused, and the screen closes.
  Exec("update INVOICE03 set IDSAVE=2 where IDKEY=" + std::to_string(BillKey(64)));
  Group(*a, "Гарячі страви");
  Dish(*a, "Борщ");
  ASSERT_TRUE(EditorOpen(*a)) << (a->Alerts().empty() ? "" : a->Alerts()[0]) << Dialog(*a);
  a->Click("UnimBitBtn1");
  EXPECT_FALSE(OnScreen(*a));
  EXPECT_FALSE(EditorOpen(*a));
  EXPECT_EQ(Dialog(*a), kBillLockedMessage);
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 d join INVOICE03 i on i.IDKEY=d.IDINVOICE03 where i.XF_TABLE=64"), 0);
}

TEST_F(SaleTest, ADishThroughTheEditorOntoTheBill) {
  auto c = Phone();
  Open(*c, 65, 2);
  ASSERT_TRUE(OnScreen(*c));
  Group(*c, "Десерти");
  Dish(*c, "Тістечко");
  ASSERT_TRUE(EditorOpen(*c)) << (c->Alerts().empty() ? "" : c->Alerts()[0]);
  const int key = BillKey(65, 2);
  EXPECT_EQ(c->Prop("UnimBillrow", "caption"), "№  Тест 65Місце 2");
  EXPECT_EQ(c->Prop("UnimBitBtn3", "visible"), false) << "a new line has no delete";
  EXPECT_EQ(c->Prop("UnimDBNumberEdit2", "decimals"), 6);
  EXPECT_EQ(c->Prop("UnimDBNumberEdit2", "inputType"), "any");
  EXPECT_EQ(c->Prop("UnimDBNumberEdit2", "inputMode"), "decimal");
  EXPECT_EQ(c->Prop("UnimDBMemo1", "inputMode"), "text");
  // A portion of -2 on the item reads 1; the waiter types 2 and a comment too long for its column.
  EXPECT_EQ(c->Prop("UnimDBNumberEdit2", "value"), "1");
  json v = json::array({{{"id", c->IdOf("UnimDBNumberEdit2")}, {"v", "2"}},
                        {{"id", c->IdOf("UnimDBMemo1")}, {"v", std::string(60, 'x')}}});
  c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), v);
  EXPECT_FALSE(EditorOpen(*c));
  ASSERT_TRUE(OnScreen(*c));
  const std::string line = "select %s from DEALERSHIP03 where IDINVOICE03=" + std::to_string(key);
  auto col = [&](const char* f) {
    std::string s = line;
    return Value(s.replace(s.find("%s"), 2, f));
  };
  EXPECT_EQ(col("count(*)").AsInteger(), 1);
  EXPECT_EQ(col("QUANTITYFACTOR").AsFloat(), 2);
  EXPECT_EQ(col("QUANTITYFROM").AsFloat(), 2) << "the kitchen's quantity";
  EXPECT_EQ(col("XF_PRINT").AsInteger(), 0);
  EXPECT_EQ(col("XF_DESCRIPTIOM").AsString(), std::string(50, 'x'));
  EXPECT_EQ(col("ISGO").AsInteger(), 0);
  EXPECT_EQ(Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + std::to_string(key)).AsFloat(), 91);
  // The tapped item shows its bill quantity, in red.
  auto rows = Rows(*c, "mGrid");
  int row = RowOf(*c, "mGrid", "Тістечко");
  ASSERT_GE(row, 0);
  EXPECT_NE(rows[row][1].find("45.5 (2)"), std::string::npos) << rows[row][1];
  EXPECT_NE(rows[row][1].find("#FF0000"), std::string::npos) << rows[row][1];
  // The bill page.
  Title(*c, 3);
  EXPECT_EQ(c->Prop("BillCarousel", "activePage"), 1);
  rows = Rows(*c, "bGrid");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "45.5 X 2");
  EXPECT_EQ(rows[0][2], "91");
  EXPECT_EQ(c->Prop("TltFld", "text"), "91.00");
  // Back on the map, the table is red with the sum and the waiter in its badge.
  c->Send("close", c->IdOf("mdlSale"));
  ASSERT_EQ(c->FormStack().back(), "mdlTables");
  EXPECT_EQ(c->Prop("Table65", "badge"), "91 Ганна Коваль");
  EXPECT_EQ(c->Prop("Table65", "fontColor"), "#FF0000");
  // Sent to the kitchen, the two portions read 2 on the slip.
  c->Send("close", c->IdOf("mdlTables"));
  c->Click("OKitchen");
  const std::string slip = Printed("kitchen");
  EXPECT_NE(slip.find(Cp1251("Тістечко")), std::string::npos) << slip;
  EXPECT_NE(slip.find(" 2\n"), std::string::npos) << slip;
}

TEST_F(SaleTest, DishesPostedAtOnceWithoutTheEditor) {
  WriteIni("ShowDialog=0\n");
  auto c = Phone();
  Open(*c, 66);
  ASSERT_TRUE(OnScreen(*c));
  const std::string bill = std::to_string(BillKey(66));
  Group(*c, "Десерти");
  for (const char* d : {"Десерт без ціни", "Пряник", "Медовик", "Медовик"}) Dish(*c, d);
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 4);
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where SALEPRICE=0 and IDCOMMODITY=1295 and IDINVOICE03=" + bill), 1);
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where QUANTITYFACTOR=1 and IDCOMMODITY=1296 and IDINVOICE03=" + bill), 1);
  EXPECT_EQ(Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + bill).AsFloat(), 12 + 85 + 85);
  int row = RowOf(*c, "mGrid", "Медовик");
  EXPECT_NE(Rows(*c, "mGrid")[row][1].find("(2)"), std::string::npos) << Rows(*c, "mGrid")[row][1];

  // The database refuses a line: the error shows, nothing stays pending, the next dish goes alone.
  CloseScreen(*c);
  Exec("alter table DEALERSHIP03 add constraint NO_PIE check (IDCOMMODITY <> 1301)");
  struct Drop {
    ~Drop() { Exec("alter table DEALERSHIP03 drop constraint NO_PIE"); }
  } drop;
  c = Phone();
  Open(*c, 66);
  Group(*c, "Десерти");
  Dish(*c, "Медовик");
  EXPECT_NE(Dialog(*c).find("NO_PIE"), std::string::npos) << Dialog(*c);
  c->AnswerDialog(uni::mrOk);
  Dish(*c, "Пряник");
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 5);
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDCOMMODITY=1301 and IDINVOICE03=" + bill), 2);
}

TEST_F(SaleTest, SavingTheLine) {
  // Without the session's own lock, the test's connection can hold the bill's row below.
  Exec("update COMPANY set OP16=0");
  struct Restore {
    ~Restore() { Exec("update COMPANY set OP16=1"); }
  } restore;
  auto c = Phone();
  Open(*c, 67);
  ASSERT_TRUE(OnScreen(*c));
  const std::string bill = std::to_string(BillKey(67));
  Group(*c, "Десерти");
  Dish(*c, "Медовик");
  ASSERT_TRUE(EditorOpen(*c));
  // No quantity, or none above 0: the field takes the focus and nothing is stored.
  for (const char* q : {"", "0", "-1"}) {
    json a = c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), Val(*c, "UnimDBNumberEdit2", q));
    EXPECT_TRUE(EditorOpen(*c)) << q;
    bool focused = false;
    for (const auto& op : a["ops"]) focused |= op["op"] == "focus" && op["id"] == c->IdOf("UnimDBNumberEdit2");
    EXPECT_TRUE(focused) << q;
  }
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 0);
  c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), Val(*c, "UnimDBNumberEdit2", "0.5"));
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(Value("select QUANTITYFACTOR from DEALERSHIP03 where IDINVOICE03=" + bill).AsFloat(), 0.5);
  // The line again: a save with nothing changed stays open; the close button stores nothing.
  Title(*c, 3);
  TapRow(*c, "bGrid", 0);
  ASSERT_TRUE(EditorOpen(*c));
  EXPECT_EQ(c->Prop("UnimBitBtn3", "visible"), true);
  c->Click("UnimBitBtn1");
  EXPECT_TRUE(EditorOpen(*c));
  c->Send("click", c->IdOf("UnimBitBtn2"), json::object(), Val(*c, "UnimDBNumberEdit2", "7"));
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(Value("select QUANTITYFACTOR from DEALERSHIP03 where IDINVOICE03=" + bill).AsFloat(), 0.5);

  // Another connection holds the bill's row while a line is saved: the line is stored, the total
  // cannot be, the error shows; a second save stores nothing more.
  TapRow(*c, "bGrid", 0);
  ASSERT_TRUE(EditorOpen(*c));
  {
    TestDb holder;
    holder.Hold("update INVOICE03 set IDKEY=IDKEY where IDKEY=" + bill);
    c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), Val(*c, "UnimDBNumberEdit2", "3"));
    EXPECT_FALSE(Dialog(*c).empty());
    c->AnswerDialog(uni::mrOk);
    EXPECT_TRUE(EditorOpen(*c));
    c->Click("UnimBitBtn1");
    EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  }
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 1);
  EXPECT_EQ(Value("select QUANTITYFACTOR from DEALERSHIP03 where IDINVOICE03=" + bill).AsFloat(), 3);
}

TEST_F(SaleTest, LayoutByTheScreensShape) {
  struct Case {
    int w, h;
    const char* align;
    const char* size;
    int share;
    bool titles;
  };
  for (const Case& k : {Case{400, 700, "top", "height", 280, false}, Case{700, 400, "left", "width", 280, true},
                        Case{500, 500, "left", "width", 200, true}}) {
    auto c = Phone("1111", k.w, k.h);
    Open(*c, 68);
    ASSERT_TRUE(OnScreen(*c));
    EXPECT_EQ(c->Prop("mgroup", "align"), k.align) << k.w << "x" << k.h;
    EXPECT_EQ(c->Prop("mgroup", k.size), k.share) << k.w << "x" << k.h;
    EXPECT_EQ(c->Prop("mGrid", "titles"), k.titles) << k.w << "x" << k.h;
    CloseScreen(*c);
  }
  // Column shares: 70 and 25 on show, 68 and 18 after a resize; the bill 60, 20, 20 both times.
  auto c = Phone("1111", 400, 700);
  Open(*c, 68);
  auto widths = [&](const char* grid) {
    std::vector<int> w;
    for (const auto& col : c->Prop(grid, "columns")) w.push_back(col["width"]);
    return w;
  };
  EXPECT_EQ(widths("mGrid"), (std::vector<int>{280, 100}));
  EXPECT_EQ(widths("bGrid"), (std::vector<int>{240, 80, 80}));
  // Turned to landscape, the item list beside the tree measures 480 pixels.
  c->ReportSizes(json::array({{{"id", c->IdOf("mGrid")}, {"w", 480}, {"h", 300}}}));
  c->Send("resize", "", json::object(), json::array(), {{"w", 800}, {"h", 400}});
  EXPECT_EQ(c->Prop("mgroup", "align"), "left");
  EXPECT_EQ(c->Prop("mgroup", "width"), 320);
  EXPECT_EQ(c->Prop("mGrid", "titles"), true);
  EXPECT_EQ(widths("mGrid"), (std::vector<int>{326, 86}));
  EXPECT_EQ(widths("bGrid"), (std::vector<int>{480, 160, 160}));
  // Closing and opening again shows the same layout: the form still fills the page.
  CloseScreen(*c);
  Open(*c, 68);
  EXPECT_EQ(c->Prop("mgroup", "width"), 320);
}

TEST_F(SaleTest, TheGroupTreeAndTheMenuSearch) {
  auto c = Phone();
  Open(*c, 69);
  ASSERT_TRUE(OnScreen(*c));
  json nodes = c->Prop("mgroup", "nodes");
  for (const char* shown : {"Кухня", "Бар", "Салати", "Теплі", "З куркою", "Гарячі напої"})
    EXPECT_GE(NodeId(nodes, shown), 0) << shown;
  // The hidden banquet group and the group below it are not there; nor is the switched-off one.
  for (const char* hidden : {"Банкетне меню", "Банкет: холодне", "Зимове меню", "Товари"})
    EXPECT_LT(NodeId(nodes, hidden), 0) << hidden;
  // Four levels: kitchen, salads, warm, with chicken.
  const json* n = &nodes;
  for (const char* level : {"Кухня", "Салати", "Теплі", "З куркою"}) {
    const json* next = nullptr;
    for (const auto& k : *n)
      if (k["text"] == level) next = &k;
    ASSERT_TRUE(next) << level;
    n = next->contains("children") ? &(*next)["children"] : nullptr;
    if (!n) EXPECT_STREQ(level, "З куркою");
  }
  // Searching: two letters change nothing; blanks around "чай" are dropped and the field cleared.
  Group(*c, "Гарячі напої");
  const size_t drinks = Rows(*c, "mGrid").size();
  c->Send("keyup", c->IdOf("SearchText"), {{"key", 13}}, Val(*c, "SearchText", "ча"));
  EXPECT_EQ(Rows(*c, "mGrid").size(), drinks);
  c->Send("keyup", c->IdOf("SearchText"), {{"key", 65}}, Val(*c, "SearchText", "  чай  "));
  EXPECT_EQ(Rows(*c, "mGrid").size(), drinks);
  c->Send("keyup", c->IdOf("SearchText"), {{"key", 13}}, Val(*c, "SearchText", "  ЧАЙ  "));
  auto rows = Rows(*c, "mGrid");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0][0].find("Чай чорний"), std::string::npos);
  EXPECT_EQ(c->Prop("SearchText", "text"), "");
  c->Send("keyup", c->IdOf("SearchText"), {{"key", 13}}, Val(*c, "SearchText", "олів'є"));
  EXPECT_TRUE(c->Alerts().empty());
  EXPECT_EQ(Log().find("ReOpen DataSet"), std::string::npos) << Log();
  // The tree is read again for every new screen: opening after a close costs the same each time.
  uint64_t cost[2];
  for (uint64_t& k : cost) {
    CloseScreen(*c);
    const uint64_t before = fbdata::StatementCount();
    Open(*c, 69);
    k = fbdata::StatementCount() - before;
  }
  EXPECT_EQ(cost[0], cost[1]);
  EXPECT_GT(cost[0], 11u) << "one query per group (ten of them) plus one";
}

TEST_F(SaleTest, TappingBillLinesAndTheLineMenu) {
  auto c = Phone("2222");
  Open(*c, 70);
  ASSERT_TRUE(OnScreen(*c));
  const std::string bill = std::to_string(BillKey(70));
  // An empty bill: the line menu.
  Title(*c, 3);
  TapRow(*c, "bGrid", -1);
  EXPECT_EQ(c->Prop("RowMenu", "visible"), true);
  // With a menu open, a tap only hides it; after the bill menu is dismissed in the browser, the
  // next tap is a tap.
  TapRow(*c, "bGrid", -1);
  EXPECT_EQ(c->Prop("RowMenu", "visible"), false);
  Title(*c, 2);
  EXPECT_EQ(c->Prop("BillCarousel", "activePage"), 0);
  Group(*c, "Гарячі страви");
  for (const char* d : {"Борщ", "Вареники"}) {
    Dish(*c, d);
    c->Click("UnimBitBtn1");
  }
  ASSERT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 2);
  Exec("update DEALERSHIP03 set XF_PRINT=1 where IDCOMMODITY=1201 and IDINVOICE03=" + bill);
  // Swiped to the bill page by hand, then back by the arrow.
  c->Send("titleButton", c->IdOf("mdlSale"), {{"buttonId", 0}}, Val(*c, "BillCarousel", 1));
  Title(*c, 4);
  Title(*c, 2);
  EXPECT_EQ(c->Prop("BillCarousel", "activePage"), 0);
  Title(*c, 3);
  Title(*c, 1);
  EXPECT_EQ(c->Prop("Billmenu", "visible"), true);
  auto items = c->Prop("Billmenu", "items");
  std::vector<bool> shown;
  for (const auto& i : items) shown.push_back(i["visible"]);
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, true, false, true, false, false, false}));
  EXPECT_EQ(items[0]["caption"], "Друк службового замовлення");
  TapRow(*c, "bGrid", 1, Val(*c, "Billmenu", false));
  EXPECT_TRUE(EditorOpen(*c)) << "the unsent line opens in the editor";
  EXPECT_EQ(c->Prop("UnimBitBtn3", "visible"), true);
  c->Click("UnimBitBtn2");
  // The sent line, and one whose flag is null: the line menu.
  TapRow(*c, "bGrid", 0);
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(c->Prop("RowMenu", "visible"), true);
  // Copying the sent line: an unsent copy, edited without delete; cancelling it stores nothing.
  MenuItem(*c, "RowMenu", 1);
  ASSERT_TRUE(EditorOpen(*c));
  EXPECT_EQ(c->Prop("UnimBitBtn3", "visible"), false);
  EXPECT_EQ(c->Prop("UnimDBNumberEdit2", "readOnly"), false);
  c->Click("UnimBitBtn2");
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 2);
  TapRow(*c, "bGrid", 0);
  MenuItem(*c, "RowMenu", 1);
  c->Click("UnimBitBtn1");
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where XF_PRINT=0 and IDCOMMODITY=1201 and IDINVOICE03=" + bill), 1);
  Exec("update DEALERSHIP03 set XF_PRINT=null where IDCOMMODITY=1202 and IDINVOICE03=" + bill);
  Title(*c, 4);
  TapRow(*c, "bGrid", 1);
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(c->Prop("RowMenu", "visible"), true);
  MenuItem(*c, "RowMenu", 0);
  EXPECT_TRUE(EditorOpen(*c));
  EXPECT_EQ(c->Prop("UnimBitBtn3", "visible"), true);
}

TEST_F(SaleTest, WhatTheEditorLetsAWaiterChange) {
  const std::string edit = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_";
  auto user = [&](int key, const char* password, std::initializer_list<const char*> rights) {
    std::string list = "''";
    for (const char* r : rights) list += " || '" + edit + r + "' || ascii_char(13)";
    Exec("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST) values (" +
         std::to_string(key) + ", 'Тест " + password + "', '" + password + "', 0, 0, " + list + ")");
  };
  user(71, "7101", {"edititem"});
  user(72, "7102", {"editprinted"});
  user(73, "7103", {"edititem", "editprinted"});
  user(74, "7104", {"edititem", "editprinted", "EDITAFTERPRINTINVOICE"});
  Bill(9710, 71, "0");
  Line(9711, 9710, "1", "0");  // not sent
  Line(9712, 9710, "2", "1");  // sent
  struct Case {
    const char* password;
    const char* precheck;
    bool sent;
    bool quantity, comment;
  };
  const Case cases[] = {
      {"7101", "0", false, true, true},     {"7101", "0", true, false, false},
      {"7102", "0", false, false, false},   {"7102", "0", true, false, true},
      {"7103", "0", true, true, true},      {"7103", "1", false, false, false},
      {"7103", "null", true, false, false}, {"7104", "1", true, true, true},
      {"7104", "null", false, true, true},
  };
  for (const Case& k : cases) {
    Exec(std::string("update INVOICE03 set XF_PRINT1=") + k.precheck + " where IDKEY=9710");
    auto c = Phone(k.password);
    Open(*c, 71);
    ASSERT_TRUE(OnScreen(*c)) << k.password;
    Title(*c, 3);
    TapRow(*c, "bGrid", k.sent ? 1 : 0);
    if (k.sent) MenuItem(*c, "RowMenu", 0);
    ASSERT_TRUE(EditorOpen(*c)) << k.password;
    const std::string what = std::string(k.password) + " pre-check " + k.precheck + (k.sent ? " sent" : " new");
    EXPECT_EQ(c->Prop("UnimDBNumberEdit2", "readOnly"), !k.quantity) << what;
    EXPECT_EQ(c->Prop("UnimDBMemo1", "readOnly"), !k.comment) << what;
    c->Click("UnimBitBtn2");
    CloseScreen(*c);
  }
}

TEST_F(SaleTest, CancellingALine) {
  Bill(9720, 72, "0");
  Line(9721, 9720, "1", "0");  // not sent
  Line(9722, 9720, "2", "1");  // sent
  Line(9723, 9720, "3", "1");  // sent
  Line(9724, 9720, "1", "1");  // sent
  auto c = Phone();  // may cancel unsent lines only
  Open(*c, 72);
  ASSERT_TRUE(OnScreen(*c));
  Title(*c, 3);
  auto open = [&](TestClient& p, int row) {
    TapRow(p, "bGrid", row);
    if (!EditorOpen(p)) MenuItem(p, "RowMenu", 0);
    ASSERT_TRUE(EditorOpen(p));
  };
  // A sent line: the right to cancel sent lines is refused, with the denial.
  open(*c, 1);
  c->Click("UnimBitBtn3");
  EXPECT_NE(Dialog(*c).find("["), std::string::npos) << Dialog(*c);
  c->AnswerDialog(uni::mrOk);
  // The unsent line: a prompt cancelled, and a reason of blanks, change nothing.
  c->Click("UnimBitBtn2");
  open(*c, 0);
  c->Click("UnimBitBtn3");
  ASSERT_EQ((*c->TopDialog())["kind"], "prompt");
  c->AnswerDialog(uni::mrCancel, "причина");
  c->Click("UnimBitBtn3");
  c->AnswerDialog(uni::mrOk, "   ");
  EXPECT_TRUE(EditorOpen(*c));
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where ISGO=2 and IDINVOICE03=9720"), 0);
  // "guest's mistake": stored without the apostrophe; nothing printed; the total goes down.
  c->Click("UnimBitBtn3");
  c->AnswerDialog(uni::mrOk, "guest's mistake");
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(Text("select XF_REASON from DEALERSHIP03 where IDKEY=9721"), "guests mistake");
  EXPECT_EQ(Count("select ISGO from DEALERSHIP03 where IDKEY=9721"), 2);
  EXPECT_EQ(Count("select XF_PRINT from DEALERSHIP03 where IDKEY=9721"), 0);
  EXPECT_EQ(Value("select SALEAMOUNT from INVOICE03 where IDKEY=9720").AsFloat(), 720);
  EXPECT_EQ(Rows(*c, "bGrid").size(), 3u);
  EXPECT_EQ(c->Prop("TltFld", "text"), "720.00");
  EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");
  CloseScreen(*c);

  // A senior waiter cancels sent lines: the kitchen gets the cancellation of that line only.
  c = Phone("2222");
  Open(*c, 72);
  Title(*c, 3);
  open(*c, 0);
  c->Click("UnimBitBtn3");
  std::string reason;
  for (int i = 0; i < 60; ++i) reason += "ї";
  c->AnswerDialog(uni::mrOk, reason);
  EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  EXPECT_EQ(Text("select XF_REASON from DEALERSHIP03 where IDKEY=9722"), fbdata::Utf8Left(reason, 50));
  EXPECT_EQ(Count("select XF_PRINT from DEALERSHIP03 where IDKEY=9722"), 2);
  std::string slip = Printed("kitchen");
  // The slip shows the cancelled line with its quantity, and only that line.
  EXPECT_NE(slip.find(Cp1251("Борщ")), std::string::npos) << slip;
  EXPECT_NE(slip.find(" -2\n"), std::string::npos) << slip;
  EXPECT_EQ(slip.find(" -3\n"), std::string::npos) << slip;

  // The kitchen's queue refuses jobs: cancelled, still marked sent, and the printer named.
  fs::remove(CupsDaemon::Get().OutputPath("kitchen"));
  CupsDaemon::Get().Reject("kitchen");
  open(*c, 0);
  c->Click("UnimBitBtn3");
  c->AnswerDialog(uni::mrOk, "холодне");
  EXPECT_NE(Dialog(*c).find("kitchen"), std::string::npos) << Dialog(*c);
  c->AnswerDialog(uni::mrOk);
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(Count("select ISGO from DEALERSHIP03 where IDKEY=9723"), 2);
  EXPECT_EQ(Count("select XF_PRINT from DEALERSHIP03 where IDKEY=9723"), 1);
  CupsDaemon::Get().Accept("kitchen");

  // The line's row held by another connection: the cancellation fails whole.
  open(*c, 0);
  {
    TestDb holder;
    holder.Hold("update DEALERSHIP03 set IDKEY=IDKEY where IDKEY=9724");
    c->Click("UnimBitBtn3");
    c->AnswerDialog(uni::mrOk, "помилка");
    EXPECT_FALSE(Dialog(*c).empty());
    c->AnswerDialog(uni::mrOk);
  }
  EXPECT_TRUE(EditorOpen(*c));
  EXPECT_EQ(Count("select ISGO from DEALERSHIP03 where IDKEY=9724"), 0);
  EXPECT_EQ(Count("select XF_PRINT from DEALERSHIP03 where IDKEY=9724"), 1);
  EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");
  EXPECT_EQ(Rows(*c, "bGrid").size(), 1u);
}
