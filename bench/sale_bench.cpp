// The waiter's busiest tap, end to end through HTTP: a dish from a group of 50 items onto a bill of
// 20 lines with the line editor off (the event in, the whole rule chain, the bill lock let go and
// taken again, the item list reopened on the tapped item, the answer out), on the demo database
// with forced writes on, beside the same statements replayed straight on the engine (the ratio is
// the layers' own cost). Also 200 phones tapping at once, each on its own bill, and opening a
// table onto the menu page with a first show of a tree of 100 more groups on three levels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchdb.h"
#include "core/forms/tests/waiterserver.h"
#include "platform/data/database.h"
#include "platform/data/enginesteps.h"
#include "platform/data/testdb.h"
#include "platform/web/tests/testclient.h"
#include "sales/tests/opener.h"

using json = nlohmann::json;
using uni::test::TestClient;

namespace {

constexpr int kBenchGroup = 990;

struct Env {
  benchdb::Venue venue;
  std::unique_ptr<benchdb::Side> side;
  std::unique_ptr<uni::WebServer> server;

  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  Env() {
    venue = benchdb::MakeVenue("sale_bench", "demo.fdb", true, "ShowDialog=0\n", true);
    side = std::make_unique<benchdb::Side>(venue.db);
    Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (" +
         std::to_string(kBenchGroup) + ", 100, 'Страви дня', '9', 0, 1)");
    for (int i = 1; i <= 50; ++i)
      Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOLOR, CODE1, TEXT, IDSORT, CCOL7, "
           "CCOL8, QUANTITYFACTOR, SALEPRICES) values (" + std::to_string(99000 + i) + ", " +
           std::to_string(kBenchGroup) + ", 1, 0, 0, '" + std::to_string(9000 + i) + "', 'Страва " +
           std::to_string(i) + "', '" + std::to_string(i) + "', '0', '0', 1, 45.5)");
    // Tables of the phones tapping at once.
    for (int t = 0; t < 200; ++t)
      Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
           std::to_string(5000 + t) + ", 10, 'Бенч " + std::to_string(t) + "', 2, 0, 0, 0)");
    // Every phone of this benchmark comes from loopback; in the venue each has its own address.
    server = StartWaiterServer<TOpener>(venue.dir, [](uni::WebConfig& c) { c.maxSessionsPerAddress = 400; });
  }

  void Exec(const std::string& sql) { side->Run(sql); }

  // A phone logged in as the waiter, on the menu page of table `table`'s bill.
  std::unique_ptr<TestClient> Phone(int table) {
    auto c = std::make_unique<TestClient>(server->Port());
    c->Start();
    c->Send("click", c->IdOf("BLogin"), json::object(), json::array({{{"id", c->IdOf("mPassword")}, {"v", "1111"}}}));
    Open(*c, table);
    return c;
  }
  static json Open(TestClient& c, int table) {
    json v = json::array({{{"id", c.IdOf("OTable")}, {"v", std::to_string(table)}},
                          {{"id", c.IdOf("OChair")}, {"v", "-1"}},
                          {{"id", c.IdOf("OKey")}, {"v", "-3"}}});
    return c.Send("click", c.IdOf("OOpen"), json::object(), v);
  }
  static void Group(TestClient& c) {
    std::function<int(const json&)> find = [&](const json& nodes) {
      for (const auto& n : nodes) {
        if (n["text"] == "Страви дня") return n["id"].get<int>();
        if (n.contains("children"))
          if (int id = find(n["children"]); id >= 0) return id;
      }
      return -1;
    };
    c.Send("leafTap", c.IdOf("mgroup"), {{"id", find(c.Prop("mgroup", "nodes"))}});
  }
  static json Tap(TestClient& c, int row) {
    return c.Send("rowTap", c.IdOf("mGrid"), {{"t", row}, {"gen", c.Prop("mGrid", "gen")}});
  }
  // Takes the bill's newest line out again (a replayed insert brings back the same key).
  void DeleteNewest(int table) {
    Exec("delete from DEALERSHIP03 where IDKEY=(select max(d.IDKEY) from DEALERSHIP03 d join INVOICE03 i on "
         "i.IDKEY=d.IDINVOICE03 where i.IDSAVE=0 and i.XF_TABLE=" + std::to_string(table) + ")");
  }
  // Keeps the bill at 20 live lines: the newest line is cancelled behind the phone's back.
  void DropNewest(int table) {
    Exec("update DEALERSHIP03 set ISGO=2 where IDKEY=(select max(d.IDKEY) from DEALERSHIP03 d join INVOICE03 i on "
         "i.IDKEY=d.IDINVOICE03 where i.IDSAVE=0 and i.XF_TABLE=" + std::to_string(table) + ")");
  }
};

struct Percentiles {
  double p50, p95;
};
Percentiles Of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

void BM_DishTap(benchmark::State& state) {
  Env& e = Env::Get();
  const int table = 11;
  auto c = e.Phone(table);
  Env::Group(*c);
  for (int i = 0; i < 20; ++i) Env::Tap(*c, i);
  std::vector<double> ms;
  uint64_t statements = 0, bytes = 0;
  int i = 0;
  for (auto _ : state) {
    const uint64_t before = fbdata::StatementCount();
    const auto t0 = std::chrono::steady_clock::now();
    json a = Env::Tap(*c, i++ % 50);
    const auto t1 = std::chrono::steady_clock::now();
    statements += fbdata::StatementCount() - before;
    bytes += a.dump().size();
    const double took = std::chrono::duration<double>(t1 - t0).count();
    ms.push_back(took * 1000);
    state.SetIterationTime(took);
    if (!c->Alerts().empty() || c->TopDialog()) {
      state.SkipWithError("the tap failed");
      break;
    }
    e.DropNewest(table);
  }
  if (ms.empty()) return;
  const Percentiles p = Of(ms);
  const double n = static_cast<double>(ms.size());
  state.counters["p50_ms"] = p.p50;
  state.counters["p95_ms"] = p.p95;
  state.counters["statements"] = statements / n;
  state.counters["answer_bytes"] = bytes / n;
  std::printf("dish tap through HTTP (20 lines, 50 items, forced writes on): p50 %.2f ms, p95 %.2f ms, "
              "%.1f statements, %.0f answer bytes per tap\n",
              p.p50, p.p95, statements / n, bytes / n);

  // The same statements straight on the engine: one more tap recorded, then replayed (prepared
  // once, the same transactions and commits) with the screen closed, since the session's bill
  // lock would meet the replay's own.
  std::vector<fbdata::EngineStep> steps;
  fbdata::RecordEngineSteps(&steps);
  Env::Tap(*c, 0);
  fbdata::RecordEngineSteps(nullptr);
  int runs = 0, commits = 0, starts = 0;
  for (const auto& s : steps) {
    runs += s.kind == fbdata::EngineStep::Kind::Run;
    starts += s.kind == fbdata::EngineStep::Kind::Start;
    commits += s.kind == fbdata::EngineStep::Kind::Commit || s.kind == fbdata::EngineStep::Kind::CommitRetaining;
  }
  c->Send("close", c->IdOf("mdlSale"));
  e.DeleteNewest(table);
  std::vector<double> raw;
  try {
    fbdata::EngineReplayer replay(e.venue.db, fbdata::testdb::Params());
    for (int k = 0; k < 100; ++k) {
      // Finish rolls back the lock taken at the end, as the next tap does at its start.
      const auto t0 = std::chrono::steady_clock::now();
      replay.Run(steps);
      replay.Finish();
      raw.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      e.DeleteNewest(table);
    }
  } catch (const std::exception& ex) {
    std::printf("replaying the tap's statements failed: %s\n", ex.what());
    return;
  }
  const Percentiles r = Of(raw);
  state.counters["raw_p50_ms"] = r.p50;
  state.counters["raw_p95_ms"] = r.p95;
  state.counters["ratio_p50"] = p.p50 / r.p50;
  state.counters["commits"] = commits;
  std::printf("the same %d statements straight on the engine (%d transactions started, %d commits): p50 %.2f ms, "
              "p95 %.2f ms; tap / statements: p50 %.2f, p95 %.2f (target 1.5)\n",
              runs, starts, commits, r.p50, r.p95, p.p50 / r.p50, p.p95 / r.p95);
}
BENCHMARK(BM_DishTap)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_TwoHundredPhonesTapping(benchmark::State& state) {
  Env& e = Env::Get();
  constexpr int kPhones = 200, kTaps = 5;
  std::vector<std::unique_ptr<TestClient>> phones;
  for (int t = 0; t < kPhones; ++t) {
    phones.push_back(e.Phone(5000 + t));
    Env::Group(*phones.back());
  }
  for (auto _ : state) {
    std::mutex mu;
    std::vector<double> ms;
    std::atomic<int> errors{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& p : phones)
      threads.emplace_back([&, c = p.get()] {
        for (int k = 0; k < kTaps; ++k) {
          const auto s = std::chrono::steady_clock::now();
          try {
            Env::Tap(*c, k);
          } catch (const std::exception&) {
            ++errors;
          }
          const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count();
          if (!c->Alerts().empty() || c->TopDialog()) ++errors;
          std::lock_guard<std::mutex> g(mu);
          ms.push_back(took);
        }
      });
    for (auto& t : threads) t.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    const Percentiles p = Of(ms);
    state.counters["p50_ms"] = p.p50;
    state.counters["p95_ms"] = p.p95;
    state.counters["errors"] = errors.load();
    std::printf("200 phones tapping at once (%d taps each): p50 %.2f ms, p95 %.2f ms, %d errors\n", kTaps, p.p50, p.p95,
                errors.load());
  }
}
BENCHMARK(BM_TwoHundredPhonesTapping)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpenTableWithABigTree(benchmark::State& state) {
  Env& e = Env::Get();
  // 100 more groups: 4 roots, 3 groups below each, 7 below each of those.
  int key = 20000;
  for (int r = 0; r < 4; ++r) {
    const int root = ++key;
    e.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (" +
           std::to_string(root) + ", " + std::to_string(root) + ", 'Меню " + std::to_string(r) + "', '1', 0, 1)");
    for (int g = 0; g < 3; ++g) {
      const int group = ++key;
      e.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (" +
             std::to_string(group) + ", " + std::to_string(root) + ", 'Група " + std::to_string(group) + "', '1', 0, 1)");
      for (int l = 0; l < 7; ++l) {
        const int leaf = ++key;
        e.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (" +
               std::to_string(leaf) + ", " + std::to_string(group) + ", 'Підгрупа " + std::to_string(leaf) +
               "', '1', 0, 1)");
      }
    }
  }
  auto c = e.Phone(12);
  std::vector<double> ms;
  uint64_t statements = 0;
  for (auto _ : state) {
    // Closing shows the hall map; the opener lies under it.
    c->Send("close", c->IdOf("mdlSale"));
    c->Send("close", c->IdOf("mdlTables"));
    const uint64_t before = fbdata::StatementCount();
    const auto t0 = std::chrono::steady_clock::now();
    Env::Open(*c, 12);
    const auto t1 = std::chrono::steady_clock::now();
    statements += fbdata::StatementCount() - before;
    const double took = std::chrono::duration<double>(t1 - t0).count();
    ms.push_back(took * 1000);
    state.SetIterationTime(took);
    if (c->FormStack().empty() || c->FormStack().back() != "mdlSale") {
      state.SkipWithError("the table did not open");
      break;
    }
  }
  if (ms.empty()) return;
  const Percentiles p = Of(ms);
  const double n = static_cast<double>(ms.size());
  state.counters["p50_ms"] = p.p50;
  state.counters["p95_ms"] = p.p95;
  state.counters["statements"] = statements / n;
  std::printf("opening a table onto the menu page, tree of 100 more groups: p50 %.2f ms, p95 %.2f ms, "
              "%.0f statements (one tree query per group plus one)\n",
              p.p50, p.p95, statements / n);
}
BENCHMARK(BM_OpenTableWithABigTree)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
