// What the session-module tests share: a connection of the test's own to the process's database,
// and a per-test folder where the "executable" lives, so each test has its own settings and log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/appfiles.h"
#include "platform/data/database.h"
#include "platform/data/testdb.h"

// A connection of the test itself, to prepare and look at rows behind the sessions' backs.
class TestDb {
 public:
  explicit TestDb(const std::string& path = fbdata::testdb::Path()) {
    tr_.DefaultDatabase = &db_;
    tr_.TRParams = fbdata::TpFIBTransaction::WriteParams();
    db_.DefaultTransaction = &tr_;
    db_.DefaultUpdateTransaction = &tr_;
    db_.DBName = path;
    db_.DBParams = fbdata::testdb::Params();
    db_.Open();
  }
  void Exec(const std::string& sql) {
    ASSERT_TRUE(db_.Execute(sql)) << db_.LastError() << "\n" << sql;
    tr_.Commit();
  }
  // Runs `sql` and keeps its transaction open: the rows it wrote stay held until this connection
  // goes (then rolled back), as another device's lock or write would hold them.
  void Hold(const std::string& sql) { ASSERT_TRUE(db_.Execute(sql)) << db_.LastError() << "\n" << sql; }
  fbdata::Variant Value(const std::string& sql) {
    fbdata::Variant v = db_.QueryValue(sql);
    tr_.Commit();
    return v;
  }

 private:
  fbdata::TpFIBDatabase db_;
  fbdata::TpFIBTransaction tr_;
};

// Each test runs with the executable placed in a folder of its own: its settings file and its log.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fbdata::testdb::Folder() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(dir_);
    appfiles::OverrideAppFileName(dir_ + "server.exe");
  }
  void TearDown() override { appfiles::OverrideAppFileName(""); }
  void WriteIniText(const std::string& text) { std::ofstream(dir_ + "server.ini") << text; }
  std::string Log() const {
    std::ifstream in(dir_ + "server.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};
