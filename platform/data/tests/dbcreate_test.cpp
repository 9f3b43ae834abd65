// Creating databases from scripts: the options reach the database, scripts run statement by
// statement, and a failure leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/data/dbcreate.h"
#include "platform/data/testdb.h"
#include "platform/data/tests/fbtest_util.h"

namespace dbcreate = fbdata::dbcreate;
namespace testdb = fbdata::testdb;

namespace {

// Writes the text in binary mode so the "\n" endings and UTF-8 bytes reach the file exactly as
// written, and the line numbers the creator reports match the literal. The temporary stream is
// flushed and closed at the end of the statement, before the path is returned.
std::string WriteScript(const std::string& name, const std::string& text) {
  std::string path = testdb::Folder() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace

TEST(DbCreate, ScriptsRunWithTheirOwnTerminatorsAndCommits) {
  // The script holds the cases the statement splitter must handle: a semicolon inside a quoted
  // string, an explicit commit, a terminator switched to ^ so the procedure body's inner
  // semicolons (one in a -- comment) stay inside it, a switch back, a block comment, and an insert
  // after DDL.
  std::string script = WriteScript("ok.sql",
                                   "create table T (X integer, S varchar(20));\n"
                                   "insert into T values (1, 'a;b');\n"
                                   "commit;\n"
                                   "set term ^ ;\n"
                                   "create procedure P returns (N integer) as\n"
                                   "begin\n"
                                   "  select count(*) from T into :N; -- a comment; with a semicolon\n"
                                   "  suspend;\n"
                                   "end^\n"
                                   "set term ; ^\n"
                                   "/* data after DDL in the same script */\n"
                                   "insert into T values (2, 'Місце №2');\n");
  std::string path = testdb::Folder() + "scripted.fdb";
  dbcreate::CreateOptions o;
  o.forcedWrites = false;
  o.pageSize = 16384;
  // Both options are read back from mon$database below, so they must reach the created file rather
  // than fall back to defaults.
  dbcreate::CreateDatabase(path, {script}, o);
  fbtest::Connection c(path);
  // P counts the rows of T, so "2" shows that the last insert also ran, after the terminator was
  // set back to ";".
  EXPECT_EQ(c.Value("select n from p"), "2");
  EXPECT_EQ(c.Value("select s from t where x = 2"), "Місце №2");
  // The page size and the forced-writes flag are joined into one text: 16384 and 0, since
  // forcedWrites was false.
  EXPECT_EQ(c.Value("select mon$page_size || ' ' || mon$forced_writes from mon$database"), "16384 0");
}

TEST(DbCreate, AFailingStatementNamesScriptAndLineAndRemovesTheFile) {
  std::string good = WriteScript("good.sql", "create table T (X integer);\n");
  std::string bad = WriteScript("bad.sql", "insert into T values (1);\n\ninsert into T values ('not a number');\n");
  std::string path = testdb::Folder() + "failed.fdb";
  try {
    dbcreate::CreateDatabase(path, {good, bad}, {});
    FAIL() << "created";
  } catch (const fbdata::engine::EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("bad.sql line 3"), std::string::npos) << e.what();
  }
  // good.sql ran completely before bad.sql failed, yet the whole database file must be gone.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DbCreate, RefusesWhatItCannotDoWithoutTouchingFiles) {
  std::string path = testdb::Folder() + "never.fdb";
  // A script that cannot be read fails before any database file appears.
  EXPECT_THROW(dbcreate::CreateDatabase(path, {testdb::Folder() + "no-such.sql"}, {}), fbdata::engine::EngineError);
  EXPECT_FALSE(std::filesystem::exists(path));

  // The quote is never closed, so the rest of the file is one open string and no statement end can
  // be found.
  std::string unterminated = WriteScript("open.sql", "insert into T values ('abc);\n");
  EXPECT_THROW(dbcreate::CreateDatabase(path, {unterminated}, {}), fbdata::engine::EngineError);
  EXPECT_FALSE(std::filesystem::exists(path));

  // an existing file is never overwritten
  std::string existing = testdb::Folder() + "existing.fdb";
  std::ofstream(existing) << "keep me";
  // Even with no scripts at all, an existing target is refused; reading its first line back shows
  // the content is untouched.
  EXPECT_THROW(dbcreate::CreateDatabase(existing, {}, {}), fbdata::engine::EngineError);
  std::ifstream in(existing);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

TEST(DbCreate, ScriptsAreFoundBesideTheExecutable) {
  std::string dir = dbcreate::ScriptsDir();
  // Paths are joined by plain concatenation, so each name is taken relative to ScriptsDir exactly
  // as returned.
  for (const auto& f : dbcreate::MainScripts()) EXPECT_TRUE(std::filesystem::exists(dir + f)) << dir + f;
  for (const auto& f : dbcreate::LoginScripts()) EXPECT_TRUE(std::filesystem::exists(dir + f)) << dir + f;
}

TEST(DbCreate, LoginDatabaseAndEmptySchema) {
  fbtest::Connection login(testdb::CreateLogin());
  EXPECT_EQ(login.Value("select count(*) from logins"), "0");
  // With false the schema comes without demo rows: the users table is empty and mode 2 of
  // sp_getallchild, which returns the whole group tree, yields nothing.
  fbtest::Connection empty(testdb::CreateExtra("empty.fdb", false));
  EXPECT_EQ(empty.Value("select count(*) from userprivilage"), "0");
  EXPECT_EQ(empty.Value("select count(*) from sp_getallchild(-1, 2)"), "0");
}
