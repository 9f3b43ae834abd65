#include "core/forms/login.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/appfiles.h"
#include "core/mainmodule.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"

using namespace uni;

TUnimWaiterLogin* UnimWaiterLogin() { return FormInstance<TUnimWaiterLogin>(); }

double LoginCookieExpiry(double today) { return std::floor(today) + 40; }

namespace {
// Wrong passwords, counted per client address (over all its sessions) and per session. A password
// names no user, so nobody is locked out for longer than the back-off; but while an address or a
// session is in it, a login from there is refused before the password is looked at, so a client
// that sends its guesses from many sessions at once gains nothing by it.
//
// Every phone of a venue shares the address of its router, though: a browser that has logged in
// before carries a token of its own (a cookie its pages' scripts cannot touch) and is judged by its
// own wrong passwords instead, so whoever guesses from the venue's network never locks it out. Its
// failures still count for its address (new browsers there meet the back-off they earn), and one
// that keeps failing is known no more: then it waits with its address like any other.
struct LoginDefence {
  explicit LoginDefence(const FailureThrottle::Rules& rules) : failures(rules) {}
  FailureThrottle failures;
  KnownDevices devices;
};
std::mutex throttleMu;
std::shared_ptr<LoginDefence> defence = std::make_shared<LoginDefence>(FailureThrottle::Rules{});
LogBudget refusedLines{30};

constexpr const char* kDeviceCookie = "_device";

std::shared_ptr<LoginDefence> LoginDefences() {
  std::lock_guard lock(throttleMu);
  return defence;
}

// What a login is throttled by: its session and its known browser, or else its address.
struct ThrottleKeys {
  std::vector<std::string> checked, alsoCounted;
  std::string device;  // the known browser, "" when none
};

ThrottleKeys KeysFor(const Session& s, KnownDevices& devices) {
  ThrottleKeys k;
  const std::string address = "ip " + s.ClientInfo().RemoteAddress, session = "session " + s.Id();
  k.device = devices.Find(s.Cookie(kDeviceCookie));
  if (k.device.empty()) {
    k.checked = {address, session};
  } else {
    k.checked = {"device " + k.device, session};
    k.alsoCounted = {address};
  }
  return k;
}

void HoldBackFailedLogin(FailureThrottle& failures, const FailureThrottle::Attempt& attempt, const std::string& mess) {
  Session& s = UniSession();
  auto delay = failures.Failed(attempt);
  std::string line = "Login failed: IP " + s.ClientInfo().RemoteAddress + ": " + mess;
  if (delay.count() > 0) line += " (answer held back " + std::to_string(delay.count()) + " ms)";
  WriteLogLine(line);
  if (delay.count() > 0) s.Pause(delay);
}

// A guesser sends these as fast as it likes: they cost a log line each only up to a budget.
void LogRefusedLogin(std::chrono::milliseconds wait) {
  auto verdict = refusedLines.Take();
  if (verdict == LogBudget::Verdict::Drop) return;
  WriteLogLine(verdict == LogBudget::Verdict::WriteLast
                   ? std::string("Further logins refused during a back-off are not logged for a minute")
                   : "Login refused: IP " + UniSession().ClientInfo().RemoteAddress + ": back-off, " +
                         std::to_string(wait.count()) + " ms left");
}
}  // namespace

std::string LoginBackOffMessage(std::chrono::milliseconds wait) {
  auto seconds = std::max<long long>(1, (wait.count() + 999) / 1000);
  return "Забагато невдалих спроб входу. Зачекайте " + std::to_string(seconds) + " с і спробуйте ще раз.";
}

namespace {
template <class T>
T* Make(TUniControl* owner, TUniControl* parent, const char* name) {
  T* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  return c;
}
}  // namespace

void ResetLoginThrottle(const FailureThrottle::Rules& rules) {
  std::lock_guard lock(throttleMu);
  defence = std::make_shared<LoginDefence>(rules);
}

TUnimWaiterLogin::TUnimWaiterLogin() {
  SetName("UnimWaiterLogin");
  SetCloseButtonVisible(false);
  UnimTabPanel1 = Make<TUnimTabPanel>(this, this, "UnimTabPanel1");
  UnimTabPanel1->SetWidth(320);
  UnimTabPanel1->SetHeight(420);

  UnimTabSheet1 = Make<TUnimTabSheet>(this, UnimTabPanel1, "UnimTabSheet1");
  UnimImage1 = Make<TUnimImage>(this, UnimTabSheet1, "UnimImage1");
  UnimImage1->LoadFromFile(GetAppDir() + "images/login1.jpg");
  mPassword = Make<TUnimEdit>(this, UnimTabSheet1, "mPassword");
  mPassword->SetPasswordChar('*');
  BLogin = Make<TUnimButton>(this, UnimTabSheet1, "BLogin");
  BLogin->SetUI("action");
  BCancel = Make<TUnimButton>(this, UnimTabSheet1, "BCancel");
  BCancel->SetUI("decline");
  BCancel->SetModalResult(mrCancel);
  Llogourl = Make<TUnimLabel>(this, UnimTabSheet1, "Llogourl");
  Llogourl->SetAlignment(taCenter);
  uniLicense = Make<TUnimLabel>(this, UnimTabSheet1, "uniLicense");
  uniLicense->SetAlignment(taCenter);

  UnimTabSheet2 = Make<TUnimTabSheet>(this, UnimTabPanel1, "UnimTabSheet2");
  UnimImage2 = Make<TUnimImage>(this, UnimTabSheet2, "UnimImage2");
  UnimImage2->LoadFromFile(GetAppDir() + "images/login2.jpg");
  UnimSelectTheme = Make<TUnimSelect>(this, UnimTabSheet2, "UnimSelectTheme");
  for (const char* t : {"triton", "ios", "material", "neptune"}) UnimSelectTheme->Items().Add(t);
  UnimSelectLang = Make<TUnimSelect>(this, UnimTabSheet2, "UnimSelectLang");
  for (const char* t : {"Русский (не поддерживается)", "Українська", "Magyar", "English"})
    UnimSelectLang->Items().Add(t);
  UnimSelectMode = Make<TUnimSelect>(this, UnimTabSheet2, "UnimSelectMode");
  for (const char* t : {"Normal", "Big"}) UnimSelectMode->Items().Add(t);
  BSave = Make<TUnimButton>(this, UnimTabSheet2, "BSave");

  UniScreenMask1 = Make<TUniScreenMask>(this, this, "UniScreenMask1");
  UniScreenMask1->SetAttachedControl(BLogin);
  UniScreenMask2 = Make<TUniScreenMask>(this, this, "UniScreenMask2");
  UniScreenMask2->SetAttachedControl(BSave);

  OnCreate = [this](TUniControl* s) { UnimLoginFormCreate(s); };
  OnShow = [this](TUniControl* s) { UnimLoginFormShow(s); };
  OnScreenResize = [this](TUniControl* s, int w, int h) { UnimLoginFormScreenResize(s, w, h); };
  // Only Enter logs in: the digits of a PIN stay in the browser until then, typed at once, and
  // travel whole with the Enter or the tap on the button.
  mPassword->SetKeyUpKeys({13});
  mPassword->OnKeyUp = [this](TUniControl* s, int key) { mPasswordKeyUp(s, key); };
  BLogin->OnClick = [this](TUniControl* s) { BLoginClick(s); };
  BSave->OnClick = [this](TUniControl* s) { BSaveClick(s); };
}

void TUnimWaiterLogin::UnimLoginFormCreate(TUniControl*) { SetCaption(UniMainModule()->GetLangCaption("LoginForm")); }

void TUnimWaiterLogin::UnimLoginFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  Session& s = UniSession();
  UnimTabPanel1->SetActivePageIndex(0);

  std::string theme = s.Cookie("_theme");
  UnimSelectTheme->SetText(theme.empty() ? std::string("neptune") : theme);

  std::string lang = s.Cookie("_Lang");
  int langItem = 1;
  if (lang == "0" || lang == "1" || lang == "2" || lang == "3") langItem = lang[0] - '0';
  UnimSelectLang->SetItemIndex(langItem);

  std::string view = s.Cookie("_view");
  int viewItem = 0;
  int64_t v;
  // A view cookie that is no number shows the normal size, as the session treats it.
  if (!view.empty() && rtl::TryStrToInt(view, v) && (v == 0 || v == 1)) viewItem = static_cast<int>(v);
  UnimSelectMode->SetItemIndex(viewItem);

  SetCaption(m->GetLangCaption("LoginForm"));
  UniScreenMask1->SetDisplayMessage(m->GetLangCaption("Wait"));
  UniScreenMask2->SetDisplayMessage(m->GetLangCaption("Wait"));
  Llogourl->SetCaption(m->GetLangCaption("selvorabiz"));
  Llogourl->SetWidth(UnimTabPanel1->Width());
  UnimTabSheet1->SetCaption(m->GetLangCaption("Login"));
  mPassword->SetFieldLabel(m->GetLangCaption("password"));
  BLogin->SetCaption(m->GetLangCaption("enter"));
  BCancel->SetCaption(m->GetLangCaption("cancel"));
  UnimTabSheet2->SetCaption(m->GetLangCaption("Setting"));
  UnimSelectTheme->SetFieldLabel(m->GetLangCaption("Theme"));
  UnimSelectLang->SetFieldLabel(m->GetLangCaption("language"));
  UnimSelectMode->SetFieldLabel(m->GetLangCaption("FONTVIEW"));
  uniLicense->SetWidth(UnimTabPanel1->Width());
  uniLicense->SetCaption(m->GetLangCaption("GetLicenseInfo"));
  BSave->SetCaption(m->GetLangCaption("save"));
  mPassword->SetFocus();
}

void TUnimWaiterLogin::UnimLoginFormScreenResize(TUniControl*, int AWidth, int AHeight) {
  // Centred, but never above or left of the form's edge: on a phone held sideways the panel is
  // taller than the screen, and its tab row would slide under the title bar.
  UnimTabPanel1->SetLeft(static_cast<int>(std::max(0L, std::lround(AWidth / 2.0 - UnimTabPanel1->Width() / 2.0))));
  UnimTabPanel1->SetTop(static_cast<int>(std::max(0L, std::lround(AHeight / 2.0 - UnimTabPanel1->Height() / 2.0))));
}

void TUnimWaiterLogin::mPasswordKeyUp(TUniControl*, int Key) {
  if (Key == 13) BLogin->Click();
}

void TUnimWaiterLogin::BLoginClick(TUniControl*) {
  Session& s = UniSession();
  auto d = LoginDefences();
  const ThrottleKeys keys = KeysFor(s, d->devices);
  auto attempt = d->failures.Begin(keys.checked, FailureThrottle::Clock::now(), keys.alsoCounted);
  std::string mess;
  if (!attempt.admitted) {
    LogRefusedLogin(attempt.wait);
    mess = LoginBackOffMessage(attempt.wait);
  } else if (UniMainModule()->LoginCheck(mPassword->Text(), mess)) {
    d->failures.Succeeded(attempt);
    // The browser is known from now on (or stays known), as the browser of this user.
    const std::string token =
        d->devices.Remember(s.Cookie(kDeviceCookie), UniMainModule()->xf_UserName.FieldByName("IDKEY").AsString);
    s.SetPrivateCookie(kDeviceCookie, token, d->devices.rules().life);
    if (!mess.empty()) ShowMessage(mess);
    SetModalResult(mrOk);
    return;
  } else {
    // A known browser whose failure earns it a second back-off in the window is known no more.
    if (!keys.device.empty() && attempt.failures[0] > static_cast<size_t>(d->failures.rules().freeFailures) + 1)
      d->devices.Forget(keys.device);
    HoldBackFailedLogin(d->failures, attempt, mess);
  }
  mPassword->Clear();
  mPassword->SetFocus();
  ShowMessage(mess);
}

void TUnimWaiterLogin::BSaveClick(TUniControl*) {
  Session& s = UniSession();
  const double expires = LoginCookieExpiry(rtl::Date());
  s.SetCookie("_theme", UnimSelectTheme->Text(), expires);
  s.SetCookie("_lang", std::to_string(UnimSelectLang->ItemIndex()), expires);
  s.SetCookie("_view", std::to_string(UnimSelectMode->ItemIndex()), expires);
  UnimTabPanel1->SetActivePageIndex(0);
  s.Restart();
}
