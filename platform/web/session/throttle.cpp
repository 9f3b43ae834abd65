#include "platform/web/session/throttle.h"

#include <algorithm>

namespace uni {

void FailureThrottle::Prune(std::deque<Clock::time_point>& times, Clock::time_point now) const {
  while (!times.empty() && now - times.front() >= rules_.window) times.pop_front();
}

std::chrono::milliseconds FailureThrottle::Fail(const std::string& key) {
  std::lock_guard lock(mu_);
  auto now = Clock::now();
  // Now and then forget keys whose failures have all aged out, so many addresses cost no memory.
  if (++calls_ % 256 == 0) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      Prune(it->second, now);
      it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
  }
  auto& times = failures_[key];
  Prune(times, now);
  times.push_back(now);
  // A key failing faster than the delays let it still needs only a bounded record.
  if (times.size() > 64) times.pop_front();
  int over = static_cast<int>(times.size()) - rules_.freeFailures;
  if (over <= 0) return std::chrono::milliseconds(0);
  auto delay = rules_.firstDelay;
  for (int i = 1; i < over && delay < rules_.maxDelay; ++i) delay *= 2;
  return std::min(delay, rules_.maxDelay);
}

int FailureThrottle::Recent(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  Prune(it->second, Clock::now());
  return static_cast<int>(it->second.size());
}

}  // namespace uni
