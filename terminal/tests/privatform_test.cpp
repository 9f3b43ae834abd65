// The card payment dialog driven like a phone drives it: the real server, the real session module
// and dialog, the demo venue's database and the fake terminal on a real TCP port. A small form
// stands where the bill menu puts the bill into card payment.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/appfiles.h"
#include "core/datasethelpers.h"
#include "core/forms/tests/waiterserver.h"
#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/charset.h"
#include "platform/data/testdb.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/form.h"
#include "terminal/privat.h"
#include "terminal/privatform.h"
#include "terminal/tests/fake_terminal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fbdata::Variant;
using json = nlohmann::json;
using uni::test::TestClient;
using namespace fake;

namespace {

// One unit of terminal time in these tests: the opener scales the terminal's waits by it, and the
// case names call 40 units "40 s", so a unit plays a second; at 50 ms, 40 units pass in 2 s of
// real time.
constexpr int kUnitMs = 50;

// What the bill menu's card payment item does: the bill in the header, put into edit as a card
// payment, the terminals' amounts in the dialog ("" hides a terminal's panel).
class TCardOpener : public uni::TUnimForm {
 public:
  // Builds the four edits the phone fills and the button that opens the dialog; Open in the
  // fixture sends the edits' values together with the button's click.
  TCardOpener() {
    SetName("CardOpener");
    SetCloseButtonVisible(false);
    // The order fixes the indexes the click handler reads: 0 the bill key, 1 its table, 2 and 3
    // the amounts for terminals 1 and 2.
    const char* names[] = {"OKey", "OTable", "OAmount1", "OAmount2"};
    for (int i = 0; i < 4; ++i) {
      edits[i] = new uni::TUnimEdit(this);
      edits[i]->SetName(names[i]);
      edits[i]->SetParent(this);
    }
    auto* open = new uni::TUnimButton(this);
    open->SetName("OCard");
    open->SetParent(this);
    // Each precondition that fails shows a message instead of the dialog, so Open's check that
    // frmPrivat is on top fails with that message in its output.
    open->OnClick = [this](uni::TUniControl*) {
      TUniMainModule* m = UniMainModule();
      // Set on every click, before the dialog exists, so the payment it starts runs with the
      // scaled waits.
      m->PrivatBank->Times = TerminalTimes::Scaled(std::chrono::milliseconds(kUnitMs));
      if (m->CheckCashJornal("IDCLOSE").AsInteger() != 0) return uni::ShowMessage("no shift");
      // Closed first so that the reopen below reads the bill SelectBill has just chosen, not what
      // the dataset held before.
      m->Doctitle.Close();
      // std::stoi throws on empty or non-numeric text; Open always fills the key and the table.
      m->SelectBill(m->Doctitle, std::stoi(edits[0]->Text()), std::stoi(edits[1]->Text()), -1);
      // Company is reopened only when it is closed, while the bill's header and lines are reopened
      // every time.
      if (!m->Company.Active()) ReOpenDataSets({&m->Company}, false);
      ReOpenDataSets({&m->Doctitle, &m->DocInside}, false);
      // The dialog opens only on a header with a non-null IDKEY whose lock this session holds;
      // APaymentOutlivesItsPage relies on this to show that an ended session let the bill go.
      if (!m->Doctitle.Active() || m->Doctitle.FieldByName("IDKEY").IsNull || !m->BillLockHeld())
        return uni::ShowMessage("no bill");
      const std::string a1 = edits[2]->Text(), a2 = edits[3]->Text();
      // An empty edit gives amount 0 and a false flag; for example Open(7050, "", "30") passes 0,
      // false, 30, true, and terminal 1's panel BankP1 stays hidden.
      ShowCardPayment(a1.empty() ? 0 : std::stod(a1), !a1.empty(), a2.empty() ? 0 : std::stod(a2), !a2.empty());
    };
  }
  // Indexed as in the names array above.
  uni::TUnimEdit* edits[4];
};

// A successful purchase reply with fixed params; the issuer goes in unescaped, so callers can put
// JSON escapes and raw bytes straight into the reply.
std::string Confirmed(const std::string& issuer = "VISA") {
  return PurchaseReply("false", "\"\"",
                       "{\"rrn\":\"123\",\"approvalCode\":\"456\",\"invoiceNumber\":\"7\",\"pan\":\"4111\","
                       "\"issuerName\":\"" + issuer + "\",\"merchant\":\"99\",\"terminalId\":\"T1\"}");
}
// What the dialog stores in BANKTEXT for Confirmed() with the default issuer: rrn, approvalCode,
// invoiceNumber, pan, issuerName, merchant and terminalId in that order under their labels, joined
// by "| ".
const char* const kConfirmText = "RRN 123| AID 456| TID 7| PAN 4111| IssuerName VISA| MerchantID 99| TerminalID T1";

// PingOk and IdentifyPax are the first two exchanges of a payment; Payment puts them ahead of the
// exchange under test, and the first test expects three accepted connections for these three
// scripts.
Script PingOk() { return {Expect("PingDevice"), Reply(PingReply())}; }
Script IdentifyPax() { return {Expect("ServiceMessage", "identify"), Reply(IdentifyReply("PAX", "A930"))}; }
std::vector<Script> Payment(Script third) { return {PingOk(), IdentifyPax(), std::move(third)}; }

// Keeps the requests whose method or message type equals `name`, in their order, so "Purchase"
// matches the purchase request and "interrupt" the stop message sent as a ServiceMessage.
std::vector<Request> Of(const std::vector<Request>& all, const std::string& name) {
  std::vector<Request> out;
  for (const auto& r : all)
    if (r.method == name || r.msgType == name) out.push_back(r);
  return out;
}

class PrivatFormTest : public SessionTest {
 protected:
  // Runs once for the suite: tables 81 to 99 under parent 10, each with four places; Bill maps
  // bill 7001 to table 81.
  static void SetUpTestSuite() {
    TestDb db;
    for (int t = 81; t <= 99; ++t)
      db.Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) values (" +
              std::to_string(t) + ", 10, 'Картка " + std::to_string(t) + "', 4, 0, 0, 0)");
  }
  // Each call opens its own TestDb, so the statement runs outside any connection a test keeps,
  // such as `other` in the post-failure test.
  static void Exec(const std::string& sql) { TestDb().Exec(sql); }
  static Variant Value(const std::string& sql) { return TestDb().Value(sql); }

  void SetUp() override {
    // The static is set on the first SetUp, before any PlaceInTestFolder, so every test copies
    // images from the directory GetAppDir gave then.
    static const std::string realDir = GetAppDir();
    PlaceInTestFolder();
    fs::copy(realDir + "images", dir_ + "images", fs::copy_options::recursive);
    // A fresh server per test, whose start form is the card opener.
    server_ = StartWaiterServer<TCardOpener>(dir_);
  }
  void TearDown() override {
    server_->Stop();
    server_.reset();
    SessionTest::TearDown();
  }
  // Both terminals at the fake, with the merchants 11 and 22.
  void Settings(int port) {
    // Both terminals point at the same fake's port; merchants 11 and 22 are what the purchase
    // requests carry for terminals 1 and 2. Tests write this before opening the dialog, and again
    // whenever they start a new fake.
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << fbdata::testdb::Path()
                                       << "\nUserName=SYSDBA\n[POS Setting]\nIP1=127.0.0.1\nIPPort1=" << port
                                       << "\nIP2=127.0.0.1\nIPPort2=" << port
                                       << "\nMarchant1=11\nMarchant2=22\nPOS_IDDepot=1\n";
  }
  // A bill of the test's own: `key` on table `key - 7000 + 80`, with a sum and an amount back.
  static int Bill(int key) {
    // Key 7001 gives table 81. IDPARENT is the key itself; the row starts with SALEAMOUNT 130,
    // AMOUNTBACK 5, both bank amounts 0 and IDPARAM 0, and the tests read a payment as stored when
    // BANKAMOUNT1, IDPARAM and AMOUNTBACK become the amount, 1 and 0.
    const int table = key - 7000 + 80;
    Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDCASHJORNAL, XF_TABLE, XF_CHAIR, IDSAVE, USERNAME, SALEAMOUNT, "
         "IDCLASS, IDPARAM, IDDEPOT, INVOICEDISCOUNT, IDDATE, XF_PRINT1, AMOUNTBACK, BANKAMOUNT1, BANKAMOUNT2) "
         "values (" + std::to_string(key) + ", " + std::to_string(key) + ", 1001, " + std::to_string(table) +
         ", -1, 0, 'Ганна Коваль', 130, 1, 0, 1, 0, current_date, 0, 5, 0, 0)");
    return table;
  }
  // A phone, logged in, with the dialog open on bill `key`.
  std::unique_ptr<TestClient> Open(int key, const std::string& a1, const std::string& a2, bool make = true) {
    // With `make` false the bill must already exist and only its table is recomputed, as
    // APaymentOutlivesItsPage does for a bill a finished session held.
    const int table = make ? Bill(key) : key - 7000 + 80;
    auto c = std::make_unique<TestClient>(server_->Port());
    c->Start({}, "Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Mobile", 390, 844);
    // Logs in first; the opener's values and its click then go in one request, so the handler
    // reads the edits as sent.
    c->Send("click", c->IdOf("BLogin"), json::object(), json::array({{{"id", c->IdOf("mPassword")}, {"v", "1111"}}}));
    json v = json::array({{{"id", c->IdOf("OKey")}, {"v", std::to_string(key)}},
                          {{"id", c->IdOf("OTable")}, {"v", std::to_string(table)}},
                          {{"id", c->IdOf("OAmount1")}, {"v", a1}},
                          {{"id", c->IdOf("OAmount2")}, {"v", a2}}});
    c->Send("click", c->IdOf("OCard"), json::object(), v);
    // EXPECT rather than ASSERT, so the client is still returned; the output shows the top dialog,
    // the last alert and the bottom form to tell why the dialog did not open.
    EXPECT_EQ(Top(*c), "frmPrivat") << Dialog(*c) << " " << (c->Alerts().empty() ? "" : c->Alerts().back()) << " "
                                    << (c->FormStack().empty() ? "" : c->FormStack().front());
    return c;
  }
  // The last entry of the stack is the form on top; "" when there is none.
  static std::string Top(const TestClient& c) { return c.FormStack().empty() ? "" : c.FormStack().back(); }
  // "" when no dialog is open, which the tests compare against to prove no message was shown.
  static std::string Dialog(const TestClient& c) {
    const json* d = c.TopDialog();
    return d ? (*d)["text"].get<std::string>() : std::string();
  }
  // Taps a pay button and answers its confirmation Yes.
  static void PayYes(TestClient& c, int n) {
    // Button 1 pays with terminal 1 and button 2 with terminal 2, as the merchant checks show. The
    // ASSERT only leaves this helper, so the caller goes on and fails at its own checks.
    c.Click("UnimBitBtn" + std::to_string(n));
    ASSERT_EQ(Dialog(c).rfind("Провести платіж на суму ", 0), 0u) << Dialog(c);
    c.AnswerDialog(uni::mrYes);
  }
  // Polls until the running handler has ended.
  static void Finish(TestClient& c) {
    // At most 2000 polls; the EXPECT afterwards flags a handler still running then.
    for (int i = 0; i < 2000 && c.LastRunning(); ++i) c.Poll();
    EXPECT_FALSE(c.LastRunning());
  }
  // Polls until the label shows `title` (the terminal waits for the card).
  static void WaitTitle(TestClient& c, const std::string& title) {
    // Also stops when the handler ends, so a payment that finished early fails with the caption it
    // left instead of polling on.
    for (int i = 0; i < 2000 && c.LastRunning() && c.Prop("TitleLabel", "caption") != title; ++i) c.Poll();
    ASSERT_EQ(c.Prop("TitleLabel", "caption"), title);
  }
  static std::string Memo(const TestClient& c) { return c.Prop("TitleMemo", "text").get<std::string>(); }
  // One query per comma-separated column, joined by single spaces with NULL as "null";
  // "BANKAMOUNT1,IDPARAM" on a paid bill reads "100 1".
  static std::string Row(int key, const std::string& cols) {
    TestDb db;
    std::string out;
    std::stringstream list(cols);
    for (std::string col; std::getline(list, col, ',');) {
      Variant v = db.Value("select " + col + " from INVOICE03 where IDKEY=" + std::to_string(key));
      out += (out.empty() ? "" : " ") + (v.IsNull() ? std::string("null") : v.AsString());
    }
    return out;
  }

  // Replaced in APaymentOutlivesItsPage when a case needs other session timings.
  std::unique_ptr<uni::WebServer> server_;
};

}  // namespace

TEST_F(PrivatFormTest, TapsDuringAPaymentAreRefusedAndTheConfirmedPaymentIsStored) {
  // Each case taps one control while a purchase waits for the card; `stop` also taps button 5, the
  // stop button, which the test expects visible only during a payment.
  struct Case {
    const char* name;
    const char* tap;
    bool stop;
  } cases[] = {{"the other pay button", "UnimBitBtn2", false},
               {"the same pay button again", "UnimBitBtn1", false},
               {"close", "UnimBitBtn4", false},
               {"the other pay button, then stop", "UnimBitBtn2", true}};
  // Each case works on its own bill, 7001 to 7004, so a paid row never carries over.
  int key = 7001;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // With `stop` the fake waits for the interrupt and then reports a cancel; otherwise it
    // confirms after its status.
    Script third = k.stop ? Script{Expect("Purchase"), Status("9", -1), Expect("ServiceMessage", "interrupt"),
                                   Reply(PurchaseReply("true", "\"Cancelled\""))}
                          : Script{Expect("Purchase"), Status("9", 3), Reply(Confirmed())};
    FakeTerminal f(Payment(third));
    Settings(f.Port());
    auto c = Open(key, "100", "30");
    PayYes(*c, 1);
    // The confirmation's Yes returns while the payment still runs in the session's handler.
    EXPECT_TRUE(c->LastRunning());
    EXPECT_EQ(c->Prop("UnimBitBtn5", "visible"), true);
    // Waiting for this caption puts the tap inside the purchase.
    WaitTitle(*c, "Очікую картку");
    c->Click(k.tap);
    if (k.stop) c->Click("UnimBitBtn5");
    Finish(*c);
    f.Finish();
    // Three connections and one purchase: none of the refused taps reached the terminal.
    EXPECT_EQ(f.Failures(), std::vector<std::string>{});
    EXPECT_EQ(f.Accepts().size(), 3u);
    EXPECT_EQ(Of(f.Requests(), "Purchase").size(), 1u);
    EXPECT_EQ(Top(*c), "frmPrivat");
    EXPECT_EQ(Dialog(*c), "");
    if (k.stop) {
      EXPECT_EQ(Of(f.Requests(), "interrupt").size(), 1u);
      // A stopped payment leaves the bill as Bill made it.
      EXPECT_EQ(Row(key, "BANKAMOUNT1,BANKTEXT1,IDPARAM"), "0 null 0");
    } else {
      // Paid: 100 on terminal 1, the bank text, IDPARAM 1, and the amount back of 5 cleared to 0.
      EXPECT_EQ(Row(key, "BANKAMOUNT1,BANKTEXT1,IDPARAM,AMOUNTBACK"), std::string("100 ") + kConfirmText + " 1 0");
    }
    // After the payment the buttons take taps again.
    EXPECT_EQ(c->Prop("UnimBitBtn4", "enabled"), true);
    EXPECT_EQ(c->Prop("UnimBitBtn5", "visible"), false);
    ++key;
  }
}

TEST_F(PrivatFormTest, APostThatFailsAfterAConfirmationKeepsThePaymentForClose) {
  // Its destructor writes OP16=1 back when the test leaves, even through a failed ASSERT.
  struct Restore {
    ~Restore() { TestDb().Exec("update COMPANY set OP16=1"); }
  } restore;
  Exec("update COMPANY set OP16=0");
  const int key = 7010;
  FakeTerminal f(Payment({Expect("Purchase"), Reply(Confirmed())}));
  Settings(f.Port());
  auto c = Open(key, "100", "");
  TestDb other;
  // `other` keeps an uncommitted update on the bill's row until its Rollback; while it does, the
  // dialog's post after the confirmation fails.
  other.Hold("update INVOICE03 set USERNAME='Інший' where IDKEY=" + std::to_string(key));
  PayYes(*c, 1);
  Finish(*c);
  const std::string notSaved = "Платіж проведено, але не збережено: ";
  EXPECT_EQ(Dialog(*c).rfind(notSaved, 0), 0u) << Dialog(*c);
  EXPECT_EQ(Memo(*c).rfind(notSaved, 0), 0u) << Memo(*c);
  // The log line carries the bill, terminal, amount and full bank text of the unsaved payment.
  EXPECT_NE(Log().find("Payment not saved bill 7010, terminal 1, amount 100, " + std::string(kConfirmText)),
            std::string::npos)
      << Log();
  // Nothing reached the row, yet the edit bound to the header still shows 100.
  EXPECT_EQ(Row(key, "BANKAMOUNT1"), "0");
  EXPECT_EQ(c->Prop("UnimDBNumberEdit1", "value"), "100");  // still in the header's buffer
  c->AnswerDialog(uni::mrOk);
  // Rolled back before Close, so Close's post succeeds and stores the kept payment with its text
  // and IDPARAM 1.
  other.Rollback();
  c->Click("UnimBitBtn4");
  EXPECT_NE(Top(*c), "frmPrivat");
  EXPECT_EQ(Row(key, "BANKAMOUNT1,BANKTEXT1,IDPARAM"), std::string("100 ") + kConfirmText + " 1");
}

TEST_F(PrivatFormTest, ResultTextsAreCutToTheFieldAndFitTheConnection) {
  // `stored` is compared only when `cut` is false; a cut text is checked by its length and prefix.
  struct Case {
    const char* name;
    std::string issuer;
    std::string stored;  // the issuer as stored; empty: see `cut`
    bool cut;
  } cases[] = {
      {"300 characters", std::string(300, 'W'), "", true},
      {"raw bytes above 127", "VISA \xC0\xFF", "VISA ??", false},
      {"a Chinese character as an escape", "\\u4E2D VISA", "? VISA", false},
      {"Cyrillic as escapes", "\\u041F\\u0440\\u0438\\u0432\\u0430\\u0442", "Приват", false},
  };
  // Bills 7020 to 7023, one per case.
  int key = 7020;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FakeTerminal f(Payment({Expect("Purchase"), Reply(Confirmed(k.issuer))}));
    Settings(f.Port());
    auto c = Open(key, "10", "");
    PayYes(*c, 1);
    Finish(*c);
    const std::string text = Row(key, "BANKTEXT1");
    // 300 W's overflow the field: the text is cut to 200 characters counted in UTF-8, the labels
    // kept and the issuer's W's cut short.
    if (k.cut) {
      EXPECT_EQ(fbdata::Utf8Length(text), 200u);
      EXPECT_EQ(text.rfind("RRN 123| AID 456| TID 7| PAN 4111| IssuerName WWW", 0), 0u) << text;
    } else {
      // Per the cases, each raw byte above 127 becomes "?", an escaped character outside Cyrillic
      // becomes "?", and Cyrillic escapes are stored as the letters.
      EXPECT_EQ(text, "RRN 123| AID 456| TID 7| PAN 4111| IssuerName " + k.stored + "| MerchantID 99| TerminalID T1");
    }
    // The amount is stored even when the text had to be cut or replaced.
    EXPECT_EQ(Row(key, "BANKAMOUNT1"), "10");
    ++key;
  }
}

TEST_F(PrivatFormTest, AmountsGoToTheTerminalAndTheBillWithoutLosingACent) {
  int key = 7030;
  // Neither 0.29 nor 1234.55 has an exact binary double; the request and the stored row must still
  // read back the typed digits.
  for (const char* amount : {"0.29", "1234.55"}) {
    SCOPED_TRACE(amount);
    FakeTerminal f(Payment({Expect("Purchase"), Reply(Confirmed())}));
    Settings(f.Port());
    auto c = Open(key, amount, "");
    PayYes(*c, 1);
    Finish(*c);
    f.Finish();
    auto purchase = Of(f.Requests(), "Purchase");
    ASSERT_EQ(purchase.size(), 1u);
    // The amount goes to the terminal as a JSON string with the same digits.
    EXPECT_NE(purchase[0].bytes.find(std::string("\"amount\":\"") + amount + "\""), std::string::npos)
        << purchase[0].bytes;
    // Terminal 1 uses merchant 11 from server.ini.
    EXPECT_NE(purchase[0].bytes.find("\"merchantId\":\"11\""), std::string::npos);
    EXPECT_EQ(Row(key, "BANKAMOUNT1"), amount);
    ++key;
  }
}

TEST_F(PrivatFormTest, AnUnansweredPingAddsOneLineAndShowsTheMessageAlone) {
  // The fake accepts the ping and never answers; there is no identify or purchase script, so the
  // payment must end at the ping's timeout.
  FakeTerminal f({{Expect("PingDevice"), Silent()}});
  Settings(f.Port());
  auto c = Open(7040, "100", "");
  PayYes(*c, 1);
  Finish(*c);
  // The memo's first line is "Timeout " and the message, above the step it was on and the wait
  // line, while the dialog shows the message alone.
  EXPECT_EQ(Memo(*c), "Timeout Нема відповіді від терміналу\nперевірка зв'язку\nЗачекайте будь ласка...");
  EXPECT_EQ(Dialog(*c), "Нема відповіді від терміналу");
  EXPECT_EQ(c->Prop("UnimBitBtn5", "visible"), false);
  EXPECT_EQ(Row(7040, "BANKAMOUNT1,IDPARAM"), "0 0");
}

TEST_F(PrivatFormTest, WithNothingForTerminalOneTerminalTwoPaysAtOnce) {
  FakeTerminal f(Payment({Expect("Purchase"), Reply(Confirmed())}));
  Settings(f.Port());
  // Terminal 1 gets "", so its panel is hidden and, unlike in
  // ADeclineIsReportedAndTheNextTapPaysAgain, button 2 pays without asking for the first payment.
  auto c = Open(7050, "", "30");
  EXPECT_EQ(c->Prop("BankP1", "visible"), false);
  PayYes(*c, 2);
  Finish(*c);
  f.Finish();
  auto purchase = Of(f.Requests(), "Purchase");
  ASSERT_EQ(purchase.size(), 1u);
  // Terminal 2 uses merchant 22.
  EXPECT_NE(purchase[0].bytes.find("\"merchantId\":\"22\""), std::string::npos);
  // Only BANKAMOUNT2 and BANKTEXT2 change; terminal 1's amount stays 0.
  EXPECT_EQ(Row(7050, "BANKAMOUNT1,BANKAMOUNT2,BANKTEXT2"), std::string("0 30 ") + kConfirmText);
}

TEST_F(PrivatFormTest, ATypedPaidAmountCountsAsPaid) {
  FakeTerminal f(Payment({Expect("Purchase"), Reply(Confirmed())}));
  Settings(f.Port());
  auto c = Open(7060, "100", "");
  // 50 typed into terminal 1's paid amount goes in with the tap; the button then asks nothing and
  // connects nowhere.
  c->Send("click", c->IdOf("UnimBitBtn1"), json::object(),
          json::array({{{"id", c->IdOf("UnimDBNumberEdit1")}, {"v", "50"}}}));
  EXPECT_EQ(Dialog(*c), "");
  Finish(*c);
  // Close stores the typed amount as a payment: 50, IDPARAM 1 and the amount back cleared.
  c->Click("UnimBitBtn4");
  EXPECT_NE(Top(*c), "frmPrivat");
  EXPECT_TRUE(f.Accepts().empty());
  EXPECT_EQ(Row(7060, "BANKAMOUNT1,IDPARAM,AMOUNTBACK"), "50 1 0");
}

TEST_F(PrivatFormTest, APaymentCompletesWhenTheClientStopsPolling) {
  FakeTerminal f(Payment({Expect("Purchase"), Status("9", 2), Reply(Confirmed())}));
  Settings(f.Port());
  auto c = Open(7070, "100", "");
  PayYes(*c, 1);
  // The client sends nothing after the Yes; the test reads the row up to 500 times at 20 ms, 10 s
  // in all, for the stored payment.
  for (int i = 0; i < 500 && Row(7070, "BANKAMOUNT1") != "100"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Row(7070, "BANKAMOUNT1,IDPARAM"), "100 1");
}

// The page goes away a few seconds into the payment (reloaded, closed, the phone handed over), by
// its end beacon or by falling silent until the idle time-out: the purchase runs on as the terminal
// leads it, nobody interrupts it, its outcome is stored as if the page were there, and then the
// session ends and lets the bill go.
TEST_F(PrivatFormTest, APaymentOutlivesItsPage) {
  // With kUnitMs 50, the 40 and 80 units below are 2 s and 4 s, against the 2 s session timeout
  // set for each case.
  const milliseconds unit(kUnitMs);
  struct Case {
    const char* name;
    bool beacon;
    Script third;
    bool paid;
  } cases[] = {{"beacon, the terminal confirms at 40 s",
                true,
                {Expect("Purchase"), Pause(40 * unit), Reply(Confirmed())},
                true},
               // Shorter than the payment: the session falls idle while the terminal waits.
               {"idle time-out, the terminal confirms at 80 s",
                false,
                {Expect("Purchase"), Pause(80 * unit), Reply(Confirmed())},
                true},
               {"beacon, the terminal never answers", true, {Expect("Purchase"), Silent()}, false}};
  // Bills 7080 to 7082.
  int key = 7080;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case restarts the server with a 2 s session timeout and a 100 ms reaper, so the 80-unit
    // wait (4 s) outlasts the session.
    server_->Stop();
    // Long enough that a request slowed down by a loaded machine does not leave the session
    // looking idle before the payment has begun.
    server_ = StartWaiterServer<TCardOpener>(dir_, [](uni::WebConfig& c) {
      c.sessionTimeout = 2s;
      c.reaperInterval = 100ms;
    });
    FakeTerminal f(Payment(k.third));
    Settings(f.Port());
    auto c = Open(key, "100", "");
    PayYes(*c, 1);
    // The page follows the payment until the purchase request is out, and 5 s longer.
    for (int i = 0; i < 2000 && Of(f.Requests(), "Purchase").empty(); ++i) c->Poll();
    ASSERT_EQ(Of(f.Requests(), "Purchase").size(), 1u);
    const auto purchased = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - purchased < 5 * unit) c->Poll();
    if (k.beacon) {
      // Answered once the session has ended.
      const json end = {{"sid", c->Sid()}, {"seq", c->Seq() + 1}, {"event", {{"id", ""}, {"kind", "end"}, {"args", json::object()}}}};
      uni::test::HttpConnection h(server_->Port());
      h.SetTimeout(120000);
      // The long connection timeout covers the wait before the reply.
      EXPECT_EQ(json::parse(h.Request("POST", "/ajax", end.dump()).body), json({{"ended", true}}));
    }
    // The session's worker has left and is joined.
    for (int i = 0; i < 3000 && uni::Session::WorkersNotJoined() > 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(uni::Session::WorkersNotJoined(), 0u);
    EXPECT_EQ(server_->Sessions().Count(), 0u);
    f.Finish();
    EXPECT_EQ(f.Failures(), std::vector<std::string>{});
    // No stop was sent: the purchase ran as the terminal led it.
    EXPECT_EQ(Of(f.Requests(), "interrupt").size(), 0u);
    // The silent case ends unpaid; the others store 100 with IDPARAM 1 and the bank text.
    EXPECT_EQ(Row(key, "BANKAMOUNT1,IDPARAM"), k.paid ? "100 1" : "0 0");
    EXPECT_EQ(Row(key, "BANKTEXT1"), k.paid ? kConfirmText : "null");
    // Logged in place of the message the page would have shown.
    EXPECT_NE(Log().find("Card payment of bill " + std::to_string(key) + ", terminal 1, amount 100 ended with no page "
                         "to show it: " + (k.paid ? "paid and stored" : "not paid")),
              std::string::npos)
        << Log();
    // The old page's poll reports its session invalid.
    EXPECT_TRUE(c->Poll().value("invalid", false));
    // The bill is free again for another phone.
    FakeTerminal idle({});
    Settings(idle.Port());
    // Reopens the same bill without inserting it; the opener shows the dialog only when this new
    // session holds the bill's lock.
    auto again = Open(key, "100", "", false);
    EXPECT_EQ(Top(*again), "frmPrivat");
    ++key;
  }
}

TEST_F(PrivatFormTest, TheConfirmationShowsTheAmountAndNoStartsNothing) {
  FakeTerminal f({});
  Settings(f.Port());
  // 1234.5 is shown grouped and with two decimals: "1 234.50".
  auto c = Open(7090, "1234.5", "");
  c->Click("UnimBitBtn1");
  EXPECT_EQ(Dialog(*c), "Провести платіж на суму 1 234.50?");
  // No starts no connection, leaves button 1 enabled and the bill unpaid.
  c->AnswerDialog(uni::mrNo);
  Finish(*c);
  EXPECT_TRUE(f.Accepts().empty());
  EXPECT_EQ(c->Prop("UnimBitBtn1", "enabled"), true);
  EXPECT_EQ(Row(7090, "BANKAMOUNT1,IDPARAM"), "0 0");
}

TEST_F(PrivatFormTest, ADeclineIsReportedAndTheNextTapPaysAgain) {
  // "Недостатньо коштів", as the terminal escapes it.
  const std::string declined =
      PurchaseReply("true", "\"\\u041d\\u0435\\u0434\\u043e\\u0441\\u0442\\u0430\\u0442\\u043d\\u044c\\u043e "
                            "\\u043a\\u043e\\u0448\\u0442\\u0456\\u0432\"");
  // Six scripts for two payments: each attempt pings, identifies and purchases again.
  FakeTerminal f({PingOk(), IdentifyPax(), {Expect("Purchase"), Reply(declined)}, PingOk(), IdentifyPax(),
                  {Expect("Purchase"), Reply(Confirmed())}});
  Settings(f.Port());
  auto c = Open(7092, "100", "30");
  // With amounts for both terminals, button 2 is refused until terminal 1 has paid, and nothing
  // connects.
  c->Click("UnimBitBtn2");
  EXPECT_EQ(Dialog(*c), "Для проведення другої оплати слід провести першу");
  c->AnswerDialog(uni::mrOk);
  EXPECT_TRUE(f.Accepts().empty());
  PayYes(*c, 1);
  Finish(*c);
  // The memo's first line is "Purchase", two spaces and the decline text as the terminal sent it,
  // unescaped.
  EXPECT_EQ(Memo(*c).substr(0, Memo(*c).find('\n')), "Purchase  Недостатньо коштів");
  EXPECT_EQ(Dialog(*c), "Недостатньо коштів");
  c->AnswerDialog(uni::mrOk);
  // The decline stores nothing, and pay button 1 works again.
  EXPECT_EQ(Row(7092, "BANKAMOUNT1,BANKTEXT1"), "0 null");
  PayYes(*c, 1);
  Finish(*c);
  EXPECT_EQ(Row(7092, "BANKAMOUNT1,BANKTEXT1"), std::string("100 ") + kConfirmText);
}

// Whatever a terminal sends, the server stays up, its memory stays within a bound, the waiter is
// told what happened, and only a confirmation of the amount asked for is stored as paid.
TEST_F(PrivatFormTest, AHostileTerminalNeitherTakesTheServerDownNorRecordsMoneyItDidNotConfirm) {
  // Messages the waiter may get; all but the no-answer one tell them to check the payment on the
  // terminal.
  const std::string noAnswer = "Нема відповіді від терміналу";
  const std::string unreadable = "Відповідь терміналу не прочитано. Перевірте оплату на терміналі";
  const std::string incomplete = "Відповідь терміналу надійшла не повністю. Перевірте оплату на терміналі";
  const std::string lost = "Зв'язок з терміналом втрачено. Перевірте оплату на терміналі";
  const std::string stopUnclear = "Термінал не підтвердив зупинку платежу. Перевірте оплату на терміналі";
  // ConfirmParams() with its last character dropped; `confirmation` appends `more` and a brace, so
  // extra members land inside params.
  std::string params = ConfirmParams();
  params.pop_back();
  auto confirmation = [&](const std::string& more) {
    return "{\"method\":\"Purchase\",\"step\":0,\"params\":" + params + more +
           "},\"error\":false,\"errorDescription\":\"\"}";
  };
  const std::string padded = confirmation(",\"pad\":\"\"");
  // `head` ends just after the opening quote of the pad's value and `tail` is the rest, so a case
  // can stream any number of bytes inside that string between them.
  const std::string head = padded.substr(0, padded.find("\"pad\":\"") + 7), tail = padded.substr(head.size());
  const std::string confirm = Confirmed();
  // Confirmed() up to, not including, its "params" member: a reply cut off midway.
  const std::string half = confirm.substr(0, confirm.find("\"params\""));
  auto byByte = [](const std::string& s) {
    std::vector<std::string> out;
    for (char ch : s) out.emplace_back(1, ch);
    return out;
  };
  // The confirmation split into one-byte pieces for trickling.
  const std::vector<std::string> bytes = byByte(confirm);
  // A purchase result with the members `before` ahead of its "params" and `after` behind them.
  auto around = [&](const std::string& before, const std::string& after) {
    // Puts a member both before and after params, e.g. "error" true ahead and false behind.
    return "{" + before + ",\"step\":0,\"params\":" + params + "}," + after + "}";
  };

  struct Case {
    const char* name;
    std::vector<Script> scripts;
    std::string stored;  // BANKAMOUNT1 and BANKTEXT1
    std::string box;     // the message the waiter gets, "" none
    bool stop = false;   // the waiter taps stop once the purchase request is out
  } cases[] = {
      {"a ping reply nested 100 000 deep", {{Expect("PingDevice"), Reply(DeepArray(100000))}}, "0 null", noAnswer},
      {"a purchase result nested 100 000 deep",
       Payment({Expect("Purchase"),
                Reply("{\"method\":\"Purchase\",\"step\":0,\"error\":false,\"params\":" + DeepArray(100000) + "}")}),
       "0 null", unreadable},
      {"NUL bytes without end", Payment({Expect("Purchase"), Repeat(std::string(1, '\0'), -1)}), "0 null",
       unreadable},
      {"a string that never closes", Payment({Expect("Purchase"), Reply(head), Repeat("a", -1)}), "0 null",
       unreadable},
      {"a valid confirmation of 50 MB", Payment({Expect("Purchase"), Reply(head), Repeat("x", 50 << 20), Reply(tail)}),
       "0 null", unreadable},
      {"a confirmation of another amount", Payment({Expect("Purchase"), Reply(confirmation(",\"amount\":\"0.01\""))}),
       "0 null", "Термінал підтвердив іншу суму: 0.01 замість 100. Перевірте оплату на терміналі"},
      {"NUL, escape and bad bytes in the bank texts",
       Payment({Expect("Purchase"), Reply(Confirmed("VI\\u0000SA\\u001b\\u0085\xFF"))}),
       "100 RRN 123| AID 456| TID 7| PAN 4111| IssuerName VISA?| MerchantID 99| TerminalID T1", ""},
      {"an unreadable ping reply", {{Expect("PingDevice"), Reply("}{")}}, "0 null", noAnswer},
      {"an unreadable identify reply",
       {PingOk(), {Expect("ServiceMessage", "identify"), Reply("{\"method\":\"identify\",]")}}, "0 null", noAnswer},
      {"half a reply, then silence", Payment({Expect("Purchase"), Reply(half), Silent()}), "0 null", incomplete},
      {"half a reply, then silence, and the waiter stops", Payment({Expect("Purchase"), Reply(half), Silent()}),
       "0 null", stopUnclear, true},
      // What held already, and must go on holding.
      {"two confirmations in one write pay once", Payment({Expect("Purchase"), Reply(confirm + confirm)}),
       std::string("100 ") + kConfirmText, ""},
      {"a confirmation trickled a byte at a time", Payment({Expect("Purchase"), Pieces(bytes, 20ms)}),
       std::string("100 ") + kConfirmText, ""},
      {"a reset half way through a confirmation", Payment({Expect("Purchase"), Reply(half), Reset()}), "0 null", lost},
      {"a decline", Payment({Expect("Purchase"), Reply(PurchaseReply("true", "\"Declined\""))}), "0 null", "Declined"},
      // A reply has one reading, however its bytes come.
      {"error twice",
       Payment({Expect("Purchase"),
                Reply(around("\"method\":\"Purchase\",\"error\":true,\"errorDescription\":\"Declined\"",
                             "\"error\":false,\"errorDescription\":\"\""))}),
       "0 null", unreadable},
      {"method twice",
       Payment({Expect("Purchase"), Reply(around("\"method\":\"ServiceMessage\",\"method\":\"Purchase\"",
                                                 "\"error\":false,\"errorDescription\":\"\""))}),
       "0 null", unreadable},
      {"amount twice", Payment({Expect("Purchase"), Reply(confirmation(",\"amount\":\"0.01\",\"amount\":\"100\""))}),
       "0 null", unreadable},
      {"a BOM in a read of its own, then a confirmation",
       Payment({Expect("Purchase"), Pieces({"\xEF\xBB\xBF", confirm}, 20ms)}), "0 null", unreadable},
      {"a letter, then a confirmation, a byte at a time",
       Payment({Expect("Purchase"), Pieces(byByte("x" + confirm), 2ms)}), "0 null", unreadable},
      {"blanks, then a confirmation, a byte at a time",
       Payment({Expect("Purchase"), Pieces(byByte(std::string(" \0\r\n", 4) + confirm), 2ms)}),
       std::string("100 ") + kConfirmText, ""},
  };
  // Bills from 7200, one per case.
  int key = 7200;
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    FakeTerminal f(k.scripts);
    Settings(f.Port());
    auto c = Open(key, "100", "");
    // Log growth from here must stay under kLogBudget plus 16 pieces, however much the terminal
    // sends.
    const size_t logBefore = Log().size();
    // Measures memory growth from here to the check after Finish, against MemoryWatch::BoundKiB().
    MemoryWatch memory;
    PayYes(*c, 1);
    if (k.stop) {
      for (int i = 0; i < 2000 && Of(f.Requests(), "Purchase").empty(); ++i) c->Poll();
      // Two units, 100 ms, so the purchase is under way when stop is tapped.
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * kUnitMs));
      const auto tapped = std::chrono::steady_clock::now();
      c->Click("UnimBitBtn5");
      // The answer to the tap shows the stop under way, and takes no second stop.
      EXPECT_EQ(Memo(*c).substr(0, Memo(*c).find('\n')), "Зупинка платежу...");
      EXPECT_EQ(c->Prop("UnimBitBtn5", "visible"), false);
      for (int i = 0; i < 2000 && Of(f.Requests(), "interrupt").empty(); ++i) c->Poll();
      auto interrupts = Of(f.Requests(), "interrupt");
      ASSERT_EQ(interrupts.size(), 1u);
      // The interrupt must leave within a second of the tap.
      EXPECT_LT(interrupts[0].time - tapped, std::chrono::seconds(1));
    }
    Finish(*c);
    EXPECT_LT(memory.GrowthKiB(), MemoryWatch::BoundKiB());
    // Cases with "" must end with no dialog open; the others show exactly the expected message.
    EXPECT_EQ(Dialog(*c), k.box);
    if (!k.box.empty()) {
      // The message is also found in the memo's first line, then dismissed.
      EXPECT_NE(Memo(*c).substr(0, Memo(*c).find('\n')).find(k.box), std::string::npos) << Memo(*c);
      c->AnswerDialog(uni::mrOk);
    }
    // Only a confirmation of 100 with one reading stores the amount; every other case leaves "0
    // null".
    EXPECT_EQ(Row(key, "BANKAMOUNT1,BANKTEXT1"), k.stored);
    EXPECT_LT(Log().size() - logBefore, TPrivat::kLogBudget + 16 * TPrivat::kLogPiece);
    // The server goes on: the same phone and a new one.
    EXPECT_FALSE(c->Poll().value("invalid", false));
    // A second phone can still open a session on the same server.
    TestClient other(server_->Port());
    other.Start({}, "Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Mobile", 390, 844);
    EXPECT_FALSE(other.FormStack().empty());
    f.Finish();
    ++key;
  }
}
