// Slows down a client that keeps failing the same check (a password): a few failures in a minute
// cost nothing, every further one holds the next answer back twice as long as the last, up to a
// ceiling. Nothing is ever locked; the delay falls away as the minute passes.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace uni {

class FailureThrottle {
 public:
  struct Rules {
    int freeFailures = 3;
    std::chrono::milliseconds firstDelay{500};
    std::chrono::milliseconds maxDelay{30000};
    std::chrono::milliseconds window{60000};
  };
  FailureThrottle() : FailureThrottle(Rules{}) {}
  explicit FailureThrottle(Rules rules) : rules_(rules) {}

  // Records a failure for `key` and returns how long to hold its answer back.
  std::chrono::milliseconds Fail(const std::string& key);
  // Failures of `key` within the window.
  int Recent(const std::string& key);

 private:
  using Clock = std::chrono::steady_clock;
  void Prune(std::deque<Clock::time_point>& times, Clock::time_point now) const;

  const Rules rules_;
  std::mutex mu_;
  std::map<std::string, std::deque<Clock::time_point>> failures_;
  unsigned calls_ = 0;
};

}  // namespace uni
