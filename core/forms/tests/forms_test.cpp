#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/appfiles.h"
#include "core/captions.h"
#include "core/forms/login.h"
#include "core/forms/mainmenu.h"
#include "core/mainmodule.h"
#include "core/forms/tests/waiterservertest.h"
#include "core/tests/testsupport.h"
#include "platform/data/testdb.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/ui/uisession.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using uni::test::TestClient;

namespace {

// The real server, the real forms and session module, the demo venue's database.
class FormsTest : public WaiterServerTest {
 protected:
  static void SetUpTestSuite() {
    Exec("insert into USERPRIVILAGE (IDKEY, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST) values (95, "
         "'Шон O''Брайен', '5151', 0, 0, 'zvkresource.qel_res_kassazvkresource.qel_res_mw_sale' || ascii_char(13))");
  }
  static void Exec(const std::string& sql) { TestDb().Exec(sql); }
};

}  // namespace

TEST_F(FormsTest, WaiterLogsInAndSeesTheMainMenu) {
  TestClient c(server_->Port());
  c.Start();
  ASSERT_TRUE(c.Has("mPassword"));
  EXPECT_EQ(c.Prop("BLogin", "caption"), "Увійти") << c.Prop("BLogin", "caption");
  // Centred on a 390 x 844 phone.
  EXPECT_EQ(c.Prop("UnimTabPanel1", "left"), 35);
  EXPECT_EQ(c.Prop("UnimTabPanel1", "top"), 212);
  // On a phone held sideways the panel is taller than the screen: its top stays at the form's top.
  TestClient sideways(server_->Port());
  sideways.Start({}, "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0", 844, 390);
  EXPECT_EQ(sideways.Prop("UnimTabPanel1", "left"), 262);
  EXPECT_EQ(sideways.Prop("UnimTabPanel1", "top"), 0);
  Login(c, " 1111 ");
  ASSERT_TRUE(c.Has("UnimBitBtn1"));
  EXPECT_EQ(c.FormStack().back(), "MainmForm");
  EXPECT_EQ(c.Prop("MainmForm", "caption"), "Ганна Коваль");
  EXPECT_EQ(c.Prop("UnimContainerPanel1", "visible"), true);
  EXPECT_EQ(c.Prop("UnimContainerPanel2", "visible"), false);
}

// Without a settings file the server still serves its login page, but no session has a database:
// a login is refused, and nothing is written beside the server but its log.
TEST_F(FormsTest, WithoutSettingsTheLoginAnswersNoConnection) {
  fs::remove(dir_ + "server.ini");
  TestClient c(server_->Port());
  c.Start();
  ASSERT_TRUE(c.Has("mPassword"));
  Login(c, "1111");
  EXPECT_EQ(DialogText(c), "no connection");
  EXPECT_EQ(c.Prop("mPassword", "text"), "");
  EXPECT_EQ(c.FormStack(), std::vector<std::string>{"UnimWaiterLogin"});
  EXPECT_NE(Log().find("Load setting for the database Empty\r\n"), std::string::npos) << Log();
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_TRUE(e.path().filename() == "server.log" || e.path().filename() == "images") << e.path();
}

// Exit on the login form ends the session: the terminate message, the session gone from the
// server, and a new page gets a fresh login form.
TEST_F(FormsTest, ExitEndsTheSession) {
  TestClient c(server_->Port());
  c.Start();
  ASSERT_EQ(server_->Sessions().Count(), 1u);
  json a = c.Click("BCancel");
  EXPECT_TRUE(a.value("terminate", false)) << a.dump();
  EXPECT_EQ(a.value("message", ""), "Веб сесія завершена");
  for (int i = 0; i < 200 && server_->Sessions().Count() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_->Sessions().Count(), 0u);
  EXPECT_TRUE(c.Poll().value("invalid", false));
  TestClient next(server_->Port());
  next.Start();
  EXPECT_TRUE(next.Has("mPassword"));
  EXPECT_NE(next.Sid(), c.Sid());
}

TEST_F(FormsTest, WrongPasswordShowsTheMessageAndClearsTheField) {
  TestClient c(server_->Port());
  c.Start();
  Login(c, "0000");
  EXPECT_NE(DialogText(c), "");
  EXPECT_EQ(c.Prop("mPassword", "text"), "");
  c.AnswerDialog(1);
  // Enter in the password edit logs in like the button.
  c.Send("keyup", c.IdOf("mPassword"), {{"key", 13}}, json::array({{{"id", c.IdOf("mPassword")}, {"v", "2222"}}}));
  EXPECT_EQ(c.Prop("MainmForm", "caption"), "Олег Бондар");
}

TEST_F(FormsTest, SavedSettingsRestartTheSessionWithThem) {
  TestClient c(server_->Port());
  c.Start();
  json a = c.Send("click", c.IdOf("BSave"), json::object(),
                  json::array({{{"id", c.IdOf("UnimSelectLang")}, {"v", 2}}, {{"id", c.IdOf("UnimSelectMode")}, {"v", 1}}}));
  EXPECT_TRUE(a.value("restart", false)) << a.dump();
  std::string cookies;
  for (const auto& k : a["cookies"]) cookies += k["name"].get<std::string>() + "=" + k["value"].get<std::string>() + "; ";
  EXPECT_NE(cookies.find("_lang=2"), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("_view=1"), std::string::npos) << cookies;
  TestClient next(server_->Port());
  next.Start(cookies);
  EXPECT_EQ(next.Boot()["big"], true);
  EXPECT_EQ(next.Prop("UnimSelectLang", "itemIndex"), 2);
  CaptionContext hungarian;
  hungarian.CurrentLang = 2;
  EXPECT_EQ(next.Prop("BLogin", "caption").get<std::string>(), GetLangCaption(hungarian, "enter"));
}

TEST_F(FormsTest, StockTerminalShowsTheStockButtonsAndRefusesMissingRights) {
  WriteIni("POSVemlaSelvora=vemla\n");
  TestClient c(server_->Port());
  c.Start();
  Login(c, "3333");
  EXPECT_EQ(c.Prop("UnimContainerPanel1", "visible"), false);
  for (const char* p : {"UnimContainerPanel2", "UnimContainerPanel3", "UnimContainerPanel4"})
    EXPECT_EQ(c.Prop(p, "visible"), true) << p;
  c.Click("UnimBitBtn4");  // write-offs: the clerk has no such right
  std::string text = DialogText(c);
  EXPECT_NE(text.find("[") , std::string::npos) << text;
}

TEST_F(FormsTest, WaiterButtonsNeedAnOpenShift) {
  WriteIni("Qel_terminal_name=no such terminal\n");
  TestClient c(server_->Port());
  c.Start();
  Login(c, "1111");
  c.Click("UnimBitBtn1");
  EXPECT_FALSE(DialogText(c).empty());
  std::string caption;
  {
    CaptionContext ctx;
    ctx.CurrentLang = 1;
    caption = GetLangCaption(ctx, "opensaleshiftnotfound");
  }
  EXPECT_EQ(DialogText(c), caption);
}

TEST_F(FormsTest, OpenBillsOfAWaiterWhoseNameHasAnApostrophe) {
  Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDCASHJORNAL, XF_TABLE, XF_CHAIR, IDSAVE, USERNAME, SALEAMOUNT, IDCLASS) "
       "values (9500, 9500, 1001, 11, 5, 0, 'Шон O''Брайен', 10, 1)");
  TestClient c(server_->Port());
  c.Start();
  Login(c, "5151");
  c.Click("UnimBitBtn3");
  EXPECT_EQ(DialogText(c), "") << "no error for the name";
  const std::string log = Log();
  EXPECT_EQ(log.find("ReOpen DataSet ActiveBills"), std::string::npos) << log;
}

TEST(LoginCookies, ExpireAtMidnightStartingTheFortiethDay) {
  double today = rtl::EncodeDate(2026, 12, 14) + rtl::EncodeTime(15, 30, 0, 0);
  EXPECT_EQ(rtl::FormatDateTime("dd/MM/yyyy hh:nn", LoginCookieExpiry(today)), "23/01/2027 00:00");
}
