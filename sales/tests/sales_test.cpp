// The hall map, the chair chooser and the open bills list through the real server, the real
// forms and session module, on the test database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/captions.h"
#include "core/common.h"
#include "core/forms/tests/waiterservertest.h"
#include "core/tests/testsupport.h"
#include "platform/data/database.h"
#include "sales/bills.h"
#include "sales/chiar.h"
#include "sales/tables.h"
#include "sales/tests/mapdriver.h"

using json = nlohmann::json;
using uni::test::TestClient;

namespace {

// The exact text of the dialog the server shows when the bill to open is held by another session;
// tests compare dialog texts to it whole.
const char* const kLocked = "Помилка! Інший користувач редагує дані!";
const char* const kRed = "<font color=\"#FF0000\">";

// Wraps a cell in the red font tag the chair chooser uses to mark a chair, so Red("Місце 3") is
// the expected text of a marked row.
std::string Red(const std::string& t) { return kRed + t + "</font>"; }

// One static connection, opened on the first call, serves every setup statement of the test
// binary; rows written here persist across tests, which is why tests delete or restore what they
// change.
void Exec(const std::string& sql) {
  static TestDb db;
  db.Exec(sql);
}

// Builds the insert of one active table (IDACTIVE 0) in hall `hall`; `places` is spliced as SQL,
// so "null" stores NULL, and left/top place its button, e.g. 20 + 90 * 1 = 110.
std::string Table(int key, int hall, const std::string& text, const std::string& places, int left = 20, int top = 20) {
  return "insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
         std::to_string(key) + ", " + std::to_string(hall) + ", '" + text + "', " + places + ", 0, " +
         std::to_string(left) + ", " + std::to_string(top) + ")";
}

// Builds an unsaved bill header (IDSAVE 0) whose IDPARENT repeats its key; chair -1 stands for the
// whole table, and `amount` and `print` are spliced raw, so "null" stores NULL.
std::string Bill(int key, int table, int chair, const std::string& amount, const std::string& user,
                 const std::string& print = "0") {
  return "insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDCURRENCY, USERNAME, IDDEPOT, "
         "INVOICEDISCOUNT, IDCASHJORNAL, SALEAMOUNT, IDSAVE, IDCLASS, XF_TABLE, XF_CHAIR, XF_PRINT1) values (" +
         std::to_string(key) + ", " + std::to_string(key) + ", 0, 1, current_date, 'UAH', '" + user +
         "', 1, 0, 1001, " + amount + ", 0, 1, " + std::to_string(table) + ", " + std::to_string(chair) + ", " +
         print + ")";
}

// Builds one order line of bill `bill`, quantity 1 at price 10; `isgo` is the line state the chair
// chooser reads when marking rows red.
std::string Line(int key, int bill, int isgo) {
  return "insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, SALEPRICE, QUANTITYFACTOR, "
         "QUANTITYBOX, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC, ISGO, CCOL7, XF_PRINT) values (" +
         std::to_string(key) + ", " + std::to_string(bill) + ", 1201, 0, 10, 1, 1, 1, 10, 0, 10, " +
         std::to_string(isgo) + ", '0', 0)";
}

// Holds a bill as another session's lock does: a pending update of its header row.
class LockHolder {
 public:
  // Opens a separate connection with a nowait, read-committed transaction and updates the bill row
  // to itself: nothing changes, but the row stays locked until rollback, so the server's own probe
  // of it fails at once.
  explicit LockHolder(int bill) {
    tr_.DefaultDatabase = &db_;
    tr_.TRParams = {"read_committed", "rec_version", "nowait"};
    db_.DefaultTransaction = &tr_;
    db_.DefaultUpdateTransaction = &tr_;
    db_.DBName = fbdata::testdb::Path();
    db_.DBParams = fbdata::testdb::Params();
    db_.Open();
    EXPECT_TRUE(db_.Execute("update INVOICE03 set IDKEY=IDKEY where IDKEY=" + std::to_string(bill))) << db_.LastError();
  }
  // Rolling back at scope end releases the row; a test's braces therefore mark exactly how long
  // the bill is held.
  ~LockHolder() {
    if (tr_.Active()) tr_.Rollback();
  }

 private:
  fbdata::TpFIBDatabase db_;
  fbdata::TpFIBTransaction tr_;
};

// Looks captions up in language 1, the language the server's texts are compared in, so titles
// aren't hard-coded.
std::string Caption(const char* key) {
  CaptionContext ctx;
  ctx.CurrentLang = 1;
  return GetLangCaption(ctx, key);
}

// Users beside the demo venue's: a waiter with a Latin name, one whose name is another's in
// capitals, both without the right to other waiters' tables.
const char* const kSaleOnly = "'zvkresource.qel_res_kassazvkresource.qel_res_mw_sale' || ascii_char(13)";

// Users and the test hall are inserted once per suite; each test gets a fresh server over the
// shared database.
class SalesTest : public WaiterServerTest {
 protected:
  // Never deleted: users 96 and 97 log in with 6161 and 7171 and carry only the privilege list
  // above.
  static void SetUpTestSuite() {
    Exec(std::string("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST) ") +
         "values (96, 'Ivan Petrenko', '6161', 0, 0, " + kSaleOnly + ")");
    Exec(std::string("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST) ") +
         "values (97, 'ГАННА', '7171', 0, 0, " + kSaleOnly + ")");
    // A hall of these tests, after the demo's two.
    Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) "
         "values (900, 900, 'Тестовий зал', 0, 0, 0, 0)");
  }
  // The server runs with the map driver's menu, which adds the MapCovered and Rebuild buttons used
  // below.
  void SetUp() override { StartServer<TMapDriverMenu>(); }

  // A new session, logged in.
  std::unique_ptr<TestClient> Waiter(const std::string& password) {
    // Each client is its own session on the running server; several may be alive at once to
    // compete for one bill.
    auto c = std::make_unique<TestClient>(server_->Port());
    c->Start();
    Login(*c, password);
    EXPECT_EQ(c->FormStack().back(), "MainmForm");
    return c;
  }
  // Opens the map from the main menu and taps table `key`.
  json TapTable(TestClient& c, int key) { return c.Click("Table" + std::to_string(key)); }
  // Presses the main menu's map button by its id within MainmForm.
  json OpenMap(TestClient& c) { return c.Send("click", c.IdIn("MainmForm", "UnimBitBtn1")); }
  // Taps a row as the page would: with that row's token and the grid's current generation, both
  // read back from the grid first.
  json TapRow(TestClient& c, const std::string& grid, int row) {
    json rows = c.Prop(grid, "rows");
    return c.Send("rowTap", c.IdOf(grid), {{"t", rows.at(row)["t"]}, {"gen", c.Prop(grid, "gen")}});
  }
  // Collects entry `column` of each row's cell array, as text, in row order.
  std::vector<std::string> Cells(TestClient& c, const std::string& grid, int column) {
    std::vector<std::string> out;
    for (const auto& r : c.Prop(grid, "rows")) out.push_back(r["c"][column].get<std::string>());
    return out;
  }
  // Column widths in pixels as the server last set them, e.g. {386} for a lone column on a
  // 390-pixel grid.
  std::vector<int> Widths(TestClient& c, const std::string& grid) {
    std::vector<int> out;
    for (const auto& col : c.Prop(grid, "columns")) out.push_back(col["width"].get<int>());
    return out;
  }
};

}  // namespace

// Decimal(m, -2) is m hundredths: 12550 is 125.50 and shows as 125.5 with the trailing zero
// dropped, 12500 shows as 125 with no point, and the double 0.125 shows as 0.12.
TEST(BadgeSum, ShortestTextWithAtMostTwoFractionDigits) {
  struct Case {
    fbdata::Variant amount;
    const char* text;
  } cases[] = {{fbdata::Variant::Decimal(12500, -2), "125"},   {fbdata::Variant::Decimal(12550, -2), "125.5"},
               {fbdata::Variant::Decimal(50, -2), "0.5"},      {fbdata::Variant::Decimal(123456, -2), "1234.56"},
               {fbdata::Variant::Decimal(5, -2), "0.05"},      {fbdata::Variant(125.5), "125.5"},
               {fbdata::Variant(1234567), "1234567"},          {fbdata::Variant(0.125), "0.12"}};
  for (const auto& k : cases) EXPECT_EQ(BadgeSumText(k.amount), k.text) << k.amount.DebugString();
}

// Width times percent, rounded to the nearest pixel with ties to even: 370 at 25% is 92.5 and
// gives 92, 390 at 25% is 97.5 and gives 98, 351 at 99% is 347.49 and gives 347; zero width gives
// zero.
TEST(ColumnShares, NearestPixelTiesToEven) {
  struct Case {
    int width, percent, pixels;
  } cases[] = {{370, 25, 92}, {390, 25, 98}, {305, 30, 92}, {315, 30, 94}, {390, 99, 386}, {350, 99, 346}, {351, 99, 347},
               {390, 20, 78}, {0, 30, 0}};
  for (const auto& k : cases) EXPECT_EQ(ShareOfWidth(k.width, k.percent), k.pixels) << k.width << " " << k.percent;
}

TEST_F(SalesTest, ButtonStatesFollowTheTablesOpenBill) {
  // A print flag of 1 or 2 turns a billed table green and 0 or NULL red; a zero amount shows like
  // no bill: plain black with no badge.
  struct Case {
    int key;
    const char* amount;  // nullptr: no bill
    const char* print;
    bool bold;
    const char* color;
    const char* badge;
  } cases[] = {
      {901, "125", "1", true, "#008000", "125 Олег Бондар"},
      {902, "125.5", "0", true, "#FF0000", "125.5 Олег Бондар"},
      {903, "0.5", "null", true, "#FF0000", "0.5 Олег Бондар"},
      {904, "1234.56", "2", true, "#008000", "1234.56 Олег Бондар"},
      {905, "0", "1", false, "#000000", ""},
      {906, nullptr, nullptr, false, "#000000", ""},
  };
  // Each table sits 90 pixels right of the last, so Table902, the second, lands at left 110.
  int n = 0;
  for (const auto& k : cases) {
    Exec(Table(k.key, 900, "T" + std::to_string(k.key), "1", 20 + 90 * n++, 20));
    // Table 906 gets no bill; the others get bill 9000 + key on the whole table with the case's
    // XF_PRINT1 value.
    if (k.amount) Exec(Bill(9000 + k.key, k.key, -1, k.amount, "Олег Бондар", k.print));
  }
  // Password 2222 is a waiter allowed other waiters' tables, as the chooser cases show, so every
  // badge is visible to it.
  auto c = Waiter("2222");
  OpenMap(*c);
  for (const auto& k : cases) {
    const std::string b = "Table" + std::to_string(k.key);
    EXPECT_EQ(c->ParentOf(b), "HallScr900") << b;
    EXPECT_EQ(c->Prop(b, "fontBold"), k.bold) << b;
    EXPECT_EQ(c->Prop(b, "fontColor"), k.color) << b;
    EXPECT_EQ(c->Prop(b, "badge"), k.badge) << b;
    EXPECT_EQ(c->Prop(b, "caption"), "T" + std::to_string(k.key)) << b;
    // Every button has the same width, whatever its caption.
    EXPECT_EQ(c->Prop(b, "width"), 80);
  }
  EXPECT_EQ(c->Prop("Table902", "left"), 110);
}

TEST_F(SalesTest, MainMenuOpensTheMapAndTheBillsList) {
  auto c = Waiter("1111");
  OpenMap(*c);
  EXPECT_EQ(c->FormStack(), (std::vector<std::string>{"MainmForm", "mdlTables"}));
  // The map opens on the first hall, whose name becomes the form's caption.
  EXPECT_EQ(c->Prop("mdlTables", "caption"), "Основний зал");
  EXPECT_EQ(c->Prop("Halls", "activePage"), 0);
  EXPECT_EQ(c->ParentOf("Table21"), "HallScr20");
  EXPECT_EQ(c->Prop("HallScr20", "scrollX"), true);
  EXPECT_FALSE(c->Has("HallScr30")) << "hidden from this terminal";
  // A bill of Ганна's: red, sum and owner.
  EXPECT_EQ(c->Prop("Table13", "badge"), "385 Ганна Коваль");
  // Sends the page control's change with its new value 1, as the page does on a swipe; the caption
  // follows the active hall.
  c->Send("change", c->IdOf("Halls"), json::object(), json::array({{{"id", c->IdOf("Halls")}, {"v", 1}}}));
  EXPECT_EQ(c->Prop("mdlTables", "caption"), "Тераса");
  c->Send("close", c->IdOf("mdlTables"));

  // UnimBitBtn3 of the main menu opens the list of open bills.
  c->Click("UnimBitBtn3");
  EXPECT_EQ(c->FormStack(), (std::vector<std::string>{"MainmForm", "mdlBills"}));
  EXPECT_EQ(c->Prop("mdlBills", "caption"), Caption("openbills"));
  // Her own bills only: no right to other waiters' tables.
  auto owners = Cells(*c, "GridBills", 3);
  EXPECT_EQ(owners, (std::vector<std::string>{"Ганна Коваль", "Ганна Коваль"}));
}

TEST_F(SalesTest, RebuildsKeepOneTabPerHallWithItsOwnTables) {
  Exec(Table(911, 900, "R1", "1", 20, 20));
  Exec(Table(912, 900, "R2", "1", 120, 20));
  Exec(Bill(9911, 911, -1, "10", "Олег Бондар"));
  // The main hall hidden at the first build: it comes back in front of the others later.
  Exec("insert into XF_MENU_POS (IDKEY, IDMASTERKEY, CASHPLACE) values (901, 10, 'KASSA 1')");
  auto c = Waiter("2222");
  c->Click("MapCovered");
  ASSERT_EQ(c->FormStack().back(), "OrderStandIn");
  // Without hall 10 the terrace is the first tab and gives the caption.
  EXPECT_FALSE(c->Has("HallScr10"));
  EXPECT_EQ(c->Prop("mdlTables", "caption"), "Тераса");

  // Unchanged: nothing goes out.
  for (int i = 0; i < 2; ++i) {
    // With nothing changed, a rebuild sends an empty op list; run twice so the second compares
    // against the first rebuild's result.
    json a = c->Click("Rebuild");
    EXPECT_EQ(a["ops"], json::array()) << a.dump();
  }

  // Hall 10 comes back and tables change at once, so one rebuild shows each rule.
  Exec("delete from XF_MENU_POS where IDKEY=901");
  Exec("update XF_TABLES set TEXT='R1 нова' where IDKEY=911");  // with a bill: keeps its caption
  Exec("update XF_TABLES set TEXT='R2 нова', TABLEFT=300 where IDKEY=912");  // free: takes the new one
  Exec("update XF_TABLES set IDACTIVE=-1 where IDKEY=21");  // out of use: its button stays as it was
  Exec("update INVOICE03 set SALEAMOUNT=20.5 where IDKEY=9911");
  c->Click("Rebuild");
  // Every demo table is under its own hall's scroll box again, beside the test hall's.
  for (int t : {11, 12, 13, 14, 15}) EXPECT_EQ(c->ParentOf("Table" + std::to_string(t)), "HallScr10") << t;
  for (int t : {21, 22}) EXPECT_EQ(c->ParentOf("Table" + std::to_string(t)), "HallScr20") << t;
  EXPECT_EQ(c->ParentOf("Table911"), "HallScr900");
  EXPECT_EQ(c->Prop("Table911", "caption"), "R1");
  EXPECT_EQ(c->Prop("Table911", "badge"), "20.5 Олег Бондар");
  EXPECT_EQ(c->Prop("Table912", "caption"), "R2 нова");
  EXPECT_EQ(c->Prop("Table912", "left"), 120) << "a moved table keeps its place until the form closes";
  EXPECT_TRUE(c->Has("Table21"));
  // The tab of the returned hall is added after the others; the first tab shows.
  EXPECT_EQ(c->Prop("mdlTables", "caption"), "Тераса");

  // The hall hidden again keeps its tab; rebuilding changes nothing more.
  Exec("insert into XF_MENU_POS (IDKEY, IDMASTERKEY, CASHPLACE) values (901, 10, 'KASSA 1')");
  c->Click("Rebuild");
  EXPECT_TRUE(c->Has("HallScr10"));
  json a = c->Click("Rebuild");
  EXPECT_EQ(a["ops"], json::array()) << a.dump();

  Exec("delete from XF_MENU_POS where IDKEY=901");
  // Puts table 21 back in use for the tests after this one.
  Exec("update XF_TABLES set IDACTIVE=0 where IDKEY=21");
}

TEST_F(SalesTest, AHallListThatCannotBeReadShowsTheMessageAndKeepsTheTabs) {
  // A database whose hall filter fails at will: xf_menu_pos is a view that divides by the rows
  // of a switch table.
  const std::string path = fbdata::testdb::CreateExtra("failing_halls.fdb");
  {
    // Scoped so this connection closes before the server opens the file.
    TestDb db(path);
    db.Exec("drop table XF_MENU_POS");
    db.Exec("create table MENU_POS_ROWS (IDKEY integer, IDMASTERKEY integer, CASHPLACE varchar(100))");
    db.Exec("create table MENU_POS_SWITCH (ON_ integer)");
    db.Exec("create view XF_MENU_POS (IDKEY, IDMASTERKEY, CASHPLACE) as select IDKEY, IDMASTERKEY, CASHPLACE "
            "from MENU_POS_ROWS where 1 / (select count(*) from MENU_POS_SWITCH) = 1");
    db.Exec("insert into MENU_POS_ROWS values (1, 30, 'KASSA 1')");
    db.Exec("insert into MENU_POS_SWITCH values (1)");
  }
  // Points the server at this database for the sessions opened after it.
  WriteIni("", path);
  auto c = Waiter("2222");
  c->Click("MapCovered");
  // The switch row is still present, so the first build reads the halls with no dialog.
  EXPECT_EQ(DialogText(*c), "");
  EXPECT_TRUE(c->Has("HallScr10"));
  TestDb(path).Exec("delete from MENU_POS_SWITCH");
  c->Click("Rebuild");
  // The failed re-read shows the message but keeps the tabs and buttons of the last good build,
  // and logs the dataset reopen.
  EXPECT_EQ(DialogText(*c), "Can not open halls ");
  c->AnswerDialog(uni::mrOk);
  EXPECT_TRUE(c->Has("HallScr10"));
  EXPECT_TRUE(c->Has("Table11"));
  EXPECT_NE(Log().find("ReOpen DataSet xf_halls"), std::string::npos) << Log();

  // A first build that fails: the message and an empty map.
  auto d = Waiter("2222");
  // This session's first build meets the failing view, so there is no earlier build to keep.
  OpenMap(*d);
  EXPECT_EQ(DialogText(*d), "Can not open halls ");
  d->AnswerDialog(uni::mrOk);
  EXPECT_EQ(d->FormStack().back(), "mdlTables");
  EXPECT_FALSE(d->Has("HallScr10"));
}

TEST_F(SalesTest, AnotherWaitersTableNeedsTheRightBeforeTheChairChooser) {
  Exec(Table(921, 900, "O1", "4", 20, 120));
  // The denial is the access message followed by the missing right's caption in brackets.
  const std::string denial = Caption("accessdenide") + " [" +
                             Caption("zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_NOTOWNERTABLE") + "]";
  EXPECT_EQ(denial, "Дана функція не доступна [Редагування не своїх замовлень]");
  struct Case {
    const char* owner;  // nullptr: no bill
    const char* password;
    bool denied;
  } cases[] = {
      {nullptr, "1111", false},          {"Ганна Коваль", "1111", false}, {"IVAN PETRENKO", "6161", false},
      {"Ганна", "7171", true},           {"Олег Бондар", "1111", true},   {"Ганна Коваль", "2222", false},
  };
  for (const auto& k : cases) {
    // Each case starts from the same table with at most the one bill it writes.
    Exec("delete from INVOICE03 where IDKEY=9921");
    if (k.owner) Exec(Bill(9921, 921, 1, "40", k.owner));
    auto c = Waiter(k.password);
    OpenMap(*c);
    // Table 921 has four places, so a permitted tap opens the chair chooser instead of probing a
    // bill.
    TapTable(*c, 921);
    const std::string why = std::string(k.owner ? k.owner : "no bill") + " / " + k.password;
    if (k.denied) {
      EXPECT_EQ(DialogText(*c), denial) << why;
      EXPECT_EQ(c->FormStack().back(), "mdlTables") << why;
      c->AnswerDialog(uni::mrOk);
    } else {
      EXPECT_EQ(DialogText(*c), "") << why;
      EXPECT_EQ(c->FormStack().back(), "mdlChiar") << why;
      // UnimBitBtn2 leaves the chooser without opening anything, so each case ends back on the
      // map.
      c->Send("click", c->IdIn("mdlChiar", "UnimBitBtn2"));
    }
    EXPECT_EQ(c->FormStack().back(), "mdlTables") << why;
  }
  Exec("delete from INVOICE03 where IDKEY=9921");
}

TEST_F(SalesTest, ChairChooserListsTheChairsAndTheChosenOneIsProbed) {
  Exec(Table(931, 900, "C4", "4", 20, 220));
  // Chairs -1, 2 and 3 each get a bill with one line; the line states decide which rows come out
  // red.
  Exec(Bill(9931, 931, -1, "10", "Олег Бондар"));
  Exec(Line(99311, 9931, 0));
  Exec(Bill(9932, 931, 2, "10", "Олег Бондар"));
  Exec(Line(99321, 9932, 2));  // only cancelled lines: not red
  Exec(Bill(9933, 931, 3, "10", "Олег Бондар"));
  Exec(Line(99331, 9933, -1));
  auto c = Waiter("2222");
  OpenMap(*c);
  TapTable(*c, 931);
  ASSERT_EQ(c->FormStack().back(), "mdlChiar");
  EXPECT_EQ(c->Prop("mdlChiar", "caption"), "C4");
  // A four-place table lists the whole table (-1) first, then chairs 1 to 4; rows whose bill has a
  // line in state 0 or -1 are red, a bill with only state 2 is not.
  EXPECT_EQ(Cells(*c, "UnimDBGrid1", 0), (std::vector<std::string>{Red("Місце -1"), "Місце 1", "Місце 2",
                                                                     Red("Місце 3"), "Місце 4"}));
  EXPECT_EQ(c->Prop("UnimDBGrid1", "columns")[0]["title"], Caption("chiar"));
  // 99% of the default 390-pixel width is 386.1 and gives 386; after the 350-pixel resize it is
  // 346.5, which rounds to the even 346.
  EXPECT_EQ(Widths(*c, "UnimDBGrid1"), std::vector<int>{386});
  c->Send("click", c->IdIn("mdlChiar", "UnimBitBtn2"));  // notsave: nothing opens, even for a held bill
  EXPECT_EQ(c->FormStack().back(), "mdlTables");

  {
    LockHolder held(9931);
    // Saved without a tap: the first row, the whole table.
    TapTable(*c, 931);
    EXPECT_EQ(Widths(*c, "UnimDBGrid1"), std::vector<int>{386});
    c->ReportSizes(json::array({{{"id", c->IdOf("UnimDBGrid1")}, {"w", 350}, {"h", 500}}}));
    c->Send("resize");
    EXPECT_EQ(Widths(*c, "UnimDBGrid1"), std::vector<int>{346});
    // Save with no row tapped takes the first row, the whole table, whose bill is held: the lock
    // message shows and the chooser closes back to the map.
    c->Send("click", c->IdIn("mdlChiar", "UnimBitBtn1"));
    EXPECT_EQ(DialogText(*c), kLocked);
    EXPECT_EQ(c->FormStack().back(), "mdlTables");
    c->AnswerDialog(uni::mrOk);
    // Chair 2 is free: its new bill opens on the order screen.
    TapTable(*c, 931);
    // Row index 2 is chair 2; the grid's current row follows the tapped row's token.
    TapRow(*c, "UnimDBGrid1", 2);
    EXPECT_EQ(c->Prop("UnimDBGrid1", "current"), c->Prop("UnimDBGrid1", "rows")[2]["t"]);
    c->Send("click", c->IdIn("mdlChiar", "UnimBitBtn1"));
    EXPECT_EQ(DialogText(*c), "");
    EXPECT_EQ(c->FormStack(), (std::vector<std::string>{"MainmForm", "mdlTables", "mdlSale"}));
    // The order screen's caption joins the table's caption and the chair's cell.
    EXPECT_EQ(c->Prop("mdlSale", "caption"), "C4 Місце 2");
  }
  // Closing the screen shows the map again, rebuilt.
  c->Send("close", c->IdOf("mdlSale"));
  EXPECT_EQ(c->FormStack(), (std::vector<std::string>{"MainmForm", "mdlTables"}));
  // The rebuilt map shows its first hall again.
  EXPECT_EQ(c->Prop("mdlTables", "caption"), "Основний зал");
}

TEST_F(SalesTest, TablesOfOneOrNoPlacesOpenTheWholeTableWithoutTheChooser) {
  const char* places[] = {"1", "0", "null"};
  for (int i = 0; i < 3; ++i) {
    Exec(Table(941 + i, 900, "P" + std::to_string(i), places[i], 20 + 90 * i, 320));
    Exec(Bill(9941 + i, 941 + i, -1, "10", "Олег Бондар"));
  }
  auto c = Waiter("2222");
  OpenMap(*c);
  for (int i = 0; i < 3; ++i) {
    // Each table's bill is held for one pass of the loop only, so the lock message comes straight
    // from the tap with no chooser between.
    LockHolder held(9941 + i);
    TapTable(*c, 941 + i);
    EXPECT_EQ(DialogText(*c), kLocked) << places[i];
    EXPECT_EQ(c->FormStack().back(), "mdlTables") << places[i];
    c->AnswerDialog(uni::mrOk);
  }
}

TEST_F(SalesTest, TheProbeRefusesABillAnotherSessionHolds) {
  Exec(Table(951, 900, "L1", "1", 20, 420));
  Exec(Bill(9951, 951, -1, "10", "Олег Бондар"));
  auto c = Waiter("2222");
  OpenMap(*c);
  {
    LockHolder held(9951);
    // The probe finds the row locked: the message shows and the map stays.
    TapTable(*c, 951);
    EXPECT_EQ(DialogText(*c), kLocked);
    c->AnswerDialog(uni::mrOk);
    EXPECT_EQ(c->FormStack().back(), "mdlTables");
    // The server's log keeps the database's conflict text from the failed probe.
    EXPECT_NE(Log().find("update conflicts with concurrent update"), std::string::npos) << Log();
  }
  {
    // With the venue's lock switched off, nothing is probed or held (a session reads the switch
    // once): two phones open the same bill.
    Exec("update COMPANY set OP16=0");
    struct Restore {
      // The destructor turns the switch back on when the block ends, for the sessions and tests
      // after it.
      ~Restore() { Exec("update COMPANY set OP16=1"); }
    } restore;
    auto d = Waiter("2222");
    auto e = Waiter("2222");
    // Both sessions reach the order screen for bill 9951 with no message.
    for (TestClient* x : {d.get(), e.get()}) {
      OpenMap(*x);
      TapTable(*x, 951);
      EXPECT_EQ(DialogText(*x), "");
      EXPECT_EQ(x->FormStack().back(), "mdlSale");
    }
  }
  // Released, the bill opens.
  TapTable(*c, 951);
  EXPECT_EQ(DialogText(*c), "");
  EXPECT_EQ(c->FormStack().back(), "mdlSale");
  EXPECT_EQ(c->Prop("mdlSale", "caption"), "L1");
}

// A page that goes away for good (closed, reloaded) ends its session: the bill it held open is free
// for the next session at once, not after the idle time-out.
TEST_F(SalesTest, ABillHeldByAPageThatWentAwayOpensAtOnceForTheNext) {
  // Table 981 has no bill: the first tap opens a new one, held by session a.
  Exec(Table(981, 900, "G1", "1", 320, 420));
  auto a = Waiter("2222");
  OpenMap(*a);
  TapTable(*a, 981);
  ASSERT_EQ(a->FormStack().back(), "mdlSale");
  auto b = Waiter("2222");
  OpenMap(*b);
  TapTable(*b, 981);
  // While a's order screen is open, b's probe of the same bill fails.
  EXPECT_EQ(DialogText(*b), kLocked);
  b->AnswerDialog(uni::mrOk);
  // Leave ends session a's page; the server answers 200 with {"ended": true}.
  auto gone = a->Leave();
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(json::parse(gone.body), json({{"ended", true}}));
  TapTable(*b, 981);
  EXPECT_EQ(DialogText(*b), "");
  EXPECT_EQ(b->FormStack().back(), "mdlSale");
  EXPECT_EQ(b->Prop("mdlSale", "caption"), "G1");
  // The bill was opened empty: it goes, for the bills lists of the tests after this one.
  b->Send("close", b->IdOf("mdlSale"));
  Exec("delete from INVOICE03 where XF_TABLE=981");
}

TEST_F(SalesTest, ATapQueuedForTheMapWhileTheOrderScreenIsShownRunsNothing) {
  Exec(Table(961, 900, "Q1", "1", 120, 420));
  Exec(Table(962, 900, "Q2", "1", 220, 420));
  Exec(Bill(9961, 961, -1, "10", "Олег Бондар"));
  // Bill 9961 stays held for the whole test, so any tap that did run would show the lock message.
  LockHolder held(9961);
  auto c = Waiter("2222");
  OpenMap(*c);
  // Table 962 has no bill, so its tap opens the order screen at once.
  TapTable(*c, 962);
  ASSERT_EQ(c->FormStack().back(), "mdlSale");
  // This tap targets the map while mdlSale is on top: it is dropped, logged as covered, and no
  // probe runs.
  TapTable(*c, 961);
  EXPECT_EQ(DialogText(*c), "");
  EXPECT_EQ(c->FormStack().back(), "mdlSale");
  EXPECT_NE(Log().find("covered by mdlSale"), std::string::npos) << Log();
  // Back on the map, the same tap runs.
  c->Send("close", c->IdOf("mdlSale"));
  TapTable(*c, 961);
  // Only now the tap runs, and its probe meets the held bill.
  EXPECT_EQ(DialogText(*c), kLocked);
}

TEST_F(SalesTest, BillsListShowsTheShiftsOpenBillsAndProbesTheTappedOne) {
  auto c = Waiter("2222");
  c->Click("UnimBitBtn3");
  ASSERT_EQ(c->FormStack().back(), "mdlBills");
  auto tables = Cells(*c, "GridBills", 0);
  auto chairs = Cells(*c, "GridBills", 1);
  // The row is found by its text since the list's order is not pinned; the whole table's row
  // carries a trailing blank.
  auto it = std::find(tables.begin(), tables.end(), "Стіл 1 ");
  ASSERT_NE(it, tables.end()) << "the whole table's bill, with a trailing blank";
  const int row = static_cast<int>(it - tables.begin());
  EXPECT_EQ(chairs[row], "-1");
  EXPECT_EQ(Cells(*c, "GridBills", 2)[row], "252");
  EXPECT_EQ(Cells(*c, "GridBills", 3)[row], "Олег Бондар");
  json titles = c->Prop("GridBills", "columns");
  EXPECT_EQ(titles[0]["title"], Caption("table"));
  EXPECT_EQ(titles[3]["title"], Caption("waitername"));
  // Shares of the 390-pixel default: 30% is 117, 20% is 78, 25% is 97.5 and gives the even 98; at
  // 370 they become 111, 74 and 92.5, which gives 92.
  EXPECT_EQ(Widths(*c, "GridBills"), (std::vector<int>{117, 78, 98, 98}));
  c->ReportSizes(json::array({{{"id", c->IdOf("GridBills")}, {"w", 370}, {"h", 700}}}));
  {
    // Bill 2003 is held while the list resizes and the row is tapped, so the tap's probe meets the
    // lock.
    LockHolder held(2003);
    c->Send("resize");
    EXPECT_EQ(Widths(*c, "GridBills"), (std::vector<int>{111, 74, 92, 92}));
    TapRow(*c, "GridBills", row);
    EXPECT_EQ(DialogText(*c), kLocked);
    c->AnswerDialog(uni::mrOk);
    EXPECT_EQ(c->FormStack().back(), "mdlBills");
  }
  TapRow(*c, "GridBills", row);
  EXPECT_EQ(DialogText(*c), "");
  // The order screen opens above the list, not above the map.
  EXPECT_EQ(c->FormStack(), (std::vector<std::string>{"MainmForm", "mdlBills", "mdlSale"}));
  EXPECT_EQ(c->Prop("mdlSale", "caption"), "Стіл 1");
  // Closing the screen goes to the map, rebuilt, not back to the list.
  c->Send("close", c->IdOf("mdlSale"));
  EXPECT_EQ(c->FormStack().back(), "mdlTables");
  EXPECT_EQ(c->Prop("mdlTables", "caption"), "Основний зал");

  // A bill saved by another session after the list opened: the list is read again without it,
  // and nothing opens.
  Exec(Table(971, 900, "S1", "1", 20, 520));
  // The bill belongs to user 96, the only user with password 6161, so its list holds just this
  // bill.
  Exec(Bill(9971, 971, -1, "10", "Ivan Petrenko"));
  auto d = Waiter("6161");
  d->Click("UnimBitBtn3");
  ASSERT_EQ(Cells(*d, "GridBills", 0), std::vector<std::string>{"S1 "});
  // Another session marks the bill saved after the list was read.
  Exec("update INVOICE03 set IDSAVE=1 where IDKEY=9971");
  // The tap reads the list again, finds the bill gone and shows the lock message; the list stays,
  // now empty.
  TapRow(*d, "GridBills", 0);
  EXPECT_EQ(DialogText(*d), kLocked);
  d->AnswerDialog(uni::mrOk);
  EXPECT_EQ(d->FormStack().back(), "mdlBills");
  // Now a waiter with no bill of the shift: an empty list, and a tap on it does nothing.
  EXPECT_EQ(d->Prop("GridBills", "rows"), json::array());
  // A tap with a null token on an empty grid shows no dialog and raises no alert.
  d->Send("rowTap", d->IdOf("GridBills"), {{"t", nullptr}, {"gen", d->Prop("GridBills", "gen")}});
  EXPECT_EQ(DialogText(*d), "");
  EXPECT_TRUE(d->Alerts().empty());
}
