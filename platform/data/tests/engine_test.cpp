#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/data/engine.h"
#include "platform/data/testdb.h"
#include "platform/data/tests/fbtest_util.h"

namespace engine = fbdata::engine;
namespace testdb = fbdata::testdb;

namespace {

// Attachments of users (not the engine's own) to the database, other than the asking one.
int OtherAttachments(fbtest::Connection& c) {
  return std::stoi(c.Value(
      "select count(*) from mon$attachments where mon$system_flag = 0 and mon$attachment_id <> current_connection"));
}

}  // namespace

TEST(Engine, LockFolderIsTheTestRunsOwn) {
  testdb::Path();  // the engine is in use from here on
  std::string dir = testdb::Folder() + "lock/";
  EXPECT_EQ(engine::LockDir(), dir);
  const char* env = std::getenv("FIREBIRD_LOCK");
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(std::string(env), dir);
  // The engine keeps its lock files there, not in the shared /tmp/firebird.
  EXPECT_FALSE(std::filesystem::is_empty(dir));
  // A later Initialise changes nothing.
  engine::Initialise("/nonexistent/elsewhere/");
  EXPECT_EQ(engine::LockDir(), dir);
}

TEST(Engine, TheTestDatabaseIsKeptOpen) {
  EXPECT_TRUE(engine::IsKept(testdb::Path()));
}

TEST(Engine, OneKeeperPerDatabaseName) {
  std::string path = testdb::CreateExtra("keeper.fdb", false);
  fbtest::Connection checker(path);
  EXPECT_EQ(OtherAttachments(checker), 0);
  EXPECT_FALSE(engine::IsKept(path));

  // Sessions attaching at once all ask for the keeper: still one attachment.
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back([&] { engine::KeepAttached(path, testdb::Params()); });
  for (auto& t : threads) t.join();
  engine::KeepAttached(path, testdb::Params());
  EXPECT_TRUE(engine::IsKept(path));
  EXPECT_EQ(OtherAttachments(checker), 1);

  engine::Release(path);
  EXPECT_FALSE(engine::IsKept(path));
  EXPECT_EQ(OtherAttachments(checker), 0);
  engine::Release(path);  // no keeper: nothing happens

  engine::KeepAttached(path, testdb::Params());
  EXPECT_EQ(OtherAttachments(checker), 1);
  engine::Release(path);
}

TEST(Engine, KeeperOfAMissingDatabaseFailsWithTheEnginesMessage) {
  std::string path = testdb::Folder() + "missing.fdb";
  try {
    engine::KeepAttached(path, testdb::Params());
    FAIL() << "attached a missing database";
  } catch (const engine::EngineError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_FALSE(e.GdsCodes().empty());
  }
  EXPECT_FALSE(engine::IsKept(path));
}

TEST(Engine, ConnectionLinesReachTheEngine) {
  // user_name decides the SQL user; lc_ctype the connection's character set; case of the names
  // does not matter, unknown names are ignored.
  fbtest::Connection c(testdb::Path(), {"USER_NAME=SYSDBA", "Lc_Ctype=WIN1251", "whatever=1", "not a line"});
  EXPECT_EQ(c.Value("select current_user from rdb$database"), "SYSDBA");
  EXPECT_EQ(c.Value("select trim(c.rdb$character_set_name) from mon$attachments a "
                    "join rdb$character_sets c on c.rdb$character_set_id = a.mon$character_set_id "
                    "where a.mon$attachment_id = current_connection"),
            "WIN1251");
}

TEST(EngineDeathTest, ShutdownDetachesTheKeepersAndEndsTheEngine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string main = testdb::Path();
        std::string path = testdb::CreateExtra("shutdown.fdb", false);
        engine::KeepAttached(path, testdb::Params());
        engine::Shutdown();
        bool ok = !engine::IsKept(path) && !engine::IsKept(main);
        try {
          engine::KeepAttached(path, testdb::Params());
          ok = false;
        } catch (const engine::EngineError&) {
        }
        engine::Shutdown();  // a second time: nothing happens
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
