// What the benchmarks on a database of their own share: a folder under the test folder with a
// fresh copy of the demo venue's database, the application's files pointed there with a settings
// file naming that database, and a connection of the benchmark's own that fills it.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/appfiles.h"
#include "platform/data/database.h"
#include "platform/data/dbcreate.h"
#include "platform/data/testdb.h"

namespace benchdb {

struct Venue {
  std::string dir, db;
};

// `pos` lines go into the settings' [POS Setting] section. With `images`, the icons the forms of
// a server load are copied beside.
inline Venue MakeVenue(const std::string& name, const std::string& file, bool forcedWrites,
                       const std::string& pos = "", bool images = false) {
  const std::string bin = GetAppDir();  // before the application's files point elsewhere
  Venue v;
  v.dir = fbdata::testdb::Folder() + name + "/";
  v.db = v.dir + file;
  std::filesystem::create_directories(v.dir);
  if (images)
    std::filesystem::copy(bin + "../images", v.dir + "images",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
  fbdata::dbcreate::CreateOptions options;
  options.forcedWrites = forcedWrites;
  fbdata::dbcreate::CreateMainDatabase(v.db, options);
  appfiles::OverrideAppFileName(v.dir + "server.exe");
  std::ofstream(v.dir + "server.ini") << "[Database Setting]\nDataBase=" << v.db
                                      << "\nUserName=SYSDBA\n[POS Setting]\n" << pos << "POS_IDDepot=1\n";
  return v;
}

// Statements of the benchmark's own on the venue's database; Exec throws with the statement.
class Side {
 public:
  explicit Side(const std::string& db) {
    tr_.DefaultDatabase = &db_;
    tr_.TRParams = fbdata::TpFIBTransaction::WriteParams();
    db_.DefaultTransaction = &tr_;
    db_.DefaultUpdateTransaction = &tr_;
    db_.DBName = db;
    db_.DBParams = fbdata::testdb::Params();
    db_.Open();
  }
  void Exec(const std::string& sql) {
    if (!db_.Execute(sql)) throw std::runtime_error(db_.LastError() + "\n" + sql);
  }
  void Commit() { tr_.Commit(); }
  // One statement committed on its own.
  void Run(const std::string& sql) {
    Exec(sql);
    Commit();
  }
  // One value read, its transaction committed.
  fbdata::Variant Value(const std::string& sql) {
    fbdata::Variant v = db_.QueryValue(sql);
    Commit();
    return v;
  }

 private:
  fbdata::TpFIBDatabase db_;
  fbdata::TpFIBTransaction tr_;
};

}  // namespace benchdb
