/*
 * Keeps the table of live sessions, admits new ones under per-address, not-logged-in and total
 * caps, routes posted ajax requests to their session, and ends sessions that idle, time out or are
 * stopped. sessions_ maps id to session, order_ and orderOf_ record creation order in both
 * directions, perAddress_ counts sessions per address, and notLoggedIn_ holds the order numbers of
 * each address's sessions that have not logged in; all of these change together under mu_. The
 * housekeeping thread that Start launches times out unanswered requests and end beacons, and reaps
 * idle sessions at intervals. Forgotten sessions wait in ending_ until JoinFinished ends and joins
 * them.
 */
#include "platform/web/session/manager.h"

#include <sys/random.h>

#include <cstdio>

#include "platform/json/json.h"

namespace uni {

namespace {

bool NumberOrAbsent(const json& o, const char* key) { return !o.contains(key) || o[key].is_number(); }

}  // namespace

SessionManager::SessionManager(const WebConfig& config) : config_(config) {}

SessionManager::~SessionManager() { Stop(); }

std::string SessionManager::NewSessionId() {
  // The id is 16 bytes from getrandom, read again after a short read, and written as 32 lowercase
  // hex digits, high nibble first: byte 0xa7 gives "a7".
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("The system's random source failed");
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id.push_back(hex[b >> 4]);
    id.push_back(hex[b & 15]);
  }
  return id;
}

void SessionManager::Start() {
  std::lock_guard lock(hkMu_);
  if (housekeeping_.joinable()) return;
  stopping_ = false;
  closed_ = false;
  housekeeping_ = std::thread([this] { Housekeeping(); });
}

void SessionManager::Stop() {
  // Set first, so that Create refuses new sessions while the existing ones are being ended.
  closed_ = true;
  // Every session ends, one after the other, in the order they were created.
  for (;;) {
    std::shared_ptr<Session> s;
    {
      std::lock_guard lock(mu_);
      if (order_.empty()) break;
      auto it = order_.begin();
      auto found = sessions_.find(it->second);
      if (found != sessions_.end()) {
        s = found->second;
        Erase(found);
      }
      // orderOf_ is cleared only after Erase, because Erase finds the session's not-logged-in
      // entry through it.
      orderOf_.erase(it->second);
      order_.erase(it);
    }
    if (s) {
      // Ending and joining happen after mu_ is released, so callers of Find or Count are not held
      // up while a session is joined.
      s->End(SessionEnd::Stop);
      s->Join();
    }
  }
  {
    std::lock_guard lock(hkMu_);
    // Housekeeping stops only after every session has ended. JoinFinished(true) then ends and
    // joins whatever still waits in ending_.
    stopping_ = true;
  }
  hkCv_.notify_all();
  if (housekeeping_.joinable()) housekeeping_.join();
  JoinFinished(true);
}

void SessionManager::LogLimited(const std::string& line) {
  if (!config_.log) return;
  // The budget decides for each line: Drop discards it and WriteLast writes one notice in its
  // place. A log call that throws is ignored, so refusing a page never fails because of logging.
  auto verdict = refusals_.Take();
  if (verdict == LogBudget::Verdict::Drop) return;
  try {
    config_.log(verdict == LogBudget::Verdict::WriteLast ? std::string("Further refused requests are not logged for a minute")
                                                         : line);
  } catch (...) {
  }
}

void SessionManager::Create(const http::Request& request,
                            std::function<void(Session&, const std::string&)> done) {
  if (closed_) throw ESessionRefused("The server is stopping");
  TClientInfo client;
  client.RemoteAddress = request.remoteAddress;
  client.UserAgent = request.userAgent;
  client.BrowserType = BrowserTypeFromUserAgent(request.userAgent);
  client.Platforms = PlatformsFromUserAgent(request.userAgent);
  std::string id = NewSessionId();
  auto session = std::make_shared<Session>(*this, config_, id, client, request.cookieHeader);
  std::vector<std::shared_ptr<Session>> gaveWay;
  {
    std::lock_guard lock(mu_);
    const char* refused = nullptr;
    // Each cap makes room the same way: a session whose user never logged in gives way, the
    // address's own oldest at the address's cap; a new page is refused only when none can.
    if (CountFrom(client.RemoteAddress) >= config_.maxSessionsPerAddress) {
      if (auto s = MakeRoomLocked(&client.RemoteAddress)) gaveWay.push_back(std::move(s));
      else refused = "Too many sessions from this address";
    }
    // This step can follow an eviction at the address cap, so up to two sessions may give way for
    // one new page. Reaching only the not-logged-in cap never refuses: when nothing can give way,
    // the new session is still admitted while the total is below maxSessions.
    if (!refused && (notLoggedInCount_ >= config_.maxSessionsNotLoggedIn || sessions_.size() >= config_.maxSessions)) {
      if (auto s = MakeRoomLocked()) gaveWay.push_back(std::move(s));
      else if (sessions_.size() >= config_.maxSessions) refused = "Too many sessions on the server";
    }
    if (refused) {
      // Whoever gave way is already out of the tables: it ends all the same.
      for (auto& s : gaveWay) s->End(SessionEnd::PageGone);
      LogLimited("Session refused: IP " + LogSafe(client.RemoteAddress) + ": " + refused);
      throw ESessionRefused(refused);
    }
    // A new session starts as not logged in and is filed under its address by its order number.
    // nextOrder_ only grows, so order_ iterates in creation order.
    ++perAddress_[client.RemoteAddress];
    sessions_[id] = session;
    order_[nextOrder_] = id;
    notLoggedIn_[client.RemoteAddress].insert(nextOrder_);
    ++notLoggedInCount_;
    orderOf_[id] = nextOrder_++;
  }
  for (auto& s : gaveWay) {
    LogLimited("Session ended to make room: IP " + LogSafe(s->ClientInfo().RemoteAddress) +
               ": its user never logged in");
    s->End(SessionEnd::PageGone);
  }
  if (config_.logSessionCreate && config_.log) {
    try {
      config_.log("New session: IP " + client.RemoteAddress + ", browser kind " +
                  std::to_string(client.BrowserType));
    } catch (...) {
    }
  }
  Session* raw = session.get();
  try {
    session->StartWorker([raw, done = std::move(done)](const std::string& error) { done(*raw, error); });
  } catch (const std::exception& e) {
    // Out of threads is a limit of the machine like the caps: the page is refused, not failed.
    Forget(id);
    LogLimited("Session refused: IP " + LogSafe(client.RemoteAddress) + ": " + e.what());
    throw ESessionRefused(e.what());
  }
}

void SessionManager::Post(const http::Request& request, http::Responder responder) {
  // Every answer built here is JSON with Cache-Control no-store. The lambda holds responder by
  // reference and is used only within this call.
  auto answer = [&](int status, std::string body) {
    http::Response r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.headers.emplace_back("Cache-Control", "no-store");
    r.body = std::move(body);
    responder(std::move(r));
  };
  auto req = std::make_shared<AjaxRequest>();
  std::string sid;
  std::string why;
  try {
    // The one reader of outside JSON: nothing nested deeper than its limit is ever built, so no
    // later copy or walk of the request goes deep.
    json body;
    switch (jsonmodel::Parse(request.body, body)) {
      case jsonmodel::ReadStatus::Complete:
        break;
      case jsonmodel::ReadStatus::TooDeep:
        throw std::runtime_error("nested too deep");
      default:
        throw std::runtime_error("not JSON");
    }
    // A valid body needs a string sid, an unsigned seq, and an event object with a string kind.
    // values, sizes and viewport are optional, and each is left out when it has the wrong type.
    if (!body.is_object() || !body["sid"].is_string() || !body["seq"].is_number_unsigned() ||
        !body["event"].is_object() || !body["event"]["kind"].is_string())
      throw std::runtime_error("not a request of the protocol");
    sid = body["sid"].get<std::string>();
    req->seq = body["seq"].get<uint64_t>();
    req->event = std::move(body["event"]);
    // A missing or ill-typed id becomes "" and args become an empty object, so later readers need
    // not check them.
    if (!req->event.contains("id") || !req->event["id"].is_string()) req->event["id"] = "";
    if (!req->event.contains("args") || !req->event["args"].is_object()) req->event["args"] = json::object();
    if (body.contains("values") && body["values"].is_array()) req->values = std::move(body["values"]);
    if (body.contains("sizes") && body["sizes"].is_array()) {
      for (const auto& e : body["sizes"])
        if (e.is_object() && !(NumberOrAbsent(e, "w") && NumberOrAbsent(e, "h")))
          throw std::runtime_error("a size that is not a number");
      req->sizes = std::move(body["sizes"]);
    }
    if (body.contains("viewport") && body["viewport"].is_object()) {
      if (!NumberOrAbsent(body["viewport"], "w") || !NumberOrAbsent(body["viewport"], "h"))
        throw std::runtime_error("a viewport size that is not a number");
      req->viewport = std::move(body["viewport"]);
    }
  } catch (const std::exception& e) {
    // A json::exception is reported as "not JSON" rather than with its own message; every other
    // message is one of the fixed texts thrown above.
    why = dynamic_cast<const json::exception*>(&e) ? "not JSON" : e.what();
  }
  if (!why.empty()) {
    LogLimited("Bad request from IP " + LogSafe(request.remoteAddress) + ": " + why);
    answer(400, R"({"error":"bad request"})");
    return;
  }
  req->cookieHeader = request.cookieHeader;
  req->responder = responder;
  auto session = Find(sid);
  // An unknown sid gets status 200 with the invalid-session answer, not an error status.
  if (!session) {
    answer(200, Session::InvalidAnswer(config_.invalidSessionMessage));
    return;
  }
  if (req->event["kind"] == "end") {
    // The page went away for good (closed, reloaded, left): the session ends as at its idle
    // time-out, rather than holding its bill for the rest of it, but only once every request the
    // page sent before (a save whose body is still on its way) has been handled and answered, or
    // the ajax time-out has passed. Only the holder of the id can ask. The answer goes once the
    // module, and what it held, is gone.
    req->responder = nullptr;
    session->EndAfter(req->seq);
    {
      std::lock_guard lock(watchMu_);
      // The end watch bounds the wait for earlier requests: if the session has not finished by
      // this deadline, Housekeeping ends it.
      endWatch_.emplace_back(std::chrono::steady_clock::now() + config_.ajaxTimeout, session);
    }
    session->WhenFinished([responder] {
      http::Response r;
      r.contentType = "application/json; charset=utf-8";
      r.headers.emplace_back("Cache-Control", "no-store");
      r.body = R"({"ended":true})";
      responder(std::move(r));
    });
    return;
  }
  switch (session->Enqueue(req)) {
    case Session::EnqueueResult::Queued: {
      std::lock_guard lock(watchMu_);
      // Only a queued request is watched for its ajax time-out; a repeated one is neither watched
      // nor answered here.
      watch_.emplace_back(std::chrono::steady_clock::now() + config_.ajaxTimeout, req);
      return;
    }
    case Session::EnqueueResult::Repeated:
      return;
    case Session::EnqueueResult::Busy:
      req->responder = nullptr;
      answer(429, R"({"busy":true})");
      return;
    case Session::EnqueueResult::Stale:
      req->responder = nullptr;
      answer(409, R"({"error":"stale sequence number"})");
      return;
    case Session::EnqueueResult::Ended:
      req->responder = nullptr;
      answer(200, Session::InvalidAnswer(config_.invalidSessionMessage));
      return;
  }
}

std::shared_ptr<Session> SessionManager::Find(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

size_t SessionManager::CountFrom(const std::string& address) const {
  // Takes no lock: its caller holds mu_.
  auto it = perAddress_.find(address);
  return it == perAddress_.end() ? 0 : it->second;
}

void SessionManager::Erase(std::map<std::string, std::shared_ptr<Session>>::iterator it) {
  const std::string& address = it->second->ClientInfo().RemoteAddress;
  auto a = perAddress_.find(address);
  // An address is dropped when its count reaches zero, so perAddress_ holds only addresses with
  // live sessions. order_ and orderOf_ are left for the caller to clear.
  if (a != perAddress_.end() && --a->second == 0) perAddress_.erase(a);
  DropNotLoggedInLocked(it);
  sessions_.erase(it);
}

void SessionManager::DropNotLoggedInLocked(std::map<std::string, std::shared_ptr<Session>>::iterator it) {
  auto o = orderOf_.find(it->first);
  auto n = notLoggedIn_.find(it->second->ClientInfo().RemoteAddress);
  // The count falls only when the erase removed an entry, so a session that was noted as logged in
  // and is later erased is counted off once.
  if (o != orderOf_.end() && n != notLoggedIn_.end() && n->second.erase(o->second)) {
    --notLoggedInCount_;
    if (n->second.empty()) notLoggedIn_.erase(n);
  }
}

void SessionManager::ForgetLocked(std::map<std::string, std::shared_ptr<Session>>::iterator it) {
  // The id is copied because erasing from sessions_ destroys the key that it->first refers to.
  const std::string id = it->first;
  ending_.push_back(it->second);
  Erase(it);
  auto o = orderOf_.find(id);
  if (o != orderOf_.end()) {
    order_.erase(o->second);
    orderOf_.erase(o);
  }
}

void SessionManager::Forget(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it != sessions_.end()) ForgetLocked(it);
}

std::shared_ptr<Session> SessionManager::MakeRoomLocked(const std::string* address) {
  const std::set<uint64_t>* most = nullptr;
  if (address) {
    auto mine = notLoggedIn_.find(*address);
    if (mine != notLoggedIn_.end()) most = &mine->second;
  } else {
    // At most maxSessionsNotLoggedIn addresses hold such sessions: a walk over them is cheap.
    for (const auto& [from, orders] : notLoggedIn_)
      if (!most || orders.size() > most->size() || (orders.size() == most->size() && *orders.begin() < *most->begin()))
        most = &orders;
  }
  if (!most) return nullptr;
  // Each set is ordered, so begin() is the address's oldest session that has not logged in.
  auto o = order_.find(*most->begin());
  if (o == order_.end()) return nullptr;
  auto it = sessions_.find(o->second);
  if (it == sessions_.end()) return nullptr;
  auto s = it->second;
  ForgetLocked(it);
  return s;
}

void SessionManager::NoteLoggedIn(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it != sessions_.end()) DropNotLoggedInLocked(it);
}

size_t SessionManager::CountNotLoggedIn() const {
  std::lock_guard lock(mu_);
  return notLoggedInCount_;
}

void SessionManager::EndSession(const std::string& id) {
  std::shared_ptr<Session> s = Find(id);
  if (!s) return;
  Forget(id);
  s->End(SessionEnd::PageGone);
}

size_t SessionManager::Count() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

void SessionManager::Housekeeping() {
  using clock = std::chrono::steady_clock;
  auto nextReap = clock::now() + config_.reaperInterval;
  // The wait is at most 100 ms, so time-outs are checked about that often, while reaping still
  // runs only once per reaperInterval.
  auto tick = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(100), config_.reaperInterval);
  std::unique_lock lock(hkMu_);
  while (!stopping_) {
    hkCv_.wait_for(lock, tick);
    if (stopping_) break;
    // hkMu_ is released during the work, so Stop can set stopping_ and notify without waiting for
    // a pass to finish.
    lock.unlock();
    // Ajax time-outs: deadlines grow with arrival, so only the front can be due.
    auto now = clock::now();
    for (;;) {
      std::shared_ptr<AjaxRequest> due;
      {
        std::lock_guard wl(watchMu_);
        if (watch_.empty()) break;
        auto& [deadline, weak] = watch_.front();
        auto r = weak.lock();
        bool answered = true;
        if (r) {
          std::lock_guard rl(r->mu);
          answered = r->answered;
        }
        // Answered or vanished entries are popped whatever their deadline; the first unanswered
        // entry that is not yet due stops the scan.
        if (!answered && deadline > now) break;
        if (!answered) due = r;
        watch_.pop_front();
      }
      // TimeOut runs after watchMu_ is released, so Post can keep adding to the watch in the
      // meantime.
      if (due) Session::TimeOut(*due);
    }
    // End beacons whose page's earlier requests never all came: the session ends all the same.
    for (;;) {
      std::shared_ptr<Session> late;
      {
        std::lock_guard wl(watchMu_);
        if (endWatch_.empty() || endWatch_.front().first > now) break;
        late = endWatch_.front().second.lock();
        endWatch_.pop_front();
      }
      // A session that has already finished needs nothing more. One still running is forgotten and
      // ended as when its page goes.
      if (late && !late->Finished()) {
        Forget(late->Id());
        late->End(SessionEnd::PageGone);
      }
    }
    if (now >= nextReap) {
      nextReap = now + config_.reaperInterval;
      ReapIdle();
      JoinFinished(false);
    }
    lock.lock();
  }
}

void SessionManager::ReapIdle() {
  auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, s] : sessions_) {
      auto quiet = now - s->LastActivity();
      // A session is reaped when it is idle past sessionTimeout, when it is a shadow idle past
      // ajaxTimeout and wiping is on, or when it never logged in and is idle past
      // loginIdleTimeout.
      if (quiet > config_.sessionTimeout || (config_.wipeShadowSessions && quiet > config_.ajaxTimeout && s->Shadow()) ||
          (quiet > config_.loginIdleTimeout && !s->LoggedIn()))
        idle.push_back(s);
    }
  }
  // Sessions are collected under mu_ and ended after it is released, since Forget takes mu_
  // itself.
  for (auto& s : idle) {
    Forget(s->Id());
    s->End(SessionEnd::PageGone);
  }
}

void SessionManager::JoinFinished(bool all) {
  std::vector<std::shared_ptr<Session>> done;
  {
    std::lock_guard lock(mu_);
    for (auto it = ending_.begin(); it != ending_.end();) {
      // Housekeeping passes false and joins only finished sessions, so it never waits on one that
      // is still working. Stop passes true and joins all of them.
      if (all || (*it)->Finished()) {
        done.push_back(*it);
        it = ending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : done) {
    s->End(SessionEnd::Stop);
    s->Join();
  }
}

}  // namespace uni
