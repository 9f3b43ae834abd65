// Bounds how fast a client can try a secret (a password): a few failures in a minute cost nothing,
// every further one puts the client's keys (its address, its session) in a back-off twice as long
// as the last, up to a ceiling. While a key is in back-off an attempt is refused before the secret
// is looked at, so sending attempts in parallel gains nothing. Nothing is locked for longer than
// the back-off; the failures age out as the minute passes.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace uni {

class FailureThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rules {
    int freeFailures = 3;
    std::chrono::milliseconds firstDelay{500};
    std::chrono::milliseconds maxDelay{30000};
    std::chrono::milliseconds window{60000};
  };
  FailureThrottle() : FailureThrottle(Rules{}) {}
  explicit FailureThrottle(Rules rules) : rules_(rules) {}

  // One check of a secret, from Begin to Failed or Succeeded.
  struct Attempt {
    bool admitted = false;
    std::chrono::milliseconds wait{0};  // refused: the back-off still to run
    Clock::time_point at;
    std::vector<std::string> keys;
    std::vector<std::chrono::milliseconds> delays;  // per key: the back-off a failure earns
    std::vector<Clock::time_point> before, set;     // per key: its back-off end before and after Begin
  };

  // Refused (nothing counted) while any of `keys` is in back-off. Otherwise the attempt counts at
  // once as a failure of every key, which goes into the back-off that failure earns: attempts
  // sent meanwhile find it there. Succeeded takes that back.
  Attempt Begin(const std::vector<std::string>& keys, Clock::time_point now = Clock::now());
  // The check failed: the back-off runs from `now`; returns its length (how long to hold the
  // answer back, so that a client that waits for it never meets the back-off).
  std::chrono::milliseconds Failed(const Attempt& attempt, Clock::time_point now = Clock::now());
  void Succeeded(const Attempt& attempt);

 private:
  struct Record {
    std::deque<Clock::time_point> failures;
    Clock::time_point until{};
  };
  void Prune(Record& r, Clock::time_point now) const;
  std::chrono::milliseconds DelayFor(size_t failures) const;

  const Rules rules_;
  std::mutex mu_;
  std::map<std::string, Record> records_;
  unsigned calls_ = 0;
};

}  // namespace uni
