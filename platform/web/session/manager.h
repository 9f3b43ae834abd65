// The live sessions of the server: ids, lookup, the reaper and the ajax time-out watch.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/http/server.h"
#include "platform/web/session/session.h"

namespace uni {

// A page request refused because of the session caps; the text says which.
class ESessionRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SessionManager {
 public:
  explicit SessionManager(const WebConfig& config);
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  void Start();
  // Ends every session in the order they were created, each fully (module destroyed) before the
  // next, then stops the housekeeping thread. Work held by an end guard is asked to stop.
  void Stop();

  // Creates a session for a page request. `done` runs on the new worker once the module exists
  // (error empty) or its creation failed; the session is already forgotten in that case.
  void Create(const http::Request& request, std::function<void(Session&, const std::string& error)> done);
  // Routes one Ajax request to its session, or answers it at once (invalid, busy, malformed).
  void Post(const http::Request& request, http::Responder responder);

  std::shared_ptr<Session> Find(const std::string& id) const;
  // A session that ended on its own (restart) leaves the table.
  void Forget(const std::string& id);
  // Ends the session at once, as when its page went away.
  void EndSession(const std::string& id);
  // The session's user got past the login: from now on it is never ended to make room.
  void NoteLoggedIn(const std::string& id);
  size_t Count() const;
  // Sessions whose user has not logged in.
  size_t CountNotLoggedIn() const;

  // 128 bits from the operating system's CSPRNG, as 32 hex digits.
  static std::string NewSessionId();

 private:
  void Housekeeping();
  // Under mu_.
  size_t CountFrom(const std::string& address) const;
  void Erase(std::map<std::string, std::shared_ptr<Session>>::iterator it);
  // The session no longer counts as one whose user never logged in.
  void DropNotLoggedInLocked(std::map<std::string, std::shared_ptr<Session>>::iterator it);
  // Takes the session out of the tables and keeps it for the join; the caller ends it.
  void ForgetLocked(std::map<std::string, std::shared_ptr<Session>>::iterator it);
  // The session that gives way to a new one: the oldest not logged in of `address` when one is
  // named, else of the address that holds the most such sessions (a flood pays before a waiter who
  // just opened the page); null when there is none.
  std::shared_ptr<Session> MakeRoomLocked(const std::string* address = nullptr);
  // For lines a client can cause at will: a flood of them costs a line a minute.
  void LogLimited(const std::string& line);
  void ReapIdle();
  void JoinFinished(bool all);

  const WebConfig& config_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::map<uint64_t, std::string> order_;  // creation order -> id
  std::map<std::string, uint64_t> orderOf_;
  uint64_t nextOrder_ = 0;
  std::vector<std::shared_ptr<Session>> ending_;
  std::map<std::string, size_t> perAddress_;
  // Sessions not logged in, by address, each in creation order.
  std::map<std::string, std::set<uint64_t>> notLoggedIn_;
  size_t notLoggedInCount_ = 0;
  LogBudget refusals_{30};

  std::mutex watchMu_;
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<AjaxRequest>>> watch_;
  // Sessions whose page sent its end beacon, by the time they end at the latest.
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<Session>>> endWatch_;

  std::mutex hkMu_;
  std::condition_variable hkCv_;
  bool stopping_ = false;
  std::atomic<bool> closed_{false};
  std::thread housekeeping_;
};

}  // namespace uni
