/*
 * Drives the payment client TPrivat against scripted FakeTerminal instances and checks what the
 * client sends, what it shows the waiter, what it logs and what it returns. Each operation uses
 * three connections in order: the ping on the first, the identify message on the second, and the
 * purchase or report on the third, so most scripts are built by WithHandshake around a third
 * script. The Terminal fixture points the application's files at a fresh temporary directory, so
 * that Log() reads only the server.log written by the current test. A test builds the fake first,
 * then runs the client against its port, and calls Finish() before it reads any of the fake's
 * records. Time limits are scaled to short units, so the timing checks measure from stamps that
 * cannot come late.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/appfiles.h"
#include "platform/net/tcpclient.h"
#include "platform/net/tests/listener.h"
#include "terminal/privat.h"
#include "terminal/tests/fake_terminal.h"

using namespace fake;
using std::chrono::milliseconds;

namespace {

// Where a test waits out the client's limits, they are this short. A request is stamped when the
// fake's thread gets to it, which on a loaded machine may be well after the client sent it: a
// lower bound on a wait is measured from something that cannot come late (the test's own clock
// before the call, or the fake's stamp of a reply written before the client could have had it),
// and an upper bound leaves whole units to spare, or the test takes a longer unit.
constexpr milliseconds kUnit{50};
// The value PosPurchas returns for the default PurchaseReply(): each label followed by its
// member's text, the labels joined by "| ". Tests compare results against this text whenever they
// expect a plain confirmation.
const char* const kConfirmText = "RRN 123| AID 456| TID 7| PAN 4111| IssuerName VISA| MerchantID 99| TerminalID T1";
// Shown when the link drops after the purchase request went out, so the outcome has to be checked
// on the terminal itself.
const char* const kLost = "Зв'язок з терміналом втрачено. Перевірте оплату на терміналі";
// Shown when the handshake gets no reply it can read, whether the terminal was silent or sent
// something unreadable.
const char* const kNoAnswer = "Нема відповіді від терміналу";
// Shown when a reply after the purchase request cannot be read, so the waiter must look at the
// terminal.
const char* const kUnreadable = "Відповідь терміналу не прочитано. Перевірте оплату на терміналі";
// A string holding one NUL byte. std::string("\0") would be empty, because that constructor stops
// at the first NUL, so the length is given explicitly.
const std::string kNul(1, '\0');

// True when every byte is 32 or below, which covers NUL, CR, LF, TAB and space; an empty string
// counts as blank. A client buffer holding only such bytes has not yet begun a reply.
bool IsBlankText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb" and golden texts can be written with plain
// "\n". An input that already holds "\r\n" would come out as "\r\r\n".
std::string Crlf(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What one operation told the dialog.
struct Seen {
  // Each error is a (title, message) pair taken from OnError, in the order in which the client
  // raised them.
  std::vector<std::pair<std::string, std::string>> errors;
  // Every progress title, empty ones included, in order; the handshake adds the first two.
  std::vector<std::string> titles;
  std::vector<std::string> messages;  // progress lines for the memo
};
using Errors = std::vector<std::pair<std::string, std::string>>;

// Connection 1 of a normal operation: the fake waits for the ping and answers with a reply that
// carries no error.
Script PingOk() { return {Expect("PingDevice"), Reply(PingReply())}; }
// Connection 2: the identify message, answered with the vendor and model that the client treats as
// needing no pause before the request.
Script IdentifyPax() { return {Expect("ServiceMessage", "identify"), Reply(IdentifyReply("PAX", "A930"))}; }
// Scripts are played in the order connections arrive, so `third` serves the operation's own
// connection.
std::vector<Script> WithHandshake(Script third) { return {PingOk(), IdentifyPax(), std::move(third)}; }

class Terminal : public ::testing::Test {
 protected:
  // mkdtemp swaps the XXXXXX for a unique suffix in place in `tmpl`. With the application's file
  // name pointed into that directory, the client writes server.log there, which is where Log()
  // reads it.
  void SetUp() override {
    char tmpl[] = "/tmp/termXXXXXX";
    dir_ = mkdtemp(tmpl);
    appfiles::OverrideAppFileName(dir_ + "/server.exe");
  }
  // The override is cleared before the directory is removed, so nothing that runs later writes
  // into a directory that no longer exists.
  void TearDown() override {
    appfiles::OverrideAppFileName("");
    std::filesystem::remove_all(dir_);
  }
  // Reads the whole log as raw bytes, keeping its CRs and NULs. If no log was written, the file
  // cannot be opened and the result is empty.
  std::string Log() const {
    std::ifstream in(dir_ + "/server.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Points a client at the fake as terminal 1, with every limit in units of kUnit.
  void Attach(TPrivat& p, int port, Seen& seen, milliseconds unit = kUnit) {
    // The client reaches its terminal 1 through tcpip1 and ipport1; terminals 2 and 3 are left
    // without an address.
    p.tcpip1 = "127.0.0.1";
    p.ipport1 = port;
    // Every client limit becomes a multiple of `unit`, so a test can reason about its timing in
    // whole units.
    p.Times = TerminalTimes::Scaled(unit);
    // The lambda keeps a reference to `seen`, which must outlive every call on `p`. An error that
    // the client does not mean to show fails the test.
    p.OnError = [&seen](const std::string& t, const std::string& m, bool show) {
      EXPECT_TRUE(show);
      seen.errors.emplace_back(t, m);
    };
    // The first argument must always be terminal 1, the one that Attach configured. Empty messages
    // are left out, so `messages` holds only memo lines.
    p.OnProgress = [&seen](int idx, int, const std::string& t, const std::string& m) {
      EXPECT_EQ(idx, 1);
      seen.titles.push_back(t);
      if (!m.empty()) seen.messages.push_back(m);
    };
  }
  struct Paid {
    bool ok = false;
    std::string value;
    Seen seen;
  };
  // `value` starts as "unchanged", so a test can tell whether the client wrote a result. The
  // merchant 12345 reaches the request's merchantId, as PurchaseWithStatusesIsConfirmed checks.
  Paid Pay(FakeTerminal& f, double amount = 125.5, milliseconds unit = kUnit) {
    TPrivat p;
    Paid r;
    Attach(p, f.Port(), r.seen, unit);
    r.value = "unchanged";
    r.ok = p.PosPurchas(1, 12345, 0, amount, r.value);
    // Finish waits for the fake's connection handlers, so the Requests, Writes and Failures read
    // after it are complete.
    f.Finish();
    // The fake notes a failure when the client strays from the script, for example by sending a
    // request other than the one an Expect step waits for.
    EXPECT_EQ(f.Failures(), std::vector<std::string>{});
    return r;
  }
  // When the fake began its last reply on connection `conn` (the handshake's replies are on 1 and 2).
  static Clock::time_point LastWrite(FakeTerminal& f, int conn) {
    // The default time point stands for "nothing written". Because entries are scanned in the
    // order they were recorded, the last match wins.
    Clock::time_point last{};
    for (const auto& w : f.Writes())
      if (w.conn == conn) last = w.time;
    EXPECT_NE(last, Clock::time_point{}) << "nothing written on connection " << conn;
    return last;
  }
  // Picks requests by msgType. A request without a msgType is matched by its method instead, so
  // "Purchase" finds purchase requests and "interrupt" or "getLastStatMsgCode" find service
  // messages.
  static std::vector<Request> Of(const std::vector<Request>& all, const std::string& msgTypeOrMethod) {
    std::vector<Request> out;
    for (const auto& r : all)
      if (r.msgType == msgTypeOrMethod || (r.msgType.empty() && r.method == msgTypeOrMethod)) out.push_back(r);
    return out;
  }
  std::string dir_;
};

}  // namespace

// ---- request texts ----

TEST(TerminalRequests, GoldenBytes) {
  // A ping goes out as NUL, the JSON with CR LF line ends, NUL, then CR LF.
  EXPECT_EQ(kNul + TPrivat::BuildPingRequest() + kNul + "\r\n",
            kNul + Crlf("{\n  \"method\":\"PingDevice\",\n  \"step\":0\n}") + kNul + "\r\n");
  // The JSON body is 42 bytes: "{" and CR LF make 3, the method line with its CR LF makes 26 more,
  // the step line with its CR LF 12 more, and "}" 1. The two NULs and the closing CR LF add 4,
  // which gives 46.
  EXPECT_EQ((kNul + TPrivat::BuildPingRequest() + kNul + "\r\n").size(), 46u);

  // Every parameter of a purchase is written as a JSON string, the amount and the flag included.
  EXPECT_EQ(TPrivat::BuildPurchaseRequest(1234.5, 0, 12345),
            Crlf("{\n  \"method\":\"Purchase\",\n  \"step\":0,\n  \"params\":{\n    \"amount\":\"1234.5\",\n"
                 "    \"discount\":\"0\",\n    \"merchantId\":\"12345\",\n    \"facepay\":\"false\"\n  }\n}"));
  // A merchant of 0 is still written out, as "0", not left out.
  EXPECT_NE(TPrivat::BuildPurchaseRequest(100, 0, 0).find("\"merchantId\":\"0\""), std::string::npos);

  // Amounts are written in plain decimal with no exponent and no trailing zeros. The sum 0.1 +
  // 0.2, which as a double lies just above 0.3, comes out as "0.3", and -0.0 comes out as "0".
  struct {
    double v;
    const char* text;
  } amounts[] = {
      {1234.5, "1234.5"}, {100, "100"}, {0, "0"}, {-0.0, "0"}, {125.5, "125.5"},
      // As a numeric(15,2) column gives them: the nearest doubles, not the decimals.
      {29 / 100.0, "0.29"}, {123455 / 100.0, "1234.55"}, {0.1 + 0.2, "0.3"},
      {1e-7, "0.0000001"}, {123456789012345.0, "123456789012345"}, {1e15, "1000000000000000"},
      {-12.75, "-12.75"},
  };
  for (const auto& a : amounts) EXPECT_EQ(TPrivat::AmountText(a.v), a.text) << a.v;

  // The expected request for a name that goes out as a ServiceMessage whose msgType carries the
  // name.
  auto service = [](const char* type) {
    return Crlf(std::string("{\n  \"method\":\"ServiceMessage\",\n  \"step\":0,\n  \"params\":{\n    \"msgType\":\"") +
                type + "\"\n  }\n}");
  };
  // The expected request for a name that goes out as a method of its own, with no params.
  auto method = [](const char* m) { return Crlf(std::string("{\n  \"method\":\"") + m + "\",\n  \"step\":0\n}"); };
  struct {
    const char* name;
    std::string want;
  } services[] = {
      {"getLastStatMsgCode", service("getLastStatMsgCode")},
      {"INTERRUPT", service("interrupt")},
      {"getlastresult", service("getLastResult")},
      {"GetLastStatMsgDescription", service("getLastStatMsgDescription")},
      {"GetTerminalInfo", method("GetTerminalInfo")},
      {"readcarddiscount", method("ReadCardDiscount")},
      {"ReadCardBank", method("ReadCardBank")},
      {"GETMERCHANTLIST", method("getMerchantList")},
      {"getMaskList", method("getMaskList")},
      {"identify", ""},
      {"Purchase", ""},
      {"", ""},
  };
  // Names are matched without regard to case and sent in a single spelling. Names the builder does
  // not handle, including "identify", "Purchase" and the empty name, give an empty string.
  for (const auto& s : services) EXPECT_EQ(TPrivat::BuildServiceRequest(s.name), s.want) << s.name;

  // X and Z reports name their method and carry only the merchant, written as a string.
  EXPECT_EQ(TPrivat::BuildReportRequest("Audit", 7),
            Crlf("{\n  \"method\":\"Audit\",\n  \"step\":0,\n  \"params\":{\n    \"merchantId\":\"7\"\n  }\n}"));
  EXPECT_EQ(TPrivat::BuildReportRequest("Verify", 0),
            Crlf("{\n  \"method\":\"Verify\",\n  \"step\":0,\n  \"params\":{\n    \"merchantId\":\"0\"\n  }\n}"));
}

TEST(TerminalRequests, StatusTexts) {
  struct {
    const char* code;
    const char* text;
  } cases[] = {{"0", "Статус невідомий"}, {"3", "Авторизація...."}, {"8", "EMV multi aid\u2019s"},
               {"9", "Очікую картку"},    {"14", "Pin input key pressed"}, {"15", ""},
               {"-1", ""},                {"abc", ""},             {"", ""}, {"3x", ""}};
  // Only whole numbers that have a text of their own map to one. Code 15, -1, letters, an empty
  // code and "3x" all give an empty text. The text for 3 ends in four dots, one more than the
  // handshake's progress title.
  for (const auto& c : cases) EXPECT_EQ(TPrivat::StatusText(c.code), c.text) << c.code;
}

// ---- a purchase ----

TEST_F(Terminal, PurchaseWithStatusesIsConfirmed) {
  // Each Status step answers one status query with the given code, so the client must send two
  // queries before the confirmation arrives.
  FakeTerminal f(WithHandshake({Expect("Purchase"), Status("9"), Status("3"), Reply(PurchaseReply())}));
  Paid r = Pay(f);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, kConfirmText);
  EXPECT_TRUE(r.seen.errors.empty());
  // Two handshake titles, then one title for each status answered, in the order the codes were
  // sent.
  EXPECT_EQ(r.seen.titles,
            (std::vector<std::string>{"Авторизація...", "Авторизація...", "Очікую картку", "Авторизація...."}));
  // The client closes each of the three connections itself rather than leaving the fake to close
  // them.
  EXPECT_EQ(f.ConnectionsClosedByClient(), 3);

  std::vector<Request> reqs = f.Requests();
  // At least the ping, the identify message, the purchase and the two status queries.
  ASSERT_GE(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].conn, 1);
  EXPECT_EQ(reqs[0].bytes, kNul + TPrivat::BuildPingRequest() + kNul + "\r\n");
  EXPECT_EQ(reqs[0].bytes.size(), 46u);
  EXPECT_EQ(reqs[1].conn, 2);
  // Unlike the ping, the identify message starts straight with "{", with no NUL before it.
  EXPECT_EQ(reqs[1].bytes.size(), 95u);
  EXPECT_EQ(reqs[1].bytes.substr(0, 1), "{");
  EXPECT_EQ(reqs[2].conn, 3);
  // The purchase ends in NUL and CR LF but has no leading NUL.
  EXPECT_EQ(reqs[2].bytes, TPrivat::BuildPurchaseRequest(125.5, 0, 12345) + kNul + "\r\n");
  // Everything after the purchase is a status query sent on the same connection.
  for (size_t i = 3; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].conn, 3);
    EXPECT_EQ(reqs[i].bytes, TPrivat::BuildServiceRequest("getLastStatMsgCode") + kNul + "\r\n");
  }

  std::string log = Log();
  // Requests are logged whole, their NULs and line breaks included.
  EXPECT_NE(log.find("\t" + kNul + TPrivat::BuildPingRequest() + kNul + "\r\n"), std::string::npos);
  EXPECT_NE(log.find("\t" + TPrivat::BuildPurchaseRequest(125.5, 0, 12345) + kNul + "\r\n"), std::string::npos);
  // Each reply read is logged after "Get Answer 0", exactly as it came.
  EXPECT_NE(log.find("\tGet Answer 0 " + StatusReply("9") + "\r\n"), std::string::npos);
  // The result text of a payment is logged on its own line after "Payment utf8uncode".
  EXPECT_NE(log.find("\tPayment utf8uncode " + std::string(kConfirmText) + "\r\n"), std::string::npos);
  // The log starts with a date of two, two and four digits, followed by a TAB.
  EXPECT_TRUE(std::regex_search(log, std::regex("^\\d\\d/\\d\\d/\\d{4}\t")));
}

TEST_F(Terminal, PurchaseResults) {
  const std::string confirm = PurchaseReply();
  struct Case {
    std::string name;
    Script third;
    bool ok;
    std::vector<std::pair<std::string, std::string>> errors;
    // The first two titles come from the handshake, so a case lists only the ones after them.
    std::vector<std::string> laterTitles;  // progress after the handshake's two
    // Null means the case expects kConfirmText; it is set only where the result text differs.
    const char* value = nullptr;
  };
  // An error shows its description under the title "Purchase ". A non-blank description fails the
  // purchase even when error is false. A string "False" with a blank description is accepted. A
  // missing error, 1 or 0 is an unknown reply. LastResult 0 ends the purchase with nothing shown,
  // while 2 or a non-number lets it go on. A status code with no text gives an empty title. An
  // Audit reply in the middle is ignored. A BOM arriving in a read of its own spoils the reply
  // that follows it.
  std::vector<Case> cases = {
      {"error true", {Expect("Purchase"), Reply(PurchaseReply("true", "\"Declined\""))}, false,
       {{"Purchase ", "Declined"}}, {}},
      {"error false with a description", {Expect("Purchase"), Reply(PurchaseReply("false", "\"Card expired\""))},
       false, {{"Purchase ", "Card expired"}}, {}},
      {"error \"False\", blank description", {Expect("Purchase"), Reply(PurchaseReply("\"False\"", "\"  \""))},
       true, {}, {}},
      {"error missing", {Expect("Purchase"), Reply("{\"method\":\"Purchase\",\"params\":" + ConfirmParams() + "}")},
       false, {{"Purchase ", "Невідома відповідь терміналу"}}, {}},
      {"error 1", {Expect("Purchase"), Reply(PurchaseReply("1", "\"\""))}, false,
       {{"Purchase ", "Невідома відповідь терміналу"}}, {}},
      {"error 0", {Expect("Purchase"), Reply(PurchaseReply("0", "\"\""))}, false,
       {{"Purchase ", "Невідома відповідь терміналу"}}, {}},
      {"error service message",
       {Expect("Purchase"),
        Reply("{\"method\":\"ServiceMessage\",\"error\":true,\"errorDescription\":\"Busy\",\"params\":{}}")},
       false, {{"Purchase ", "Busy"}}, {}},
      {"LastResult 2 goes on",
       {Expect("Purchase"), Reply(ServiceReply("getLastResult", "\"LastResult\":2")), Pause(kUnit), Reply(confirm)},
       true, {}, {}},
      {"LastResult 0 ends", {Expect("Purchase"), Reply(ServiceReply("getLastResult", "\"LastResult\":0"))}, false,
       {}, {}},
      {"LastResult \"0\" ends", {Expect("Purchase"), Reply(ServiceReply("getLastResult", "\"LastResult\":\"0\""))},
       false, {}, {}},
      {"LastResult not a number goes on",
       {Expect("Purchase"), Reply(ServiceReply("getLastResult", "\"LastResult\":\"x\"")), Pause(kUnit),
        Reply(confirm)},
       true, {}, {}},
      {"device busy", {Expect("Purchase"), Reply(ServiceReply("deviceBusy")), Pause(kUnit), Reply(confirm)}, true,
       {}, {"Термінал зайнятий чимось..."}},
      {"status codes",
       {Expect("Purchase"), Reply(StatusReply("15")), Reply(StatusReply("-1")), Reply(StatusReply("\"3\"")),
        Reply(StatusReply("\"abc\"")), Reply(ServiceReply("getLastStatMsgDescription",
                                                          "\"LastStatMsgDescription\":\"\\u0412\\u0441\\u0435\"")),
        Reply(confirm)},
       true, {}, {"", "", "Авторизація....", "", "Все"}},
      {"Audit reply in the middle",
       {Expect("Purchase"), Reply("{\"method\":\"Audit\",\"error\":true,\"errorDescription\":\"x\"}"), Reply(confirm)},
       true, {}, {}},
      {"a service message with a key twice is dropped",
       {Expect("Purchase"), Reply(ServiceReply("getLastResult", "\"LastResult\":2,\"LastResult\":0")), Pause(kUnit),
        Reply(confirm)},
       true, {}, {}},
      {"a BOM in a read of its own, then a confirmation",
       {Expect("Purchase"), Pieces({"\xEF\xBB\xBF", confirm}, kUnit)}, false, {{"Purchase ", kUnreadable}}, {}},
      {"odd members",
       {Expect("Purchase"),
        Reply(PurchaseReply("false", "null",
                            "{\"rrn\":123,\"approvalCode\":null,\"invoiceNumber\":7.5,\"pan\":\"4111\","
                            "\"issuerName\":true,\"terminalId\":\"T1\"}"))},
       true, {}, {}, "RRN 123| AID | TID 7.5| PAN 4111| IssuerName true| MerchantID | TerminalID T1"},
  };
  // A reply has one reading: a key twice, or anything but blanks before its "{", makes it
  // unreadable, whole or a byte at a time; naming a purchase, it sends the waiter to the terminal.
  std::string params = ConfirmParams();
  // Drops the closing "}" of the params, so that extra members can be appended before the object
  // is closed again.
  params.pop_back();
  // In every one of these replies, if any part is doubtful the whole reply is refused, whether it
  // arrives in one piece or a byte at a time; only leading blanks and junk before a status keep
  // the purchase alive.
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
  } oneWay[] = {
      {"error twice", "{\"method\":\"Purchase\",\"error\":true,\"errorDescription\":\"Declined\",\"params\":" +
                          ConfirmParams() + ",\"error\":false,\"errorDescription\":\"\"}",
       false},
      {"error twice, no description", "{\"method\":\"Purchase\",\"error\":true,\"params\":" + ConfirmParams() +
                                          ",\"errorDescription\":\"\",\"error\":false}",
       false},
      {"method twice", "{\"method\":\"ServiceMessage\",\"method\":\"Purchase\",\"params\":" + ConfirmParams() +
                           ",\"error\":false,\"errorDescription\":\"\"}",
       false},
      {"method twice, in lower case", "{\"method\":\"ServiceMessage\",\"method\":\"PURCHASE\",\"params\":" +
                                          ConfirmParams() + ",\"error\":false,\"errorDescription\":\"\"}",
       false},
      {"amount twice", PurchaseReply("false", "\"\"", params + ",\"amount\":\"0.01\",\"amount\":\"125.5\"}"), false},
      {"a key twice that is not read", PurchaseReply("false", "\"\"", params + ",\"rrn\":\"123\"}"), false},
      {"a BOM first", "\xEF\xBB\xBF" + confirm, false},
      {"a letter first", "x" + confirm, false},
      {"values of no interest first", "[1]{}\"x\" 7 null" + confirm, false},
      // The junk and the status after it make one reply, dropped: the confirmation is the next.
      {"a letter before a status, then a confirmation", "x" + StatusReply("9") + confirm, true},
      {"blanks first", std::string("\0 \r\n\t", 5) + confirm, true},
  };
  // Each case runs twice: once in one write, and once a byte at a time 2 ms apart. This way the
  // reading rules cannot depend on how the bytes were split.
  for (const auto& o : oneWay) {
    std::vector<std::string> bytes;
    for (char ch : o.bytes) bytes.emplace_back(1, ch);
    // A refused reply always shows kUnreadable; an accepted one shows no error.
    const Errors errors = o.ok ? Errors{} : Errors{{"Purchase ", kUnreadable}};
    cases.push_back({std::string(o.name) + ", whole", {Expect("Purchase"), Reply(o.bytes)}, o.ok, errors, {}});
    cases.push_back({std::string(o.name) + ", a byte at a time", {Expect("Purchase"), Pieces(bytes, milliseconds(2))},
                     o.ok, errors, {}});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each case, so requests and connection counts from one case do not carry
    // over into the next.
    FakeTerminal f(WithHandshake(c.third));
    Paid r = Pay(f);
    EXPECT_EQ(r.ok, c.ok);
    // On failure the client must leave the value it was given untouched.
    EXPECT_EQ(r.value, c.ok ? (c.value ? c.value : kConfirmText) : "unchanged");
    EXPECT_EQ(r.seen.errors, c.errors);
    // The min guards against a run whose handshake reported fewer than two titles, where `begin()
    // + 2` would run past the end.
    std::vector<std::string> later(r.seen.titles.begin() + std::min<size_t>(2, r.seen.titles.size()),
                                   r.seen.titles.end());
    EXPECT_EQ(later, c.laterTitles);
    EXPECT_EQ(f.ConnectionsClosedByClient(), 3);
  }
}

TEST_F(Terminal, UnknownServiceMessageIsAnsweredWithAStatusQuery) {
  // The fake waits for a status query before it confirms, so the purchase can only succeed if the
  // unknown service message leads to that query.
  FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(ServiceReply("somethingNew")),
                                Expect("ServiceMessage", "getLastStatMsgCode"), Reply(PurchaseReply())}));
  // A long unit: "at once" and "after a turn" lie seconds apart, whatever the machine's load.
  const milliseconds unit{1000};
  Paid r = Pay(f, 125.5, unit);
  EXPECT_TRUE(r.ok);
  auto reqs = f.Requests();
  auto purchase = Of(reqs, "Purchase"), status = Of(reqs, "getLastStatMsgCode");
  ASSERT_EQ(purchase.size(), 1u);
  ASSERT_EQ(status.size(), 1u);
  // With a 1000 ms unit, the query has to follow the purchase within 4 s. A query sent only after
  // a turn of silence would come later than that.
  EXPECT_LT(status[0].time - purchase[0].time, 4 * unit);  // at once, not after a turn of silence
}

// ---- how replies are put together ----

TEST_F(Terminal, ReplyAssembly) {
  const std::string confirm = PurchaseReply();
  // Splits `s` at ascending offsets: cut("abcdef", {2, 4}) gives "ab", "cd", "ef". An offset
  // beyond the string's size makes substr throw.
  auto cut = [](const std::string& s, std::vector<size_t> at) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t a : at) {
      out.push_back(s.substr(from, a - from));
      from = a;
    }
    out.push_back(s.substr(from));
    return out;
  };
  // A confirmation whose issuer name holds a run of three blanks, so the reply can be cut so that
  // one piece is only blanks.
  const std::string blanksInside =
      PurchaseReply("false", "\"\"",
                    "{\"rrn\":\"1\",\"approvalCode\":\"2\",\"invoiceNumber\":\"3\",\"pan\":\"4\","
                    "\"issuerName\":\"VISA   GOLD\",\"merchant\":\"5\",\"terminalId\":\"6\"}");
  // The position of the three-blank run, where the middle piece of the split begins.
  size_t blanks = blanksInside.find("   ");
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    const char* value;
    std::vector<std::string> laterTitles;
  } cases[] = {
      {"three pieces", cut(confirm, {10, 60}), kConfirmText, {}},
      {"only NUL and CR LF first", {std::string("\0\0\r\n", 4), confirm}, kConfirmText, {}},
      {"NUL CR LF after", {confirm + std::string("\0\r\n", 3)}, kConfirmText, {}},
      {"status and result in one write", {StatusReply("9") + "\r\n" + confirm}, kConfirmText, {"Очікую картку"}},
      {"blank piece inside a string",
       {blanksInside.substr(0, blanks), "   ", blanksInside.substr(blanks + 3)},
       "RRN 1| AID 2| TID 3| PAN 4| IssuerName VISA   GOLD| MerchantID 5| TerminalID 6",
       {}},
      {"raw bytes above 127",
       {PurchaseReply("false", "\"\"",
                      "{\"rrn\":\"1\",\"issuerName\":\"\xD0\x9F\xD0\xB1\",\"terminalId\":\"\xFF\"}")},
       "RRN 1| AID | TID | PAN | IssuerName \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD| MerchantID | TerminalID "
       "\xEF\xBF\xBD",
       {}},
      {"Cyrillic as escapes",
       {PurchaseReply("false", "\"\"", "{\"issuerName\":\"\\u041f\\u0440\\u0438\\u0432\\u0430\\u0442\"}")},
       "RRN | AID | TID | PAN | IssuerName Приват| MerchantID | TerminalID ",
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal f(WithHandshake({Expect("Purchase"), Pieces(c.pieces, kUnit)}));
    // The pieces come a unit apart; the client's turn is twenty of them, so that a loaded machine
    // does not make a late piece look like silence.
    Paid r = Pay(f, 125.5, 4 * kUnit);
    EXPECT_TRUE(r.ok);
    // Pieces of any size, and blanks, NULs or CR LF around a reply, still yield the same result
    // text.
    EXPECT_EQ(r.value, c.value);
    std::vector<std::string> later(r.seen.titles.begin() + std::min<size_t>(2, r.seen.titles.size()),
                                   r.seen.titles.end());
    EXPECT_EQ(later, c.laterTitles);
    // Nothing arrived late enough to need a status query.
    EXPECT_TRUE(Of(f.Requests(), "getLastStatMsgCode").empty());
  }
}

TEST_F(Terminal, SilenceAndJunk) {
  {
    SCOPED_TRACE("silence: a status query every turn");
    // A 100 ms unit, so the 16-unit pause spans several of the client's turns.
    const milliseconds unit{100};
    FakeTerminal f(WithHandshake({Expect("Purchase"), Pause(16 * unit), Reply(PurchaseReply())}));
    Paid r = Pay(f, 125.5, unit);
    EXPECT_TRUE(r.ok);
    auto reqs = f.Requests();
    auto status = Of(reqs, "getLastStatMsgCode");
    // A pause of 16 units leaves room for at least two full turns of silence before the reply
    // arrives.
    ASSERT_GE(status.size(), 2u);
    // Every turn is more than four whole units of silence, so the n-th query went out at least
    // 5n units after the purchase request, which came after the identify reply.
    const auto identified = LastWrite(f, 2);
    // For n = 0 the bound is 5 units (500 ms) after the identify reply; for n = 1 it is 10 units.
    for (size_t n = 0; n < status.size(); ++n) EXPECT_GE(status[n].time - identified, int(5 * (n + 1)) * unit) << n;
    // And none waits much longer than a turn.
    auto prev = Of(reqs, "Purchase").at(0).time;
    for (const auto& s : status) {
      EXPECT_LT(s.time - prev, 10 * unit);
      prev = s.time;
    }
  }
  {
    SCOPED_TRACE("garbage, then a confirmation");
    // The confirmation waits for the status query that follows the garbage's turn: sent together
    // with it, it would be part of one unreadable reply.
    FakeTerminal f(WithHandshake({Expect("Purchase"), Reply("garbage{"), Expect("ServiceMessage", "getLastStatMsgCode"),
                                  Reply(PurchaseReply())}));
    Paid r = Pay(f);
    EXPECT_TRUE(r.ok);
    std::string log = Log();
    // A reply that cannot be parsed is logged twice, once as it was read and once as one that
    // could not be parsed.
    EXPECT_NE(log.find("\tGet Answer 0 garbage{\r\n"), std::string::npos);
    EXPECT_NE(log.find("\tCan not parse 0 garbage{\r\n"), std::string::npos);
  }
  {
    SCOPED_TRACE("half a purchase result, the rest six units later");
    std::string c = PurchaseReply();
    // The cut falls two bytes past the quoted method name, so the first piece already names a
    // purchase but stops short of the result.
    size_t half = c.find("\"Purchase\"") + 12;
    // Six units pass between the two halves.
    FakeTerminal f(WithHandshake({Expect("Purchase"), Pieces({c.substr(0, half), c.substr(half)}, 6 * kUnit)}));
    Paid r = Pay(f);
    EXPECT_TRUE(r.ok);
    EXPECT_NE(Log().find("\tCan not parse 0 " + c.substr(0, half) + "\r\n"), std::string::npos);
  }
  {
    SCOPED_TRACE("half a status, then nothing");
    // The first 30 bytes of a status reply, which are not enough to parse.
    std::string half = StatusReply("9").substr(0, 30);
    FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(half), Expect("ServiceMessage", "getLastStatMsgCode"),
                                  Reply(PurchaseReply())}));
    Paid r = Pay(f);
    EXPECT_TRUE(r.ok);
    EXPECT_NE(Log().find("\tCan not parse 0 " + half + "\r\n"), std::string::npos);
    // Only the handshake's two titles are recorded: the half status gave no progress, and the
    // confirmation that followed gave none either.
    EXPECT_EQ(r.seen.titles.size(), 2u);
  }
}

// ---- the handshake ----

TEST_F(Terminal, Handshake) {
  const Script purchase = {Expect("Purchase"), Reply(PurchaseReply())};
  // Ping errors and unreadable handshake replies end the operation. An error reply that names
  // another method, or an identify error, lets it go on. `connections` is how many connections the
  // fake accepted, which shows how far the client got.
  struct Case {
    const char* name;
    std::vector<Script> scripts;
    bool ok;
    std::vector<std::pair<std::string, std::string>> errors;
    size_t connections;
  } cases[] = {
      {"ping error",
       {{Expect("PingDevice"), Reply("{\"method\":\"pingdevice\",\"error\":\"TRUE\",\"errorDescription\":\"Off\"}")}},
       false, {{"Hello Pos", "Off"}}, 1},
      {"error reply of another method",
       {{Expect("PingDevice"), Reply("{\"method\":\"Other\",\"error\":true,\"errorDescription\":\"x\"}")},
        IdentifyPax(), purchase},
       true, {}, 3},
      {"identify error",
       {PingOk(), {Expect("ServiceMessage", "identify"), Reply(IdentifyReply("", "", true, "No id"))}, purchase},
       true, {{"Hello identify", "No id"}}, 3},
      // A reply that cannot be read is no answer: the waiter reads what a silent terminal gets.
      {"unreadable ping reply", {{Expect("PingDevice"), Reply("}{")}}, false, {{"Timeout", kNoAnswer}}, 1},
      {"unreadable identify reply",
       {PingOk(), {Expect("ServiceMessage", "identify"), Reply("{\"method\":\"identify\",}")}}, false,
       {{"Timeout", kNoAnswer}}, 2},
      {"ping reply nested too deep",
       {{Expect("PingDevice"), Reply(std::string(100000, '[') + std::string(100000, ']'))}}, false,
       {{"Timeout", kNoAnswer}}, 1},
      {"identify reply closed half way",
       {PingOk(), {Expect("ServiceMessage", "identify"), Reply("{\"method\":"), Close()}}, false,
       {{"Connection", "Термінал закрив з'єднання"}}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal f(c.scripts);
    Paid r = Pay(f);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.seen.errors, c.errors);
    // A failed ping means no identify connection follows, and a failed identify means no purchase
    // connection follows.
    EXPECT_EQ(f.Accepts().size(), c.connections);
  }
}

TEST_F(Terminal, SilentPingTimesOut) {
  // The fake reads the ping and never answers.
  FakeTerminal f({{Expect("PingDevice"), Silent()}});
  auto start = std::chrono::steady_clock::now();
  Paid r = Pay(f);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.seen.errors, (std::vector<std::pair<std::string, std::string>>{{"Timeout", "Нема відповіді від терміналу"}}));
  // Measured from before the call: the fake notes the ping only when its own thread gets to run,
  // which on a loaded machine is well after the client started waiting.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 11 * kUnit);
  // More than 11 units but fewer than 30 units: the ping's limit lies between these two bounds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30 * kUnit);
  // After a ping times out, the client does not reconnect.
  EXPECT_EQ(f.Accepts().size(), 1u);
}

TEST_F(Terminal, PauseBeforeTheRequestUnlessPaxA930) {
  // From the identify request to the purchase request: the reply, the reconnection and the pause.
  auto pauseOf = [](FakeTerminal& f) {
    return Of(f.Requests(), "Purchase").at(0).time - Of(f.Requests(), "identify").at(0).time;
  };
  const Script purchase = {Expect("Purchase"), Reply(PurchaseReply())};
  auto identify = [](std::string reply) { return Script{Expect("ServiceMessage", "identify"), Reply(reply)}; };

  // One client carries through all the steps, so each step sees the vendor and model left by the
  // step before.
  TPrivat p;  // one client: model and vendor outlive an operation
  Seen seen;
  std::string value;
  // Long enough that no pause and a pause lie far apart on a loaded machine.
  const milliseconds unit{400};
  // Steps in order. A fresh client with no model pauses. The exempt vendor and model, in lower
  // case, skip the pause. An identify error keeps the model learned before it. A different vendor
  // with the same model pauses again.
  struct Step {
    const char* name;
    std::string reply;
    bool pause;
  } steps[] = {
      {"fresh client, identify error", IdentifyReply("", "", true, "x"), true},
      {"pax A930 in any case", IdentifyReply("pax", "a930"), false},
      {"identify error keeps pax A930", IdentifyReply("Other", "Z", true, "x"), false},
      {"another vendor", IdentifyReply("Ingenico", "A930"), true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    FakeTerminal f({PingOk(), identify(s.reply), purchase});
    Attach(p, f.Port(), seen, unit);
    EXPECT_TRUE(p.PosPurchas(1, 0, 0, 10, value));
    f.Finish();
    if (s.pause) {
      // The pause follows the identify reply, which the fake stamped before writing it.
      EXPECT_GE(Of(f.Requests(), "Purchase").at(0).time - LastWrite(f, 2), 3 * unit);
    } else {
      // Without the pause, the whole span stays under two units.
      EXPECT_LT(pauseOf(f), 2 * unit);
    }
  }
  // Only the last successful identify updates the stored vendor and model, since the error in the
  // third step left them untouched.
  EXPECT_EQ(p.PosVendor, "Ingenico");
  EXPECT_EQ(p.PosModel, "A930");
}

TEST_F(Terminal, ConnectionFailures) {
  int freePort;
  {
    // The fake is destroyed at the end of this block, so its port has no listener when the client
    // tries it.
    FakeTerminal gone({});
    freePort = gone.Port();
  }
  {
    SCOPED_TRACE("no listener");
    TPrivat p;
    Seen seen;
    Attach(p, freePort, seen);
    std::string v;
    EXPECT_FALSE(p.PosPurchas(1, 0, 0, 10, v));
    // The waiter reads words of ours; the system's own go to the log, once.
    EXPECT_EQ(seen.errors,
              (std::vector<std::pair<std::string, std::string>>{{"Connection", "Термінал не приймає з'єднання"}}));
    const std::string log = Log();
    // The log names the address and the system's own error text, while the dialog gets a fixed
    // message of the client's own.
    const std::string line = "\tConnection failed: 127.0.0.1:" + std::to_string(freePort) + " Connection refused\r\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("Connection refused"), log.rfind("Connection refused")) << log;
  }
  {
    SCOPED_TRACE("connection 2 refused");
    // An acceptLimit of 1 stops listening after the ping, so the identify connection is refused.
    FakeTerminal f({PingOk()}, 1);
    TPrivat p;
    Seen seen;
    Attach(p, f.Port(), seen);
    std::string v;
    EXPECT_FALSE(p.PosPurchas(1, 0, 0, 10, v));
    // The refusal is reported first, and then the failed send on the connection that was never
    // made.
    ASSERT_EQ(seen.errors.size(), 2u);
    EXPECT_EQ(seen.errors[0], std::make_pair(std::string("Connection"), std::string("Термінал не приймає з'єднання")));
    EXPECT_EQ(seen.errors[1], std::make_pair(std::string("Send message"), std::string("Немає з'єднання з терміналом")));
  }
  {
    SCOPED_TRACE("terminal 3");
    FakeTerminal f({PingOk()});
    TPrivat p;
    Seen seen;
    Attach(p, f.Port(), seen);
    // Terminal 2 now has an address too, but terminal 3 still has none.
    p.tcpip2 = "127.0.0.1";
    p.ipport2 = f.Port();
    std::string v;
    EXPECT_FALSE(p.PosPurchas(3, 0, 0, 10, v));
    EXPECT_EQ(seen.errors, (Errors{{"Connection", "Адресу терміналу не знайдено"}}));
    // An operation on a terminal without an address fails before any connection is made.
    EXPECT_TRUE(f.Accepts().empty());
  }
  {
    SCOPED_TRACE("reset during the handshake");
    // The fake ends the ping connection with a TCP reset instead of a reply.
    FakeTerminal f({{Expect("PingDevice"), Reset()}});
    Paid r = Pay(f);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.seen.errors, (Errors{{"Connection", "З'єднання з терміналом розірвано"}}));
    EXPECT_NE(Log().find("\tConnection failed: Connection reset by peer\r\n"), std::string::npos) << Log();
  }
  {
    SCOPED_TRACE("no answer to the connection");
    // A listener whose backlog is full leaves further connections waiting on a SYN.
    nettest::Listener l(0);
    // Four clients, each with a 100 ms connect limit, try to fill the listener's queue. Their
    // failures are ignored, because only the client that comes after them is under test.
    std::vector<std::unique_ptr<net::TcpClient>> filling;
    for (int i = 0; i < 4; ++i) {
      filling.push_back(std::make_unique<net::TcpClient>());
      filling.back()->Host = "127.0.0.1";
      filling.back()->Port = l.Port();
      filling.back()->ConnectTimeout = 100;
      try {
        filling.back()->Connect();
      } catch (const net::Error&) {
      }
    }
    TPrivat p;
    Seen seen;
    Attach(p, l.Port(), seen);
    std::string v;
    EXPECT_FALSE(p.PosPurchas(1, 0, 0, 10, v));
    EXPECT_EQ(seen.errors, (Errors{{"Connection", "Термінал не відповідає на з'єднання"}}));
  }
}

// ---- stopping ----

// The waiter taps stop while the terminal waits for the card.
void StopAtWaitingForCard(TPrivat& p, Seen& seen) {
  // Replaces the OnProgress that Attach set, so titles are no longer recorded and the terminal
  // index is no longer checked. Clearing WhileWork asks the client to stop.
  p.OnProgress = [&p, &seen](int, int, const std::string& t, const std::string& m) {
    if (t == "Очікую картку") p.WhileWork = false;
    if (!m.empty()) seen.messages.push_back(m);
  };
}

// The memo line shown when the terminal confirms the stop.
const char* const kStopped = "Платіж зупинено";
// The memo line shown when the terminal confirmed the payment despite the stop, so the purchase
// counts as paid.
const char* const kNotStopped = "Платіж не зупинено: термінал підтвердив оплату";

// The memo lines after the handshake's two.
std::vector<std::string> Later(const std::vector<std::string>& messages) {
  const std::vector<std::string> shake = {"перевірка зв'язку", "ідентифікація"};
  if (messages.size() < 2 || !std::equal(shake.begin(), shake.end(), messages.begin())) return messages;
  return {messages.begin() + 2, messages.end()};
}

TEST_F(Terminal, Stop) {
  // The exact bytes of an interrupt as it goes out.
  const std::string interruptWire = TPrivat::BuildServiceRequest("interrupt") + kNul + "\r\n";
  {
    SCOPED_TRACE("at a status progress: the interrupt, an error answer");
    // Status 9 brings up the card-wait title, which triggers the stop. The fake then requires the
    // interrupt before it answers with a decline.
    FakeTerminal f(WithHandshake({Expect("Purchase"), Status("9"), Expect("ServiceMessage", "interrupt"),
                                  Reply(PurchaseReply("true", "\"Cancelled\""))}));
    TPrivat p;
    Seen seen;
    Attach(p, f.Port(), seen);
    StopAtWaitingForCard(p, seen);
    std::string v = "unchanged";
    EXPECT_FALSE(p.PosPurchas(1, 0, 0, 10, v));
    f.Finish();
    EXPECT_EQ(f.Failures(), std::vector<std::string>{});
    EXPECT_EQ(v, "unchanged");
    // A decline after the interrupt is the stop being confirmed, so no error is shown.
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(Later(seen.messages), std::vector<std::string>{kStopped});
    auto interrupts = Of(f.Requests(), "interrupt");
    ASSERT_EQ(interrupts.size(), 1u);
    // The interrupt goes out on the purchase's own connection, the third.
    EXPECT_EQ(interrupts[0].conn, 3);
    EXPECT_EQ(interrupts[0].bytes, interruptWire);
    EXPECT_NE(Log().find("\tPurchase stopped\r\n"), std::string::npos);
    EXPECT_EQ(f.ConnectionsClosedByClient(), 3);
  }
  // Whatever comes after the interrupt, the end says whether the payment stopped; where it cannot
  // tell, the waiter is sent to the terminal.
  struct {
    const char* name;
    Script after;
    bool ok;
    Errors errors;
    std::vector<std::string> messages;
  } afterInterrupt[] = {
      {"confirmed after the interrupt", {Reply(PurchaseReply())}, true, {}, {kNotStopped}},
      {"a status, then confirmed", {Reply(StatusReply("10")), Pause(kUnit), Reply(PurchaseReply())}, true, {},
       {kNotStopped}},
      {"LastResult 0 after the interrupt", {Reply(ServiceReply("getLastResult", "\"LastResult\":0"))}, false, {},
       {kStopped}},
      {"closed after the interrupt", {Close()}, false, {{"Connection", kLost}}, {}},
      {"junk after the interrupt", {Reply("}}}")}, false, {{"Purchase ", kUnreadable}}, {}},
  };
  // A confirmation after the interrupt, even one that follows a status, means the payment went
  // through. LastResult 0 confirms the stop. A close or junk means the outcome is unknown.
  for (auto& c : afterInterrupt) {
    SCOPED_TRACE(c.name);
    // The shared start of every case: the purchase, one status 9 that triggers the stop, and the
    // interrupt.
    Script third = {Expect("Purchase"), Status("9"), Expect("ServiceMessage", "interrupt")};
    third.insert(third.end(), c.after.begin(), c.after.end());
    FakeTerminal f(WithHandshake(third));
    TPrivat p;
    Seen seen;
    Attach(p, f.Port(), seen);
    StopAtWaitingForCard(p, seen);
    std::string v;
    EXPECT_EQ(p.PosPurchas(1, 0, 0, 10, v), c.ok);
    f.Finish();
    EXPECT_EQ(f.Failures(), std::vector<std::string>{});
    EXPECT_EQ(seen.errors, c.errors);
    EXPECT_EQ(Later(seen.messages), c.messages);
    EXPECT_EQ(Of(f.Requests(), "interrupt").size(), 1u);
    // The single status query is the one before the stop; once the interrupt is sent, no more are
    // sent.
    EXPECT_EQ(Of(f.Requests(), "getLastStatMsgCode").size(), 1u);  // none after the interrupt
    if (c.ok) {
      EXPECT_EQ(v, kConfirmText);
    }
  }
  {
    SCOPED_TRACE("silent after the interrupt: ends when the wait does");
    FakeTerminal f(WithHandshake({Expect("Purchase"), Status("9"), Expect("ServiceMessage", "interrupt"), Silent()}));
    TPrivat p;
    Seen seen;
    Attach(p, f.Port(), seen);
    StopAtWaitingForCard(p, seen);
    std::string v;
    // The client returns only when its wait for an answer to the interrupt has run out.
    EXPECT_FALSE(p.PosPurchas(1, 0, 0, 10, v));
    auto end = std::chrono::steady_clock::now();
    f.Finish();
    auto interrupts = Of(f.Requests(), "interrupt");
    ASSERT_EQ(interrupts.size(), 1u);
    // The interrupt followed the status reply, the last thing the fake wrote.
    EXPECT_GE(end - LastWrite(f, 3), 31 * kUnit);
    EXPECT_LT(end - interrupts[0].time, 50 * kUnit);
    EXPECT_EQ(Of(f.Requests(), "getLastStatMsgCode").size(), 1u);
    // With no answer to the interrupt, the waiter is told the stop was not confirmed and to check
    // the terminal.
    EXPECT_EQ(seen.errors,
              (Errors{{"Purchase ", "Термінал не підтвердив зупинку платежу. Перевірте оплату на терміналі"}}));
  }
  {
    SCOPED_TRACE("at the ping's progress: no purchase request");
    FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(PurchaseReply())}));
    TPrivat p;
    Seen seen;
    Attach(p, f.Port(), seen);
    // Stops at the first progress reported with a maximum of 3, which the case name places at the
    // ping, before any purchase request goes out.
    p.OnProgress = [&](int, int max, const std::string&, const std::string& m) {
      if (max == 3) p.WhileWork = false;
      if (!m.empty()) seen.messages.push_back(m);
    };
    std::string v;
    EXPECT_FALSE(p.PosPurchas(1, 0, 0, 10, v));
    f.Finish();
    // A stop during the handshake sends neither a purchase nor an interrupt.
    EXPECT_TRUE(Of(f.Requests(), "Purchase").empty());
    EXPECT_TRUE(Of(f.Requests(), "interrupt").empty());
    EXPECT_TRUE(seen.errors.empty());
    // Stopping during the handshake still ends with the stopped memo line, and shows no error.
    EXPECT_EQ(seen.messages.back(), kStopped);
  }
  {
    SCOPED_TRACE("through the idle hook while the terminal says nothing");
    // The fake sends nothing after the purchase, so the only way the stop can happen is through
    // the idle hook.
    FakeTerminal f(WithHandshake({Expect("Purchase"), Expect("ServiceMessage", "interrupt"),
                                  Reply(ServiceReply("getLastResult", "\"LastResult\":1"))}));
    TPrivat p;
    Seen seen;
    // A long unit: the stop comes a unit into the silence, and a turn is five.
    const milliseconds unit{400};
    Attach(p, f.Port(), seen, unit);
    // Called while the client waits. Once a unit has passed since the fake stamped the purchase
    // request, it clears WhileWork.
    p.OnIdle = [&] {
      auto purchase = Of(f.Requests(), "Purchase");
      if (!purchase.empty() && std::chrono::steady_clock::now() - purchase[0].time > unit) p.WhileWork = false;
    };
    std::string v;
    EXPECT_FALSE(p.PosPurchas(1, 0, 0, 10, v));
    f.Finish();
    auto interrupts = Of(f.Requests(), "interrupt");
    ASSERT_EQ(interrupts.size(), 1u);
    // The interrupt follows the stop promptly, within four units of the purchase.
    EXPECT_LT(interrupts[0].time - Of(f.Requests(), "Purchase").at(0).time, 4 * unit);
    // The stop came before a turn was over, so no status query was sent.
    EXPECT_TRUE(Of(f.Requests(), "getLastStatMsgCode").empty());
  }
}

// ---- a link that breaks ----

TEST_F(Terminal, BrokenLink) {
  std::string confirm = PurchaseReply();
  struct {
    const char* name;
    Script third;
    bool ok;
    const char* logged;
  } cases[] = {
      {"closed after the request", {Expect("Purchase"), Close()}, false, "Connection lost Connection closed by peer"},
      {"closed in the middle of a reply", {Expect("Purchase"), Reply(confirm.substr(0, 40)), Close()}, false,
       "Connection lost Connection closed by peer"},
      {"reset", {Expect("Purchase"), Pause(kUnit), Reset()}, false, "Connection lost Connection reset by peer"},
      {"confirmed and closed at once", {Expect("Purchase"), Reply(StatusReply("3") + confirm), Close()}, true, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal f(WithHandshake(c.third));
    Paid r = Pay(f);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value, kConfirmText);
      EXPECT_TRUE(r.seen.errors.empty());
    } else {
      EXPECT_EQ(r.seen.errors, (std::vector<std::pair<std::string, std::string>>{{"Connection", kLost}}));
      EXPECT_NE(Log().find(std::string("\t") + c.logged + "\r\n"), std::string::npos) << Log();
    }
  }
}

// ---- a hostile terminal ----

namespace {

const char* const kIncomplete = "Відповідь терміналу надійшла не повністю. Перевірте оплату на терміналі";

// A confirmation whose "params" carry a member `pad` of `size` bytes: the head and the tail.
std::pair<std::string, std::string> PaddedConfirmation() {
  // Opens the params for a "pad" member. The head leaves that string open and the tail closes it
  // along with the whole reply.
  std::string params = ConfirmParams();
  params.pop_back();
  return {"{\"method\":\"Purchase\",\"step\":0,\"params\":" + params + ",\"pad\":\"",
          "\"},\"error\":false,\"errorDescription\":\"\"}"};
}

}  // namespace

TEST_F(Terminal, NestingIsRefusedOnTheTerminalPath) {
  // Nesting from 65 levels up to a million, which is far beyond what recursive parsing could take.
  for (size_t levels : {size_t(65), size_t(100000), size_t(1000000)}) {
    SCOPED_TRACE(levels);
    // A single JSON value, nested arrays `levels` deep.
    const std::string deep = DeepArray(levels);
    {
      SCOPED_TRACE("the ping's reply");
      FakeTerminal f({{Expect("PingDevice"), Reply(deep)}});
      Paid r = Pay(f);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.seen.errors, (Errors{{"Timeout", kNoAnswer}}));
    }
    {
      SCOPED_TRACE("a value of its own in the purchase: dropped, the purchase goes on");
      const std::string declined = PurchaseReply("true", "\"Declined\"");
      // The decline comes once the client, having dropped the value, asks after a turn of silence:
      // arriving together with it, the decline would share its fate, however slow the machine.
      // Unless the value is more than a reply may take: then the purchase cannot tell what came.
      const bool overCap = deep.size() > TPrivat::kMaxReply;
      // Below the cap, the decline waits for the client's status query. Over it, the decline
      // follows after a pause and is lost together with the oversized reply.
      FakeTerminal f(WithHandshake(
          overCap ? Script{Expect("Purchase"), Reply(deep), Pause(2 * kUnit), Reply(declined)}
                  : Script{Expect("Purchase"), Reply(deep), Expect("ServiceMessage", "getLastStatMsgCode"), Reply(declined)}));
      Paid r = Pay(f);
      EXPECT_FALSE(r.ok);
      const Errors want = overCap ? Errors{{"Purchase ", kUnreadable}} : Errors{{"Purchase ", "Declined"}};
      EXPECT_EQ(r.seen.errors, want);
    }
    {
      SCOPED_TRACE("inside a purchase result, which may have been a confirmation");
      FakeTerminal f(WithHandshake(
          {Expect("Purchase"), Reply("{\"method\":\"Purchase\",\"step\":0,\"error\":false,\"params\":" + deep + "}")}));
      Paid r = Pay(f);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.value, "unchanged");
      EXPECT_EQ(r.seen.errors, (Errors{{"Purchase ", kUnreadable}}));
    }
  }
  // The log holds every piece cut short.
  std::istringstream in(Log());
  // Long log lines are cut to kLogPiece bytes, plus room for the date and the note of the full
  // length.
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), TPrivat::kLogPiece + 64);
}

TEST_F(Terminal, EndlessAndHugeRepliesEndThePurchaseAndSendTheWaiterToTheTerminal) {
  // `head` and `tail` wrap a pad of any size into a valid confirmation.
  auto [head, tail] = PaddedConfirmation();
  struct Case {
    const char* name;
    Script third;
  } cases[] = {
      {"NUL bytes without end", {Expect("Purchase"), Repeat(std::string(1, '\0'), -1)}},
      {"line ends without end", {Expect("Purchase"), Repeat("\r\n", -1)}},
      {"a string that never closes", {Expect("Purchase"), Reply(head), Repeat("a", -1)}},
      {"a confirmation of 50 MB", {Expect("Purchase"), Reply(head), Repeat("x", 50 << 20), Reply(tail)}},
      {"values without end", {Expect("Purchase"), Repeat("[", -1)}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no log file, so the size check covers that case alone.
    std::filesystem::remove(dir_ + "/server.log");
    FakeTerminal f(WithHandshake(c.third));
    // Taken after the fake is built, so the growth counts only what the purchase holds.
    MemoryWatch memory;
    auto start = std::chrono::steady_clock::now();
    Paid r = Pay(f);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "unchanged");
    EXPECT_EQ(r.seen.errors, (Errors{{"Purchase ", kUnreadable}}));
    EXPECT_LT(memory.GrowthKiB(), MemoryWatch::BoundKiB());
    // The client stops reading before the fake reaches its own cap, so the bound comes from the
    // client and not from the fake.
    EXPECT_LT(f.BytesSent(), kRepeatCap);
    // The log stays within its budget, plus a few cut pieces.
    EXPECT_LT(Log().size(), TPrivat::kLogBudget + 16 * TPrivat::kLogPiece);
  }
}

TEST_F(Terminal, ALongRunOfRepliesKeepsTheLogBounded) {
  // "[" then "1," 5000 times then "x" makes 10,002 bytes that never parse, and too many to log
  // whole.
  std::string junk = "[";
  for (int i = 0; i < 5000; ++i) junk += "1,";
  junk += "x";
  // A reply that cannot be read, then (once the client has asked after it) more readable ones than
  // the log takes, then the link closes.
  FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(junk), Expect("ServiceMessage", "getLastStatMsgCode"),
                                Repeat(StatusReply("9"), 4000), Pause(kUnit), Close()}));
  Paid r = Pay(f);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.seen.errors, (Errors{{"Connection", kLost}}));
  const std::string log = Log();
  EXPECT_LT(log.size(), TPrivat::kLogBudget + 16 * TPrivat::kLogPiece);
  // Once the budget is spent, a note records that the limit was reached, and the lines after it
  // are dropped.
  EXPECT_NE(log.find("Log limit of the operation reached"), std::string::npos);
  // The line is cut where the log's piece ends, its whole length noted.
  const std::string line = "Get Answer 0 " + junk;
  EXPECT_NE(log.find("\t" + line.substr(0, TPrivat::kLogPiece) + " ... (" + std::to_string(line.size()) + " bytes)\r\n"),
            std::string::npos)
      << log.substr(0, 6000);
  // The lines that tell how it ended are there all the same.
  EXPECT_NE(log.find("\tConnection lost Connection closed by peer\r\n"), std::string::npos);
}

TEST_F(Terminal, StopIsTakenAtOnceWhileATerminalFloods) {
  // Slow enough that the reply cap is far off when the waiter stops.
  FakeTerminal f(WithHandshake({Expect("Purchase"), Repeat(std::string(1024, '\0'), -1, milliseconds(10))}));
  TPrivat p;
  Seen seen;
  Attach(p, f.Port(), seen);
  // The default time point means the stop has not yet been asked for, so the hook stops the client
  // only once.
  std::chrono::steady_clock::time_point asked{};
  p.OnIdle = [&] {
    auto purchase = Of(f.Requests(), "Purchase");
    // The stop comes two units after the fake stamped the purchase request.
    if (asked == decltype(asked){} && !purchase.empty() && std::chrono::steady_clock::now() - purchase[0].time > 2 * kUnit) {
      asked = std::chrono::steady_clock::now();
      p.WhileWork = false;
    }
  };
  std::string v;
  EXPECT_FALSE(p.PosPurchas(1, 0, 0, 10, v));
  auto end = std::chrono::steady_clock::now();
  f.Finish();
  auto interrupts = Of(f.Requests(), "interrupt");
  ASSERT_EQ(interrupts.size(), 1u);
  // The flood must not hold up the interrupt; it goes out within a second of the stop.
  EXPECT_LT(interrupts[0].time - asked, std::chrono::seconds(1));
  // InterruptWait is counted in units, so this bounds the whole wait for the interrupt's answer,
  // with two units and a second to spare.
  EXPECT_LT(end - asked, (p.Times.InterruptWait + 2) * kUnit + std::chrono::seconds(1));
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0].first, "Purchase ");
  EXPECT_NE(seen.errors[0].second.find("Перевірте оплату на терміналі"), std::string::npos);
}

TEST_F(Terminal, HalfAReplyThenSilenceEndsWithinTheLimits) {
  const std::string c = PurchaseReply();
  // The reply up to its params, which already names a purchase result.
  const std::string half = c.substr(0, c.find("\"params\""));
  struct {
    const char* name;
    Script third;
  } cases[] = {
      {"the link stays open", {Expect("Purchase"), Reply(half), Silent()}},
      {"bytes still come for a while", {Expect("Purchase"), Pieces({half, "\"par", "ams\":"}, 3 * kUnit), Silent()}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    FakeTerminal f(WithHandshake(k.third));
    Paid r = Pay(f);
    EXPECT_FALSE(r.ok);
    // A purchase result that never finishes gets its own message, separate from the unreadable
    // one.
    EXPECT_EQ(r.seen.errors, (Errors{{"Purchase ", kIncomplete}}));
    // No status query goes out while the purchase result is on its way.
    EXPECT_TRUE(Of(f.Requests(), "getLastStatMsgCode").empty());
    // From the last piece the fake began to write: a turn of silence, then the rest's own limit,
    // more than 4 and 10 whole units.
    const auto last = LastWrite(f, 3);
    // The lower bound adds the turn (more than 4 units) to the rest's limit (more than 10 units).
    EXPECT_GE(std::chrono::steady_clock::now() - last, 14 * kUnit);
    EXPECT_LT(std::chrono::steady_clock::now() - last, 40 * kUnit);
  }
}

// A client held up longer than its limits (a loaded machine) finds the rest of a reply waiting for
// it: bytes that came while it was away are no silence.
TEST_F(Terminal, TheRestOfAReplyWaitingForAClientThatWasHeldUpIsTaken) {
  const std::string c = PurchaseReply();
  // Cut before the head tells that it is a purchase result.
  const size_t half = c.find("Purchase") + 3;
  FakeTerminal f(WithHandshake({Expect("Purchase"), Pieces({c.substr(0, half), c.substr(half)}, kUnit)}));
  TPrivat p;
  Seen seen;
  Attach(p, f.Port(), seen);
  // Set once the hook has held the client up, so it does so only once.
  bool held = false;
  Clock::time_point back{};
  p.OnIdle = [&] {
    // Had the rest been lost, the waiter would stop in the end.
    if (held && Clock::now() - back > 20 * kUnit) p.WhileWork = false;
    // The hold begins only after the purchase went out and the client has begun a reply, meaning
    // something other than blanks is in PosAnswer1.
    if (held || Of(f.Requests(), "Purchase").empty() || IsBlankText(p.PosAnswer1)) return;
    held = true;
    // Once the rest is on its way, the client is away for longer than a turn and the rest's limit.
    for (int i = 0; i < 1000; ++i) {
      size_t pieces = 0;
      for (const auto& w : f.Writes()) pieces += w.conn == 3;
      if (pieces == 2) break;
      std::this_thread::sleep_for(milliseconds(10));
    }
    // While the client sleeps here, the rest of the reply sits unread, for longer than a turn and
    // the rest's limit together.
    std::this_thread::sleep_for(20 * kUnit);
    back = Clock::now();
  };
  std::string v;
  EXPECT_TRUE(p.PosPurchas(1, 0, 0, 10, v));
  f.Finish();
  EXPECT_TRUE(held);
  EXPECT_EQ(v, kConfirmText);
  EXPECT_TRUE(seen.errors.empty());
}

TEST_F(Terminal, AConfirmationOfAnotherAmountIsNoPayment) {
  // Builds a confirmation with extra members appended to params, or with members in `top` placed
  // before params.
  auto with = [](const std::string& params, const std::string& top = "") {
    std::string p = ConfirmParams();
    p.pop_back();
    return "{\"method\":\"Purchase\",\"step\":0," + top + "\"params\":" + p + params +
           "},\"error\":false,\"errorDescription\":\"\"}";
  };
  struct {
    // Amounts are compared in whole kopecks: "125.50" and 125.5 match 125.5, and null, blank or
    // missing amounts are accepted. Anything else fails and is named as it came. An object is
    // named as an empty text.
    const char* name;
    std::string reply;
    bool ok;
    const char* named;  // logged as confirmed
  } cases[] = {
      {"0.01 for 125.50", with(",\"amount\":\"0.01\""), false, "0.01"},
      {"the amount in kopecks", with(",\"amount\":\"12550\""), false, "12550"},
      {"a number", with(",\"amount\":1.25"), false, "1.25"},
      {"not a number", with(",\"amount\":\"abc\""), false, "abc"},
      {"an object", with(",\"amount\":{}"), false, ""},
      {"named outside params", with("", "\"amount\":\"1\","), false, "1"},
      {"the same, as text", with(",\"amount\":\"125.50\""), true, nullptr},
      {"the same, as a number", with(",\"amount\":125.5"), true, nullptr},
      {"null", with(",\"amount\":null"), true, nullptr},
      {"blank", with(",\"amount\":\" \""), true, nullptr},
      {"none", with(""), true, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no log, so the absence of "Payment utf8uncode" refers to this case
    // only.
    std::filesystem::remove(dir_ + "/server.log");
    FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(c.reply)}));
    Paid r = Pay(f, 125.5);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value, kConfirmText);
      EXPECT_TRUE(r.seen.errors.empty());
    } else {
      EXPECT_EQ(r.value, "unchanged");
      // The waiter sees the amount the terminal confirmed next to the one the client asked for.
      EXPECT_EQ(r.seen.errors, (Errors{{"Purchase ", std::string("Термінал підтвердив іншу суму: ") + c.named +
                                                        " замість 125.5. Перевірте оплату на терміналі"}}));
      EXPECT_NE(Log().find(std::string("\tAmount differs: asked 125.5, confirmed ") + c.named + "\r\n"),
                std::string::npos)
          << Log();
      // A confirmation of another amount is never logged as a payment.
      EXPECT_EQ(Log().find("Payment utf8uncode"), std::string::npos);
    }
  }
}

TEST_F(Terminal, BankTextsLoseControlCharactersAndKeepValidText) {
  const std::string reply = PurchaseReply(
      "false", "\"\"",
      "{\"rrn\":\"1\\u00002\",\"approvalCode\":\"a\\tb\\nc\\r\",\"invoiceNumber\":\"\\u001b[31m7\",\"pan\":\"\\u007f4\\u0085\","
      "\"issuerName\":\"\xFFVISA\\u2028\",\"merchant\":\"\\u0412\\u0441\\u0435\",\"terminalId\":\"\\ud83d\\ude00\"}");
  FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(reply)}));
  Paid r = Pay(f);
  EXPECT_TRUE(r.ok);
  // NUL, TAB, LF, CR, ESC, DEL and U+0085 are dropped. The raw byte FF becomes U+FFFD. U+2028 is
  // kept, and the surrogate pair joins into a single character.
  EXPECT_EQ(r.value,
            "RRN 12| AID abc| TID [31m7| PAN 4| IssuerName \xEF\xBF\xBDVISA\u2028| MerchantID Все| TerminalID \U0001F600");
  // No NUL is left, either from an escape or from a raw byte.
  EXPECT_EQ(r.value.find('\0'), std::string::npos);
  // A terminal's text shown to the waiter is cleaned and kept short as well.
  FakeTerminal d(WithHandshake(
      {Expect("Purchase"), Reply(PurchaseReply("true", "\"No\\u0000 " + std::string(1000, 'x') + "\""))}));
  Paid declined = Pay(d);
  ASSERT_EQ(declined.seen.errors.size(), 1u);
  // The NUL is dropped, leaving "No " (3 characters). Then 197 x's fill the text to 200
  // characters, and an ellipsis marks the cut.
  EXPECT_EQ(declined.seen.errors[0].second, "No " + std::string(197, 'x') + "\u2026");
}

TEST_F(Terminal, WhatHeldAgainstAHostileTerminal) {
  const std::string confirm = PurchaseReply();
  {
    SCOPED_TRACE("two confirmations in one write pay once");
    FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(confirm + confirm)}));
    Paid r = Pay(f);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, kConfirmText);
    size_t payments = 0;
    // Counts every "Payment utf8uncode" in the log. Starting each search one past the last match
    // keeps a match from being counted twice.
    for (size_t at = 0; (at = Log().find("Payment utf8uncode", at)) != std::string::npos; ++at) ++payments;
    // The second confirmation in the same write does not pay again.
    EXPECT_EQ(payments, 1u);
  }
  {
    SCOPED_TRACE("a trickled confirmation, a byte at a time");
    std::vector<std::string> bytes;
    for (char ch : confirm) bytes.emplace_back(1, ch);
    // About 10 ms between bytes. Each byte on its own is far less than a turn of silence.
    FakeTerminal f(WithHandshake({Expect("Purchase"), Pieces(bytes, milliseconds(10))}));
    Paid r = Pay(f);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, kConfirmText);
  }
  {
    SCOPED_TRACE("a reset half way through a confirmation");
    // The reset comes after half a confirmation, so nothing was paid and the link counts as lost.
    FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(confirm.substr(0, confirm.size() / 2)), Reset()}));
    Paid r = Pay(f);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.seen.errors, (Errors{{"Connection", kLost}}));
  }
}

// ---- X and Z reports ----

TEST_F(Terminal, Reports) {
  {
    SCOPED_TRACE("X report with a receipt");
    FakeTerminal f(WithHandshake(
        {Expect("Audit"),
         Reply("{\"method\":\"Audit\",\"error\":false,\"errorDescription\":\"\",\"params\":{\"receipt\":\"Total 5\"}}")}));
    TPrivat p;
    Seen seen;
    Attach(p, f.Port(), seen);
    // The merchant 7 reaches the Audit request as its merchantId.
    EXPECT_TRUE(p.PosXReport(1, 7));
    f.Finish();
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(Of(f.Requests(), "Audit").at(0).bytes, TPrivat::BuildReportRequest("Audit", 7) + kNul + "\r\n");
    // The receipt from the report is logged after "Report utf8uncode".
    EXPECT_NE(Log().find("\tReport utf8uncode Total 5\r\n"), std::string::npos);
    EXPECT_EQ(f.ConnectionsClosedByClient(), 3);
  }
  // Report errors show the description under a title of their own. The string "true" counts as an
  // error just as the literal true does.
  struct {
    const char* name;
    bool x;
    std::string reply;
    std::pair<std::string, std::string> error;
  } errors[] = {
      {"X report error", true, "{\"method\":\"Audit\",\"error\":true,\"errorDescription\":\"No paper\"}",
       {"X-Report", "No paper"}},
      {"Z report error", false, "{\"method\":\"Verify\",\"error\":\"true\",\"errorDescription\":\"Shift\"}",
       {"Z-Report", "Shift"}},
  };
  for (auto& c : errors) {
    SCOPED_TRACE(c.name);
    FakeTerminal f(WithHandshake({Expect(c.x ? "Audit" : "Verify"), Reply(c.reply)}));
    TPrivat p;
    Seen seen;
    Attach(p, f.Port(), seen);
    EXPECT_FALSE(c.x ? p.PosXReport(1, 0) : p.PosZReport(1, 0));
    EXPECT_EQ(seen.errors, (std::vector<std::pair<std::string, std::string>>{c.error}));
  }
  {
    SCOPED_TRACE("silent Verify");
    FakeTerminal f(WithHandshake({Expect("Verify"), Silent()}));
    TPrivat p;
    Seen seen;
    // A 20 ms unit keeps a wait of more than a hundred units short.
    const milliseconds unit{20};  // a hundred of them
    Attach(p, f.Port(), seen, unit);
    EXPECT_FALSE(p.PosZReport(1, 0));
    auto end = std::chrono::steady_clock::now();
    f.Finish();
    EXPECT_EQ(seen.errors, (std::vector<std::pair<std::string, std::string>>{{"Timeout", "Нема відповіді від терміналу"}}));
    // The request followed the identify reply, the last thing the fake wrote.
    EXPECT_GE(end - LastWrite(f, 2), 101 * unit);
  }
}

// ---- the log ----

TEST_F(Terminal, UnwritableLogDoesNotStopAPayment) {
  // A directory stands where the log file should be, so the log cannot be written.
  std::filesystem::create_directories(dir_ + "/server.log");
  FakeTerminal f(WithHandshake({Expect("Purchase"), Reply(PurchaseReply())}));
  Paid r = Pay(f);
  // A failure to write the log does not affect the payment.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, kConfirmText);
}

TEST_F(Terminal, TwoClientsPayAtOnce) {
  FakeTerminal f1(WithHandshake({Expect("Purchase"), Status("9"), Reply(PurchaseReply())}));
  FakeTerminal f2(WithHandshake({Expect("Purchase"), Status("4"), Reply(PurchaseReply())}));
  Paid r1, r2;
  // Each thread writes only its own Paid, and both clients share one log.
  std::thread t1([&] { r1 = Pay(f1, 10); });
  std::thread t2([&] { r2 = Pay(f2, 20); });
  t1.join();
  t2.join();
  EXPECT_TRUE(r1.ok);
  EXPECT_TRUE(r2.ok);
  std::string log = Log();
  size_t payments = 0;
  std::istringstream in(log);
  std::string line;
  // A logged request runs over several lines; every other line starts with the date and a TAB.
  std::regex whole("^(\\d\\d/\\d\\d/\\d{4}\t.*|  .*|\\}\\x00?)$");
  while (std::getline(in, line)) {
    // Lines end in CR LF. getline splits at the LF, so every line must still end in a CR.
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    if (line.find("\tPayment utf8uncode " + std::string(kConfirmText)) != std::string::npos) ++payments;
  }
  // Each client logs its own payment once.
  EXPECT_EQ(payments, 2u);
}

// ---- random cuts ----

TEST_F(Terminal, RandomlyCutReplies) {
  // A fixed seed makes every run cut and order the replies in the same way.
  std::mt19937 rng(20261214);
  const std::string noise[] = {std::string("\0", 1), " ", "\r\n", std::string("\0\r\n", 3), "  \r\n\r\n"};
  const std::string filler[] = {"{}", "{\"params\":[1]}", "{\"method\":\"Audit\",\"error\":false}", StatusReply("9"),
                                ServiceReply("deviceBusy"), ServiceReply("getLastResult", "\"LastResult\":2")};
  const std::string endings[] = {PurchaseReply(), PurchaseReply("true", "\"Declined\""),
                                 ServiceReply("getLastResult", "\"LastResult\":0")};
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // Only ending 0, the confirmation, pays; a decline or LastResult 0 ends the purchase without
    // paying.
    int ending = static_cast<int>(rng() % 3);
    std::string stream;
    // Up to three pairs of noise and a reply that the client passes over, before the ending.
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
      stream += noise[rng() % 5];
      stream += filler[rng() % 6];
    }
    stream += noise[rng() % 5] + endings[ending] + noise[rng() % 5];
    std::vector<std::string> pieces;
    size_t from = 0;
    while (from < stream.size()) {
      // Pieces of 1 to 40 bytes, cutting anywhere, including inside escapes and across the borders
      // between replies.
      size_t len = 1 + rng() % 40;
      pieces.push_back(stream.substr(from, len));
      from += len;
    }
    // A gap of 0 to 2 ms between pieces, well under a turn.
    FakeTerminal f(WithHandshake({Expect("Purchase"), Pieces(pieces, milliseconds(rng() % 3))}));
    Paid r = Pay(f);
    std::string errors;
    for (const auto& e : r.seen.errors) errors += e.first + ": " + e.second + "\n";
    EXPECT_EQ(r.ok, ending == 0) << stream << "\n" << errors;
    EXPECT_EQ(f.ConnectionsClosedByClient(), 3) << errors << f.Accepts().size() << " accepted";
  }
}

// ---- fuzzed replies ----

namespace {

// The bytes as the client receives them: every byte above 127 a U+FFFD.
std::string AsReceived(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // Bytes below 128 pass as they are. Any other byte becomes the three bytes EF BF BD, so
    // "\xD0\x9F" becomes six bytes.
    if (c < 0x80) out += static_cast<char>(c);
    else out += "\xEF\xBF\xBD";
  }
  return out;
}

// A member as the client takes it as text.
std::string MemberText(const nlohmann::json& o, const char* name) {
  // Strings come back as they are. Booleans become "true" or "false", and numbers become their
  // JSON text, so 7.5 gives "7.5". Null, objects, arrays and missing members give "".
  if (!o.is_object() || !o.contains(name)) return "";
  const nlohmann::json& v = o[name];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return v.dump();
  return "";
}

std::string NoControls(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Compares in hundredths: "125.50" gives 12550, which matches 125.5. "12550" gives 1255000, which
// does not.
bool AmountFits(const nlohmann::json& holder, double amount) {
  // A missing or null amount fits.
  if (!holder.is_object() || !holder.contains("amount") || holder["amount"].is_null()) return true;
  const nlohmann::json& a = holder["amount"];
  std::string t = MemberText(holder, "amount");
  // A string of blanks fits, but a blank that is not a string does not reach this line.
  if (a.is_string() && t.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  try {
    size_t used = 0;
    // stod throws on "" or "abc", and also on "1e999", which is out of range. Each of these is a
    // mismatch.
    double v = std::stod(t, &used);
    // `used` must cover the whole text, so "10x" does not fit.
    return used == t.size() && std::llround(v * 100) == std::llround(amount * 100);
  } catch (...) {
    return false;
  }
}

// The result texts of every value in `stream` that confirms a purchase of `amount`, found without
// the client's reader: at each "{" the JSON library takes the value that starts there.
std::vector<std::string> ConfirmationsIn(const std::string& stream, double amount) {
  std::vector<std::string> texts;
  // Every "{" is tried, including those inside other values and strings, so this can find more
  // than the client accepts. The test checks only that a payment the client made is among them.
  for (size_t i = 0; (i = stream.find('{', i)) != std::string::npos; ++i) {
    std::istringstream in(stream.substr(i));
    nlohmann::json j;
    try {
      in >> j;
    } catch (...) {
      // Text that does not parse from this "{" onward is skipped.
      continue;
    }
    if (!j.is_object()) continue;
    std::string method = MemberText(j, "method"), error = MemberText(j, "error");
    for (auto& ch : method) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (auto& ch : error) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string desc = MemberText(j, "errorDescription");
    // The checks are the method "purchase" and the error "false", both without regard to case, and
    // a description made only of blanks and NULs.
    if (method != "purchase" || error != "false" || desc.find_first_not_of(std::string(" \t\r\n\0", 5)) != std::string::npos)
      continue;
    // A reply without params gives null, and null fits any amount.
    const nlohmann::json params = j.contains("params") ? j["params"] : nlohmann::json();
    // An amount inside params and one at the top level must both fit.
    if (!AmountFits(params, amount) || !AmountFits(j, amount)) continue;
    std::string text;
    const char* labels[][2] = {{"RRN ", "rrn"},           {"| AID ", "approvalCode"},   {"| TID ", "invoiceNumber"},
                               {"| PAN ", "pan"},         {"| IssuerName ", "issuerName"}, {"| MerchantID ", "merchant"},
                               {"| TerminalID ", "terminalId"}};
    // Each member's text without control bytes, in the label order the client uses.
    for (auto& l : labels) text += l[0] + NoControls(MemberText(params, l[1]));
    texts.push_back(text);
  }
  return texts;
}

std::string Mutate(std::string s, std::mt19937& rng) {
  // Pieces that break JSON or tempt the reader: quotes, brackets, escapes, a lone surrogate, raw
  // high bytes, an overflowing number and the head of a purchase.
  static const std::string tokens[] = {std::string(1, '\0'), "\"", "{", "}", "[", "]", ",", ":", "\\", "\\u0000",
                                       "\xFF", "\xD0", "null", "1e400", "\"Purchase\"", "{\"method\":\"Purchase\"",
                                       " ", "\r\n", "\\ud800", "true", "0"};
  static const std::string numbers[] = {"0.01", "-1", "1e999", "12550", "10", "10.00", "2", "0", "99999999999999999999"};
  // A place in 0..size inclusive, so an insert can land at the very end.
  auto pos = [&](size_t size) { return size == 0 ? 0 : static_cast<size_t>(rng() % (size + 1)); };
  // One to three mutations in a row, each one chosen from ten kinds.
  for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
    switch (rng() % 10) {
      case 0:
        // Overwrites one byte with a random byte.
        if (!s.empty()) s[rng() % s.size()] = static_cast<char>(rng() % 256);
        break;
      case 1:
        s.insert(pos(s.size()), tokens[rng() % std::size(tokens)]);
        break;
      case 2:
        // Erases 1 to 8 bytes. erase stops at the end of the string.
        if (!s.empty()) s.erase(rng() % s.size(), 1 + rng() % 8);
        break;
      case 3:
        if (!s.empty()) {
          size_t from = rng() % s.size();
          // Copies a slice of up to 16 bytes and inserts it somewhere else, which can repeat a
          // member.
          std::string part = s.substr(from, 1 + rng() % 16);
          s.insert(pos(s.size()), part);
        }
        break;
      case 4:
        // Cuts the text short, sometimes down to nothing.
        s.resize(pos(s.size()));
        break;
      case 5: {
        // Turns the first "false" into "true", or the first "true" into "false", which can flip a
        // result between error and success.
        size_t f = s.find("false"), t = s.find("true");
        if (f != std::string::npos && (t == std::string::npos || rng() % 2)) s.replace(f, 5, "true");
        else if (t != std::string::npos) s.replace(t, 4, "false");
        break;
      }
      case 6:
        // Swaps the case of up to 11 letters in a row, which tests how method and error names are
        // matched.
        if (!s.empty())
          for (size_t i = rng() % s.size(), e = std::min(s.size(), i + rng() % 12); i < e; ++i)
            s[i] = static_cast<char>(std::isupper(static_cast<unsigned char>(s[i])) ? std::tolower(s[i]) : std::toupper(s[i]));
        break;
      case 7: {
        // Wraps the text in up to 119 pairs of brackets, so the reply is no longer an object.
        size_t k = rng() % 120;
        s = std::string(k, '[') + s + std::string(k, ']');
        break;
      }
      case 8: {
        // Replaces a digit at or after a random place with a number text.
        size_t d = s.find_first_of("0123456789", rng() % (s.size() + 1));
        if (d != std::string::npos) s.replace(d, 1, numbers[rng() % std::size(numbers)]);
        break;
      }
      case 9: {
        // Inserts an amount as the first member of params, just after its "{". Most of the numbers
        // do not match 10.
        size_t p = s.find("\"params\":{");
        if (p != std::string::npos) s.insert(p + 10, "\"amount\":\"" + numbers[rng() % std::size(numbers)] + "\",");
        break;
      }
    }
  }
  return s;
}

struct FuzzCase {
  std::vector<Script> scripts;
  std::string purchaseStream;  // what the terminal sends after the purchase request
};

FuzzCase MakeFuzzCase(std::mt19937& rng) {
  const std::string busy[] = {StatusReply("9"), ServiceReply("deviceBusy"), ServiceReply("getLastResult", "\"LastResult\":2"),
                              ServiceReply("getLastStatMsgDescription", "\"LastStatMsgDescription\":\"x\""),
                              "{\"method\":\"Audit\",\"error\":false}", ServiceReply("other")};
  // The amount "10" at the start of params matches the 10 the fuzz test pays, so this final is
  // still a confirmation.
  std::string amountNamed = ConfirmParams();
  amountNamed.insert(1, "\"amount\":\"10\",");
  const std::string finals[] = {PurchaseReply(), PurchaseReply("true", "\"Declined\""),
                                ServiceReply("getLastResult", "\"LastResult\":0"), PurchaseReply("false", "\"\"", amountNamed),
                                PurchaseReply("\"False\"", "\" \"")};
  const std::string noise[] = {"", std::string(1, '\0'), "\r\n", std::string("\0\r\n", 3), "  "};
  FuzzCase fc;
  Script ping = PingOk(), identify = IdentifyPax();
  // In 8 of 100 cases the ping reply is mutated, and in another 8 the identify reply is.
  const unsigned shake = rng() % 100;
  if (shake < 8) ping = {Expect("PingDevice"), Reply(Mutate(PingReply(), rng))};
  else if (shake < 16) identify = {Expect("ServiceMessage", "identify"), Reply(Mutate(IdentifyReply("PAX", "A930"), rng))};
  std::string stream = noise[rng() % std::size(noise)];
  for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
    std::string r = busy[rng() % std::size(busy)];
    // Three in ten of the replies before the final one are mutated.
    stream += (rng() % 10 < 3 ? Mutate(r, rng) : r) + noise[rng() % std::size(noise)];
  }
  std::string last = finals[rng() % std::size(finals)];
  // Six in ten finals are mutated.
  stream += (rng() % 10 < 6 ? Mutate(last, rng) : last) + noise[rng() % std::size(noise)];
  fc.purchaseStream = stream;
  std::vector<std::string> pieces;
  for (size_t from = 0; from < stream.size();) {
    size_t len = 1 + rng() % 64;
    pieces.push_back(stream.substr(from, len));
    from += len;
  }
  // Mutation can leave the stream empty. One empty piece still gives the Pieces step something to
  // write.
  if (pieces.empty()) pieces.push_back("");
  // Mostly back to back; now and then gaps that run past the client's turns.
  const unsigned pace = rng() % 10;
  // One case in ten gets gaps of 0 to 39 ms, two get 1 ms, and the rest get none.
  const milliseconds gap(pace == 0 ? rng() % 40 : pace < 3 ? 1 : 0);
  Script third = {Expect("Purchase"), Pieces(pieces, gap)};
  // Afterwards the fake is silent in two cases in ten, resets in one, and closes in seven.
  switch (rng() % 10) {
    case 0: case 1: third.push_back(Silent()); break;
    case 2: third.push_back(Reset()); break;
    default: third.push_back(Close()); break;
  }
  fc.scripts = {ping, identify, third};
  return fc;
}

}  // namespace

// Mutations of good replies, the same on every run: no crash, no wait past the limits, and "paid"
// only where the stream held a confirmation of the amount.
TEST_F(Terminal, FuzzedRepliesNeverPayWithoutAConfirmation) {
  const int cases = 2500;
  const uint32_t seed = 27031;
  const milliseconds unit{5};
  struct Outcome {
    bool ok = false;
    std::string value;
    milliseconds took{0};
  };
  std::vector<Outcome> outcomes(cases);
  std::vector<FuzzCase> made(cases);
  // The cases are built before any thread starts, so each depends only on seed + i and not on
  // which thread runs it.
  for (int i = 0; i < cases; ++i) {
    std::mt19937 rng(seed + static_cast<uint32_t>(i));
    made[i] = MakeFuzzCase(rng);
  }
  MemoryWatch memory;
  // The workers take indices from this counter one at a time, so each case runs once.
  std::atomic<int> next{0};
  auto worker = [&] {
    for (int i; (i = next++) < cases;) {
      FakeTerminal f(made[i].scripts);
      TPrivat p;
      Seen seen;
      Attach(p, f.Port(), seen, unit);
      // No callbacks are set, so the workers make no checks of their own and record nothing.
      p.OnProgress = nullptr;
      p.OnError = nullptr;
      // A terminal that goes quiet is stopped by the waiter after a while.
      const auto start = std::chrono::steady_clock::now();
      // Stops the client 60 units after it starts, counted from the start of the whole operation.
      p.OnIdle = [&] {
        if (std::chrono::steady_clock::now() - start > 60 * unit) p.WhileWork = false;
      };
      // Each worker writes only to its own case's slot. The results are read after join.
      Outcome& o = outcomes[i];
      o.value = "unchanged";
      o.ok = p.PosPurchas(1, 0, 0, 10, o.value);
      o.took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back(worker);
  for (auto& t : workers) t.join();

  int paid = 0;
  for (int i = 0; i < cases; ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + " of seed " + std::to_string(seed));
    const Outcome& o = outcomes[i];
    // The handshake's limits, the stop and the wait for the interrupt's answer, with room to spare.
    EXPECT_LT(o.took, 250 * unit + std::chrono::seconds(10));
    if (!o.ok) {
      EXPECT_EQ(o.value, "unchanged");
      continue;
    }
    ++paid;
    // Checked against the bytes as the client would read them, for the amount 10 that was asked
    // for.
    std::vector<std::string> confirmations = ConfirmationsIn(AsReceived(made[i].purchaseStream), 10);
    EXPECT_NE(std::find(confirmations.begin(), confirmations.end(), o.value), confirmations.end())
        << o.value << "\n" << made[i].purchaseStream;
  }
  // Enough of the cases got through to a payment for the check above to mean something. With the
  // limits this short a loaded machine turns some would-be payments into timeouts (about a fifth
  // of the cases pay on an idle one), so the floor leaves room for that.
  EXPECT_GT(paid, cases / 20) << paid << " paid";
  EXPECT_LT(memory.GrowthKiB(), MemoryWatch::BoundKiB());
}

// ---- the real time limits, once ----

TEST_F(Terminal, RealPauseAndStatusTurn) {
  // The vendor and model in the identify reply are not the exempt ones, so the client pauses
  // before the purchase. The fake then waits for the status query that a turn of silence brings.
  FakeTerminal f({PingOk(), {Expect("ServiceMessage", "identify"), Reply(IdentifyReply("Ingenico", "Move"))},
                  {Expect("Purchase"), Expect("ServiceMessage", "getLastStatMsgCode"), Reply(PurchaseReply())}});
  TPrivat p;
  Seen seen;
  Attach(p, f.Port(), seen, milliseconds(1000));
  // Attach scaled the limits, and this line puts back the real defaults.
  p.Times = TerminalTimes{};
  std::string v;
  EXPECT_TRUE(p.PosPurchas(1, 0, 0, 10, v));
  f.Finish();
  auto purchase = Of(f.Requests(), "Purchase").at(0).time;
  auto status = Of(f.Requests(), "getLastStatMsgCode").at(0).time;
  auto identified = LastWrite(f, 2);
  // Three seconds from the identify reply; then more than four whole seconds of silence. The
  // purchase request's stamp may come late on a loaded machine, so the turn's lower bound counts
  // from the reply as well, and the bounds tell whole seconds apart, not milliseconds.
  EXPECT_GE(purchase - identified, milliseconds(3000));
  EXPECT_LT(purchase - identified, milliseconds(4500));
  // The query comes at least three seconds of pause plus more than four of silence after the
  // identify reply.
  EXPECT_GE(status - identified, milliseconds(8000));
  EXPECT_GE(status - purchase, milliseconds(4500));
  EXPECT_LT(status - purchase, milliseconds(6000));
}

// ---- the fake scripted by a file, as the browser roads use it ----

TEST_F(Terminal, ScriptedFake) {
  // In the script text, "\\0\\r\\n" stands for NUL, CR and LF, and "\\|" cuts the pieces. A line
  // ending in CR LF is also accepted.
  const std::string text =
      "# a purchase with one status\n"
      "connection\nexpect PingDevice\nreply " + PingReply() + "\\0\\r\\n\n"
      "connection\nexpect ServiceMessage identify\nreply " + IdentifyReply("PAX", "A930") + "\n"
      "connection\r\nexpect Purchase\nstatus 9\npause 10\n"
      "pieces 20 " + PurchaseReply().substr(0, 30) + "\\|" + PurchaseReply().substr(30) + "\n";
  FakeTerminal f(ParseScripts(text));
  Paid r = Pay(f);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, kConfirmText);
  // The last title comes from the status step, since the reply written in pieces gives none.
  EXPECT_EQ(r.seen.titles.back(), "Очікую картку");

  // "a\\0" becomes "a" followed by a NUL, and -1 means to repeat without end.
  std::vector<Script> repeated = ParseScripts("connection\nrepeat 3 a\\0\nrepeat -1 [\n");
  ASSERT_EQ(repeated.size(), 1u);
  ASSERT_EQ(repeated[0].size(), 2u);
  EXPECT_EQ(repeated[0][0].pieces, std::vector<std::string>{std::string("a\0", 2)});
  EXPECT_EQ(repeated[0][0].times, 3);
  EXPECT_EQ(repeated[0][1].times, -1);
  // The script texts that must be refused: a step before any connection line, an unknown word, a
  // pause that is not a number, a repeat count of 0, and a repeat with no bytes.
  for (const char* bad : {"expect PingDevice\n", "connection\nwait 5\n", "connection\npause x\n",
                          "connection\nrepeat 0 x\n", "connection\nrepeat 2\n"})
    EXPECT_THROW(ParseScripts(bad), std::runtime_error) << bad;
}
