// The web layer under load, through the real HTTP stack on loopback:
//  - one empty event's round trip (p50/p99),
//  - resident memory per idle session,
//  - 200 sessions tapping at once for a while, with every event checked for loss and order,
//  - resident memory per waiter logged in on the order screen of a table of her own, 100 of them
//    on the demo venue's database, stage by stage (page, login, hall map, order screen).
// Every client comes from loopback, so each leg raises the per-address caps to what it needs. A
// leg that meets an error says so, and the run then ends with a non-zero status.
// EWAITER_BENCH_SECONDS shortens or lengthens the concurrent run (default 10).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchdb.h"
#include "core/forms/mainmenu.h"
#include "core/forms/tests/waiterserver.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/uisession.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::atomic<long> orderErrors{0};
std::atomic<int> failedLegs{0};

// Marks the leg failed: Google Benchmark shows the message, and main's status counts it.
void Fail(benchmark::State& state, const std::string& what) {
  ++failedLegs;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  state.SkipWithError(what.c_str());
}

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

// Room for `sessions` sessions and their connections from the one loopback address, none of them
// ended for idling while the leg runs.
void RoomFor(uni::WebConfig& c, size_t sessions) {
  c.maxSessionsPerAddress = std::max(c.maxSessionsPerAddress, sessions);
  c.maxSessions = std::max(c.maxSessions, sessions);
  c.maxConnectionsPerAddress = std::max(c.maxConnectionsPerAddress, sessions + 16);
  c.maxConnections = std::max(c.maxConnections, sessions + 16);
  c.loginIdleTimeout = std::max<std::chrono::milliseconds>(c.loginIdleTimeout, 30min);
}

std::unique_ptr<uni::WebServer> StartServer(int threads, size_t sessions) {
  return uni::test::StartFormServer<TBenchMain, TBenchModule>("", [=](uni::WebConfig& c) {
    c.httpThreads = threads;
    c.logSessionCreate = false;
    RoomFor(c, sessions);
  });
}

long RssKiB() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

void BM_EmptyEventRoundTrip(benchmark::State& state) {
  auto server = StartServer(2, 1);
  uni::test::TestClient c(server->Port());
  c.Start();
  const std::string id = c.IdOf("bEmpty");
  if (id.empty()) return Fail(state, "the page has no button");
  std::vector<double> us;
  us.reserve(100000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    json a = c.Send("click", id);
    auto t1 = std::chrono::steady_clock::now();
    if (a.value("invalid", false)) {
      Fail(state, "the session was lost");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  if (us.empty()) return;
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
    auto server = StartServer(2, n + 1);
    {
      // Warm up the allocator and the threads of the server with one session.
      uni::test::TestClient warm(server->Port());
      warm.Start();
    }
    long before = RssKiB();
    // One connection is enough: a session lives on the server, not on its connection.
    uni::test::HttpConnection h(server->Port());
    std::string error;
    for (int i = 0; i < n && error.empty(); ++i) {
      auto r = h.Request("GET", "/");
      size_t b = r.body.find("\"sid\":\"");
      if (r.status != 200 || b == std::string::npos) {
        error = "GET / of session " + std::to_string(i + 1) + " answered " + std::to_string(r.status);
        break;
      }
      std::string sid = r.body.substr(b + 7, 32);
      json start = {{"sid", sid}, {"seq", 1}, {"viewport", {{"w", 390}, {"h", 844}}},
                    {"event", {{"id", ""}, {"kind", "start"}, {"args", {{"touch", true}}}}}};
      auto s = h.Request("POST", "/ajax", start.dump());
      if (s.status != 200) error = "the start of session " + std::to_string(i + 1) + " answered " + std::to_string(s.status);
    }
    long after = RssKiB();
    const size_t live = server->Sessions().Count();
    server->Stop();
    if (error.empty() && live != static_cast<size_t>(n + 1))
      error = std::to_string(live) + " sessions alive of " + std::to_string(n + 1);
    if (!error.empty()) return Fail(state, error);
    double perSession = static_cast<double>(after - before) / n;
    state.counters["KiB_per_session"] = perSession;
    state.counters["sessions"] = static_cast<double>(live);
    std::printf("%d idle sessions: %.1f KiB resident per session (%ld KiB in all)\n", n, perSession, after - before);
  }
}
BENCHMARK(BM_IdleSessionMemory)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConcurrentSessions(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const char* env = std::getenv("EWAITER_BENCH_SECONDS");
  const double seconds = env ? std::atof(env) : 10.0;
  for (auto _ : state) {
    auto server = StartServer(4, n);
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
          if (edit.empty() || tap.empty()) throw std::runtime_error("no page");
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
    server->Stop();
    state.counters["events"] = static_cast<double>(events);
    state.counters["events_per_s"] = events / seconds;
    state.counters["errors"] = static_cast<double>(errors + orderErrors);
    std::printf("%d sessions for %.0f s: %ld events (%.0f/s), %ld errors, %ld lost or out of order\n", n, seconds,
                events.load(), events / seconds, errors.load(), orderErrors.load());
    if (errors + orderErrors > 0)
      Fail(state, std::to_string(errors + orderErrors) + " errors among " + std::to_string(events.load()) + " events");
  }
}
BENCHMARK(BM_ConcurrentSessions)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a waiter's session on the order screen ----

constexpr int kWaiterHalls = 4, kTablesPerHall = 26;

std::string TableText(int key) { return "Стіл " + std::to_string(key); }

// The demo venue with four more halls of 26 one-seat tables: every phone (and the warm-up's) gets a
// table of its own straight from the map (more than one seat would ask for the chair first).
const benchdb::Venue& WaiterVenue() {
  static const benchdb::Venue venue = [] {
    benchdb::Venue v = benchdb::MakeVenue("web_bench", "demo.fdb", false, "", true);
    benchdb::Side side(v.db);
    for (int h = 1; h <= kWaiterHalls; ++h) {
      const int hall = 7000 + 100 * h;
      side.Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
                std::to_string(hall) + ", " + std::to_string(hall) + ", 'Зал " + std::to_string(h) + "', 0, 0, 0, 0)");
      for (int t = 1; t <= kTablesPerHall; ++t)
        side.Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
                  std::to_string(hall + t) + ", " + std::to_string(hall) + ", '" + TableText(hall + t) + "', 1, 0, " +
                  std::to_string(20 + (t - 1) % 5 * 90) + ", " + std::to_string(20 + (t - 1) / 5 * 90) + ")");
    }
    side.Commit();
    return v;
  }();
  return venue;
}

int WaiterTable(int phone) { return 7000 + 100 * (1 + phone / kTablesPerHall) + 1 + phone % kTablesPerHall; }

bool OnOrderScreen(const uni::test::TestClient& c) {
  return !c.FormStack().empty() && c.FormStack().back() == "mdlSale" && !c.TopDialog();
}

// Opens the first group of the tree that lists dishes.
std::string OpenGroup(uni::test::TestClient& c) {
  for (const auto& root : c.Prop("mgroup", "nodes"))
    for (const auto& n : root.value("children", json::array())) {
      c.Send("leafTap", c.IdOf("mgroup"), {{"id", n["id"]}});
      if (!c.Prop("mGrid", "rows").empty()) return "";
    }
  return "no group lists dishes";
}

// The stages of a waiter's road, each run by every phone before the next; an empty result is
// success, anything else says what went wrong.
using Stage = std::function<std::string(uni::test::TestClient&, int phone)>;

struct NamedStage {
  const char* name;
  Stage run;
};

std::vector<NamedStage> WaiterStages() {
  return {
      {"page and login form",
       [](uni::test::TestClient& c, int) -> std::string {
         c.Start();
         return c.Has("BLogin") ? "" : "no login form";
       }},
      {"logged in, main menu",
       [](uni::test::TestClient& c, int) -> std::string {
         c.Send("click", c.IdOf("BLogin"), json::object(),
                json::array({{{"id", c.IdOf("mPassword")}, {"v", "1111"}}}));
         return c.Has("UnimBitBtn1") ? "" : "the login failed";
       }},
      {"hall map",
       [](uni::test::TestClient& c, int phone) -> std::string {
         c.Click("UnimBitBtn1");
         return c.Has("Table" + std::to_string(WaiterTable(phone))) ? "" : "no hall map";
       }},
      {"order screen, a group open",
       [](uni::test::TestClient& c, int phone) -> std::string {
         c.Click("Table" + std::to_string(WaiterTable(phone)));
         return OnOrderScreen(c) ? OpenGroup(c) : "the table did not open";
       }},
      {"after a round of her screens",
       [](uni::test::TestClient& c, int phone) -> std::string {
         // Two dishes through the line editor.
         for (int row : {0, 1}) {
           c.Send("rowTap", c.IdOf("mGrid"), {{"t", row}, {"gen", c.Prop("mGrid", "gen")}});
           if (c.FormStack().back() != "UnimBillrow") return "no line editor";
           c.Click("UnimBitBtn1");
           if (!OnOrderScreen(c)) return "the line was not saved";
         }
         // The discount chooser, looked through and left.
         c.Send("titleButton", c.IdOf("mdlSale"), {{"buttonId", 1}});
         c.Send("itemTap", c.IdOf("Billmenu"), {{"index", 2}});
         if (c.FormStack().back() != "BillDiscount") return "no discount chooser";
         const std::string search = c.IdIn("BillDiscount", "SearchText");
         c.Send("keyup", search, {{"key", 13}}, json::array({{{"id", search}, {"v", "050"}}}));
         c.Click("UnimBitBtn2");
         // Back to the map and the menu, then the bill again from the open bills.
         c.Send("close", c.IdOf("mdlSale"));
         c.Send("close", c.IdOf("mdlTables"));
         c.Click("UnimBitBtn3");
         if (c.FormStack().back() != "mdlBills") return "no open bills";
         const json rows = c.Prop("GridBills", "rows");
         int row = -1;
         for (size_t i = 0; i < rows.size(); ++i)
           if (rows[i]["c"][0].get<std::string>() == TableText(WaiterTable(phone)) + " ") row = static_cast<int>(i);
         if (row < 0) return "her bill is not among the open bills";
         c.Send("rowTap", c.IdOf("GridBills"), {{"t", row}, {"gen", c.Prop("GridBills", "gen")}});
         return OnOrderScreen(c) ? OpenGroup(c) : "the bill did not open";
       }},
  };
}

// One child process drives the phones, so that their screens' models stay out of the server's
// resident memory; it runs a stage on every phone, reports, and waits for the go-ahead.
class PhoneDriver {
 public:
  // Phones `first` .. `first + phones - 1`.
  PhoneDriver(uint16_t port, int first, int phones, std::vector<NamedStage> stages) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      // Never outlive the server's process (its signal handlers are the engine's, not ours).
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      close(up[0]);
      close(down[1]);
      Drive(port, first, phones, stages, up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  ~PhoneDriver() {
    close(to_);  // the child ends when told nothing more
    close(from_);
    int status;
    waitpid(pid_, &status, 0);
  }
  PhoneDriver(const PhoneDriver&) = delete;
  PhoneDriver& operator=(const PhoneDriver&) = delete;

  // Waits for the stage under way; "" when every phone came through it.
  std::string Wait() {
    std::string text;
    char ch;
    while (read(from_, &ch, 1) == 1 && ch != '\n') text += ch;
    return text == "ok" ? "" : text.empty() ? "the phones' process ended" : text;
  }
  void Next() { (void)!write(to_, "n", 1); }

 private:
  [[noreturn]] static void Drive(uint16_t port, int first, int phones, const std::vector<NamedStage>& stages, int out,
                                 int in) {
    std::vector<std::unique_ptr<uni::test::TestClient>> cs;
    for (int i = 0; i < phones; ++i) cs.push_back(std::make_unique<uni::test::TestClient>(port));
    for (const NamedStage& s : stages) {
      std::string error;
      for (int i = 0; i < phones && error.empty(); ++i) {
        try {
          error = s.run(*cs[i], first + i);
          if (error.empty() && !cs[i]->Alerts().empty()) error = cs[i]->Alerts().front();
        } catch (const std::exception& e) {
          error = e.what();
        }
        if (!error.empty()) error = std::string(s.name) + ", phone " + std::to_string(first + i + 1) + ": " + error;
      }
      const std::string line = (error.empty() ? std::string("ok") : error) + "\n";
      (void)!write(out, line.data(), line.size());
      char ch;
      if (!error.empty() || read(in, &ch, 1) != 1) break;
    }
    _exit(0);  // nothing of the parent's (its engine) may run its exit handlers here
  }
  pid_t pid_;
  int from_, to_;
};

// Where the server's memory is: resident in all, what the database engine holds (its own pools,
// outside malloc) and, of that, what the sessions' attachments use and hold and what their
// compiled statements use, and what malloc handed out and holds. The engine's figures leave out
// the benchmark's own attachment that reads them.
struct Footprint {
  double rss, engine, attachmentsHeld, attachmentsUsed, statementsUsed, heapInUse, heapHeld;  // KiB
  double statements;  // prepared on the engine

  static Footprint Now(benchdb::Side& side) {
    const auto kib = [&](const std::string& sql) { return side.Value(sql).AsFloat() / 1024; };
    const std::string usage = " join MON$MEMORY_USAGE m on m.MON$STAT_ID = x.MON$STAT_ID ";
    Footprint f;
    f.engine = kib("select m.MON$MEMORY_ALLOCATED from MON$DATABASE x" + usage) -
               kib("select m.MON$MEMORY_ALLOCATED from MON$ATTACHMENTS x" + usage +
                   "where x.MON$ATTACHMENT_ID = current_connection");
    f.attachmentsHeld = kib("select sum(m.MON$MEMORY_ALLOCATED) from MON$ATTACHMENTS x" + usage +
                            "where x.MON$ATTACHMENT_ID <> current_connection");
    f.attachmentsUsed = kib("select sum(m.MON$MEMORY_USED) from MON$ATTACHMENTS x" + usage +
                            "where x.MON$ATTACHMENT_ID <> current_connection");
    f.statementsUsed = kib("select sum(m.MON$MEMORY_USED) from MON$STATEMENTS x" + usage +
                           "where x.MON$ATTACHMENT_ID <> current_connection");
    f.statements = side.Value("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID <> current_connection")
                       .AsFloat();
    struct mallinfo2 m = mallinfo2();
    f.heapInUse = static_cast<double>(m.uordblks + m.hblkhd) / 1024;
    f.heapHeld = static_cast<double>(m.arena + m.hblkhd) / 1024;
    f.rss = static_cast<double>(RssKiB());
    return f;
  }
};

void BM_WaiterOnOrderScreenMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const benchdb::Venue& venue = WaiterVenue();
  for (auto _ : state) {
    auto server = StartWaiterServer<TMainmForm>(venue.dir, [&](uni::WebConfig& c) {
      c.logSessionCreate = false;
      RoomFor(c, n + 1);
    });
    const std::vector<NamedStage> stages = WaiterStages();
    std::string error;
    {
      // One waiter all the way first, on a table after the phones': the engine, its caches and the
      // server's threads warm up.
      PhoneDriver warm(server->Port(), n, 1, stages);
      for (size_t i = 0; i < stages.size() && error.empty(); ++i) {
        error = warm.Wait();
        warm.Next();
      }
    }
    if (!error.empty()) {
      server->Stop();
      return Fail(state, "warm-up: " + error);
    }
    benchdb::Side side(venue.db);  // reads the engine's own figures
    const Footprint before = Footprint::Now(side);
    std::vector<Footprint> at;
    {
      PhoneDriver phones(server->Port(), 0, n, stages);
      for (size_t i = 0; i < stages.size() && error.empty(); ++i) {
        error = phones.Wait();
        if (error.empty()) at.push_back(Footprint::Now(side));
        phones.Next();
      }
    }
    const size_t live = server->Sessions().Count();
    server->Stop();
    if (!error.empty()) return Fail(state, error);
    std::printf("%d waiters, each on a table of her own; per session, KiB: resident = engine + malloc held + the rest "
                "(malloc in use; statements prepared)\n",
                n);
    for (size_t i = 0; i < at.size(); ++i) {
      const double rss = (at[i].rss - before.rss) / n, engine = (at[i].engine - before.engine) / n,
                   held = (at[i].heapHeld - before.heapHeld) / n, used = (at[i].heapInUse - before.heapInUse) / n,
                   statements = (at[i].statements - before.statements) / n;
      std::printf("  %-28s %6.0f = %5.0f + %4.0f + %4.0f  (%4.0f; %4.1f)\n", stages[i].name, rss, engine, held,
                  rss - engine - held, used, statements);
    }
    const Footprint& last = at.back();
    const auto per = [&](double Footprint::*f) { return (last.*f - before.*f) / n; };
    std::printf("  the engine's part at the end: compiled statements %.0f, the rest its attachments use %.0f "
                "(relations, procedures and triggers each attachment keeps, its transactions), held by their "
                "pools unused %.0f, the database's own %.0f\n",
                per(&Footprint::statementsUsed), per(&Footprint::attachmentsUsed) - per(&Footprint::statementsUsed),
                per(&Footprint::attachmentsHeld) - per(&Footprint::attachmentsUsed),
                per(&Footprint::engine) - per(&Footprint::attachmentsHeld));
    state.counters["KiB_per_session"] = (last.rss - before.rss) / n;
    state.counters["engine_KiB_per_session"] = (last.engine - before.engine) / n;
    state.counters["malloc_KiB_per_session"] = (last.heapHeld - before.heapHeld) / n;
    state.counters["sessions"] = static_cast<double>(live);
  }
}
BENCHMARK(BM_WaiterOnOrderScreenMemory)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (failedLegs > 0) {
    std::fprintf(stderr, "%d benchmark legs failed\n", failedLegs.load());
    return 1;
  }
  return 0;
}
