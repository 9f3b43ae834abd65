#include "platform/web/session/throttle.h"

#include <sys/random.h>

#include <algorithm>
#include <stdexcept>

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

FailureThrottle::Attempt FailureThrottle::Begin(const std::vector<std::string>& keys, Clock::time_point now,
                                                const std::vector<std::string>& alsoCounted) {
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
  a.keys.insert(a.keys.end(), alsoCounted.begin(), alsoCounted.end());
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
  for (const auto& key : a.keys) {
    Record& r = records_[key];
    Prune(r, now);
    r.failures.push_back(now);
    // A key failing faster than the back-off lets it still needs only a bounded record.
    if (r.failures.size() > 64) r.failures.pop_front();
    auto delay = DelayFor(r.failures.size());
    a.delays.push_back(delay);
    a.failures.push_back(r.failures.size());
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

namespace {

constexpr size_t kPublicHex = 16, kSecretHex = 32;

std::string RandomHex(size_t digits) {
  unsigned char bytes[32];
  const size_t want = digits / 2;
  size_t got = 0;
  while (got < want) {
    ssize_t n = getrandom(bytes + got, want - got, 0);
    if (n < 0) throw std::runtime_error("The system's random source failed");
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < want; ++i) {
    out.push_back(hex[bytes[i] >> 4]);
    out.push_back(hex[bytes[i] & 15]);
  }
  return out;
}

bool LowerHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Takes as long whatever the texts hold: how much of a guessed secret was right never shows.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

void KnownDevices::DropLocked(Clock::time_point now) {
  for (auto it = devices_.begin(); it != devices_.end();)
    it = now - it->second.used >= rules_.life ? devices_.erase(it) : std::next(it);
}

std::string KnownDevices::Find(std::string_view token, Clock::time_point now) {
  if (token.size() != kPublicHex + kSecretHex || !LowerHex(token)) return {};
  std::lock_guard lock(mu_);
  auto it = devices_.find(std::string(token.substr(0, kPublicHex)));
  if (it == devices_.end() || !SameSecret(it->second.secret, token.substr(kPublicHex))) return {};
  if (now - it->second.used >= rules_.life) {
    devices_.erase(it);
    return {};
  }
  return it->first;
}

std::string KnownDevices::Remember(std::string_view token, const std::string& user, Clock::time_point now) {
  std::string key = Find(token, now);
  std::lock_guard lock(mu_);
  // The user's oldest browser other than `keep`, and how many she has; or, for no user, the one
  // unused longest of all. Tables are small and this runs only on a successful login.
  auto oldest = [&](const std::string* of, const std::string& keep) {
    auto found = devices_.end();
    size_t n = 0;
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
      if ((of && it->second.user != *of) || it->first == keep) continue;
      ++n;
      if (found == devices_.end() || it->second.used < found->second.used) found = it;
    }
    return std::make_pair(found, n);
  };
  if (auto it = devices_.find(key); !key.empty() && it != devices_.end()) {
    // A phone of the venue's may pass from hand to hand: it is now the browser of who logged in.
    it->second.user = user;
    it->second.used = now;
    if (auto [old, n] = oldest(&user, key); old != devices_.end() && n >= rules_.perUser) devices_.erase(old);
    return std::string(token);
  }
  DropLocked(now);
  // Room for the new one: the user's own oldest browser beyond her share, then the one unused
  // longest of all.
  if (auto [old, n] = oldest(&user, {}); old != devices_.end() && n >= rules_.perUser) devices_.erase(old);
  if (devices_.size() >= rules_.capacity)
    if (auto [old, n] = oldest(nullptr, {}); old != devices_.end()) devices_.erase(old);
  std::string pub;
  do pub = RandomHex(kPublicHex);
  while (devices_.count(pub));
  std::string secret = RandomHex(kSecretHex);
  devices_[pub] = Device{secret, user, now};
  return pub + secret;
}

void KnownDevices::Forget(const std::string& key) {
  std::lock_guard lock(mu_);
  devices_.erase(key);
}

size_t KnownDevices::Size() const {
  std::lock_guard lock(mu_);
  return devices_.size();
}

}  // namespace uni
