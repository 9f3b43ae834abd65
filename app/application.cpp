/*
 * Runs the server process until a stop signal. TDeadline starts a watcher thread that ends the
 * process with _Exit unless the TDeadline is destroyed within its limit, and RunApplication guards
 * module start-up and shutdown with one each. SIGINT and SIGTERM stay blocked so the main thread
 * can take them with sigwait, and the earlier signal mask comes back on every exit path.
 */
#include "app/application.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/appfiles.h"
#include "platform/web/http/server.h"
#include "platform/web/ui/servermodule.h"

namespace app {

namespace {
constexpr std::chrono::seconds kStartLimit{60};
constexpr std::chrono::seconds kStopLimit{30};
}  // namespace

TDeadline::TDeadline(std::chrono::milliseconds limit, std::string step, int exitCode) {
  watch_ = std::thread([this, limit, step = std::move(step), exitCode] {
    std::unique_lock lock(mu_);
    // The predicate sends a spurious wake-up back to waiting, and it returns at once if the
    // destructor ran before the wait began.
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    std::string text = step + " did not finish within " + std::to_string(limit.count()) + " ms; the process exits";
    WriteLogLine(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // _Exit skips destructors and atexit handlers, so static teardown that could block on the hung
    // step never runs.
    std::_Exit(exitCode);
  });
}

TDeadline::~TDeadline() {
  {
    // done_ is set under the lock, so the watcher cannot test it between the set and the notify.
    // The join then makes the destructor wait until the watcher returns.
    std::lock_guard lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
  watch_.join();
}

TApplication& Application() {
  static TApplication a;
  return a;
}

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t stopSignals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

int RunApplication(const std::function<void()>& release) {
  // Block the stop signals before any thread exists (unless the caller did so even earlier), so
  // every thread inherits the mask and the signals wait here for sigwait.
  const sigset_t stopSignals = StopSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  signal(SIGPIPE, SIG_IGN);
  struct RestoreMask {
    sigset_t& mask;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};

  auto& factory = uni::RegisteredServerModuleClass();
  if (!factory) {
    std::fprintf(stderr, "No server module class is registered\n");
    return 1;
  }
  std::unique_ptr<uni::TUniGUIServerModule> module;
  try {
    // Leaving the try block, normally or by a throw, destroys startLimit, so the catch handlers
    // log only after the watcher has stopped.
    TDeadline startLimit(kStartLimit, "Server start-up");
    module = factory();
    module->Create();
    Application().Title = "SelvoraXE E-Waiter";
    module->Start();
  } catch (const uni::http::EPortInUse& e) {
    std::string text = std::string("The server cannot start: ") + e.what();
    WriteLogLine(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::string text = std::string("The server cannot start: ") + e.what();
    WriteLogLine(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
  std::printf("%s: serving on port %u\n", Application().Title.c_str(), static_cast<unsigned>(module->BoundPort()));
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  WriteLogLine(std::string("Stop signal ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") + " received: the server stops");
  {
    // A session stuck in the database or an engine that never lets go must not keep the process
    // (and the database's lock file) alive.
    TDeadline stopLimit(kStopLimit, "Server shutdown");
    // The module is stopped, then destroyed, then release runs, all within the 30 s limit.
    module->Stop();
    module.reset();
    if (release) release();
  }
  WriteLogLine("Server stopped");
  return 0;
}

}  // namespace app
