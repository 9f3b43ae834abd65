// Sessions of the web form layer: one worker thread per session runs everything the session does,
// and the "current request" rule decides which HTTP answer carries which screen changes.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/web/http/server.h"
#include "platform/web/session/clientinfo.h"

namespace uni {

using json = nlohmann::json;

// Thrown on a session's worker to unwind a handler when the session ends (time-out, restart,
// shutdown). It is deliberately not a std::exception: application code must let it pass, so never
// swallow it with catch (...).
struct ESessionEnded {};

// Errors the layer raises into application code (misuse of a dialog, a refused operation).
class EUniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One POST of the browser, as the worker sees it.
struct AjaxRequest {
  uint64_t seq = 0;
  json values;    // array of {"id","v"}
  json sizes;     // array of {"id","w","h"}
  json viewport;  // {"w","h"} or null
  json event;     // {"id","kind","args"}
  std::string cookieHeader;

  // Delivery of the answer; guarded by mu, any thread.
  std::mutex mu;
  http::Responder responder;
  bool answered = false;
  bool timedOut = false;
  std::string answer;
  http::Headers answerHeaders;  // sent with the answer, and again with a repeat of it
};

// The session module base: the application registers a class derived from it, and every session
// gets one instance, created and destroyed on the session's worker.
class TUniGUIMainModule {
 public:
  virtual ~TUniGUIMainModule() = default;
};

class Session;

// What the form layer does with a session's requests. Created on the worker before the session
// module; torn down on the worker after the session's last event, before the module is destroyed.
class SessionHooks {
 public:
  virtual ~SessionHooks() = default;
  virtual void Process(AjaxRequest& request) = 0;
  // Runs just before an answer is put together: the last moment to turn what changed into ops.
  virtual void BeforeAnswer() {}
  virtual void Teardown() noexcept = 0;
};

using LogFunction = std::function<void(std::string_view)>;
// What a user is told of an exception that escaped an event handler.
using ErrorTextFunction = std::function<std::string(const std::exception&)>;

struct WebConfig {
  std::string title = "Selvora XE E-Waiter";
  std::string customCss;
  std::string locale = "ukr";
  std::string frameworkRoot;  // the folder served below /cgi/
  std::string loadingMessage = "Loading...";
  std::string invalidSessionMessage = "Invalid session";
  std::string terminateMessage = "Session terminated";
  std::string unavailableMessage = "Server unavailable";
  std::string connectionErrorMessage = "Connection error";
  std::string connectionRetryMessage = "Retrying...";
  std::string listenAddress = "0.0.0.0";
  uint16_t port = 8077;
  int httpThreads = 2;
  std::chrono::milliseconds sessionTimeout{600000};
  std::chrono::milliseconds ajaxTimeout{60000};
  std::chrono::milliseconds reaperInterval{5000};
  size_t maxQueuedRequests = 32;
  // Sessions at once, from one client address and in all; a page request beyond them is refused.
  size_t maxSessionsPerAddress = 64;
  size_t maxSessions = 1000;
  // Sessions whose user never logged in, counted apart: a new one beyond this (or beyond
  // maxSessions) ends the oldest of them, taken from the address that holds the most, rather than
  // being refused. A logged-in session is never ended to make room.
  size_t maxSessionsNotLoggedIn = 200;
  // Open HTTP connections, from one address and in all.
  size_t maxConnectionsPerAddress = 200;
  size_t maxConnections = 2000;
  // A session whose user never logged in ends after this much quiet, well before sessionTimeout.
  std::chrono::milliseconds loginIdleTimeout{60000};
  size_t workerStackSize = 4u << 20;
  bool logSessionCreate = true;
  // Sessions whose page never sent a request end after the ajax time-out.
  bool wipeShadowSessions = true;
  std::function<std::unique_ptr<TUniGUIMainModule>()> moduleFactory;
  std::function<std::unique_ptr<SessionHooks>(Session&)> hooksFactory;
  LogFunction log;
  // The alert's text for an exception no handler caught; the log gets the exception's own text
  // either way. Unset: that text itself.
  ErrorTextFunction errorText;
};

class SessionManager;
class SessionEndGuard;

// Why a session ends. Its page went away (the page's end beacon, an idle time-out): work held by
// an end guard runs to its own end first, as if the page were still there. The server stops or
// the session restarts: guarded work is asked to stop.
enum class SessionEnd { PageGone, Stop };

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(SessionManager& manager, const WebConfig& config, std::string id, TClientInfo client,
          std::string cookieHeader);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- For application code, on this session's worker ----

  // Sends the screen changes made so far to the browser ("still running"), then runs the events
  // that queued up meanwhile, nested, before it returns.
  void Synchronize();
  // After the current answer the browser loads a new session and this one ends.
  void Restart();
  // After the current answer the browser shows the terminate message, from which a tap starts a
  // new session, and this one ends: its module is destroyed at once. A restart asked for in the
  // same event wins.
  void Terminate();
  // A cookie of the latest request, looked up without regard to case; "" when not sent.
  std::string Cookie(std::string_view name) const;
  // Written with path "/" and the given expiry (local time) by the browser with the next answer.
  void SetCookie(const std::string& name, const std::string& value, rtl::TDateTime expires);
  // A cookie the page's scripts can neither read nor write (HttpOnly) and that only this site's
  // own requests carry (SameSite=Strict), path "/", kept `maxAge`: set by a header of the next
  // answer. `value` is sent as it stands: cookie characters only.
  void SetPrivateCookie(const std::string& name, const std::string& value, std::chrono::seconds maxAge);
  const TClientInfo& ClientInfo() const { return client_; }
  TUniGUIMainModule* MainModule() const { return module_.get(); }
  SessionHooks* Hooks() const { return hooks_.get(); }

  const std::string& Theme() const { return theme_; }
  void SetTheme(const std::string& theme);
  bool PhoneBig() const { return big_; }
  void SetPhoneBig(bool big);
  const std::string& LoadingMessage() const { return loadingMessage_; }
  void SetLoadingMessage(const std::string& text);
  const std::vector<std::string>& DisabledKeys() const { return disabledKeys_; }
  void SetDisabledKeys(std::vector<std::string> keys);
  bool UserScalable() const { return userScalable_; }
  void SetUserScalable(bool on) { userScalable_ = on; }

  // ---- For the form layer, on the worker ----

  void AddOp(json op) { pendingOps_.push_back(std::move(op)); }
  json* LastOp() { return pendingOps_.empty() ? nullptr : &pendingOps_.back(); }
  // Answers the current request, then runs the session's next requests nested until `done`
  // holds. The request whose event made `done` true stays current for the caller to go on with.
  void WaitUntil(const std::function<bool()>& done);
  int WaitDepth() const { return waitDepth_; }
  bool InSynchronize() const { return syncDepth_ > 0; }
  // Writes to the log and shows an alert with `message` in the browser.
  void ReportError(const std::string& logText, const std::string& message);
  // Logs `where` and the exception's text, and shows the alert the configuration's errorText gives.
  void ReportException(const std::string& where, const std::exception& e);
  void Log(std::string_view text) const;
  void UpdateClientPlatforms(const TUniPlatforms& p) { client_.Platforms = p; }
  // The user got past the login (or there is none): from now on only sessionTimeout ends it.
  void MarkLoggedIn();
  bool LoggedIn() const;
  // Holds the worker back for `delay` (the session's answers wait meanwhile); ends early with
  // ESessionEnded when the session ends. Under an end guard, an end that asks guarded work to stop
  // ends the pause early instead, after the guards' callbacks ran.
  void Pause(std::chrono::milliseconds delay);
  // An end was asked for and is held off by an end guard: no page will take an answer any more.
  bool EndDeferred() const;
  const WebConfig& Config() const { return config_; }

  // ---- For the session manager ----

  const std::string& Id() const { return id_; }
  enum class EnqueueResult { Queued, Repeated, Busy, Stale, Ended };
  EnqueueResult Enqueue(const std::shared_ptr<AjaxRequest>& request);
  // Runs the worker; `created` is called on it once the module exists (empty error) or failed.
  void StartWorker(std::function<void(const std::string& error)> created);
  // The session was ended (made room for another, or the server stops) before its page was
  // served; set on the worker before `created` runs.
  bool EndedInStart() const { return endedInStart_; }
  // Ends the session from any thread: a blocked worker unwinds, the module is destroyed on it.
  void End(SessionEnd why = SessionEnd::Stop);
  // The page's end beacon, carrying the page's next sequence number `seq`: the session ends as
  // its page went away once every request the page sent before it has arrived and been answered.
  // A request numbered `seq` or above is refused from now on. Any thread.
  void EndAfter(uint64_t seq);
  bool Ended() const;
  bool Finished() const;
  // Runs `then` (on the worker, or at once on the caller's thread when it has left) once the
  // session has ended and its module is destroyed.
  void WhenFinished(std::function<void()> then);
  // Waits for the worker to leave; safe from any thread, and at most one caller joins.
  void Join();
  // Workers started and not yet joined, in the whole process.
  static size_t WorkersNotJoined();
  std::chrono::steady_clock::time_point LastActivity() const;
  // No request has come since the page: the page was never opened, or only prefetched.
  bool Shadow() const;

  // Answer bodies shared with the manager.
  static std::string InvalidAnswer(const std::string& message);
  static std::string RunningAnswer(uint64_t seq);
  // Delivers `body` unless the request was answered already (ajax time-out); false then.
  static bool Deliver(AjaxRequest& request, std::string body, int status = 200, http::Headers headers = {});
  static void TimeOut(AjaxRequest& request);

 private:
  static void* Trampoline(void* arg);
  void WorkerMain();
  std::shared_ptr<AjaxRequest> TakeNext(bool block);
  void RunRequest(const std::shared_ptr<AjaxRequest>& request);
  bool Flush(bool running);
  void CheckRestart();
  void TearDown();
  void SetCookiesFromHeader(const std::string& header);
  void SessionProp(const char* key, json value);
  friend class SessionEndGuard;
  // Runs the callbacks of the guards not yet told that an end is waiting.
  void NotifyEndGuards();
  // Under mu_.
  void EndLocked(SessionEnd why);
  bool CaughtUpLocked() const { return endAt_ != 0 && queue_.empty() && lastSeq_ + 1 >= endAt_; }
  // On the worker, with the current request answered: the end the page's beacon asked for takes
  // effect once nothing the page sent before it is left.
  void EndIfCaughtUp();

  SessionManager& manager_;
  const WebConfig& config_;
  const std::string id_;
  TClientInfo client_;
  std::vector<std::pair<std::string, std::string>> cookies_;

  // Shared with HTTP threads.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<AjaxRequest>> queue_;
  std::deque<std::shared_ptr<AjaxRequest>> recent_;  // for a repeated seq
  uint64_t lastSeq_ = 0;
  bool ended_ = false;
  bool finished_ = false;
  std::vector<std::function<void()>> whenFinished_;
  bool loggedIn_ = false;
  int endGuards_ = 0;          // guards held on the worker
  bool endDeferred_ = false;   // an end came while a guard was held
  bool stopGuarded_ = false;   // that end asks guarded work to stop
  uint64_t endAt_ = 0;         // the end beacon's sequence number, 0 when none came
  std::chrono::steady_clock::time_point lastActivity_;

  // Worker only.
  std::unique_ptr<SessionHooks> hooks_;
  std::unique_ptr<TUniGUIMainModule> module_;
  std::shared_ptr<AjaxRequest> current_;
  std::vector<SessionEndGuard*> guards_;
  json pendingOps_ = json::array();
  json pendingCookies_ = json::array();
  http::Headers pendingHeaders_;
  bool restartRequested_ = false;
  bool terminateRequested_ = false;
  bool restartSent_ = false;  // a restart or terminate answer went out: the session ends
  bool pageServed_ = false;
  bool endedInStart_ = false;
  int waitDepth_ = 0;
  int syncDepth_ = 0;
  std::string theme_ = "neptune";
  bool big_ = false;
  std::string loadingMessage_;
  std::vector<std::string> disabledKeys_;
  bool userScalable_ = true;

  std::function<void(const std::string&)> created_;
  std::shared_ptr<Session> self_;  // keeps the session alive while its worker runs
  unsigned long thread_ = 0;      // guarded by mu_
  bool threadStarted_ = false;   // guarded by mu_
  static std::atomic<size_t> workersRunning_;
};

// Held by a handler for work that must not be cut short by the end of its session (a card payment
// the terminal may already have taken): while any guard is held, an end does not unwind the
// worker, and the session takes no more requests. An end because the page went away (its end
// beacon, an idle time-out) lets the guarded work run to its own end, telling it nothing. An end
// that must not wait for it (server stop, restart) runs each guard's `onEnd` once, on the worker,
// at the next Synchronize (or Pause), which keep returning normally. Either way the session ends
// once the last guard is released. A blocking wait for the browser (a modal form, a blocking
// message box) under a deferred end throws ESessionEnded as before, since no answer can come.
// Taken and released on the session's worker only, in last-in first-out order.
class SessionEndGuard {
 public:
  explicit SessionEndGuard(std::function<void()> onEnd);
  ~SessionEndGuard();
  SessionEndGuard(const SessionEndGuard&) = delete;
  SessionEndGuard& operator=(const SessionEndGuard&) = delete;

 private:
  friend class Session;
  Session& session_;
  std::function<void()> onEnd_;
  bool told_ = false;
};

// The session whose worker is the calling thread; null on any other thread.
Session* CurrentSession();
// Same, but throws EUniError outside a session's worker.
Session& UniSession();
// The current session's module.
TUniGUIMainModule* MainModule();
template <class T>
T* MainModuleAs() {
  return static_cast<T*>(MainModule());
}

// Text sent by a client, fit for one log line: control characters (CR and LF among them) and
// backslashes escaped, cut to `limit` bytes with "..." after.
std::string LogSafe(std::string_view text, size_t limit = 200);

// Lets at most `perMinute` lines of one kind through in a minute; in place of the first one held
// back, a line saying so.
class LogBudget {
 public:
  explicit LogBudget(int perMinute) : perMinute_(perMinute) {}
  enum class Verdict { Write, WriteLast, Drop };
  Verdict Take();

 private:
  std::mutex mu_;
  int perMinute_;
  int used_ = 0;
  std::chrono::steady_clock::time_point windowStart_{};
};

// "a=1; B=2" into name/value pairs, values percent-decoded.
std::vector<std::pair<std::string, std::string>> ParseCookieHeader(std::string_view header);
// An HTTP date (RFC 7231) for a local date/time.
std::string HttpDateFromLocal(rtl::TDateTime local);

}  // namespace uni
