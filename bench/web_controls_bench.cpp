// The list grid under the two loads the forms put on it, through the real server on loopback and
// a real database:
//  - a dataset of 1000 rows x 4 columns reopened under a bound grid: the server's time to render
//    the rows into ops (render) and to write them as JSON (dump), beside the reopen itself and the
//    whole round trip;
//  - one cell changed by a handler: the bytes of that answer.
// Targets: render + dump under 5 ms; the one-cell answer under 1 KiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/data/fib.h"
#include "platform/data/testdb.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/uisession.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace fbdata;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Shared between the session's worker and the benchmark thread, which waits for each answer.
std::mutex mu;
double reopenMs = 0, renderMs = 0, dumpMs = 0;

class TBenchModule : public uni::TUniGUIMainModule {
 public:
  TpFIBDatabase db;
  TpFIBTransaction TrRead, TrWrite;
  TpFIBDataSet Rows{"Rows"};
  TDataSource DSRows{"DSRows", &Rows};
  TBenchModule() {
    db.DBName = testdb::Path();
    db.DBParams = testdb::Params();
    db.DefaultTransaction = &TrRead;
    db.DefaultUpdateTransaction = &TrWrite;
    TrRead.DefaultDatabase = &db;
    TrRead.TRParams = TpFIBTransaction::ReadParams();
    TrWrite.DefaultDatabase = &db;
    db.Open();
    Rows.Database = &db;
    Rows.Transaction = &TrRead;
    Rows.SelectSQL =
        "with recursive R(N) as (select 1 from RDB$DATABASE union all select N + 1 from R where N < 1000) "
        "select N as IDKEY, 'Menu item number ' || N || ' <large>' as TEXT, cast(N * 1.25 as numeric(15,2)) as PRICE, "
        "'<font color=\"#FF0000\">' || (N * 3) || '</font>' as HTML_QTY, 'Waiter ' || mod(N, 7) as USERNAME from R";
    Rows.UpdateSQL = "update RDB$DATABASE set RDB$DESCRIPTION = null where 1 = 0";
    Rows.CachedUpdates = true;
    Rows.DeclareField("PRICE").DisplayFormat = "##0.00";
    Rows.Open();
  }
};

TBenchModule& Module() { return *uni::MainModuleAs<TBenchModule>(); }

class TBenchMain : public uni::TUnimForm {
 public:
  TBenchMain() {
    SetName("Main");
    auto* grid = new uni::TUnimDBListGrid(this);
    grid->SetName("grid");
    grid->SetParent(this);
    grid->SetDataSource(&Module().DSRows);
    for (const char* f : {"TEXT", "PRICE", "html_qty", "USERNAME"}) grid->Columns().Add()->FieldName = f;
    grid->OnClick = [](uni::TUniControl*) {};
    auto* reopen = new uni::TUnimButton(this);
    reopen->SetName("bReopen");
    reopen->SetParent(this);
    reopen->OnClick = [](uni::TUniControl*) {
      auto t0 = Clock::now();
      Module().Rows.Close();
      Module().Rows.Open();
      std::lock_guard l(mu);
      reopenMs = Ms(Clock::now() - t0);
    };
    auto* cell = new uni::TUnimButton(this);
    cell->SetName("bCell");
    cell->SetParent(this);
    cell->OnClick = [](uni::TUniControl*) {
      auto& r = Module().Rows;
      r.Edit();
      double price = r.FieldByName("PRICE").AsFloat;
      r.FieldByName("PRICE").AsFloat = price + 1;
      r.Post();
    };
  }
};

// The form layer with a stopwatch around the rendering of what changed, and a second dump of the
// biggest op (the grid's rows come last) to time the JSON writing.
class TBenchUi : public uni::UiSession {
 public:
  using UiSession::UiSession;
  void BeforeAnswer() override {
    auto t0 = Clock::now();
    UiSession::BeforeAnswer();
    auto t1 = Clock::now();
    size_t n = 0;
    if (json* last = GetSession().LastOp()) n = last->dump(-1, ' ', false, json::error_handler_t::replace).size();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(n);
    std::lock_guard l(mu);
    renderMs = Ms(t1 - t0);
    dumpMs = Ms(t2 - t1);
  }
};

std::unique_ptr<uni::WebServer> StartServer() {
  uni::RegisterAppFormClass<TBenchMain>();
  uni::RegisterMainModuleClass<TBenchModule>();
  uni::WebConfig c;
  c.listenAddress = "127.0.0.1";
  c.port = 0;
  c.frameworkRoot = "/nonexistent/";
  c.moduleFactory = uni::RegisteredClasses().makeMainModule;
  c.hooksFactory = [](uni::Session& s) -> std::unique_ptr<uni::SessionHooks> { return std::make_unique<TBenchUi>(s); };
  c.log = [](std::string_view) {};
  auto server = std::make_unique<uni::WebServer>(std::move(c));
  server->Start();
  return server;
}

void BM_GridReopen1000x4(benchmark::State& state) {
  auto server = StartServer();
  uni::test::TestClient client(server->Port());
  client.Start();
  double render = 0, dump = 0, reopen = 0, trip = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    json a = client.Click("bReopen");
    trip += Ms(Clock::now() - t0);
    bytes += a.dump().size();
    std::lock_guard l(mu);
    render += renderMs;
    dump += dumpMs;
    reopen += reopenMs;
  }
  if (client.Prop("grid", "rows").size() != 1000) state.SkipWithError("the grid does not show 1000 rows");
  double n = static_cast<double>(state.iterations());
  state.counters["server_ms"] = (render + dump) / n;
  state.counters["render_ms"] = render / n;
  state.counters["dump_ms"] = dump / n;
  state.counters["reopen_ms"] = reopen / n;
  state.counters["roundtrip_ms"] = trip / n;
  state.counters["answer_KiB"] = static_cast<double>(bytes) / n / 1024.0;
  std::printf("grid 1000x4 after reopen: server %.3f ms (render %.3f + dump %.3f; target < 5), reopen %.3f ms, "
              "round trip %.3f ms, answer %.1f KiB\n",
              (render + dump) / n, render / n, dump / n, reopen / n, trip / n, static_cast<double>(bytes) / n / 1024.0);
}
BENCHMARK(BM_GridReopen1000x4)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_GridOneCellDelta(benchmark::State& state) {
  auto server = StartServer();
  uni::test::TestClient client(server->Port());
  client.Start();
  size_t bytes = 0, maxBytes = 0;
  for (auto _ : state) {
    json a = client.Click("bCell");
    size_t b = a.dump().size();
    bytes += b;
    maxBytes = std::max(maxBytes, b);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["answer_bytes"] = static_cast<double>(bytes) / n;
  state.counters["max_bytes"] = static_cast<double>(maxBytes);
  std::printf("one changed cell: answer %.0f bytes (max %zu; target < 1024)\n", static_cast<double>(bytes) / n, maxBytes);
}
BENCHMARK(BM_GridOneCellDelta)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
