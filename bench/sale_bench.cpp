// The waiter's busiest tap, end to end through HTTP: a dish from a group of 50 items onto a bill of
// 20 lines with the line editor off (the event in, the whole rule chain, the bill lock let go and
// taken again, the item list reopened on the tapped item, the answer out), on the demo database
// with forced writes on, beside the same statements replayed straight on the engine (the ratio is
// the layers' own cost). Also 200 phones tapping at once, each on its own bill, and opening a
// table onto the menu page with a first show of a tree of 100 more groups on three levels. A
// Friday night: 50 phones opening tables, tapping dishes and leaving for ten minutes, with the
// database header's transaction counters before, during and after. Every run with many phones
// counts what the waiters were shown, by kind, and how much of it was the engine's own text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

BENCHMARK_MAIN();
