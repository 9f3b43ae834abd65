// The host application: the main entry that creates the server module and serves until the
// process is told to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace app {

struct TApplication {
  std::string Title;
};
TApplication& Application();

// A step that must not hang the process: when it has not finished within its limit, the log says
// which step gave up and the process exits at once with `exitCode`.
class TDeadline {
 public:
  TDeadline(std::chrono::milliseconds limit, std::string step, int exitCode = 1);
  ~TDeadline();  // the step finished in time
  TDeadline(const TDeadline&) = delete;
  TDeadline& operator=(const TDeadline&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watch_;
};

// Creates the registered server module (running its creation steps), sets the application title,
// serves until SIGINT or SIGTERM, then ends every session in the order they began and runs
// `release` (the database engine's shutdown). Start-up and shutdown each have a time limit.
// Returns the process's exit code: non-zero when the server could not start (a taken port among
// others).
int RunApplication(const std::function<void()>& release = {});

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread started from it from
// then on: a stop signal that comes while the server is still starting waits for RunApplication
// instead of going to a thread (the database engine's) that would take it. Call it before
// anything starts a thread.
void BlockStopSignals();

}  // namespace app
