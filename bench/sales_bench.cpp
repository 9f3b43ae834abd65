// The main menu's hall map button through HTTP (right, shift check, the map's rebuild, the answer)
// on 5 halls of 40 tables, half of them with an open bill, on a database with forced writes on;
// and the rebuild of the map already on screen with nothing changed (as closing a bill does).
// Prints p50/p95 of the request's round trip on loopback and the answer's bytes (JSON as sent,
// before deflate).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchdb.h"
#include "core/forms/tests/waiterserver.h"
#include "platform/data/database.h"
#include "platform/data/dbcreate.h"
#include "platform/data/testdb.h"
#include "platform/web/tests/testclient.h"
#include "sales/tests/mapdriver.h"

namespace {

using json = nlohmann::json;
using uni::test::TestClient;

constexpr int kHalls = 5;
constexpr int kTables = 40;

struct Env {
  std::string dir, db;
  std::unique_ptr<uni::WebServer> server;

  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  Env() {
    const benchdb::Venue venue = benchdb::MakeVenue("sales_bench", "demo.fdb", true, "", true);
    dir = venue.dir;
    db = venue.db;
    Fill();
    server = StartWaiterServer<TMapDriverMenu>(dir);
  }

  // Five halls of this terminal (the demo's are hidden from it), forty tables each, every second
  // one with an open bill of the shift.
  void Fill() {
    benchdb::Side side(db);
    auto exec = [&](const std::string& sql) { side.Exec(sql); };
    exec("insert into XF_MENU_POS (IDKEY, IDMASTERKEY, CASHPLACE) values (801, 10, 'KASSA 1')");
    exec("insert into XF_MENU_POS (IDKEY, IDMASTERKEY, CASHPLACE) values (802, 20, 'KASSA 1')");
    for (int h = 1; h <= kHalls; ++h) {
      const int hall = 1000 * h;
      exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
           std::to_string(hall) + ", " + std::to_string(hall) + ", 'Зал " + std::to_string(h) + "', 0, 0, 0, 0)");
      for (int t = 1; t <= kTables; ++t) {
        const int key = hall + t;
        exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
             std::to_string(key) + ", " + std::to_string(hall) + ", 'Стіл " + std::to_string(t) + "', 4, 0, " +
             std::to_string(20 + (t - 1) % 8 * 90) + ", " + std::to_string(20 + (t - 1) / 8 * 90) + ")");
        if (t % 2 == 0)
          exec("insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDCURRENCY, USERNAME, IDDEPOT, "
               "INVOICEDISCOUNT, IDCASHJORNAL, SALEAMOUNT, IDSAVE, IDCLASS, XF_TABLE, XF_CHAIR, XF_PRINT1) values (" +
               std::to_string(key + 100000) + ", " + std::to_string(key + 100000) +
               ", 0, 1, current_date, 'UAH', 'Олег Бондар', 1, 0, 1001, " + std::to_string(t * 10) +
               ".5, 0, 1, " + std::to_string(key) + ", -1, " + std::to_string(t % 4 == 0 ? 1 : 0) + ")");
      }
    }
    side.Commit();
  }

  std::unique_ptr<TestClient> Waiter() {
    auto c = std::make_unique<TestClient>(server->Port());
    c->Start();
    c->Send("click", c->IdOf("BLogin"), json::object(), json::array({{{"id", c->IdOf("mPassword")}, {"v", "2222"}}}));
    return c;
  }
};

void Report(benchmark::State& state, const char* what, std::vector<double>& ms, size_t bytes) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const double p50 = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["p50_ms"] = p50;
  state.counters["p95_ms"] = p95;
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  std::printf("%s (%d halls x %d tables, half with bills, forced writes on): p50 %.2f ms, p95 %.2f ms, %zu bytes\n",
              what, kHalls, kTables, p50, p95, bytes);
}

template <class F>
double Timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_HallMapFirstBuild(benchmark::State& state) {
  Env& e = Env::Get();
  auto c = e.Waiter();
  const std::string button = c->IdOf("UnimBitBtn1");
  std::vector<double> ms;
  size_t bytes = 0;
  for (auto _ : state) {
    json a;
    const double took = Timed([&] { a = c->Send("click", button); });
    state.SetIterationTime(took);
    ms.push_back(took * 1000);
    bytes = a.dump().size();
    if (c->FormStack().back() != "mdlTables" || !c->Has("Table5040")) {
      state.SkipWithError("the map was not built");
      break;
    }
    c->Send("close", c->IdOf("mdlTables"));  // freed: the next tap builds it anew
  }
  Report(state, "hall map, first build", ms, bytes);
}
BENCHMARK(BM_HallMapFirstBuild)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_HallMapUnchangedRebuild(benchmark::State& state) {
  Env& e = Env::Get();
  auto c = e.Waiter();
  c->Click("MapCovered");
  const std::string rebuild = c->IdOf("Rebuild");
  std::vector<double> ms;
  size_t bytes = 0;
  for (auto _ : state) {
    json a;
    const double took = Timed([&] { a = c->Send("click", rebuild); });
    state.SetIterationTime(took);
    ms.push_back(took * 1000);
    bytes = a.dump().size();
    if (!a["ops"].empty()) {
      state.SkipWithError("an unchanged rebuild sent something");
      break;
    }
  }
  Report(state, "hall map, unchanged rebuild", ms, bytes);
}
BENCHMARK(BM_HallMapUnchangedRebuild)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
