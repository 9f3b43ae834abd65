/*
 * Checks how the session module builds its connections and terminal settings from server.ini, and
 * how it behaves when the real web layer creates and ends it. Each test writes its own settings
 * file, builds a TUniMainModule or starts a form server, and reads back the fields, the log or the
 * client's view. Bill locks are checked from outside with a write attempted on a separate
 * connection. The free dataset helpers ReOpenDataSets, CloseDataSetList and CopyFieldValues are
 * run against datasets opened directly on the test database.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/appfiles.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/testdb.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/uisession.h"
#include "terminal/privat.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Each test runs with the executable "placed" in a folder of its own, so the settings file and the
// log are the test's.
class ModuleTest : public SessionTest {
 protected:
  void WriteIni(const std::string& text) { WriteIniText(text); }
  // Protocol 0 makes DataBase the whole name. extraPos lands under [POS Setting].
  std::string DemoIni(const std::string& extraPos = {}) {
    return "[Database Setting]\nProtocol=0\nDataBase=" + fbdata::testdb::Path() +
           "\nUserName=SYSDBA\nCodePage=WIN1251\n[POS Setting]\n" + extraPos;
  }
};

}  // namespace

TEST_F(ModuleTest, NoSettingsFileGivesDefaultsAndLogsTheFailedConnection) {
  TUniMainModule m;
  // Without a file, the name stays "Empty" and the only parameter added is the code page.
  EXPECT_EQ(m.webdatabase.DBName, "Empty");
  EXPECT_FALSE(m.webdatabase.Connected());
  EXPECT_EQ(m.webdatabase.DBParams, (std::vector<std::string>{"lc_ctype=WIN1251"}));
  EXPECT_EQ(m.LoginDatabase.DBName, "127.0.0.1:logindata");
  EXPECT_EQ(m.LoginDatabase.DBParams,
            (std::vector<std::string>{"user_name=SYSDBA", "password=lindworm7", "lc_ctype=UTF8"}));
  const TPOSSetting& p = *m.POSSetting;
  EXPECT_EQ(p.CurrentLang, 1);  // no cookie
  EXPECT_EQ(p.CurrentTheme, "neptune");
  EXPECT_EQ(p.CurrentPOS, "kassa 1");
  EXPECT_EQ(p.CurrentNetID, "kassa 1");
  EXPECT_EQ(p.CurrrentDepot, -1);
  EXPECT_TRUE(p.ShowDialog);
  EXPECT_TRUE(p.UseCarousel);
  EXPECT_FALSE(p.CurrentPOSorUser);
  EXPECT_EQ(m.POSVemlaSelvora, "selvora");
  EXPECT_EQ(m.PaperWidth, 0);
  EXPECT_EQ(m.FormatSettings.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(m.FormatSettings.CurrencyFormat, 0);

  std::string log = Log();
  EXPECT_NE(log.find("\tSetting file \t" + dir_ + "server.ini\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tLoad setting for the database Empty\r\n"), std::string::npos);
  EXPECT_NE(log.find("\tEmpty\r\n"), std::string::npos) << "the connection error: message TAB name";
  // The failed connection never logs the open line.
  EXPECT_EQ(log.find("Database Open"), std::string::npos);
}

// Section names match whatever their case. "$3", "0x2" and "$10" read as hex, so they give 3, 2
// and 16. A value that is not a number, such as "abc", gives 0 for IPPort2, while "yes" leaves
// UseCarousel at its default.
TEST_F(ModuleTest, SettingsFileFillsRecordConnectionAndTerminalClient) {
  // 3000 characters, to show that the printer name is cut to 2047.
  std::string longName(3000, 'P');
  WriteIni(
      "[database setting]\nProtocol=$3\nServer=10.0.0.5\nDataBase=C:\\data\\pos.fdb\nUserName=   \n"
      "Password=\" secret \"\nRole=WAITER\nCodePage=UTF8\n"
      "[Login Setting]\nServer=logins.local\nDatabase=/srv/l.fdb\nUserName=\nPassword=pw\nCodePage=WIN1251\n"
      "[POS SETTING]\nQel_terminal_name=Бар\nQel_inetid=net7\nQel_terminal_byUser=1\nQel_Printer1=" +
      longName +
      "\nQel_Printer2=Kitchen 2\nIDLang=0x2\nShowDialog=0\nUseCarousel=yes\nPOS_IDDepot=12\nPaperWidth=1\n"
      "POSVemlaSelvora=vemla\nIP1=192.0.2.10\nIPPort1=2000\nMarchant1=77\nIP2=192.0.2.11\nIPPort2=abc\nMarchant2=$10\n"
      "POSTerminalColor1=1,2\nPOSTerminalColor2=3\n");
  TUniMainModule m;
  EXPECT_EQ(m.webdatabase.DBName, "10.0.0.5:C:\\data\\pos.fdb");
  // A blank user name adds nothing; a password with blanks around it is passed with them.
  EXPECT_EQ(m.webdatabase.DBParams,
            (std::vector<std::string>{"password= secret ", "sql_role_name=WAITER", "lc_ctype=UTF8"}));
  // Unlike the venue connection, the login connection passes an empty user name as "user_name=".
  EXPECT_EQ(m.LoginDatabase.DBName, "logins.local:/srv/l.fdb");
  EXPECT_EQ(m.LoginDatabase.DBParams,
            (std::vector<std::string>{"user_name=", "password=pw", "lc_ctype=WIN1251"}));
  const TPOSSetting& p = *m.POSSetting;
  EXPECT_EQ(p.CurrentPOS, "Бар");
  EXPECT_EQ(p.CurrentNetID, "net7");
  EXPECT_TRUE(p.CurrentPOSorUser);
  EXPECT_EQ(p.Printer1.size(), 2047u);
  EXPECT_EQ(p.Printer2, "Kitchen 2");
  EXPECT_EQ(p.ReportLang, 2);
  EXPECT_FALSE(p.ShowDialog);
  EXPECT_TRUE(p.UseCarousel);  // "yes" is no number: the default stays
  EXPECT_EQ(p.CurrrentDepot, 12);
  EXPECT_EQ(m.PaperWidth, 1);
  EXPECT_EQ(m.POSVemlaSelvora, "vemla");
  EXPECT_EQ(p.Marchant1, 77);
  EXPECT_EQ(p.IPPort2, 0);
  EXPECT_EQ(p.Marchant2, 16);
  EXPECT_EQ(m.POSTerminalColor1, "1,2");
  EXPECT_EQ(m.POSTerminalColor2, "3");
  // The terminal client gets the same addresses and ports, including the 0 read from "abc".
  EXPECT_EQ(m.PrivatBank->tcpip1, "192.0.2.10");
  EXPECT_EQ(m.PrivatBank->ipport1, 2000);
  EXPECT_EQ(m.PrivatBank->tcpip2, "192.0.2.11");
  EXPECT_EQ(m.PrivatBank->ipport2, 0);
}

// Protocol 1 gives the UNC form, 2 joins with "@" and 3 with ":". Any other value returns the
// fourth argument unchanged.
TEST(DatabaseName, ByProtocol) {
  struct {
    int protocol;
    const char* want;
  } cases[] = {{0, "C:\\data\\pos.fdb"},
               {1, "\\\\10.0.0.5\\C:\\data\\pos.fdb"},
               {2, "10.0.0.5@C:\\data\\pos.fdb"},
               {3, "10.0.0.5:C:\\data\\pos.fdb"},
               {4, "before"},
               {-1, "before"}};
  for (const auto& c : cases)
    EXPECT_EQ(DatabaseNameByProtocol(c.protocol, "10.0.0.5", "C:\\data\\pos.fdb", "before"), c.want) << c.protocol;
}

TEST_F(ModuleTest, ConnectsToTheVenueDatabaseAndClosesItsDatasetsOnDestruction) {
  WriteIni(DemoIni());
  bool closed = false;
  fbdata::TpFIBDataSet users("users");
  auto m = std::make_unique<TUniMainModule>();
  EXPECT_TRUE(m->webdatabase.Connected());
  // IsConnected on an open connection reports true without reconnecting.
  EXPECT_TRUE(m->IsConnected());  // already open: nothing else happens
  users.Database = &m->webdatabase;
  users.SelectSQL = "select IDKEY, TEXT from USERPRIVILAGE order by IDKEY";
  // AfterClose records that the dataset was closed by the module's teardown, not by the test.
  users.AfterClose = [&](fbdata::TpFIBDataSet&) { closed = true; };
  users.Open();
  std::vector<std::string> names;
  users.Next();
  m->SetStringList(names, users, "TEXT");
  // The demo venue plus the suite's users give at least three names.
  EXPECT_GE(names.size(), 3u);
  EXPECT_EQ(users.RecNo(), 1);
  // Destroying the module must close every dataset on its connection, including this one owned by
  // the test.
  m.reset();
  EXPECT_TRUE(closed) << "the module's end closes the datasets of its connection";
  std::string log = Log();
  EXPECT_NE(log.find("\tDatabase Open\r\n"), std::string::npos);
}

// A session module made by the real web layer: cookies and the client come from the request.
namespace {
std::string g_seen;
class TCookieLogin : public uni::TUnimLoginForm {
 public:
  // The caption joins language, theme, phone mode, the "wait" caption, the iOS check and the
  // client info with "|", so a single property read checks them all.
  TCookieLogin() {
    SetName("CookieLogin");
    auto* l = new uni::TUnimLabel(this);
    l->SetName("Info");
    l->SetParent(this);
    TUniMainModule* m = UniMainModule();
    l->SetCaption(std::to_string(m->POSSetting->CurrentLang) + "|" + m->POSSetting->CurrentTheme + "|" +
                  std::to_string(m->PhoneMode) + "|" + m->GetLangCaption("wait") + "|" +
                  (m->isapply() ? "ios" : "other") + "|" + m->ClientInfo());
  }
};
class TCookieMain : public uni::TUnimForm {};
}  // namespace

TEST_F(ModuleTest, CreatedByTheWebLayerFromTheRequestsCookies) {
  WriteIni(DemoIni());
  // TCookieLogin is the login form, so its constructor runs inside each new session's module.
  auto server = uni::test::StartFormServer<TCookieMain, TUniMainModule, TCookieLogin>(dir_ + "cgi/");

  struct {
    const char* cookies;
    const char* ua;
    std::string wantPrefix;
    const char* theme;
    bool big;
  } cases[] = {
      {"", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0", "1|neptune|0|Зачекайте будь ласка...|other|Browser Chrome IP:127.0.0.1", "neptune", false},
      {"_lang=3; _THEME=ios; _view=1", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1",
       "3|ios|1|Wait please...|ios|Browser Safary IP:127.0.0.1", "ios", true},
      {"_Lang=abc; _view=2", "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0", "0|neptune|0|Зачекайте будь ласка...|other|Browser Firefox IP:127.0.0.1", "neptune", false},
      {"_lang=9; _view=x", "curl/8", "9|neptune|0|wait|other|Browser Не відомо IP:127.0.0.1", "neptune", false},
  };
  for (const auto& k : cases) {
    // A new client for each case starts a new session, and so a new module.
    uni::test::TestClient client(server->Port());
    client.Start(k.cookies, k.ua);
    EXPECT_EQ(client.Prop("Info", "caption").get<std::string>(), k.wantPrefix) << k.cookies;
    EXPECT_EQ(client.Boot()["theme"], k.theme) << k.cookies;
    EXPECT_EQ(client.Boot()["big"], k.big) << k.cookies;
  }
  server->Stop();
  std::string log = Log();
  EXPECT_NE(log.find("'abc' is not a valid integer value"), std::string::npos);
  EXPECT_NE(log.find("'x' is not a valid integer value"), std::string::npos);
  EXPECT_EQ(log.find("'2' is not"), std::string::npos);
}

// Closing the main form ends the session at once, and the bill lock its module held goes with it.
namespace {
// The button opens Company and locks bill 2001 through the session's module.
class THoldMain : public uni::TUnimForm {
 public:
  THoldMain() {
    SetName("HoldMain");
    auto* b = new uni::TUnimButton(this);
    b->SetName("bHold");
    b->SetParent(this);
    b->OnClick = [](uni::TUniControl*) {
      TUniMainModule* m = UniMainModule();
      m->Company.Open();
      m->LockRecord(2001, false);
    };
  }
};
// A write of bill 2001's header row on a connection of its own, never committed.
bool CanWriteBill2001() {
  // Opens a separate write connection. The no-op update fails while another transaction locks the
  // row, and the rollback leaves nothing behind.
  fbdata::TpFIBDatabase db;
  fbdata::TpFIBTransaction tr;
  tr.DefaultDatabase = &db;
  tr.TRParams = fbdata::TpFIBTransaction::WriteParams();
  db.DefaultUpdateTransaction = &tr;
  db.DBName = fbdata::testdb::Path();
  db.DBParams = fbdata::testdb::Params();
  db.Open();
  const bool ok = db.Execute("update INVOICE03 set IDKEY=IDKEY where IDKEY=2001");
  if (tr.Active()) tr.Rollback();
  return ok;
}
}  // namespace

TEST_F(ModuleTest, ClosingTheMainFormEndsTheSessionAndReleasesItsBillLock) {
  WriteIni(DemoIni());
  auto server = uni::test::StartFormServer<THoldMain, TUniMainModule>(dir_ + "cgi/");
  uni::test::TestClient client(server->Port());
  client.Start();
  client.Click("bHold");
  EXPECT_FALSE(CanWriteBill2001()) << "the session holds the bill";
  // Closing the main form must answer with terminate.
  auto a = client.Send("close", client.IdOf("HoldMain"));
  EXPECT_TRUE(a.value("terminate", false)) << a.dump();
  bool released = false;
  // Release comes after the reply, so this polls up to 100 times 20 ms.
  for (int i = 0; i < 100 && !(released = CanWriteBill2001()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(released);
  // The ended session is removed from the server's list.
  EXPECT_EQ(server->Sessions().Count(), 0u);
  server->Stop();
}

TEST_F(ModuleTest, ReOpenDataSetsStopsAtTheFirstFailure) {
  fbdata::TpFIBDatabase db;
  fbdata::TpFIBTransaction tr;
  tr.DefaultDatabase = &db;
  tr.TRParams = fbdata::TpFIBTransaction::ReadParams();
  db.DefaultTransaction = &tr;
  db.DBName = fbdata::testdb::Path();
  db.DBParams = fbdata::testdb::Params();
  db.Open();
  fbdata::TpFIBDataSet a("A"), b("B"), c("C");
  int cOpens = 0;
  for (auto* d : {&a, &b, &c}) {
    d->Database = &db;
    d->SelectSQL = "select IDKEY from USERPRIVILAGE";
  }
  c.BeforeOpen = [&](fbdata::TpFIBDataSet&) { ++cOpens; };
  a.Open();
  b.Open();
  c.Open();
  // Earlier opens are reset so that only ReOpenDataSets' own opens are counted.
  cOpens = 0;
  EXPECT_TRUE(ReOpenDataSets({}, false));
  // Null entries are skipped, and each open dataset is reopened once, as the single BeforeOpen
  // call on c shows.
  EXPECT_TRUE(ReOpenDataSets({&a, nullptr, &b, &c}, true));
  EXPECT_EQ(cOpens, 1);

  c.Close();
  cOpens = 0;
  EXPECT_TRUE(ReOpenDataSets({&a, &c}, true));
  EXPECT_FALSE(c.Active()) << "only-open leaves a closed dataset closed";

  c.Open();
  cOpens = 0;
  b.SelectSQL = "select IDKEY from NO_SUCH_TABLE";
  // B fails: the call returns false, A has already been closed and is not reopened, and C is never
  // opened again.
  EXPECT_FALSE(ReOpenDataSets({&a, &b, &c}, false));
  EXPECT_FALSE(a.Active());
  EXPECT_FALSE(b.Active());
  EXPECT_FALSE(c.Active());
  EXPECT_EQ(cOpens, 0);
  std::string log = Log();
  size_t first = log.find("\tReOpen DataSet B ");
  EXPECT_NE(first, std::string::npos) << log;
  // Only the failing dataset logs a line.
  EXPECT_EQ(log.find("ReOpen DataSet", first + 5), std::string::npos) << "one line only";

  a.Open();
  a.Filtered = true;
  // Closing also clears Filtered, and a null entry is skipped.
  EXPECT_TRUE(CloseDataSetList({&a, nullptr}));
  EXPECT_FALSE(a.Active());
  EXPECT_FALSE(a.Filtered);
}

TEST_F(ModuleTest, CopyFieldValuesSkipsByNameInAnyCase) {
  fbdata::TpFIBDatabase db;
  fbdata::TpFIBTransaction tr;
  tr.DefaultDatabase = &db;
  tr.TRParams = fbdata::TpFIBTransaction::ReadParams();
  db.DefaultTransaction = &tr;
  db.DBName = fbdata::testdb::Path();
  db.DBParams = fbdata::testdb::Params();
  db.Open();
  fbdata::TpFIBDataSet src("src"), dst("dst");
  src.Database = dst.Database = &db;
  src.SelectSQL = "select IDKEY, TEXT, cast(null as integer) as IDPARENT, 5 as NOT_IN_TARGET from USERPRIVILAGE where IDKEY = 2";
  dst.SelectSQL = "select IDKEY, TEXT, 7 as IDPARENT from USERPRIVILAGE where IDKEY = 1";
  src.Open();
  dst.Open();
  dst.Edit();
  // The skip list "idkey" matches IDKEY without case, so the target keeps 1. A source field
  // missing from the target, NOT_IN_TARGET, is ignored.
  CopyFieldValues(src, dst, "idkey", false);
  EXPECT_EQ(dst.FieldByName("IDKEY").AsInteger(), 1);
  EXPECT_EQ(dst.FieldByName("TEXT").AsString(), src.FieldByName("TEXT").AsString());
  EXPECT_TRUE(dst.FieldByName("IDPARENT").IsNull()) << "a null travels as null";
  dst.Cancel();
  EXPECT_THROW(CopyFieldValues(src, dst, "", true), std::exception) << "the target must be editing";
  // Controls are enabled again even though the copy threw.
  EXPECT_FALSE(dst.ControlsDisabled());
}
