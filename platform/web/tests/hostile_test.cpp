// Requests no browser of ours sends, against the real server on loopback: each is answered
// plainly (or refused), nothing of it reaches a user as a library's text or the log as a forged
// line, and the server goes on answering.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"
#include "platform/web/ui/controls.h"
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
  }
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

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uni::RegisteredClasses() = {};
    uni::RegisterAppFormClass<THostileMain>();
  }
  void TearDown() override { server.reset(); }

  void StartServer(const std::function<void(uni::WebConfig&)>& adjust = {}) {
    uni::WebConfig c = uni::test::TestServerConfig(::testing::TempDir() + "hostile-cgi/");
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

TEST_F(HostileTest, SessionsAreCappedPerAddressAndInAll) {
  StartServer([](uni::WebConfig& c) { c.maxSessionsPerAddress = 3; });
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<TestClient>(server->Port()));
    clients.back()->Start();
  }
  HttpConnection h(server->Port());
  auto r = h.Request("GET", "/");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, "Too many sessions from this address");
  EXPECT_EQ(server->Sessions().Count(), 3u);
  // One ending makes room again.
  server->Sessions().EndSession(clients[0]->Sid());
  EXPECT_EQ(h.Request("GET", "/").status, 200);
  server.reset();
  StartServer([](uni::WebConfig& c) { c.maxSessions = 1; });
  EXPECT_EQ(HttpConnection(server->Port()).Request("GET", "/").status, 200);
  EXPECT_EQ(HttpConnection(server->Port()).Request("GET", "/").body, "Too many sessions on the server");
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

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the server closed the connection without a word within a second.
bool ClosedByServer(int fd) {
  timeval tv{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char b;
  return recv(fd, &b, 1, 0) == 0;
}

TEST_F(HostileTest, IdleConnectionsAreCappedPerAddress) {
  StartServer([](uni::WebConfig& c) { c.maxConnectionsPerAddress = 4; });
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(Connect(server->Port()));
  std::this_thread::sleep_for(100ms);  // accepted and counted
  int extra = Connect(server->Port());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(ClosedByServer(extra));
  close(extra);
  close(held.back());
  held.pop_back();
  std::this_thread::sleep_for(100ms);
  ExpectAlive("after one of the held connections closed");
  for (int fd : held) close(fd);
}

}  // namespace
