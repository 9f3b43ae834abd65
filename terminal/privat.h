// The client of the session's bank card terminals. The session module creates it first and hands
// it the terminals' addresses; the payment dialog drives it on the session's worker thread, which
// it blocks for the whole operation.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json/json.h"

namespace net {
class TcpClient;
enum class Failure;
}

// Every time limit of the terminal conversation, in one place so that tests can shrink them.
// Limits "in seconds" count in `Second`: a limit of N passes once more than N whole units have
// gone by since its wait began.
struct TerminalTimes {
  std::chrono::milliseconds Second{1000};
  std::chrono::milliseconds ConnectTimeout{10000};
  std::chrono::milliseconds ReadTimeout{10000};
  int PingWait = 10;
  int IdentifyWait = 10;
  std::chrono::milliseconds PauseBeforeRequest{3000};
  int PurchaseTurn = 4;
  int PurchaseRest = 10;  // rest of an unfinished "Purchase" reply
  int XReportWait = 3000;
  int ZReportWait = 100;
  std::chrono::milliseconds ConnectedTestPause{1000};
  std::chrono::milliseconds ProgressPause{1000};  // the payment dialog's pause after a status
  std::chrono::milliseconds PollStep{250};
  int InterruptWait = 30;  // reading on after the interrupt
  // A purchase nobody can stop any more (its page has gone) ends once the terminal has been silent
  // this long: no reply to the status queries, not a byte. No interrupt goes out.
  int UnattendedSilence = 120;

  // The same conversation with every limit scaled so that one second lasts `unit`.
  static TerminalTimes Scaled(std::chrono::milliseconds unit);
};

class TPrivat {
 public:
  using TError = std::function<void(const std::string& ErrTitle, const std::string& ErrMess, bool ErrShow)>;
  using TProgress = std::function<void(int Idx, int Max, const std::string& Title, const std::string& Mess)>;

  // The most a reply may take, NULs, line ends and unreadable replies before it included: a peer
  // that sends more without a pause and without finishing a value has sent an unreadable reply.
  static constexpr size_t kMaxReply = 1 << 20;
  // Each logged request or reply is cut to this many bytes (its full length noted), and the lines
  // of one operation stop at kLogBudget bytes but for the lines that tell how it ended.
  static constexpr size_t kLogPiece = 4096;
  static constexpr size_t kLogBudget = 256 * 1024;

  TPrivat();
  ~TPrivat();
  TPrivat(const TPrivat&) = delete;
  TPrivat& operator=(const TPrivat&) = delete;

  // The reply being collected: PosAnswer1 followed by PosAnswer2.
  std::string PosAnswer1;
  std::string PosAnswer2;
  std::string PosModel;
  std::string PosVendor;

  int ipport1 = 0;
  std::string tcpip1;
  int merchant1 = 0;
  int ipport2 = 0;
  std::string tcpip2;
  int merchant2 = 0;
  // False asks a running operation to stop; the end of a session may set it from another thread.
  std::atomic<bool> WhileWork{false};

  TError OnError;
  TProgress OnProgress;
  // Called at every receive poll and during every pause, where the session lets the browser in.
  std::function<void()> OnIdle;
  // True once nobody can stop the running purchase (the page that showed it has gone).
  std::function<bool()> Unattended;
  TerminalTimes Times;

  // Appends one line to the log: the text, cut to kLogPiece bytes.
  void Savelog(const std::string& AMess);
  // A card purchase on terminal `anum`: True only when the terminal confirmed the payment, and
  // then `aValue` holds the result text.
  bool PosPurchas(int anum, int amarchant, double adiscount, double aamount, std::string& aValue);
  bool PosXReport(int anum, int amarchatnt);
  bool PosZReport(int anum, int amarchatnt);

  // The request texts (without their NULs).
  static std::string BuildServiceRequest(const std::string& name);
  static std::string BuildPurchaseRequest(double amount, double discount, int merchant);
  static std::string BuildReportRequest(const std::string& method, int merchant);
  static std::string BuildPingRequest();
  // The status text of a "LastStatMsgCode" value; empty for anything but the codes 0 to 14.
  static std::string StatusText(const std::string& code);
  // The decimal text of an amount: up to 15 significant digits, no trailing zeros, always ".".
  static std::string AmountText(double value);

 private:
  enum class Wait { Complete, Unreadable, TimedOut, Stopped, Closed };
  enum class Shake { Done, Failed, Stopped };
  using Clock = std::chrono::steady_clock;

  std::unique_ptr<net::TcpClient> CreateClient(int anum);
  bool Connect(net::TcpClient& c);
  bool Disconnect(net::TcpClient& c);
  bool Reconnect(net::TcpClient& c);
  Shake Handshake(net::TcpClient& c);
  bool Send(net::TcpClient& c, const std::string& request, bool report = true);
  // `turn`: a purchase's wait, where the limit is a silence (counted from the last piece) and an
  // unreadable reply is taken to its end before it is judged.
  Wait WaitAnswer(net::TcpClient& c, int limit, bool report, bool stoppable = true,
                  Clock::time_point start = Clock::now(), bool turn = false);
  void AddChunk(const std::string& piece);
  std::string Answer() const { return PosAnswer1 + PosAnswer2; }
  bool AnswerComplete() const;
  // The reply took more than kMaxReply bytes.
  bool OverCap() const { return replyBytes_ > kMaxReply; }
  // Reads the reply text again when it may have become whole (or has doubled since the last
  // reading).
  void UpdateAnswerState();
  bool Unreadable() const;
  // Takes the complete value at the front of the reply text out of it; what follows, less its
  // leading characters 0 to 32, starts the next reply.
  bool TakeAnswer(jsonmodel::Value& v);
  // Drops an unreadable reply that has ended; what follows it starts the next reply, and the bytes
  // received still count towards kMaxReply.
  void DropAnswer();
  void StartAnswer(std::string rest);
  // The reply text up to the end of the reply, when it has one.
  std::string ThisReply() const;
  void ResetAnswer();
  bool Stopped() const { return !WhileWork.load(); }
  bool TimeoutPassed(int limit, Clock::time_point now, Clock::time_point start) const;
  void Pause(std::chrono::milliseconds ms);
  void Idle();
  static bool IsError(const jsonmodel::Value& reply);
  void DoError(const std::string& title, const std::string& mess, bool show = true);
  // A failure of the link reported to the waiter in words of ours; the system's text goes to the
  // log.
  void LinkError(const std::string& title, net::Failure kind, const std::string& systemText);
  // One line of the operation's log: cut to kLogPiece, and left out once the operation has logged
  // kLogBudget bytes unless `always`.
  void Log(const std::string& text, bool always = false);
  void DoProgress(int idx, int max, const std::string& title, const std::string& mess);
  bool Report(int anum, int amarchatnt, const std::string& method, int limit, bool receipt,
              const std::string& errTitle);

  bool PurchaseLoop(net::TcpClient& c, double amount, std::string& aValue);
  bool LinkLost(net::TcpClient& c, const std::string& reason);
  // The purchase ends without a confirmation the client could take, but the terminal may have
  // taken the money: the waiter is told to look at the terminal.
  bool UnclearEnd(const std::string& message, const std::string& logLine);
  bool IsUnattended();
  bool StoppedEnd();

  Clock::time_point lastPiece_{};
  std::string sendError_;

  // Where the reply being collected ends in the bytes received. A reply begins at the first byte
  // above 32. One that begins with "{" ends where that object closes; one that begins with anything
  // else is unreadable and runs on to where the first object after its start closes. So what makes
  // up a reply, and what follows it, depends on the bytes alone, never on how they were cut.
  struct Frame {
    void Feed(std::string_view piece);
    bool begun = false;
    bool junk = false;     // something other than "{" came first
    bool open = false;     // its object has begun
    bool ended = false;
    bool tooDeep = false;  // its object nests deeper than the JSON reader takes
    bool purchase = false;  // it holds "Purchase" in double quotes, in any letter case
    size_t end = 0;         // one past its last byte, once it has ended
    size_t fed = 0;
    int depth = 0;
    bool inString = false;
    bool escape = false;
    size_t purchaseAt = 0;  // how much of the quoted word the last bytes match
  };
  Frame frame_;
  jsonmodel::ReadStatus answerState_ = jsonmodel::ReadStatus::Incomplete;
  size_t lastRead_ = 0;     // the reply text's size when it was last read
  bool readAtEnd_ = false;  // read since the scan saw where its value may end
  size_t replyBytes_ = 0;   // received since the last reply read or silence, all of it counted
  size_t logged_ = 0;       // bytes this operation has logged
  bool logFull_ = false;
};
