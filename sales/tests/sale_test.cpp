// The order entry screen and the bill line editor, driven like a phone drives them: the real
// server, the real forms and session module, the demo venue's database and the private CUPS
// queues. A small opener form stands where the hall map puts a waiter onto a table.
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
#include "core/tests/testsupport.h"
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

namespace fs = std::filesystem;
using json = nlohmann::json;
using fbdata::Variant;
using report::testing::CupsDaemon;
using uni::test::TestClient;

namespace {

// What the hall map does for a table and chair (or the bills list for a bill): probe the lock,
// open the bill, show the screen; the lock message otherwise. "OProbe" 0 skips the probe, to
// meet a lock taken between probe and open. "OKitchen" sends the bill's new lines to the kitchen.
class TOpener : public uni::TUnimForm {
 public:
  TOpener() {
    SetName("Opener");
    SetCloseButtonVisible(false);
    for (auto** e : {&Table, &Chair, &Key, &Probe}) *e = new uni::TUnimEdit(this);
    const char* names[] = {"OTable", "OChair", "OKey", "OProbe"};
    int i = 0;
    for (auto* e : {Table, Chair, Key, Probe}) {
      e->SetName(names[i++]);
      e->SetParent(this);
    }
    Open = new uni::TUnimButton(this);
    Open->SetName("OOpen");
    Open->SetParent(this);
    Open->OnClick = [this](uni::TUniControl*) { OpenClick(); };
    Kitchen = new uni::TUnimButton(this);
    Kitchen->SetName("OKitchen");
    Kitchen->SetParent(this);
    Kitchen->OnClick = [](uni::TUniControl*) {
      TUniMainModule* m = UniMainModule();
      m->ServiceBillPrn(0, -1);
    };
  }
  void OpenClick() {
    TUniMainModule* m = UniMainModule();
    if (m->CheckCashJornal("IDCLOSE").AsInteger() != 0) return uni::ShowMessage("no shift");
    const int table = std::stoi(Table->Text());
    const int chair = Chair->Text().empty() ? -1 : std::stoi(Chair->Text());
    const int key = Key->Text().empty() ? -3 : std::stoi(Key->Text());
    if (Probe->Text() != "0" && !m->CheckLockBill(key, table, chair)) return uni::ShowMessage(kBillLockedMessage);
    if (!mdlSale()->OpenBill(key, table, chair)) {
      mdlSale()->Close();
      return uni::ShowMessage(kBillLockedMessage);
    }
    mdlSale()->Show();
  }
  uni::TUnimEdit *Table, *Chair, *Key, *Probe;
  uni::TUnimButton *Open, *Kitchen;
};

std::string Cp1251(const std::string& utf8) { return appfiles::ToCharset(utf8, "CP1251"); }

std::string Printed(const std::string& queue) {
  std::string out;
  for (int i = 0; i < 100 && (out = CupsDaemon::Get().ReadOutput(queue)).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return out;
}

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
    uni::RegisteredClasses() = {};
    uni::RegisterAppFormClass<TOpener>();
    uni::RegisterMainModuleClass<TUniMainModule>();
    uni::RegisterLoginFormClass<TUnimWaiterLogin>();
    uni::WebConfig c;
    c.listenAddress = "127.0.0.1";
    c.port = 0;
    c.frameworkRoot = dir_ + "cgi/";
    c.moduleFactory = uni::RegisteredClasses().makeMainModule;
    c.hooksFactory = &uni::MakeUiSession;
    server_ = std::make_unique<uni::WebServer>(std::move(c));
    server_->Start();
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
  c->Send("close", c->IdOf("mdlSale"));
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
  c->Send("close", c->IdOf("mdlSale"));
  Open(*c, 62, 1);
  ASSERT_TRUE(OnScreen(*c));
  EXPECT_EQ(Text("select USERNAME from INVOICE03 where IDKEY=9602"), "Олег Бондар");
  c->Send("close", c->IdOf("mdlSale"));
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
  c->Send("close", c->IdOf("mdlSale"));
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
    fbdata::TpFIBDatabase db;
    fbdata::TpFIBTransaction tr;
    tr.DefaultDatabase = &db;
    tr.TRParams = fbdata::TpFIBTransaction::WriteParams();
    db.DefaultTransaction = &tr;
    db.DefaultUpdateTransaction = &tr;
    db.DBName = fbdata::testdb::Path();
    db.DBParams = fbdata::testdb::Params();
    db.Open();
    ASSERT_TRUE(db.Execute("update INVOICE03 set IDKEY=IDKEY where IDKEY=" + bill));
    c->Send("click", c->IdOf("UnimBitBtn1"), json::object(), Val(*c, "UnimDBNumberEdit2", "3"));
    EXPECT_FALSE(Dialog(*c).empty());
    c->AnswerDialog(uni::mrOk);
    EXPECT_TRUE(EditorOpen(*c));
    c->Click("UnimBitBtn1");
    EXPECT_TRUE(Dialog(*c).empty()) << Dialog(*c);
    tr.Rollback();
  }
  EXPECT_EQ(Count("select count(*) from DEALERSHIP03 where IDINVOICE03=" + bill), 1);
  EXPECT_EQ(Value("select QUANTITYFACTOR from DEALERSHIP03 where IDINVOICE03=" + bill).AsFloat(), 3);
}
