/*
 * Tests the file names derived from the executable's path and the log writer. The LogFiles fixture
 * points the application file name into a fresh temporary folder, so every log line of a test
 * lands in that folder's pos/server.log, and it resets the name and removes the folder afterwards.
 * The tests cover the shape of log lines, how a log file removed during a run is created again,
 * how write failures are swallowed, charset conversion and whole lines under concurrent writers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/appfiles.h"

namespace fs = std::filesystem;

namespace {
class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/applogXXXXXX";
    dir_ = mkdtemp(tmpl);
    appfiles::OverrideAppFileName(dir_ + "/pos/server.exe");
    fs::create_directories(dir_ + "/pos");
  }
  void TearDown() override {
    // An empty name resets the override, as ExecutableBasedNames also does at its end, so that
    // later tests see the test binary's own name.
    appfiles::OverrideAppFileName("");
    fs::remove_all(dir_);
  }
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};
}  // namespace

TEST(AppFileNames, ExecutableBasedNames) {
  std::string exe = GetAppFileName();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_EQ(exe, fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(GetAppDir().back(), '/');
  EXPECT_EQ(GetIniFileName(), exe + ".ini");  // the test binary has no extension: appended

  // Only the last extension is replaced: "a.b.c" gives "a.b.ini". The dot in the folder "pos.d" is
  // not taken as an extension, so ".ini" is appended to "server".
  struct {
    const char* exe;
    const char* ini;
    const char* dir;
  } cases[] = {
      {"/srv/pos/server.exe", "/srv/pos/server.ini", "/srv/pos/"},
      {"/srv/pos.d/server", "/srv/pos.d/server.ini", "/srv/pos.d/"},
      {"/srv/pos/a.b.c", "/srv/pos/a.b.ini", "/srv/pos/"},
  };
  for (const auto& c : cases) {
    appfiles::OverrideAppFileName(c.exe);
    EXPECT_EQ(GetIniFileName(), c.ini);
    EXPECT_EQ(GetAppDir(), c.dir);
    EXPECT_EQ(GetFrameworkDir(""), std::string(c.dir) + "cgi/");
    EXPECT_EQ(GetFrameworkDir("ext"), std::string(c.dir) + "cgi/1579_ext/");
  }
  appfiles::OverrideAppFileName("/srv/pos/server.exe");
  EXPECT_EQ(GetLogFileName(), "/srv/pos/server.log");
  EXPECT_EQ(GetAppFileNameExt(".cfg"), "/srv/pos/server.cfg");
  appfiles::OverrideAppFileName("");
}

TEST_F(LogFiles, LineShapes) {
  std::string log = dir_ + "/pos/server.log";
  EXPECT_EQ(GetLogFileName(), log);
  WriteLogLine("a\tb");
  WriteLogLine("");
  WriteLogLine("Перевірка торгової зміни");
  WriteTerminalLogLine("{\"method\":\"Ping\"}");
  WriteLogLine("Can not prepare\nStatement failed\r\nColumn unknown\n");
  std::string text = Read(log);
  std::regex line(R"(\d\d/\d\d/\d{4}\t\d\d:\d\d:\d\d\t)");
  std::vector<std::string> lines;
  // The text is split on CRLF only, and anything after the last CRLF is dropped. The count of 7
  // therefore also shows that the trailing "\n" of the fifth message adds no empty continuation
  // line.
  for (size_t p = 0, e; (e = text.find("\r\n", p)) != std::string::npos; p = e + 2) lines.push_back(text.substr(p, e - p));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d/\d\d/\d{4}\t\d\d:\d\d:\d\d\ta\tb)")));
  EXPECT_TRUE(std::regex_match(lines[1], line));
  EXPECT_NE(lines[2].find("Перевірка торгової зміни"), std::string::npos);  // UTF-8 or C locale: unchanged
  // Terminal lines carry the date but no time field.
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(\d\d/\d\d/\d{4}\t\{"method":"Ping"\})")));
  // A multi-line text stays one entry: its further lines are indented.
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(\d\d/\d\d/\d{4}\t\d\d:\d\d:\d\d\tCan not prepare)")));
  EXPECT_EQ(lines[5], "\tStatement failed");
  EXPECT_EQ(lines[6], "\tColumn unknown");

  // Removed while running: the next line creates it again.
  fs::remove(log);
  WriteLogLine("again");
  EXPECT_NE(Read(log).find("\tagain\r\n"), std::string::npos);
}

TEST_F(LogFiles, FailuresAreSwallowed) {
  // As root no permission bit stops a write, so make the path itself impossible.
  fs::create_directories(dir_ + "/pos/server.log");  // a folder where the file should be
  EXPECT_NO_THROW(WriteLogLine("lost"));
  appfiles::OverrideAppFileName(dir_ + "/pos/server.log/x/server");  // parent is not a folder
  EXPECT_NO_THROW(WriteLogLine("lost"));
  appfiles::OverrideAppFileName("");
}

TEST(LogCharset, ReplacesWhatTheCharsetCannotHold) {
  struct {
    const char* charset;
    std::string in, want;
  } cases[] = {
      {"CP1251", "Зміна \xE4\xB8\xAD\xE6\x96\x87!", "\xC7\xEC\xB3\xED\xE0 ?" "?!"},
      {"ISO-8859-1", "caf\xC3\xA9 \xD0\x96", "caf\xE9 ?"},
      {"UTF-8", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"CP1251", "bad \xFF byte", "bad ? byte"},
      {"CP1251", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(appfiles::ToCharset(c.in, c.charset), c.want) << c.charset;
}

TEST_F(LogFiles, ConcurrentWritersKeepLinesWhole) {
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([t] {
      // Each payload is one letter repeated, so an interleaved or torn line fails the
      // back-reference \2{199}.
      std::string payload(200, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) WriteLogLine(std::to_string(t) + "\t" + payload);
    });
  for (auto& t : ts) t.join();
  std::string text = Read(dir_ + "/pos/server.log");
  std::istringstream in(text);
  std::string l;
  int count = 0;
  // getline splits on '\n' and leaves the '\r' of the CRLF at the end, hence the trailing \r.
  std::regex shape(R"(\d\d/\d\d/\d{4}\t\d\d:\d\d:\d\d\t(\d)\t([a-z])\2{199}\r)");
  while (std::getline(in, l)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, shape)) << l.substr(0, 60);
    // The letter must belong to the thread number on the same line, so no line mixes two writers.
    EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}
