#include "privat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <thread>

#include "core/appfiles.h"
#include "platform/json/json.h"
#include "platform/net/tcpclient.h"
#include "platform/rtl/sysutils.h"

namespace {

using std::chrono::milliseconds;

const char kNul = '\0';

const char* const kNoAnswer = "Нема відповіді від терміналу";
const char* const kLost = "Зв'язок з терміналом втрачено. Перевірте оплату на терміналі";
const char* const kUnknownReply = "Невідома відповідь терміналу";
const char* const kUnreadable = "Відповідь терміналу не прочитано. Перевірте оплату на терміналі";
const char* const kIncomplete = "Відповідь терміналу надійшла не повністю. Перевірте оплату на терміналі";
const char* const kStopUnclear = "Термінал не підтвердив зупинку платежу. Перевірте оплату на терміналі";
const char* const kSilent = "Термінал не відповідає. Перевірте оплату на терміналі";
const char* const kStopped = "Платіж зупинено";
const char* const kNotStopped = "Платіж не зупинено: термінал підтвердив оплату";
// The amount the terminal confirmed, then the one asked for.
const char* const kOtherAmount1 = "Термінал підтвердив іншу суму: ";
const char* const kOtherAmount2 = " замість ";
const char* const kCheckTerminal = ". Перевірте оплату на терміналі";
// Texts of the terminal shown to the waiter are kept to this many characters.
const size_t kShownLength = 200;

bool IsBlank(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

// The words of ours for a failed link.
std::string LinkText(net::Failure kind) {
  switch (kind) {
    case net::Failure::Refused: return "Термінал не приймає з'єднання";
    case net::Failure::Unreachable: return "Термінал недоступний у мережі";
    case net::Failure::NoAddress: return "Адресу терміналу не знайдено";
    case net::Failure::TimedOut: return "Термінал не відповідає на з'єднання";
    case net::Failure::Reset: return "З'єднання з терміналом розірвано";
    case net::Failure::Closed: return "Термінал закрив з'єднання";
    case net::Failure::Other: break;
  }
  return "Немає з'єднання з терміналом";
}

// The length of the UTF-8 character at `at`, 0 when the bytes there are no valid one.
size_t Utf8At(std::string_view s, size_t at, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  size_t n;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    unsigned char d = static_cast<unsigned char>(s[at + i]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// A text of the terminal made fit to show and store: control characters dropped, bytes that are
// no UTF-8 replaced by U+FFFD, and at most `maxChars` characters ("…" marks a cut).
std::string Clean(std::string_view s, size_t maxChars = std::string::npos) {
  std::string out;
  out.reserve(std::min(s.size(), maxChars == std::string::npos ? s.size() : maxChars * 4));
  size_t chars = 0;
  for (size_t at = 0; at < s.size();) {
    char32_t cp = 0;
    size_t n = Utf8At(s, at, cp);
    bool control = n > 0 && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F));
    if (!control) {
      if (chars == maxChars) {
        out += "\u2026";
        break;
      }
      if (n == 0) out += "\xEF\xBF\xBD";
      else out.append(s.data() + at, n);
      ++chars;
    }
    at += n == 0 ? 1 : n;
  }
  return out;
}

std::string Shown(const std::string& s) { return Clean(s, kShownLength); }

// A piece of the log: the text up to kLogPiece bytes (not cutting a character), its length noted.
std::string LogPiece(const std::string& text) {
  if (text.size() <= TPrivat::kLogPiece) return text;
  size_t cut = TPrivat::kLogPiece;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + " ... (" + std::to_string(text.size()) + " bytes)";
}

// Whether a purchase result's named amount, if it names one, is the amount asked for. A member
// that is absent, null or blank text names none; anything else must read as that amount to the
// cent.
std::optional<bool> SameAmount(const jsonmodel::Value& named, double asked, std::string& namedText) {
  if (named.IsNull()) return std::nullopt;
  namedText = rtl::Trim(named.AsText());
  if (named.IsString() && namedText.empty()) return std::nullopt;
  double v = 0;
  const char* b = namedText.data();
  const char* e = b + namedText.size();
  auto res = std::from_chars(b, e, v);
  if (namedText.empty() || res.ec != std::errc() || res.ptr != e || !std::isfinite(v) || std::fabs(v) > 1e15)
    return false;
  return std::llround(v * 100) == std::llround(asked * 100);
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

void TPrivat::Savelog(const std::string& AMess) { WriteTerminalLogLine(LogPiece(AMess)); }

void TPrivat::Log(const std::string& text, bool always) {
  if (!always && logged_ >= kLogBudget) {
    if (!logFull_) {
      logFull_ = true;
      Savelog("Log limit of the operation reached: its further requests and replies are not logged");
    }
    return;
  }
  std::string piece = LogPiece(text);
  logged_ += piece.size();
  WriteTerminalLogLine(piece);
}

void TPrivat::DoError(const std::string& title, const std::string& mess, bool show) {
  if (!OnError) return;
  try {
    OnError(title, mess, show);
  } catch (...) {
    // The handler's own trouble must not cut a payment short.
  }
}

void TPrivat::LinkError(const std::string& title, net::Failure kind, const std::string& systemText) {
  Log(title + " failed: " + systemText, true);
  DoError(title, LinkText(kind));
}

void TPrivat::DoProgress(int idx, int max, const std::string& title, const std::string& mess) {
  if (!OnProgress) return;
  try {
    OnProgress(idx, max, title, mess);
  } catch (...) {
  }
}

bool TPrivat::IsUnattended() {
  if (!Unattended) return false;
  try {
    return Unattended();
  } catch (...) {
    return false;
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

void TPrivat::Frame::Feed(std::string_view piece) {
  static constexpr std::string_view kPurchase = "\"purchase\"";
  for (char ch : piece) {
    if (ended) return;
    ++fed;
    const unsigned char c = static_cast<unsigned char>(ch);
    // An unreadable reply that names a purchase may have been its result.
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : ch;
    if (lower == kPurchase[purchaseAt]) {
      if (++purchaseAt == kPurchase.size()) {
        purchase = true;
        purchaseAt = 0;
      }
    } else {
      purchaseAt = lower == '"' ? 1 : 0;
    }
    if (!begun) {
      if (c <= 32) continue;
      begun = true;
      junk = c != '{';
    }
    if (!open) {
      if (c == '{') {
        open = true;
        depth = 1;
      }
      continue;
    }
    if (inString) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > jsonmodel::kMaxDepth) tooDeep = true;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      ended = true;
      end = fed;
    }
  }
}

void TPrivat::ResetAnswer() {
  PosAnswer1.clear();
  PosAnswer2.clear();
  frame_ = Frame();
  answerState_ = jsonmodel::ReadStatus::Incomplete;
  lastRead_ = 0;
  readAtEnd_ = false;
  replyBytes_ = 0;
}

void TPrivat::AddChunk(const std::string& piece) {
  lastPiece_ = Clock::now();
  replyBytes_ += piece.size();
  // Past the cap nothing more is kept: the reply is unreadable whatever follows.
  if (OverCap()) return;
  // Blank pieces only matter once a reply has begun (a blank inside a string is part of it).
  if (IsBlank(piece) && IsBlank(PosAnswer1)) return;
  if (IsBlank(PosAnswer1)) {
    PosAnswer1 = piece;
    frame_ = Frame();
    answerState_ = jsonmodel::ReadStatus::Incomplete;
    lastRead_ = 0;
    readAtEnd_ = false;
  } else {
    PosAnswer2 += piece;
  }
  frame_.Feed(piece);
  UpdateAnswerState();
}

void TPrivat::UpdateAnswerState() {
  // A value that is whole, or can never be, stays so whatever is appended.
  if (answerState_ != jsonmodel::ReadStatus::Incomplete) return;
  // Bytes before the reply's "{" are not read past: the reply is unreadable whatever follows.
  if (frame_.junk) {
    answerState_ = jsonmodel::ReadStatus::Invalid;
    return;
  }
  if (frame_.tooDeep) {
    answerState_ = jsonmodel::ReadStatus::TooDeep;
    return;
  }
  const size_t size = PosAnswer1.size() + PosAnswer2.size();
  const bool atEnd = frame_.ended && !readAtEnd_;
  if (!atEnd && size < 2 * lastRead_) return;
  readAtEnd_ = frame_.ended;
  lastRead_ = size;
  answerState_ = jsonmodel::Read(Answer()).status;
  // An object that has closed and still reads as unfinished cannot be read.
  if (frame_.ended && answerState_ == jsonmodel::ReadStatus::Incomplete) answerState_ = jsonmodel::ReadStatus::Invalid;
}

bool TPrivat::Unreadable() const {
  return OverCap() || answerState_ == jsonmodel::ReadStatus::Invalid ||
         answerState_ == jsonmodel::ReadStatus::TooDeep;
}

bool TPrivat::AnswerComplete() const {
  return !IsBlank(PosAnswer1) && !OverCap() && answerState_ == jsonmodel::ReadStatus::Complete;
}

bool TPrivat::TakeAnswer(jsonmodel::Value& v) {
  if (!AnswerComplete()) return false;
  std::string text = Answer();
  jsonmodel::ReadResult r = jsonmodel::Read(text);
  if (r.status != jsonmodel::ReadStatus::Complete) return false;
  v = r.value;
  std::string rest = rtl::TrimLeft(std::string_view(text).substr(r.end));
  ResetAnswer();
  replyBytes_ = rest.size();
  StartAnswer(std::move(rest));
  return true;
}

void TPrivat::DropAnswer() {
  const size_t bytes = replyBytes_;
  std::string rest = frame_.ended ? rtl::TrimLeft(std::string_view(Answer()).substr(frame_.end)) : std::string();
  ResetAnswer();
  replyBytes_ = bytes;
  StartAnswer(std::move(rest));
}

void TPrivat::StartAnswer(std::string rest) {
  if (rest.empty()) return;
  PosAnswer1 = std::move(rest);
  frame_.Feed(PosAnswer1);
  UpdateAnswerState();
}

std::string TPrivat::ThisReply() const {
  const std::string text = Answer();
  return frame_.ended ? text.substr(0, frame_.end) : text;
}

TPrivat::Wait TPrivat::WaitAnswer(net::TcpClient& c, int limit, bool report, bool stoppable,
                                  Clock::time_point start, bool turn) {
  Wait result;
  for (;;) {
    if (OverCap()) {
      result = Wait::Unreadable;
      break;
    }
    if (!IsBlank(PosAnswer1)) {
      if (answerState_ == jsonmodel::ReadStatus::Complete) return Wait::Complete;
      // Within a purchase an unreadable reply is judged once it has ended (what it held decides
      // whether it may have been the purchase's result), or as soon as it names a purchase.
      if (Unreadable() && (!turn || frame_.ended || frame_.purchase)) {
        result = Wait::Unreadable;
        break;
      }
    }
    auto now = Clock::now();
    auto from = start;
    // Within a purchase the turn is a silence: bytes still arriving keep a reply alive.
    if (turn && !IsBlank(PosAnswer1) && lastPiece_ > from) from = lastPiece_;
    if (TimeoutPassed(limit, now, from)) {
      // A turn is a silence: bytes already waiting to be taken are none, however long this side
      // took to get to them.
      if (turn && c.InputBufferIsEmpty()) c.WaitForData(0);
      if (turn && !c.InputBufferIsEmpty()) {
        AddChunk(c.InputBufferAsString());
        continue;
      }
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
    // One slice at a time: the limits and the stop are looked at between slices.
    if (!c.InputBufferIsEmpty()) AddChunk(c.InputBufferAsString());
    Idle();
  }
  if (report) {
    if (result == Wait::Closed) {
      LinkError("Connection", c.CloseKind(), c.CloseReason());
    } else {
      // A reply that cannot be read is no answer, as silence is none.
      if (result == Wait::Unreadable) Log("Can not parse " + Answer());
      DoError("Timeout", kNoAnswer);
    }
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
    LinkError("Connection", e.Kind(), c.Host + ":" + std::to_string(c.Port) + " " + e.what());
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
  Log(request);
  try {
    c.WriteLn(request);
    return true;
  } catch (const net::Error& e) {
    sendError_ = e.what();
    if (report) LinkError("Send message", e.Kind(), e.what());
    return false;
  }
}

bool TPrivat::IsError(const jsonmodel::Value& reply) {
  return reply.Bool("error").value_or(false) || !IsBlank(reply.Text("errorDescription"));
}

// ---- the conversation ----

TPrivat::Shake TPrivat::Handshake(net::TcpClient& c) {
  ResetAnswer();
  if (!Connect(c)) return Shake::Failed;
  auto waited = [&](int limit) {
    Wait w = WaitAnswer(c, limit, true);
    return w == Wait::Complete ? Shake::Done : w == Wait::Stopped ? Shake::Stopped : Shake::Failed;
  };

  DoProgress(1, 3, "Авторизація...", "перевірка зв'язку");
  if (Stopped()) return Shake::Stopped;
  if (!Send(c, kNul + BuildPingRequest() + kNul)) return Shake::Failed;
  if (Shake s = waited(Times.PingWait); s != Shake::Done) return s;
  jsonmodel::Value v;
  if (!TakeAnswer(v)) return Shake::Failed;
  if (rtl::SameText(v.Text("method"), "PingDevice") && rtl::SameText(v.Text("error"), "true")) {
    DoError("Hello Pos", Shown(v.Text("errorDescription")));
    return Shake::Failed;
  }

  Reconnect(c);  // a failure is reported already and makes the next write fail
  ResetAnswer();
  DoProgress(1, 5, "Авторизація...", "ідентифікація");
  if (Stopped()) return Shake::Stopped;
  if (!Send(c, ServiceMessage("identify") + kNul)) return Shake::Failed;
  if (Shake s = waited(Times.IdentifyWait); s != Shake::Done) return s;
  if (TakeAnswer(v)) {
    if (rtl::SameText(v.Text("method"), "identify") && rtl::SameText(v.Text("error"), "true")) {
      // The model and vendor of the last good reply stay in force.
      DoError("Hello identify", Shown(v.Text("errorDescription")));
    } else if (v.IsObject()) {
      jsonmodel::Value params = v.Member("params");
      PosModel = params.Text("model");
      PosVendor = params.Text("vendor");
    }
  }

  Reconnect(c);
  if (!rtl::SameText(PosVendor + PosModel, "PAXA930")) Pause(Times.PauseBeforeRequest);
  return Stopped() ? Shake::Stopped : Shake::Done;
}

bool TPrivat::PosPurchas(int anum, int amarchant, double adiscount, double aamount, std::string& aValue) {
  WhileWork = true;
  logged_ = 0;
  logFull_ = false;
  ResetAnswer();
  std::unique_ptr<net::TcpClient> c = CreateClient(anum);
  switch (Handshake(*c)) {
    case Shake::Done:
      break;
    case Shake::Stopped:
      return StoppedEnd();  // nothing of the purchase has reached the terminal
    case Shake::Failed:
      return false;
  }
  bool result = false;
  if (Send(*c, BuildPurchaseRequest(aamount, adiscount, amarchant) + kNul))
    result = PurchaseLoop(*c, aamount, aValue);
  Disconnect(*c);
  return result;
}

bool TPrivat::LinkLost(net::TcpClient& c, const std::string& reason) {
  Log("Connection lost " + (reason.empty() ? c.CloseReason() : reason), true);
  DoError("Connection", kLost);
  return false;
}

bool TPrivat::UnclearEnd(const std::string& message, const std::string& logLine) {
  Log(logLine, true);
  DoError("Purchase ", message);
  return false;
}

bool TPrivat::StoppedEnd() {
  Log("Purchase stopped", true);
  DoProgress(1, 9, "", kStopped);
  return false;
}

bool TPrivat::PurchaseLoop(net::TcpClient& c, double amount, std::string& aValue) {
  const std::string statusQuery = BuildServiceRequest("getLastStatMsgCode") + kNul;
  bool interrupted = false;
  Clock::time_point interruptAt{};
  const Clock::time_point requested = Clock::now();
  std::optional<Clock::time_point> unattendedSince;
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

    if (w != Wait::Complete) {
      // An unreadable reply that has ended is judged alone: what follows it is the next reply.
      const std::string text = ThisReply();
      if (!IsBlank(text)) {
        Log("Get Answer 0 " + text);
        Log("Can not parse 0 " + PosAnswer1.substr(0, text.size()));
      }
      if (OverCap())
        return UnclearEnd(kUnreadable, "Reply of more than " + std::to_string(kMaxReply) + " bytes");
      if (w == Wait::Closed) return LinkLost(c, broken);
      // A purchase result that cannot be read may have been a confirmation.
      const bool purchaseText = frame_.purchase;
      if (w == Wait::Unreadable) {
        if (interrupted || purchaseText) return UnclearEnd(kUnreadable, "Unreadable reply");
        // Dropped, but its bytes still count: a stream of junk reaches the cap as one reply would.
        DropAnswer();
        continue;
      }
      // The wait passed its limit.
      if (interrupted) return UnclearEnd(kStopUnclear, "No reply to the interrupt");
      if (IsBlank(text)) {
        if (!unattendedSince && IsUnattended()) unattendedSince = Clock::now();
        if (unattendedSince &&
            TimeoutPassed(Times.UnattendedSilence, Clock::now(), std::max({requested, lastPiece_, *unattendedSince})))
          return UnclearEnd(kSilent, "No reply from the terminal, and nobody left to stop the payment");
        ResetAnswer();
        send(statusQuery);
      } else if (purchaseText) {
        // The purchase result may still be on its way: its rest joins the text while it comes,
        // and a silence as long as the rest's limit ends the purchase.
        if (WaitAnswer(c, Times.PurchaseRest, false, true, Clock::now(), true) == Wait::TimedOut) {
          Log("Can not parse 0 " + PosAnswer1);
          return UnclearEnd(kIncomplete, "Incomplete purchase result");
        }
      } else {
        ResetAnswer();
      }
      continue;
    }

    Log("Get Answer 0 " + ThisReply());
    jsonmodel::Value v;
    TakeAnswer(v);
    const std::string method = v.Text("method");
    if (rtl::SameText(method, "Purchase")) {
      const std::string desc = v.Text("errorDescription");
      if (rtl::SameText(v.Text("error"), "false") && IsBlank(desc)) {
        jsonmodel::Value params = v.Member("params");
        // A confirmation that names another amount than the one asked for is no payment of it.
        for (const jsonmodel::Value* holder : {&params, &v}) {
          std::string named;
          if (SameAmount(holder->Member("amount"), amount, named).value_or(true)) continue;
          Log("Amount differs: asked " + AmountText(amount) + ", confirmed " + named, true);
          return UnclearEnd(kOtherAmount1 + Shown(named) + kOtherAmount2 + AmountText(amount) + kCheckTerminal,
                            "Payment not taken");
        }
        std::string r;
        for (const auto& m : kResultMembers) r += m.label + Clean(params.Text(m.member));
        aValue = r;
        Log("Payment utf8uncode " + aValue, true);
        if (interrupted) DoProgress(1, 9, "", kNotStopped);
        return true;
      }
      if (interrupted) return StoppedEnd();
      DoError("Purchase ", IsBlank(desc) ? std::string(kUnknownReply) : Shown(desc));
      return false;
    }
    if (rtl::SameText(method, "ServiceMessage")) {
      if (IsError(v)) {
        if (interrupted) return StoppedEnd();
        const std::string desc = v.Text("errorDescription");
        DoError("Purchase ", IsBlank(desc) ? std::string(kUnknownReply) : Shown(desc));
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
        DoProgress(1, 9, Shown(params.Text("LastStatMsgDescription")), "");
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
  logged_ = 0;
  logFull_ = false;
  ResetAnswer();
  std::unique_ptr<net::TcpClient> c = CreateClient(anum);
  if (Handshake(*c) != Shake::Done) return false;
  bool result = false;
  if (Send(*c, BuildReportRequest(method, amarchatnt) + kNul) &&
      WaitAnswer(*c, limit, true) == Wait::Complete) {
    jsonmodel::Value v;
    TakeAnswer(v);
    jsonmodel::Value params = v.Member("params");
    if (receipt && params.Has("receipt")) Log("Report utf8uncode " + params.Text("receipt"), true);
    bool error = IsError(v);
    if (rtl::SameText(v.Text("method"), method) && error) DoError(errTitle, Shown(v.Text("errorDescription")));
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
