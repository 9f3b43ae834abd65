/*
 * Implements the loopback test client in two layers. HttpConnection writes HTTP/1.1 requests over
 * one kept-alive socket, parses each answer's status, headers and body, and reconnects once when
 * the server has dropped the idle connection. TestClient sits on it: it fetches the page with GET
 * /, takes the session id from the JSON boot block, then posts numbered JSON events to /ajax. The
 * ops in each answer are replayed into a model of controls keyed by id with parent links, a stack
 * of shown forms, open dialogs and alerts, which the lookups query by control name.
 */
#include "platform/web/tests/testclient.h"

#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/web/http/server.h"

namespace uni::test {

int ConnectLoopback(uint16_t port, const std::string& from) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Binding before connect fixes the source address, so each 127.x.y.z shows the server a
  // different client; the zeroed port lets the kernel pick one.
  if (!from.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      throw std::runtime_error("cannot bind to " + from);
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  return fd;
}

HttpConnection::HttpConnection(uint16_t port, std::string from) : port_(port), from_(std::move(from)) {}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) close(fd_);
}

// Raw and RawInTwo call this only when fd_ is -1. TCP_NODELAY keeps small writes from being held
// back, so each part of a split request leaves promptly.
void HttpConnection::Connect() {
  fd_ = ConnectLoopback(port_, from_);
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (timeoutMs_ > 0) {
    // Example: 1500 ms gives 1 s and 500000 µs. A receive that times out returns -1, and
    // ReadAnswer handles that like a close.
    timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
}

HttpResult HttpConnection::Request(const std::string& method, const std::string& target, const std::string& body,
                                   const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (method == "POST") req += "Content-Type: application/json\r\n";
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return Raw(req);
}

// Loops because send may write only part of the buffer; MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of SIGPIPE. On failure fd_ stays open for the caller to close.
bool HttpConnection::SendAll(std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the blank line that ends the head, parses status and headers from that prefix, then
// reads exactly Content-Length body bytes; with no Content-Length the body is empty and extra
// bytes are dropped.
HttpResult HttpConnection::ReadAnswer(bool head) {
  std::string in;
  char buf[65536];
  size_t headerEnd = std::string::npos;
  // The whole buffer is searched each time, so a terminator split across two reads is still found.
  while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // Raw retries only "connection closed", where nothing of the answer arrived; a receive timeout
    // before the first byte lands here too.
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      // The server closed an idle keep-alive connection before a byte of the answer: a retry may do.
      throw std::runtime_error(in.empty() ? "connection closed" : "connection lost");
    }
    in.append(buf, static_cast<size_t>(n));
  }
  HttpResult r;
  std::string text = in.substr(0, headerEnd);
  size_t lineEnd = text.find("\r\n");
  std::string status = text.substr(0, lineEnd);
  // The code is the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
  r.status = std::stoi(status.substr(status.find(' ') + 1, 3));
  size_t pos = lineEnd + 2;
  // Each line is split at its first colon, the name lower-cased and leading spaces of the value
  // skipped: "Content-Length:  12" becomes content-length = "12". A repeated header keeps its last
  // value; lines without a colon are ignored.
  while (pos < text.size()) {
    size_t e = text.find("\r\n", pos);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(pos, e - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string k = line.substr(0, colon);
      std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
      size_t vs = line.find_first_not_of(' ', colon + 1);
      r.headers[k] = vs == std::string::npos ? "" : line.substr(vs);
    }
    pos = e + 2;
  }
  // A HEAD answer announces the length of a body it does not carry.
  size_t length = r.headers.count("content-length") && !head ? std::stoul(r.headers["content-length"]) : 0;
  // Body bytes that came with the head count first: with length 100 and 40 bytes already read,
  // recv runs until 60 more arrive.
  std::string rest = in.substr(headerEnd + 4);
  while (rest.size() < length) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) throw std::runtime_error("connection lost in body");
    rest.append(buf, static_cast<size_t>(n));
  }
  r.body = rest.substr(0, length);
  // Indexing with [] here and below inserts an empty entry when the header is absent, so the
  // returned headers may list content-encoding and connection with empty values.
  if (r.headers["content-encoding"] == "deflate") r.body = http::Inflate(r.body);
  // Resetting fd_ makes the next request open a new connection.
  if (r.headers["connection"] == "close") {
    close(fd_);
    fd_ = -1;
  }
  return r;
}

// At most two attempts: a failed send, or an answer that closed before any byte, is taken as a
// kept-alive socket the server had closed, and the request goes out once more on a new connection.
// Any other error, or a second failure, is thrown.
HttpResult HttpConnection::Raw(const std::string& req) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd_ < 0) Connect();
    if (!SendAll(req)) {
      close(fd_);
      fd_ = -1;
      if (attempt == 0) continue;  // the server closed an idle keep-alive connection
      throw std::runtime_error("connection lost");
    }
    try {
      // HEAD is detected from the request text so the announced length is not awaited.
      return ReadAnswer(req.starts_with("HEAD "));
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()) != "connection closed") throw;
      if (attempt == 0) continue;
      throw std::runtime_error("connection lost");
    }
  }
  throw std::runtime_error("request failed");
}

HttpResult HttpConnection::RawInTwo(const std::string& req, size_t splitAt, const std::function<void()>& between) {
  // A fresh connection: a keep-alive one the server closed meanwhile would lose the first part.
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  Connect();
  // A split point past the end is clamped: the whole request goes first and the second SendAll
  // gets zero bytes, which returns true at once.
  splitAt = std::min(splitAt, req.size());
  // Unlike Raw there is no retry; a failure throws with fd_ still open until the next call or the
  // destructor.
  if (!SendAll(std::string_view(req).substr(0, splitAt))) throw std::runtime_error("connection lost");
  // Runs while the server holds only the first part, so a test can act during a partly received
  // request.
  between();
  if (!SendAll(std::string_view(req).substr(splitAt))) throw std::runtime_error("connection lost");
  return ReadAnswer(req.starts_with("HEAD "));
}

TestClient::TestClient(uint16_t port, std::string from) : http_(port, std::move(from)) {}

// Replaces any earlier cookies with cookieHeader, loads the page and parses the JSON between the
// boot script tag and the next </script>; seq restarts at 0 so the start event goes out as seq 1.
json TestClient::Start(const std::string& cookieHeader, const std::string& userAgent, int width, int height,
                       bool touch, int maxTouchPoints) {
  cookies_ = cookieHeader;
  std::vector<std::pair<std::string, std::string>> h = {{"User-Agent", userAgent}};
  if (!cookies_.empty()) h.emplace_back("Cookie", cookies_);
  HttpResult r = http_.Request("GET", "/", {}, h);
  if (r.status != 200) throw std::runtime_error("GET / answered " + std::to_string(r.status) + ": " + r.body);
  page_ = r.body;
  const std::string marker = "<script type=\"application/json\" id=\"ewaiter-boot\">";
  size_t b = page_.find(marker);
  if (b == std::string::npos) throw std::runtime_error("no boot block in the page");
  b += marker.size();
  size_t e = page_.find("</script>", b);
  boot_ = json::parse(page_.substr(b, e - b));
  sid_ = boot_["sid"];
  seq_ = 0;
  return Send("start", "", {{"touch", touch}, {"maxTouchPoints", maxTouchPoints}}, json::array(),
              {{"w", width}, {"h", height}});
}

HttpResult TestClient::Post(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> h;
  if (!cookies_.empty()) h.emplace_back("Cookie", cookies_);
  HttpResult r = http_.Request("POST", "/ajax", body, h);
  // A cookie set by a header, as a browser keeps it (its attributes are not kept here).
  if (auto c = r.headers.find("set-cookie"); c != r.headers.end()) {
    // Only name=value before the first ';' is kept: "sid=abc; Path=/" stores sid = abc. Since the
    // headers map keeps one value per name, only the last Set-Cookie header is seen.
    std::string pair = c->second.substr(0, c->second.find(';'));
    size_t eq = pair.find('=');
    if (eq != std::string::npos) KeepCookie(pair.substr(0, eq), pair.substr(eq + 1));
  }
  return r;
}

void TestClient::KeepCookie(const std::string& name, const std::string& value) {
  // Like document.cookie: a cookie of the same name is replaced.
  std::string out;
  size_t pos = 0;
  // cookies_ is a "; "-separated list: parts with another name are copied and the new pair goes
  // last. "a=1; b=2" with b=3 gives "a=1; b=3"; with c=4 it gives "a=1; b=2; c=4".
  while (pos < cookies_.size()) {
    size_t end = cookies_.find("; ", pos);
    if (end == std::string::npos) end = cookies_.size();
    std::string part = cookies_.substr(pos, end - pos);
    if (part.substr(0, part.find('=')) != name) out += (out.empty() ? "" : "; ") + part;
    pos = end + 2;
  }
  cookies_ = out + (out.empty() ? "" : "; ") + name + "=" + value;
}

HttpResult TestClient::Leave() {
  // Uses the next seq like any event, but the answer is not passed to Apply, so the screen model
  // keeps its last state.
  json body = {{"sid", sid_}, {"seq", ++seq_}, {"event", {{"id", ""}, {"kind", "end"}, {"args", json::object()}}}};
  return Post(body.dump());
}

json TestClient::Send(const std::string& kind, const std::string& id, const json& args, const json& values,
                      const json& viewport) {
  json body = {{"sid", sid_}, {"seq", ++seq_}, {"values", values}, {"event", {{"id", id}, {"kind", kind}, {"args", args}}}};
  if (!viewport.is_null()) body["viewport"] = viewport;
  // std::exchange sends reported sizes with this one request and clears them until ReportSizes is
  // called again.
  if (!sizes_.is_null()) body["sizes"] = std::exchange(sizes_, json());
  HttpResult r = Post(body.dump());
  // A non-200 answer throws before Apply, leaving the model unchanged.
  if (r.status != 200) throw std::runtime_error("POST answered " + std::to_string(r.status) + ": " + r.body);
  json answer = json::parse(r.body);
  Apply(answer);
  return answer;
}

// The newest dialog is answered first, and it is popped before sending, so it is gone from the
// model even when Send throws; only a prompt sends the text.
json TestClient::AnswerDialog(int result, const std::string& text) {
  const json* d = TopDialog();
  if (!d) throw std::runtime_error("no dialog open");
  std::string id = (*d)["id"];
  json args = {{"result", result}};
  if ((*d)["kind"] == "prompt") args["text"] = text;
  dialogs_.pop_back();
  return Send("dialog", id, args);
}

// Children are collected before recursing, because erasing from nodes_ while iterating it would
// invalidate the loop; the node itself goes last, and an unknown id erases nothing.
void TestClient::RemoveSubtree(const std::string& id) {
  std::vector<std::string> kids;
  for (auto& [k, n] : nodes_)
    if (n.parent == id) kids.push_back(k);
  for (auto& k : kids) RemoveSubtree(k);
  nodes_.erase(id);
}

// An invalid answer changes nothing, not even lastRunning_. Otherwise cookies are kept first and
// ops applied in order; set, showForm, call and focus on an id the model lacks throw, failing the
// test.
void TestClient::Apply(const json& answer) {
  if (answer.value("invalid", false)) return;
  lastRunning_ = answer.value("running", false);
  if (answer.contains("cookies"))
    for (const auto& c : answer["cookies"]) KeepCookie(c["name"], c["value"]);
  for (const auto& op : answer.value("ops", json::array())) {
    const std::string kind = op["op"];
    if (kind == "create") {
      // create overwrites any node with that id, props included; set merges only the keys given.
      nodes_[op["id"]] = Node{op["kind"], op["parent"], op["props"]};
    } else if (kind == "set") {
      auto it = nodes_.find(op["id"]);
      if (it == nodes_.end()) throw std::runtime_error("set for an unknown control " + op["id"].get<std::string>());
      for (auto& [k, v] : op["props"].items()) it->second.props[k] = v;
    } else if (kind == "destroy") {
      RemoveSubtree(op["id"]);
    } else if (kind == "showForm") {
      std::string id = op["id"];
      if (!nodes_.count(id)) throw std::runtime_error("showForm for an unknown form");
      // Removing first moves an already shown form to the top instead of listing it twice.
      forms_.erase(std::remove(forms_.begin(), forms_.end(), id), forms_.end());
      forms_.push_back(id);
    } else if (kind == "closeForm") {
      std::string id = op["id"];
      forms_.erase(std::remove(forms_.begin(), forms_.end(), id), forms_.end());
      RemoveSubtree(id);
    } else if (kind == "dialog") {
      dialogs_.push_back(op);
    } else if (kind == "alert") {
      alerts_.push_back(op["text"]);
    } else if (kind == "call") {
      // A grid's one-row update: the cells of the row with that token.
      auto it = nodes_.find(op["id"]);
      if (it == nodes_.end()) throw std::runtime_error("call for an unknown control");
      // Only rows whose token t matches get new cells; without a rows prop, or for another method,
      // nothing changes.
      if (op["method"] == "row" && it->second.props.contains("rows"))
        for (auto& row : it->second.props["rows"])
          if (row["t"] == op["args"]["t"]) row["c"] = op["args"]["c"];
    } else if (kind == "focus") {
      if (!nodes_.count(op["id"])) throw std::runtime_error("focus for an unknown control");
    }
  }
}

// std::map iterates in id order, so among controls of one name the lowest id wins; IdIn narrows to
// one form.
std::string TestClient::IdOf(const std::string& name) const {
  for (const auto& [id, n] : nodes_)
    if (n.props.value("name", "") == name) return id;
  return {};
}

json TestClient::Prop(const std::string& name, const std::string& key) const {
  std::string id = IdOf(name);
  if (id.empty()) return nullptr;
  return nodes_.at(id).props.value(key, json());
}

json TestClient::PropIn(const std::string& form, const std::string& name, const std::string& key) const {
  std::string id = IdIn(form, name);
  if (id.empty()) return nullptr;
  return nodes_.at(id).props.value(key, json());
}

// From each control of that name, parent links are walked up to the nearest form; it matches only
// if that nearest form has the requested name, so a control with no form above it never matches.
std::string TestClient::IdIn(const std::string& form, const std::string& name) const {
  for (const auto& [id, n] : nodes_) {
    if (n.props.value("name", "") != name) continue;
    std::string up = n.parent;
    for (auto it = nodes_.find(up); it != nodes_.end(); it = nodes_.find(it->second.parent))
      if (it->second.kind == "form") {
        if (it->second.props.value("name", "") == form) return id;
        break;
      }
  }
  return {};
}

std::string TestClient::ParentOf(const std::string& name) const {
  std::string id = IdOf(name);
  if (id.empty()) return {};
  auto parent = nodes_.find(nodes_.at(id).parent);
  // "" also when the parent id is not in the model, as for a top-level form.
  return parent == nodes_.end() ? std::string() : parent->second.props.value("name", "");
}

std::vector<std::string> TestClient::FormStack() const {
  std::vector<std::string> names;
  for (const auto& id : forms_) names.push_back(nodes_.at(id).props.value("name", ""));
  return names;
}

// The pointer is valid only until dialogs_ changes, as AnswerDialog or a later answer's dialog op
// does.
const json* TestClient::TopDialog() const { return dialogs_.empty() ? nullptr : &dialogs_.back(); }

}  // namespace uni::test
