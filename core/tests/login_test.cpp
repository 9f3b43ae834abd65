/*
 * Checks the module's login, rights and cash-shift logic against the shared test database, with a
 * settings file that points at that database and depot 1. A session logs in through LoginCheck,
 * which also selects the user row into xf_UserName. checkWRights then reads that user's rights,
 * and CheckCashJornal looks up the current terminal's shift. Rows added once for the suite, such
 * as users 90 to 93 and depot 77, stay in the database for every later test. Any test that changes
 * one of them has to put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/appfiles.h"
#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/testdb.h"

namespace fs = std::filesystem;
using fbdata::Variant;

namespace {

class LoginTest : public SessionTest {
 protected:
  // Runs once for the suite. User 90 ends its rights with a CR LF pair. User 93 separates two
  // entries with a lone CR and has no line break after the second. User 92 is type 1.
  static void SetUpTestSuite() {
    // Users and shifts of these tests, beside the demo venue's.
    Exec("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST) "
         "values (90, 'Eight', 'abcd1234', 0, 0, 'zvkresource.zvk_invoice01' || ascii_char(13) || ascii_char(10))");
    Exec("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE) values (91, 'Two', 'xy', 0, 0)");
    Exec("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE) values (92, 'Boss', '7777', 0, 1)");
    Exec("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST) "
         "values (93, 'Partial', '6666', 0, 0, 'first' || ascii_char(13) || 'last')");
  }
  // Each statement runs on a fresh TestDb, so it is applied before the module under test reads the
  // table.
  static void Exec(const std::string& sql) { TestDb().Exec(sql); }

  // The base SetUp runs first, so the settings file is written into the test's own folder.
  void SetUp() override {
    SessionTest::SetUp();
    WriteIniText("[Database Setting]\nDataBase=" + fbdata::testdb::Path() + "\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=1\n");
  }
};

}  // namespace

TEST_F(LoginTest, PasswordRules) {
  TUniMainModule m;
  struct {
    std::string typed;
    bool ok;
    const char* user;     // TEXT of the row the session holds afterwards
    const char* message;  // caption key of the message, or "" for none
  } cases[] = {
      {"1111", true, "Ганна Коваль", ""},
      {"  1111\t", true, "Ганна Коваль", ""},
      {"abcd1234", true, "Eight", ""},
      {"1234", true, "Eight", ""},
      {"cd1234", false, nullptr, "PASSWORDISINCORRECT"},
      {"xy", true, "Two", ""},
      {"0000", false, nullptr, "PASSWORDISINCORRECT"},
      {"", false, nullptr, "PASSWORDISINCORRECT"},
      {"4444", false, "Петро Шевчук", "NOTACTIVETED"},
      // What the connection cannot carry names no user: a length that would wrap in 16 bits, more
      // than 50 characters, a character outside the connection's set.
      {"1111" + std::string(65536, '1'), false, nullptr, "PASSWORDISINCORRECT"},
      {std::string(47, 'a') + "1111", false, nullptr, "PASSWORDISINCORRECT"},
      {"11ł1", false, nullptr, "PASSWORDISINCORRECT"},
  };
  for (const auto& c : cases) {
    std::string mess;
    // Cut to 60 characters so that the 65540-character case still gives a readable failure
    // message.
    const std::string shown = c.typed.substr(0, 60);
    EXPECT_EQ(m.LoginCheck(c.typed, mess), c.ok) << shown;
    // An empty key means the check must leave the message empty, not merely unchanged.
    EXPECT_EQ(mess, *c.message ? m.GetLangCaption(c.message) : std::string()) << shown;
    // A null user means the held row is not checked. After a refused login the session may still
    // hold an earlier user, but the inactive case shows that the refused user's row is held.
    if (c.user) {
      EXPECT_EQ(m.xf_UserName.FieldByName("TEXT").AsString(), c.user) << shown;
    }
  }
}

// The message starts as "untouched" to prove that LoginCheck overwrites it when the database
// cannot be reached.
TEST_F(LoginTest, UnreachableDatabaseAnswersNoConnection) {
  std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << dir_ << "missing.fdb\n";
  TUniMainModule m;
  std::string mess = "untouched";
  EXPECT_FALSE(m.LoginCheck("1111", mess));
  EXPECT_EQ(mess, "no connection");
}

TEST_F(LoginTest, LoginDatabaseRepointsTheMainConnection) {
  std::string loginDb = fbdata::testdb::CreateLogin("logins.fdb");
  {
    // A separate connection commits the LOGINS row, so the module's own connection sees it.
    fbdata::TpFIBDatabase db;
    fbdata::TpFIBTransaction tr;
    tr.DefaultDatabase = &db;
    db.DefaultUpdateTransaction = db.DefaultTransaction = &tr;
    db.DBName = loginDb;
    db.DBParams = fbdata::testdb::Params();
    db.Open();
    ASSERT_TRUE(db.Execute("insert into LOGINS (IDKEY, USERNAME, UPASSWORD, DATASERVER, DATAFILE, DATAUSER, "
                           "DATAPASSWORD, DATACODEPAGE) values (1, 'Venue', 'pw', '', '" +
                           fbdata::testdb::Path() + "', 'SYSDBA', 'x', 'WIN1251')"))
        << db.LastError();
    tr.Commit();
  }
  std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << fbdata::testdb::Path()
                                     << "\n[Login Setting]\nServer=\nDatabase=" << loginDb
                                     << "\nUserName=SYSDBA\nCodePage=WIN1251\n";
  TUniMainModule m;
  // The login database's name is "server:path"; an empty server leaves ":path", which the
  // embedded engine does not take, so point it at the file directly.
  m.LoginDatabase.DBName = loginDb;
  std::string mess;
  // The user name differs from 'Venue' only in case and the password differs from 'pw' only in
  // case. The call is refused here, while the one below gets past the check, so user names compare
  // without case and passwords compare exactly.
  EXPECT_FALSE(m.LoginDataCheck("venue", "PW", mess));
  EXPECT_EQ(mess, m.GetLangCaption("PASSWORDISINCORRECT"));
  mess.clear();
  // DATASERVER is empty, so the new name is ":" + file: the connection fails, the visit is still stamped.
  EXPECT_FALSE(m.LoginDataCheck("VENUE", "pw", mess));
  EXPECT_EQ(m.webdatabase.DBName, ":" + fbdata::testdb::Path());
  // The parameters come from the row's DATAUSER, DATAPASSWORD and DATACODEPAGE, in that order.
  EXPECT_EQ(m.webdatabase.DBParams,
            (std::vector<std::string>{"user_name=SYSDBA", "password=x", "lc_ctype=WIN1251"}));
  // LASTUPDATE is written even though the repointed connection fails.
  EXPECT_FALSE(m.LoginSQL.FieldByName("LASTUPDATE").IsNull());
}

TEST_F(LoginTest, Rights) {
  TUniMainModule m;
  // With no user held, every right is refused.
  EXPECT_FALSE(m.checkWRights("zvkresource.zvk_invoice01", false)) << "nobody logged in";
  std::string mess;
  ASSERT_TRUE(m.LoginCheck("7777", mess));
  EXPECT_TRUE(m.checkWRights("anything at all", false)) << "type 1 holds every right";

  ASSERT_TRUE(m.LoginCheck("6666", mess));
  struct {
    const char* key;
    bool granted;
  } cases[] = {{"first", true}, {"last", false}, {"FIRST", false}, {"irst", true}, {"", true}};
  for (const auto& c : cases) EXPECT_EQ(m.checkWRights(c.key, false), c.granted) << c.key;

  ASSERT_TRUE(m.LoginCheck("abcd1234", mess));
  EXPECT_TRUE(m.checkWRights("zvkresource.zvk_invoice01", false));
  // Rights are read from the table on each check, so a change made by another connection counts at
  // once.
  Exec("update USERPRIVILAGE set PRIVILAGELIST = 'zvkresource.zvk_invoice05' || ascii_char(13) where IDKEY = 90");
  EXPECT_FALSE(m.checkWRights("zvkresource.zvk_invoice01", false)) << "rights changed in the back office apply at once";
  EXPECT_TRUE(m.checkWRights("zvkresource.zvk_invoice05", false));
  Exec("update USERPRIVILAGE set IDACTIVE = -1 where IDKEY = 90");
  EXPECT_FALSE(m.checkWRights("zvkresource.zvk_invoice05", false)) << "blocked after login";
  // The user is set active again because the suite's rows outlive this test.
  Exec("update USERPRIVILAGE set IDACTIVE = 0 where IDKEY = 90");
}

TEST_F(LoginTest, CashShiftCheck) {
  // One terminal per case; keys above the demo's. Dates relative to today.
  Exec("insert into DEPOT (IDKEY, TEXT) values (77, 'Склад тестів')");
  struct Shift {
    int key;
    const char* place;
    int openedDaysAgo;
    bool closed;
  } shifts[] = {
      {9001, "today", 0, false},        {9002, "two days", 2, false},  {9003, "three days", 3, false},
      {9004, "tomorrow", -1, false},    {9005, "older open", 5, false}, {9006, "older open", 1, true},
      {9007, "Kassa Upper", 0, false},
  };
  for (const auto& s : shifts)
    Exec("insert into CASHJORNAL (IDKEY, IDDEPOT, CASHPLACE, IDDATEOPEN, IDDATECLOSE, AMOUNTEND) values (" +
         std::to_string(s.key) + ", 77, '" + s.place + "', current_date - " + std::to_string(s.openedDaysAgo) + ", " +
         (s.closed ? "current_date" : "null") + ", 12.5)");

  TUniMainModule m;
  m.POSSetting->CurrrentDepot = 77;
  // Results for depot 77: a shift opened today or two days ago gives 0, and one opened three days
  // ago or tomorrow gives 1. "older open" holds 9006, opened one day ago and closed today, rather
  // than the open 9005 from five days ago, and gives 2. A place with no shift gives 2, with the
  // dataset open and reading key 0. "kassa upper" finds "Kassa Upper", so places compare without
  // case. A name over twenty characters gives -1 and a closed dataset.
  struct {
    const char* pos;
    int idclose;
    int shift;  // key now in xc_cashjornal; 0 none, -1 closed dataset
  } cases[] = {
      {"today", 0, 9001},      {"two days", 0, 9002},   {"three days", 1, 9003},  {"tomorrow", 1, 9004},
      {"older open", 2, 9006}, {"nobody here", 2, 0},   {"kassa upper", 0, 9007},
      {"a terminal name longer than twenty", -1, -1},
  };
  for (const auto& c : cases) {
    m.POSSetting->CurrentPOS = c.pos;
    EXPECT_EQ(m.CheckCashJornal("IDCLOSE").AsInteger(), c.idclose) << c.pos;
    if (c.shift < 0) {
      EXPECT_FALSE(m.xc_cashjornal.Active()) << c.pos;
    } else {
      ASSERT_TRUE(m.xc_cashjornal.Active()) << c.pos;
      EXPECT_EQ(m.xc_cashjornal.FieldByName("IDKEY").AsInteger(), c.shift) << c.pos;
    }
    // No check leaves the write transaction open.
    EXPECT_FALSE(m.TrWrite.Active()) << c.pos;
  }
  // The refused long name is logged with the field asked for, the terminal and the depot.
  EXPECT_NE(Log().find("\t**** Перевірка торгової зміни IDCLOSE pos a terminal name longer than twenty Depot 77"),
            std::string::npos);

  m.POSSetting->CurrentPOS = "today";
  EXPECT_EQ(m.CheckCashJornal("IDKEY").AsInteger(), 9001);
  EXPECT_DOUBLE_EQ(m.CheckCashJornal("AMOUNTEND").AsFloat(), 12.5);
  EXPECT_EQ(m.xc_cashjornal.FieldByName("Depottext").AsString(), "Склад тестів");
  // With the dataset open on 9001, a lower-case field name still gives -1.
  EXPECT_EQ(m.CheckCashJornal("idclose").AsInteger(), -1) << "names compare exactly";

  m.POSSetting->CurrentPOS = "three days";
  m.CheckCashJornal("IDCLOSE");
  // State 1 carries the shift's opening date, three days ago, as dd/MM/yyyy. -1 gives "Error" and
  // 0 gives an empty string.
  std::string state = m.CheckCashJoranlState(1);
  EXPECT_NE(state.find(rtl::FormatDateTime("dd/MM/yyyy", rtl::Date() - 3)), std::string::npos) << state;
  EXPECT_EQ(m.CheckCashJoranlState(-1), "Error");
  EXPECT_EQ(m.CheckCashJoranlState(0), "");

  // No such depot: -1, the log line, and the current shift is left as it was.
  m.POSSetting->CurrentPOS = "today";
  // This leaves xc_cashjornal open on 9001, so the next check can show that a missing depot does
  // not close it.
  m.CheckCashJornal("IDCLOSE");
  m.POSSetting->CurrrentDepot = -1;
  EXPECT_EQ(m.CheckCashJornal("IDCLOSE").AsInteger(), -1);
  EXPECT_TRUE(m.xc_cashjornal.Active());
  EXPECT_NE(Log().find("\tПеревірка торгової зміни Не вказаний підрозділ\r\n"), std::string::npos);
}
