// The order entry screen and the bill line editor, driven like a phone drives them: the real
// server, the real forms and session module, the demo venue's database and the private CUPS
// queues. A small opener form puts a waiter onto a table, a chair or a bill the way the hall map
// and the bills list do (and onto one whose lock is taken between the probe and the opening).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/appfiles.h"
#include "core/captions.h"
#include "core/forms/login.h"
#include "core/mainmodule.h"
#include "core/rowmessages.h"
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
#include "terminal/privatform.h"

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

class SaleTest : public SessionTest {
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
    for (int t = 61; t <= 90; ++t)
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
    PlaceInTestFolder();
    fs::copy(realDir + "POSReports", dir_ + "POSReports", fs::copy_options::recursive);
    fs::copy(realDir + "images", dir_ + "images", fs::copy_options::recursive);
    WriteIni("");
    for (const char* q : {"kitchen", "bar", "receipt"}) {
      CupsDaemon::Get().Accept(q);
      fs::remove(CupsDaemon::Get().OutputPath(q));
    }
    server_ = StartWaiterServer<TOpener>(dir_);
  }
  void TearDown() override {
    server_->Stop();
    server_.reset();
    SessionTest::TearDown();
  }
  // `pos` comes first: the first occurrence of a key wins.
  void WriteIni(const std::string& pos) {
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << fbdata::testdb::Path()
                                       << "\nUserName=SYSDBA\n[POS Setting]\n" << pos << "POS_IDDepot=1\n";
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
  // One portion of item `item` at `price`, of card-terminal colour `colour`.
  static void ItemLine(int key, int bill, int item, int price, int colour = 0, int sent = 0, int isgo = 0) {
    const std::string p = std::to_string(price);
    Exec("insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, SALEPRICE, QUANTITYFACTOR, QUANTITYBOX, "
         "QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC, ISGO, CCOL7, XF_PRINT, IDCOLOR) values (" +
         std::to_string(key) + ", " + std::to_string(bill) + ", " + std::to_string(item) + ", 0, " + p + ", 1, 1, 1, " +
         p + ", 0, " + p + ", " + std::to_string(isgo) + ", '0', " + std::to_string(sent) + ", " +
         std::to_string(colour) + ")");
  }
  // A waiter with the rights of the bill chapter named (full keys are taken as they are);
  // `usertype` 1 holds every right.
  static void User(int key, const std::string& password, std::initializer_list<const char*> rights, int usertype = 0) {
    std::string list = "''";
    for (const char* r : rights) {
      const std::string k = std::string(r).find('.') == std::string::npos ? std::string(kBillRight) + r : r;
      list += " || '" + k + "' || ascii_char(13)";
    }
    Exec("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST) values (" +
         std::to_string(key) + ", 'Тест " + password + "', '" + password + "', 0, " + std::to_string(usertype) +
         ", " + list + ")");
  }
  static constexpr const char* kBillRight = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_";
  // What a refused right shows.
  static std::string Denial(const std::string& right) {
    const CaptionContext ukrainian;
    const std::string key = right.find('.') == std::string::npos ? std::string(kBillRight) + right : right;
    return GetLangCaption(ukrainian, "accessdenide") + " [" + GetLangCaption(ukrainian, key) + "]";
  }
  static int Count(const std::string& sql) { return Value(sql).AsInteger(); }
  static std::string Text(const std::string& sql) { return Value(sql).AsString(); }

  std::unique_ptr<uni::WebServer> server_;
};

}  // namespace

TEST_F(SaleTest, OpeningATableAndChair) {
  auto c = Phone();
  // No bill at the table: one is made; its caption names the table and the chair.
  json a = Open(*c, 61, 2);
  ASSERT_TRUE(OnScreen(*c)) << Dialog(*c) << a.dump() << (c->Alerts().empty() ? "" : c->Alerts()[0]) << Log();
  // The header is re-read after it is made: the title keeps the blank between table and chair.
  EXPECT_EQ(c->Prop("mdlSale", "caption"), "Тест 61 Місце 2");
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
  ItemLine(9604, 9602, 1201, 50);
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
  EXPECT_FALSE(OnScreen(*a));
  EXPECT_FALSE(EditorOpen(*a));
  EXPECT_EQ(Dialog(*a), kBillClosedElsewhereMessage) << (a->Alerts().empty() ? "" : a->Alerts()[0]);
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
  EXPECT_EQ(c->Prop("UnimBillrow", "caption"), "№  Тест 65 Місце 2");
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
  // The waiter reads our words; the database's own are in the log.
  EXPECT_EQ(Dialog(*c), kSaveFailedMessage);
  EXPECT_NE(Log().find("NO_PIE"), std::string::npos);
  c->AnswerDialog(uni::mrOk);
  Dish(*c, "Пряник");
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 5);
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDCOMMODITY=1301 and IDINVOICE03=" + bill), 2);
}

TEST_F(SaleTest, SavingTheLine) {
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

}

// The waiter taps Save on a slow link and leaves the page before its body has arrived: the page's
// end beacon, numbered after the Save, waits for it; the line is stored, then the session ends.
TEST_F(SaleTest, ASaveStillOnItsWayWhenThePageGoesIsStored) {
  Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (57, 10, 'Тест 57', 4, 0, 0, 0)");
  auto c = Phone();
  Open(*c, 57, 3);
  ASSERT_TRUE(OnScreen(*c));
  const std::string bill = std::to_string(BillKey(57, 3));
  Group(*c, "Десерти");
  Dish(*c, "Медовик");
  ASSERT_TRUE(EditorOpen(*c));
  const json save = {{"sid", c->Sid()},
                     {"seq", c->Seq() + 1},
                     {"values", Val(*c, "UnimDBNumberEdit2", "3")},
                     {"event", {{"id", c->IdOf("UnimBitBtn1")}, {"kind", "click"}, {"args", json::object()}}}};
  const json end = {{"sid", c->Sid()}, {"seq", c->Seq() + 2}, {"event", {{"id", ""}, {"kind", "end"}, {"args", json::object()}}}};
  const std::string body = save.dump();
  const std::string request = "POST /ajax HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const uint16_t port = server_->Port();
  std::future<uni::test::HttpResult> gone;
  uni::test::HttpConnection slow(port);
  slow.SetTimeout(60000);
  uni::test::HttpResult saved = slow.RawInTwo(request, request.size() - body.size() / 2, [&] {
    gone = std::async(std::launch::async, [port, text = end.dump()] {
      uni::test::HttpConnection h(port);
      h.SetTimeout(60000);
      return h.Request("POST", "/ajax", text);
    });
    // The session waits for the Save, however long its body takes.
    EXPECT_EQ(gone.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  });
  ASSERT_EQ(saved.status, 200);
  const json answer = json::parse(saved.body);
  EXPECT_FALSE(answer.value("invalid", false)) << saved.body;
  EXPECT_EQ(answer["seq"], save["seq"]);
  ASSERT_EQ(gone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(json::parse(gone.get().body), json({{"ended", true}}));
  EXPECT_EQ(Value("select QUANTITYFACTOR from DEALERSHIP03 where IDINVOICE03=" + bill).AsFloat(), 3);
  EXPECT_EQ(server_->Sessions().Count(), 0u);
  // Ended, it takes nothing more, and the bill is free for the next phone.
  EXPECT_TRUE(c->Poll().value("invalid", false));
  auto next = Phone("2222");
  Open(*next, 57, 3);
  EXPECT_TRUE(OnScreen(*next)) << Dialog(*next);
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
    if (!n) {
      EXPECT_STREQ(level, "З куркою");
    }
  }
  // Searching: two letters change nothing; blanks around "чай" are dropped and the field cleared.
  // The browser keeps what is typed until Enter.
  EXPECT_EQ(c->Prop("SearchText", "keyUpKeys"), json::array({13}));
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
  User(71, "7101", {"edititem"});
  User(72, "7102", {"editprinted"});
  User(73, "7103", {"edititem", "editprinted"});
  User(74, "7104", {"edititem", "editprinted", "EDITAFTERPRINTINVOICE"});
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

  // The kitchen's queue refuses jobs: cancelled, still marked sent, and the waiter told which
  // department to tell, by the venue's name; the queue goes to the log.
  fs::remove(CupsDaemon::Get().OutputPath("kitchen"));
  CupsDaemon::Get().Reject("kitchen");
  open(*c, 0);
  c->Click("UnimBitBtn3");
  c->AnswerDialog(uni::mrOk, "холодне");
  EXPECT_EQ(Dialog(*c), "Скасування страви для відділу «Кухня» не надруковано. Повідомте відділ про скасування.");
  EXPECT_NE(Log().find("Line cancellation not printed: department 100 Кухня, printer \"kitchen\""), std::string::npos)
      << Log();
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


// A line another waiter cancelled while it was open in the editor: saving it tells the waiter it
// no longer exists and brings nothing back; cancelling it again keeps the first reason and sends
// the kitchen no second cancellation.
TEST_F(SaleTest, ALineCancelledElsewhereIsNeitherSavedNorCancelledAgain) {
  Bill(9830, 90, "0");
  Line(9831, 9830, "1", "0");  // not sent
  Line(9832, 9830, "2", "1");  // sent
  auto c = Phone("2222");      // may cancel sent lines
  Open(*c, 90);
  ASSERT_TRUE(OnScreen(*c));
  Title(*c, 3);
  ASSERT_EQ(Rows(*c, "bGrid").size(), 2u);
  TapRow(*c, "bGrid", 0);
  ASSERT_TRUE(EditorOpen(*c));
  Exec("update DEALERSHIP03 set ISGO=2, XF_REASON='elsewhere' where IDKEY=9831");
  c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), Val(*c, "UnimDBNumberEdit2", "5"));
  EXPECT_EQ(Dialog(*c), kLineGoneMessage);
  c->AnswerDialog(uni::mrOk);
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(Count("select ISGO from DEALERSHIP03 where IDKEY=9831"), 2);
  EXPECT_EQ(Text("select QUANTITYFACTOR from DEALERSHIP03 where IDKEY=9831"), "1");
  ASSERT_EQ(Rows(*c, "bGrid").size(), 1u);

  TapRow(*c, "bGrid", 0);
  if (!EditorOpen(*c)) MenuItem(*c, "RowMenu", 0);
  ASSERT_TRUE(EditorOpen(*c));
  Exec("update DEALERSHIP03 set ISGO=2, XF_REASON='elsewhere' where IDKEY=9832");
  c->Click("UnimBitBtn3");
  c->AnswerDialog(uni::mrOk, "here");
  EXPECT_EQ(Dialog(*c), kLineGoneMessage);
  c->AnswerDialog(uni::mrOk);
  EXPECT_FALSE(EditorOpen(*c));
  EXPECT_EQ(Text("select XF_REASON from DEALERSHIP03 where IDKEY=9832"), "elsewhere");
  EXPECT_EQ(Count("select XF_PRINT from DEALERSHIP03 where IDKEY=9832"), 1);
  EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");
  EXPECT_EQ(Rows(*c, "bGrid").size(), 0u);
}


// ---- the bill menu ------------------------------------------------------------------------

namespace {

// The bill menu's items by their place.
enum { kKitchenItem = 0, kCardItem = 1, kDiscountItem = 2, kPrecheckItem = 3, kCancelItem = 5 };

const char* const kCancelQuestion = "Скасувати чек? Ви впевнені?";

}  // namespace

// Which rights each action asks, in which order, where a refusal ends it and whether the menu
// stays; a null pre-check flag asks as 1 does, except in the cancellation's "is 1" test.
TEST_F(SaleTest, TheBillMenusRights) {
  WriteIni("Qel_Printer1=receipt\n");
  User(81, "8101", {});
  User(82, "8102", {"beforebill"});
  User(83, "8103", {"beforebill", "SAVEINVOICENOTPRINTED"});
  User(84, "8104", {"beforebill", "PRINTBEFOREAGAIN"});
  User(85, "8105", {"zvkresource.zvk_cash_List"});
  User(86, "8106", {"EDITAFTERPRINTINVOICE"});
  User(87, "8107", {"cancelinvoice"});
  User(88, "8108", {"cancelinvoiceprinted"});
  User(89, "8109", {}, 1);
  Bill(9770, 77, "0");
  Line(9771, 9770, "1", "1");
  Line(9772, 9770, "1", "0");
  struct Case {
    int item;
    const char* precheck;
    bool unsent;
    const char* password;
    const char* refused;  // the right whose denial shows; empty: the action goes through
    bool menuStays;
  };
  const Case cases[] = {
      {kPrecheckItem, "0", false, "8101", "beforebill", false},
      {kPrecheckItem, "0", true, "8102", "SAVEINVOICENOTPRINTED", false},
      {kPrecheckItem, "0", false, "8102", "", false},
      {kPrecheckItem, "1", false, "8102", "PRINTBEFOREAGAIN", false},
      {kPrecheckItem, "null", false, "8102", "PRINTBEFOREAGAIN", false},
      {kPrecheckItem, "1", true, "8104", "SAVEINVOICENOTPRINTED", false},
      {kPrecheckItem, "1", true, "8103", "PRINTBEFOREAGAIN", false},
      {kPrecheckItem, "null", true, "8109", "", false},
      {kDiscountItem, "0", false, "8101", "zvkresource.zvk_cash_List", false},
      {kDiscountItem, "1", false, "8106", "zvkresource.zvk_cash_List", false},
      {kDiscountItem, "1", false, "8105", "EDITAFTERPRINTINVOICE", true},
      {kDiscountItem, "null", false, "8105", "EDITAFTERPRINTINVOICE", true},
      {kDiscountItem, "0", true, "8105", "", false},
      {kDiscountItem, "1", true, "8109", "", false},
      {kCancelItem, "0", false, "8101", "cancelinvoice", false},
      {kCancelItem, "1", false, "8108", "cancelinvoice", false},
      {kCancelItem, "1", false, "8107", "cancelinvoiceprinted", false},
      {kCancelItem, "null", false, "8107", "", false},
      {kCancelItem, "0", true, "8107", "", false},
      {kCancelItem, "1", true, "8109", "", false},
      {kKitchenItem, "1", true, "8101", "", false},
  };
  for (const Case& k : cases) {
    Exec(std::string("update INVOICE03 set XF_PRINT1=") + k.precheck + " where IDKEY=9770");
    Exec(std::string("update DEALERSHIP03 set XF_PRINT=0, ISGO=") + (k.unsent ? "0" : "2") + " where IDKEY=9772");
    fs::remove(CupsDaemon::Get().OutputPath("receipt"));
    auto c = Phone(k.password);
    Open(*c, 77);
    ASSERT_TRUE(OnScreen(*c)) << k.password;
    Title(*c, 1);
    MenuItem(*c, "Billmenu", k.item);
    const std::string what = "item " + std::to_string(k.item) + ", waiter " + k.password + ", pre-check " +
                             k.precheck + (k.unsent ? ", unsent line" : "");
    if (*k.refused) {
      EXPECT_EQ(Dialog(*c), Denial(k.refused)) << what;
      EXPECT_TRUE(OnScreen(*c)) << what;
      c->AnswerDialog(uni::mrOk);
      EXPECT_TRUE(Dialog(*c).empty()) << what << ": " << Dialog(*c);
      EXPECT_EQ(c->Prop("Billmenu", "visible"), k.menuStays) << what;
      EXPECT_EQ(CupsDaemon::Get().ReadOutput("receipt"), "") << what;
      EXPECT_TRUE(OnScreen(*c)) << what;
    } else {
      if (k.item == kPrecheckItem) {
        EXPECT_TRUE(Dialog(*c).empty()) << what << ": " << Dialog(*c);
        EXPECT_NE(Printed("receipt"), "") << what;
      } else if (k.item == kDiscountItem) {
        ASSERT_EQ(c->FormStack().back(), "BillDiscount") << what;
        c->Click("UnimBitBtn2");
      } else if (k.item == kCancelItem) {
        EXPECT_EQ(Dialog(*c), kCancelQuestion) << what;
        c->AnswerDialog(uni::mrNo);
      } else {
        EXPECT_TRUE(Dialog(*c).empty()) << what << ": " << Dialog(*c);
      }
      ASSERT_TRUE(OnScreen(*c)) << what;
      EXPECT_EQ(c->Prop("Billmenu", "visible"), false) << what;
    }
    c->Send("close", c->IdOf("mdlSale"));
  }
  EXPECT_EQ(Count("select IDSAVE from INVOICE03 where IDKEY=9770"), 0);
}

TEST_F(SaleTest, SendingTheOrderToTheKitchens) {
  Bill(9730, 73, "0");
  ItemLine(9731, 9730, 1201, 120);           // the kitchen's
  ItemLine(9732, 9730, 2201, 70);            // the bar's
  ItemLine(9733, 9730, 5001, 40);            // goods of the stock room: no department takes them
  ItemLine(9734, 9730, 1202, 110, 0, 0, 2);  // cancelled before it was sent
  auto c = Phone();
  Open(*c, 73);
  ASSERT_TRUE(OnScreen(*c));
  const auto send = [&] {
    Title(*c, 1);
    MenuItem(*c, "Billmenu", kKitchenItem);
  };
  const auto unsent = [](const std::string& what) {
    return Count("select count(*) from DEALERSHIP03 where XF_PRINT=0 and ISGO<>2 and IDINVOICE03=9730 " + what);
  };
  Title(*c, 3);
  send();
  EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  EXPECT_EQ(c->Prop("Billmenu", "visible"), false);
  // One ticket per department, each with its own lines, the table and the waiter.
  const std::string kitchen = Printed("kitchen"), bar = Printed("bar");
  for (const char* w : {"Борщ", "Тест 73", "Ганна Коваль"}) EXPECT_NE(kitchen.find(Cp1251(w)), std::string::npos) << w;
  for (const char* w : {"Лимонад", "Вареники", "Молоко"}) EXPECT_EQ(kitchen.find(Cp1251(w)), std::string::npos) << w;
  EXPECT_NE(bar.find(Cp1251("Лимонад")), std::string::npos) << bar;
  EXPECT_EQ(bar.find(Cp1251("Борщ")), std::string::npos) << bar;
  EXPECT_EQ(unsent(""), 0);
  EXPECT_EQ(Count("select XF_PRINT from DEALERSHIP03 where IDKEY=9734"), 0) << "a cancelled line is never sent";
  auto rows = Rows(*c, "bGrid");
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& r : rows) EXPECT_NE(r[0].find("#FF0000"), std::string::npos) << r[0];

  // The bar's queue refuses jobs, or is not there at all: the kitchen's new line is sent, the
  // bar's stays new, and the waiter is told so in her words, with the bar by the venue's name;
  // the queue's name goes to the log.
  const std::string barNotPrinted =
      "Замовлення для відділу «Бар» не надруковано. Його страви лишилися не надісланими, їх можна надіслати ще раз.";
  struct Way {
    const char* name;
    const char* queue;
  } ways[] = {{"the queue refuses", "bar"}, {"no such queue", "bar-gone"}};
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    Title(*c, 2);
    Group(*c, "Гарячі страви");
    Dish(*c, "Борщ");
    c->Click("UnimBitBtn1");
    Group(*c, "Холодні напої");
    Dish(*c, "Лимонад");
    c->Click("UnimBitBtn1");
    ASSERT_EQ(unsent(""), 2);
    for (const char* q : {"kitchen", "bar"}) fs::remove(CupsDaemon::Get().OutputPath(q));
    if (std::string(w.queue) == "bar") CupsDaemon::Get().Reject("bar");
    else Exec(std::string("update XF_DEPOT_TERM set PRINTERNAME='") + w.queue + "' where IDKEY=2");
    send();
    EXPECT_EQ(Dialog(*c), barNotPrinted);
    EXPECT_NE(Log().find(std::string("Kitchen order not printed: department 200 Бар, printer \"") + w.queue + "\""),
              std::string::npos)
        << Log();
    c->AnswerDialog(uni::mrOk);
    EXPECT_EQ(c->Prop("Billmenu", "visible"), false);
    EXPECT_NE(Printed("kitchen").find(Cp1251("Борщ")), std::string::npos);
    EXPECT_EQ(unsent("and IDCOMMODITY=1201"), 0);
    EXPECT_EQ(unsent("and IDCOMMODITY=2201"), 1);
    // Sent again: only the bar's line prints.
    CupsDaemon::Get().Accept("bar");
    Exec("update XF_DEPOT_TERM set PRINTERNAME='bar' where IDKEY=2");
    fs::remove(CupsDaemon::Get().OutputPath("kitchen"));
    send();
    EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
    EXPECT_NE(Printed("bar").find(Cp1251("Лимонад")), std::string::npos);
    EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");
    EXPECT_EQ(unsent(""), 0);
  }
  // Nothing new: nothing prints, nothing changes.
  fs::remove(CupsDaemon::Get().OutputPath("bar"));
  send();
  EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  EXPECT_EQ(CupsDaemon::Get().ReadOutput("bar"), "");
  EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");

  // The departments cannot be read (on a session that has not read them yet): nothing is
  // marked, and the waiter hears of it.
  c->Send("close", c->IdOf("mdlSale"));
  Exec("alter table XF_DEPOT_TERM alter column PRINTERNAME to PRINTERNAME_GONE");
  struct Restore {
    ~Restore() { Exec("alter table XF_DEPOT_TERM alter column PRINTERNAME_GONE to PRINTERNAME"); }
  } restore;
  c = Phone();
  Open(*c, 73);
  ASSERT_TRUE(OnScreen(*c));
  Group(*c, "Гарячі страви");
  Dish(*c, "Борщ");
  c->Click("UnimBitBtn1");
  send();
  EXPECT_EQ(Dialog(*c), "Error");
  c->AnswerDialog(uni::mrOk);
  EXPECT_EQ(unsent(""), 1);
  EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");
}

TEST_F(SaleTest, ThePrecheck) {
  Bill(9740, 74, "0");
  Exec("update INVOICE03 set SALEAMOUNT=85 where IDKEY=9740");
  ItemLine(9741, 9740, 1301, 85, 2, 1);
  const auto print = [](TestClient& c) {
    Title(c, 1);
    MenuItem(c, "Billmenu", kPrecheckItem);
  };
  // No receipt printer: nothing prints and nothing is said.
  auto c = Phone();
  Open(*c, 74);
  ASSERT_TRUE(OnScreen(*c));
  print(*c);
  EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  EXPECT_EQ(c->Prop("Billmenu", "visible"), false);
  EXPECT_EQ(Count("select XF_PRINT1 from INVOICE03 where IDKEY=9740"), 0);
  c->Send("close", c->IdOf("mdlSale"));

  // The queue refuses the job: the waiter is told in her words, the printer goes to the log, the
  // flag stays.
  WriteIni("Qel_Printer1=receipt\n");
  c = Phone();
  Open(*c, 74);
  CupsDaemon::Get().Reject("receipt");
  print(*c);
  EXPECT_EQ(Dialog(*c), "Пречек не надруковано. Перевірте принтер і спробуйте ще раз.");
  EXPECT_NE(Log().find("Pre-check not printed: printer \"receipt\""), std::string::npos) << Log();
  c->AnswerDialog(uni::mrOk);
  EXPECT_EQ(Count("select XF_PRINT1 from INVOICE03 where IDKEY=9740"), 0);
  // Taken: the guest's copy with the lines and the total, and the flag set.
  CupsDaemon::Get().Accept("receipt");
  print(*c);
  EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  const std::string slip = Printed("receipt");
  EXPECT_NE(slip.find(Cp1251("Медовик")), std::string::npos) << slip;
  EXPECT_NE(slip.find("85.00"), std::string::npos) << slip;
  EXPECT_EQ(Count("select XF_PRINT1 from INVOICE03 where IDKEY=9740"), 1);
  // On the map the table turns green.
  c->Send("close", c->IdOf("mdlSale"));
  ASSERT_EQ(c->FormStack().back(), "mdlTables");
  EXPECT_EQ(c->Prop("Table74", "fontColor"), "#008000");
}

TEST_F(SaleTest, TheDiscountCardChooser) {
  const std::string card = "insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, PHONE, ISVALID) values ";
  Exec(card + "(31, 1, '0501', 'Остап Вишня', '+380671000000', 0)");
  Exec(card + "(32, 1, '777', 'Кімната 0501', '+380672000000', 0)");
  Exec(card + "(33, 1, '778', 'Павло Тичина', '+380670501999', 0)");
  Exec(card + "(34, 1, '05011', 'Леся Українка', '+380673000000', 0)");
  Exec(card + "(35, 2, '779', 'Мар''яна Коваль', '+380674000000', 0)");
  Exec(card + "(36, 2, '780', 'Марянна Стефаник', '+380675000000', 0)");
  Bill(9750, 75, "0");
  ItemLine(9751, 9750, 1201, 120);  // the VIP group takes 20 % off it
  ItemLine(9752, 9750, 1202, 110);
  ItemLine(9753, 9750, 2101, 45);   // never discounted
  ItemLine(9754, 9750, 2102, 60);   // 50.00 for the VIP group
  auto c = Phone();
  Open(*c, 75);
  ASSERT_TRUE(OnScreen(*c));
  const auto choose = [&] {
    Title(*c, 1);
    MenuItem(*c, "Billmenu", kDiscountItem);
    ASSERT_EQ(c->FormStack().back(), "BillDiscount");
  };
  // The order screen below has a search field of the same name.
  const auto search = [&](const std::string& text, int key = 13) {
    const std::string field = c->IdIn("BillDiscount", "SearchText");
    c->Send("keyup", field, {{"key", key}}, json::array({{{"id", field}, {"v", text}}}));
  };
  const auto searchText = [&] { return c->PropIn("BillDiscount", "SearchText", "text"); };
  const auto holders = [&] {
    std::vector<std::string> h;
    for (const auto& r : Rows(*c, "UnimDBGrid1")) h.push_back(r[0]);
    std::sort(h.begin(), h.end());
    return h;
  };
  const auto price = [](int line) { return Value("select SALEPRICEDOC from DEALERSHIP03 where IDKEY=" + std::to_string(line)).AsFloat(); };
  const auto bill = [](const char* field) { return Value(std::string("select ") + field + " from INVOICE03 where IDKEY=9750"); };

  choose();
  EXPECT_EQ(c->Prop("BillDiscount", "caption"), "Знижка ");
  EXPECT_EQ(c->PropIn("BillDiscount", "SearchText", "keyUpKeys"), json::array({13}));
  EXPECT_EQ(c->Prop("UnimDBGrid1", "columns")[0]["width"], 390 - 5);
  EXPECT_TRUE(holders().empty()) << "the list opens with the first search";
  // The number exactly, the holder or the phone containing it.
  search("0501");
  EXPECT_EQ(holders(), (std::vector<std::string>{"Кімната 0501", "Остап Вишня", "Павло Тичина"}));
  EXPECT_EQ(searchText(), "");
  // Blanks with Enter, or a text without it, change nothing.
  search("   ");
  search("Франко", 70);
  EXPECT_EQ(holders().size(), 3u);
  search("Мар'яна");
  EXPECT_EQ(holders(), (std::vector<std::string>{"Мар&#39;яна Коваль"}));
  EXPECT_TRUE(c->Alerts().empty()) << c->Alerts()[0];
  EXPECT_EQ(Log().find("ReOpen"), std::string::npos) << Log();
  // A card no longer valid is listed and can be chosen; saved, it reprices the bill.
  search("Франко");
  ASSERT_EQ(holders(), (std::vector<std::string>{"Іван Франко"}));
  TapRow(*c, "UnimDBGrid1", 0);
  EXPECT_EQ(c->Prop("UnimDBEdit1", "text"), "Іван Франко");
  c->Click("UnimBitBtn1");
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(bill("IDDISCOUNTCARD").AsInteger(), 14);
  EXPECT_EQ(bill("INVOICEDISCOUNT").AsFloat(), 5);
  EXPECT_EQ(bill("SALEAMOUNT").AsFloat(), 114 + 104.5 + 45 + 57);
  EXPECT_EQ(c->Prop("TltFld", "text"), "320.50");

  // Shown again: the last search's rows are still there. Chosen, then cancelled: nothing changes.
  choose();
  EXPECT_EQ(holders(), (std::vector<std::string>{"Іван Франко"}));
  EXPECT_EQ(searchText(), "");
  search("Коваленко");
  TapRow(*c, "UnimDBGrid1", 0);
  c->Click("UnimBitBtn2");
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(bill("IDDISCOUNTCARD").AsInteger(), 14);
  EXPECT_EQ(bill("INVOICEDISCOUNT").AsFloat(), 5);
  // Closed by the title bar: as cancelled, so the next save of the header does not store it.
  choose();
  TapRow(*c, "UnimDBGrid1", 0);
  c->Send("close", c->IdOf("BillDiscount"));
  ASSERT_TRUE(OnScreen(*c));
  choose();
  c->Click("UnimBitBtn1");
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(bill("IDDISCOUNTCARD").AsInteger(), 14);
  EXPECT_EQ(c->Prop("DscFld", "text"), "5.00");
  // Chosen and saved: the group's percent, its own terms for two dishes, and a dish never discounted.
  choose();
  TapRow(*c, "UnimDBGrid1", 0);
  c->Click("UnimBitBtn1");
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(bill("IDDISCOUNTCARD").AsInteger(), 12);
  EXPECT_EQ(bill("INVOICEDISCOUNT").AsFloat(), 10);
  EXPECT_EQ(price(9751), 96);
  EXPECT_EQ(price(9752), 99);
  EXPECT_EQ(price(9753), 45);
  EXPECT_EQ(price(9754), 50);
  EXPECT_EQ(bill("SALEAMOUNT").AsFloat(), 96 + 99 + 45 + 50);
  EXPECT_EQ(c->Prop("DscFld", "text"), "10.00");
  EXPECT_EQ(c->Prop("TltFld", "text"), "290.00");

  // Without any valid card the item only hides the menu.
  Exec("update DISCOUNTCARD set ISVALID=ISVALID+10 where IDKEY<>IDPARENT");
  struct Restore {
    ~Restore() { Exec("update DISCOUNTCARD set ISVALID=ISVALID-10 where ISVALID>=10"); }
  } restore;
  Title(*c, 1);
  MenuItem(*c, "Billmenu", kDiscountItem);
  EXPECT_TRUE(OnScreen(*c));
  EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  EXPECT_EQ(c->Prop("Billmenu", "visible"), false);
}

TEST_F(SaleTest, ATypedDiscountPercent) {
  // Without the session's own lock, the test's connection can hold the bill's row below.
  Exec("update COMPANY set OP16=0");
  struct Restore {
    ~Restore() { Exec("update COMPANY set OP16=1"); }
  } restore;
  Bill(9755, 81, "0");
  ItemLine(9756, 9755, 1201, 120);
  ItemLine(9757, 9755, 1202, 110);
  auto c = Phone();
  Open(*c, 81);
  ASSERT_TRUE(OnScreen(*c));
  const auto save = [&](const char* percent) {
    Title(*c, 1);
    MenuItem(*c, "Billmenu", kDiscountItem);
    return c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), Val(*c, "UnimDBNumberEdit1", percent));
  };
  const auto total = [] { return Value("select SALEAMOUNT from INVOICE03 where IDKEY=9755").AsFloat(); };
  EXPECT_EQ(total(), 230);
  // Above 100 % is refused: the field takes the focus, nothing is stored.
  json a = save("150");
  EXPECT_EQ(c->FormStack().back(), "BillDiscount");
  bool focused = false;
  for (const auto& op : a["ops"]) focused |= op["op"] == "focus" && op["id"] == c->IdOf("UnimDBNumberEdit1");
  EXPECT_TRUE(focused);
  EXPECT_EQ(total(), 230);
  c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), Val(*c, "UnimDBNumberEdit1", "10"));
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(Value("select INVOICEDISCOUNT from INVOICE03 where IDKEY=9755").AsFloat(), 10);
  EXPECT_EQ(total(), 108 + 99);
  // Below 0 is a surcharge.
  save("-5");
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(total(), 126 + 115.5);
  // The bill's row held elsewhere: the error, and the chooser stays with what was typed.
  {
    TestDb holder;
    holder.Hold("update INVOICE03 set IDKEY=IDKEY where IDKEY=9755");
    c->ClearAlerts();
    save("20");
    EXPECT_EQ(Dialog(*c), kBillLockedMessage);
    EXPECT_TRUE(c->Alerts().empty());
    c->AnswerDialog(uni::mrOk);
    EXPECT_EQ(c->FormStack().back(), "BillDiscount");
  }
  EXPECT_EQ(total(), 126 + 115.5);
  c->Click("UnimBitBtn1");
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(total(), 96 + 88);
}

namespace {

// The hall map's stand-in with a probe on the order screen: a tap on it reports the amounts the
// card payment item worked out for each terminal, and whether the bill header is being edited.
// The opener puts a probe on the order screen and one on the payment dialog (made before the
// bill menu shows it): each tells the amounts and panels the dialog got, and the header's state.
class TCardOpener : public TOpener {
 public:
  TCardOpener() {
    Open->OnClick = [this](uni::TUniControl*) {
      OpenClick();
      TfrmPrivat* dialog = frmPrivat();
      for (uni::TUnimForm* form : {static_cast<uni::TUnimForm*>(mdlSale()), static_cast<uni::TUnimForm*>(dialog)}) {
        auto* probe = new uni::TUnimButton(form);
        probe->SetName("CardProbe");
        probe->SetParent(form);
        probe->OnClick = [dialog, probe](uni::TUniControl*) {
          fbdata::TpFIBDataSet& head = UniMainModule()->Doctitle;
          char text[96];
          std::snprintf(text, sizeof text, "%.2f %d %.2f %d %s %d %d", dialog->CalcPay1->Value(),
                        dialog->BankP1->Visible(), dialog->CalcPay2->Value(), dialog->BankP2->Visible(),
                        head.IsEditing() ? "edit" : "browse", static_cast<int>(head.FieldByName("IDPARAM").AsInteger),
                        static_cast<int>(head.FieldByName("AMOUNTBACK").AsInteger));
          probe->SetCaption(text);
        };
      }
    };
  }
};

}  // namespace

TEST_F(SaleTest, CardPaymentAmounts) {
  server_->Stop();
  server_ = StartWaiterServer<TCardOpener>(dir_);
  Bill(9780, 82, "0");
  ItemLine(9781, 9780, 1203, 100, 1);
  ItemLine(9782, 9780, 2102, 30, 3);
  ItemLine(9783, 9780, 1203, 50, 1, 0, 2);  // cancelled
  Exec("update INVOICE03 set AMOUNTBACK=5 where IDKEY=9780");
  struct Case {
    const char* settings;
    // terminal 1's amount and panel, terminal 2's, the header's state, IDPARAM, AMOUNTBACK
    const char* amounts;
    bool dialog, alert;
  };
  const Case cases[] = {
      {"IP1=10.0.0.5\nPOSTerminalColor1=1,2\n", "100.00 1 0.00 0 edit 1 0", true, false},
      {"IP1=10.0.0.5\nIP2=10.0.0.6\nPOSTerminalColor1=1,2\nPOSTerminalColor2=3\n", "100.00 1 30.00 1 edit 1 0", true,
       false},
      {"IP1=10.0.0.5\nIP2=10.0.0.6\nPOSTerminalColor1=5\nPOSTerminalColor2=5\n", "0.00 1 0.00 1 browse 0 5", false,
       false},
      {"POSTerminalColor1=1,2\nPOSTerminalColor2=3\n", "0.00 1 0.00 1 browse 0 5", false, false},
      // The list goes into the statement as it stands: a malformed one is the database's error,
      // which the waiter reads in our words.
      {"IP1=10.0.0.5\nPOSTerminalColor1=1,2,\n", "0.00 1 0.00 1 browse 0 5", false, true},
  };
  for (const Case& k : cases) {
    WriteIni(k.settings);
    auto c = Phone();
    Open(*c, 82);
    ASSERT_TRUE(OnScreen(*c)) << k.settings;
    Title(*c, 1);
    ASSERT_EQ(c->Prop("Billmenu", "items")[kCardItem]["visible"], true) << k.settings;
    MenuItem(*c, "Billmenu", kCardItem);
    EXPECT_EQ(!c->Alerts().empty(), k.alert) << k.settings << (c->Alerts().empty() ? "" : c->Alerts()[0]);
    if (k.alert && !c->Alerts().empty()) {
      EXPECT_EQ(c->Alerts()[0], kDatabaseFailedMessage) << k.settings;
    }
    EXPECT_TRUE(Dialog(*c).empty()) << k.settings << Dialog(*c);
    EXPECT_EQ(c->Prop("Billmenu", "visible"), false) << k.settings;
    const std::string form = k.dialog ? "frmPrivat" : "mdlSale";
    ASSERT_EQ(c->FormStack().back(), form) << k.settings;
    c->Send("click", c->IdIn(form, "CardProbe"));
    EXPECT_EQ(c->PropIn(form, "CardProbe", "caption"), k.amounts) << k.settings;
    EXPECT_EQ(Count("select IDPARAM from INVOICE03 where IDKEY=9780"), 0) << k.settings;
    if (k.dialog) {
      c->Click("UnimBitBtn4");  // closed without paying: cash again
      EXPECT_TRUE(OnScreen(*c)) << k.settings;
      EXPECT_EQ(Count("select AMOUNTBACK from INVOICE03 where IDKEY=9780"), 0) << k.settings;
    }
    c->Send("close", c->IdOf("mdlSale"));
    Exec("update INVOICE03 set AMOUNTBACK=5 where IDKEY=9780");
  }
  // Neither list: the item is not offered.
  WriteIni("IP1=10.0.0.5\n");
  auto c = Phone();
  Open(*c, 82);
  EXPECT_EQ(c->Prop("Billmenu", "items")[kCardItem]["visible"], false);
}

TEST_F(SaleTest, CancellingTheBill) {
  Bill(9760, 76, "0");
  ItemLine(9761, 9760, 1201, 120, 0, 1);  // sent
  ItemLine(9762, 9760, 1202, 110);        // not yet
  auto c = Phone();
  Open(*c, 76);
  ASSERT_TRUE(OnScreen(*c));
  const auto ask = [&] {
    Title(*c, 1);
    MenuItem(*c, "Billmenu", kCancelItem);
  };
  const auto state = [] { return Count("select IDSAVE from INVOICE03 where IDKEY=9760"); };
  ask();
  EXPECT_EQ(c->Prop("Billmenu", "visible"), false) << "hidden while the question waits";
  EXPECT_EQ(Dialog(*c), kCancelQuestion);
  c->AnswerDialog(uni::mrNo);
  EXPECT_TRUE(OnScreen(*c));
  EXPECT_EQ(state(), 0);
  // A close queued before the answer: the answer does nothing.
  ask();
  CloseScreen(*c);
  c->AnswerDialog(uni::mrYes);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");
  // Yes: cancelled, every line with it, the kitchen told of what it had, and the screen closed.
  Open(*c, 76);
  ASSERT_TRUE(OnScreen(*c));
  ask();
  c->AnswerDialog(uni::mrYes);
  EXPECT_FALSE(OnScreen(*c));
  EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where ISGO<>2 and IDINVOICE03=9760"), 0);
  const std::string slip = Printed("kitchen");
  EXPECT_NE(slip.find(Cp1251("Борщ")), std::string::npos) << slip;
  EXPECT_EQ(slip.find(Cp1251("Вареники")), std::string::npos) << slip;
  // Back on the map the table is free; the bill is no longer there to open.
  ASSERT_EQ(c->FormStack().back(), "mdlTables");
  EXPECT_EQ(c->Prop("Table76", "badge"), "");
  EXPECT_EQ(c->Prop("Table76", "fontColor"), "#000000");
  c->Send("close", c->IdOf("mdlTables"));
  Open(*c, 76, -1, 9760);
  EXPECT_FALSE(OnScreen(*c));
  EXPECT_EQ(Dialog(*c), kBillLockedMessage);
}

TEST_F(SaleTest, CancellingTheBillWhenThingsFail) {
  Bill(9765, 83, "0");
  ItemLine(9766, 9765, 1201, 120, 0, 1);
  Bill(9767, 84, "1");
  ItemLine(9768, 9767, 1201, 120, 0, 1);
  // The kitchen's queue refuses the notice: the bill is cancelled all the same, and the department
  // is named over the map so that someone tells that kitchen.
  CupsDaemon::Get().Reject("kitchen");
  auto c = Phone("2222");
  Open(*c, 83);
  Title(*c, 1);
  MenuItem(*c, "Billmenu", kCancelItem);
  c->AnswerDialog(uni::mrYes);
  EXPECT_FALSE(OnScreen(*c));
  EXPECT_EQ(Count("select IDSAVE from INVOICE03 where IDKEY=9765"), 2);
  EXPECT_EQ(Dialog(*c), "Скасування рахунку для відділу «Кухня» не надруковано. Повідомте відділ про скасування.");
  c->AnswerDialog(uni::mrOk);
  CupsDaemon::Get().Accept("kitchen");

  // The bill's row held elsewhere: the save's error, no notice, the screen closed, the bill open.
  Exec("update COMPANY set OP16=0");
  struct Restore {
    ~Restore() { Exec("update COMPANY set OP16=1"); }
  } restore;
  c = Phone("2222");
  Open(*c, 84);
  ASSERT_TRUE(OnScreen(*c));
  Title(*c, 1);
  MenuItem(*c, "Billmenu", kCancelItem);
  {
    TestDb holder;
    holder.Hold("update INVOICE03 set IDKEY=IDKEY where IDKEY=9767");
    c->AnswerDialog(uni::mrYes);
  }
  EXPECT_FALSE(OnScreen(*c));
  EXPECT_FALSE(Dialog(*c).empty());
  ASSERT_EQ(c->FormStack().back(), "mdlTables");
  EXPECT_NE(c->Prop("Table84", "badge"), "") << "still open on the map";
  EXPECT_EQ(Count("select IDSAVE from INVOICE03 where IDKEY=9767"), 0);
  EXPECT_EQ(Count("select ISGO from DEALERSHIP03 where IDKEY=9768"), 0);
  EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");
}

// ---- one bill, one phone --------------------------------------------------------------------

namespace {

// Another program on the venue's database (the back office, or another server): a write of its
// own on a row, which waits while another transaction holds the row and then keeps it,
// uncommitted, until this goes.
class BackOffice {
 public:
  explicit BackOffice(const std::string& sql) {
    tr_.DefaultDatabase = &db_;
    tr_.TRParams = {"write", "read_committed", "rec_version", "wait", "lock_timeout=30"};
    db_.DefaultTransaction = &tr_;
    db_.DefaultUpdateTransaction = &tr_;
    db_.DBName = fbdata::testdb::Path();
    db_.DBParams = fbdata::testdb::Params();
    db_.Open();
    done_ = std::async(std::launch::async, [this, sql] {
              // A write that met a committed change of the row starts again, as the back office's
              // own retry would.
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
              while (std::chrono::steady_clock::now() < end) {
                if (db_.Execute(sql)) return true;
                if (tr_.Active()) tr_.Rollback();
              }
              return false;
            }).share();
  }
  ~BackOffice() {
    done_.wait();
    if (tr_.Active()) tr_.Rollback();
  }
  // The write went through: the row is held here.
  bool Holds() const {
    return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready && done_.get();
  }

 private:
  fbdata::TpFIBDatabase db_;
  fbdata::TpFIBTransaction tr_;
  std::shared_future<bool> done_;
};

// A loop's bound: generous, so that a loaded machine never ends a loop that would have ended.
constexpr auto kLoopBound = std::chrono::seconds(60);

// A department whose goods tree loops back on itself: its lines can no longer be read.
class UnreadableDepartments {
 public:
  explicit UnreadableDepartments(std::initializer_list<int> departments) {
    for (int d : departments) {
      const std::string parent = TestDb().Value("select IDPARENT from COMMODITYTREE where IDKEY=" + std::to_string(d)).AsString();
      const int loop = 9000 + d;
      TestDb().Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (" +
                    std::to_string(loop) + ", " + std::to_string(d) + ", 'Петля', '9', 0, 1)");
      TestDb().Exec("update COMMODITYTREE set IDPARENT=" + std::to_string(loop) + " where IDKEY=" + std::to_string(d));
      saved_.emplace_back(d, parent.empty() ? "null" : parent);
    }
  }
  ~UnreadableDepartments() {
    for (const auto& [d, parent] : saved_) {
      TestDb().Exec("update COMMODITYTREE set IDPARENT=" + parent + " where IDKEY=" + std::to_string(d));
      TestDb().Exec("delete from COMMODITYTREE where IDKEY=" + std::to_string(9000 + d));
    }
  }

 private:
  std::vector<std::pair<int, std::string>> saved_;
};

}  // namespace

// One waiter, two phones on one table: A saves dishes through the line editor while B keeps
// tapping the table (through the lock probe and without it) and the bill itself. B never gets in
// while A shows the bill, A's saves all stand as A was told, and B gets in as soon as A leaves.
TEST_F(SaleTest, TwoPhonesOfOneWaiterNeverShareABill) {
  auto a = Phone();
  auto b = Phone();
  Open(*a, 85);
  ASSERT_TRUE(OnScreen(*a));
  const int key = BillKey(85);
  Group(*a, "Десерти");
  std::atomic<bool> done{false};
  int saved = 0, refused = 0;
  std::vector<std::string> toldA;
  std::thread phoneA([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end && OnScreen(*a)) {
      Dish(*a, "Медовик");
      if (!EditorOpen(*a)) break;
      a->Click("UnimBitBtn1");
      if (!Dialog(*a).empty()) {
        toldA.push_back(Dialog(*a));
        a->AnswerDialog(uni::mrOk);
      }
      if (EditorOpen(*a)) a->Click("UnimBitBtn2");
      else ++saved;
    }
    done = true;
  });
  int inside = 0;
  for (int i = 0; !done; ++i) {
    Open(*b, 85, -1, i % 4 < 2 ? -3 : key, i % 2 == 0);
    if (OnScreen(*b)) {
      ++inside;
      CloseScreen(*b);
    } else {
      EXPECT_EQ(Dialog(*b), kBillLockedMessage);
      b->AnswerDialog(uni::mrOk);
      ++refused;
    }
  }
  phoneA.join();
  EXPECT_EQ(inside, 0);
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(OnScreen(*a));
  EXPECT_TRUE(toldA.empty()) << toldA.front();
  EXPECT_GT(saved, 0);
  const std::string bill = std::to_string(key);
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where ISGO<>2 and IDINVOICE03=" + bill), saved);
  EXPECT_EQ(Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + bill).AsFloat(), 85.0 * saved);
  EXPECT_EQ(Text("select USERNAME from INVOICE03 where IDKEY=" + bill), "Ганна Коваль");
  // A leaves the bill: B is in at the first tap.
  CloseScreen(*a);
  Open(*b, 85);
  EXPECT_TRUE(OnScreen(*b)) << Dialog(*b);
  std::printf("lines saved: %d, taps refused: %d\n", saved, refused);
}

// The back office takes the bill's row while the phone writes it (the phone's own lock is let go
// for its write): the line stands as saved and the screen leaves the bill with the lock message.
// The total the phone could not write is right again once the bill is opened.
TEST_F(SaleTest, ABillTakenFromElsewhereDuringASaveIsLeft) {
  auto a = Phone();
  Open(*a, 86);
  ASSERT_TRUE(OnScreen(*a));
  const std::string bill = std::to_string(BillKey(86));
  Group(*a, "Десерти");
  int saved = 0;
  {
    BackOffice office("update INVOICE03 set IDKEY=IDKEY where IDKEY=" + bill);
    const auto end = std::chrono::steady_clock::now() + kLoopBound;
    while (OnScreen(*a) && std::chrono::steady_clock::now() < end) {
      Dish(*a, "Медовик");
      ASSERT_TRUE(EditorOpen(*a)) << Dialog(*a);
      a->Click("UnimBitBtn1");
      ASSERT_FALSE(EditorOpen(*a)) << Dialog(*a);
      ++saved;
      if (OnScreen(*a)) {
        ASSERT_TRUE(Dialog(*a).empty()) << Dialog(*a);
      }
    }
    ASSERT_FALSE(OnScreen(*a));
    EXPECT_TRUE(office.Holds());
    EXPECT_EQ(a->FormStack().back(), "mdlTables");
    EXPECT_EQ(Dialog(*a), kBillLockedMessage);
    EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), saved);
    a->AnswerDialog(uni::mrOk);
  }
  // The back office let go: the bill opens with every line and the right total.
  a->Send("close", a->IdOf("mdlTables"));
  Open(*a, 86);
  ASSERT_TRUE(OnScreen(*a)) << Dialog(*a);
  EXPECT_EQ(Rows(*a, "bGrid").size(), static_cast<size_t>(saved));
  EXPECT_EQ(Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + bill).AsFloat(), 85.0 * saved);
}

// "Refresh" lets the lock go and takes it again: taken meanwhile from elsewhere, the bill is left
// with the lock message, and nothing of it is written.
TEST_F(SaleTest, RefreshingABillTakenFromElsewhereLeavesIt) {
  Bill(9800, 87, "0");
  for (int k : {9801, 9802, 9803}) ItemLine(k, 9800, 1201, 120);
  auto a = Phone("2222");
  Open(*a, 87);
  ASSERT_TRUE(OnScreen(*a));
  BackOffice office("update INVOICE03 set IDKEY=IDKEY where IDKEY=9800");
  const auto end = std::chrono::steady_clock::now() + kLoopBound;
  while (OnScreen(*a) && std::chrono::steady_clock::now() < end) {
    Title(*a, 4);
    if (OnScreen(*a)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(OnScreen(*a));
  EXPECT_TRUE(office.Holds());
  EXPECT_EQ(Dialog(*a), kBillLockedMessage);
  EXPECT_EQ(Text("select USERNAME from INVOICE03 where IDKEY=9800"), "Ганна Коваль");
}

namespace {

// The back office's cash desk closing a bill: a transaction of the connection's defaults (a
// snapshot that waits on a held row) marks the bill saved, books its payment and commits.
class CashDesk {
 public:
  explicit CashDesk(int bill) {
    tr_.DefaultDatabase = &db_;
    tr_.TRParams = {"write", "concurrency", "wait", "lock_timeout=60"};
    db_.DefaultTransaction = &tr_;
    db_.DefaultUpdateTransaction = &tr_;
    db_.DBName = fbdata::testdb::Path();
    db_.DBParams = fbdata::testdb::Params();
    db_.Open();
    const std::string key = std::to_string(bill);
    done_ = std::async(std::launch::async, [this, key] {
      // The desk's own total (a price agreed at the desk) stands.
      const bool ok = db_.Execute("update INVOICE03 set IDSAVE=-1, IDPARAM=0, SALEAMOUNT=100 where IDKEY=" + key) &&
                      db_.Execute("insert into INVOICE03_PAY (IDKEY, IDINVOICE03, IDMASTERTYPE, AMOUNT) values (" +
                                  key + "9, " + key + ", 1, 120)");
      if (!ok) {
        tr_.Rollback();
        return false;
      }
      tr_.Commit();
      return true;
    });
  }
  ~CashDesk() {
    if (done_.valid()) done_.wait();
  }
  // Whether the bill was closed, waiting for the desk at most `limit`.
  bool Closed(std::chrono::seconds limit) {
    return done_.wait_for(limit) == std::future_status::ready && done_.get();
  }

 private:
  fbdata::TpFIBDatabase db_;
  fbdata::TpFIBTransaction tr_;
  std::future<bool> done_;
};

}  // namespace

// A phone shows a bill while the cash desk, waiting on the bill's row, closes it: the desk gets
// the row when the phone's lock is renewed. The phone's next tap, whatever it is, leaves the bill
// with our message, and nothing of it reaches the bill: no line, kitchen mark, pre-check flag,
// discount card, payment or cancellation; the bill stays saved with its payment.
TEST_F(SaleTest, ABillClosedAtTheCashDeskWhileShownTakesNothingMore) {
  WriteIni("Qel_Printer1=receipt\nIP1=127.0.0.1\nPOSTerminalColor1=0\n");
  RenewLocksAfter shortly(std::chrono::milliseconds(300));
  struct Case {
    const char* name;
    std::function<void(TestClient&)> tap;
    // What the waiter did before the desk closed the bill.
    std::function<void(TestClient&)> before = {};
  };
  const auto menu = [](int item) {
    return [item](TestClient& c) {
      Title(c, 1);
      MenuItem(c, "Billmenu", item);
      // Unrefused, the cancellation asks first: the waiter says yes.
      if (Dialog(c) == kCancelQuestion) c.AnswerDialog(uni::mrYes);
    };
  };
  const Case cases[] = {
      {"a dish",
       [](TestClient& c) {
         Group(c, "Десерти");
         Dish(c, "Медовик");
         if (EditorOpen(c)) c.Click("UnimBitBtn1");
       }},
      {"kitchen send", menu(kKitchenItem)},
      {"card payment", menu(kCardItem)},
      {"discount card", menu(kDiscountItem)},
      {"pre-check", menu(kPrecheckItem)},
      {"cancel", menu(kCancelItem)},
      // The payment dialog was open already: its pay button takes nothing for the bill.
      {"card payment in an open dialog", [](TestClient& c) { c.Click("UnimBitBtn1"); }, menu(kCardItem)},
  };
  int bill = 9850, table = 910;
  for (int t = table + 1; t <= table + static_cast<int>(std::size(cases)); ++t)
    Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
         std::to_string(t) + ", 10, 'Каса " + std::to_string(t) + "', 4, 0, 0, 0)");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ++bill;
    ++table;
    Bill(bill, table, "0");
    ItemLine(bill * 10, bill, 1201, 120);
    for (const char* q : {"kitchen", "bar", "receipt"}) fs::remove(CupsDaemon::Get().OutputPath(q));
    auto c = Phone("9999");
    Open(*c, table);
    ASSERT_TRUE(OnScreen(*c)) << Dialog(*c);
    if (k.before) k.before(*c);
    {
      CashDesk desk(bill);
      ASSERT_TRUE(desk.Closed(std::chrono::seconds(60))) << "the desk gets the row at a renewal";
    }
    const std::string key = std::to_string(bill);
    const std::string lines = "select list(ISGO || '/' || XF_PRINT) from DEALERSHIP03 where IDINVOICE03=" + key;
    const std::string before = Text(lines);
    k.tap(*c);
    EXPECT_EQ(c->FormStack().back(), "mdlTables");
    EXPECT_EQ(Dialog(*c), kBillClosedElsewhereMessage);
    EXPECT_TRUE(c->Alerts().empty()) << c->Alerts()[0];
    EXPECT_EQ(Count("select IDSAVE from INVOICE03 where IDKEY=" + key), -1);
    EXPECT_EQ(Count("select count(*) from INVOICE03_PAY where IDINVOICE03=" + key), 1);
    EXPECT_EQ(Text(lines), before);
    EXPECT_EQ(Count("select XF_PRINT1 from INVOICE03 where IDKEY=" + key), 0);
    EXPECT_EQ(Count("select IDPARAM from INVOICE03 where IDKEY=" + key), 0);
    EXPECT_EQ(Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + key).AsFloat(), 100);
    EXPECT_TRUE(Value("select IDDISCOUNTCARD from INVOICE03 where IDKEY=" + key).IsNull());
    EXPECT_EQ(CupsDaemon::Get().ReadOutput("kitchen"), "");
    EXPECT_EQ(CupsDaemon::Get().ReadOutput("receipt"), "");
  }
}

// A total set wrong by hand (as a crash between a line and its total leaves it) is recalculated
// from the live lines when the bill is opened, from the bills list or from the map.
TEST_F(SaleTest, AWrongTotalIsRepairedWhenTheBillIsOpened) {
  struct Case {
    const char* name;
    int bill, table;
    bool byKey;
  };
  for (const Case& k : {Case{"by key", 9810, 88, true}, Case{"by table", 9815, 89, false}}) {
    SCOPED_TRACE(k.name);
    Bill(k.bill, k.table, "0");  // 360 on the header
    ItemLine(k.bill + 1, k.bill, 1201, 120);
    ItemLine(k.bill + 2, k.bill, 1202, 110, 0, 0, 2);  // cancelled
    ItemLine(k.bill + 3, k.bill, 2201, 70);
    auto c = Phone();
    Open(*c, k.table, -1, k.byKey ? k.bill : -3);
    ASSERT_TRUE(OnScreen(*c)) << Dialog(*c);
    EXPECT_EQ(Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + std::to_string(k.bill)).AsFloat(), 190);
    EXPECT_EQ(c->Prop("TltFld", "text"), "190.00");
    EXPECT_NE(Log().find("Bill " + std::to_string(k.bill) + " total 360.00 differs from its lines 190.00"),
              std::string::npos);
  }
}

// A kitchen send marks sent only what printed, and what no department takes when every
// department's lines could be read; the waiter hears which departments did not print.
TEST_F(SaleTest, KitchenFlagsFollowWhatPrinted) {
  struct Case {
    const char* name;
    int bill, table;
    std::initializer_list<int> unreadable;
    const char* told;
    int kitchenLine;  // XF_PRINT of the kitchen's line after the send
  };
  const char* const bar =
      "Замовлення для відділу «Бар» не надруковано. Його страви лишилися не надісланими, їх можна надіслати ще раз.";
  const char* const both = "Замовлення для відділів «Кухня», «Бар» не надруковано. Їхні страви лишилися не надісланими, "
                           "їх можна надіслати ще раз.";
  for (const Case& k : {Case{"the bar's lines cannot be read", 9790, 78, {200}, bar, 1},
                        Case{"no department's lines can be read", 9795, 79, {100, 200}, both, 0}}) {
    SCOPED_TRACE(k.name);
    for (const char* q : {"kitchen", "bar"}) fs::remove(CupsDaemon::Get().OutputPath(q));
    Bill(k.bill, k.table, "0");
    ItemLine(k.bill + 1, k.bill, 1201, 120);         // the kitchen's
    ItemLine(k.bill + 2, k.bill, 2201, 70);          // the bar's
    ItemLine(k.bill + 3, k.bill, 5001, 40);          // no department's
    ItemLine(k.bill + 4, k.bill, 2202, 65, 0, 1);    // the bar's, sent before
    Exec("update INVOICE03 set SALEAMOUNT=295 where IDKEY=" + std::to_string(k.bill));
    auto c = Phone("2222");
    Open(*c, k.table);
    ASSERT_TRUE(OnScreen(*c));
    const auto sent = [&k](int line) { return Count("select XF_PRINT from DEALERSHIP03 where IDKEY=" + std::to_string(line)); };
    UnreadableDepartments loops(k.unreadable);
    Title(*c, 1);
    MenuItem(*c, "Billmenu", kKitchenItem);
    EXPECT_EQ(Dialog(*c), k.told);
    c->AnswerDialog(uni::mrOk);
    EXPECT_EQ(sent(k.bill + 1), k.kitchenLine);
    EXPECT_EQ(sent(k.bill + 2), 0);
    EXPECT_EQ(sent(k.bill + 3), 0);
    EXPECT_EQ(CupsDaemon::Get().ReadOutput("bar"), "");
    // Cancelling the bar's sent line: cancelled, still marked sent, the bar named by the venue's
    // name (with the kitchen when no department could be read).
    Title(*c, 3);
    const int row = RowOf(*c, "bGrid", "Пиво");
    ASSERT_GE(row, 0);
    TapRow(*c, "bGrid", row);
    if (!EditorOpen(*c)) MenuItem(*c, "RowMenu", 0);
    ASSERT_TRUE(EditorOpen(*c));
    c->Click("UnimBitBtn3");
    c->AnswerDialog(uni::mrOk, "гість передумав");
    EXPECT_EQ(Dialog(*c).rfind("Скасування страви для ", 0), 0u) << Dialog(*c);
    EXPECT_NE(Dialog(*c).find("«Бар»"), std::string::npos) << Dialog(*c);
    c->AnswerDialog(uni::mrOk);
    EXPECT_EQ(Count("select ISGO from DEALERSHIP03 where IDKEY=" + std::to_string(k.bill + 4)), 2);
    EXPECT_EQ(sent(k.bill + 4), 1);
  }
}

// The bill's row held by another connection while a line is stored (locking switched off, so
// the phone holds no lock of its own): the line stands, the total cannot follow, and the waiter
// reads that the line is stored, in our words. The total is right at the next opening.
TEST_F(SaleTest, ALineStoredWhileTheTotalCannotFollow) {
  Exec("update COMPANY set OP16=0");
  struct Restore {
    ~Restore() { Exec("update COMPANY set OP16=1"); }
  } restore;
  auto c = Phone();
  Open(*c, 80);
  ASSERT_TRUE(OnScreen(*c));
  const std::string bill = std::to_string(BillKey(80));
  Group(*c, "Десерти");
  Dish(*c, "Медовик");
  c->Click("UnimBitBtn1");
  ASSERT_TRUE(Dialog(*c).empty()) << Dialog(*c);
  const auto total = [&] { return Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + bill).AsFloat(); };
  ASSERT_EQ(total(), 85);
  WriteIni("ShowDialog=0\n");
  auto d = Phone();  // posts a dish at once
  Open(*d, 80);
  ASSERT_TRUE(OnScreen(*d));
  Group(*d, "Десерти");
  {
    TestDb holder;
    holder.Hold("update INVOICE03 set IDKEY=IDKEY where IDKEY=" + bill);
    // Through the editor: quantity 3.
    Title(*c, 3);
    TapRow(*c, "bGrid", 0);
    ASSERT_TRUE(EditorOpen(*c));
    c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), Val(*c, "UnimDBNumberEdit2", "3"));
    EXPECT_FALSE(EditorOpen(*c));
    EXPECT_TRUE(OnScreen(*c));
    EXPECT_EQ(Dialog(*c), kLineStoredTotalLater);
    c->AnswerDialog(uni::mrOk);
    // Posted at once.
    Dish(*d, "Медовик");
    EXPECT_EQ(Dialog(*d), kLineStoredTotalLater);
    d->AnswerDialog(uni::mrOk);
    EXPECT_EQ(Value("select QUANTITYFACTOR from DEALERSHIP03 where IDINVOICE03=" + bill + " order by IDKEY").AsFloat(), 3);
    EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 2);
    EXPECT_EQ(total(), 85);
  }
  EXPECT_NE(Log().find("Total of bill " + bill + " not updated: "), std::string::npos);
  CloseScreen(*d);
  Open(*d, 80);
  EXPECT_EQ(total(), 85 * 4);
}

// The session's connection cut under it (a server restart, an administrator ending it): a read on
// the waiter's way that fails tells the waiter our words, never the engine's, and the log keeps
// the engine's text with where it failed.
TEST_F(SaleTest, AFailedReadTellsTheWaiterOurWords) {
  // A table of each case's own: a phone whose connection was cut still shows its bill.
  for (int t : {58, 59, 60})
    Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" + std::to_string(t) +
         ", 10, 'Тест " + std::to_string(t) + "', 4, 0, 0, 0)");
  // What the waiter was told: the alert of an error no form caught, else the message box.
  const auto told = [](TestClient& c) {
    std::string text = !c.Alerts().empty() ? c.Alerts().back() : Dialog(c);
    c.ClearAlerts();
    return text;
  };
  struct Case {
    const char* name;
    std::function<void(TestClient&)> before, tap;
    const char* logged;  // where the log names the failure
  };
  const Case cases[] = {
      {"login", {}, [](TestClient& c) { c.Send("click", c.IdOf("BLogin"), json::object(), Val(c, "mPassword", "1111")); },
       "ReOpen DataSet xf_UserName "},
      {"a table on the hall map",
       [](TestClient& c) {
         Open(c, 60);
         c.Send("close", c.IdOf("mdlSale"));
       },
       [](TestClient& c) { c.Click("Table60"); }, "Table60 click: "},
      {"the pre-check on the order screen", [](TestClient& c) { Open(c, 59); },
       [](TestClient& c) {
         Title(c, 1);
         MenuItem(c, "Billmenu", kPrecheckItem);
       },
       "mdlSale.Billmenu itemTap: "},
      {"the discount card on the order screen", [](TestClient& c) { Open(c, 58); },
       [](TestClient& c) {
         Title(c, 1);
         MenuItem(c, "Billmenu", kDiscountItem);
       },
       "mdlSale.Billmenu itemTap: "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Every attachment made after the cutter's own is the phone's.
    TestDb cutter;
    auto c = std::make_unique<TestClient>(server_->Port());
    c->Start({}, "Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Mobile", 390, 844);
    if (k.before) {
      c->Send("click", c->IdOf("BLogin"), json::object(), Val(*c, "mPassword", "1111"));
      k.before(*c);
      ASSERT_TRUE(told(*c).empty());
    }
    const size_t logged = Log().size();
    cutter.Exec("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID > current_connection and MON$SYSTEM_FLAG = 0");
    k.tap(*c);
    EXPECT_EQ(told(*c), kDatabaseFailedMessage);
    const std::string log = Log().substr(logged);
    const size_t at = log.find(k.logged);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at + std::string(k.logged).size(), log.find('\n', at) - at - std::string(k.logged).size());
    EXPECT_FALSE(line.empty()) << log;
    EXPECT_EQ(line.find(kDatabaseFailedMessage), std::string::npos) << log;
  }
}
