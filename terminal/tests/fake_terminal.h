// A bank card terminal for the tests: a TCP listener on 127.0.0.1 that plays a script for each
// connection in the order the connections arrive and records every request it is sent.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Step {
  enum Kind { Expect, Reply, Pause, Silent, Status, Close, Reset, Repeat } kind = Silent;
  std::string method, msgType;      // Expect: the request that must come next
  std::vector<std::string> pieces;  // Reply: written one by one with `gap` between them
  milliseconds gap{0};              // Reply: between pieces; Pause: how long; Repeat: between writes
  std::string code;                 // Status: the JSON value of "LastStatMsgCode"
  int count = 1;                    // Status: how many status queries; -1 until another request comes
  int64_t times = 1;                // Repeat: how often pieces[0] is sent; -1 until the client goes
};

Step Expect(std::string method, std::string msgType = "");
Step Reply(std::string bytes);
Step Pieces(std::vector<std::string> pieces, milliseconds gap);
Step Pause(milliseconds ms);
Step Silent();  // reads on until the client closes
Step Status(std::string code, int count = 1);
Step Close();
Step Reset();  // ends the connection with a TCP reset
// Sends `bytes` `times` times over (-1: without end, until the client goes), as fast as the client
// takes them or with `gap` between writes of up to 64 KiB. An endless one stops at kRepeatCap bytes
// all the same, so that a client that takes everything fails its test without exhausting the
// machine.
Step Repeat(std::string bytes, int64_t times, milliseconds gap = milliseconds(0));
constexpr size_t kRepeatCap = size_t(256) << 20;
using Script = std::vector<Step>;

struct Request {
  int conn = 0;  // 1 for the first connection
  std::string bytes;
  Clock::time_point time;
  std::string method, msgType;
};

// A reply (or a piece of one) the fake began to write: stamped before the first byte went out, so
// no earlier than the client could have had it.
struct Written {
  int conn = 0;
  Clock::time_point time;
};

class FakeTerminal {
 public:
  // With `acceptLimit` > 0 the fake stops listening after that many connections, so that the
  // next one is refused.
  explicit FakeTerminal(std::vector<Script> scripts, int acceptLimit = 0);
  ~FakeTerminal();
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  int Port() const { return port_; }
  // Waits until every connection so far has ended, then tells what happened.
  void Finish();
  std::vector<Request> Requests();
  std::vector<Clock::time_point> Accepts();
  std::vector<Written> Writes();
  std::vector<std::string> Failures();
  int ConnectionsClosedByClient();
  // Bytes the fake has written to its clients.
  size_t BytesSent() const { return sent_; }

 private:
  void AcceptLoop();
  void Serve(int conn, int fd);

  int listen_ = -1;
  int port_ = 0;
  std::vector<Script> scripts_;
  int acceptLimit_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> handlers_;
  std::vector<Request> requests_;
  std::vector<Clock::time_point> accepts_;
  std::vector<Written> writes_;
  std::vector<std::string> failures_;
  int closedByClient_ = 0;
  std::atomic<size_t> sent_{0};
};

// Scripts from a text, one step a line ("#" starts a comment):
//   connection                   the steps below belong to the next connection
//   expect <method> [<msgType>]
//   reply <bytes>                \0 \r \n \\ stand for NUL, CR, LF and a backslash
//   pieces <gap ms> <bytes>      the bytes cut at every "\|" into pieces written <gap ms> apart
//   pause <ms>
//   silent
//   status <code JSON> [<count>] a count of -1 answers until another request comes
//   repeat <times> <bytes>       the bytes sent <times> times over (-1: until the client goes)
//   close
//   reset
// Throws std::runtime_error naming the line it cannot read.
std::vector<Script> ParseScripts(const std::string& text);

// Replies as a terminal writes them.
std::string PingReply(bool error = false, const std::string& desc = "");
std::string IdentifyReply(const std::string& vendor, const std::string& model, bool error = false,
                          const std::string& desc = "");
std::string StatusReply(const std::string& codeJson);
std::string ServiceReply(const std::string& msgType, const std::string& extra = "");
// A purchase result; `error` and `desc` are JSON texts put in as they stand.
std::string PurchaseReply(const std::string& error = "false", const std::string& desc = "\"\"",
                          const std::string& params = "");
std::string ConfirmParams();  // rrn 123 ... terminal T1
// Arrays nested `levels` deep.
std::string DeepArray(size_t levels);

// The peak memory of this process: Reset() starts a new peak, GrowthKiB() tells how far it rose
// above what the process held at the reset. Sanitizers keep freed memory for a while, so their
// builds get a bound of their own.
class MemoryWatch {
 public:
  MemoryWatch() { Reset(); }
  void Reset();
  long GrowthKiB() const;
  static long BoundKiB();

 private:
  long base_ = 0;
};
}  // namespace fake
