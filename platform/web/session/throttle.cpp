#include "platform/web/session/throttle.h"

#include <algorithm>

namespace uni {

using std::chrono::milliseconds;

void FailureThrottle::Prune(Record& r, Clock::time_point now) const {
  while (!r.failures.empty() && now - r.failures.front() >= rules_.window) r.failures.pop_front();
}

milliseconds FailureThrottle::DelayFor(size_t failures) const {
  int over = static_cast<int>(failures) - rules_.freeFailures;
  if (over <= 0) return milliseconds(0);
  auto delay = rules_.firstDelay;
  for (int i = 1; i < over && delay < rules_.maxDelay; ++i) delay *= 2;
  return std::min(delay, rules_.maxDelay);
}

FailureThrottle::Attempt FailureThrottle::Begin(const std::vector<std::string>& keys, Clock::time_point now) {
  std::lock_guard lock(mu_);
  // Now and then forget keys whose failures and back-off are all over, so many addresses cost no
  // memory.
  if (++calls_ % 256 == 0) {
    for (auto it = records_.begin(); it != records_.end();) {
      Prune(it->second, now);
      it = it->second.failures.empty() && it->second.until <= now ? records_.erase(it) : std::next(it);
    }
  }
  Attempt a;
  a.at = now;
  a.keys = keys;
  for (const auto& key : keys) {
    auto it = records_.find(key);
    if (it != records_.end() && it->second.until > now) {
      // Rounded up: a client told to wait that long finds the back-off over.
      auto left = std::chrono::ceil<milliseconds>(it->second.until - now);
      a.wait = std::max(a.wait, left);
    }
  }
  if (a.wait.count() > 0) return a;
  a.admitted = true;
  for (const auto& key : keys) {
    Record& r = records_[key];
    Prune(r, now);
    r.failures.push_back(now);
    // A key failing faster than the back-off lets it still needs only a bounded record.
    if (r.failures.size() > 64) r.failures.pop_front();
    auto delay = DelayFor(r.failures.size());
    a.delays.push_back(delay);
    a.before.push_back(r.until);
    r.until = std::max(r.until, now + delay);
    a.set.push_back(r.until);
  }
  return a;
}

milliseconds FailureThrottle::Failed(const Attempt& a, Clock::time_point now) {
  milliseconds longest{0};
  if (!a.admitted) return longest;
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < a.keys.size(); ++i) {
    Record& r = records_[a.keys[i]];
    r.until = std::max(r.until, now + a.delays[i]);
    longest = std::max(longest, a.delays[i]);
  }
  return longest;
}

void FailureThrottle::Succeeded(const Attempt& a) {
  if (!a.admitted) return;
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < a.keys.size(); ++i) {
    auto it = records_.find(a.keys[i]);
    if (it == records_.end()) continue;
    Record& r = it->second;
    auto f = std::find(r.failures.rbegin(), r.failures.rend(), a.at);
    if (f != r.failures.rend()) r.failures.erase(std::next(f).base());
    // Unless a later attempt moved it on, the back-off is as it was before this one.
    if (r.until == a.set[i]) r.until = a.before[i];
  }
}

}  // namespace uni
