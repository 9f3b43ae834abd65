/*
 * Makes, once per process, a temporary folder and a test database in it, and points the engine's
 * lock files into that folder. The folder is removed at process exit. Folder initialises the
 * engine and registers the cleanup in one step, and Path and the Create functions go through it
 * first. call_once runs each step once even when several threads ask at the same time.
 */
#include "platform/data/testdb.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "platform/data/dbcreate.h"
#include "platform/data/engine.h"

namespace fbdata::testdb {

namespace {

struct State {
  std::once_flag folderOnce, dbOnce;
  std::string folder, path;
};
State& S() {
  static State* s = new State;  // outlives static destruction: the exit handler uses it
  return *s;
}

void RemoveAtExit() {
  // Registered before the engine was first used, so it runs after the engine's own exit handler
  // has detached everything.
  if (::getenv("EWAITER_KEEP_TESTDB")) return;
  // The error code keeps a failed removal from throwing during process exit.
  std::error_code ec;
  std::filesystem::remove_all(S().folder, ec);
}

dbcreate::CreateOptions TestOptions() {
  dbcreate::CreateOptions o;
  o.forcedWrites = false;
  return o;
}

}  // namespace

const std::string& Folder() {
  State& s = S();
  std::call_once(s.folderOnce, [&s] {
    std::string base = std::filesystem::temp_directory_path().string();
    std::string templ = base + "/ewaiter-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so templ holds the created folder's name afterwards.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("Cannot make a temporary folder in " + base);
    s.folder = templ + "/";
    engine::Initialise(s.folder + "lock/");
    std::atexit(RemoveAtExit);
  });
  return s.folder;
}

const std::string& Path() {
  State& s = S();
  std::call_once(s.dbOnce, [&s] {
    std::string path = Folder() + "test.fdb";
    // true asks for the demo venue, the same argument CreateExtra passes as withDemo.
    dbcreate::CreateMainDatabase(path, TestOptions(), true);
    // The keeper attachment opens right after creation and holds the file for the rest of the
    // process.
    engine::KeepAttached(path, Params());
    s.path = path;
  });
  return s.path;
}

// WIN1251 is the default connection character set.
std::vector<std::string> Params() { return Params("WIN1251"); }

std::vector<std::string> Params(const std::string& lcCtype) {
  return {"user_name=SYSDBA", "lc_ctype=" + lcCtype};
}

std::string CreateExtra(const std::string& name, bool withDemo) {
  std::string path = Folder() + name;
  dbcreate::CreateMainDatabase(path, TestOptions(), withDemo);
  return path;
}

std::string CreateLogin(const std::string& name) {
  std::string path = Folder() + name;
  dbcreate::CreateLoginDatabase(path, TestOptions());
  return path;
}

}  // namespace fbdata::testdb
