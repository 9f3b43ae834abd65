#include "privat.h"

#include <charconv>
#include <cmath>
#include <thread>

#include "core/appfiles.h"
#include "platform/json/json.h"
#include "platform/net/tcpclient.h"
#include "platform/rtl/sysutils.h"

namespace {

using std::chrono::milliseconds;

const char kNul = '\0';
// A reply never gets near this; a peer that keeps sending without ever finishing a value must not
// grow the text without end.
const size_t kMaxReply = 1 << 20;

const char* const kLost = "Зв'язок з терміналом втрачено. Перевірте оплату на терміналі";
const char* const kUnknownReply = "Невідома відповідь терміналу";

bool IsBlank(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

jsonmodel::Object Request(const std::string& method) {
  jsonmodel::Object o;
  o.Add("method", method).Add("step", 0);
  return o;
}

std::string ServiceMessage(const std::string& msgType) {
  return Request("ServiceMessage").Add("params", jsonmodel::Object().Add("msgType", msgType)).Write();
}

// What the purchase result's "params" give the receipt, in order.
const struct {
  const char* label;
  const char* member;
} kResultMembers[] = {
    {"RRN ", "rrn"},
    {"| AID ", "approvalCode"},
    {"| TID ", "invoiceNumber"},
    {"| PAN ", "pan"},
    {"| IssuerName ", "issuerName"},
    {"| MerchantID ", "merchant"},
    {"| TerminalID ", "terminalId"},
};

}  // namespace

TerminalTimes TerminalTimes::Scaled(milliseconds unit) {
  TerminalTimes t;
  auto scale = [&](milliseconds& m) { m = milliseconds(std::max<int64_t>(1, m.count() * unit.count() / 1000)); };
  t.Second = unit;
  scale(t.ConnectTimeout);
  scale(t.ReadTimeout);
  scale(t.PauseBeforeRequest);
  scale(t.ConnectedTestPause);
  scale(t.ProgressPause);
  scale(t.PollStep);
  return t;
}

TPrivat::TPrivat() = default;
TPrivat::~TPrivat() = default;

// ---- request texts ----

std::string TPrivat::AmountText(double value) {
  if (!std::isfinite(value)) return "0";
  // Fifteen significant digits, rounded once; then written out in full without an exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string sci(buf, res.ptr);
  bool neg = !sci.empty() && sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  int exp = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits == "0") return "0";
  std::string out;
  if (exp < 0) {
    out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    size_t intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out = digits + std::string(intLen - digits.size(), '0');
    } else {
      out = digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  }
  return neg ? "-" + out : out;
}

std::string TPrivat::BuildPingRequest() { return Request("PingDevice").Write(); }

std::string TPrivat::BuildServiceRequest(const std::string& name) {
  static const char* const kServiceTypes[] = {"getLastStatMsgCode", "interrupt", "getLastResult",
                                              "getLastStatMsgDescription"};
  static const char* const kMethods[] = {"GetTerminalInfo", "ReadCardDiscount", "ReadCardBank",
                                         "getMerchantList", "getMaskList"};
  for (const char* t : kServiceTypes)
    if (rtl::SameText(name, t)) return ServiceMessage(t);
  for (const char* m : kMethods)
    if (rtl::SameText(name, m)) return Request(m).Write();
  return {};
}

std::string TPrivat::BuildPurchaseRequest(double amount, double discount, int merchant) {
  return Request("Purchase")
      .Add("params", jsonmodel::Object()
                         .Add("amount", AmountText(amount))
                         .Add("discount", AmountText(discount))
                         .Add("merchantId", std::to_string(merchant))
                         .Add("facepay", "false"))
      .Write();
}

std::string TPrivat::BuildReportRequest(const std::string& method, int merchant) {
  return Request(method).Add("params", jsonmodel::Object().Add("merchantId", std::to_string(merchant))).Write();
}

std::string TPrivat::StatusText(const std::string& code) {
  static const char* const kTexts[] = {
      "Статус невідомий",
      "Картку прочитано",
      "Картка з чіпом",
      "Авторизація....",
      "Очікування дії касира",
      "Друк чеку",
      "Необхідно ввести PIN код",
      "Картка вийнята",
      "EMV multi aid\u2019s",
      "Очікую картку",
      "Процессінг... Зачекайте будь ласка",
      "correct transaction",
      "Pin input wait key",
      "Pin input backspace pressed",
      "Pin input key pressed",
  };
  std::string s = rtl::Trim(code);
  const char* b = s.data();
  if (!s.empty() && s[0] == '+') ++b;
  long v = -1;
  auto res = std::from_chars(b, s.data() + s.size(), v);
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) return {};
  if (v < 0 || v >= static_cast<long>(std::size(kTexts))) return {};
  return kTexts[v];
}

// ---- log, reports, waits ----

void TPrivat::Savelog(const std::string& AMess) { WriteTerminalLogLine(AMess); }

void TPrivat::DoError(const std::string& title, const std::string& mess, bool show) {
  if (!OnError) return;
  try {
    OnError(title, mess, show);
  } catch (...) {
    // The handler's own trouble must not cut a payment short.
  }
}

void TPrivat::DoProgress(int idx, int max, const std::string& title, const std::string& mess) {
  if (!OnProgress) return;
  try {
    OnProgress(idx, max, title, mess);
  } catch (...) {
  }
}

void TPrivat::Idle() {
  if (!OnIdle) return;
  try {
    OnIdle();
  } catch (...) {
  }
}

bool TPrivat::TimeoutPassed(int limit, Clock::time_point now, Clock::time_point start) const {
  auto d = now > start ? now - start : start - now;
  return d / Times.Second > limit;
}

void TPrivat::Pause(milliseconds ms) {
  auto end = Clock::now() + ms;
  for (;;) {
    Idle();
    auto now = Clock::now();
    if (now >= end || Stopped()) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, Times.PollStep));
  }
}

void TPrivat::ResetAnswer() {
  PosAnswer1.clear();
  PosAnswer2.clear();
}

void TPrivat::AddChunk(const std::string& piece) {
  lastPiece_ = Clock::now();
  // Blank pieces only matter once a reply has begun (a blank inside a string is part of it).
  if (IsBlank(piece) && IsBlank(PosAnswer1)) return;
  if (IsBlank(PosAnswer1)) PosAnswer1 = piece;
  else PosAnswer2 += piece;
}

jsonmodel::ReadStatus TPrivat::AnswerState() const {
  if (PosAnswer1.size() + PosAnswer2.size() > kMaxReply) return jsonmodel::ReadStatus::Invalid;
  return jsonmodel::Read(Answer()).status;
}

bool TPrivat::AnswerComplete() const {
  return !IsBlank(PosAnswer1) && AnswerState() == jsonmodel::ReadStatus::Complete;
}

bool TPrivat::TakeAnswer(jsonmodel::Value& v) {
  std::string text = Answer();
  jsonmodel::ReadResult r = jsonmodel::Read(text);
  if (r.status != jsonmodel::ReadStatus::Complete) return false;
  v = r.value;
  PosAnswer1 = rtl::TrimLeft(std::string_view(text).substr(r.end));
  PosAnswer2.clear();
  return true;
}

TPrivat::Wait TPrivat::WaitAnswer(net::TcpClient& c, int limit, bool report, bool stoppable,
                                  Clock::time_point start, bool fromLastPiece) {
  Wait result;
  for (;;) {
    if (!IsBlank(PosAnswer1)) {
      jsonmodel::ReadStatus st = AnswerState();
      if (st == jsonmodel::ReadStatus::Complete) return Wait::Complete;
      if (st == jsonmodel::ReadStatus::Invalid) return Wait::Unreadable;
    }
    auto now = Clock::now();
    auto from = start;
    // Within a purchase the turn is a silence: bytes still arriving keep a reply alive.
    if (fromLastPiece && !IsBlank(PosAnswer1) && lastPiece_ > from) from = lastPiece_;
    if (TimeoutPassed(limit, now, from)) {
      result = Wait::TimedOut;
      break;
    }
    if (stoppable && Stopped()) return Wait::Stopped;
    if (c.InputBufferIsEmpty() && !c.Connected()) {
      result = Wait::Closed;
      break;
    }
    if (c.InputBufferIsEmpty()) {
      auto left = from + Times.Second * (limit + 1) - now;
      auto step = std::min<Clock::duration>(Times.PollStep, left);
      c.WaitForData(static_cast<int>(std::chrono::ceil<milliseconds>(step).count()) + 1);
    }
    if (!c.InputBufferIsEmpty()) AddChunk(c.InputBufferAsString());
    Idle();
  }
  if (report) {
    if (result == Wait::TimedOut) DoError("Timeout", "Нема відповіді від терміналу");
    else DoError("Connection", c.CloseReason());
  }
  return result;
}

// ---- connections ----

std::unique_ptr<net::TcpClient> TPrivat::CreateClient(int anum) {
  auto c = std::make_unique<net::TcpClient>();
  c->ReadTimeout = static_cast<int>(Times.ReadTimeout.count());
  c->ConnectTimeout = static_cast<int>(Times.ConnectTimeout.count());
  c->OnDisconnected = [this] { ResetAnswer(); };
  // Only terminals 1 and 2 exist; any other number has no host and port 0.
  if (anum == 1) {
    c->Host = tcpip1;
    c->Port = ipport1;
  } else if (anum == 2) {
    c->Host = tcpip2;
    c->Port = ipport2;
  }
  return c;
}

bool TPrivat::Connect(net::TcpClient& c) {
  if (c.Connected()) return true;
  try {
    c.Connect();
  } catch (const net::Error& e) {
    DoError("Connection", e.what());
  }
  return c.Connected();
}

bool TPrivat::Disconnect(net::TcpClient& c) {
  c.Disconnect();
  return true;
}

bool TPrivat::Reconnect(net::TcpClient& c) {
  Disconnect(c);
  return Connect(c);
}

bool TPrivat::Send(net::TcpClient& c, const std::string& request, bool report) {
  Savelog(request);
  try {
    c.WriteLn(request);
    return true;
  } catch (const net::Error& e) {
    sendError_ = e.what();
    if (report) DoError("Send message", e.what());
    return false;
  }
}

bool TPrivat::IsError(const jsonmodel::Value& reply) {
  return reply.Bool("error").value_or(false) || !IsBlank(reply.Text("errorDescription"));
}

// ---- the conversation ----

bool TPrivat::Handshake(net::TcpClient& c) {
  ResetAnswer();
  if (!Connect(c)) return false;

  DoProgress(1, 3, "Авторизація...", "перевірка зв'язку");
  if (Stopped()) return false;
  if (!Send(c, kNul + BuildPingRequest() + kNul)) return false;
  if (WaitAnswer(c, Times.PingWait, true) != Wait::Complete) return false;
  jsonmodel::Value v;
  if (!TakeAnswer(v)) return false;
  if (rtl::SameText(v.Text("method"), "PingDevice") && rtl::SameText(v.Text("error"), "true")) {
    DoError("Hello Pos", v.Text("errorDescription"));
    return false;
  }

  Reconnect(c);  // a failure is reported already and makes the next write fail
  ResetAnswer();
  DoProgress(1, 5, "Авторизація...", "ідентифікація");
  if (Stopped()) return false;
  if (!Send(c, ServiceMessage("identify") + kNul)) return false;
  if (WaitAnswer(c, Times.IdentifyWait, true) != Wait::Complete) return false;
  if (TakeAnswer(v)) {
    if (rtl::SameText(v.Text("method"), "identify") && rtl::SameText(v.Text("error"), "true")) {
      // The model and vendor of the last good reply stay in force.
      DoError("Hello identify", v.Text("errorDescription"));
    } else if (v.IsObject()) {
      jsonmodel::Value params = v.Member("params");
      PosModel = params.Text("model");
      PosVendor = params.Text("vendor");
    }
  }

  Reconnect(c);
  if (!rtl::SameText(PosVendor + PosModel, "PAXA930")) Pause(Times.PauseBeforeRequest);
  return !Stopped();
}

bool TPrivat::PosPurchas(int anum, int amarchant, double adiscount, double aamount, std::string& aValue) {
  WhileWork = true;
  ResetAnswer();
  std::unique_ptr<net::TcpClient> c = CreateClient(anum);
  if (!Handshake(*c)) return false;
  bool result = false;
  if (Send(*c, BuildPurchaseRequest(aamount, adiscount, amarchant) + kNul)) result = PurchaseLoop(*c, aValue);
  Disconnect(*c);
  return result;
}

bool TPrivat::LinkLost(net::TcpClient& c, const std::string& reason, bool interrupted) {
  if (interrupted) return StoppedEnd();
  DoError("Connection", kLost);
  Savelog("Connection lost " + (reason.empty() ? c.CloseReason() : reason));
  return false;
}

bool TPrivat::StoppedEnd() {
  Savelog("Purchase stopped");
  return false;
}

bool TPrivat::PurchaseLoop(net::TcpClient& c, std::string& aValue) {
  const std::string statusQuery = BuildServiceRequest("getLastStatMsgCode") + kNul;
  bool interrupted = false;
  Clock::time_point interruptAt{};
  std::string broken;  // why a write failed; replies already received still count
  auto send = [&](const std::string& request) {
    if (broken.empty() && !Send(c, request, false)) broken = sendError_.empty() ? "?" : sendError_;
  };

  for (;;) {
    if (!interrupted && Stopped()) {
      send(BuildServiceRequest("interrupt") + kNul);
      interrupted = true;
      interruptAt = Clock::now();
    }
    Wait w;
    if (!broken.empty()) {
      // Take what had arrived before the link broke; only a whole reply is worth handling.
      c.WaitForData(0);
      if (!c.InputBufferIsEmpty()) AddChunk(c.InputBufferAsString());
      w = AnswerComplete() ? Wait::Complete : Wait::Closed;
    } else if (interrupted) {
      w = WaitAnswer(c, Times.InterruptWait, false, false, interruptAt);
    } else {
      w = WaitAnswer(c, Times.PurchaseTurn, false, true, Clock::now(), true);
    }
    if (w == Wait::Stopped) continue;

    const std::string text = Answer();
    if (w != Wait::Complete) {
      if (!IsBlank(text)) {
        Savelog("Get Answer 0 " + text);
        Savelog("Can not parse 0 " + PosAnswer1);
      }
      if (w == Wait::Closed) return LinkLost(c, broken, interrupted);
      if (w == Wait::Unreadable) {
        ResetAnswer();
        continue;
      }
      // The wait passed its limit.
      if (interrupted) return StoppedEnd();
      if (IsBlank(text)) {
        ResetAnswer();
        send(statusQuery);
      } else if (text.find("\"Purchase\"") != std::string::npos) {
        // The purchase result may still be on its way: its rest joins the text.
        WaitAnswer(c, Times.PurchaseRest, false);
      } else {
        ResetAnswer();
      }
      continue;
    }

    Savelog("Get Answer 0 " + text);
    jsonmodel::Value v;
    TakeAnswer(v);
    const std::string method = v.Text("method");
    if (rtl::SameText(method, "Purchase")) {
      const std::string desc = v.Text("errorDescription");
      if (rtl::SameText(v.Text("error"), "false") && IsBlank(desc)) {
        jsonmodel::Value params = v.Member("params");
        std::string r;
        for (const auto& m : kResultMembers) r += m.label + params.Text(m.member);
        aValue = r;
        Savelog("Payment utf8uncode " + aValue);
        return true;
      }
      if (interrupted) return StoppedEnd();
      DoError("Purchase ", IsBlank(desc) ? std::string(kUnknownReply) : desc);
      return false;
    }
    if (rtl::SameText(method, "ServiceMessage")) {
      if (IsError(v)) {
        if (interrupted) return StoppedEnd();
        const std::string desc = v.Text("errorDescription");
        DoError("Purchase ", IsBlank(desc) ? std::string(kUnknownReply) : desc);
        return false;
      }
      jsonmodel::Value params = v.Member("params");
      const std::string type = params.Text("msgType");
      if (rtl::SameText(type, "deviceBusy")) {
        DoProgress(1, 7, "Термінал зайнятий чимось...", "");
      } else if (rtl::SameText(type, "getLastResult")) {
        std::optional<int64_t> r = params.Int("LastResult");
        // Anything but "still running" ends the purchase; the reply is in the log.
        if (r && *r != 2) return interrupted ? StoppedEnd() : false;
      } else if (rtl::SameText(type, "getLastStatMsgCode")) {
        DoProgress(1, 9, StatusText(params.Text("LastStatMsgCode")), "");
      } else if (rtl::SameText(type, "getLastStatMsgDescription")) {
        DoProgress(1, 9, params.Text("LastStatMsgDescription"), "");
      } else if (!interrupted && !Stopped()) {
        send(statusQuery);
      }
    }
    // Replies of other methods, and values that are no reply at all, are only logged.
  }
}

bool TPrivat::Report(int anum, int amarchatnt, const std::string& method, int limit, bool receipt,
                     const std::string& errTitle) {
  WhileWork = true;
  ResetAnswer();
  std::unique_ptr<net::TcpClient> c = CreateClient(anum);
  if (!Handshake(*c)) return false;
  bool result = false;
  if (Send(*c, BuildReportRequest(method, amarchatnt) + kNul) &&
      WaitAnswer(*c, limit, true) == Wait::Complete) {
    jsonmodel::Value v;
    TakeAnswer(v);
    jsonmodel::Value params = v.Member("params");
    if (receipt && params.Has("receipt")) Savelog("Report utf8uncode " + params.Text("receipt"));
    bool error = IsError(v);
    if (rtl::SameText(v.Text("method"), method) && error) DoError(errTitle, v.Text("errorDescription"));
    result = !error;
  }
  Disconnect(*c);
  return result;
}

bool TPrivat::PosXReport(int anum, int amarchatnt) {
  return Report(anum, amarchatnt, "Audit", Times.XReportWait, true, "X-Report");
}

bool TPrivat::PosZReport(int anum, int amarchatnt) {
  return Report(anum, amarchatnt, "Verify", Times.ZReportWait, false, "Z-Report");
}
