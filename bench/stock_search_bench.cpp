// The goods search of the stock documents on a shop-sized catalogue (bench/shopcatalogue.h). Each
// entry kind is searched (open and fetch of the search dataset) for an inventory (goods without
// stock too) and for a transfer (goods with stock only). Prints p50 and p95, the
// rows fetched and the engine's plan of the statement.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/shopcatalogue.h"
#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/rtl/sysutils.h"

namespace {

struct Env {
  std::string db;
  std::unique_ptr<TUniMainModule> m;
  bool planShown = false;

  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  Env() {
    db = bench::MakeShopDatabase("stock_search_bench");
    m = std::make_unique<TUniMainModule>();
  }

  // The search as the goods-search frame runs it.
  int Search(const std::string& entry, bool inventory) {
    fbdata::TpFIBDataSet& d = m->ItemsSearch_Inv;
    CloseDataSetList({&d});
    d.ParamByName("SearchMacro").AsString = BuildSearchCondition(entry);
    d.ParamByName("IDDate").Value = fbdata::Variant::Date(rtl::Date());
    d.ParamByName("IDDepot").AsInteger = 1;
    d.ParamByName("IDSCHEME").AsInteger = 67;
    d.ParamByName("EmptyRem").AsString = inventory ? "" : " and 1=0";
    if (!ReOpenDataSets({&d}, false)) throw std::runtime_error("the search failed: " + entry);
    return d.RecordCount();
  }
};

void BM_GoodsSearch(benchmark::State& state, const char* what, std::string entry, bool inventory) {
  Env& e = Env::Get();
  const bench::SearchFigures f = bench::TimeSearches(state, [&] { return e.Search(entry, inventory); });
  std::printf("goods search, %s, %s: p50 %.1f ms, p95 %.1f ms, %d rows\n", what,
              inventory ? "inventory" : "transfer", f.p50, f.p95, f.rows);
  if (!e.planShown) {
    e.planShown = true;
    std::printf("plan: %s\n", e.m->ItemsSearch_Inv.SelectPlan().c_str());
  }
}

void Register() {
  struct Entry {
    const char* what;
    std::string text;
  };
  const Entry entries[] = {
      {"EAN-13", "4800000012345"},
      {"additional barcode", "4700000004321"},
      {"code", "30000"},
      {"weight label", "2912345001503"},
      {"name piece, 20 hits", "Рідкісний"},
      {"name piece, 500 hits", "Серія"},
  };
  for (bool inventory : {true, false})
    for (const Entry& en : entries)
      benchmark::RegisterBenchmark((std::string("GoodsSearch/") + en.what + (inventory ? "/inventory" : "/transfer")).c_str(),
                                   BM_GoodsSearch, en.what, en.text, inventory)
          ->UseManualTime()
          ->Iterations(40)
          ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
