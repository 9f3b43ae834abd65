// The waiter's busiest tap, end to end through HTTP: a dish from a group of 50 items onto a bill of
// 20 lines with the line editor off (the event in, the whole rule chain, the bill lock let go and
// taken again, the item list reopened on the tapped item, the answer out), on the demo database
// with forced writes on, beside the same statements replayed straight on the engine (the ratio is
// the layers' own cost). Also 200 phones tapping at once, each on its own bill, and opening a
// table onto the menu page with a first show of a tree of 100 more groups on three levels. A
// Friday night: 50 phones opening tables, tapping dishes and leaving for ten minutes, with the
// database header's transaction counters before, during and after. Every run with many phones
// counts what the waiters were shown, by kind, and how much of it was the engine's own text. The
// soak legs (EWAITER_SOAK=1, see below) run closed-loop phones on long bills against a server in a
// process of its own, which one of them kills and starts again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/servedvenue.h"
#include "core/waitermessage.h"
#include "platform/data/database.h"
#include "platform/data/enginesteps.h"
#include "platform/data/testdb.h"
#include "platform/web/tests/testclient.h"
#include "sales/tests/opener.h"

using json = nlohmann::json;
using uni::test::TestClient;

namespace {

constexpr int kBenchGroup = 990;
// The Friday night's tables: 25 sections of four.
constexpr int kNightTable = 6000, kNightTables = 100;

// Texts of the engine and of the libraries under it; a waiter must never read one.
bool LooksLikeEngineText(const std::string& text) {
  std::string t = text;
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const kMarks[] = {
      "deadlock", "update conflicts", "concurrent transaction", "lock conflict", "lock time-out",
      "dynamic sql error", "sql error code", "violation of", "arithmetic exception", "conversion error",
      "statement failed", "unsuccessful execution", "attempt to ", "no permission", "not connected",
      "is not active", "transaction", "database", "connection lost", "connection shutdown",
      "connection rejected", "network", "i/o error", "isc_", "gds", "column unknown",
      "token unknown", "validation error", "firebird", "dataset", "field ", "std::", "stoi", "invalid argument",
      "out of range", "bad_alloc", "exception"};
  for (const char* m : kMarks)
    if (t.find(m) != std::string::npos) return true;
  return false;
}

// What the waiters were shown, by kind.
struct Shown {
  int lockRefused = 0, saveFailed = 0, totalLater = 0, other = 0, engineTexts = 0;
  std::set<std::string> samples;  // the texts other than the lock's message

  void Add(const std::string& text) {
    if (text == kBillLockedMessage) ++lockRefused;
    else if (text == kSaveFailedMessage) ++saveFailed;
    else if (text == kLineStoredTotalLater || text == kLineCancelledTotalLater || text == kChangeStoredTotalLater)
      ++totalLater;
    else ++other;
    if (LooksLikeEngineText(text)) ++engineTexts;
    if (text != kBillLockedMessage && samples.size() < 6) samples.insert(text.substr(0, 160));
  }
  void Merge(const Shown& o) {
    lockRefused += o.lockRefused;
    saveFailed += o.saveFailed;
    totalLater += o.totalLater;
    other += o.other;
    engineTexts += o.engineTexts;
    for (const auto& t : o.samples)
      if (samples.size() < 6) samples.insert(t);
  }
  int Errors() const { return lockRefused + saveFailed + totalLater + other; }
  void Report(benchmark::State& state) const {
    state.counters["lock_refused"] = lockRefused;
    state.counters["save_failed"] = saveFailed;
    state.counters["total_later"] = totalLater;
    state.counters["other_errors"] = other;
    state.counters["engine_texts"] = engineTexts;
    std::printf("  shown to waiters: %d lock refusals, %d failed saves, %d saves whose total follows later, %d other; "
                "%d engine texts (target 0)\n",
                lockRefused, saveFailed, totalLater, other, engineTexts);
    for (const auto& t : samples) std::printf("    e.g. \"%s\"\n", t.c_str());
  }
};

// Takes what the last answer showed (alerts, message boxes) off the phone's screen into `shown`.
void Collect(uni::test::TestClient& c, Shown& shown) {
  for (const auto& a : c.Alerts()) shown.Add(a);
  c.ClearAlerts();
  for (int guard = 0; guard < 5; ++guard) {
    const json* d = c.TopDialog();
    if (!d) break;
    shown.Add(d->value("text", ""));
    int result = 1;
    if (d->contains("buttons") && !(*d)["buttons"].empty()) result = (*d)["buttons"][0].value("result", 1);
    try {
      c.AnswerDialog(result);
    } catch (const std::exception& e) {
      shown.Add(std::string("transport: ") + e.what());
      break;
    }
    for (const auto& a : c.Alerts()) shown.Add(a);
    c.ClearAlerts();
  }
}

// The venue of every leg: the demo venue, a group of 50 dishes, the tables of the phones tapping
// at once and those of the Friday night.
benchdb::VenueSpec SaleVenue(const std::string& name) {
  benchdb::VenueSpec spec;
  spec.name = name;
  spec.pos = "ShowDialog=0\n";
  spec.fill = [](benchdb::Side& side) {
    side.Run("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (" +
             std::to_string(kBenchGroup) + ", 100, 'Страви дня', '9', 0, 1)");
    for (int i = 1; i <= 50; ++i)
      side.Run("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOLOR, CODE1, TEXT, IDSORT, "
               "CCOL7, CCOL8, QUANTITYFACTOR, SALEPRICES) values (" + std::to_string(99000 + i) + ", " +
               std::to_string(kBenchGroup) + ", 1, 0, 0, '" + std::to_string(9000 + i) + "', 'Страва " +
               std::to_string(i) + "', '" + std::to_string(i) + "', '0', '0', 1, 45.5)");
    // Tables of the phones tapping at once.
    for (int t = 0; t < 200; ++t)
      side.Run("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
               std::to_string(5000 + t) + ", 10, 'Бенч " + std::to_string(t) + "', 2, 0, 0, 0)");
    for (int t = 0; t < kNightTables; ++t)
      side.Run("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
               std::to_string(kNightTable + t) + ", 10, 'Вечір " + std::to_string(t) + "', 4, 0, 0, 0)");
  };
  // Every phone of this benchmark comes from loopback; in the venue each has its own address.
  spec.tune = [](uni::WebConfig& c) { c.maxSessionsPerAddress = 400; };
  return spec;
}

struct Env : benchdb::ServedVenue<TOpener> {
  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  Env() : ServedVenue(SaleVenue("sale_bench")) {}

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
  const benchdb::Header before = benchdb::ReadHeader(e.venue.db);
  for (auto _ : state) {
    std::mutex mu;
    std::vector<double> ms;
    Shown shown;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& p : phones)
      threads.emplace_back([&, c = p.get()] {
        Shown mine;
        Collect(*c, mine);  // whatever opening the table showed
        for (int k = 0; k < kTaps; ++k) {
          const auto s = std::chrono::steady_clock::now();
          try {
            Env::Tap(*c, k);
          } catch (const std::exception& ex) {
            mine.Add(std::string("transport: ") + ex.what());
          }
          const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count();
          Collect(*c, mine);
          std::lock_guard<std::mutex> g(mu);
          ms.push_back(took);
        }
        std::lock_guard<std::mutex> g(mu);
        shown.Merge(mine);
      });
    for (auto& t : threads) t.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    const Percentiles p = Of(ms);
    const benchdb::Header after = benchdb::ReadHeader(e.venue.db);
    state.counters["p50_ms"] = p.p50;
    state.counters["p95_ms"] = p.p95;
    state.counters["errors"] = shown.Errors();
    if (after.Read()) state.counters["header_gap"] = static_cast<double>(after.Gap());
    std::printf("200 phones tapping at once (%d taps each): p50 %.2f ms, p95 %.2f ms, %d errors; %s\n", kTaps, p.p50,
                p.p95, shown.Errors(), benchdb::LoadAverage().c_str());
    shown.Report(state);
    std::printf("  database header before: %s\n  database header after:  %s\n", before.Text().c_str(),
                after.Text().c_str());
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


// A Friday night: two waiters share each section of four tables (they meet now and then, and the
// one that comes second is refused). A phone opens a table, taps one to five dishes a second or
// three apart, now and then stays a minute on the bill while the guests choose or goes into a
// pocket for a few minutes with the bill open, and goes back to the hall. A cashier at the back
// office closes the bills that have grown long and that no phone shows. The database header is read
// before, every half minute while the phones work, and after.
void BM_FridayNight(benchmark::State& state) {
  Env& e = Env::Get();
  const int phones = static_cast<int>(state.range(0));
  // EWAITER_NIGHT_SECONDS makes the night shorter or longer (at most four hours).
  long long secs = state.range(1);
  if (const char* env = std::getenv("EWAITER_NIGHT_SECONDS"))
    secs = std::clamp(std::atoll(env), 1LL, 4LL * 3600);
  const auto length = std::chrono::seconds(secs);
  for (auto _ : state) {
    const benchdb::Header before = benchdb::ReadHeader(e.venue.db);
    std::printf("a Friday night, %d phones for %lld s; %s\n  database header before: %s\n", phones,
                static_cast<long long>(length.count()), benchdb::LoadAverage().c_str(), before.Text().c_str());
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + length;
    std::mutex mu;
    std::vector<double> ms;
    Shown shown;
    std::set<int> shownTables;  // tables a phone is on (the cashier leaves those alone)
    std::atomic<int> visits{0}, refused{0}, closedBills{0};
    std::atomic<bool> done{false};
    auto sleepFor = [&](std::mt19937& rng, int fromMs, int toMs) {
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(std::uniform_int_distribution<int>(fromMs, toMs)(rng));
      std::this_thread::sleep_until(std::min(until, end));
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < phones; ++n)
      threads.emplace_back([&, n] {
        std::mt19937 rng(1000 + n);
        Shown mine;
        std::vector<double> took;
        try {
          TestClient c(e.server->Port());
          c.Start();
          c.Send("click", c.IdOf("BLogin"), json::object(),
                 json::array({{{"id", c.IdOf("mPassword")}, {"v", "1111"}}}));
          Collect(c, mine);
          sleepFor(rng, 0, 3000);
          while (std::chrono::steady_clock::now() < end) {
            // Two waiters share a section of four tables; now and then one helps out elsewhere.
            const int table = std::uniform_int_distribution<int>(0, 9)(rng) == 0
                                  ? kNightTable + std::uniform_int_distribution<int>(0, kNightTables - 1)(rng)
                                  : kNightTable + (n / 2) % (kNightTables / 4) * 4 +
                                        std::uniform_int_distribution<int>(0, 3)(rng);
            {
              std::lock_guard<std::mutex> g(mu);
              shownTables.insert(table);
            }
            Env::Open(c, table);
            ++visits;
            const bool open = !c.FormStack().empty() && c.FormStack().back() == "mdlSale";
            if (!open) ++refused;
            Collect(c, mine);
            if (open) {
              Env::Group(c);
              const int taps = std::uniform_int_distribution<int>(1, 5)(rng);
              for (int k = 0; k < taps && std::chrono::steady_clock::now() < end; ++k) {
                sleepFor(rng, 500, 3000);
                if (c.FormStack().empty() || c.FormStack().back() != "mdlSale") break;
                const auto s = std::chrono::steady_clock::now();
                Env::Tap(c, std::uniform_int_distribution<int>(0, 49)(rng));
                took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count());
                Collect(c, mine);
              }
              const int linger = std::uniform_int_distribution<int>(0, 39)(rng);
              if (linger == 0) sleepFor(rng, 120000, 240000);  // the phone goes into a pocket, bill open
              else if (linger < 5) sleepFor(rng, 30000, 90000);  // the guests choose
              // Back to the hall; the opener lies under it.
              if (c.Has("mdlSale")) c.Send("close", c.IdOf("mdlSale"));
              if (c.Has("mdlTables")) c.Send("close", c.IdOf("mdlTables"));
              Collect(c, mine);
            }
            {
              std::lock_guard<std::mutex> g(mu);
              shownTables.erase(table);
            }
            sleepFor(rng, open ? 2000 : 1000, open ? 6000 : 3000);
          }
        } catch (const std::exception& ex) {
          mine.Add(std::string("transport: ") + ex.what());
        }
        std::lock_guard<std::mutex> g(mu);
        shown.Merge(mine);
        ms.insert(ms.end(), took.begin(), took.end());
      });
    // The cashier and the header's watch.
    long long widest = -1;
    std::string oldest;
    std::thread cashier([&] {
      benchdb::Side desk(e.venue.db);
      auto nextLook = std::chrono::steady_clock::now();
      while (!done) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::vector<int> tables;
        {
          std::lock_guard<std::mutex> g(mu);
          for (int t = kNightTable; t < kNightTable + kNightTables; ++t)
            if (!shownTables.count(t)) tables.push_back(t);
        }
        for (int t : tables) {
          try {
            const fbdata::Variant key = desk.Value(
                "select first 1 i.IDKEY from INVOICE03 i where i.IDSAVE=0 and i.XF_TABLE=" + std::to_string(t) +
                " and (select count(*) from DEALERSHIP03 d where d.IDINVOICE03=i.IDKEY and d.ISGO<>2) >= 12");
            if (key.IsNull()) continue;
            desk.Run("update INVOICE03 set IDSAVE=-1 where IDKEY=" + key.AsString());
            ++closedBills;
          } catch (const std::exception&) {
            // A phone took the bill meanwhile: it is closed another time.
          }
        }
        if (std::chrono::steady_clock::now() >= nextLook) {
          const benchdb::Header h = benchdb::ReadHeader(e.venue.db);
          if (h.Read() && h.Gap() > widest) {
            widest = h.Gap();
            // What the oldest transaction still running is, as the engine's monitoring tables see it.
            try {
              oldest = desk.Value(
                  "select 'transaction ' || t.mon$transaction_id || ', ' || "
                  "datediff(second from t.mon$timestamp to current_timestamp) || ' s old, ' || "
                  "iif(t.mon$read_only = 1, 'read only', 'read-write') || ', isolation ' || t.mon$isolation_mode || "
                  "', ' || coalesce(r.mon$record_updates, 0) || ' rows updated, ' || "
                  "coalesce(r.mon$record_inserts, 0) || ' inserted' "
                  "from mon$transactions t left join mon$record_stats r on r.mon$stat_id = t.mon$stat_id "
                  "where t.mon$transaction_id = (select mon$oldest_active from mon$database)").AsString();
            } catch (const std::exception& ex) {
              oldest = ex.what();
            }
          }
          nextLook += std::chrono::seconds(30);
        }
      }
    });
    for (auto& t : threads) t.join();
    done = true;
    cashier.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    const benchdb::Header after = benchdb::ReadHeader(e.venue.db);
    if (ms.empty()) ms.push_back(0);
    const Percentiles p = Of(ms);
    state.counters["p50_ms"] = p.p50;
    state.counters["p95_ms"] = p.p95;
    state.counters["taps"] = static_cast<double>(ms.size());
    state.counters["errors"] = shown.Errors();
    state.counters["widest_gap"] = static_cast<double>(widest);
    if (after.Read()) state.counters["header_gap"] = static_cast<double>(after.Gap());
    std::printf("  %zu taps (p50 %.2f ms, p95 %.2f ms), %d table openings (%d refused), %d bills closed by the "
                "cashier, %.0f s; %s\n",
                ms.size(), p.p50, p.p95, visits.load(), refused.load(), closedBills.load(), seconds,
                benchdb::LoadAverage().c_str());
    shown.Report(state);
    std::printf("  widest header gap while the phones worked: %lld (engine's sweep interval 20 000); the oldest "
                "active transaction then: %s\n  database header after: %s\n",
                widest, oldest.empty() ? "none" : oldest.c_str(), after.Text().c_str());
  }
}
BENCHMARK(BM_FridayNight)->Args({50, 600})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// ---- soak legs (opt-in: EWAITER_SOAK=1) -------------------------------------------------------
//
// Closed-loop phones against a server in a process of its own, on a database of its own: first
// 200 phones grow a bill each to 30 to 60 lines (about three minutes; ten at most), then 50 phones
// work those bills for five minutes, then 50 phones again with the server killed (SIGKILL)
// halfway and started again. A leg's clock starts once all its phones are logged in and have
// opened a table once. Each leg reports p50/p95 per 30 s, confirmed adds per 10 s and the
// engine's transaction counters as the server read them (how far the oldest active transaction
// lags behind the next one). EWAITER_SOAK_GROW_SECONDS, EWAITER_SOAK_SECONDS and
// EWAITER_SOAK_KILL_SECONDS change the legs' lengths.

using Clock = std::chrono::steady_clock;
constexpr int kSoakTable = 5000, kSoakBills = 200;

std::chrono::seconds LegLength(const char* env, long long seconds) {
  if (const char* v = std::getenv(env)) seconds = std::clamp(std::atoll(v), 1LL, 4LL * 3600);
  return std::chrono::seconds(seconds);
}

struct TapRecord {
  Clock::time_point start, end;
  bool confirmed;  // for a table's opening: the order screen came
};

// What a leg's phones did and were shown.
struct Leg {
  std::mutex mu;
  std::vector<TapRecord> taps;
  std::vector<TapRecord> opens;  // a table opened onto its menu group
  Shown shown;
  std::map<int, int> added;  // confirmed dishes by table
  int sessions = 0;          // logins: the first ones and those after the server came back
  int lost = 0;              // visits cut short by the server going away
};

// From the order screen back to the opener, which lies under the hall map.
void BackToHall(TestClient& c) {
  for (int guard = 0; guard < 3; ++guard) {
    const std::vector<std::string> forms = c.FormStack();
    if (forms.empty() || (forms.back() != "mdlSale" && forms.back() != "mdlTables")) return;
    c.Send("close", c.IdOf(forms.back()));
  }
}

// The start of a leg: its clock runs from the moment the last phone is logged in.
class StartLine {
 public:
  StartLine(int phones, std::chrono::seconds length) : left_(phones), length_(length) {}
  // A phone is ready; waits for the others. Returns the end of the leg.
  Clock::time_point ArriveAndWait() {
    std::unique_lock<std::mutex> l(mu_);
    if (--left_ == 0) {
      t0_ = Clock::now();
      cv_.notify_all();
    }
    cv_.wait(l, [&] { return left_ <= 0; });
    return t0_ + length_;
  }
  Clock::time_point WaitForStart() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return left_ <= 0; });
    return t0_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_;
  std::chrono::seconds length_;
  Clock::time_point t0_;
};

// A closed-loop phone: logged in, it opens the next of its tables, taps up to `perVisit` dishes,
// each as soon as the last answer is in, goes back to the hall, and so on until `until`. With
// `want`, a table takes dishes only until it has that many from this phone. The phone logs in
// and opens its first table once before the leg's clock starts (`ready`); when the server goes
// away, it logs in again once the server is back (and its first opening counts then).
void RunPhone(benchdb::ServerProcess& server, int phone, std::vector<int> tables, int perVisit,
              StartLine& ready, const std::function<int(int)>& want, Leg& leg) {
  std::mt19937 rng(7000 + phone);
  // Each phone of a venue has an address of its own.
  const std::string address = "127.1." + std::to_string(phone / 250) + "." + std::to_string(phone % 250 + 1);
  std::unique_ptr<TestClient> c;
  int generation = -1;
  std::vector<TapRecord> mine, opens;
  std::map<int, int> added;
  Shown shown;
  int sessions = 0, lost = 0;
  // A session given up while the server that has it still runs is ended there: it would keep the
  // bill it shows locked against the phone's next session.
  auto giveUp = [&] {
    if (c && generation == server.Generation()) {
      try {
        c->Leave();
      } catch (const std::exception&) {
      }
    }
    c.reset();
  };
  auto login = [&] {
    giveUp();
    const uint16_t port = server.Port();
    if (port == 0) return false;
    try {
      generation = server.Generation();
      c = std::make_unique<TestClient>(port, address);
      c->Start();
      c->Send("click", c->IdOf("BLogin"), json::object(), json::array({{{"id", c->IdOf("mPassword")}, {"v", "1111"}}}));
      Collect(*c, shown);
      // A login the server could not give a connection to the database stays on the login form.
      if (c->Has("OOpen")) {
        ++sessions;
        return true;
      }
    } catch (const std::exception&) {
    }
    giveUp();
    return false;
  };
  for (const auto give = Clock::now() + std::chrono::minutes(2); !login() && Clock::now() < give;)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  // A first table opened and left before the clock starts: the session's first opening prepares
  // its statements, which a phone does once a shift, not once a leg.
  if (c) {
    try {
      Env::Open(*c, tables.front());
      Collect(*c, shown);
      BackToHall(*c);
    } catch (const std::exception&) {
      giveUp();
    }
  }
  const Clock::time_point until = ready.ArriveAndWait();
  size_t next = 0;
  while (Clock::now() < until) {
    if (!c || generation != server.Generation()) {
      if (!login()) std::this_thread::sleep_for(std::chrono::milliseconds(server.Port() == 0 ? 100 : 1000));
      continue;
    }
    int table = -1, taps = perVisit;
    for (size_t k = 0; k < tables.size() && table < 0; ++k) {
      const int t = tables[(next + k) % tables.size()];
      const int left = want ? want(t) - added[t] : perVisit;
      if (left > 0) {
        table = t;
        taps = std::min(left, perVisit);
        next += k + 1;
      }
    }
    if (table < 0) break;  // every bill of this phone has what it wanted
    try {
      BackToHall(*c);
      const auto opening = Clock::now();
      Env::Open(*c, table);
      const bool open = !c->FormStack().empty() && c->FormStack().back() == "mdlSale";
      if (open) Env::Group(*c);
      opens.push_back({opening, Clock::now(), open});
      Collect(*c, shown);
      if (!open) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      for (int k = 0; k < taps && Clock::now() < until; ++k) {
        const auto start = Clock::now();
        Env::Tap(*c, std::uniform_int_distribution<int>(0, 49)(rng));
        const auto end = Clock::now();
        const bool confirmed = c->Alerts().empty() && !c->TopDialog();
        Collect(*c, shown);
        mine.push_back({start, end, confirmed});
        if (confirmed) ++added[table];
      }
      BackToHall(*c);
      Collect(*c, shown);
    } catch (const std::exception&) {
      ++lost;
      giveUp();
    }
  }
  giveUp();
  std::lock_guard<std::mutex> g(leg.mu);
  leg.taps.insert(leg.taps.end(), mine.begin(), mine.end());
  leg.opens.insert(leg.opens.end(), opens.begin(), opens.end());
  leg.shown.Merge(shown);
  for (const auto& [t, n] : added) leg.added[t] += n;
  leg.sessions += sessions;
  leg.lost += lost;
}

// Runs `phones` phones (phone n on `tablesOf(n)`) for `length` from the moment all of them are
// logged in, or until every bill has what `want` gives it; returns that moment. `during` runs on
// this thread meanwhile, given that moment.
Clock::time_point RunPhones(benchdb::ServerProcess& server, int phones,
                            const std::function<std::vector<int>(int)>& tablesOf, int perVisit,
                            std::chrono::seconds length, const std::function<int(int)>& want, Leg& leg,
                            const std::function<void(Clock::time_point)>& during = {}) {
  StartLine ready(phones, length);
  std::vector<std::thread> threads;
  for (int n = 0; n < phones; ++n)
    threads.emplace_back([&, n] { RunPhone(server, n, tablesOf(n), perVisit, ready, want, leg); });
  const Clock::time_point t0 = ready.WaitForStart();
  if (during) during(t0);
  for (auto& t : threads) t.join();
  return t0;
}

// When the leg's last tap ended (its start when it has none).
Clock::time_point LastTap(const Leg& leg, Clock::time_point t0) {
  Clock::time_point last = t0;
  for (const auto& t : leg.taps) last = std::max(last, t.end);
  return last;
}

struct WindowFigures {
  double firstP95 = 0, worstP95 = 0;
};

// The taps begun in each 30 s from `t0` (p50, p95) and the tables opened (p95), with the
// engine's counters of that time (the oldest active transaction's lag behind the next one, the
// oldest running transaction's age, the oldest interesting one's gap), and the confirmed adds per
// 10 s; the first window against the worst.
WindowFigures ReportWindows(const Leg& leg, const std::vector<benchdb::EngineSample>& samples, Clock::time_point t0,
                            Clock::time_point end) {
  WindowFigures f;
  const auto secs = [&](Clock::time_point t) { return std::chrono::duration<double>(t - t0).count(); };
  const double length = secs(end);
  std::printf("  %-11s %6s %9s %9s %6s %9s %11s %11s %11s\n", "window", "taps", "p50 ms", "p95 ms", "opens",
              "p95 ms", "lag max tx", "oldest s", "gap max tx");
  bool first = true;
  for (double from = 0; from < length; from += 30) {
    std::vector<double> ms, opened;
    for (const auto& t : leg.taps)
      if (secs(t.start) >= from && secs(t.start) < from + 30)
        ms.push_back(std::chrono::duration<double, std::milli>(t.end - t.start).count());
    for (const auto& t : leg.opens)
      if (secs(t.start) >= from && secs(t.start) < from + 30)
        opened.push_back(std::chrono::duration<double, std::milli>(t.end - t.start).count());
    const double openP95 = opened.empty() ? 0 : Of(opened).p95;
    long long lag = -1, gap = -1;
    double age = -1;
    for (const auto& s : samples)
      if (secs(s.at) >= from && secs(s.at) < from + 30) {
        lag = std::max<long long>(lag, s.ActiveLag());
        gap = std::max<long long>(gap, s.InterestingGap());
        age = std::max(age, s.oldestRunningAgeS);
      }
    char window[32];
    std::snprintf(window, sizeof window, "%.0f-%.0f s", from, std::min(from + 30, length));
    if (ms.empty()) {
      std::printf("  %-11s %6d %9s %9s %6zu %9.1f %11lld %11.1f %11lld\n", window, 0, "-", "-", opened.size(), openP95,
                  lag, age, gap);
      continue;
    }
    const Percentiles p = Of(ms);
    std::printf("  %-11s %6zu %9.1f %9.1f %6zu %9.1f %11lld %11.1f %11lld\n", window, ms.size(), p.p50, p.p95,
                opened.size(), openP95, lag, age, gap);
    if (first) f.firstP95 = p.p95;
    first = false;
    f.worstP95 = std::max(f.worstP95, p.p95);
  }
  std::printf("  confirmed adds per 10 s:");
  for (double from = 0; from < length; from += 10) {
    int n = 0;
    for (const auto& t : leg.taps)
      if (t.confirmed && secs(t.end) >= from && secs(t.end) < from + 10) ++n;
    std::printf(" %d", n);
  }
  std::printf("\n");
  return f;
}

// The engine's counters over a stretch: the oldest active transaction's lag behind the next one
// (transactions, and seconds of the stretch's own rate), the oldest active's age and the oldest
// interesting one's gap.
void ReportEngine(const Leg& leg, const std::vector<benchdb::EngineSample>& all, Clock::time_point from,
                  Clock::time_point to, benchmark::State& state, const std::string& prefix) {
  std::vector<benchdb::EngineSample> s;
  for (const auto& x : all)
    if (x.at >= from && x.at <= to) s.push_back(x);
  if (s.size() < 2) {
    std::printf("  engine counters: too few samples (%zu)\n", s.size());
    return;
  }
  std::vector<double> lags;
  double age = 0;
  long long gap = 0;
  for (const auto& x : s) {
    lags.push_back(static_cast<double>(x.ActiveLag()));
    age = std::max(age, x.oldestRunningAgeS);
    gap = std::max<long long>(gap, x.InterestingGap());
  }
  const double rate = static_cast<double>(s.back().next - s.front().next) /
                      std::chrono::duration<double>(s.back().at - s.front().at).count();
  const Percentiles p = Of(lags);
  const double worst = *std::max_element(lags.begin(), lags.end());
  state.counters[prefix + "lag_p50_tx"] = p.p50;
  state.counters[prefix + "lag_max_tx"] = worst;
  state.counters[prefix + "tx_per_s"] = rate;
  std::printf("  oldest active transaction behind the next one: p50 %.0f, p95 %.0f, max %.0f transactions (at %.0f "
              "transactions a second: %.1f s, %.1f s, %.1f s); the oldest running transaction at most %.1f s old; "
              "oldest interesting at most %lld behind; %zu samples\n",
              p.p50, p.p95, worst, rate, rate > 0 ? p.p50 / rate : 0, rate > 0 ? p.p95 / rate : 0,
              rate > 0 ? worst / rate : 0, age, gap, s.size());
  // The record versions written per dish added between the first sample and the last.
  int dishes = 0;
  for (const auto& t : leg.taps) dishes += t.confirmed && t.end >= s.front().at && t.end < s.back().at;
  if (dishes == 0) return;
  const double lines = static_cast<double>(s.back().lineWrites - s.front().lineWrites) / dishes;
  const double headers = static_cast<double>(s.back().headerWrites - s.front().headerWrites) / dishes;
  state.counters[prefix + "line_rows_per_dish"] = lines;
  state.counters[prefix + "header_rows_per_dish"] = headers;
  std::printf("  record versions written per dish added: %.1f of bill lines, %.1f of bill headers (the locks' "
              "included; a table's opening and leaving counted in)\n",
              lines, headers);
}

// What garbage collection has left of the bills' old record versions at the end of a leg. The
// statistics tool needs the file to itself: the server stops for it (in order) and starts again.
void ReportVersions(benchdb::ServerProcess& server, benchmark::State& state, const std::string& prefix) {
  server.Stop();
  const benchdb::Versions lines = benchdb::ReadVersions(server.Database(), "DEALERSHIP03");
  const benchdb::Versions headers = benchdb::ReadVersions(server.Database(), "INVOICE03");
  server.Start();
  state.counters[prefix + "line_back_versions"] = static_cast<double>(lines.versions);
  std::printf("  bill lines: %s; bill headers: %s\n", lines.Text().c_str(), headers.Text().c_str());
}

struct Soak {
  benchdb::ServerProcess server;
  bool grown = false;

  static Soak& Get() {
    static Soak* s = [] {
      auto* made = new Soak;
      // Before the test folder goes at exit.
      std::atexit([] { Get().server.Stop(); });
      return made;
    }();
    return *s;
  }

  Soak() : server(fbdata::testdb::Folder() + "sale_soak/") {
    const auto took = server.Start();
    std::printf("soak venue made and served in its own process in %.1f s\n", took.count() / 1000.0);
  }

  // Bill k of the soak wants 30 to 60 lines.
  static int Target(int table) { return 30 + (table * 7919) % 31; }

  void Grow(benchmark::State& state) {
    const auto length = LegLength("EWAITER_SOAK_GROW_SECONDS", 600);
    Leg leg;
    const auto t0 = RunPhones(
        server, kSoakBills, [](int n) { return std::vector<int>{kSoakTable + n}; }, 5, length, &Target, leg);
    const auto end = LastTap(leg, t0);
    grown = true;
    int reached = 0, fewest = 1 << 30, most = 0;
    for (int t = kSoakTable; t < kSoakTable + kSoakBills; ++t) {
      const int n = leg.added[t];
      reached += n >= Target(t);
      fewest = std::min(fewest, n);
      most = std::max(most, n);
    }
    std::printf("growing: 200 phones, a bill each, for %.0f s from the last login to the last tap (at most %lld s): "
                "%zu taps, %d of 200 bills at their 30 to 60 lines (from %d to %d lines), %d logins, %d visits cut "
                "short; %s\n",
                std::chrono::duration<double>(end - t0).count(), static_cast<long long>(length.count()),
                leg.taps.size(), reached, fewest, most, leg.sessions, leg.lost, benchdb::LoadAverage().c_str());
    ReportWindows(leg, server.Samples(), t0, end);
    ReportEngine(leg, server.Samples(), t0, end, state, "grow_");
    ReportVersions(server, state, "grow_");
    leg.shown.Report(state);
    state.counters["bills_grown"] = reached;
  }
  void EnsureGrown(benchmark::State& state) {
    if (!grown) Grow(state);
  }
};

// The 50 phones' tables: four grown bills each.
std::vector<int> FourBills(int phone) {
  std::vector<int> t;
  for (int k = 0; k < 4; ++k) t.push_back(kSoakTable + (phone * 4 + k) % kSoakBills);
  return t;
}

void BM_SoakGrow(benchmark::State& state) {
  Soak& s = Soak::Get();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    s.Grow(state);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}

void BM_SoakFiftyPhonesOnGrownBills(benchmark::State& state) {
  Soak& s = Soak::Get();
  s.EnsureGrown(state);
  const auto length = LegLength("EWAITER_SOAK_SECONDS", 300);
  for (auto _ : state) {
    Leg leg;
    const auto t0 = RunPhones(s.server, 50, &FourBills, 5, length, {}, leg);
    const auto end = std::min(Clock::now(), t0 + length);
    state.SetIterationTime(std::chrono::duration<double>(end - t0).count());
    int lines = 0;
    for (const auto& [t, n] : leg.added) lines += n;
    std::printf("50 closed-loop phones on the grown bills for %.0f s: %zu taps, %d dishes added, %d logins, %d visits "
                "cut short; %s\n",
                std::chrono::duration<double>(end - t0).count(), leg.taps.size(), lines, leg.sessions, leg.lost,
                benchdb::LoadAverage().c_str());
    const WindowFigures f = ReportWindows(leg, s.server.Samples(), t0, end);
    std::printf("  worst window's p95 %.1f ms against the first's %.1f ms: %.2f times (target 3 at most)\n",
                f.worstP95, f.firstP95, f.firstP95 > 0 ? f.worstP95 / f.firstP95 : 0);
    ReportEngine(leg, s.server.Samples(), t0, end, state, "");
    ReportVersions(s.server, state, "");
    leg.shown.Report(state);
    state.counters["first_p95_ms"] = f.firstP95;
    state.counters["worst_p95_ms"] = f.worstP95;
    state.counters["taps"] = static_cast<double>(leg.taps.size());
  }
}

void BM_SoakKillAndRestart(benchmark::State& state) {
  Soak& s = Soak::Get();
  s.EnsureGrown(state);
  const auto length = LegLength("EWAITER_SOAK_KILL_SECONDS", 240);
  for (auto _ : state) {
    Leg leg;
    Clock::time_point killed, serving;
    std::chrono::milliseconds restart{0};
    benchdb::Header header;
    const auto t0 = RunPhones(s.server, 50, &FourBills, 5, length, {}, leg, [&](Clock::time_point start) {
      std::this_thread::sleep_until(start + length / 2);
      killed = Clock::now();
      s.server.Kill();
      // Nobody has the file open now: its header as the killed process left it.
      header = benchdb::ReadHeader(s.server.Database());
      restart = s.server.Start();
      serving = Clock::now();
    });
    const auto end = std::min(Clock::now(), t0 + length);
    state.SetIterationTime(std::chrono::duration<double>(end - t0).count());
    auto p95Between = [&](Clock::time_point from, Clock::time_point to) {
      std::vector<double> ms;
      for (const auto& t : leg.taps)
        if (t.start >= from && t.start < to)
          ms.push_back(std::chrono::duration<double, std::milli>(t.end - t.start).count());
      return ms.empty() ? Percentiles{0, 0} : Of(ms);
    };
    const Percentiles before = p95Between(killed - std::chrono::seconds(30), killed);
    const Percentiles after = p95Between(serving, serving + std::chrono::seconds(30));
    std::printf("50 closed-loop phones for %.0f s, the server killed (SIGKILL) after %.0f s and serving again %.1f s "
                "later: %zu taps, %d logins, %d visits cut short; %s\n",
                std::chrono::duration<double>(end - t0).count(), std::chrono::duration<double>(killed - t0).count(),
                restart.count() / 1000.0, leg.taps.size(), leg.sessions, leg.lost, benchdb::LoadAverage().c_str());
    std::printf("  database header as the killed process left it: %s\n", header.Text().c_str());
    // What the restarted server found and did before it opened its port.
    {
      std::ifstream log(s.server.Dir() + "server.log");
      for (std::string line; std::getline(log, line);)
        if (line.find("swept") != std::string::npos || line.find("sweeping") != std::string::npos)
          std::printf("  server log: %s\n", line.c_str());
    }
    ReportWindows(leg, s.server.Samples(), t0, end);
    std::printf("  p95 in the 30 s after the restart %.1f ms (p50 %.1f) against %.1f ms (p50 %.1f) in the 30 s "
                "before the kill: %.2f times (target 3 at most)\n",
                after.p95, after.p50, before.p95, before.p50, before.p95 > 0 ? after.p95 / before.p95 : 0);
    // The killed process's transactions never end: the oldest interesting transaction stays at the
    // oldest of them until a sweep, which the engine starts on its own once the gap passes its
    // sweep interval (20 000).
    long long widest = -1;
    double widestAt = -1, swept = -1;
    for (const auto& x : s.server.Samples()) {
      if (x.at < serving) continue;
      const double at = std::chrono::duration<double>(x.at - serving).count();
      if (x.InterestingGap() > widest) {
        widest = x.InterestingGap();
        widestAt = at;
        swept = -1;
      } else if (swept < 0 && widest >= 10000 && x.InterestingGap() < 1000) {
        swept = at;
      }
    }
    std::printf("  after the restart the oldest interesting transaction lagged up to %lld behind the next one (%.0f s "
                "after the restart)",
                widest, widestAt);
    if (swept >= 0)
      std::printf(", and caught up %.0f s after the restart (a sweep)\n", swept);
    else
      std::printf("\n");
    state.counters["after_gap_max"] = static_cast<double>(widest);
    ReportEngine(leg, s.server.Samples(), t0, killed, state, "before_kill_");
    ReportEngine(leg, s.server.Samples(), serving, end, state, "after_");
    ReportVersions(s.server, state, "after_");
    leg.shown.Report(state);
    state.counters["restart_s"] = restart.count() / 1000.0;
    state.counters["p95_before_kill_ms"] = before.p95;
    state.counters["p95_after_restart_ms"] = after.p95;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchdb::ServeIfAsked<TOpener>(argc, argv, SaleVenue("sale_soak"));
  if (std::getenv("EWAITER_SOAK")) {
    benchmark::RegisterBenchmark("BM_SoakGrow", BM_SoakGrow)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_SoakFiftyPhonesOnGrownBills", BM_SoakFiftyPhonesOnGrownBills)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_SoakKillAndRestart", BM_SoakKillAndRestart)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
