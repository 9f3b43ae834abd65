// The goods search of the stock documents on a shop-sized catalogue (bench/shopcatalogue.h). Each
// entry kind is searched (open and fetch of the search dataset) for an inventory (goods without
// stock too) and for a transfer (goods with stock only). Prints p50 and p95, the
// rows fetched and the engine's plan of the statement.
// Then a scan end to end over HTTP: Enter with a barcode in the search field of an inventory of
// 2 000 lines, dialog off, to the answer: search, post (with its commit), total, header refresh
// and the rest (the request, the answer's render); p50 and p95 of each stage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/shopcatalogue.h"
#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"
#include "platform/web/ui/controls.h"
#include "stock/docinside.h"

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

// ---- a scan end to end ----

constexpr int kInventoryLines = 2000;
constexpr int kInventoryKey = 990001;

// Stage marks, set by the session's datasets on the server's thread; read after each answer.
struct Marks {
  using Clock = std::chrono::steady_clock;
  Clock::time_point searchFrom, searchTo, postFrom, postTo, refreshFrom, refreshTo;
};
Marks g_marks;

// Opens the inventory as the document list does and times the stages of what a scan runs.
class TScanHost : public uni::TUnimForm {
 public:
  TScanHost() {
    SetName("ScanHost");
    auto* b = new uni::TUnimButton(this);
    b->SetName("bOpen");
    b->SetParent(this);
    b->OnClick = [](uni::TUniControl*) {
      TUniMainModule* m = UniMainModule();
      using C = Marks::Clock;
      m->ItemsSearch_Inv.BeforeOpen = [](fbdata::TpFIBDataSet&) { g_marks.searchFrom = C::now(); };
      m->ItemsSearch_Inv.AfterOpen = [](fbdata::TpFIBDataSet&) { g_marks.searchTo = C::now(); };
      m->InvRec.BeforePost = [](fbdata::TpFIBDataSet&) { g_marks.postFrom = C::now(); };
      m->InvRec.AfterPost = [](fbdata::TpFIBDataSet&) { g_marks.postTo = C::now(); };
      m->Inventory.BeforeRefresh = [](fbdata::TpFIBDataSet&) { g_marks.refreshFrom = C::now(); };
      m->Inventory.AfterRefresh = [](fbdata::TpFIBDataSet&) { g_marks.refreshTo = C::now(); };
      m->Inventory.Close();
      m->Inventory.ParamByName("iddate").Value = fbdata::Variant::Date(rtl::Date());
      m->Inventory.Open();
      m->Inventory.Locate("IDKEY", {fbdata::Variant(kInventoryKey)});
      TmdlDocInside* f = mdlDocInside();
      f->SetDocType(0);
      f->OpenDoc(kInventoryKey);
      f->Show();
    };
  }
};

struct ScanEnv {
  std::unique_ptr<uni::WebServer> server;
  std::unique_ptr<uni::test::TestClient> client;

  static ScanEnv& Get() {
    static ScanEnv* e = new ScanEnv;
    return *e;
  }

  ScanEnv() {
    Env& base = Env::Get();
    base.m.reset();
    const std::string key = std::to_string(kInventoryKey);
    bench::SideConnection side(base.db);
    side.Run("insert into INVENTORY (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDCURRENCY, RATEAMOUNT, IDDEPOT) values (" + key +
             ", " + key + ", 1, current_date, 'UAH', 1, 1)");
    side.Run("execute block as declare i integer = 1; begin\n"
             "  while (i <= " + std::to_string(kInventoryLines) + ") do begin\n"
             "    insert into INVENTORYDATA (IDKEY, IDINVENTORY, IDCOMMODITY, SALEPRICE, QUANTITYINDEPOT, IDSCHEME)\n"
             "    values (gen_id(DOCUMENTGEN, 1), " + key + ", 100000 + :i, 12.5, 1, 67);\n"
             "    i = i + 1;\n"
             "  end\n"
             "end");
    const std::string dir = std::filesystem::path(base.db).parent_path().string() + "/";
    std::ofstream(dir + "server.ini") << "[Database Setting]\nDataBase=" << base.db
                                      << "\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=1\nShowDialog=0\n";
    server = uni::test::StartFormServer<TScanHost, TUniMainModule>(dir + "cgi/");
    client = std::make_unique<uni::test::TestClient>(server->Port());
    client->Start();
    client->Click("bOpen");
  }
};

void BM_ScanIntoInventory(benchmark::State& state) {
  ScanEnv& e = ScanEnv::Get();
  uni::test::TestClient& c = *e.client;
  const std::string field = c.IdOf("SearchText");
  std::vector<double> total, search, post, rest, refresh, other;
  int i = 0;
  for (auto _ : state) {
    char barcode[16];
    std::snprintf(barcode, sizeof barcode, "48%011d", 1 + (i++ * 7919) % bench::kWithStock);
    const auto t0 = std::chrono::steady_clock::now();
    nlohmann::json a = c.Send("keyup", field, {{"key", 13}}, nlohmann::json::array({{{"id", field}, {"v", barcode}}}));
    const auto t1 = std::chrono::steady_clock::now();
    if (!c.Alerts().empty()) throw std::runtime_error("the scan failed: " + c.Alerts().back());
    auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    const Marks& m = g_marks;
    total.push_back(ms(t0, t1));
    search.push_back(ms(m.searchFrom, m.searchTo));
    post.push_back(ms(m.postFrom, m.postTo));
    rest.push_back(ms(m.postTo, m.refreshFrom));
    refresh.push_back(ms(m.refreshFrom, m.refreshTo));
    other.push_back(total.back() - search.back() - post.back() - rest.back() - refresh.back());
    state.SetIterationTime(total.back() / 1000);
  }
  auto pct = [](std::vector<double> v, int p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * p / 100)];
  };
  state.counters["p50_ms"] = pct(total, 50);
  state.counters["p95_ms"] = pct(total, 95);
  std::printf("scan into an inventory of %d lines, end to end: p50 %.1f ms, p95 %.1f ms\n", kInventoryLines,
              pct(total, 50), pct(total, 95));
  const std::pair<const char*, std::vector<double>*> stages[] = {
      {"search", &search}, {"post and commit", &post}, {"total", &rest},
      {"header refresh", &refresh}, {"request, answer and the rest", &other}};
  for (const auto& [name, v] : stages)
    std::printf("  %-30s p50 %.1f ms, p95 %.1f ms\n", name, pct(*v, 50), pct(*v, 95));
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
  benchmark::RegisterBenchmark("ScanIntoInventory/EndToEnd", BM_ScanIntoInventory)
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
