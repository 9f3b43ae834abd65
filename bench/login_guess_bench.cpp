// A PIN guesser on one address with 64 sessions at once, each sending its next wrong PIN as soon
// as the answer to the last one is in (after a short pause), for 90 s against the real server with
// the default back-off, on the demo database. Prints how many PINs were looked at in the worst
// minute (a sliding 60 s window over the run: the first minute, as the back-off starts empty), how
// many attempts were refused without being looked at, and p50/p95 of a refused attempt's answer.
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

#include "bench/servedvenue.h"
#include "core/forms/login.h"
#include "core/forms/mainmenu.h"
#include "platform/web/tests/testclient.h"

namespace {

using json = nlohmann::json;
using uni::test::TestClient;
using Clock = std::chrono::steady_clock;

constexpr int kSessions = 64;
constexpr auto kRun = std::chrono::seconds(90);
constexpr auto kPause = std::chrono::milliseconds(100);
const std::string kGuesser = "127.0.0.77";

struct Env : benchdb::ServedVenue<TMainmForm> {
  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  Env() : ServedVenue(Spec()) {}
  static benchdb::VenueSpec Spec() {
    benchdb::VenueSpec spec;
    spec.name = "login_guess_bench";
    spec.forcedWrites = false;
    return spec;
  }
};

void BM_PinGuessesFromOneAddressIn64Sessions(benchmark::State& state) {
  Env& e = Env::Get();
  for (auto _ : state) {
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < kSessions; ++i) {
      clients.push_back(std::make_unique<TestClient>(e.server->Port(), kGuesser));
      clients.back()->Start();
      if (!clients.back()->Has("mPassword")) {
        state.SkipWithError("a session got no login form");
        return;
      }
    }
    // What every refusal during the back-off starts with, whatever wait it names.
    const std::string refusal = LoginBackOffMessage(std::chrono::milliseconds(1));
    const std::string backOff = refusal.substr(0, refusal.find("Зачекайте"));
    std::mutex mu;
    std::vector<Clock::time_point> checked;  // when each looked-at PIN was sent
    std::vector<double> refusedMs;
    std::atomic<int> errors{0};
    const auto t0 = Clock::now();
    const auto until = t0 + kRun;
    std::vector<std::thread> guessers;
    for (int i = 0; i < kSessions; ++i) {
      guessers.emplace_back([&, i] {
        TestClient& c = *clients[static_cast<size_t>(i)];
        try {
          for (int n = 0; Clock::now() < until; ++n) {
            const std::string pin = std::to_string(5000 + (kSessions * n + i) % 4000);
            const auto sent = Clock::now();
            c.Send("click", c.IdOf("BLogin"), json::object(), json::array({{{"id", c.IdOf("mPassword")}, {"v", pin}}}));
            const auto answered = Clock::now();
            const json* d = c.TopDialog();
            if (!d) {
              ++errors;
              return;
            }
            const std::string text = (*d)["text"].get<std::string>();
            c.AnswerDialog(1);
            {
              std::lock_guard l(mu);
              if (text.starts_with(backOff))
                refusedMs.push_back(std::chrono::duration<double, std::milli>(answered - sent).count());
              else
                checked.push_back(sent);
            }
            std::this_thread::sleep_for(kPause);
          }
        } catch (const std::exception&) {
          ++errors;
        }
      });
    }
    for (auto& t : guessers) t.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (errors.load() > 0) {
      state.SkipWithError("an attempt got no answer or no message");
      return;
    }
    std::sort(checked.begin(), checked.end());
    size_t worst = 0;
    for (size_t i = 0; i < checked.size(); ++i) {
      auto end = std::lower_bound(checked.begin(), checked.end(), checked[i] + std::chrono::seconds(60));
      worst = std::max(worst, static_cast<size_t>(end - checked.begin()) - i);
    }
    std::sort(refusedMs.begin(), refusedMs.end());
    const double p50 = refusedMs.empty() ? 0 : refusedMs[refusedMs.size() / 2];
    const double p95 = refusedMs.empty() ? 0 : refusedMs[std::min(refusedMs.size() - 1, refusedMs.size() * 95 / 100)];
    state.counters["checked_worst_minute"] = static_cast<double>(worst);
    state.counters["checked"] = static_cast<double>(checked.size());
    state.counters["refused"] = static_cast<double>(refusedMs.size());
    state.counters["refused_p50_ms"] = p50;
    state.counters["refused_p95_ms"] = p95;
    std::printf("PIN guesses from one address in %d sessions for %lld s: %zu looked at in the worst minute "
                "(target <= 20), %zu in all; %zu refused during the back-off, answered in p50 %.2f ms, p95 %.2f ms\n",
                kSessions, static_cast<long long>(kRun.count()), worst, checked.size(), refusedMs.size(), p50, p95);
    if (worst > 20) state.SkipWithError("more than 20 PINs looked at in a minute");
    for (auto& c : clients) e.server->Sessions().EndSession(c->Sid());
  }
}
BENCHMARK(BM_PinGuessesFromOneAddressIn64Sessions)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
