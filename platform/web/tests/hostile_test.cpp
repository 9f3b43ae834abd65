// Requests no browser of ours sends, against the real server on loopback: each is answered
// plainly (or refused), nothing of it reaches a user as a library's text or the log as a forged
// line, and the server goes on answering.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/web/http/server.h"
#include "platform/web/session/throttle.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
using uni::test::HttpConnection;
using uni::test::TestClient;

namespace {

class THostileMain : public uni::TUnimForm {
 public:
  THostileMain() {
    SetName("Main");
    auto* ed = new uni::TUnimEdit(this);
    ed->SetName("edCode");
    ed->SetParent(this);
    ed->SetMaxLength(10);
    ed->OnKeyUp = [](uni::TUniControl*, int) {};
    auto* lbl = new uni::TUnimLabel(this);
    lbl->SetName("lblCode");
    lbl->SetParent(this);
    auto* b = new uni::TUnimButton(this);
    b->SetName("bCopy");
    b->SetParent(this);
    b->OnClick = [ed, lbl](uni::TUniControl*) { lbl->SetCaption(ed->Text()); };
    auto* ask = new uni::TUnimButton(this);
    ask->SetName("bAsk");
    ask->SetParent(this);
    ask->OnClick = [](uni::TUniControl*) { uni::ShowMessage("Wait for me"); };
  }
};

// Records, on destruction, the session whose worker destroyed it.
class TRecordingModule : public uni::TUniGUIMainModule {
 public:
  ~TRecordingModule() override {
    std::lock_guard l(mu);
    uni::Session* s = uni::CurrentSession();
    destroyed.insert(s ? s->Id() : std::string("not on a worker"));
  }
  static bool Destroyed(const std::string& sid) {
    std::lock_guard l(mu);
    return destroyed.count(sid) > 0;
  }
  static inline std::mutex mu;
  static inline std::set<std::string> destroyed;
};

class THostileLogin : public uni::TUnimLoginForm {
 public:
  THostileLogin() {
    SetName("Login");
    auto* b = new uni::TUnimButton(this);
    b->SetName("bLogin");
    b->SetParent(this);
    b->SetModalResult(uni::mrOk);
  }
};

const std::string kUnavailable = "Сервер не доступний. Спробуйте пізніше";

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uni::RegisteredClasses() = {};
    uni::RegisterAppFormClass<THostileMain>();
  }
  void TearDown() override { server.reset(); }

  void StartServer(const std::function<void(uni::WebConfig&)>& adjust = {}) {
    uni::WebConfig c = uni::test::TestServerConfig(::testing::TempDir() + "hostile-cgi/");
    c.unavailableMessage = kUnavailable;
    c.moduleFactory = [] { return std::make_unique<uni::TUniGUIMainModule>(); };
    c.log = [this](std::string_view s) {
      std::lock_guard l(logMu);
      logs.emplace_back(s);
    };
    if (adjust) adjust(c);
    server = uni::test::StartTestServer(std::move(c));
  }
  std::vector<std::string> Logs() {
    std::lock_guard l(logMu);
    return logs;
  }
  // The server still answers, on a connection of its own.
  void ExpectAlive(const std::string& what) {
    HttpConnection h(server->Port());
    EXPECT_EQ(h.Request("GET", "/favicon.svg").status, 200) << what;
  }
  std::string AjaxBody(const std::string& sid, uint64_t seq, const std::string& rest) {
    return "{\"sid\":\"" + sid + "\",\"seq\":" + std::to_string(seq) + "," + rest + "}";
  }

  std::unique_ptr<uni::WebServer> server;
  std::mutex logMu;
  std::vector<std::string> logs;
};

TEST_F(HostileTest, MalformedRequestsGetAPlainBadRequestAndTheServerGoesOn) {
  StartServer();
  TestClient c(server->Port());
  c.Start();
  const std::string click = "\"event\":{\"id\":\"" + c.IdOf("bCopy") + "\",\"kind\":\"click\"}";
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"args nested 50 000 deep", AjaxBody(c.Sid(), 2, "\"event\":{\"kind\":\"poll\",\"args\":{\"x\":" + deep + "}}")},
      {"values nested 65 deep", AjaxBody(c.Sid(), 2, click + ",\"values\":" + std::string(65, '[') + std::string(65, ']'))},
      {"viewport width as text", AjaxBody(c.Sid(), 2, click + ",\"viewport\":{\"w\":\"390\",\"h\":844}")},
      {"size as text", AjaxBody(c.Sid(), 2, click + ",\"sizes\":[{\"id\":\"x\",\"w\":\"1\"}]")},
      {"not JSON", "{\"sid\":"},
      {"no event", AjaxBody(c.Sid(), 2, "\"values\":[]")},
  };
  for (const auto& k : cases) {
    HttpConnection h(server->Port());
    auto r = h.Request("POST", "/ajax", k.body);
    EXPECT_EQ(r.status, 400) << k.name;
    EXPECT_EQ(r.body, R"({"error":"bad request"})") << k.name;
    ExpectAlive(k.name);
  }
  // Nesting within the limit is an ordinary request.
  json a = c.Send("poll", "", {{"x", json::parse(std::string(20, '[') + std::string(20, ']'))}});
  EXPECT_FALSE(a.value("invalid", false));
  for (const auto& line : Logs()) EXPECT_EQ(line.find("json.exception"), std::string::npos) << line;

  // A value of the wrong type deep in an event: the user reads "Bad request", the log the detail.
  c.Send("keyup", c.IdOf("edCode"), {{"key", "Enter"}});
  EXPECT_EQ(c.Alerts(), std::vector<std::string>{"Bad request"});
  bool logged = false;
  for (const auto& line : Logs()) logged |= line.starts_with("Bad request: ") && line.find("type_error") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(HostileTest, HttpManners) {
  StartServer();
  const size_t sessions = server->Sessions().Count();
  struct Case {
    const char* request;
    int status;
  } cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
      {"HEAD / HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"HEAD /favicon.svg HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
  };
  for (const auto& k : cases) {
    HttpConnection h(server->Port());
    auto r = h.Raw(k.request);
    EXPECT_EQ(r.status, k.status) << k.request;
    ExpectAlive(k.request);
  }
  HttpConnection h(server->Port());
  auto head = h.Raw("HEAD /favicon.svg HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_GT(std::stoul(head.headers["content-length"]), 0u);
  EXPECT_EQ(h.Request("GET", "/favicon.svg").status, 200);  // the same connection: no stray body before it
  EXPECT_EQ(server->Sessions().Count(), sessions);            // HEAD / made no session
}

TEST_F(HostileTest, ClientTextsReachTheLogEscapedCutAndRateLimited) {
  StartServer();
  TestClient c(server->Port());
  c.Start();
  c.Send("click", "c1\r\n14.12.2026\t10:00:00\tLogin: 1111 Admin", json::object());
  auto lines = Logs();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("c1\\x0d\\x0a14.12.2026\\x0910:00:00"), std::string::npos) << lines.back();
  for (int i = 0; i < 30; ++i) c.Send(std::string(200000, 'k'), std::string(200000, 'i'));
  size_t bytes = 0, refused = 0;
  for (const auto& line : Logs()) {
    bytes += line.size();
    refused += line.starts_with("Refused");
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  }
  EXPECT_LT(bytes, 20000u);
  EXPECT_EQ(refused, 20u);
  EXPECT_EQ(Logs().back(), "Further refused events of this session are not logged for a minute");
}

TEST_F(HostileTest, AnEditsMaxLengthHoldsOnTheServer) {
  StartServer();
  TestClient c(server->Port());
  c.Start();
  c.Send("click", c.IdOf("bCopy"), json::object(), json::array({{{"id", c.IdOf("edCode")}, {"v", "1111" + std::string(65536, '7')}}}));
  EXPECT_EQ(c.Prop("lblCode", "caption"), "1111777777");
  c.Send("click", c.IdOf("bCopy"), json::object(), json::array({{{"id", c.IdOf("edCode")}, {"v", "Ґанна-Ґанна-Ґанна"}}}));
  EXPECT_EQ(c.Prop("lblCode", "caption"), "Ґанна-Ґанн");
}

TEST_F(HostileTest, SessionsAreCappedPerAddress) {
  StartServer([](uni::WebConfig& c) { c.maxSessionsPerAddress = 3; });
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<TestClient>(server->Port()));
    clients.back()->Start();
  }
  HttpConnection h(server->Port());
  auto r = h.Request("GET", "/");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, kUnavailable);
  EXPECT_EQ(server->Sessions().Count(), 3u);
  // One ending makes room again.
  server->Sessions().EndSession(clients[0]->Sid());
  EXPECT_EQ(h.Request("GET", "/").status, 200);
}

// A new page at a cap of sessions: a session whose user logged in never gives way; of those that
// did not, the oldest of the address holding the most does, or at the address's own cap the
// address's oldest; only when none can is the page refused.
TEST_F(HostileTest, ANewPageAtACapEndsASessionThatNeverLoggedInOrIsRefused) {
  uni::RegisterLoginFormClass<THostileLogin>();
  struct Existing {
    const char* from;
    bool loggedIn;
  };
  struct Case {
    const char* name;
    size_t total, notLoggedIn, perAddress;
    std::vector<Existing> before;
    const char* from;  // of the new page
    int status;
    int gaveWay;  // index into `before`, -1 none
  } cases[] = {
      {"every session logged in: the server is full", 3, 3, 64,
       {{"127.0.4.1", true}, {"127.0.4.2", true}, {"127.0.4.3", true}}, "127.0.4.9", 503, -1},
      {"the server is full: the one not logged in gives way", 3, 3, 64,
       {{"127.0.4.1", true}, {"127.0.4.2", false}, {"127.0.4.3", true}}, "127.0.4.9", 200, 1},
      {"too many not logged in: the address holding the most gives way", 10, 3, 64,
       {{"127.0.4.1", false}, {"127.0.4.2", false}, {"127.0.4.2", false}, {"127.0.4.3", true}}, "127.0.4.9", 200, 1},
      {"too many not logged in, one an address: the oldest gives way", 10, 3, 64,
       {{"127.0.4.1", true}, {"127.0.4.2", false}, {"127.0.4.3", false}, {"127.0.4.4", false}}, "127.0.4.9", 200, 1},
      {"an address at its cap: its oldest not logged in gives way", 10, 5, 2,
       {{"127.0.4.2", false}, {"127.0.4.1", true}, {"127.0.4.1", false}, {"127.0.4.2", false}}, "127.0.4.1", 200, 2},
      {"an address at its cap with every session logged in is refused, nobody gives way", 10, 3, 2,
       {{"127.0.4.2", false}, {"127.0.4.1", true}, {"127.0.4.1", true}}, "127.0.4.1", 503, -1},
  };
  for (const auto& k : cases) {
    StartServer([&](uni::WebConfig& c) {
      c.maxSessions = k.total;
      c.maxSessionsNotLoggedIn = k.notLoggedIn;
      c.maxSessionsPerAddress = k.perAddress;
    });
    std::vector<std::unique_ptr<TestClient>> before;
    for (const auto& e : k.before) {
      before.push_back(std::make_unique<TestClient>(server->Port(), e.from));
      before.back()->Start();
      if (e.loggedIn) before.back()->Click("bLogin");
    }
    auto page = HttpConnection(server->Port(), k.from).Request("GET", "/");
    EXPECT_EQ(page.status, k.status) << k.name << ": " << page.body;
    if (k.status == 503) {
      EXPECT_EQ(page.body, kUnavailable) << k.name;
    }
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(before[i]->Poll().value("invalid", false), static_cast<int>(i) == k.gaveWay) << k.name << ", session " << i;
    server.reset();
  }
}

// A venue's phones share its router's address: 64 login pages left open there (the default cap of
// an address) never keep a waiter from a new page; the oldest of them makes room.
TEST_F(HostileTest, SixtyFourOpenLoginPagesOnOneAddressMakeRoomForTheNext) {
  uni::RegisterLoginFormClass<THostileLogin>();
  StartServer([](uni::WebConfig& c) { c.logSessionCreate = false; });
  const std::string venue = "127.0.4.64";
  std::vector<std::unique_ptr<TestClient>> pages;
  for (int i = 0; i < 64; ++i) {
    pages.push_back(std::make_unique<TestClient>(server->Port(), venue));
    pages.back()->Start();
  }
  TestClient next(server->Port(), venue);
  ASSERT_NO_THROW(next.Start());
  next.Click("bLogin");
  EXPECT_EQ(next.FormStack(), std::vector<std::string>{"Main"});
  EXPECT_TRUE(pages[0]->Poll().value("invalid", false));
  for (size_t i = 1; i < pages.size(); ++i) EXPECT_FALSE(pages[i]->Poll().value("invalid", false)) << i;
}

// Many pages at once past the cap of sessions not logged in, while their sessions are still
// starting: a session may give way before its own page is served. Every page is served or
// refused with the unavailable message, never answered as a failure.
TEST_F(HostileTest, PagesAtOncePastTheCapAreServedOrRefusedNeverFailed) {
  uni::RegisterLoginFormClass<THostileLogin>();
  StartServer([](uni::WebConfig& c) {
    c.logSessionCreate = false;
    c.maxSessionsNotLoggedIn = 10;
    // A module that takes a while, as one that attaches to the database does.
    c.moduleFactory = [] {
      std::this_thread::sleep_for(50ms);
      return std::make_unique<uni::TUniGUIMainModule>();
    };
  });
  std::mutex mu;
  std::map<int, int> statuses;
  std::vector<std::string> odd;
  std::vector<std::thread> loads;
  for (int t = 0; t < 40; ++t) {
    loads.emplace_back([&, t] {
      HttpConnection h(server->Port(), "127.0.3." + std::to_string(t % 8 + 1));
      h.SetTimeout(30000);
      for (int i = 0; i < 5; ++i) {
        auto r = h.Request("GET", "/");
        std::lock_guard l(mu);
        ++statuses[r.status];
        if (r.status != 200 && r.body != kUnavailable) odd.push_back(std::to_string(r.status) + " " + r.body);
      }
    });
  }
  for (auto& t : loads) t.join();
  EXPECT_EQ(statuses[200] + statuses[503], 200) << "500: " << statuses[500];
  EXPECT_GT(statuses[200], 0);
  EXPECT_TRUE(odd.empty()) << odd.front();
  EXPECT_LE(server->Sessions().CountNotLoggedIn(), 10u);
  ExpectAlive("after the pages");
}

// Pages from forty addresses as fast as they come, none of which logs in, against the default
// caps: every page is served, and no waiter is locked out - neither those logged in before, nor
// one on the login form since before, nor one who comes after.
TEST_F(HostileTest, AFloodOfSessionsThatNeverLogInLocksNoWaiterOut) {
  uni::RegisterLoginFormClass<THostileLogin>();
  StartServer([](uni::WebConfig& c) { c.logSessionCreate = false; });
  const uint16_t port = server->Port();
  std::vector<std::unique_ptr<TestClient>> working;
  for (int i = 1; i <= 5; ++i) {
    working.push_back(std::make_unique<TestClient>(port, "127.0.5." + std::to_string(i)));
    working.back()->Start();
    working.back()->Click("bLogin");
  }
  TestClient early(port, "127.0.6.1");
  early.Start();
  std::atomic<int> served{0};
  std::mutex failedMu;
  std::vector<std::string> failed;
  std::vector<std::thread> flood;
  for (int t = 0; t < 8; ++t) {
    flood.emplace_back([&, t] {
      std::vector<std::unique_ptr<HttpConnection>> from;
      for (int a = 0; a < 5; ++a) from.push_back(std::make_unique<HttpConnection>(port, "127.1.0." + std::to_string(t * 5 + a + 1)));
      for (int round = 0; round < 30; ++round) {
        for (auto& h : from) {
          try {
            auto r = h->Request("GET", "/");
            if (r.status == 200) {
              ++served;
              continue;
            }
            std::lock_guard l(failedMu);
            failed.push_back(std::to_string(r.status) + " " + r.body);
          } catch (const std::exception& e) {
            std::lock_guard l(failedMu);
            failed.push_back(e.what());
          }
        }
      }
    });
  }
  for (auto& t : flood) t.join();
  EXPECT_EQ(served.load(), 1200);
  EXPECT_TRUE(failed.empty()) << failed.front();
  EXPECT_LE(server->Sessions().CountNotLoggedIn(), 200u);
  for (auto& w : working) EXPECT_FALSE(w->Poll().value("invalid", false));
  early.Click("bLogin");
  EXPECT_EQ(early.FormStack(), std::vector<std::string>{"Main"});
  TestClient late(port, "127.0.6.2");
  late.Start();
  ASSERT_TRUE(late.Has("bLogin"));
  late.Click("bLogin");
  EXPECT_EQ(late.FormStack(), std::vector<std::string>{"Main"});
}

TEST_F(HostileTest, ASessionThatNeverLogsInEndsAfterItsOwnShortIdleTime) {
  uni::RegisterLoginFormClass<THostileLogin>();
  StartServer([](uni::WebConfig& c) {
    c.loginIdleTimeout = 1000ms;
    c.reaperInterval = 50ms;
  });
  TestClient idle(server->Port()), user(server->Port());
  idle.Start();
  user.Start();
  user.Click("bLogin");
  ASSERT_EQ(user.FormStack(), std::vector<std::string>{"Main"});
  for (int i = 0; i < 300 && server->Sessions().Count() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server->Sessions().Count(), 1u);
  EXPECT_TRUE(idle.Poll().value("invalid", false));
  EXPECT_FALSE(user.Poll().value("invalid", false));
}

// True when the server closes the connection (or resets it) within `ms`, without an answer.
bool ClosedWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char b;
  ssize_t n = recv(fd, &b, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool SendAll(int fd, const std::string& text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// The first line of the answer on `fd` ("" when the connection closes without one).
std::string StatusLine(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string in;
  char buf[512];
  while (in.find("\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return "";
    in.append(buf, static_cast<size_t>(n));
  }
  return in.substr(0, in.find("\r\n"));
}

// Both ends of every connection of a test live in this process.
void RaiseFileLimit(rlim_t want) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= want) return;
  r.rlim_cur = std::min(want, r.rlim_max);
  setrlimit(RLIMIT_NOFILE, &r);
}

// At a cap of connections, who gives way to a new one: of the connections still waiting for a
// whole request, the one silent longest (here the oldest, as each sent its part when it came), of
// the new one's own address first, else of all; a connection whose request is being answered
// never does, and when every one is, the new connection is closed instead.
TEST(ConnectionCaps, TheOldestConnectionWaitingForARequestGivesWayToANewOne) {
  struct Held {
    const char* from;
    bool busy;  // its request is being answered
  };
  struct Case {
    const char* name;
    std::vector<Held> before;
    const char* from;  // of the new connection
    int gaveWay;       // index into `before`; -1: the new one is closed
  } cases[] = {
      {"an address full of waiting ones: its oldest", {{"127.0.9.1", false}, {"127.0.9.1", false}, {"127.0.9.1", false}},
       "127.0.9.1", 0},
      {"an address full: its oldest waiting one, not the busy one", {{"127.0.9.1", true}, {"127.0.9.1", false}, {"127.0.9.1", false}},
       "127.0.9.1", 1},
      {"an address full of busy ones: the new one is closed", {{"127.0.9.1", true}, {"127.0.9.1", true}, {"127.0.9.1", true}},
       "127.0.9.1", -1},
      {"the server full: the oldest of all",
       {{"127.0.9.1", false}, {"127.0.9.2", false}, {"127.0.9.2", false}, {"127.0.9.3", false}, {"127.0.9.3", false}},
       "127.0.9.4", 0},
      {"the server full: one of the new one's own address first",
       {{"127.0.9.1", false}, {"127.0.9.2", false}, {"127.0.9.2", false}, {"127.0.9.3", false}, {"127.0.9.3", false}},
       "127.0.9.3", 3},
      {"the server full: busy ones are passed over",
       {{"127.0.9.1", true}, {"127.0.9.1", true}, {"127.0.9.2", true}, {"127.0.9.2", false}, {"127.0.9.3", false}},
       "127.0.9.1", 3},
      {"the server full of busy ones: the new one is closed",
       {{"127.0.9.1", true}, {"127.0.9.2", true}, {"127.0.9.2", true}, {"127.0.9.3", true}, {"127.0.9.3", true}},
       "127.0.9.4", -1},
  };
  for (const auto& k : cases) {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<uni::http::Responder> holding;
    uni::http::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.maxConnections = 5;
    o.maxConnectionsPerAddress = 3;
    uni::http::Server server(o, [&](uni::http::Request&& request, uni::http::Responder respond) {
      if (request.target == "/hold") {
        std::lock_guard l(mu);
        holding.push_back(std::move(respond));
        cv.notify_all();
        return;
      }
      uni::http::Response r;
      r.body = "now";
      respond(std::move(r));
    });
    // A responder keeps its connection, which must not outlive the server: dropped first.
    struct Drop {
      std::mutex& mu;
      std::vector<uni::http::Responder>& held;
      ~Drop() {
        std::lock_guard l(mu);
        held.clear();
      }
    } drop{mu, holding};
    server.Start();
    std::vector<int> fds;
    size_t busy = 0;
    for (const auto& h : k.before) {
      int fd = uni::test::ConnectLoopback(server.Port(), h.from);
      fds.push_back(fd);
      if (h.busy) {
        ASSERT_TRUE(SendAll(fd, "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::unique_lock l(mu);
        ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return holding.size() == busy + 1; })) << k.name;
        ++busy;
      } else {
        ASSERT_TRUE(SendAll(fd, "GET /hold HTTP/1.1\r\nHost: x\r\n"));  // never finished
      }
    }
    int fresh = uni::test::ConnectLoopback(server.Port(), k.from);
    ASSERT_TRUE(SendAll(fresh, "GET /now HTTP/1.1\r\nHost: x\r\n\r\n"));
    if (k.gaveWay >= 0) {
      EXPECT_EQ(StatusLine(fresh, 10000), "HTTP/1.1 200 OK") << k.name;
      EXPECT_TRUE(ClosedWithin(fds[k.gaveWay], 10000)) << k.name;
    } else {
      EXPECT_TRUE(ClosedWithin(fresh, 10000)) << k.name;
    }
    for (size_t i = 0; i < fds.size(); ++i)
      if (static_cast<int>(i) != k.gaveWay) {
        EXPECT_FALSE(ClosedWithin(fds[i], 0)) << k.name << ", connection " << i;
      }
    // The busy ones get their answers.
    {
      std::lock_guard l(mu);
      for (auto& respond : holding) {
        uni::http::Response r;
        r.body = "held";
        respond(std::move(r));
      }
    }
    for (size_t i = 0; i < fds.size(); ++i)
      if (k.before[i].busy) {
        EXPECT_EQ(StatusLine(fds[i], 10000), "HTTP/1.1 200 OK") << k.name << ", connection " << i;
      }
    for (int fd : fds) close(fd);
    close(fresh);
    server.Stop();
  }
}

// A slow-loris wave against the default caps (200 connections an address, 2 000 in all): 2 100
// connections held half open from ten addresses. A request from an address not seen before is
// answered, and so is a whole one from an address of the wave.
TEST_F(HostileTest, HalfOpenConnectionsNeverKeepAFreshAddressOut) {
  RaiseFileLimit(8192);
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur < 4600) GTEST_SKIP() << "needs 4 600 file handles, has " << r.rlim_cur;
  StartServer();
  std::vector<int> held;
  for (int i = 0; i < 210; ++i)
    for (int a = 1; a <= 10; ++a) {
      int fd = uni::test::ConnectLoopback(server->Port(), "127.0.7." + std::to_string(a));
      held.push_back(fd);
      ASSERT_TRUE(SendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n"));
    }
  // Each address's ten over its cap push out ten of its own: then all of the wave is in.
  auto closed = [&] {
    int n = 0;
    for (int fd : held) n += ClosedWithin(fd, 0);
    return n;
  };
  for (int i = 0; i < 1000 && closed() < 100; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_GE(closed(), 100);
  auto status = [&](const std::string& from) {
    try {
      HttpConnection h(server->Port(), from);
      h.SetTimeout(10000);
      return h.Request("GET", "/favicon.svg").status;
    } catch (const std::exception&) {
      return 0;  // closed without an answer
    }
  };
  EXPECT_EQ(status("127.0.8.1"), 200);
  EXPECT_EQ(status("127.0.7.1"), 200);
  for (int fd : held) close(fd);
}

// A phone on a slow network sends its request over 2 s while idle connections flood in: from its
// own address (as behind the venue's router), or from fresh addresses all over. At the caps the
// flood's connections, silent since they came, give way, never the phone's, which is still
// sending: it is answered.
TEST(ConnectionCaps, ARequestArrivingSlowlyIsAnsweredWhileIdleConnectionsFloodIn) {
  RaiseFileLimit(8192);
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < 4096) GTEST_SKIP() << "needs 4 096 file handles, has " << lim.rlim_cur;
  struct Case {
    const char* name;
    bool ownAddress;
    int perSecond;
  } cases[] = {
      {"400 a second from the phone's own address", true, 400},
      {"1 200 a second from fresh addresses", false, 1200},
  };
  const std::string phoneAddress = "127.0.10.1";
  for (const auto& k : cases) {
    uni::http::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.maxConnections = 400;
    o.maxConnectionsPerAddress = 100;
    uni::http::Server server(o, [](uni::http::Request&&, uni::http::Responder respond) {
      uni::http::Response r;
      r.body = "now";
      respond(std::move(r));
    });
    server.Start();
    std::atomic<bool> done{false};
    std::vector<int> flood;
    std::thread flooder([&] {
      // Paced, never in bursts: a flooder held up by a busy machine skips what it missed.
      const auto period = std::chrono::microseconds(1000000 / k.perSecond);
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; !done; ++i) {
        const std::string from =
            k.ownAddress ? phoneAddress : "127.11." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250 + 1);
        try {
          flood.push_back(uni::test::ConnectLoopback(server.Port(), from));
        } catch (const std::exception&) {
        }
        next = std::max(next + period, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
      }
    });
    // The flood fills the caps first; the phone's connection then lives longer than any of the
    // flood's stays.
    std::this_thread::sleep_for(500ms);
    int phone = uni::test::ConnectLoopback(server.Port(), phoneAddress);
    const std::string request = "GET /now HTTP/1.1\r\nHost: x\r\nUser-Agent: a phone on a slow network\r\n\r\n";
    const size_t pieces = 100;
    bool sent = true;
    for (size_t i = 0; i < pieces && sent; ++i) {
      size_t from = request.size() * i / pieces, to = request.size() * (i + 1) / pieces;
      if (to > from) sent = SendAll(phone, request.substr(from, to - from));
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(sent) << k.name << ": cut while sending";
    EXPECT_EQ(StatusLine(phone, 10000), "HTTP/1.1 200 OK") << k.name;
    done = true;
    flooder.join();
    EXPECT_GT(flood.size(), static_cast<size_t>(o.maxConnections)) << k.name << ": the flood reached the cap";
    for (int fd : flood) close(fd);
    close(phone);
    server.Stop();
  }
}

// The end event a page sends as it goes away for good: the session ends at once, on its worker,
// even while one of its handlers waits for the browser, and the answer comes once its module is
// gone. Only a well-formed request naming a live session ends anything, and only that session.
TEST_F(HostileTest, APageThatGoesAwayEndsItsSession) {
  // A short ajax time-out bounds the wait for requests an end beacon says are still to come.
  StartServer([](uni::WebConfig& c) {
    c.moduleFactory = [] { return std::make_unique<TRecordingModule>(); };
    c.ajaxTimeout = 1500ms;
  });
  TestClient resting(server->Port()), waiting(server->Port()), ahead(server->Port()), bystander(server->Port());
  resting.Start();
  waiting.Start();
  ahead.Start();
  bystander.Start();
  waiting.Click("bAsk");
  ASSERT_NE(waiting.TopDialog(), nullptr);
  auto end = [](const std::string& sid, const std::string& seq) {
    return "{\"sid\":\"" + sid + "\"," + seq + "\"event\":{\"id\":\"\",\"kind\":\"end\",\"args\":{}}}";
  };
  auto next = [](const TestClient& c) { return "\"seq\":" + std::to_string(c.Seq() + 1) + ","; };
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* answer;  // the key the answer carries
    TestClient* ends;
  } cases[] = {
      {"no sequence number", end(resting.Sid(), ""), 400, "error", nullptr},
      {"an unknown session", end(std::string(32, '0'), "\"seq\":9,"), 200, "invalid", nullptr},
      {"a session at rest", end(resting.Sid(), next(resting)), 200, "ended", &resting},
      {"a session waiting for a message box, with an old sequence number", end(waiting.Sid(), "\"seq\":1,"), 200, "ended", &waiting},
      // Requests 2 to 49 never come: the session ends after the ajax time-out all the same.
      {"a sequence number far ahead", end(ahead.Sid(), "\"seq\":50,"), 200, "ended", &ahead},
      {"a session already ended", end(resting.Sid(), "\"seq\":10,"), 200, "invalid", nullptr},
  };
  for (const auto& k : cases) {
    HttpConnection h(server->Port());
    h.SetTimeout(10000);
    auto r = h.Request("POST", "/ajax", k.body);
    EXPECT_EQ(r.status, k.status) << k.name;
    EXPECT_TRUE(json::parse(r.body).contains(k.answer)) << k.name << ": " << r.body;
    if (k.ends) {
      EXPECT_TRUE(TRecordingModule::Destroyed(k.ends->Sid())) << k.name;
      EXPECT_TRUE(k.ends->Poll().value("invalid", false)) << k.name;
    }
  }
  EXPECT_FALSE(bystander.Poll().value("invalid", false));
  EXPECT_EQ(server->Sessions().Count(), 1u);
}

using ThrottleClock = uni::FailureThrottle::Clock;

// The rules of the login back-off, on a clock of the test's own.
TEST(FailureThrottle, AKeyInBackOffIsRefusedBeforeAnythingIsChecked) {
  uni::FailureThrottle t({3, 500ms, 30000ms, 60000ms});
  const auto t0 = ThrottleClock::now();
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  const std::vector<std::string> mine = {"ip a", "session 1"};
  for (int i = 0; i < 3; ++i) {  // three failures a minute are free
    auto a = t.Begin(mine, at(2 * i));
    ASSERT_TRUE(a.admitted);
    EXPECT_EQ(t.Failed(a, at(2 * i + 1)).count(), 0);
  }
  // The fourth earns half a second; attempts made while it is checked already meet the back-off,
  // from the address's other sessions too.
  auto fourth = t.Begin(mine, at(6));
  ASSERT_TRUE(fourth.admitted);
  auto parallel = t.Begin({"ip a", "session 2"}, at(7));
  EXPECT_FALSE(parallel.admitted);
  EXPECT_EQ(parallel.wait.count(), 499);
  // The back-off runs from the failure.
  EXPECT_EQ(t.Failed(fourth, at(100)).count(), 500);
  EXPECT_FALSE(t.Begin({"ip a", "session 2"}, at(599)).admitted);
  EXPECT_FALSE(t.Begin({"ip b", "session 1"}, at(599)).admitted) << "the session's own back-off";
  auto elsewhere = t.Begin({"ip b", "session 2"}, at(599));
  EXPECT_TRUE(elsewhere.admitted) << "another address, another session";
  t.Succeeded(elsewhere);
  // Refused attempts counted nothing: once the back-off is over, a right password is checked,
  // and its success takes its own count back.
  auto right = t.Begin(mine, at(600));
  ASSERT_TRUE(right.admitted);
  t.Succeeded(right);
  auto next = t.Begin(mine, at(601));
  ASSERT_TRUE(next.admitted) << "a success leaves no back-off behind";
  EXPECT_EQ(t.Failed(next, at(602)).count(), 1000) << "the fifth failure waits twice as long as the fourth";
  // A minute later the failures are forgotten.
  auto later = t.Begin(mine, at(62000));
  ASSERT_TRUE(later.admitted);
  EXPECT_EQ(t.Failed(later, at(62001)).count(), 0);
}

// A guesser that sends an attempt every 10 ms for ten minutes, from one session or spread over
// 64, with the default rules: no minute lets more than 20 guesses be checked, and guessing is
// slowed, never stopped for good.
TEST(FailureThrottle, GuessesStayBoundedPerMinuteHoweverManySessionsSendThem) {
  for (int sessions : {1, 64}) {
    uni::FailureThrottle t;
    const auto t0 = ThrottleClock::now();
    std::vector<ThrottleClock::time_point> checked;
    for (int ms = 0; ms < 600000; ms += 10) {
      const auto now = t0 + std::chrono::milliseconds(ms);
      auto a = t.Begin({"ip a", "session " + std::to_string(ms / 10 % sessions)}, now);
      if (!a.admitted) continue;
      checked.push_back(now);
      t.Failed(a, now + 5ms);
    }
    size_t worst = 0;
    for (size_t i = 0; i < checked.size(); ++i) {
      auto end = std::lower_bound(checked.begin(), checked.end(), checked[i] + 60s);
      worst = std::max(worst, static_cast<size_t>(end - checked.begin()) - i);
    }
    EXPECT_LE(worst, 20u) << sessions << " sessions";
    EXPECT_GE(checked.size(), 50u) << sessions << " sessions";
  }
}

// A browser that logged in before is known by its token whole and exactly: a forged, cut,
// altered or differently written token names none. The table stays bounded: a user keeps her four
// newest browsers, a full table forgets the one unused longest, and an unused one is forgotten.
TEST(KnownDevices, ATokenNamesItsBrowserOnlyWholeAndTheTableStaysBounded) {
  uni::KnownDevices d({3, 2, std::chrono::seconds(100)});
  const auto t0 = uni::KnownDevices::Clock::now();
  auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  const std::string ann = d.Remember("", "1", at(0));
  ASSERT_EQ(ann.size(), 48u);
  const std::string key = d.Find(ann, at(1));
  EXPECT_FALSE(key.empty());
  std::string altered = ann;
  altered.back() = altered.back() == '0' ? '1' : '0';
  std::string upper = ann;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& forged : {std::string(), altered, ann.substr(0, 47), ann + "0", upper, std::string(48, '0'),
                                    ann.substr(0, 16), std::string("ip 127.0.0.1")})
    EXPECT_EQ(d.Find(forged, at(1)), "") << forged;
  EXPECT_EQ(d.Remember(ann, "1", at(2)), ann) << "a known browser keeps its token";
  const std::string first = d.Remember(altered, "1", at(3));
  EXPECT_NE(first, altered) << "an unknown one gets a new one";
  // A shared phone logs in as another user: the same browser, now hers.
  EXPECT_EQ(d.Remember(ann, "2", at(4)), ann);
  EXPECT_EQ(d.Size(), 2u);
  // User 1 gets a second and a third browser: her oldest gives way to the third.
  const std::string second = d.Remember("", "1", at(5));
  const std::string third = d.Remember("", "1", at(6));
  EXPECT_EQ(d.Size(), 3u);
  EXPECT_EQ(d.Find(first, at(7)), "") << "her oldest beyond two";
  EXPECT_NE(d.Find(second, at(7)), "");
  EXPECT_NE(d.Find(third, at(7)), "");
  // Full (3): a new browser of user 3 makes the one unused longest of all give way (ann, used at 4).
  d.Remember("", "3", at(8));
  EXPECT_EQ(d.Size(), 3u);
  EXPECT_EQ(d.Find(ann, at(9)), "");
  // Unused for its life: forgotten.
  EXPECT_EQ(d.Find(third, at(6 + 100)), "");
  const std::string last = d.Remember("", "4", at(110));
  EXPECT_EQ(d.Size(), 1u) << "the others were unused for their life";
  d.Forget(d.Find(last, at(110)));
  EXPECT_EQ(d.Find(last, at(110)), "");
}

}  // namespace
