/*
 * Runs one browser session on its own pthread worker. The HTTP side calls Enqueue, which queues
 * Ajax requests under mu_ and wakes the worker. WorkerMain takes each request with TakeNext, runs
 * it through the hooks, and Flush sends the collected ops back through Deliver, which the ajax
 * time-out watch also races for. Ending goes through EndLocked: while SessionEndGuards exist the
 * end is only deferred, otherwise ended_ makes every wait throw ESessionEnded and unwind the
 * worker into TearDown. Synchronize and WaitUntil let application code serve further requests
 * while it is busy or blocked. Calls into the manager are made outside mu_, because the manager
 * locks first.
 */
#include "platform/web/session/session.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "platform/web/session/manager.h"

namespace uni {

namespace {
// Set by WorkerMain for the worker's own thread only; on any other thread it stays null, so
// UniSession throws there.
thread_local Session* tlsCurrent = nullptr;

// Only a '%' followed by two hex digits is decoded; a lone or truncated '%' or non-hex digits are
// copied unchanged. Example: "a%20b" gives "a b", while "%zz" and a trailing "%4" stay as they
// are.
std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}
}  // namespace

Session* CurrentSession() { return tlsCurrent; }

// A backslash becomes two backslashes, and control bytes and DEL become \xHH, so "a\nb" gives
// "a\x0ab"; other bytes, UTF-8 included, pass unchanged. The limit is checked before each byte, so
// the text may exceed it by one escape plus "...". A complete trailing multi-byte character is
// also dropped, because its bytes look the same as a partial one.
std::string LogSafe(std::string_view text, size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 8);
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < text.size(); ++i) {
    if (out.size() >= limit) {
      // Never leave half a UTF-8 character before the mark.
      while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
      if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
      out += "...";
      break;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The window starts at the first call after the previous one expired. With perMinute_ 30, calls 1
// to 30 give Write, call 31 gives WriteLast so the caller can note that it is dropping lines, and
// later calls give Drop until a minute has passed.
LogBudget::Verdict LogBudget::Take() {
  std::lock_guard lock(mu_);
  auto now = std::chrono::steady_clock::now();
  if (now - windowStart_ >= std::chrono::minutes(1)) {
    windowStart_ = now;
    used_ = 0;
  }
  ++used_;
  if (used_ <= perMinute_) return Verdict::Write;
  return used_ == perMinute_ + 1 ? Verdict::WriteLast : Verdict::Drop;
}

Session& UniSession() {
  if (!tlsCurrent) throw EUniError("No session: this runs only inside a session's event");
  return *tlsCurrent;
}

TUniGUIMainModule* MainModule() { return UniSession().MainModule(); }

// Parts without '=' or with an empty name are skipped, and one pair of surrounding quotes is
// stripped. Only the value is percent-decoded. Example: a=1; b="x%20y" gives (a,"1") and (b,"x
// y"). Duplicate names are kept in order.
std::vector<std::pair<std::string, std::string>> ParseCookieHeader(std::string_view header) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view part = header.substr(pos, end - pos);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos) {
      std::string name = rtl::Trim(part.substr(0, eq));
      std::string value = rtl::Trim(part.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (!name.empty()) out.emplace_back(std::move(name), PercentDecode(value));
    }
    pos = end + 1;
  }
  return out;
}

// The value is taken as local wall time; tm_isdst -1 lets mktime choose DST, and gmtime_r turns it
// into the GMT form an Expires field needs. Milliseconds are dropped.
std::string HttpDateFromLocal(rtl::TDateTime local) {
  int y, m, d, hh, mm, ss, ms;
  rtl::DecodeDate(local, y, m, d);
  rtl::DecodeTime(local, hh, mm, ss, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  std::tm g{};
  gmtime_r(&t, &g);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &g);
  return buf;
}

Session::Session(SessionManager& manager, const WebConfig& config, std::string id, TClientInfo client,
                 std::string cookieHeader)
    : manager_(manager),
      config_(config),
      id_(std::move(id)),
      client_(std::move(client)),
      cookies_(ParseCookieHeader(cookieHeader)),
      lastActivity_(std::chrono::steady_clock::now()),
      loadingMessage_(config.loadingMessage) {}

Session::~Session() = default;

// Exceptions from the configured log callback are swallowed, so logging never unwinds the caller.
void Session::Log(std::string_view text) const {
  if (config_.log) {
    try {
      config_.log(text);
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------- application-facing

std::string Session::Cookie(std::string_view name) const {
  // The first match wins and names compare case-insensitively; an absent cookie and an empty value
  // both give an empty string.
  for (const auto& [n, v] : cookies_)
    if (rtl::SameText(n, name)) return v;
  return {};
}

void Session::SetCookie(const std::string& name, const std::string& value, rtl::TDateTime expires) {
  // Sent in the next delivered answer's "cookies" field; Flush keeps it queued until an answer
  // actually goes out.
  pendingCookies_.push_back(
      {{"name", name}, {"value", value}, {"path", "/"}, {"expires", HttpDateFromLocal(expires)}});
}

void Session::SetPrivateCookie(const std::string& name, const std::string& value, std::chrono::seconds maxAge) {
  // Goes out as a real Set-Cookie header on the next delivered answer, kept until then.
  pendingHeaders_.emplace_back("Set-Cookie", name + "=" + value + "; Path=/; Max-Age=" + std::to_string(maxAge.count()) +
                                                 "; HttpOnly; SameSite=Strict");
}

void Session::SessionProp(const char* key, json value) {
  if (!pageServed_) return;  // the page's boot block carries it
  // Settings changed in a row merge into one op: SetTheme then SetPhoneBig queue a single session
  // op with props theme and big.
  if (json* last = LastOp(); last && (*last)["op"] == "session") {
    (*last)["props"][key] = std::move(value);
    return;
  }
  AddOp({{"op", "session"}, {"props", {{key, std::move(value)}}}});
}

void Session::SetTheme(const std::string& theme) {
  theme_ = theme;
  SessionProp("theme", theme);
}
void Session::SetPhoneBig(bool big) {
  big_ = big;
  SessionProp("big", big);
}
void Session::SetLoadingMessage(const std::string& text) {
  loadingMessage_ = text;
  SessionProp("loadingMessage", text);
}
void Session::SetDisabledKeys(std::vector<std::string> keys) {
  disabledKeys_ = std::move(keys);
  SessionProp("disabledKeys", disabledKeys_);
}

// Only flags are set here: Flush puts them in the next answer, and CheckRestart ends the session
// once that answer has been delivered.
void Session::Restart() { restartRequested_ = true; }
void Session::Terminate() { terminateRequested_ = true; }

void Session::ReportError(const std::string& logText, const std::string& message) {
  Log(logText);
  AddOp({{"op", "alert"}, {"text", message}});
}

void Session::ReportException(const std::string& where, const std::exception& e) {
  std::string message = e.what();
  // The log always gets where plus e.what(); the user sees errorText's text when it succeeds, else
  // e.what() itself.
  if (config_.errorText) {
    try {
      message = config_.errorText(e);
    } catch (const std::exception& failed) {
      Log(std::string("Error text not made: ") + failed.what());
    }
  }
  ReportError(where + e.what(), message);
}

// ---------------------------------------------------------------- the request loop

void Session::Synchronize() {
  // The depth is decremented by the Leave destructor, so it stays right when ESessionEnded unwinds
  // through here.
  ++syncDepth_;
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{syncDepth_};
  NotifyEndGuards();
  for (;;) {
    auto next = TakeNext(false);
    if (!next) break;
    // Only one request can be current: the one taken before is answered as still running before
    // the next one runs.
    if (current_) {
      Flush(true);
      CheckRestart();
    }
    RunRequest(next);
  }
  if (current_) {
    Flush(true);
    CheckRestart();
  }
  EndIfCaughtUp();
  NotifyEndGuards();
  // Under an end held off, no page will take what the work under way still shows.
  if (!current_ && EndDeferred()) pendingOps_ = json::array();
}

// Acts only when the end is deferred and a Stop asked for it. Each guard is told once through
// told_, the innermost guard first. ESessionEnded passes through, and other failures are only
// logged.
void Session::NotifyEndGuards() {
  if (guards_.empty()) return;
  {
    std::lock_guard lock(mu_);
    if (!endDeferred_ || !stopGuarded_) return;
  }
  // Innermost first: copy, since a callback may not take or drop guards but may run a nested
  // Synchronize of its own.
  auto guards = guards_;
  for (auto it = guards.rbegin(); it != guards.rend(); ++it) {
    SessionEndGuard* g = *it;
    if (g->told_) continue;
    g->told_ = true;
    if (!g->onEnd_) continue;
    try {
      g->onEnd_();
    } catch (const ESessionEnded&) {
      throw;
    } catch (const std::exception& e) {
      Log(std::string("Session end guard failed: ") + e.what());
    } catch (...) {
      Log("Session end guard failed");
    }
  }
}

bool Session::EndDeferred() const {
  std::lock_guard lock(mu_);
  return endDeferred_;
}

// The guard must be made inside a session's event, since UniSession throws elsewhere. guards_ is
// touched only by the worker, but endGuards_ is read by EndLocked from other threads and so is
// counted under mu_.
SessionEndGuard::SessionEndGuard(std::function<void()> onEnd) : session_(UniSession()), onEnd_(std::move(onEnd)) {
  session_.guards_.push_back(this);
  std::lock_guard lock(session_.mu_);
  ++session_.endGuards_;
}

SessionEndGuard::~SessionEndGuard() {
  auto& v = session_.guards_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  std::lock_guard lock(session_.mu_);
  // The deferred end takes effect only when the last guard goes; a guard leaving while others
  // remain changes nothing.
  if (--session_.endGuards_ == 0 && session_.endDeferred_) {
    // The end held off so far takes effect: the next wait or the worker's loop unwinds.
    session_.ended_ = true;
    session_.cv_.notify_all();
  }
}

// The current request is answered before the possibly long wait. Each request served meanwhile is
// answered after it runs, unless the awaited condition has just come true.
void Session::WaitUntil(const std::function<bool()>& done) {
  if (done()) return;
  if (current_) {
    Flush(false);
    CheckRestart();
  }
  ++waitDepth_;
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{waitDepth_};
  while (!done()) {
    auto next = TakeNext(true);
    RunRequest(next);
    if (done()) break;  // the caller resumes and answers this request when it next blocks or ends
    if (current_) {
      Flush(false);
      CheckRestart();
    }
  }
}

std::shared_ptr<AjaxRequest> Session::TakeNext(bool block) {
  if (block) {
    // Every request taken so far is answered: the end the page's beacon asked for may be due, now
    // or once the requests it still waits for have come.
    bool due = false;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return ended_ || endDeferred_ || !queue_.empty() || CaughtUpLocked(); });
      // The end check runs outside the lock, because EndIfCaughtUp calls the manager, which locks
      // first.
      due = !ended_ && !endDeferred_ && CaughtUpLocked();
    }
    if (due) EndIfCaughtUp();
  }
  std::unique_lock lock(mu_);
  if (ended_) throw ESessionEnded{};
  // Nothing more will come from a browser of an ending session: a blocking wait cannot be answered.
  if (block && endDeferred_ && queue_.empty()) throw ESessionEnded{};
  // Only a non-blocking call reaches this with an empty queue, since the blocking wait returns
  // empty only once ended or deferred, and both throw above.
  if (queue_.empty()) return nullptr;
  auto r = std::move(queue_.front());
  queue_.pop_front();
  return r;
}

void Session::EndIfCaughtUp() {
  {
    std::lock_guard lock(mu_);
    if (!CaughtUpLocked()) return;
    endAt_ = 0;
    EndLocked(SessionEnd::PageGone);
  }
  // Called after releasing mu_ to keep the manager-then-session lock order.
  manager_.Forget(id_);
}

void Session::RunRequest(const std::shared_ptr<AjaxRequest>& request) {
  current_ = request;
  // An empty header with stored cookies clears them; the parse is skipped only when both are
  // empty.
  if (!request->cookieHeader.empty() || !cookies_.empty()) SetCookiesFromHeader(request->cookieHeader);
  // Without hooks the request stays current and is answered by Flush with no ops.
  if (!hooks_) return;
  try {
    hooks_->Process(*request);
  } catch (const ESessionEnded&) {
    throw;
  } catch (const json::exception& e) {
    // A value of the wrong type in the request: the library's text is for the log only.
    ReportError("Bad request: " + LogSafe(e.what()), "Bad request");
  } catch (const std::exception& e) {
    ReportException({}, e);
  } catch (...) {
    ReportError("Unknown error in an event handler", "Unknown error");
  }
}

void Session::SetCookiesFromHeader(const std::string& header) { cookies_ = ParseCookieHeader(header); }

// Failures in BeforeAnswer become an alert in this same answer. When Deliver loses to the
// time-out, queued cookies and headers also stay for the next answer, because they are cleared
// only on success.
bool Session::Flush(bool running) {
  if (hooks_) {
    try {
      hooks_->BeforeAnswer();
    } catch (const ESessionEnded&) {
      throw;
    } catch (const std::exception& e) {
      ReportException({}, e);
    }
  }
  auto request = std::move(current_);
  current_.reset();
  json answer;
  answer["seq"] = request->seq;
  answer["ops"] = std::move(pendingOps_);
  pendingOps_ = json::array();
  answer["running"] = running;
  if (!pendingCookies_.empty()) answer["cookies"] = pendingCookies_;
  if (restartRequested_) {
    answer["restart"] = true;
  } else if (terminateRequested_) {
    answer["terminate"] = true;
    answer["message"] = config_.terminateMessage;
  }
  if (Deliver(*request, answer.dump(-1, ' ', false, json::error_handler_t::replace), 200, pendingHeaders_)) {
    pendingCookies_ = json::array();
    pendingHeaders_.clear();
    // restartSent_ is set only once the browser has actually been told, which is what CheckRestart
    // waits for.
    if (restartRequested_ || terminateRequested_) restartSent_ = true;
    return true;
  }
  // Cut by the ajax time-out: what it would have carried goes with the next answer.
  pendingOps_ = std::move(answer["ops"]);
  return false;
}

// Once the restart or terminate answer is out, the session ends as a Stop. If guards defer that
// end, control returns so their work can finish; otherwise the throw unwinds the worker.
void Session::CheckRestart() {
  if (!restartSent_) return;
  bool deferred;
  {
    std::lock_guard lock(mu_);
    EndLocked(SessionEnd::Stop);
    deferred = !ended_;
  }
  manager_.Forget(id_);
  if (!deferred) throw ESessionEnded{};
}

// The answered flag, checked under request.mu, lets exactly one of the worker and the time-out
// watch answer. Body and headers are kept so Enqueue can replay them to a repeat, and the
// responder is called outside the lock.
bool Session::Deliver(AjaxRequest& request, std::string body, int status, http::Headers headers) {
  http::Responder responder;
  {
    std::lock_guard lock(request.mu);
    if (request.answered) return false;
    request.answered = true;
    request.answer = body;
    request.answerHeaders = headers;
    responder = std::move(request.responder);
    request.responder = nullptr;
  }
  if (responder) {
    http::Response r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.headers = std::move(headers);
    r.headers.emplace_back("Cache-Control", "no-store");
    r.body = std::move(body);
    responder(std::move(r));
  }
  return true;
}

void Session::TimeOut(AjaxRequest& request) {
  // The browser gets an empty running answer for its seq; timedOut is marked only if this call won
  // the race.
  if (Deliver(request, RunningAnswer(request.seq))) {
    std::lock_guard lock(request.mu);
    request.timedOut = true;
  }
}

std::string Session::InvalidAnswer(const std::string& message) {
  return json{{"invalid", true}, {"message", message}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Session::RunningAnswer(uint64_t seq) {
  return json{{"seq", seq}, {"ops", json::array()}, {"running", true}}.dump();
}

// ---------------------------------------------------------------- HTTP side

Session::EnqueueResult Session::Enqueue(const std::shared_ptr<AjaxRequest>& request) {
  // Checks run in this order: ended, a repeat among the last four seqs, stale, full queue, queued.
  // Example with lastSeq_ 7: seq 8 is queued, seq 8 again is Repeated, and seq 5 (no longer
  // recent) is Stale. lastActivity_ is updated for every outcome but Ended.
  std::shared_ptr<AjaxRequest> repeated;
  {
    std::lock_guard lock(mu_);
    // An ending session takes nothing more, nor anything its page sent after its end beacon.
    if (ended_ || endDeferred_ || (endAt_ != 0 && request->seq >= endAt_)) return EnqueueResult::Ended;
    lastActivity_ = std::chrono::steady_clock::now();
    for (auto& old : recent_)
      if (old->seq == request->seq) repeated = old;
    if (!repeated) {
      if (request->seq <= lastSeq_) return EnqueueResult::Stale;
      if (queue_.size() >= config_.maxQueuedRequests) return EnqueueResult::Busy;
      lastSeq_ = request->seq;
      queue_.push_back(request);
      recent_.push_back(request);
      if (recent_.size() > 4) recent_.pop_front();
      cv_.notify_one();
      return EnqueueResult::Queued;
    }
  }
  // The browser lost the answer and asks again: give it the answer it got, or will get.
  http::Responder responder;
  std::string body;
  http::Headers headers;
  {
    // If the first try is still unanswered, the newest connection takes the responder, so Deliver
    // answers the one the browser still waits on.
    std::lock_guard lock(repeated->mu);
    if (repeated->answered) {
      body = repeated->answer;
      headers = repeated->answerHeaders;
      responder = std::move(request->responder);
    } else {
      repeated->responder = std::move(request->responder);
    }
  }
  if (responder) {
    http::Response r;
    r.contentType = "application/json; charset=utf-8";
    r.headers = std::move(headers);
    r.headers.emplace_back("Cache-Control", "no-store");
    r.body = std::move(body);
    responder(std::move(r));
  }
  return EnqueueResult::Repeated;
}

void Session::End(SessionEnd why) {
  std::lock_guard lock(mu_);
  EndLocked(why);
}

// Nothing happens once ended_ is set. A deferred end can still be upgraded by a later Stop, which
// makes NotifyEndGuards and Pause react.
void Session::EndLocked(SessionEnd why) {
  if (ended_) return;
  // A later end that must not wait turns one held off for the page into a stop.
  if (why == SessionEnd::Stop) stopGuarded_ = true;
  if (endGuards_ > 0) endDeferred_ = true;
  else ended_ = true;
  cv_.notify_all();
}

// The earliest end point wins: EndAfter(5) then EndAfter(9) keeps 5. Seq 0 is raised to 1 because
// endAt_ 0 means no end point. Enqueue refuses any seq at or past it.
void Session::EndAfter(uint64_t seq) {
  std::lock_guard lock(mu_);
  if (ended_ || endDeferred_) return;
  seq = std::max<uint64_t>(seq, 1);
  if (endAt_ == 0 || seq < endAt_) endAt_ = seq;
  cv_.notify_all();
}

// Only the first call reaches the manager; later ones return at once.
void Session::MarkLoggedIn() {
  {
    std::lock_guard lock(mu_);
    if (loggedIn_) return;
    loggedIn_ = true;
  }
  // Not under mu_: the manager takes its own lock first and a session's after it.
  manager_.NoteLoggedIn(id_);
}

bool Session::LoggedIn() const {
  std::lock_guard lock(mu_);
  return loggedIn_;
}

void Session::Pause(std::chrono::milliseconds delay) {
  {
    std::unique_lock lock(mu_);
    // A deferred end without a Stop does not cut the pause short; a guarded stop does, and the
    // guards are told below.
    cv_.wait_for(lock, delay, [&] { return ended_ || (endDeferred_ && stopGuarded_); });
    if (ended_) throw ESessionEnded{};
  }
  NotifyEndGuards();
}

bool Session::Shadow() const {
  std::lock_guard lock(mu_);
  // True until the first Ajax request is queued; seq 0 itself is refused as stale.
  return lastSeq_ == 0;
}

bool Session::Ended() const {
  std::lock_guard lock(mu_);
  return ended_;
}

bool Session::Finished() const {
  std::lock_guard lock(mu_);
  return finished_;
}

std::chrono::steady_clock::time_point Session::LastActivity() const {
  std::lock_guard lock(mu_);
  return lastActivity_;
}

// Must be called on a session owned by a shared_ptr. self_ keeps it alive until the worker takes
// that reference, or is dropped again if the thread cannot start.
void Session::StartWorker(std::function<void(const std::string&)> created) {
  created_ = std::move(created);
  self_ = shared_from_this();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, config_.workerStackSize);
  // The handle is stored under the lock the worker needs before it can report itself finished,
  // so whoever sees the session finished also sees the handle to join.
  std::unique_lock lock(mu_);
  pthread_t t;
  int rc = pthread_create(&t, &attr, &Session::Trampoline, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    lock.unlock();
    self_.reset();
    throw std::runtime_error("Cannot start a session worker thread");
  }
  thread_ = t;
  threadStarted_ = true;
  workersRunning_.fetch_add(1);
}

std::atomic<size_t> Session::workersRunning_{0};

// Counts workers started and not yet joined, not only those still running.
size_t Session::WorkersNotJoined() { return workersRunning_.load(); }

void* Session::Trampoline(void* arg) {
  static_cast<Session*>(arg)->WorkerMain();
  return nullptr;
}

void Session::Join() {
  pthread_t t;
  {
    std::lock_guard lock(mu_);
    // Clearing the flag under the lock makes a second Join return at once; the join itself runs
    // unlocked, because the worker takes mu_ on its way out.
    if (!threadStarted_) return;
    threadStarted_ = false;
    t = static_cast<pthread_t>(thread_);
  }
  pthread_join(t, nullptr);
  workersRunning_.fetch_sub(1);
}

// Order: hooks, module, report through created_, then serve requests until ESessionEnded, then
// TearDown, then mark finished_ and run the WhenFinished callbacks.
void Session::WorkerMain() {
  auto keepAlive = std::move(self_);  // released when the worker leaves
  tlsCurrent = this;
  std::string error;
  try {
    if (config_.hooksFactory) hooks_ = config_.hooksFactory(*this);
    if (config_.moduleFactory) module_ = config_.moduleFactory();
  } catch (const std::exception& e) {
    error = e.what();
  } catch (const ESessionEnded&) {
    endedInStart_ = true;
  } catch (...) {
    error = "unknown error";
  }
  if (Ended()) endedInStart_ = true;
  // An end during the start was logged where it was asked for (at most a line a minute in a flood).
  if (!error.empty()) Log("Session start failed: " + error);
  else if (endedInStart_) error = "session ended during its start";
  if (!error.empty()) {
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    manager_.Forget(id_);
  }
  try {
    created_(error);
  } catch (...) {
  }
  created_ = nullptr;
  // Set only after created_ has run, so settings made during creation stay in the page's boot
  // block rather than becoming ops.
  pageServed_ = true;
  if (error.empty()) {
    try {
      for (;;) {
        RunRequest(TakeNext(true));
        if (current_) Flush(false);
        CheckRestart();
      }
    } catch (const ESessionEnded&) {
    }
  }
  TearDown();
  tlsCurrent = nullptr;
  std::vector<std::function<void()>> then;
  {
    std::lock_guard lock(mu_);
    finished_ = true;
    then.swap(whenFinished_);
  }
  for (auto& f : then) {
    try {
      f();
    } catch (...) {
    }
  }
}

// If the worker has already finished, the callback runs at once on the caller's thread; otherwise
// it runs on the worker after TearDown.
void Session::WhenFinished(std::function<void()> then) {
  {
    std::lock_guard lock(mu_);
    if (!finished_) {
      whenFinished_.push_back(std::move(then));
      return;
    }
  }
  then();
}

void Session::TearDown() {
  // Hook teardown runs before the module is destroyed; only the module's destruction is guarded
  // against exceptions.
  if (hooks_) hooks_->Teardown();
  try {
    module_.reset();
  } catch (const std::exception& e) {
    Log(std::string("Session module destruction failed: ") + e.what());
  } catch (...) {
    Log("Session module destruction failed");
  }
  hooks_.reset();
  std::string invalid = InvalidAnswer(config_.invalidSessionMessage);
  if (current_) Deliver(*current_, invalid);
  current_.reset();
  std::deque<std::shared_ptr<AjaxRequest>> rest;
  {
    std::lock_guard lock(mu_);
    // Setting ended_ under the lock makes Enqueue refuse from here on. The queue is swapped out so
    // the leftover requests get their invalid answer outside the lock.
    ended_ = true;
    rest.swap(queue_);
    recent_.clear();
  }
  for (auto& r : rest) Deliver(*r, invalid);
}

}  // namespace uni
