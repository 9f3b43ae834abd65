// The request loop end to end: a real server on loopback, driven by a client that speaks the
// browser's JSON, with forms made for these cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"

using namespace std::chrono_literals;
using uni::test::TestClient;
using json = nlohmann::json;

namespace {

struct Trace {
  std::mutex m;
  std::vector<std::string> lines;
  void Add(const std::string& s) {
    std::lock_guard l(m);
    lines.push_back(s);
  }
  std::vector<std::string> Get() {
    std::lock_guard l(m);
    return lines;
  }
  bool Contains(const std::string& s) {
    auto v = Get();
    return std::find(v.begin(), v.end(), s) != v.end();
  }
  void Clear() {
    std::lock_guard l(m);
    lines.clear();
  }
} g;

std::atomic<std::thread::id> moduleCreatedOn, moduleDestroyedOn;

class TTestModule : public uni::TUniGUIMainModule {
 public:
  TTestModule() {
    moduleCreatedOn = std::this_thread::get_id();
    g.Add("module create lang=" + uni::UniSession().Cookie("_Lang"));
  }
  ~TTestModule() override {
    moduleDestroyedOn = std::this_thread::get_id();
    std::string n = uni::UniSession().Cookie("_n");
    g.Add(n.empty() ? "module destroy" : "module destroy " + n);
  }
};

uni::TUnimButton* MakeButton(uni::TUniControl* form, const std::string& name) {
  auto* b = new uni::TUnimButton(form);
  b->SetName(name);
  b->SetParent(form);
  return b;
}

template <int N>
class TDlg;
template <int N>
TDlg<N>* Dlg() {
  return uni::FormInstance<TDlg<N>>();
}

// Level N of nested modal dialogs; level 3 asks a blocking question instead of opening a fourth.
template <int N>
class TDlg : public uni::TUnimForm {
 public:
  uni::TUnimLabel* lbl;
  uni::TUnimEdit* ed;
  TDlg() {
    const std::string n = std::to_string(N);
    SetName("Dlg" + n);
    ed = new uni::TUnimEdit(this);
    ed->SetName("ed" + n);
    ed->SetParent(this);
    lbl = new uni::TUnimLabel(this);
    lbl->SetName("lbl" + n);
    lbl->SetParent(this);
    MakeButton(this, "bOpen" + n)->OnClick = [this, n](uni::TUniControl*) {
      if constexpr (N < 3) {
        g.Add("open" + std::to_string(N + 1));
        int r = Dlg<N + 1>()->ShowModal();
        g.Add("resumed" + n + ":" + std::to_string(r));
        lbl->SetCaption("after" + std::to_string(N + 1) + ":" + std::to_string(r));
      } else {
        g.Add("ask");
        int r = uni::MessageDlg("Sure?", uni::mtConfirmation, {uni::mbYes, uni::mbNo});
        g.Add("resumed3:" + std::to_string(r));
        lbl->SetCaption("msg:" + std::to_string(r));
      }
    };
    MakeButton(this, "bOk" + n)->SetModalResult(uni::mrOk);
    MakeButton(this, "bNote" + n)->OnClick = [this](uni::TUniControl*) { lbl->SetCaption("noted"); };
    auto* fail = MakeButton(this, "bFail" + n);
    fail->SetModalResult(uni::mrOk);
    fail->OnClick = [n](uni::TUniControl*) { throw std::runtime_error("boom" + n); };
    OnCreate = [n](uni::TUniControl*) { g.Add("create" + n); };
    OnDestroy = [n](uni::TUniControl*) { g.Add("destroy" + n); };
  }
};

// Content rebuilt from many changes (as a grid from its dataset) goes out once per answer.
class TDirtyView : public uni::TUnimLabel {
 public:
  using uni::TUnimLabel::TUnimLabel;
  void Touch() {
    ++changes;
    MarkDirty();
  }
  void RenderDirty() override { SetCaption("changes " + std::to_string(changes)); }
  int changes = 0;
};

// A non-modal form whose long handler keeps running after a nested tap closed the form.
class TPayForm : public uni::TUnimForm {
 public:
  TPayForm() {
    SetName("Pay");
    auto* lbl = new uni::TUnimLabel(this);
    lbl->SetName("lblPay");
    lbl->SetParent(this);
    MakeButton(this, "bPayLong")->OnClick = [this, lbl](uni::TUniControl*) {
      for (int i = 0; i < 300 && !Closed(); ++i) {
        lbl->SetCaption("step " + std::to_string(i));
        uni::UniSession().Synchronize();
        std::this_thread::sleep_for(10ms);
      }
      lbl->SetCaption("after close");  // the form is closed but not freed yet
      g.Add("pay finished");
    };
    MakeButton(this, "bClosePay")->SetModalResult(uni::mrCancel);
    OnDestroy = [](uni::TUniControl*) { g.Add("pay destroyed"); };
  }
};

class TTestMain : public uni::TUnimForm {
 public:
  uni::TUnimLabel* lblMain;
  uni::TUnimLabel* lblCount;
  uni::TUnimEdit* edText;
  uni::TUnimButton* bStop;
  int count = 0;
  bool whileWork = false;

  TTestMain() {
    SetName("Main");
    SetCaption("Main");
    lblMain = new uni::TUnimLabel(this);
    lblMain->SetName("lblMain");
    lblMain->SetParent(this);
    lblCount = new uni::TUnimLabel(this);
    lblCount->SetName("lblCount");
    lblCount->SetParent(this);
    edText = new uni::TUnimEdit(this);
    edText->SetName("edText");
    edText->SetParent(this);
    // A search field: its handler hears Enter only, whatever the browser sends.
    edText->SetKeyUpKeys({13});
    edText->OnKeyUp = [this](uni::TUniControl*, int key) {
      lblMain->SetCaption(key == 13 ? "typed:" + edText->Text() : "key:" + std::to_string(key));
    };
    MakeButton(this, "bModal")->OnClick = [this](uni::TUniControl*) {
      g.Add("outer start");
      auto* d = Dlg<1>();
      d->ed->SetFocus();  // before the form is shown: applied at its first render
      int r = d->ShowModal();
      g.Add("outer resumed:" + std::to_string(r));
      lblMain->SetCaption("after1:" + std::to_string(r));
    };
    MakeButton(this, "bPrompt")->OnClick = [this](uni::TUniControl*) {
      std::string v = "init";
      int r = uni::Prompt("Name?", v, uni::mtConfirmation, {uni::mbOK, uni::mbCancel});
      lblMain->SetCaption(std::to_string(r) + ":" + v);
    };
    MakeButton(this, "bConfirm")->OnClick = [this](uni::TUniControl*) {
      uni::MessageDlg("Cancel the bill?", uni::mtConfirmation, {uni::mbYes, uni::mbNo}, [this](int r) {
        g.Add("callback");
        lblMain->SetCaption("answered:" + std::to_string(r));
      });
      lblMain->SetCaption("asked");
    };
    MakeButton(this, "bCount")->OnClick = [this](uni::TUniControl*) {
      lblCount->SetCaption(std::to_string(++count));
    };
    MakeButton(this, "bPay")->OnClick = [this](uni::TUniControl*) {
      whileWork = true;
      bStop->SetVisible(true);
      lblMain->SetCaption("start");
      uni::UniSession().Synchronize();
      for (int i = 0; i < 300 && whileWork; ++i) {
        g.Add("step");
        lblMain->SetCaption("step " + std::to_string(i));
        uni::UniSession().Synchronize();
        std::this_thread::sleep_for(10ms);
      }
      bStop->SetVisible(false);
      lblMain->SetCaption(whileWork ? "complete" : "interrupted");
    };
    // A payment that must not be cut short: the end of the session at most asks it to stop, and
    // it goes on reading the terminal for a while after that. The text field may give its length
    // in steps of 10 ms, and "ask" for a blocking message after it.
    MakeButton(this, "bGuarded")->OnClick = [this](uni::TUniControl*) {
      bool stop = false;
      uni::SessionEndGuard guard([&stop] {
        g.Add("guard told");
        stop = true;
      });
      const std::string how = edText->Text();
      const int steps = !how.empty() && std::isdigit(static_cast<unsigned char>(how[0])) ? std::stoi(how) : 1000;
      for (int i = 0; i < steps && !stop; ++i) {
        uni::UniSession().Synchronize();
        std::this_thread::sleep_for(10ms);
      }
      for (int i = 0; i < 20; ++i) {
        uni::UniSession().Synchronize();
        uni::UniSession().Pause(5ms);
      }
      g.Add(stop ? "guarded stopped" : "guarded ran out");
      if (how.find("ask") != std::string::npos) {
        uni::ShowMessage("Still there?");
        g.Add("answered");
      }
    };
    bStop = MakeButton(this, "bStop");
    bStop->SetVisible(false);
    bStop->OnClick = [this](uni::TUniControl*) {
      g.Add("stop");
      whileWork = false;
    };
    auto* hidden = MakeButton(this, "bHidden");
    hidden->SetVisible(false);
    hidden->OnClick = [](uni::TUniControl*) { g.Add("hidden ran"); };
    auto* disabled = MakeButton(this, "bDisabled");
    disabled->SetEnabled(false);
    disabled->OnClick = [](uni::TUniControl*) { g.Add("disabled ran"); };
    MakeButton(this, "bSlow")->OnClick = [this](uni::TUniControl*) {
      std::this_thread::sleep_for(600ms);
      lblMain->SetCaption("slow done");
    };
    auto* view = new TDirtyView(this);
    view->SetName("lblDirty");
    view->SetParent(this);
    MakeButton(this, "bDirty")->OnClick = [view](uni::TUniControl*) {
      for (int i = 0; i < 3; ++i) view->Touch();
    };
    MakeButton(this, "bOpenPay")->OnClick = [](uni::TUniControl*) { uni::FormInstance<TPayForm>()->Show(); };
    MakeButton(this, "bRestart")->OnClick = [this](uni::TUniControl*) {
      uni::UniSession().SetCookie("_lang", "2", rtl::EncodeDate(2031, 5, 17));
      uni::UniSession().Restart();
      lblMain->SetCaption("restarting");
    };
    OnResize = [this](uni::TUniControl*) { lblMain->SetCaption("resized:" + std::to_string(Width())); };
  }
};

class TTestLogin : public uni::TUnimLoginForm {
 public:
  TTestLogin() {
    SetName("Login");
    SetCloseButtonVisible(false);
    MakeButton(this, "bLogin")->SetModalResult(uni::mrOk);
    MakeButton(this, "bExit")->SetModalResult(uni::mrCancel);
    OnScreenResize = [](uni::TUniControl*, int w, int h) {
      g.Add("screen " + std::to_string(w) + "x" + std::to_string(h));
    };
  }
};

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g.Clear();
    uni::RegisteredClasses() = {};
    uni::RegisterAppFormClass<TTestMain>();
    uni::RegisterMainModuleClass<TTestModule>();
  }
  void TearDown() override { server.reset(); }

  void StartServer(std::chrono::milliseconds sessionTimeout = 600000ms,
                   std::chrono::milliseconds reaper = 5000ms, std::chrono::milliseconds ajaxTimeout = 60000ms,
                   size_t maxQueued = 32) {
    uni::WebConfig c = uni::test::TestServerConfig(::testing::TempDir() + "webtest-cgi/");
    c.ajaxTimeout = ajaxTimeout;
    c.maxQueuedRequests = maxQueued;
    c.sessionTimeout = sessionTimeout;
    c.reaperInterval = reaper;
    c.invalidSessionMessage = "Час очікування вичерпано. Сесія закрита.";
    c.terminateMessage = "Веб сесія завершена";
    c.customCss = ".custom64Glyph .x-icon-el {width:64px!important; height:64px!important}";
    c.log = [this](std::string_view s) {
      std::lock_guard l(logMu);
      logs.emplace_back(s);
    };
    c.errorText = errorText;
    server = uni::test::StartTestServer(std::move(c));
  }
  int LogCount(const std::string& part) {
    std::lock_guard l(logMu);
    int n = 0;
    for (auto& s : logs) n += s.find(part) != std::string::npos;
    return n;
  }
  uint16_t Port() { return server->Port(); }

  std::unique_ptr<uni::WebServer> server;
  uni::ErrorTextFunction errorText;
  std::mutex logMu;
  std::vector<std::string> logs;
};

bool HasOp(const json& answer, const std::string& op) {
  for (auto& o : answer["ops"])
    if (o["op"] == op) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------

TEST_F(WebTest, ThreeNestedWaitsUnwindLastInFirstOutAndEachAnswerCarriesTheResumedHandler) {
  StartServer();
  TestClient c(Port());
  c.Start();
  ASSERT_EQ(c.FormStack(), std::vector<std::string>{"Main"});

  json a = c.Click("bModal");  // answered at once: the handler now waits on Dlg1
  EXPECT_EQ(c.FormStack(), (std::vector<std::string>{"Main", "Dlg1"}));
  EXPECT_FALSE(a["running"]);
  ASSERT_GE(a["ops"].size(), 2u);
  EXPECT_EQ(a["ops"].back(), (json{{"op", "focus"}, {"id", c.IdOf("ed1")}}));
  EXPECT_EQ(a["ops"][a["ops"].size() - 2]["op"], "showForm");
  c.Click("bOpen1");
  c.Click("bOpen2");
  EXPECT_EQ(c.FormStack(), (std::vector<std::string>{"Main", "Dlg1", "Dlg2", "Dlg3"}));
  a = c.Click("bOpen3");
  ASSERT_NE(c.TopDialog(), nullptr);
  EXPECT_EQ((*c.TopDialog())["kind"], "confirm");
  EXPECT_EQ((*c.TopDialog())["buttons"][0]["caption"], "Так");

  // Meanwhile an unrelated tap runs nested and is answered on its own.
  c.Click("bNote3");
  EXPECT_EQ(c.Prop("lbl3", "caption"), "noted");

  a = c.AnswerDialog(uni::mrYes);
  EXPECT_EQ(c.Prop("lbl3", "caption"), "msg:6");
  a = c.Click("bOk3");
  EXPECT_EQ(c.FormStack(), (std::vector<std::string>{"Main", "Dlg1", "Dlg2"}));
  EXPECT_EQ(c.Prop("lbl2", "caption"), "after3:1") << a.dump();
  c.Click("bOk2");
  EXPECT_EQ(c.Prop("lbl1", "caption"), "after2:1");
  a = c.Click("bOk1");
  EXPECT_EQ(c.FormStack(), std::vector<std::string>{"Main"});
  EXPECT_EQ(c.Prop("lblMain", "caption"), "after1:1");

  EXPECT_EQ(g.Get(), (std::vector<std::string>{"module create lang=", "outer start", "create1", "open2", "create2",
                                               "open3", "create3", "ask", "resumed3:6", "destroy3", "resumed2:1",
                                               "destroy2", "resumed1:1", "destroy1", "outer resumed:1"}));
  // A closed form is made anew at its next use.
  c.Click("bModal");
  EXPECT_TRUE(g.Contains("create1"));
  EXPECT_EQ(c.FormStack(), (std::vector<std::string>{"Main", "Dlg1"}));
  EXPECT_EQ(c.Prop("lbl1", "caption"), "");
}

TEST_F(WebTest, AnExceptionInANestedHandlerEndsOnlyThatEventAndLeavesTheDialogOpen) {
  StartServer();
  TestClient c(Port());
  c.Start();
  c.Click("bModal");
  json a = c.Click("bFail1");  // has a modal result, but its handler throws
  EXPECT_EQ(c.Alerts(), std::vector<std::string>{"boom1"});
  EXPECT_FALSE(HasOp(a, "closeForm"));
  EXPECT_EQ(c.FormStack(), (std::vector<std::string>{"Main", "Dlg1"}));
  EXPECT_FALSE(g.Contains("outer resumed:1"));
  EXPECT_EQ(LogCount("boom1"), 1);
  // The outer handler is still waiting and resumes normally.
  c.Click("bOk1");
  EXPECT_EQ(c.Prop("lblMain", "caption"), "after1:1");
  EXPECT_TRUE(g.Contains("outer resumed:1"));
}

// The application words what a user reads of an escaped error; the log keeps the error's own
// text, and a wording that fails itself leaves that text on screen rather than nothing.
TEST_F(WebTest, TheApplicationWordsAnEscapedErrorAndTheLogKeepsItsOwnText) {
  errorText = [](const std::exception& e) -> std::string {
    if (std::string(e.what()) == "boom1") return "Щось пішло не так";
    throw std::runtime_error("no wording");
  };
  StartServer();
  TestClient c(Port());
  c.Start();
  c.Click("bModal");
  c.Click("bFail1");
  EXPECT_EQ(c.Alerts(), std::vector<std::string>{"Щось пішло не так"});
  EXPECT_EQ(LogCount("bFail1 click: boom1"), 1);
  c.ClearAlerts();
  c.Click("bOpen1");
  c.Click("bFail2");
  EXPECT_EQ(c.Alerts(), std::vector<std::string>{"boom2"});
  EXPECT_EQ(LogCount("bFail2 click: boom2"), 1);
  EXPECT_EQ(LogCount("no wording"), 1);
}

TEST_F(WebTest, BlockingPromptReturnsTheTypedText) {
  StartServer();
  TestClient c(Port());
  c.Start();
  c.Click("bPrompt");
  ASSERT_NE(c.TopDialog(), nullptr);
  EXPECT_EQ((*c.TopDialog())["kind"], "prompt");
  EXPECT_EQ((*c.TopDialog())["value"], "init");
  c.AnswerDialog(uni::mrOk, "Olena");
  EXPECT_EQ(c.Prop("lblMain", "caption"), "1:Olena");
}

TEST_F(WebTest, NonBlockingConfirmationIsAnsweredLaterInARequestOfItsOwn) {
  StartServer();
  TestClient c(Port());
  c.Start();
  c.Click("bConfirm");
  EXPECT_EQ(c.Prop("lblMain", "caption"), "asked");  // the handler went on at once
  ASSERT_NE(c.TopDialog(), nullptr);
  c.Click("bCount");  // the session goes on meanwhile
  EXPECT_EQ(c.Prop("lblCount", "caption"), "1");
  EXPECT_FALSE(g.Contains("callback"));
  c.AnswerDialog(uni::mrYes);
  EXPECT_EQ(c.Prop("lblMain", "caption"), "answered:6");
  // A second answer to the same dialog is refused.
  json a = c.Send("dialog", "d1", {{"result", 6}});
  EXPECT_EQ(LogCount("Refused"), 1);
}

TEST_F(WebTest, SynchronizeSendsProgressAndRunsAnInterruptTapInsideTheRunningHandler) {
  StartServer();
  TestClient c(Port());
  c.Start();
  json a = c.Click("bPay");
  EXPECT_TRUE(a["running"]);
  EXPECT_EQ(c.Prop("lblMain", "caption"), "start");
  EXPECT_EQ(c.Prop("bStop", "visible"), true);
  a = c.Poll();
  EXPECT_TRUE(a["running"]);
  EXPECT_NE(c.Prop("lblMain", "caption").get<std::string>().find("step"), std::string::npos);
  a = c.Click("bStop");  // runs nested at the handler's next synchronise
  int polls = 0;
  while (c.LastRunning() && polls++ < 100) c.Poll();
  EXPECT_FALSE(c.LastRunning());
  EXPECT_EQ(c.Prop("lblMain", "caption"), "interrupted");
  EXPECT_EQ(c.Prop("bStop", "visible"), false);
  auto t = g.Get();
  auto stop = std::find(t.begin(), t.end(), "stop");
  ASSERT_NE(stop, t.end());
  EXPECT_LT(std::count(t.begin(), t.end(), "step"), 300);
  EXPECT_GT(std::count(t.begin(), t.end(), "step"), 0);
  // Nothing of the handler ran after the interrupt took effect but the end of the loop.
  EXPECT_EQ(std::count(stop, t.end(), "step"), 0);
}

TEST_F(WebTest, ValuesReachTheServerBeforeTheKeyUpHandlerReadsThem) {
  StartServer();
  TestClient c(Port());
  c.Start();
  c.Send("keyup", c.IdOf("edText"), {{"key", 13}}, json::array({{{"id", c.IdOf("edText")}, {"v", "4820001"}}}));
  EXPECT_EQ(c.Prop("lblMain", "caption"), "typed:4820001");
  EXPECT_EQ(c.Prop("edText", "keyUpKeys"), json::array({13}));
  c.Send("keyup", c.IdOf("edText"), {{"key", 65}}, json::array({{{"id", c.IdOf("edText")}, {"v", "48200012"}}}));
  EXPECT_EQ(c.Prop("lblMain", "caption"), "typed:4820001");
  // A viewport change resizes the shown forms before the event runs.
  c.Send("resize", "", json::object(), json::array(), {{"w", 844}, {"h", 390}});
  EXPECT_EQ(c.Prop("lblMain", "caption"), "resized:844");
}

TEST_F(WebTest, RestartDeliversCookiesThenEndsTheSession) {
  StartServer();
  TestClient c(Port());
  c.Start("_lang=1");
  EXPECT_TRUE(g.Contains("module create lang=1"));  // read without regard to the name's case
  json a = c.Click("bRestart");
  EXPECT_TRUE(a.value("restart", false));
  ASSERT_EQ(a["cookies"].size(), 1u);
  EXPECT_EQ(a["cookies"][0]["name"], "_lang");
  EXPECT_EQ(a["cookies"][0]["value"], "2");
  EXPECT_EQ(a["cookies"][0]["path"], "/");
  EXPECT_NE(a["cookies"][0]["expires"].get<std::string>().find("2031"), std::string::npos);
  EXPECT_EQ(c.Prop("lblMain", "caption"), "restarting");
  for (int i = 0; i < 100 && !g.Contains("module destroy"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(g.Contains("module destroy"));
  a = c.Click("bCount");
  EXPECT_TRUE(a.value("invalid", false));
  // The new session reads the new cookie.
  TestClient c2(Port());
  c2.Start(c.Cookies());
  EXPECT_TRUE(g.Contains("module create lang=2"));
}

TEST_F(WebTest, TimeOutUnwindsAHandlerBlockedInAModalWaitAndDestroysTheModuleOnItsWorker) {
  StartServer(300ms, 100ms);
  TestClient c(Port());
  c.Start();
  c.Click("bModal");
  c.Click("bOpen1");
  for (int i = 0; i < 300 && !g.Contains("module destroy"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(g.Contains("module destroy"));
  EXPECT_EQ(moduleCreatedOn.load(), moduleDestroyedOn.load());
  EXPECT_NE(moduleDestroyedOn.load(), std::this_thread::get_id());
  EXPECT_FALSE(g.Contains("outer resumed:2"));
  EXPECT_FALSE(g.Contains("resumed1:2"));
  EXPECT_TRUE(g.Contains("destroy1"));
  EXPECT_TRUE(g.Contains("destroy2"));
  auto t = g.Get();
  EXPECT_EQ(t.back(), "module destroy");  // forms go first, the module last
  json a = c.Click("bOk2");
  EXPECT_TRUE(a.value("invalid", false));
  EXPECT_EQ(a["message"], "Час очікування вичерпано. Сесія закрита.");
}

TEST_F(WebTest, EventsForMissingHiddenOrDisabledControlsAreRefusedAndLogged) {
  StartServer();
  TestClient c(Port());
  c.Start();
  struct Case {
    std::string id, kind;
  } cases[] = {{c.IdOf("bHidden"), "click"},   {c.IdOf("bDisabled"), "click"}, {"c999999", "click"},
               {c.IdOf("lblMain"), "click"},   {"d77", "dialog"},              {c.IdOf("bCount"), "keyup"},
               {"", "start"}};
  for (const auto& k : cases) {
    json a = c.Send(k.kind, k.id, {{"result", 1}});
    EXPECT_FALSE(a.value("invalid", false)) << k.id;
    EXPECT_TRUE(c.Alerts().empty()) << k.id;
  }
  EXPECT_FALSE(g.Contains("hidden ran"));
  EXPECT_FALSE(g.Contains("disabled ran"));
  EXPECT_EQ(LogCount("Refused"), 7);
  // The session itself is fine.
  c.Click("bCount");
  EXPECT_EQ(c.Prop("lblCount", "caption"), "1");
}

// What the browser queued behind the tap that brought another form over this one.
TEST_F(WebTest, ATapForAFormUnderAnotherShownFormIsRefusedAndLogged) {
  StartServer();
  TestClient c(Port());
  c.Start();
  const std::string count = c.IdOf("bCount");
  c.Click("bOpenPay");  // not modal
  json a = c.Send("click", count);
  EXPECT_FALSE(a.value("invalid", false));
  EXPECT_EQ(c.Prop("lblCount", "caption"), "");
  EXPECT_EQ(LogCount("covered by Pay"), 1);
  c.Click("bClosePay");
  c.Send("click", count);
  EXPECT_EQ(c.Prop("lblCount", "caption"), "1");

  c.Click("bModal");  // a modal form waiting inside the tap
  c.Send("click", count);
  c.Send("close", c.IdOf("Main"));
  EXPECT_EQ(LogCount("covered by Dlg1"), 2);
  // Message boxes are no forms: their answers go through over any form, and the form on top works.
  c.Click("bOpen1");
  c.Click("bOpen2");
  c.Click("bOpen3");
  c.AnswerDialog(uni::mrYes);
  EXPECT_EQ(c.Prop("lbl3", "caption"), "msg:6");
  c.Click("bOk3");
  c.Click("bOk2");
  c.Click("bOk1");
  EXPECT_EQ(c.FormStack(), std::vector<std::string>{"Main"});
  c.Send("click", count);
  EXPECT_EQ(c.Prop("lblCount", "caption"), "2");
}

TEST_F(WebTest, UnknownSessionsGetTheInvalidAnswer) {
  StartServer();
  TestClient c(Port());
  c.Start();
  c.SetSid("00000000000000000000000000000000");
  json a = c.Click("bCount");
  EXPECT_TRUE(a["invalid"]);
  EXPECT_EQ(a["message"], "Час очікування вичерпано. Сесія закрита.");
  EXPECT_EQ(LogCount(c.Boot()["sid"].get<std::string>()), 0);  // session ids are never logged
}

TEST_F(WebTest, ARepeatedRequestGetsTheSameAnswerWithoutRunningTheEventTwice) {
  StartServer();
  TestClient c(Port());
  c.Start();
  json body = {{"sid", c.Sid()}, {"seq", 2}, {"event", {{"id", c.IdOf("bCount")}, {"kind", "click"}}}};
  auto first = c.Post(body.dump());
  auto again = c.Post(body.dump());
  EXPECT_EQ(first.body, again.body);
  auto malformed = c.Post("{\"sid\": 1}");
  EXPECT_EQ(malformed.status, 400);
  json next = {{"sid", c.Sid()}, {"seq", 3}, {"event", {{"id", c.IdOf("bCount")}, {"kind", "click"}}}};
  auto third = c.Post(next.dump());
  EXPECT_NE(third.body.find("\"2\""), std::string::npos) << third.body;  // the count went to 2, not 3
}

TEST_F(WebTest, LoginFormLeadsToTheMainFormOnOk) {
  uni::RegisterLoginFormClass<TTestLogin>();
  StartServer();
  TestClient c(Port());
  c.Start({}, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Safari/605.1.15", 820, 1180, true, 5);
  EXPECT_EQ(c.FormStack(), std::vector<std::string>{"Login"});
  EXPECT_EQ(c.Prop("Login", "closeButton"), false);
  EXPECT_TRUE(g.Contains("screen 820x1180"));
  c.Click("bLogin");
  EXPECT_EQ(c.FormStack(), std::vector<std::string>{"Main"});
}

// Exit on the login form, or closing the main form, ends the session: the answer carries the
// terminate message, the module is destroyed at once, and the session is gone.
TEST_F(WebTest, ExitOrClosingTheMainFormEndsTheSession) {
  uni::RegisterLoginFormClass<TTestLogin>();
  StartServer();
  for (const char* road : {"exit", "close main"}) {
    SCOPED_TRACE(road);
    g.Clear();
    TestClient c(Port());
    c.Start();
    ASSERT_EQ(server->Sessions().Count(), 1u);
    json a;
    if (std::string(road) == "exit") {
      a = c.Click("bExit");
    } else {
      c.Click("bLogin");
      ASSERT_EQ(c.FormStack(), std::vector<std::string>{"Main"});
      a = c.Send("close", c.IdOf("Main"));
    }
    EXPECT_TRUE(a.value("terminate", false)) << a.dump();
    EXPECT_FALSE(a.value("restart", false));
    EXPECT_EQ(a.value("message", ""), "Веб сесія завершена");
    EXPECT_TRUE(HasOp(a, "closeForm"));
    for (int i = 0; i < 200 && (!g.Contains("module destroy") || server->Sessions().Count() != 0); ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(g.Contains("module destroy"));
    EXPECT_EQ(server->Sessions().Count(), 0u);
    EXPECT_TRUE(c.Poll().value("invalid", false));
  }
}

TEST_F(WebTest, PageCarriesTitleStylesAndBootBlockAndStaticFilesAreServedSafely) {
  StartServer();
  std::string root = ::testing::TempDir() + "webtest-cgi/1579_unim/";
  std::filesystem::create_directories(root);
  {
    std::ofstream f(root + "ewaiter.js");
    f << std::string(4000, 'x');
  }
  TestClient c(Port());
  c.Start();
  EXPECT_NE(c.Page().find("<title>Selvora XE E-Waiter</title>"), std::string::npos);
  EXPECT_NE(c.Page().find(".custom64Glyph .x-icon-el"), std::string::npos);
  EXPECT_EQ(c.Boot()["sid"].get<std::string>().size(), 32u);

  uni::test::HttpConnection h(Port());
  auto r = h.Request("GET", "/cgi/1579_unim/ewaiter.js", {}, {{"Accept-Encoding", "gzip, deflate"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(r.headers["content-encoding"], "deflate");
  EXPECT_EQ(r.body, std::string(4000, 'x'));
  auto again = h.Request("GET", "/cgi/1579_unim/ewaiter.js", {}, {{"If-None-Match", r.headers["etag"]}});
  EXPECT_EQ(again.status, 304);
  for (std::string bad : {"/cgi/../webtest-cgi/1579_unim/ewaiter.js", "/cgi/1579_unim/%2e%2e/x", "/cgi/.hidden",
                          "/cgi/1579_unim", "/etc/passwd"})
    EXPECT_EQ(h.Request("GET", bad).status, 404) << bad;
}

// The built client: the page names its content-named files from the build's list, for each of
// Ionic's modes, and picks the build of the session's mode as soon as it arrives; it shows a
// loading sign of its own. Those files may be kept for good, while the page and the files without a
// content name are asked for again.
TEST_F(WebTest, PageNamesTheBuiltClientOfEachModeWhoseFilesAreCachedForGood) {
  StartServer();
  std::string root = ::testing::TempDir() + "webtest-cgi/1579_unim/";
  std::filesystem::create_directories(root + "hashed");
  for (const char* f : {"hashed/ewaiter-md-AB12CD34.js", "hashed/chunk-md-EF56GH78.js", "hashed/ewaiter-ios-MN34OP56.js",
                        "hashed/ewaiter-IJ90KL12.css"})
    std::ofstream(root + f) << "/* " << f << " */";
  std::ofstream(root + "ewaiter.json")
      << R"({"style": "hashed/ewaiter-IJ90KL12.css",
            "modes": {"md": {"script": "hashed/ewaiter-md-AB12CD34.js",
                             "preload": ["hashed/chunk-md-EF56GH78.js", "../../etc/passwd", "x\"><script>"]},
                      "ios": {"script": "hashed/ewaiter-ios-MN34OP56.js"},
                      "x\"><b>": {"script": "hashed/ewaiter-md-AB12CD34.js"},
                      "evil": {"script": "/etc/passwd"}}})";
  struct Cleanup {
    std::string file;
    ~Cleanup() { std::filesystem::remove(file); }
  } cleanup{root + "ewaiter.json"};

  TestClient c(Port());
  c.Start();
  const json client = c.Boot()["client"];
  EXPECT_EQ(client, json::parse(R"({
      "md": {"script": "/cgi/1579_unim/hashed/ewaiter-md-AB12CD34.js", "preload": ["/cgi/1579_unim/hashed/chunk-md-EF56GH78.js"]},
      "ios": {"script": "/cgi/1579_unim/hashed/ewaiter-ios-MN34OP56.js", "preload": []}})"))
      << client.dump();
  uni::test::HttpConnection h(Port());
  auto page = h.Request("GET", "/");
  EXPECT_EQ(page.headers["cache-control"], "no-store");
  const std::string& html = page.body;
  EXPECT_NE(html.find(R"(rel="preload" as="style" id="ewaiter-style" href="/cgi/1579_unim/hashed/ewaiter-IJ90KL12.css")"),
            std::string::npos);
  // The page picks a build and asks for its entry with what the entry imports.
  EXPECT_NE(html.find("s.type='module';s.src=f.script"), std::string::npos);
  EXPECT_NE(html.find("l.rel='modulepreload'"), std::string::npos);
  // Names that could leave the folder or the attribute are dropped.
  EXPECT_EQ(html.find("passwd"), std::string::npos);
  EXPECT_EQ(html.find("x\"><"), std::string::npos);
  // The style sheet comes before the server module's rules, so those win.
  EXPECT_LT(html.find("ewaiter-style"), html.find("ewaiter-custom-css"));
  EXPECT_NE(html.find(R"(<div id="ewaiter-loading" role="status">)"), std::string::npos);
  // The start event leaves from the page itself, before the client's files have arrived.
  EXPECT_NE(html.find("window.ewaiterStart="), std::string::npos);
  EXPECT_LT(html.find("ewaiter-boot"), html.find("window.ewaiterStart="));

  auto js = h.Request("GET", "/cgi/1579_unim/hashed/ewaiter-md-AB12CD34.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.headers["cache-control"], "public, max-age=31536000, immutable");
  EXPECT_EQ(h.Request("GET", "/cgi/1579_unim/ewaiter.json").headers["cache-control"], "no-cache");

  // Without the list the page falls back to the plain name.
  std::filesystem::remove(root + "ewaiter.json");
  TestClient plain(Port());
  plain.Start();
  EXPECT_EQ(plain.Boot()["client"], json::parse(R"({"md": {"script": "/cgi/1579_unim/ewaiter.js", "preload": []}})"));
}

// What the build stores compressed beside a file goes out as stored, in the best coding the browser
// takes; a browser that takes neither gets the file deflated on the fly or as it is. Each coding
// has its own ETag, and every answer says that it varies with Accept-Encoding.
TEST_F(WebTest, StaticFilesStoredCompressedGoOutInTheBestCodingTheBrowserTakes) {
  StartServer();
  std::string root = ::testing::TempDir() + "webtest-cgi/1579_unim/hashed/";
  std::filesystem::create_directories(root);
  const std::string text(4000, 'y');
  std::ofstream(root + "both-T1.js") << text;
  std::ofstream(root + "both-T1.js.br") << "stored brotli";
  std::ofstream(root + "both-T1.js.gz") << "stored gzip";
  std::ofstream(root + "gz-T2.css") << text;
  std::ofstream(root + "gz-T2.css.gz") << "stored gzip of css";
  std::ofstream(root + "gone-T3.js.br") << "a copy without its file";
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{root};

  struct Case {
    const char* file;
    const char* accept;
    const char* coding;  // "" as it is
    std::string body;
  };
  const Case cases[] = {
      {"both-T1.js", "gzip, deflate, br, zstd", "br", "stored brotli"},
      {"both-T1.js", "BR", "br", "stored brotli"},
      {"both-T1.js", "gzip, deflate", "gzip", "stored gzip"},
      {"both-T1.js", "br;q=0, gzip;q=0.5", "gzip", "stored gzip"},
      {"both-T1.js", "br; q=0.000, gzip;q=0, deflate", "deflate", text},
      {"both-T1.js", "", "", text},
      {"both-T1.js", "identity", "", text},
      {"gz-T2.css", "br, gzip", "gzip", "stored gzip of css"},
      {"gz-T2.css", "br", "", text},
  };
  uni::test::HttpConnection h(Port());
  std::map<std::string, std::string> etags;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " / " + k.accept);
    auto r = h.Request("GET", std::string("/cgi/1579_unim/hashed/") + k.file, {}, {{"Accept-Encoding", k.accept}});
    EXPECT_EQ(r.status, 200);
    std::string coding = r.headers["content-encoding"];
    EXPECT_EQ(coding, k.coding);
    EXPECT_EQ(r.body, k.body);
    EXPECT_EQ(r.headers["vary"], "Accept-Encoding");
    std::string& seen = etags[std::string(k.file) + "|" + coding];
    if (seen.empty()) seen = r.headers["etag"];
    EXPECT_EQ(r.headers["etag"], seen) << "one ETag per file and coding";
  }
  EXPECT_NE(etags["both-T1.js|br"], etags["both-T1.js|gzip"]);
  EXPECT_NE(etags["both-T1.js|br"], etags["both-T1.js|"]);
  // A copy's ETag stands for that copy only.
  auto same = h.Request("GET", "/cgi/1579_unim/hashed/both-T1.js", {},
                        {{"Accept-Encoding", "br"}, {"If-None-Match", etags["both-T1.js|br"]}});
  EXPECT_EQ(same.status, 304);
  auto other = h.Request("GET", "/cgi/1579_unim/hashed/both-T1.js", {},
                         {{"Accept-Encoding", "gzip"}, {"If-None-Match", etags["both-T1.js|br"]}});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, "stored gzip");
  // A stored copy is no file of its own.
  EXPECT_EQ(h.Request("GET", "/cgi/1579_unim/hashed/gone-T3.js", {}, {{"Accept-Encoding", "br"}}).status, 404);
}

TEST(AcceptEncoding, ACodingIsTakenWhenNamedWithoutAWeightOfZero) {
  struct Case {
    const char* header;
    const char* coding;
    bool taken;
  };
  const Case cases[] = {
      {"gzip, deflate, br, zstd", "br", true},     {"gzip, deflate, br, zstd", "gzip", true},
      {"gzip,deflate", "deflate", true},           {"GZIP", "gzip", true},
      {"gzip;q=0", "gzip", false},                 {"gzip; q=0.0", "gzip", false},
      {"gzip;q=0.000", "gzip", false},             {"gzip;q=0.001", "gzip", true},
      {"gzip;Q=0", "gzip", false},                 {"gzip;level=1;q=0", "gzip", false},
      {"x-gzip, gzipped", "gzip", false},          {"deflate-raw", "deflate", false},
      {"", "br", false},                           {" , ,br", "br", true},
      {"br;q=1.0", "br", true},                    {"identity", "br", false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(uni::http::AcceptsEncoding(k.header, k.coding), k.taken) << k.header << " / " << k.coding;
}

TEST_F(WebTest, AFormClosedByANestedTapIsFreedOnlyAfterItsRunningHandlerReturns) {
  StartServer();
  TestClient c(Port());
  c.Start();
  c.Click("bOpenPay");
  EXPECT_EQ(c.FormStack(), (std::vector<std::string>{"Main", "Pay"}));
  json a = c.Click("bPayLong");
  EXPECT_TRUE(a["running"]);
  a = c.Click("bClosePay");  // the test client fails on any op for a control it no longer has
  int polls = 0;
  while (c.LastRunning() && polls++ < 100) c.Poll();
  EXPECT_EQ(c.FormStack(), std::vector<std::string>{"Main"});
  EXPECT_EQ(g.Get().back(), "pay destroyed");
  auto t = g.Get();
  EXPECT_LT(std::find(t.begin(), t.end(), "pay finished"), std::find(t.begin(), t.end(), "pay destroyed"));
  // The form is made anew at its next use.
  c.Click("bOpenPay");
  EXPECT_EQ(c.FormStack(), (std::vector<std::string>{"Main", "Pay"}));
}

TEST_F(WebTest, AnAnswerTheHandlerHoldsBackPastTheAjaxTimeoutFollowsInTheNextAnswer) {
  StartServer(600000ms, 5000ms, 200ms);
  TestClient c(Port());
  c.Start();
  auto t0 = std::chrono::steady_clock::now();
  json a = c.Click("bSlow");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 550ms);
  EXPECT_TRUE(a["running"]);
  EXPECT_TRUE(a["ops"].empty());
  int polls = 0;
  while (c.LastRunning() && polls++ < 20) c.Poll();
  EXPECT_FALSE(c.LastRunning());
  EXPECT_EQ(c.Prop("lblMain", "caption"), "slow done");
}

TEST_F(WebTest, ASessionsQueueIsBoundedAndBodiesAreLimited) {
  StartServer(600000ms, 5000ms, 60000ms, 2);
  TestClient c(Port());
  c.Start();
  auto post = [&](uint64_t seq, const std::string& name) {
    uni::test::HttpConnection h(Port());
    json body = {{"sid", c.Sid()}, {"seq", seq}, {"event", {{"id", c.IdOf(name)}, {"kind", "click"}}}};
    return h.Request("POST", "/ajax", body.dump()).status;
  };
  std::vector<std::thread> waiting;
  std::vector<int> statuses(3);
  for (int i = 0; i < 3; ++i) {
    waiting.emplace_back([&, i] { statuses[i] = post(2 + i, i == 0 ? "bSlow" : "bCount"); });
    std::this_thread::sleep_for(50ms);  // in order of their numbers
  }
  EXPECT_EQ(post(5, "bCount"), 429);
  for (auto& t : waiting) t.join();
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
  uni::test::HttpConnection h(Port());
  EXPECT_EQ(h.Raw("POST /ajax HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n").status, 413);
}

TEST_F(WebTest, ShutdownEndsEverySessionInTheOrderTheyBegan) {
  StartServer();
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 1; i <= 3; ++i) {
    clients.push_back(std::make_unique<TestClient>(Port()));
    clients.back()->Start("_n=" + std::to_string(i));
  }
  clients[1]->Click("bModal");  // the second one waits in a modal form
  server->Stop();
  std::vector<std::string> ends;
  for (auto& line : g.Get())
    if (line.starts_with("module destroy")) ends.push_back(line);
  EXPECT_EQ(ends, (std::vector<std::string>{"module destroy 1", "module destroy 2", "module destroy 3"}));
  EXPECT_FALSE(g.Contains("outer resumed:2"));
  EXPECT_EQ(server->Sessions().Count(), 0u);
}

size_t Index(const std::vector<std::string>& t, const std::string& line) {
  return static_cast<size_t>(std::find(t.begin(), t.end(), line) - t.begin());
}

TEST_F(WebTest, GuardedWorkOutlivesItsPageAndTheSessionEndsAfterIt) {
  // The page goes after the tap, by its end beacon or by falling silent until the idle time-out;
  // the second case of each also waits for the browser after the work, which an ending session
  // cannot answer.
  struct Case {
    const char* name;
    bool beacon;
    const char* how;
  } cases[] = {{"idle", false, "150"}, {"idle, then a question", false, "150 ask"},
               {"beacon", true, "150"}, {"beacon, then a question", true, "150 ask"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    g.Clear();
    StartServer(300ms, 100ms);
    TestClient c(Port());
    c.Start();
    json a = c.Send("click", c.IdOf("bGuarded"), json::object(),
                    json::array({{{"id", c.IdOf("edText")}, {"v", k.how}}}));
    EXPECT_TRUE(a["running"]);
    if (k.beacon) {
      // Answered once the session has ended, after the work.
      auto gone = c.Leave();
      EXPECT_EQ(json::parse(gone.body), json({{"ended", true}}));
      EXPECT_TRUE(g.Contains("module destroy"));
    } else {
      for (int i = 0; i < 500 && server->Sessions().Count() > 0; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_EQ(server->Sessions().Count(), 0u);
      // Ending, the session takes nothing from a page: the work runs on undisturbed.
      EXPECT_FALSE(g.Contains("guarded ran out"));
      EXPECT_TRUE(c.Click("bCount").value("invalid", false));
      for (int i = 0; i < 1000 && !g.Contains("module destroy"); ++i) std::this_thread::sleep_for(10ms);
    }
    auto t = g.Get();
    ASSERT_TRUE(g.Contains("module destroy"));
    EXPECT_FALSE(g.Contains("guard told"));
    EXPECT_LT(Index(t, "guarded ran out"), Index(t, "module destroy"));
    EXPECT_FALSE(g.Contains("answered"));
    EXPECT_TRUE(c.Poll().value("invalid", false));
    server.reset();
  }
}

TEST_F(WebTest, ShutdownAsksGuardedWorkToStopAndWaitsForIt) {
  // Also when the session was only waiting for the work because its page had gone.
  for (bool pageGone : {false, true}) {
    SCOPED_TRACE(pageGone ? "page gone first" : "page there");
    g.Clear();
    StartServer(pageGone ? 300ms : 600000ms, 100ms);
    TestClient c(Port());
    c.Start();
    c.Click("bGuarded");
    c.Poll();
    if (pageGone)
      for (int i = 0; i < 500 && server->Sessions().Count() > 0; ++i) std::this_thread::sleep_for(10ms);
    server->Stop();
    auto t = g.Get();
    ASSERT_TRUE(g.Contains("module destroy"));
    EXPECT_EQ(std::count(t.begin(), t.end(), "guard told"), 1);
    EXPECT_LT(Index(t, "guarded stopped"), Index(t, "module destroy"));
    EXPECT_EQ(server->Sessions().Count(), 0u);
    server.reset();
  }
}

TEST_F(WebTest, ControlsMarkedDirtyRenderOnceJustBeforeTheAnswer) {
  StartServer();
  TestClient c(Port());
  c.Start();
  json a = c.Click("bDirty");
  ASSERT_EQ(a["ops"].size(), 1u) << a.dump();
  EXPECT_EQ(c.Prop("lblDirty", "caption"), "changes 3");
}

TEST_F(WebTest, ASessionWhosePageNeverSendsARequestIsWiped) {
  // The page's own start request must come within the ajax time-out even on a loaded machine,
  // so the time-out is long enough for that and the wait for the wipe longer still.
  StartServer(600000ms, 100ms, 1000ms);
  uni::test::HttpConnection h(Port());
  ASSERT_EQ(h.Request("GET", "/").status, 200);
  TestClient c(Port());
  c.Start();
  for (int i = 0; i < 500 && server->Sessions().Count() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server->Sessions().Count(), 1u);
  c.Click("bCount");
  EXPECT_EQ(c.Prop("lblCount", "caption"), "1");
}

TEST(Cookies, HeaderParsingAndExpiry) {
  auto c = uni::ParseCookieHeader("_theme=ios; _Lang=2;  _view = 1 ; q=\"a b\"; t=%D0%B7%201; bad; =x");
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0], (std::pair<std::string, std::string>{"_theme", "ios"}));
  EXPECT_EQ(c[1], (std::pair<std::string, std::string>{"_Lang", "2"}));
  EXPECT_EQ(c[2], (std::pair<std::string, std::string>{"_view", "1"}));
  EXPECT_EQ(c[3].second, "a b");
  EXPECT_EQ(c[4].second, "з 1");
  setenv("TZ", "EET-2EEST,M3.5.0/3,M10.5.0/4", 1);
  tzset();
  // Midnight local time in winter (UTC+2) is 22:00 the day before in GMT.
  EXPECT_EQ(uni::HttpDateFromLocal(rtl::EncodeDate(2027, 1, 23)), "Fri, 22 Jan 2027 22:00:00 GMT");
  unsetenv("TZ");
  tzset();
}

TEST(ClientInfo, BrowserKindsAndPlatforms) {
  struct Case {
    const char* ua;
    int browser;
    bool ios;
  } cases[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 Safari/604.1", 4, true},
      {"Mozilla/5.0 (iPad; CPU OS 12_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148 Safari/604.1", 4, true},
      {"Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36", 3, false},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0", 2, false},
      {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 OPR/106.0", 5, false},
      {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", 1, false},
      {"Mozilla/5.0 (X11; Linux) KHTML/5.0 (like Gecko) Konqueror/5", 6, false},
      {"curl/8.0", 0, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(uni::BrowserTypeFromUserAgent(k.ua), k.browser) << k.ua;
    EXPECT_EQ(uni::PlatformsFromUserAgent(k.ua).Contains(uni::upiOS), k.ios) << k.ua;
  }
  // An iPad presenting a desktop Safari user agent is told apart by its touch screen.
  auto mac = uni::PlatformsFromUserAgent("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Safari/605.1.15");
  auto desk = mac;
  uni::ApplyTouchReport(desk, false, 0);
  EXPECT_FALSE(desk.Contains(uni::upiOS));
  uni::ApplyTouchReport(mac, true, 5);
  EXPECT_TRUE(mac.Contains(uni::upiOS));
}

}  // namespace
