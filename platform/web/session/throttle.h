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
#include <string_view>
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
  const Rules& rules() const { return rules_; }

  // One check of a secret, from Begin to Failed or Succeeded.
  struct Attempt {
    bool admitted = false;
    std::chrono::milliseconds wait{0};  // refused: the back-off still to run
    Clock::time_point at;
    std::vector<std::string> keys;
    std::vector<std::chrono::milliseconds> delays;  // per key: the back-off a failure earns
    std::vector<size_t> failures;                   // per key: its failures in the window, this one too
    std::vector<Clock::time_point> before, set;     // per key: its back-off end before and after Begin
  };

  // Refused (nothing counted) while any of `keys` is in back-off. Otherwise the attempt counts at
  // once as a failure of every key, and of every key of `alsoCounted` (whose back-off refuses
  // nothing here), which goes into the back-off that failure earns: attempts sent meanwhile find
  // it there. Succeeded takes that back.
  Attempt Begin(const std::vector<std::string>& keys, Clock::time_point now = Clock::now(),
                const std::vector<std::string>& alsoCounted = {});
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

// Browsers that have logged in before, so that their logins can be judged by themselves rather
// than by the address they share with everyone on the venue's network. Each is known by a random
// token that it keeps in a cookie its pages' scripts cannot read, and that is kept here with the
// user it last logged in as. A token vouches for nothing but the browser's own record of wrong
// passwords: a forged one names no known browser, and a stolen one lets nobody in.
//
// The table is bounded: a user keeps at most `perUser` browsers (her oldest is forgotten for a new
// one), the whole table at most `capacity` (the one unused longest is forgotten), and a browser
// unused for `life` is forgotten.
class KnownDevices {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rules {
    size_t capacity = 4096;
    size_t perUser = 4;
    std::chrono::seconds life{std::chrono::hours(24 * 40)};
  };
  KnownDevices() : KnownDevices(Rules{}) {}
  explicit KnownDevices(Rules rules) : rules_(rules) {}

  const Rules& rules() const { return rules_; }
  // The known browser that `token` names (a key of its own for the throttle), or "" when it names
  // none. The secret part is compared in constant time.
  std::string Find(std::string_view token, Clock::time_point now = Clock::now());
  // The browser logged in as `user`: `token` if it names a known browser (bound to `user` from now
  // on), else a new token. Its life starts again.
  std::string Remember(std::string_view token, const std::string& user, Clock::time_point now = Clock::now());
  // The browser of this key (as Find gave it) is known no more.
  void Forget(const std::string& key);
  size_t Size() const;

 private:
  struct Device {
    std::string secret;
    std::string user;
    Clock::time_point used;
  };
  void DropLocked(Clock::time_point now);

  const Rules rules_;
  mutable std::mutex mu_;
  std::map<std::string, Device> devices_;  // by the token's public half
};

}  // namespace uni
