// What the benchmarks on a database of their own share: a folder under the test folder with a
// fresh copy of the demo venue's database, the application's files pointed there with a settings
// file naming that database, and a connection of the benchmark's own that fills it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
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

// The venue in folder `dir` (ending in "/"). `pos` lines go into the settings' [POS Setting]
// section. With `images`, the icons the forms of a server load are copied beside.
inline Venue MakeVenueIn(const std::string& dir, const std::string& file, bool forcedWrites,
                         const std::string& pos = "", bool images = false) {
  const std::string bin = GetAppDir();  // before the application's files point elsewhere
  Venue v;
  v.dir = dir;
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

// The venue in a folder `name` under the test folder.
inline Venue MakeVenue(const std::string& name, const std::string& file, bool forcedWrites,
                       const std::string& pos = "", bool images = false) {
  return MakeVenueIn(fbdata::testdb::Folder() + name + "/", file, forcedWrites, pos, images);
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

// The transaction counters of a database's header page as the engine's own statistics tool reads
// them (`gstat -h`, called fbstat on Debian): how far the oldest interesting transaction lags
// behind the next one decides when the engine sweeps on its own (every 20 000 by default).
struct Header {
  long long oldestInteresting = -1, oldestActive = -1, oldestSnapshot = -1, next = -1;
  std::string error;  // why nothing could be read
  bool Read() const { return error.empty(); }
  long long Gap() const { return next - oldestInteresting; }
  std::string Text() const {
    if (!Read()) return "header unread (" + error + ")";
    return "oldest interesting " + std::to_string(oldestInteresting) + ", oldest active " +
           std::to_string(oldestActive) + ", oldest snapshot " + std::to_string(oldestSnapshot) + ", next " +
           std::to_string(next) + ", gap " + std::to_string(Gap());
  }
};

// Runs the engine's statistics tool (`fbstat`, or `gstat` where it has that name) with `args` on
// `db`, reading each line of its output for "name value" pairs into `values`, until `done` holds
// after a run; the output of the last run tried, for a message.
inline std::string ReadStats(const std::string& args, const std::string& db,
                             std::initializer_list<std::pair<const char*, long long*>> values,
                             const std::function<bool()>& done) {
  std::string all;
  for (const char* tool : {"fbstat", "gstat"}) {
    const std::string command = std::string(tool) + " " + args + " '" + db + "' 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) continue;
    all.clear();
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      all += line;
      const std::string l = line;
      for (const auto& [name, out] : values) {
        const auto at = l.find(name);
        if (at != std::string::npos) *out = std::stoll(l.substr(at + std::string(name).size()));
      }
    }
    const int rc = ::pclose(p);
    if (done()) return all;
    all = std::string(tool) + " exit " + std::to_string(rc) + ": " + all.substr(0, 200);
  }
  return all;
}

inline Header ReadHeader(const std::string& db) {
  Header h;
  const std::string out = ReadStats("-h", db,
                                    {{"Oldest transaction", &h.oldestInteresting},
                                     {"Oldest active", &h.oldestActive},
                                     {"Oldest snapshot", &h.oldestSnapshot},
                                     {"Next transaction", &h.next}},
                                    [&h] { return h.next >= 0 && h.oldestInteresting >= 0; });
  if (h.next < 0 || h.oldestInteresting < 0) h.error = out.empty() ? "no statistics tool ran" : out;
  return h;
}

// A table's records and their back versions as the engine's statistics tool counts them on the
// database's pages (`gstat -r`): what garbage collection has not taken yet.
struct Versions {
  long long records = -1, versions = -1, most = -1;  // `most`: the most back versions of one record
  std::string Text() const {
    if (records < 0) return "versions unread";
    return std::to_string(records) + " records, " + std::to_string(versions) + " back versions (at most " +
           std::to_string(most) + " of one record)";
  }
};

inline Versions ReadVersions(const std::string& db, const std::string& table) {
  Versions v;
  ReadStats("-r -t " + table, db,
            {{"total records:", &v.records}, {"total versions:", &v.versions}, {"max versions:", &v.most}},
            [&v] { return v.records >= 0; });
  return v;
}

// The machine's load averages (1, 5 and 15 minutes) as the kernel reports them.
inline std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  if (!(f >> a >> b >> c)) return "load average unknown";
  char text[96];
  std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", a, b, c);
  return text;
}

}  // namespace benchdb
