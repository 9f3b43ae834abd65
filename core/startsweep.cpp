// The sweep before serving: see SweepLeftoversBeforeServing.
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/appfiles.h"
#include "core/mainmodule.h"
#include "platform/data/engine.h"

void SweepLeftoversBeforeServing(std::chrono::milliseconds wait) {
  fbdata::TpFIBDatabase db;
  fbdata::TpFIBTransaction tr;
  tr.DefaultDatabase = &db;
  // A snapshot: the engine starts a read-committed transaction without looking at those still
  // marked active, and the counters it then shows keep a killed process's last transaction as the
  // oldest active, one after the oldest interesting, so that dead transactions look like none.
  tr.TRParams = {"read", "concurrency", "nowait"};
  db.DefaultTransaction = &tr;
  db.AttachTimeout = wait;
  long long oldest = 0, active = 0, next = 0, interval = 0;
  try {
    MainDatabaseFromSettings(db, rtl::TIniFile(GetIniFileName()));
    db.Open();
    const std::string counters =
        db.QueryValue("select mon$oldest_transaction || ' ' || mon$oldest_active || ' ' || mon$next_transaction || ' ' "
                      "|| mon$sweep_interval from mon$database")
            .AsString();
    tr.Commit();
    db.Close();
    if (std::sscanf(counters.c_str(), "%lld %lld %lld %lld", &oldest, &active, &next, &interval) != 4) return;
  } catch (const std::exception& e) {
    // The sessions meet the same failure and report it their way.
    WriteLogLine(std::string("Transaction counters not read before serving: ") + e.what());
    return;
  }
  // Without dead transactions the oldest interesting one is the one just before the oldest active.
  if (interval <= 0 || active - oldest <= 1) return;
  WriteLogLine("Database " + db.DBName + ": oldest interesting transaction " + std::to_string(oldest) +
               " behind the oldest active " + std::to_string(active) + " (next " + std::to_string(next) +
               ", sweep interval " + std::to_string(interval) + "): swept before serving");
  // On a thread of its own: a long sweep goes on while the server serves.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  const auto start = std::chrono::steady_clock::now();
  std::thread([name = db.DBName, params = db.DBParams, done, start] {
    try {
      fbdata::engine::Sweep(name, params);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      WriteLogLine("Database " + name + " swept in " + std::to_string(took.count()) + " ms");
    } catch (const std::exception& e) {
      WriteLogLine("Database " + name + " not swept: " + e.what());
    }
    done->set_value();
  }).detach();
  if (finished.wait_for(wait) != std::future_status::ready)
    WriteLogLine("Database " + db.DBName + " still sweeping after " + std::to_string(wait.count()) +
                 " ms: the server serves meanwhile");
}
