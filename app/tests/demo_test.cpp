// The demo venue is made only on request: the set-up command writes its settings and database and
// keeps its shift fresh; the server itself writes neither, and a venue's settings stay untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/demo.h"
#include "platform/data/engine.h"
#include "platform/data/fib.h"
#include "platform/data/testdb.h"
#include "platform/rtl/inifile.h"

namespace fs = std::filesystem;
namespace testdb = fbdata::testdb;
using namespace std::chrono_literals;

namespace {

std::string FreshFolder(const std::string& name) {
  std::string dir = testdb::Folder() + name + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One short connection to a database of the test's own.
class Db {
 public:
  explicit Db(const std::string& path) {
    db_.DBName = path;
    db_.DBParams = {"user_name=SYSDBA", "lc_ctype=UTF8"};
    tr_.DefaultDatabase = &db_;
    tr_.TRParams = fbdata::TpFIBTransaction::WriteParams();
    db_.DefaultTransaction = &tr_;
    db_.Open();
  }
  ~Db() {
    if (tr_.Active()) tr_.Rollback();
    db_.Close();
    fbdata::engine::Release(db_.DBName);
  }
  fbdata::Variant Value(const std::string& sql) {
    fbdata::Variant v = db_.QueryValue(sql, {}, &tr_);
    tr_.Commit();
    return v;
  }
  void Exec(const std::string& sql) {
    fbdata::TpFIBQuery q;
    q.Database = &db_;
    q.Transaction = &tr_;
    q.SQL = sql;
    q.ExecQuery();
    tr_.Commit();
  }

 private:
  fbdata::TpFIBDatabase db_;
  fbdata::TpFIBTransaction tr_;
};

// The server executable linked into `dir`, as ./run.sh finds it beside its settings.
std::string PlaceExecutable(const std::string& dir) {
  const std::string target = dir + "ewaiter";
  std::error_code ec;
  fs::create_hard_link(EWAITER_EXE, target, ec);
  if (ec) fs::copy_file(EWAITER_EXE, target);
  return target;
}

int RunAndWait(const std::string& exe, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the server in `dir` with its output dropped and waits until its server module logs its
// folders (once start-up is past the sweep and past anything it could have made, before the port
// opens): the process, to be stopped with SIGTERM.
pid_t StartUntilItsFoldersAreLogged(const std::string& exe, const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 1200 && ReadFile(dir + "ewaiter.log").find("cgi/") == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  return pid;
}

// Sends SIGTERM and waits for the process to end, 30 s at most (then it is killed): whether it
// stopped as asked. A signal that came during start-up counts as well; the server stops once
// started.
bool StopsWhenAsked(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 600; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace

TEST(Demo, FirstRunWritesSettingsAndMakesTheDatabase) {
  std::string dir = FreshFolder("first");
  auto r = demo::SetUpDemo(dir + "ewaiter.ini", dir + "ewaiter.fdb");
  EXPECT_TRUE(r.settingsWritten);
  EXPECT_TRUE(r.isDemo);
  EXPECT_TRUE(r.databaseCreated);
  EXPECT_FALSE(r.shiftOpened);  // today's shift of the demo is fine
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"ewaiter.fdb", "ewaiter.ini"}));

  rtl::TIniFile ini(dir + "ewaiter.ini");
  EXPECT_EQ(ReadFile(dir + "ewaiter.ini").rfind(std::string(demo::kDemoSettingsMark) + "\n", 0), 0u);
  EXPECT_EQ(ini.ReadInteger("Database Setting", "Protocol", -1), 0);
  EXPECT_EQ(ini.ReadString("Database Setting", "DataBase", ""), dir + "ewaiter.fdb");
  EXPECT_EQ(ini.ReadString("Database Setting", "UserName", ""), "SYSDBA");
  EXPECT_EQ(ini.ReadInteger("POS Setting", "POS_IDDepot", -1), 1);
  const std::pair<const char*, std::vector<const char*>> sections[] = {
      {"Database Setting", {"Protocol", "Server", "DataBase", "CodePage", "UserName", "Password", "Role"}},
      {"Login Setting", {"Server", "Database", "UserName", "Password", "CodePage"}},
      {"POS Setting", {"Port", "SessionTimeout", "Qel_terminal_name", "Qel_inetid", "Qel_terminal_byUser",
                       "Qel_Printer1", "Qel_Printer2", "IDLang", "ShowDialog", "UseCarousel", "POS_IDDepot",
                       "PaperWidth", "POSVemlaSelvora", "IP1", "IPPort1", "Marchant1", "IP2", "IPPort2", "Marchant2",
                       "POSTerminalColor1", "POSTerminalColor2"}},
  };
  for (const auto& [section, keys] : sections)
    for (const char* key : keys) EXPECT_TRUE(ini.ValueExists(section, key)) << section << " " << key;
  {
    Db c(dir + "ewaiter.fdb");
    EXPECT_EQ(c.Value("select mon$forced_writes from mon$database").AsInteger(), 1);
    EXPECT_EQ(c.Value("select count(*) from userprivilage").AsInteger(), 5);
  }

  // A second run changes nothing.
  auto again = demo::SetUpDemo(dir + "ewaiter.ini", dir + "ewaiter.fdb");
  EXPECT_FALSE(again.settingsWritten);
  EXPECT_FALSE(again.databaseCreated);
  EXPECT_FALSE(again.shiftOpened);
  EXPECT_TRUE(again.isDemo);
}

TEST(Demo, ARunCutShortLeavesNoDatabaseTheNextRunWouldUse) {
  std::string dir = FreshFolder("cut");
  // What an interrupted first run leaves: the settings, and half a database under its temporary name.
  std::ofstream(dir + "ewaiter.ini") << demo::DemoSettingsText(dir + "ewaiter.fdb");
  std::ofstream(dir + "ewaiter.fdb.part") << "half a database";
  auto r = demo::SetUpDemo(dir + "ewaiter.ini", dir + "ewaiter.fdb");
  EXPECT_TRUE(r.databaseCreated);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"ewaiter.fdb", "ewaiter.ini"}));
  Db c(dir + "ewaiter.fdb");
  EXPECT_EQ(c.Value("select count(*) from userprivilage").AsInteger(), 5);
}

TEST(Demo, AVenuesSettingsAndDatabaseAreLeftAlone) {
  struct Case {
    const char* name;
    std::string ini;
  };
  const std::string dir = FreshFolder("venue");
  const Case cases[] = {
      {"another database", "[Database Setting]\nProtocol=3\nServer=backoffice\nDataBase=/srv/venue.fdb\n"},
      // The demo's file name, but the venue's own settings: not the demo's to touch.
      {"the demo's file name", "[Database Setting]\nProtocol=0\nDataBase=" + dir + "ewaiter.fdb\n"},
      {"the demo's text less its mark", demo::DemoSettingsText(dir + "ewaiter.fdb").substr(
                                            std::string(demo::kDemoSettingsMark).size() + 1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ofstream(dir + "ewaiter.ini") << k.ini;
    auto r = demo::SetUpDemo(dir + "ewaiter.ini", dir + "ewaiter.fdb");
    EXPECT_FALSE(r.settingsWritten);
    EXPECT_FALSE(r.isDemo);
    EXPECT_FALSE(r.databaseCreated);
    EXPECT_EQ(ReadFile(dir + "ewaiter.ini"), k.ini);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"ewaiter.ini"});
  }

  // A database of the venue's under the demo's name gets no shift of the demo's.
  const std::string venueDb = testdb::CreateExtra("venue-own.fdb");
  fs::copy_file(venueDb, dir + "ewaiter.fdb");
  {
    Db c(dir + "ewaiter.fdb");
    c.Exec("update cashjornal set iddateopen = current_date - 5 where idkey = 1001");
  }
  auto r = demo::SetUpDemo(dir + "ewaiter.ini", dir + "ewaiter.fdb");
  EXPECT_FALSE(r.shiftOpened);
  Db c(dir + "ewaiter.fdb");
  EXPECT_EQ(c.Value("select max(idkey) from cashjornal").AsInteger(), 1001);
}

TEST(Demo, AStaleShiftIsReplacedByAFreshOne) {
  std::string path = testdb::CreateExtra("shifts.fdb");
  auto latest = [&](const char* column) {
    Db c(path);
    return c.Value(std::string("select first 1 ") + column +
                   " from cashjornal a where a.iddepot = 1 and upper(a.cashplace) = upper('kassa 1') "
                   "order by a.idkey desc");
  };
  auto exec = [&](const std::string& sql) { Db(path).Exec(sql); };
  struct Case {
    const char* name;
    const char* change;  // made to the latest shift
    bool opens;
  };
  const Case cases[] = {
      {"open today", "", false},
      {"opened two days ago", "update cashjornal set iddateopen = current_date - 2 where idkey = %", false},
      {"opened three days ago", "update cashjornal set iddateopen = current_date - 3 where idkey = %", true},
      {"dated tomorrow", "update cashjornal set iddateopen = current_date + 1 where idkey = %", true},
      {"closed", "update cashjornal set iddateclose = current_date where idkey = %", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string before = latest("a.idkey").AsString();
    std::string change = k.change;
    if (!change.empty()) exec(change.replace(change.find('%'), 1, before));
    const bool stillOpen = latest("a.iddateclose").IsNull();
    EXPECT_EQ(demo::EnsureOpenShift(path, {"user_name=SYSDBA"}, "KASSA 1", 1), k.opens);
    if (k.opens) {
      EXPECT_GT(latest("a.idkey").AsInteger(), 10000);  // a key of its own from DOCUMENTGEN
      EXPECT_EQ(latest("a.iddateopen - current_date").AsInteger(), 0);
      EXPECT_TRUE(latest("a.iddateclose").IsNull());
      if (stillOpen) {  // the stale one is closed, not left open beside the new one
        Db c(path);
        EXPECT_EQ(c.Value("select iddateclose - current_date from cashjornal where idkey = " + before).AsInteger(), 0);
      }
    } else {
      EXPECT_EQ(latest("a.idkey").AsString(), before);
    }
  }
  // A depot that does not exist gets no shift.
  EXPECT_FALSE(demo::EnsureOpenShift(path, {"user_name=SYSDBA"}, "kassa 1", 77));
}

// The executable as ./run.sh runs it: the set-up command makes the demo; the server started
// beside no settings file writes neither settings nor a database.
TEST(Demo, TheServerWritesNoSettingsAndNoDatabaseTheCommandDoes) {
  const std::string dir = FreshFolder("exe");
  const std::string exe = PlaceExecutable(dir);

  // Past its folders it serves, or stops when the default port is taken.
  const pid_t pid = StartUntilItsFoldersAreLogged(exe, dir);
  EXPECT_NE(ReadFile(dir + "ewaiter.log").find("cgi/"), std::string::npos);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(StopsWhenAsked(pid)) << ReadFile(dir + "ewaiter.log");
  for (const std::string& name : Entries(dir)) {
    EXPECT_EQ(name.find(".ini"), std::string::npos) << name;
    EXPECT_EQ(name.find(".fdb"), std::string::npos) << name;
  }

  EXPECT_EQ(RunAndWait(exe, {"--demo-setup"}), 0);
  EXPECT_TRUE(fs::exists(dir + "ewaiter.ini"));
  EXPECT_TRUE(fs::exists(dir + "ewaiter.fdb"));
  const std::string ini = ReadFile(dir + "ewaiter.ini");
  EXPECT_EQ(ini.rfind(demo::kDemoSettingsMark, 0), 0u);
  EXPECT_NE(ini.find("DataBase=" + dir + "ewaiter.fdb"), std::string::npos) << ini;
  EXPECT_NE(ReadFile(dir + "ewaiter.log").find("Demo database created " + dir + "ewaiter.fdb"), std::string::npos);
}

namespace {

// A process that holds a write on `db` when it is killed (as a server killed under load leaves its
// bill locks): the number of its transaction, which the engine then finds dead.
long long HoldAndKill(const std::string& db) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl("/usr/bin/isql-fb", "isql-fb", "-user", "SYSDBA", "-q", db.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  const std::string script =
      "update COMPANY set IDKEY=IDKEY;\nselect 'held ' || current_transaction from rdb$database;\n";
  if (write(in[1], script.data(), script.size()) != static_cast<ssize_t>(script.size())) return -1;
  std::string seen;
  char buf[256];
  long long held = -1;
  for (ssize_t n; held < 0 && (n = read(out[0], buf, sizeof buf)) > 0;) {
    seen.append(buf, static_cast<size_t>(n));
    const auto at = seen.find("held ");
    if (at != std::string::npos && seen.find('\n', at) != std::string::npos) held = std::stoll(seen.substr(at + 5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(in[1]);
  close(out[0]);
  return held;
}

}  // namespace

// A process killed in the middle of its writes leaves its transactions dead, and the engine would
// sweep the database on its own in the middle of a later service: the server's next start sweeps it
// before it serves, and says so.
TEST(Demo, AStartAfterACrashSweepsWhatTheKilledProcessLeft) {
  if (!fs::exists("/usr/bin/isql-fb")) GTEST_SKIP() << "isql-fb is not installed";
  const std::string dir = FreshFolder("crash");
  const std::string exe = PlaceExecutable(dir);
  ASSERT_EQ(RunAndWait(exe, {"--demo-setup"}), 0);
  const std::string db = dir + "ewaiter.fdb";
  const long long dead = HoldAndKill(db);
  ASSERT_GT(dead, 0);
  // The server is the first to attach after the kill, as after a crash: an attachment that looked
  // first would have the engine find the dead transaction for it.
  const auto oldestInteresting = [&db] { return Db(db).Value("select mon$oldest_transaction from mon$database").AsInt64(); };

  const pid_t pid = StartUntilItsFoldersAreLogged(exe, dir);
  EXPECT_TRUE(StopsWhenAsked(pid)) << "a SIGTERM right after the start-up sweep";
  const std::string log = ReadFile(dir + "ewaiter.log");
  EXPECT_NE(log.find("swept before serving"), std::string::npos) << log;
  EXPECT_NE(log.find(db + " swept in"), std::string::npos) << log;
  EXPECT_LT(log.find(db + " swept in"), log.find("cgi/")) << log;
  EXPECT_GT(oldestInteresting(), dead);
  EXPECT_EQ(Db(db).Value("select mon$sweep_interval from mon$database").AsInt64(), 20000) << "the venue's setting";
}
