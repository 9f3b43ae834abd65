// The goods search of the stock documents on a shop-sized catalogue: 50 000 goods with EAN-13
// barcodes and codes, 5 000 additional barcodes, stock records for 40 000 of them in the demo
// depot. Each entry kind is searched (open and fetch of the search dataset) for an inventory
// (goods without stock too) and for a transfer (goods with stock only). Prints p50 and p95, the
// rows fetched and the engine's plan of the statement.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/appfiles.h"
#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/data/dbcreate.h"
#include "platform/data/fib.h"
#include "platform/data/testdb.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/uisession.h"
#include "stock/docinside.h"

namespace {

constexpr int kGoods = 50000;
constexpr int kWithStock = 40000;
constexpr int kExtraBarcodes = 5000;

// Runs each statement on the database at `db` and commits it, from an attachment of its own.
void RunEach(const std::string& db, std::initializer_list<std::string> statements) {
  fbdata::TpFIBDatabase side;
  fbdata::TpFIBTransaction tr;
  tr.DefaultDatabase = &side;
  tr.TRParams = fbdata::TpFIBTransaction::WriteParams();
  side.DefaultTransaction = &tr;
  side.DefaultUpdateTransaction = &tr;
  side.DBName = db;
  side.DBParams = fbdata::testdb::Params();
  side.Open();
  for (const std::string& sql : statements) {
    if (!side.Execute(sql)) throw std::runtime_error(side.LastError() + "\n" + sql);
    tr.Commit();
  }
}

struct Env {
  std::string dir, db;
  std::unique_ptr<TUniMainModule> m;
  bool planShown = false;

  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  Env() {
    dir = fbdata::testdb::Folder() + "stock_search_bench/";
    std::filesystem::create_directories(dir);
    db = dir + "shop.fdb";
    fbdata::dbcreate::CreateOptions options;
    options.forcedWrites = false;  // loading only; the search reads
    fbdata::dbcreate::CreateMainDatabase(db, options);
    Fill();
    appfiles::OverrideAppFileName(dir + "server.exe");
    std::ofstream(dir + "server.ini") << "[Database Setting]\nDataBase=" << db
                                      << "\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=1\n";
    m = std::make_unique<TUniMainModule>();
  }

  // Goods 100001.. : code 10000+i, barcode 48 + eleven digits, one goods item in 2 500 has the
  // name piece "Рідкісний" (20 hits), one in 100 the piece "Серія" (500 hits).
  void Fill() {
    RunEach(db, {"execute block as declare i integer = 1; begin\n"
        "  while (i <= " + std::to_string(kGoods) + ") do begin\n"
        "    insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, BARCODE,\n"
        "      IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, CCOL7, IDCOLOR)\n"
        "    values (100000 + :i, 510, 0, 0, 0, cast(10000 + :i as varchar(10)),\n"
        "      'Товар ' || iif(mod(:i, 2500) = 0, 'Рідкісний ', iif(mod(:i, 100) = 1, 'Серія ', '')) || :i,\n"
        "      '48' || lpad(:i, 11, '0'), 'шт', 10, 12.5, 12, 12.25, '0', 0);\n"
        "    if (i <= " + std::to_string(kWithStock) + ") then\n"
        "      insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY)\n"
        "      values (100000 + :i, 100000 + :i, 1, current_date - mod(:i, 30), mod(:i, 17) + 1, 1);\n"
        "    if (i <= " + std::to_string(kExtraBarcodes) + ") then\n"
        "      insert into COMMODITY_BARCODE (IDKEY, IDCOMMODITY, BARCODE)\n"
        "      values (100000 + :i, 100000 + :i, '47' || lpad(:i, 11, '0'));\n"
        "    i = i + 1;\n"
        "  end\n"
        "end",
        "set statistics index COMMODITY_CODE1", "set statistics index COMMODITY_BARCODE_IDX",
        "set statistics index COMMODITY_BARCODE_CODE", "set statistics index REMAINDER_QUICK_ITEM"});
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
  std::vector<double> ms;
  int rows = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    rows = e.Search(entry, inventory);
    const auto t1 = std::chrono::steady_clock::now();
    const double took = std::chrono::duration<double>(t1 - t0).count();
    ms.push_back(took * 1000);
    state.SetIterationTime(took);
  }
  std::sort(ms.begin(), ms.end());
  const double p50 = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["p50_ms"] = p50;
  state.counters["p95_ms"] = p95;
  state.counters["rows"] = rows;
  std::printf("goods search, %s, %s: p50 %.1f ms, p95 %.1f ms, %d rows\n", what,
              inventory ? "inventory" : "transfer", p50, p95, rows);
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
    RunEach(base.db,
            {"insert into INVENTORY (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDCURRENCY, RATEAMOUNT, IDDEPOT) values (" + key +
                 ", " + key + ", 1, current_date, 'UAH', 1, 1)",
             "execute block as declare i integer = 1; begin\n"
             "  while (i <= " + std::to_string(kInventoryLines) + ") do begin\n"
             "    insert into INVENTORYDATA (IDKEY, IDINVENTORY, IDCOMMODITY, SALEPRICE, QUANTITYINDEPOT, IDSCHEME)\n"
             "    values (gen_id(DOCUMENTGEN, 1), " + key + ", 100000 + :i, 12.5, 1, 67);\n"
             "    i = i + 1;\n"
             "  end\n"
             "end"});
    std::ofstream(base.dir + "server.ini") << "[Database Setting]\nDataBase=" << base.db
                                           << "\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=1\nShowDialog=0\n";
    uni::RegisteredClasses() = {};
    uni::RegisterAppFormClass<TScanHost>();
    uni::RegisterMainModuleClass<TUniMainModule>();
    uni::WebConfig c;
    c.listenAddress = "127.0.0.1";
    c.port = 0;
    c.frameworkRoot = base.dir + "cgi/";
    c.moduleFactory = uni::RegisteredClasses().makeMainModule;
    c.hooksFactory = &uni::MakeUiSession;
    server = std::make_unique<uni::WebServer>(std::move(c));
    server->Start();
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
    std::snprintf(barcode, sizeof barcode, "48%011d", 1 + (i++ * 7919) % kWithStock);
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
