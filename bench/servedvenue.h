// A static venue with the waiter server on it, for the benchmarks that drive phones through HTTP:
// a fresh copy of the demo venue's database in a folder of the benchmark's own (benchdb.h), the
// rows the benchmark adds to it, and the real server with the product's session module on top.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/benchdb.h"
#include "core/forms/tests/waiterserver.h"
#include "core/mainmodule.h"
#include "platform/data/engine.h"

namespace benchdb {

// What a benchmark's venue is made of.
struct VenueSpec {
  std::string name;            // its folder under the test folder
  bool forcedWrites = true;    // as a venue's own database has it
  std::string pos;             // lines of the settings' [POS Setting] section
  std::function<void(Side&)> fill;              // rows added to the demo venue, committed
  std::function<void(uni::WebConfig&)> tune;    // the server's configuration before its start
};

// The venue made and filled, and the server started on it, in this process. `side` is a
// connection of the benchmark's own to the venue's database.
template <class MainForm>
struct ServedVenue {
  Venue venue;
  std::unique_ptr<Side> side;
  std::unique_ptr<uni::WebServer> server;

  explicit ServedVenue(const VenueSpec& spec) {
    venue = MakeVenue(spec.name, "demo.fdb", spec.forcedWrites, spec.pos, true);
    side = std::make_unique<Side>(venue.db);
    if (spec.fill) spec.fill(*side);
    server = StartWaiterServer<MainForm>(venue.dir, spec.tune);
  }
  uint16_t Port() const { return server->Port(); }
};

// ---- a server in a process of its own -------------------------------------------------------

// The engine's transaction counters as the serving process read them from its monitoring tables.
struct EngineSample {
  std::chrono::steady_clock::time_point at;  // when the benchmark received it
  int64_t next = 0, oldestActive = 0, oldestInteresting = 0, oldestSnapshot = 0;
  double oldestActiveAgeS = -1;  // how long the oldest active transaction has run; -1: none found
  int attachments = 0;           // the server's, its sampler's left out
  // The oldest read-write transaction still running as the monitoring tables list them, and its age.
  int64_t oldestRunning = 0;
  double oldestRunningAgeS = -1;
  // Record versions written to the bill lines and to the bill headers since the process started.
  int64_t lineWrites = 0, headerWrites = 0;
  int64_t ActiveLag() const { return next - oldestActive; }
  int64_t InterestingGap() const { return next - oldestInteresting; }
};

// The server of a venue in a process of its own, so that a benchmark can kill it (SIGKILL, as a
// crash or a power cut does) and start it again on the same database. The process is the
// benchmark's own executable again, whose main hands it to ServeIfAsked before anything else: the
// first start makes the venue, later ones serve the database as the last one left it. While it
// serves, the process reads the engine's counters every two seconds and reports them here.
class ServerProcess {
 public:
  explicit ServerProcess(std::string dir) : dir_(std::move(dir)) {}
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Database() const { return dir_ + "demo.fdb"; }

  // Starts the process and waits until it serves; returns how long that took. Call it from the
  // thread that will also Kill or Stop it.
  std::chrono::milliseconds Start() {
    const auto t0 = std::chrono::steady_clock::now();
    int report[2], life[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(life, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Everything the child needs is made before the fork: between fork and exec it may only make
    // system calls.
    const std::string exe = "/proc/self/exe";
    const std::string arg = std::string(kServeArg) + dir_;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      ::dup2(life[0], 0);
      if (report[1] == 3)
        ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would leave it closing on exec
      else
        ::dup2(report[1], 3);
      // Nothing else of this process (phones' connections, other servers' sockets) goes along.
      for (int fd = 4; fd < 4096; ++fd) ::close(fd);
      ::execl(exe.c_str(), exe.c_str(), arg.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(report[1]);
    ::close(life[0]);
    {
      std::lock_guard<std::mutex> l(mu_);
      pid_ = pid;
      life_ = life[1];
      port_ = 0;
    }
    reader_ = std::thread([this, fd = report[0]] { Read(fd); });
    std::unique_lock<std::mutex> l(mu_);
    if (!cv_.wait_for(l, std::chrono::minutes(10), [&] { return port_ != 0 || ended_; }) || port_ == 0) {
      l.unlock();
      Kill();
      throw std::runtime_error("the server process did not start serving");
    }
    ++generation_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  }

  // Kills the process at once (SIGKILL) and waits for it.
  void Kill() { End(true); }
  // Ends it in order (its input closed: it lets its connections go and exits) and waits for it.
  void Stop() { End(false); }

  // The port of the process serving now; 0 while none does.
  uint16_t Port() const { return port_.load(); }
  // How many times it has been started: a phone whose session is older starts a new one.
  int Generation() const { return generation_.load(); }

  std::vector<EngineSample> Samples() const {
    std::lock_guard<std::mutex> l(mu_);
    return samples_;
  }

 private:
  static constexpr const char* kServeArg = "--serve-venue=";
  template <class MainForm>
  friend void ServeIfAsked(int argc, char** argv, const VenueSpec& spec);

  void Read(int fd) {
    FILE* in = ::fdopen(fd, "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      std::lock_guard<std::mutex> l(mu_);
      if (kind == "port") {
        int port = 0;
        words >> port;
        port_ = static_cast<uint16_t>(port);
      } else if (kind == "engine") {
        EngineSample s;
        s.at = std::chrono::steady_clock::now();
        words >> s.next >> s.oldestActive >> s.oldestInteresting >> s.oldestSnapshot >> s.oldestActiveAgeS >>
            s.attachments >> s.oldestRunning >> s.oldestRunningAgeS >> s.lineWrites >> s.headerWrites;
        if (words) samples_.push_back(s);
      }
      cv_.notify_all();
    }
    if (in) std::fclose(in);
    std::lock_guard<std::mutex> l(mu_);
    port_ = 0;
    ended_ = true;
    cv_.notify_all();
  }

  void End(bool kill) {
    pid_t pid;
    int life;
    {
      std::lock_guard<std::mutex> l(mu_);
      pid = pid_;
      life = life_;
      pid_ = -1;
      life_ = -1;
    }
    if (pid <= 0) return;
    if (kill) ::kill(pid, SIGKILL);
    ::close(life);
    // An orderly end that hangs is ended the hard way.
    int status = 0;
    for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
    std::lock_guard<std::mutex> l(mu_);
    port_ = 0;
    ended_ = false;
  }

  std::string dir_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  pid_t pid_ = -1;
  int life_ = -1;
  std::atomic<uint16_t> port_{0};
  std::atomic<int> generation_{0};
  bool ended_ = false;
  std::thread reader_;
  std::vector<EngineSample> samples_;
};

// Call first in the main of a benchmark that uses ServerProcess: in the process it starts, makes
// the venue of `spec` (unless the folder has it already), serves it and reports, until its input
// ends; in any other process it returns at once.
template <class MainForm>
void ServeIfAsked(int argc, char** argv, const VenueSpec& spec) {
  const std::string_view prefix = ServerProcess::kServeArg;
  std::string dir;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with(prefix)) dir = std::string(argv[i] + prefix.size());
  if (dir.empty()) return;
  FILE* report = ::fdopen(3, "w");
  if (!report) std::_Exit(2);
  // The folder outlives every process serving it: so does the engine's lock folder.
  fbdata::engine::Initialise(dir + "lock/");
  const std::string db = dir + "demo.fdb";
  if (!std::filesystem::exists(db)) {
    // Made under another name first: a process killed while making it leaves no venue behind.
    Venue v = MakeVenueIn(dir, "making.fdb", spec.forcedWrites, spec.pos, true);
    {
      Side side(v.db);
      if (spec.fill) spec.fill(side);
    }
    fbdata::engine::Release(v.db);
    std::filesystem::rename(v.db, db);
    std::ofstream(dir + "server.ini") << "[Database Setting]\nDataBase=" << db << "\nUserName=SYSDBA\n[POS Setting]\n"
                                      << spec.pos << "POS_IDDepot=1\n";
  }
  appfiles::OverrideAppFileName(dir + "server.exe");
  // As the server's own start does: what a killed predecessor left is swept before the port opens.
  SweepLeftoversBeforeServing(std::chrono::seconds(20));
  auto server = StartWaiterServer<MainForm>(dir, spec.tune);
  std::fprintf(report, "port %u\n", static_cast<unsigned>(server->Port()));
  std::fflush(report);
  std::atomic<bool> stop{false};
  std::thread sampler([&] {
    const char* const counters =
        "select d.mon$next_transaction || ' ' || d.mon$oldest_active || ' ' || d.mon$oldest_transaction || ' ' || "
        "d.mon$oldest_snapshot || ' ' || coalesce((select datediff(millisecond from t.mon$timestamp to "
        "current_timestamp) / 1000.0 from mon$transactions t where t.mon$transaction_id = d.mon$oldest_active), -1) "
        "|| ' ' || (select count(*) from mon$attachments a where a.mon$system_flag = 0 and a.mon$attachment_id <> "
        "current_connection) || ' ' || coalesce((select first 1 t.mon$transaction_id || ' ' || (datediff(millisecond "
        "from t.mon$timestamp to current_timestamp) / 1000.0) from mon$transactions t where t.mon$read_only = 0 and "
        "t.mon$attachment_id <> current_connection order by t.mon$transaction_id), '0 -1') || ' ' || (select "
        "coalesce(sum(r.mon$record_inserts + r.mon$record_updates + r.mon$record_deletes), 0) from mon$table_stats t "
        "join mon$record_stats r on r.mon$stat_id = t.mon$record_stat_id where t.mon$stat_group = 0 and "
        "t.mon$table_name = 'DEALERSHIP03') || ' ' || (select coalesce(sum(r.mon$record_inserts + "
        "r.mon$record_updates + r.mon$record_deletes), 0) from mon$table_stats t join mon$record_stats r on "
        "r.mon$stat_id = t.mon$record_stat_id where t.mon$stat_group = 0 and t.mon$table_name = 'INVOICE03') "
        "from mon$database d";
    std::unique_ptr<Side> side;
    while (!stop) {
      try {
        if (!side) side = std::make_unique<Side>(db);
        std::fprintf(report, "engine %s\n", side->Value(counters).AsString().c_str());
        std::fflush(report);
      } catch (const std::exception& e) {
        // Missed this time (the server's attaches come first on a busy machine); tried again later.
        std::fprintf(stderr, "engine counters unread: %s\n", e.what());
        side.reset();
      }
      for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  char ch;
  while (::read(0, &ch, 1) > 0) {
  }
  stop = true;
  sampler.join();
  server.reset();
  std::exit(0);
}

}  // namespace benchdb
