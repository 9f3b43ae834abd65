// A PIN guesser on one address with 64 sessions at once, each sending its next wrong PIN as soon
// as the answer to the last one is in (after a short pause), for 90 s against the real server with
// the default back-off, on the demo database. Prints how many PINs were looked at in the worst
// minute (a sliding 60 s window over the run: the first minute, as the back-off starts empty), how
// many attempts were refused without being looked at, and p50/p95 of a refused attempt's answer.
// A second leg puts a phone that logged in before on the guesser's address: its logins refused.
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

// ---- A known phone on the guesser's address ----
// The same guesser (64 sessions) on a venue's address, and a waiter's phone that logged in there
// before the guessing began, logging in again every 3 s (a new page each time, as after a reload)
// for as long as the guessing lasts. Its logins refused: target 0. A guesser's session that gave
// way to the phone's page (the address's cap of sessions) stops guessing.

const std::string kVenue = "127.0.0.78";
constexpr auto kPhoneEvery = std::chrono::seconds(3);

struct PhoneLogins {
  int logins = 0, refused = 0, errors = 0;
  std::vector<double> ms;
  std::string firstRefusal;
};

// The phone's first login, before any guess: it is known from then on. The cookies it keeps.
std::string PhoneLogsInFirst(uint16_t port) {
  TestClient phone(port, kVenue);
  phone.Start();
  phone.Send("click", phone.IdOf("BLogin"), json::object(), json::array({{{"id", phone.IdOf("mPassword")}, {"v", "1111"}}}));
  if (phone.FormStack() != std::vector<std::string>{"MainmForm"}) return {};
  phone.Leave();
  return phone.Cookies();
}

PhoneLogins PhoneLogsInEvery(uint16_t port, std::string cookies, Clock::time_point until) {
  PhoneLogins r;
  for (auto next = Clock::now(); next < until; next += kPhoneEvery) {
    std::this_thread::sleep_until(next);
    try {
      TestClient phone(port, kVenue);
      const auto t0 = Clock::now();
      phone.Start(cookies);
      phone.Send("click", phone.IdOf("BLogin"), json::object(),
                 json::array({{{"id", phone.IdOf("mPassword")}, {"v", "1111"}}}));
      r.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      ++r.logins;
      if (phone.FormStack() != std::vector<std::string>{"MainmForm"}) {
        ++r.refused;
        const json* d = phone.TopDialog();
        if (r.firstRefusal.empty() && d) r.firstRefusal = (*d)["text"].get<std::string>();
      }
      cookies = phone.Cookies();
      phone.Leave();
    } catch (const std::exception&) {
      ++r.errors;
    }
  }
  return r;
}

// One of the guesser's sessions: the next PIN as soon as the answer is in. The times of the PINs
// that were looked at go to `checked`; false when the session was ended under it.
bool GuessUntil(TestClient& c, int i, Clock::time_point until, std::mutex& mu, std::vector<Clock::time_point>& checked,
                const std::string& backOff) {
  for (int n = 0; Clock::now() < until; ++n) {
    const std::string pin = std::to_string(5000 + (kSessions * n + i) % 4000);
    const auto sent = Clock::now();
    c.Send("click", c.IdOf("BLogin"), json::object(), json::array({{{"id", c.IdOf("mPassword")}, {"v", pin}}}));
    const json* d = c.TopDialog();
    if (!d) return false;
    const std::string text = (*d)["text"].get<std::string>();
    c.AnswerDialog(1);
    if (!text.starts_with(backOff)) {
      std::lock_guard l(mu);
      checked.push_back(sent);
    }
    std::this_thread::sleep_for(kPause);
  }
  return true;
}

void BM_KnownPhoneOnTheGuessersAddress(benchmark::State& state) {
  Env& e = Env::Get();
  const uint16_t port = e.server->Port();
  for (auto _ : state) {
    const std::string cookies = PhoneLogsInFirst(port);
    if (cookies.find("_device=") == std::string::npos) {
      state.SkipWithError("the phone's first login made it no known browser");
      return;
    }
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < kSessions; ++i) {
      clients.push_back(std::make_unique<TestClient>(port, kVenue));
      clients.back()->Start();
    }
    const std::string refusal = LoginBackOffMessage(std::chrono::milliseconds(1));
    const std::string backOff = refusal.substr(0, refusal.find("Зачекайте"));
    std::mutex mu;
    std::vector<Clock::time_point> checked;
    std::atomic<int> ended{0}, errors{0};
    const auto t0 = Clock::now();
    const auto until = t0 + kRun;
    std::vector<std::thread> guessers;
    for (int i = 0; i < kSessions; ++i) {
      guessers.emplace_back([&, i] {
        try {
          if (!GuessUntil(*clients[static_cast<size_t>(i)], i, until, mu, checked, backOff)) ++ended;
        } catch (const std::exception&) {
          ++errors;
        }
      });
    }
    PhoneLogins phone = PhoneLogsInEvery(port, cookies, until);
    for (auto& t : guessers) t.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    std::sort(checked.begin(), checked.end());
    size_t worst = 0;
    for (size_t i = 0; i < checked.size(); ++i) {
      auto end = std::lower_bound(checked.begin(), checked.end(), checked[i] + std::chrono::seconds(60));
      worst = std::max(worst, static_cast<size_t>(end - checked.begin()) - i);
    }
    std::sort(phone.ms.begin(), phone.ms.end());
    const double p50 = phone.ms.empty() ? 0 : phone.ms[phone.ms.size() / 2];
    const double p95 = phone.ms.empty() ? 0 : phone.ms[std::min(phone.ms.size() - 1, phone.ms.size() * 95 / 100)];
    state.counters["phone_logins"] = phone.logins;
    state.counters["phone_refused"] = phone.refused;
    state.counters["phone_login_p50_ms"] = p50;
    state.counters["phone_login_p95_ms"] = p95;
    state.counters["checked_worst_minute"] = static_cast<double>(worst);
    std::printf("A known phone on the guesser's address (%d sessions) for %lld s: %d logins, %d refused (target 0)%s%s, "
                "page and login in p50 %.0f ms, p95 %.0f ms; the guesser got %zu PINs looked at in the worst minute "
                "(target <= 20), %d of its sessions gave way to the phone's pages\n",
                kSessions, static_cast<long long>(kRun.count()), phone.logins, phone.refused,
                phone.firstRefusal.empty() ? "" : ", the first: ", phone.firstRefusal.c_str(), p50, p95, worst,
                ended.load());
    if (errors.load() + phone.errors > 0) state.SkipWithError("a request got no answer");
    else if (phone.refused > 0) state.SkipWithError("the known phone was refused");
    else if (worst > 20) state.SkipWithError("more than 20 PINs looked at in a minute");
    for (auto& c : clients) e.server->Sessions().EndSession(c->Sid());
  }
}
BENCHMARK(BM_KnownPhoneOnTheGuessersAddress)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
