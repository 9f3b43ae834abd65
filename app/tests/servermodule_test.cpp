/*
 * Tests the server module on its defaults, its settings file, its start on a taken port, its stop
 * on SIGTERM and the deadline that ends a stuck step. Each test gets a temporary folder of its own
 * and points the application's file name there, so the settings file WriteIni writes and the log
 * LogTexts reads belong to that test alone. SetUp also resets the class registry to the server
 * module and the placeholder forms before any test creates a module. LogTexts keeps only the text
 * column of each log line, so tests compare messages without date and time.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "app/placeholders.h"
#include "app/servermodule.h"
#include "core/appfiles.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/ui/uisession.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ServerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep the folders of tests running at once, in one process
    // or several, apart.
    dir = fs::path(::testing::TempDir()) / ("app_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Without this, lines left by an earlier run of the same name would stay in the log, and
    // counts such as the six folder lines would fail.
    fs::remove_all(dir);
    fs::create_directories(dir / "cgi");
    // From here on the module finds ewaiter.ini and writes ewaiter.log inside this test's folder.
    appfiles::OverrideAppFileName((dir / "ewaiter").string());
    // Classes registered by earlier tests are cleared first, so only the four registered below are
    // present.
    uni::RegisteredClasses() = {};
    uni::RegisterServerModuleClass<TUniServerModule>();
    uni::RegisterAppFormClass<app::TPlaceholderMainForm>();
    uni::RegisterMainModuleClass<app::TPlaceholderMainModule>();
    uni::RegisterLoginFormClass<app::TPlaceholderLoginForm>();
  }
  void TearDown() override {
    // Put back before the folder is removed, so later code does not use a path that is gone.
    appfiles::OverrideAppFileName("");
    fs::remove_all(dir);
  }
  // The stream truncates, so each call replaces the whole settings file.
  void WriteIni(const std::string& text) { std::ofstream(dir / "ewaiter.ini") << text; }
  std::vector<std::string> LogTexts() {
    std::ifstream in(dir / "ewaiter.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      // Drops a carriage return so lines written with CRLF compare equal.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // date TAB time TAB text
      size_t t2 = line.find('\t', line.find('\t') + 1);
      out.push_back(line.substr(t2 + 1));
    }
    return out;
  }
  fs::path dir;
};

// With no settings file, Create gives the defaults, and the log holds exactly the six folders in
// this order, ending with the canonical cgi folder with a trailing slash.
TEST_F(ServerModuleTest, CreationSetsFoldersMessagesAndDefaultsAndLogsSixFolderLines) {
  TUniServerModule m;
  m.Create();
  EXPECT_EQ(m.ExtLocale, "ukr");
  EXPECT_EQ(m.Title, "Selvora XE E-Waiter");
  EXPECT_EQ(m.Port, 8077);
  EXPECT_EQ(m.SessionTimeout, 600000);
  EXPECT_EQ(m.AjaxTimeout, 60000);
  EXPECT_EQ(m.MainFormDisplayMode, uni::mfPage);
  EXPECT_EQ(m.ServerMessages.UnavailableErrMsg, "Сервер не доступний. Спробуйте пізніше");
  EXPECT_EQ(m.ServerMessages.TerminateMessage, "Веб сесія завершена");
  EXPECT_EQ(m.ServerMessages.InvalidSessionMessage, "Час очікування вичерпано. Сесія закрита.");
  EXPECT_EQ(m.ServerMessages.LoadingMessage, "Загрузка...");
  EXPECT_EQ(m.ConnectionFailureRecovery.ErrorMessage, "Помилка з\x60єднання");
  EXPECT_EQ(m.ConnectionFailureRecovery.RetryMessage, "Повторна спроба...");
  EXPECT_TRUE(m.Options.count(uni::soRestartSessionOnTimeout));
  EXPECT_FALSE(m.SSL.Enabled);
  std::string base = GetAppDir();
  EXPECT_EQ(m.FrameworkFilesRoot, base + "cgi/");
  EXPECT_EQ(m.ExtRoot, base + "cgi/1579_ext/");
  EXPECT_EQ(m.UniRoot, base + "cgi/1579_uni/");
  EXPECT_EQ(m.UniMobileRoot, base + "cgi/1579_unim/");
  EXPECT_EQ(m.TouchRoot, base + "cgi/1579_touch/");
  auto log = LogTexts();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], m.ExtRoot);
  EXPECT_EQ(log[1], m.TouchRoot);
  EXPECT_EQ(log[2], m.UniMobileRoot);
  EXPECT_EQ(log[3], m.UniRoot);
  EXPECT_EQ(log[4], m.FrameworkFilesRoot);
  EXPECT_EQ(log[5], fs::canonical(dir / "cgi").string() + "/");
}

// Section and key names match in any case. "0x1F90" is read as 8080 and "$10" as 16. Values that
// cannot be parsed or are empty, and keys in another section, leave the defaults 8077 and 600000.
TEST_F(ServerModuleTest, PortAndSessionTimeoutComeFromTheSettingsFile) {
  struct Case {
    std::string ini;
    int port, timeout;
  } cases[] = {
      {"[POS Setting]\nPort=9090\nSessionTimeout=120000\n", 9090, 120000},
      {"[pos setting]\nport=0x1F90\nsessiontimeout=$10\n", 8080, 16},
      {"[POS Setting]\nPort=abc\nSessionTimeout=\n", 8077, 600000},
      {"[Other]\nPort=1\n", 8077, 600000},
  };
  // Each case uses a fresh module after its own file is written.
  for (const auto& k : cases) {
    WriteIni(k.ini);
    TUniServerModule m;
    m.Create();
    EXPECT_EQ(m.Port, k.port) << k.ini;
    EXPECT_EQ(m.SessionTimeout, k.timeout) << k.ini;
  }
}

// Binding to port 0 on loopback lets the kernel choose a free port, which is read back and
// released. It stays free only until someone else binds it, and errors are not checked.
uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TEST_F(ServerModuleTest, ATakenPortIsReportedAndTheEntryFails) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  WriteIni("[POS Setting]\nPort=" + std::to_string(port) + "\n");
  // Captured so that the port message on stderr can be checked.
  testing::internal::CaptureStderr();
  int rc = app::RunApplication();
  std::string err = testing::internal::GetCapturedStderr();
  // Closed only after the entry returns, so the port stays taken the whole time.
  close(fd);
  EXPECT_NE(rc, 0);
  EXPECT_NE(err.find("Port " + std::to_string(port) + " is already in use"), std::string::npos) << err;
  auto log = LogTexts();
  EXPECT_NE(log.back().find("already in use"), std::string::npos);
}

TEST_F(ServerModuleTest, TheEntryServesUntilSigtermThenEndsEverySession) {
  std::atomic<int> rc{-1};
  std::atomic<bool> started{false}, released{false};
  pthread_t runner{};
  std::thread t;
  std::unique_ptr<uni::test::TestClient> c;
  // A free port can be taken by a test running beside this one before the server binds it: the
  // entry then ends at once, and it is tried again on another port.
  for (int attempt = 0; attempt < 5 && !c; ++attempt) {
    uint16_t port = FreePort();
    WriteIni("[POS Setting]\nPort=" + std::to_string(port) + "\n");
    rc = -1;
    started = false;
    // The thread records its own id so SIGTERM can be sent to the thread running the entry. The
    // callback passed to the entry sets released, which is checked after the stop.
    t = std::thread([&] {
      runner = pthread_self();
      started = true;
      rc = app::RunApplication([&] { released = true; });
    });
    while (!started) std::this_thread::sleep_for(1ms);
    // Wait until it answers, or until the entry has given up on the port.
    for (int i = 0; i < 3000 && !c && rc == -1; ++i) {
      try {
        auto tc = std::make_unique<uni::test::TestClient>(port);
        tc->Start();
        // If the entry has already returned, whatever answered is not this server, so the client
        // is dropped.
        if (rc == -1) c = std::move(tc);
      } catch (const std::exception&) {
        std::this_thread::sleep_for(10ms);
      }
    }
    if (!c) {
      // A joinable thread must be joined before t is assigned again, or std::thread calls
      // std::terminate.
      if (rc == -1) pthread_kill(runner, SIGTERM);
      t.join();
    }
  }
  ASSERT_TRUE(c);
  EXPECT_EQ(c->FormStack(), std::vector<std::string>{"UnimLoginForm"});
  EXPECT_EQ(c->Boot()["loadingMessage"], "Загрузка...");
  // Enter (key 13) in the password field takes the stack from the login form to the main form.
  c->Send("keyup", c->IdOf("mPassword"), {{"key", 13}});
  EXPECT_EQ(c->FormStack(), std::vector<std::string>{"MainmForm"});
  EXPECT_EQ(app::Application().Title, "SelvoraXE E-Waiter");
  // After SIGTERM the entry returns 0, the global module is cleared, the callback has run, and the
  // last two log lines name the signal and the stop.
  pthread_kill(runner, SIGTERM);
  t.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(UniServerModule(), nullptr);
  EXPECT_TRUE(released);
  auto log = LogTexts();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Stop signal SIGTERM received: the server stops");
  EXPECT_EQ(log.back(), "Server stopped");
}

TEST_F(ServerModuleTest, AStepPastItsTimeLimitIsLoggedAndEndsTheProcess) {
  // EXPECT_EXIT runs the block in a child process. The 100 ms limit expires during the sleep and
  // must end the child with code 1 and this text on stderr.
  EXPECT_EXIT(
      {
        app::TDeadline limit(100ms, "Server shutdown");
        std::this_thread::sleep_for(20s);  // a detach that never returns
      },
      ::testing::ExitedWithCode(1), "Server shutdown did not finish within 100 ms; the process exits");
  // The child wrote to the same log file, so the parent can read its last line.
  auto log = LogTexts();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Server shutdown did not finish within 100 ms; the process exits");
  // Destroyed at once, well within 10 s, so the test returns normally.
  app::TDeadline kept(10s, "A quick step");  // one that finishes in time costs nothing
}

}  // namespace
