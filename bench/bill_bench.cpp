// One bill line posted through the whole rule chain of the session module (line rule, post and
// commit, the server's discount, the lines re-read, the total twice, the header re-read, the bill
// lock let go and taken again around each write) on a bill of 20 lines, on the demo database with
// forced writes on. Prints the time per line (p50, p95) and the statements each line costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchdb.h"
#include "core/mainmodule.h"
#include "platform/data/fib.h"

namespace {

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
    m->CheckLockBill(-3, 860, -1);
    m->Doctitle.ParamByName("HowOpen").AsString = " and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";
    m->Doctitle.ParamByName("xf_table").AsInteger = 860;
    m->Doctitle.ParamByName("xf_chair").AsInteger = -1;
    m->Doctitle.ParamByName("idCashjornal").Value = m->xc_cashjornal.FieldByName("idkey").Value;
    m->Doctitle.Open();
    m->DocInside.Open();
    for (int i = 0; i < 20; ++i) AddLine(i);
    side = std::make_unique<benchdb::Side>(venue.db);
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

  // Takes the posted line out again behind the session's back, so every post meets 20 lines.
  void RemoveLast() {
    m->DocInside.Last();
    side->Run("delete from DEALERSHIP03 where IDKEY=" + m->DocInside.FieldByName("IDKEY").AsString());
    m->DocInside.FullRefresh();
  }
};

void BM_PostBillLine(benchmark::State& state) {
  Env& e = Env::Get();
  std::vector<double> ms;
  uint64_t statements = 0;
  int i = 0;
  for (auto _ : state) {
    const uint64_t before = fbdata::StatementCount();
    const auto t0 = std::chrono::steady_clock::now();
    e.AddLine(i++);
    const auto t1 = std::chrono::steady_clock::now();
    statements += fbdata::StatementCount() - before;
    const double took = std::chrono::duration<double>(t1 - t0).count();
    ms.push_back(took * 1000);
    state.SetIterationTime(took);
    if (e.m->DocInside.RecordCount() != 21 || !e.m->LockTransaction.Active()) {
      state.SkipWithError("the line was not posted through the rules");
      break;
    }
    e.RemoveLast();
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const double p50 = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  const double perLine = static_cast<double>(statements) / static_cast<double>(ms.size());
  state.counters["p50_ms"] = p50;
  state.counters["p95_ms"] = p95;
  state.counters["statements"] = perLine;
  std::printf("bill line post (20 lines, forced writes on): p50 %.2f ms, p95 %.2f ms, %.1f statements per line\n",
              p50, p95, perLine);
}
BENCHMARK(BM_PostBillLine)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
