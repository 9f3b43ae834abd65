// The demo start-up: settings file, demo database with forced writes, a shift the check accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/data/demo.h"
#include "platform/data/testdb.h"
#include "platform/data/tests/fbtest_util.h"
#include "platform/rtl/inifile.h"

namespace demo = fbdata::demo;
namespace testdb = fbdata::testdb;

namespace {

// create_directories does nothing when the folder already exists; the trailing slash lets callers
// append file names directly.
std::string FreshFolder(const std::string& name) {
  std::string dir = testdb::Folder() + name + "/";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

TEST(Demo, FirstStartWritesSettingsAndMakesTheDatabase) {
  std::string dir = FreshFolder("first");
  // In a fresh folder neither the settings file nor the database exists, so every step runs.
  auto r = demo::EnsureDemoDatabase(dir + "ewaiter.ini", dir + "ewaiter.fdb");
  EXPECT_TRUE(r.settingsWritten);
  EXPECT_TRUE(r.usesDemoDatabase);
  EXPECT_TRUE(r.databaseCreated);
  EXPECT_FALSE(r.shiftOpened);  // today's shift of the demo is fine

  rtl::TIniFile ini(dir + "ewaiter.ini");
  // Protocol 0 and a DataBase value naming the local file are what mark these settings as the
  // demo's.
  EXPECT_EQ(ini.ReadInteger("Database Setting", "Protocol", -1), 0);
  EXPECT_EQ(ini.ReadString("Database Setting", "DataBase", ""), dir + "ewaiter.fdb");
  EXPECT_EQ(ini.ReadString("Database Setting", "UserName", ""), "SYSDBA");
  EXPECT_EQ(ini.ReadInteger("POS Setting", "POS_IDDepot", -1), 1);
  // Only the presence of each key is checked, not its value.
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

  fbtest::Connection c(dir + "ewaiter.fdb");
  // The demo database is made with forced writes on, unlike the test database.
  EXPECT_EQ(c.Value("select mon$forced_writes from mon$database"), "1");
  EXPECT_EQ(c.Value("select count(*) from userprivilage"), "5");

  // A second start changes nothing.
  auto again = demo::EnsureDemoDatabase(dir + "ewaiter.ini", dir + "ewaiter.fdb");
  EXPECT_FALSE(again.settingsWritten);
  EXPECT_FALSE(again.databaseCreated);
  EXPECT_FALSE(again.shiftOpened);
  EXPECT_TRUE(again.usesDemoDatabase);
}

TEST(Demo, AStaleShiftIsReplacedByAFreshOne) {
  std::string path = testdb::CreateExtra("shifts.fdb");
  fbtest::Connection c(path);
  // Reads the row the shift check looks at: the newest shift of depot 1 at the place, compared
  // case-insensitively, as key, days from today to its opening, and close date.
  auto latest = [&] {
    return c.Query(
        "select first 1 a.idkey, a.iddateopen - current_date, a.iddateclose from cashjornal a "
        "where a.iddepot = 1 and upper(a.cashplace) = upper('kassa 1') order by a.idkey desc")[0];
  };
  struct Case {
    const char* name;
    const char* change;  // made to the latest shift
    bool opens;
  };
  // The cases run in order on one database, each changing whatever shift the previous case left as
  // latest. Opened two days ago still counts as current; three days ago, a future date or a closed
  // shift makes a new one.
  const Case cases[] = {
      {"open today", "", false},
      {"opened two days ago", "update cashjornal set iddateopen = current_date - 2 where idkey = %", false},
      {"opened three days ago", "update cashjornal set iddateopen = current_date - 3 where idkey = %", true},
      {"dated tomorrow", "update cashjornal set iddateopen = current_date + 1 where idkey = %", true},
      {"closed", "update cashjornal set iddateclose = current_date where idkey = %", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string before = *latest()[0];
    std::string change = k.change;
    // The '%' placeholder is replaced by the latest key, so the change applies to that shift only.
    if (!change.empty()) c.Query(change.replace(change.find('%'), 1, before));
    // Taken after the change: in the closed case the old shift already has a close date, so the
    // closing check below is skipped.
    bool stillOpen = !latest()[2].has_value();
    // The place is passed in upper case while the data holds "kassa 1", so a match must ignore
    // case.
    EXPECT_EQ(demo::EnsureOpenShift(path, {"user_name=SYSDBA"}, "KASSA 1", 1), k.opens);
    auto now = latest();
    if (k.opens) {
      EXPECT_GT(std::stoi(*now[0]), 10000);  // a key of its own from DOCUMENTGEN
      EXPECT_EQ(now[1], "0");
      EXPECT_EQ(now[2], std::nullopt);
      if (stillOpen) {  // the stale one is closed, not left open beside the new one
        EXPECT_EQ(c.Value("select iddateclose - current_date from cashjornal where idkey = " + before), "0");
      }
    } else {
      // No new shift: the latest key is the one from before.
      EXPECT_EQ(*now[0], before);
    }
  }
  // A depot that does not exist gets no shift.
  EXPECT_FALSE(demo::EnsureOpenShift(path, {"user_name=SYSDBA"}, "kassa 1", 77));
}

TEST(Demo, SettingsOfAnotherDatabaseAreLeftAlone) {
  std::string dir = FreshFolder("venue");
  {
    // The stream is closed at the end of this block, so the text is on disk before the settings
    // are read.
    std::ofstream ini(dir + "ewaiter.ini");
    // A remote server and another path: settings of a different database.
    ini << "[Database Setting]\nProtocol=3\nServer=backoffice\nDataBase=/srv/venue.fdb\n";
  }
  auto r = demo::EnsureDemoDatabase(dir + "ewaiter.ini", dir + "ewaiter.fdb");
  EXPECT_FALSE(r.settingsWritten);
  EXPECT_FALSE(r.usesDemoDatabase);
  EXPECT_FALSE(r.databaseCreated);
  // When the settings are not the demo's, no database is created beside them.
  EXPECT_FALSE(std::filesystem::exists(dir + "ewaiter.fdb"));
}

TEST(Demo, DefaultPathsSitBesideTheExecutable) {
  // /proc/self/exe is the path of the running binary on Linux.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(demo::DefaultIniPath(), exe + ".ini");  // the test binary has no extension
  // ".fdb" is appended to the whole executable name, just as ".ini" is.
  EXPECT_EQ(demo::DefaultDatabasePath(), exe + ".fdb");
}
