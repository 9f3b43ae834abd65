// The web layer under load, through the real HTTP stack on loopback:
//  - one empty event's round trip (p50/p99),
//  - resident memory per idle session,
//  - 200 sessions tapping at once for a while, with every event checked for loss and order.
// EWAITER_BENCH_SECONDS shortens or lengthens the concurrent run (default 10).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/uisession.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::atomic<long> orderErrors{0};

class TBenchModule : public uni::TUniGUIMainModule {};

// Each tap carries the client's running number in the edit; the handler checks it follows the last.
class TBenchMain : public uni::TUnimForm {
 public:
  TBenchMain() {
    SetName("Main");
    seq = new uni::TUnimEdit(this);
    seq->SetName("edSeq");
    seq->SetParent(this);
    label = new uni::TUnimLabel(this);
    label->SetName("lbl");
    label->SetParent(this);
    auto* tap = new uni::TUnimButton(this);
    tap->SetName("bTap");
    tap->SetParent(this);
    tap->OnClick = [this](uni::TUniControl*) {
      long n = std::atol(seq->Text().c_str());
      if (n != last + 1) ++orderErrors;
      last = n;
      label->SetCaption(seq->Text());
    };
    auto* empty = new uni::TUnimButton(this);
    empty->SetName("bEmpty");
    empty->SetParent(this);
    empty->OnClick = [](uni::TUniControl*) {};
  }
  uni::TUnimEdit* seq;
  uni::TUnimLabel* label;
  long last = 0;
};

std::unique_ptr<uni::WebServer> StartServer(int threads) {
  return uni::test::StartFormServer<TBenchMain, TBenchModule>("", [threads](uni::WebConfig& c) {
    c.httpThreads = threads;
    c.logSessionCreate = false;
  });
}

long RssKiB() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

void BM_EmptyEventRoundTrip(benchmark::State& state) {
  auto server = StartServer(2);
  uni::test::TestClient c(server->Port());
  c.Start();
  const std::string id = c.IdOf("bEmpty");
  std::vector<double> us;
  us.reserve(100000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    json a = c.Send("click", id);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(a);
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  double p50 = us[us.size() / 2], p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  std::printf("empty event round trip over %zu events: p50 %.1f us, p99 %.1f us\n", us.size(), p50, p99);
}
BENCHMARK(BM_EmptyEventRoundTrip)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_IdleSessionMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto server = StartServer(2);
    {
      // Warm up the allocator and the threads of the server with one session.
      uni::test::TestClient warm(server->Port());
      warm.Start();
    }
    long before = RssKiB();
    std::vector<std::unique_ptr<uni::test::TestClient>> clients;
    // One connection is enough: a session lives on the server, not on its connection.
    uni::test::HttpConnection h(server->Port());
    for (int i = 0; i < n; ++i) {
      auto r = h.Request("GET", "/");
      if (r.status != 200) state.SkipWithError("GET / failed");
      size_t b = r.body.find("\"sid\":\"") + 7;
      std::string sid = r.body.substr(b, 32);
      json start = {{"sid", sid}, {"seq", 1}, {"viewport", {{"w", 390}, {"h", 844}}},
                    {"event", {{"id", ""}, {"kind", "start"}, {"args", {{"touch", true}}}}}};
      auto s = h.Request("POST", "/ajax", start.dump());
      if (s.status != 200) state.SkipWithError("start failed");
    }
    long after = RssKiB();
    double perSession = static_cast<double>(after - before) / n;
    state.counters["KiB_per_session"] = perSession;
    state.counters["sessions"] = static_cast<double>(server->Sessions().Count());
    std::printf("%d idle sessions: %.1f KiB resident per session (%ld KiB in all)\n", n, perSession, after - before);
    server->Stop();
  }
}
BENCHMARK(BM_IdleSessionMemory)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConcurrentSessions(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const char* env = std::getenv("EWAITER_BENCH_SECONDS");
  const double seconds = env ? std::atof(env) : 10.0;
  for (auto _ : state) {
    auto server = StartServer(4);
    orderErrors = 0;
    std::atomic<long> events{0}, errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&] {
        try {
          uni::test::TestClient c(server->Port());
          c.Start();
          const std::string edit = c.IdOf("edSeq"), tap = c.IdOf("bTap");
          long k = 0;
          while (!stop) {
            ++k;
            json a = c.Send("click", tap, json::object(), json::array({{{"id", edit}, {"v", std::to_string(k)}}}));
            if (a.value("invalid", false) || c.Prop("lbl", "caption") != std::to_string(k)) ++errors;
            ++events;
          }
        } catch (const std::exception&) {
          ++errors;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    state.counters["events"] = static_cast<double>(events);
    state.counters["events_per_s"] = events / seconds;
    state.counters["errors"] = static_cast<double>(errors + orderErrors);
    std::printf("%d sessions for %.0f s: %ld events (%.0f/s), %ld errors, %ld lost or out of order\n", n, seconds,
                events.load(), events / seconds, errors.load(), orderErrors.load());
    server->Stop();
  }
}
BENCHMARK(BM_ConcurrentSessions)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
