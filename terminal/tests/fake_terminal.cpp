/*
 * A loopback TCP server that stands in for a card terminal in tests, playing one scripted list of
 * steps per accepted connection. The constructor binds a free port and starts an acceptor thread;
 * each accepted connection, numbered from 1, gets its own handler thread running the script at
 * that index, or an empty one past the end. Handlers split incoming bytes into requests at the NUL
 * CR LF frame end and log them under the shared mutex. Expect steps compare requests, reply steps
 * write bytes, and mismatches go into the failure list. Tests read the logs through the locked
 * accessors after Finish has joined the handlers.
 */
#include "fake_terminal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/json/json.h"

namespace fake {

Step Expect(std::string method, std::string msgType) {
  Step s;
  s.kind = Step::Expect;
  s.method = std::move(method);
  s.msgType = std::move(msgType);
  return s;
}
// A single piece, so no gap is ever waited.
Step Reply(std::string bytes) { return Pieces({std::move(bytes)}, milliseconds(0)); }
// Pieces after the first are each preceded by `gap` of reading, so the client sees one message
// split across several writes.
Step Pieces(std::vector<std::string> pieces, milliseconds gap) {
  Step s;
  s.kind = Step::Reply;
  s.pieces = std::move(pieces);
  s.gap = gap;
  return s;
}
Step Pause(milliseconds ms) {
  Step s;
  s.kind = Step::Pause;
  s.gap = ms;
  return s;
}
Step Silent() { return Step{}; }
// A negative count answers status polls with no limit, ending only at a request of another kind,
// at end of input or after an hour with no request.
Step Status(std::string code, int count) {
  Step s;
  s.kind = Step::Status;
  s.code = std::move(code);
  s.count = count;
  return s;
}
Step Close() {
  Step s;
  s.kind = Step::Close;
  return s;
}
Step Reset() {
  Step s;
  s.kind = Step::Reset;
  return s;
}
// A `times` of -1 writes copies until kRepeatCap bytes have gone out or the client leaves.
Step Repeat(std::string bytes, int64_t times, milliseconds gap) {
  Step s;
  s.kind = Step::Repeat;
  s.pieces = {std::move(bytes)};
  s.times = times;
  s.gap = gap;
  return s;
}

namespace {

// Returns the number after the first line starting with `key`, or 0 when no line matches; atol
// skips the blanks, so "VmRSS:   1234 kB" gives 1234.
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

}  // namespace

// The base is the resident size right after the peak is cleared, so GrowthKiB counts only what the
// test itself added.
void MemoryWatch::Reset() {
  // "5" starts the peak resident size anew.
  std::ofstream("/proc/self/clear_refs") << "5";
  base_ = StatusKiB("VmRSS:");
}

long MemoryWatch::GrowthKiB() const { return StatusKiB("VmHWM:") - base_; }

// In KiB: 1 GiB under address or thread sanitizers, whose own overhead is large, else 128 MiB.
long MemoryWatch::BoundKiB() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 1024 * 1024;
#else
  return 128 * 1024;
#endif
}

// `desc` is put between the quotes as it stands, so callers pass text that is already valid inside
// a JSON string.
std::string PingReply(bool error, const std::string& desc) {
  return std::string("{\"method\":\"PingDevice\",\"step\":0,\"error\":") + (error ? "true" : "false") +
         ",\"errorDescription\":\"" + desc + "\"}";
}
std::string IdentifyReply(const std::string& vendor, const std::string& model, bool error, const std::string& desc) {
  return std::string("{\"method\":\"identify\",\"step\":0,\"error\":") + (error ? "true" : "false") +
         ",\"errorDescription\":\"" + desc + "\",\"params\":{\"model\":\"" + model + "\",\"vendor\":\"" + vendor +
         "\"}}";
}
std::string ServiceReply(const std::string& msgType, const std::string& extra) {
  return "{\"method\":\"ServiceMessage\",\"step\":0,\"error\":false,\"errorDescription\":\"\",\"params\":{"
         "\"msgType\":\"" + msgType + "\"" + (extra.empty() ? "" : "," + extra) + "}}";
}
std::string StatusReply(const std::string& codeJson) {
  return ServiceReply("getLastStatMsgCode", "\"LastStatMsgCode\":" + codeJson);
}
std::string ConfirmParams() {
  return "{\"rrn\":\"123\",\"approvalCode\":\"456\",\"invoiceNumber\":\"7\",\"pan\":\"4111\","
         "\"issuerName\":\"VISA\",\"merchant\":\"99\",\"terminalId\":\"T1\"}";
}
// DeepArray(3) gives "[[[]]]".
std::string DeepArray(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// `error` and `desc` are raw JSON text, such as false, null or a quoted string; empty `params`
// falls back to the stock confirmation.
std::string PurchaseReply(const std::string& error, const std::string& desc, const std::string& params) {
  return "{\"method\":\"Purchase\",\"step\":0,\"params\":" + (params.empty() ? ConfirmParams() : params) +
         ",\"error\":" + error + ",\"errorDescription\":" + desc + "}";
}

namespace {

// Turns \0, \r and \n into NUL, CR and LF, drops the backslash of any other pair, keeps a lone
// trailing backslash, and leaves \| intact for the callers to cut or join on.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == '0') out += '\0';
    else if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == '|') out += "\\|";  // kept for the piece cutter
    else out += c;
  }
  return out;
}

}  // namespace

// Parses one step per line: "connection" opens the next script, blank lines and lines starting
// with # are skipped, and any other verb before a first "connection" or any unknown verb throws
// with the line number.
std::vector<Script> ParseScripts(const std::string& text) {
  std::vector<Script> scripts;
  std::istringstream in(text);
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    ++no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb.empty() || verb[0] == '#') continue;
    auto bad = [&] { return std::runtime_error("script line " + std::to_string(no) + ": " + line); };
    auto rest = [&] {
      std::string r;
      std::getline(words, r);
      size_t b = r.find_first_not_of(' ');
      return b == std::string::npos ? std::string() : r.substr(b);
    };
    if (verb == "connection") {
      scripts.emplace_back();
      continue;
    }
    if (scripts.empty()) throw bad();
    Script& sc = scripts.back();
    if (verb == "expect") {
      std::string m, t;
      words >> m >> t;
      if (m.empty()) throw bad();
      sc.push_back(Expect(m, t));
    } else if (verb == "reply") {
      // For reply, each \| becomes a plain | and the bytes go out as one piece.
      std::string b = Unescape(rest());
      std::string plain;
      for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] == '\\' && i + 1 < b.size() && b[i + 1] == '|') ++i;
        plain += b[i];
      }
      sc.push_back(Reply(plain));
    } else if (verb == "pieces") {
      // The gap is required and must be zero or more; each \| in the rest of the line starts a new
      // piece.
      long gap = -1;
      if (!(words >> gap) || gap < 0) throw bad();
      std::string b = Unescape(rest());
      std::vector<std::string> pieces(1);
      for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] == '\\' && i + 1 < b.size() && b[i + 1] == '|') {
          pieces.emplace_back();
          ++i;
        } else {
          pieces.back() += b[i];
        }
      }
      sc.push_back(Pieces(pieces, milliseconds(gap)));
    } else if (verb == "pause") {
      long ms = -1;
      if (!(words >> ms) || ms < 0) throw bad();
      sc.push_back(Pause(milliseconds(ms)));
    } else if (verb == "silent") {
      sc.push_back(Silent());
    } else if (verb == "status") {
      std::string code;
      int count = 1;
      words >> code;
      if (code.empty()) throw bad();
      // The count is optional and defaults to 1.
      if (!(words >> count)) count = 1;
      sc.push_back(Status(code, count));
    } else if (verb == "repeat") {
      long long times = 0;
      // 0 and values below -1 are refused; -1 means unbounded.
      if (!(words >> times) || times == 0 || times < -1) throw bad();
      std::string b = Unescape(rest());
      if (b.empty()) throw bad();
      sc.push_back(Repeat(b, times));
    } else if (verb == "close") {
      sc.push_back(Close());
    } else if (verb == "reset") {
      sc.push_back(Reset());
    } else {
      throw bad();
    }
  }
  return scripts;
}

FakeTerminal::FakeTerminal(std::vector<Script> scripts, int acceptLimit)
    : scripts_(std::move(scripts)), acceptLimit_(acceptLimit) {
  // The zeroed address leaves the port at 0, so the kernel picks a free one.
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_, 16);
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  // The chosen port is read back so tests can connect to it.
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Setting stop_ first makes both the acceptor and the handlers give up their waits. The acceptor
// is joined before the handlers are taken, so no handler can be added after the swap.
FakeTerminal::~FakeTerminal() {
  stop_ = true;
  {
    // Wakes the acceptor's wait; it closes the socket itself only under the same lock.
    std::lock_guard<std::mutex> g(mu_);
    if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> hs;
  {
    std::lock_guard<std::mutex> g(mu_);
    hs.swap(handlers_);
  }
  for (auto& t : hs) t.join();
  if (listen_ >= 0) ::close(listen_);
}

// Polls in 20 ms slices so stop_ is seen soon after it is set.
void FakeTerminal::AcceptLoop() {
  int conn = 0;
  while (!stop_ && listen_ >= 0) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++conn;
    std::lock_guard<std::mutex> g(mu_);
    accepts_.push_back(Clock::now());
    handlers_.emplace_back([this, conn, fd] { Serve(conn, fd); });
    // Once the limit is reached the listening socket is closed under the lock, so later connects
    // are refused and the loop ends.
    if (acceptLimit_ > 0 && conn >= acceptLimit_) {
      ::close(listen_);
      listen_ = -1;
    }
  }
}

// Loops because the acceptor may add handlers while earlier ones are being joined; returns once a
// swap finds none.
void FakeTerminal::Finish() {
  for (;;) {
    std::vector<std::thread> hs;
    {
      std::lock_guard<std::mutex> g(mu_);
      hs.swap(handlers_);
    }
    if (hs.empty()) return;
    for (auto& t : hs) t.join();
  }
}

// Each accessor returns a copy taken under the lock, safe to read while handlers still run.
std::vector<Request> FakeTerminal::Requests() {
  std::lock_guard<std::mutex> g(mu_);
  return requests_;
}
std::vector<Clock::time_point> FakeTerminal::Accepts() {
  std::lock_guard<std::mutex> g(mu_);
  return accepts_;
}
std::vector<Written> FakeTerminal::Writes() {
  std::lock_guard<std::mutex> g(mu_);
  return writes_;
}
std::vector<std::string> FakeTerminal::Failures() {
  std::lock_guard<std::mutex> g(mu_);
  return failures_;
}
int FakeTerminal::ConnectionsClosedByClient() {
  std::lock_guard<std::mutex> g(mu_);
  return closedByClient_;
}

namespace {

// One connection as the fake sees it: framed requests come in, replies go out.
class Conn {
 public:
  // Owns `fd` and closes it when destroyed; the log, stop flag and byte counter are shared with
  // the FakeTerminal.
  Conn(int fd, int conn, std::mutex& mu, std::vector<Request>& log, std::atomic<bool>& stop,
       std::atomic<size_t>& sent)
      : fd_(fd), conn_(conn), mu_(mu), log_(log), stop_(stop), sent_(sent) {}
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Reads what arrives until `until`; stops early once a request is queued when `wantRequest`.
  void Pump(Clock::time_point until, bool wantRequest = false) {
    while (fd_ >= 0 && !eof_ && !stop_) {
      if (wantRequest && !queue_.empty()) return;
      auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      if (left <= 0) return;
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 5 ms at a time, so the deadline and stop_ are checked often.
      if (::poll(&p, 1, static_cast<int>(std::min<long>(left, 5))) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        eof_ = true;
        return;
      }
      buf_.append(buf, static_cast<size_t>(n));
      size_t end;
      // A request's bytes include the three-byte terminator; a partial frame stays in buf_ until
      // the rest arrives.
      while ((end = buf_.find(std::string("\0\r\n", 3))) != std::string::npos) {
        Request r;
        r.conn = conn_;
        r.bytes = buf_.substr(0, end + 3);
        r.time = Clock::now();
        buf_.erase(0, end + 3);
        jsonmodel::ReadResult v = jsonmodel::Read(r.bytes);
        r.method = v.value.Text("method");
        r.msgType = v.value.Member("params").Text("msgType");
        {
          std::lock_guard<std::mutex> g(mu_);
          log_.push_back(r);
        }
        queue_.push_back(r);
      }
    }
  }

  // Waits up to `wait` (10 s by default) for a whole request.
  bool Next(Request& r, milliseconds wait = milliseconds(10000)) {
    Pump(Clock::now() + wait, true);
    if (queue_.empty()) return false;
    r = queue_.front();
    queue_.pop_front();
    return true;
  }
  // Returns a request to the front, so the next step sees it first.
  void PushBack(const Request& r) { queue_.push_front(r); }
  // Writes without ceasing to take requests; false once the client has gone.
  bool Write(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      if (fd_ < 0 || eof_ || stop_) return false;
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
        sent_ += static_cast<size_t>(n);
        continue;
      }
      // While the send buffer is full, the connection keeps reading, so a client blocked on its
      // own write cannot deadlock against this one.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 5);
        Pump(Clock::now() + milliseconds(1));
        continue;
      }
      eof_ = true;
      return false;
    }
    return true;
  }
  void Close(bool reset) {
    if (fd_ < 0) return;
    if (reset) {
      // A zero linger makes close send a reset instead of an orderly close.
      linger l{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
      // Reads what has already arrived first, since closing with unread data pending sends a reset
      // instead.
      Pump(Clock::now() + milliseconds(5));
    }
    ::close(fd_);
    fd_ = -1;
  }
  bool Open() const { return fd_ >= 0; }
  bool Eof() const { return eof_; }

 private:
  int fd_;
  int conn_;
  std::mutex& mu_;
  std::vector<Request>& log_;
  std::atomic<bool>& stop_;
  std::atomic<size_t>& sent_;
  std::string buf_;
  std::deque<Request> queue_;
  bool eof_ = false;
};

}  // namespace

void FakeTerminal::Serve(int conn, int fd) {
  Conn c(fd, conn, mu_, requests_, stop_, sent_);
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> g(mu_);
    failures_.push_back("connection " + std::to_string(conn) + ": " + what);
  };
  auto reply = [&](const std::string& bytes) {
    {
      std::lock_guard<std::mutex> g(mu_);
      writes_.push_back({conn, Clock::now()});
    }
    c.Write(bytes);
  };
  static const Script kNone;
  // Connection numbers start at 1; connections past the scripts get the empty script.
  const Script& script = conn <= static_cast<int>(scripts_.size()) ? scripts_[conn - 1] : kNone;
  for (const Step& s : script) {
    // After a Close or Reset step the remaining steps are skipped.
    if (!c.Open()) break;
    switch (s.kind) {
      case Step::Expect: {
        Request r;
        // A missing request and a wrong method or msgType are both recorded as failures; a wrong
        // request is still consumed.
        if (!c.Next(r)) {
          fail("no request, expected " + s.method);
          break;
        }
        if (r.method != s.method || r.msgType != s.msgType)
          fail("expected " + s.method + "/" + s.msgType + ", got " + r.method + "/" + r.msgType);
        break;
      }
      case Step::Reply:
        for (size_t i = 0; i < s.pieces.size(); ++i) {
          // Between pieces the connection keeps reading, so requests sent meanwhile are still
          // logged.
          if (i > 0) c.Pump(Clock::now() + s.gap);
          reply(s.pieces[i]);
        }
        break;
      case Step::Pause:
        c.Pump(Clock::now() + s.gap);
        break;
      case Step::Silent:
        c.Pump(Clock::now() + std::chrono::hours(1));
        break;
      case Step::Status:
        for (int i = 0; s.count < 0 || i < s.count; ++i) {
          Request r;
          if (!c.Next(r, milliseconds(s.count < 0 ? 3600000 : 10000))) break;
          if (r.msgType != "getLastStatMsgCode") {
            c.PushBack(r);
            break;
          }
          reply(StatusReply(s.code));
        }
        break;
      case Step::Repeat: {
        const std::string& unit = s.pieces.at(0);
        // Whole copies of the unit, about 64 KiB at a time.
        const int64_t perWrite = std::max<int64_t>(1, static_cast<int64_t>((64 * 1024) / unit.size()));
        std::string block;
        for (int64_t i = 0; i < perWrite; ++i) block += unit;
        size_t total = 0;
        for (int64_t left = s.times; s.times < 0 || left > 0;) {
          const int64_t n = s.times < 0 ? perWrite : std::min(left, perWrite);
          if (!c.Write(std::string_view(block).substr(0, static_cast<size_t>(n) * unit.size()))) break;
          total += static_cast<size_t>(n) * unit.size();
          if (s.times >= 0) left -= n;
          if (s.times < 0 && total >= kRepeatCap) break;
          if (s.gap.count() > 0) c.Pump(Clock::now() + s.gap);
        }
        break;
      }
      case Step::Close:
      case Step::Reset:
        c.Close(s.kind == Step::Reset);
        break;
    }
  }
  // The script is over: the client is expected to close; it gets a minute.
  c.Pump(Clock::now() + std::chrono::seconds(60));
  // Counts only a peer end seen by recv (zero or failure), not a close made by this script.
  if (c.Eof()) {
    std::lock_guard<std::mutex> g(mu_);
    ++closedByClient_;
  }
}

}  // namespace fake
