// A small client that speaks to the server exactly like the browser does: GET / for a page and
// a session, then one JSON request at a time to the Ajax path. It keeps a model of the screen
// (controls by id and name, open dialogs, alerts) built from the ops of the answers.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string_view>
#include <map>
#include <string>
#include <vector>

namespace uni::test {

using json = nlohmann::json;

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// A TCP connection to 127.0.0.1:`port` (file descriptor), from the loopback address `from`
// (127.x.y.z: each is another client address to the server) or from 127.0.0.1 when empty.
int ConnectLoopback(uint16_t port, const std::string& from = {});

// One keep-alive HTTP/1.1 connection to 127.0.0.1.
class HttpConnection {
 public:
  explicit HttpConnection(uint16_t port, std::string from = {});
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  HttpResult Request(const std::string& method, const std::string& target, const std::string& body = {},
                     const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Sends `request` as it stands (head and body) and reads one answer.
  HttpResult Raw(const std::string& request);
  // The same, the request's first `splitAt` bytes first, then `between` runs, then the rest: a
  // request still on its way meanwhile.
  HttpResult RawInTwo(const std::string& request, size_t splitAt, const std::function<void()>& between);
  // An answer that takes longer than this fails the request (0: wait as long as it takes).
  void SetTimeout(int ms) { timeoutMs_ = ms; }

 private:
  void Connect();
  bool SendAll(std::string_view bytes);
  // One answer from the connection; throws when it breaks first.
  HttpResult ReadAnswer(bool head);
  uint16_t port_;
  std::string from_;
  int fd_ = -1;
  int timeoutMs_ = 0;
};

class TestClient {
 public:
  // `from`: the loopback address the client's connection comes from (see ConnectLoopback).
  explicit TestClient(uint16_t port, std::string from = {});

  // GET / then the start event; returns the start answer.
  json Start(const std::string& cookieHeader = {}, const std::string& userAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0",
             int width = 390, int height = 844, bool touch = true, int maxTouchPoints = 5);
  // Sends one event with the values typed since the last request; returns the answer.
  json Send(const std::string& kind, const std::string& id = {}, const json& args = json::object(),
            const json& values = json::array(), const json& viewport = nullptr);
  json Click(const std::string& name) { return Send("click", IdOf(name)); }
  // Rendered control sizes the next request reports (`sizes` of the protocol), once.
  void ReportSizes(const json& sizes) { sizes_ = sizes; }
  json Poll() { return Send("poll"); }
  json AnswerDialog(int result, const std::string& text = {});
  // Sends the exact body given (for repeated sequence numbers and malformed requests).
  HttpResult Post(const std::string& body);
  // What a page that goes away for good sends: the end event (the answer is not applied).
  HttpResult Leave();

  const std::string& Sid() const { return sid_; }
  void SetSid(const std::string& sid) { sid_ = sid; }
  const std::string& Page() const { return page_; }
  const json& Boot() const { return boot_; }
  uint64_t Seq() const { return seq_; }
  std::string Cookies() const { return cookies_; }
  void SetCookies(const std::string& c) { cookies_ = c; }

  // ---- the screen model ----
  std::string IdOf(const std::string& name) const;  // "" when not on screen
  bool Has(const std::string& name) const { return !IdOf(name).empty(); }
  json Prop(const std::string& name, const std::string& key) const;
  // The control of that name on form `form` (forms may use the same names).
  std::string IdIn(const std::string& form, const std::string& name) const;
  json PropIn(const std::string& form, const std::string& name, const std::string& key) const;
  // The name of the control the named one sits in ("" when either is not on screen).
  std::string ParentOf(const std::string& name) const;
  std::vector<std::string> FormStack() const;  // names of forms on screen, bottom to top
  // The newest open dialog ("" when none).
  const json* TopDialog() const;
  const std::vector<std::string>& Alerts() const { return alerts_; }
  void ClearAlerts() { alerts_.clear(); }
  bool LastRunning() const { return lastRunning_; }

 private:
  void Apply(const json& answer);
  void KeepCookie(const std::string& name, const std::string& value);
  void RemoveSubtree(const std::string& id);
  HttpConnection http_;
  std::string sid_;
  std::string page_;
  json boot_;
  uint64_t seq_ = 0;
  std::string cookies_;
  struct Node {
    std::string kind, parent;
    json props;
  };
  std::map<std::string, Node> nodes_;
  std::vector<std::string> forms_;
  std::vector<json> dialogs_;
  std::vector<std::string> alerts_;
  bool lastRunning_ = false;
  json sizes_;
};

}  // namespace uni::test
