// One dish saved through the whole rule chain of the session module (line rule, post and commit,
// the server's discount, the lines re-read, the total, the header re-read, the bill lock let go
// and taken again around each write) onto bills of 2, 20, 60 and 120 lines, on the demo database
// with forced writes on. Prints the time per save (p50, p95), the statements it costs and the
// rows it writes, as the engine's own monitoring tables count them (record versions of the bill's
// lines and of its header, the lock's included). Targets: a save onto 120 lines writes as many
// rows as one onto 2, and takes at most 1.5 times as long (p50).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchdb.h"
#include "core/mainmodule.h"
#include "platform/data/fib.h"

namespace {

// Record versions written to the bill's tables so far, over every connection of the database.
struct Written {
  int64_t lines = 0, headers = 0;
  Written operator-(const Written& o) const { return {lines - o.lines, headers - o.headers}; }
};

struct Env {
  benchdb::Venue venue;
  std::unique_ptr<TUniMainModule> m;
  std::unique_ptr<benchdb::Side> side;

  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  Env() {
    venue = benchdb::MakeVenue("bill_bench", "demo.fdb", true);
    m = std::make_unique<TUniMainModule>();
    std::string mess;
    if (!m->LoginCheck("1111", mess) || !(m->CheckCashJornal("IDCLOSE") == fbdata::Variant(0)))
      throw std::runtime_error("demo session: " + mess);
    side = std::make_unique<benchdb::Side>(venue.db);
  }

  // What the hall map and the order screen do for a table: probe, open the bill (a new one).
  void OpenBill(int table) {
    m->CheckLockBill(-3, table, -1);
    m->Doctitle.Close();
    m->Doctitle.ParamByName("HowOpen").AsString = " and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";
    m->Doctitle.ParamByName("xf_table").AsInteger = table;
    m->Doctitle.ParamByName("xf_chair").AsInteger = -1;
    m->Doctitle.ParamByName("idCashjornal").Value = m->xc_cashjornal.FieldByName("idkey").Value;
    m->Doctitle.Open();
    m->DocInside.Close();
    m->DocInside.Open();
  }

  // What the menu does for a tapped item.
  void AddLine(int i) {
    fbdata::TpFIBDataSet& d = m->DocInside;
    const bool soup = i % 2 == 0;
    d.Append();
    d.FieldByName("IDCOMMODITY").AsInteger = soup ? 1201 : 2102;
    d.FieldByName("SALEPRICE").AsFloat = soup ? 120 : 60;
    d.FieldByName("SALEPRICEEXPECT").AsFloat = soup ? 120 : 60;
    d.FieldByName("SALEPRICEDOC").AsFloat = soup ? 120 : 60;
    d.FieldByName("QUANTITYFACTOR").AsInteger = 1;
    d.FieldByName("QUANTITYBOX").AsInteger = 1;
    d.FieldByName("IDCOLOR").AsInteger = soup ? 0 : 3;
    d.FieldByName("ISGO").AsInteger = 0;
    d.FieldByName("XF_PRINT").AsInteger = 0;
    d.FieldByName("IDSCHEME").AsInteger = 0;
    d.FieldByName("QUANTITYBACK").AsInteger = 0;
    d.Post();
  }

  // Takes the saved line out again behind the session's back, so every save meets the same bill.
  void RemoveLast() {
    m->DocInside.Last();
    side->Run("delete from DEALERSHIP03 where IDKEY=" + m->DocInside.FieldByName("IDKEY").AsString());
    m->DocInside.FullRefresh();
  }

  // The database's own counts (every connection's); each read is a snapshot of its own.
  Written Now() {
    auto count = [&](const char* table) {
      return side
          ->Value(std::string("select coalesce(sum(r.mon$record_inserts + r.mon$record_updates + "
                              "r.mon$record_deletes), 0) from mon$table_stats t join mon$record_stats r on "
                              "r.mon$stat_id = t.mon$record_stat_id where t.mon$stat_group = 0 and "
                              "t.mon$table_name = '") + table + "'")
          .AsInt64();
    };
    return {count("DEALERSHIP03"), count("INVOICE03")};
  }
};

struct Result {
  double p50, p95, rows;
};
std::map<int, Result>& Results() {
  static std::map<int, Result> r;
  return r;
}

void BM_DishSave(benchmark::State& state) {
  Env& e = Env::Get();
  const int lines = static_cast<int>(state.range(0));
  e.OpenBill(860 + lines);
  for (int i = 0; i < lines; ++i) e.AddLine(i);
  std::vector<double> ms;
  uint64_t statements = 0;
  Written written;
  int i = 0;
  for (auto _ : state) {
    const Written before = e.Now();
    const uint64_t statementsBefore = fbdata::StatementCount();
    const auto t0 = std::chrono::steady_clock::now();
    e.AddLine(i++);
    const auto t1 = std::chrono::steady_clock::now();
    statements += fbdata::StatementCount() - statementsBefore;
    const Written w = e.Now() - before;
    written.lines += w.lines;
    written.headers += w.headers;
    const double took = std::chrono::duration<double>(t1 - t0).count();
    ms.push_back(took * 1000);
    state.SetIterationTime(took);
    if (e.m->DocInside.RecordCount() != lines + 1 || !e.m->LockTransaction.Active()) {
      state.SkipWithError("the line was not saved through the rules");
      break;
    }
    e.RemoveLast();
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const double n = static_cast<double>(ms.size());
  const Result r{ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)],
                 static_cast<double>(written.lines + written.headers) / n};
  Results()[lines] = r;
  state.counters["p50_ms"] = r.p50;
  state.counters["p95_ms"] = r.p95;
  state.counters["statements"] = static_cast<double>(statements) / n;
  state.counters["rows_written"] = r.rows;
  state.counters["line_rows"] = static_cast<double>(written.lines) / n;
  state.counters["header_rows"] = static_cast<double>(written.headers) / n;
  std::printf("dish save onto %d lines (forced writes on): p50 %.2f ms, p95 %.2f ms, %.1f statements, "
              "%.1f rows written (%.1f of lines, %.1f of the header)\n",
              lines, r.p50, r.p95, static_cast<double>(statements) / n, r.rows, static_cast<double>(written.lines) / n,
              static_cast<double>(written.headers) / n);
  const auto small = Results().find(2), large = Results().find(120);
  if (lines == 120 && small != Results().end() && large != Results().end())
    std::printf("120 lines against 2: rows written %.1f against %.1f (target the same), p50 %.2f times (target "
                "1.5 at most); %s\n",
                large->second.rows, small->second.rows, large->second.p50 / small->second.p50,
                benchdb::LoadAverage().c_str());
}
BENCHMARK(BM_DishSave)
    ->Arg(2)
    ->Arg(20)
    ->Arg(60)
    ->Arg(120)
    ->UseManualTime()
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
