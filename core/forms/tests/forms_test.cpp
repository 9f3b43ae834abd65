#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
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
#include "platform/net/tests/listener.h"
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

// A venue database on a server that takes the connection and never answers holds a session up only
// as long as the attach limit: the login form comes, the log says why, a login answers "no
// connection".
TEST_F(FormsTest, ADatabaseThatNeverAnswersHoldsTheSessionOnlyAsLongAsTheAttachLimit) {
  using namespace std::chrono_literals;
  nettest::Listener silent;
  struct Restore {
    std::chrono::milliseconds kept = TUniMainModule::AttachLimit;
    ~Restore() { TUniMainModule::AttachLimit = kept; }
  } restore;
  TUniMainModule::AttachLimit = 300ms;
  WriteIni("", "127.0.0.1/" + std::to_string(silent.Port()) + ":/nowhere/pos.fdb");
  TestClient c(server_->Port());
  auto t0 = std::chrono::steady_clock::now();
  c.Start();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  ASSERT_TRUE(c.Has("mPassword"));
  Login(c, "1111");
  EXPECT_EQ(DialogText(c), "no connection");
  EXPECT_NE(Log().find("The database did not answer within 300 ms; the attach is given up"), std::string::npos)
      << Log();
  // With the server gone, the stuck attaches end (refused) before the next test's session starts.
  silent.Close();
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
  // The browser keeps the digits: only Enter goes to the server.
  EXPECT_EQ(c.Prop("mPassword", "keyUpKeys"), json::array({13}));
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

TEST_F(FormsTest, RepeatedWrongPasswordsAreSlowedAndLoggedWithTheAddressButLockNobodyOut) {
  TestClient c(server_->Port());
  c.Start();
  std::vector<std::chrono::milliseconds> took;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    Login(c, "000" + std::to_string(i));
    took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0));
    EXPECT_NE(DialogText(c), "");
    c.AnswerDialog(1);
  }
  EXPECT_GE(took[3].count(), 500);   // the fourth failure in a minute waits half a second
  EXPECT_GE(took[4].count(), 1000);  // the fifth twice that
  std::string log = Log();
  size_t lines = 0;
  for (size_t p = 0; (p = log.find("Login failed: IP 127.0.0.1: ", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 5u) << log;
  EXPECT_NE(log.find("(answer held back 1000 ms)"), std::string::npos) << log;
  // The answer was held back as long as the back-off: a client that waits for it never meets the
  // back-off, and nobody is locked out: a right password logs in.
  Login(c, "1111");
  EXPECT_EQ(c.Prop("MainmForm", "caption"), "Ганна Коваль");
}

namespace {
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}
}  // namespace

TEST(LoginBackOff, TheMessageSaysHowManyWholeSecondsToWait) {
  struct Case {
    int ms;
    const char* text;
  } cases[] = {
      {1, "Забагато невдалих спроб входу. Зачекайте 1 с і спробуйте ще раз."},
      {1000, "Забагато невдалих спроб входу. Зачекайте 1 с і спробуйте ще раз."},
      {1001, "Забагато невдалих спроб входу. Зачекайте 2 с і спробуйте ще раз."},
      {30000, "Забагато невдалих спроб входу. Зачекайте 30 с і спробуйте ще раз."},
  };
  for (const auto& k : cases) EXPECT_EQ(LoginBackOffMessage(std::chrono::milliseconds(k.ms)), k.text) << k.ms;
}

// A guesser with 64 sessions at once from one address that is in back-off: every attempt is
// refused at once with the wait message, the right password among them too, and no password is
// looked at. Another address logs in meanwhile: there is no budget for the whole server.
TEST_F(FormsTest, LoginsFromAnAddressInBackOffAreRefusedAtOnceWithoutLookingAtThePassword) {
  // The second failure in a minute earns ten minutes: longer than any machine takes for the test.
  ResetLoginThrottle({1, std::chrono::minutes(10), std::chrono::minutes(10), std::chrono::minutes(1)});
  const std::string guesser = "127.0.0.29";
  auto checked = [&] { return Count(Log(), "Login failed: IP " + guesser + ": "); };
  {
    TestClient first(server_->Port(), guesser);
    first.Start();
    Login(first, "0000");
    first.AnswerDialog(1);
    // The second failure's answer is held back for the back-off, which starts as soon as the
    // password is found wrong.
    std::thread held([&] {
      try {
        Login(first, "0001");
      } catch (const std::exception&) {
      }
    });
    for (int i = 0; i < 1000 && checked() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server_->Sessions().EndSession(first.Sid());
    held.join();
  }
  ASSERT_EQ(checked(), 2u) << Log();
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<TestClient>(server_->Port(), guesser));
    clients.back()->Start();
  }
  const int right = 17;
  std::vector<std::string> texts(clients.size());
  std::vector<std::chrono::milliseconds> took(clients.size());
  std::vector<std::thread> attempts;
  for (size_t i = 0; i < clients.size(); ++i) {
    attempts.emplace_back([&, i] {
      auto t0 = std::chrono::steady_clock::now();
      Login(*clients[i], static_cast<int>(i) == right ? "1111" : std::to_string(9000 + i));
      took[i] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
      texts[i] = DialogText(*clients[i]);
    });
  }
  for (auto& t : attempts) t.join();
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_TRUE(texts[i].starts_with("Забагато невдалих спроб входу. Зачекайте ")) << i << ": " << texts[i];
    EXPECT_LT(took[i].count(), 60000) << i << ": answered at once, not after the back-off";
    EXPECT_EQ(clients[i]->FormStack(), std::vector<std::string>{"UnimWaiterLogin"}) << i;
  }
  EXPECT_EQ(checked(), 2u) << "a password was looked at";
  TestClient waiter(server_->Port(), "127.0.0.30");
  waiter.Start();
  Login(waiter, "1111");
  EXPECT_EQ(waiter.Prop("MainmForm", "caption"), "Ганна Коваль");
}

namespace {
// The browser's own token, as the login set it ("" when it set none).
std::string DeviceToken(const std::string& cookies) {
  size_t p = cookies.find("_device=");
  if (p == std::string::npos) return {};
  p += 8;
  return cookies.substr(p, cookies.find(';', p) - p);
}
}  // namespace

// All phones of a venue share its router's address. A guesser there (one session, waiting for
// each answer) keeps the address in back-off; a phone that has logged in before is judged by
// itself and logs in every time all the same, while a new phone there is refused during the
// back-off, as every phone was before. The back-off's minute is cut to 3 s here: in any 3 s the
// guesser gets no more PINs looked at than the default rules allow in a minute.
TEST_F(FormsTest, AGuesserOnTheVenuesAddressNeverLocksOutAPhoneThatLoggedInBefore) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  ResetLoginThrottle({3, 20ms, 1500ms, 3000ms});
  const std::string venue = "127.0.0.41";
  const std::string refusal = LoginBackOffMessage(1ms);
  const std::string backOff = refusal.substr(0, refusal.find("Зачекайте"));
  // Failures of the venue's address whose answer was held back at least 600 ms: the back-off runs
  // that long from when the line was written.
  auto longBackOffs = [&] {
    std::istringstream log(Log());
    size_t n = 0;
    for (std::string line; std::getline(log, line);) {
      size_t p = line.find("(answer held back ");
      if (line.find("Login failed: IP " + venue + ": ") != std::string::npos && p != std::string::npos &&
          std::stoi(line.substr(p + 18)) >= 600)
        ++n;
    }
    return n;
  };
  std::string jar;
  // "" when the phone got to the main menu, else what it was told.
  auto phoneLogsIn = [&](TestClient& phone) {
    Login(phone, "1111");
    jar = phone.Cookies();
    return phone.Prop("MainmForm", "caption") == "Ганна Коваль" ? std::string() : DialogText(phone) + " ";
  };
  {
    TestClient phone(server_->Port(), venue);
    phone.Start();
    ASSERT_EQ(phoneLogsIn(phone), "");
    ASSERT_NE(DeviceToken(jar), "");
    phone.Leave();
  }
  std::atomic<bool> stop{false};
  std::vector<Clock::time_point> guesses;  // when each PIN that was looked at was sent
  std::string guesserFailed;
  std::thread guesser([&] {
    try {
      TestClient g(server_->Port(), venue);
      g.Start();
      for (int n = 0; !stop; ++n) {
        const auto sent = Clock::now();
        Login(g, std::to_string(7000 + n));
        const std::string text = DialogText(g);
        g.AnswerDialog(1);
        if (!text.starts_with(backOff)) guesses.push_back(sent);
      }
    } catch (const std::exception& e) {
      guesserFailed = e.what();
    }
  });
  // The known phone logs in every 300 ms for two of the shortened minutes.
  std::vector<std::string> refused;
  int logins = 0;
  for (const auto t0 = Clock::now(); Clock::now() - t0 < 6s; ++logins) {
    TestClient phone(server_->Port(), venue);
    phone.Start(jar);
    if (auto text = phoneLogsIn(phone); !text.empty()) refused.push_back(text);
    phone.Leave();
    std::this_thread::sleep_for(300ms);
  }
  // While a guess is held back for a long back-off: a new phone is refused, the known one is not.
  TestClient known(server_->Port(), venue), fresh(server_->Port(), venue);
  known.Start(jar);
  fresh.Start();
  const size_t seen = longBackOffs();
  for (int i = 0; i < 5000 && longBackOffs() == seen; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_GT(longBackOffs(), seen) << Log();
  Login(fresh, "1111");
  const std::string freshText = DialogText(fresh);
  const std::string knownText = phoneLogsIn(known);
  stop = true;
  guesser.join();
  EXPECT_EQ(guesserFailed, "");
  EXPECT_TRUE(refused.empty()) << refused.size() << " of " << logins << " refused, the first: " << refused.front();
  EXPECT_GE(logins, 5);
  EXPECT_EQ(knownText, "");
  EXPECT_TRUE(freshText.starts_with(backOff)) << freshText;
  EXPECT_EQ(fresh.FormStack(), std::vector<std::string>{"UnimWaiterLogin"});
  size_t worst = 0;
  for (size_t i = 0; i < guesses.size(); ++i) {
    auto end = std::lower_bound(guesses.begin(), guesses.end(), guesses[i] + 3s);
    worst = std::max(worst, static_cast<size_t>(end - guesses.begin()) - i);
  }
  EXPECT_LE(worst, 20u);
  EXPECT_GE(guesses.size(), 8u) << "the guesser was slowed, not stopped";
}

// A phone's own wrong passwords: the free ones leave it known; one that keeps failing earns a
// back-off of its own and is then known no more (its next login makes it known anew, by a new
// token). A phone that passes to another waiter stays known, as hers.
TEST_F(FormsTest, AKnownPhoneThatKeepsFailingIsKnownNoMore) {
  using namespace std::chrono_literals;
  ResetLoginThrottle({3, 20ms, 1000ms, 60000ms});
  const std::string venue = "127.0.0.42";
  std::string jar;
  {
    TestClient phone(server_->Port(), venue);
    phone.Start();
    Login(phone, "1111");
    jar = phone.Cookies();
    phone.Leave();
  }
  const std::string token = DeviceToken(jar);
  ASSERT_EQ(token.size(), 48u);
  struct Case {
    const char* name;
    int wrong;
    const char* password;
    const char* user;
    bool stillKnown;
  } cases[] = {
      {"another waiter on the same phone", 0, "5151", "Шон O'Брайен", true},
      {"three wrong passwords, then the right one", 3, "1111", "Ганна Коваль", true},
      {"two more: a back-off of its own, and forgotten", 2, "1111", "Ганна Коваль", false},
  };
  for (const auto& k : cases) {
    TestClient phone(server_->Port(), venue);
    phone.Start(jar);
    for (int i = 0; i < k.wrong; ++i) {
      Login(phone, "90" + std::to_string(i));
      EXPECT_EQ(DialogText(phone), "Пароль не вірний") << k.name;
      phone.AnswerDialog(1);
    }
    Login(phone, k.password);
    EXPECT_EQ(phone.Prop("MainmForm", "caption"), k.user) << k.name << ": " << DialogText(phone);
    EXPECT_EQ(DeviceToken(phone.Cookies()) == token, k.stillKnown) << k.name;
    EXPECT_EQ(DeviceToken(phone.Cookies()).size(), 48u) << k.name;
    jar = phone.Cookies();
    phone.Leave();
  }
}

// A recorded login road, mutated a few thousand times with a fixed seed: every request gets an
// answer within 10 s, and afterwards a waiter still logs in.
TEST_F(FormsTest, MutatedRequestsFromTheLoginRoadAreAllAnswered) {
  ResetLoginThrottle({3, std::chrono::milliseconds(5), std::chrono::milliseconds(20), std::chrono::milliseconds(60000)});
  std::vector<std::string> ids;
  {
    TestClient road(server_->Port());
    road.Start();
    for (const char* n : {"mPassword", "BLogin", "BCancel", "BSave", "UnimSelectTheme", "UnimSelectLang", "UnimTabPanel1"})
      if (road.Has(n)) ids.push_back(road.IdOf(n));
    Login(road, "1111");
    for (const char* n : {"UnimBitBtn1", "UnimBitBtn2", "UnimBitBtn3", "UnimBitBtn4"})
      if (road.Has(n)) ids.push_back(road.IdOf(n));
  }
  ASSERT_GE(ids.size(), 4u);
  const std::vector<json> road = {
      {{"event", {{"kind", "start"}, {"id", ""}, {"args", {{"touch", true}, {"maxTouchPoints", 5}}}}},
       {"viewport", {{"w", 390}, {"h", 844}}}},
      {{"event", {{"kind", "click"}, {"id", ids[1]}, {"args", json::object()}}},
       {"values", json::array({{{"id", ids[0]}, {"v", "1111"}}})}},
      {{"event", {{"kind", "keyup"}, {"id", ids[0]}, {"args", {{"key", 13}}}}},
       {"values", json::array({{{"id", ids[0]}, {"v", "2222"}}})}},
      {{"event", {{"kind", "click"}, {"id", ids[ids.size() - 1]}, {"args", json::object()}}}},
      {{"event", {{"kind", "dialog"}, {"id", "d1"}, {"args", {{"result", 1}}}}}},
      {{"event", {{"kind", "poll"}, {"id", ""}, {"args", json::object()}}},
       {"sizes", json::array({{{"id", ids[2]}, {"w", 320}, {"h", 44}}})}},
  };
  std::mt19937 rng(20261214);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto randomValue = [&]() -> json {
    switch (pick(9)) {
      case 0: return nullptr;
      case 1: return static_cast<int64_t>(rng()) - (1ll << 31);
      case 2: return -1e308;
      case 3: return std::string(pick(70000), 'x');
      case 4: return "\r\n\t\"<script>" + std::to_string(rng());
      case 5: return json::array({1, "a", nullptr});
      case 6: return json::parse(std::string(60, '[') + std::string(60, ']'));
      case 7: return ids[pick(ids.size())];
      default: return {{"w", "390"}};
    }
  };
  std::function<void(json&)> mutate = [&](json& j) {
    if (!j.is_object() || j.empty()) return;
    auto it = j.begin();
    std::advance(it, static_cast<long>(pick(j.size())));
    switch (pick(4)) {
      case 0: j.erase(it); break;
      case 1: *it = randomValue(); break;
      case 2: mutate(*it); break;
      default: j[std::string(1, static_cast<char>('a' + pick(26)))] = randomValue();
    }
  };
  const std::vector<std::string> kinds = {"click", "keyup", "start", "dialog", "select", "change", "poll", "resize", "",
                                          "enter", "exit", "swipe", "\x01\xff"};
  struct Client {
    std::string sid;
    uint64_t seq = 0;
  };
  std::vector<Client> clients(4);
  auto newSession = [&](Client& cl) {
    uni::test::HttpConnection h(server_->Port());
    h.SetTimeout(10000);
    auto page = h.Request("GET", "/");
    ASSERT_EQ(page.status, 200) << page.body;
    size_t at = page.body.find("\"sid\":\"");
    ASSERT_NE(at, std::string::npos);
    cl.sid = page.body.substr(at + 7, 32);
    cl.seq = 0;
  };
  for (auto& cl : clients) newSession(cl);
  uni::test::HttpConnection http(server_->Port());
  http.SetTimeout(10000);
  int answered = 0;
  for (int i = 0; i < 3000; ++i) {
    Client& cl = clients[pick(clients.size())];
    if (pick(150) == 0) {  // now and then a client starts over
      server_->Sessions().EndSession(cl.sid);
      newSession(cl);
    }
    json body = road[pick(road.size())];
    body["sid"] = cl.sid;
    body["seq"] = ++cl.seq;
    int mutations = static_cast<int>(pick(4));
    for (int m = 0; m < mutations; ++m) {
      if (pick(3) == 0 && body["event"].is_object()) body["event"]["kind"] = kinds[pick(kinds.size())];
      else mutate(pick(2) ? body["event"] : body);
    }
    std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    if (pick(10) == 0 && !text.empty()) {  // a byte-level change as well
      size_t at = pick(text.size());
      switch (pick(3)) {
        case 0: text[at] = static_cast<char>(rng()); break;
        case 1: text.erase(at, 1 + pick(8)); break;
        default: text.insert(at, 1, "{}[],:\"\\"[pick(8)]);
      }
    }
    uni::test::HttpResult r;
    try {
      r = http.Request("POST", "/ajax", text);
    } catch (const std::exception& e) {
      FAIL() << "request " << i << " unanswered within 10 s (" << e.what() << "): " << text.substr(0, 300);
    }
    ASSERT_TRUE(r.status == 200 || r.status == 400 || r.status == 409 || r.status == 413 || r.status == 429)
        << r.status << " for " << text.substr(0, 300);
    ++answered;
    if (!server_->Sessions().Find(cl.sid)) newSession(cl);  // ended by the request (a restart, say)
  }
  EXPECT_EQ(answered, 3000);
  TestClient c(server_->Port());
  c.Start();
  Login(c, "1111");
  EXPECT_EQ(c.Prop("MainmForm", "caption"), "Ганна Коваль");
}

TEST(LoginCookies, ExpireAtMidnightStartingTheFortiethDay) {
  double today = rtl::EncodeDate(2026, 12, 14) + rtl::EncodeTime(15, 30, 0, 0);
  EXPECT_EQ(rtl::FormatDateTime("dd/MM/yyyy hh:nn", LoginCookieExpiry(today)), "23/01/2027 00:00");
}
