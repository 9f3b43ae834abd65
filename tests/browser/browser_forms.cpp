// The server the browser tests drive: the real web layer and HTTP server with test-only forms in
// place of the application's. Its port comes from the settings file beside it, like the product's.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/appfiles.h"
#include "platform/rtl/inifile.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/servermodule.h"
#include "platform/web/ui/uisession.h"

using namespace uni;

namespace {

// Theme and view mode come from cookies, as the product's session module takes them.
class TTestModule : public TUniGUIMainModule {
 public:
  TTestModule() {
    Session& s = UniSession();
    std::string theme = s.Cookie("_theme");
    if (!theme.empty()) s.SetTheme(theme);
    s.SetPhoneBig(s.Cookie("_view") == "1");
  }
};

template <class C>
C* Make(TUnimForm* form, const char* name) {
  auto* c = new C(form);
  c->SetParent(form);
  c->SetName(name);
  return c;
}

// A modal dialog with a text input; OK and Cancel close it by their modal results.
class TTestDialog : public TUnimForm {
 public:
  TTestDialog() {
    SetCaption("Діалог");
    Name = Make<TUnimEdit>(this, "Name");
    Name->SetFieldLabel("Ім'я");
    auto* ok = Make<TUnimButton>(this, "Ok");
    ok->SetCaption("OK");
    ok->SetUI("confirm");
    ok->SetModalResult(mrOk);
    auto* cancel = Make<TUnimButton>(this, "Cancel");
    cancel->SetCaption("Скасувати");
    cancel->SetModalResult(mrCancel);
    OnClose = [this](TUniControl*, TCloseAction&) {
      if (Sink) *Sink = Name->Text();
    };
  }
  TUnimEdit* Name;
  std::string* Sink = nullptr;
};

class TTestMain : public TUnimForm {
 public:
  TTestMain() {
    SetCaption("Тест");
    AddTitleButton(1, "", "add");

    Info = Make<TUnimLabel>(this, "Info");
    Info->SetAlign(alTop);
    // Markup by design, with what a sanitiser must take out.
    Info->SetCaption("<b>Готово</b><script>window.bad = 1</script><span onclick=\"window.bad = 2\"></span>");
    Log = Make<TUnimLabel>(this, "Log");
    Size = Make<TUnimLabel>(this, "Size");
    CookieLabel = Make<TUnimLabel>(this, "CookieLabel");

    Search = Make<TUnimEdit>(this, "Search");
    Search->SetFieldLabel("Пошук <i>");
    Search->SetEmptyText("штрих-код");
    Search->OnKeyUp = [this](TUniControl*, int key) {
      if (key == 13) Info->SetCaption("Enter: " + Search->Text());
    };

    auto* tap = Make<TUnimButton>(this, "Tap");
    tap->SetCaption("Натисни");
    tap->SetUI("action");
    tap->OnClick = [this](TUniControl*) {
      ++taps_;
      Info->SetCaption("Натиснуто " + std::to_string(taps_) + ": " + Search->Text());
      AddLog("T");
    };

    auto* slow = Make<TUnimButton>(this, "Slow");
    slow->SetCaption("Повільно");
    slow->OnClick = [this](TUniControl*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      AddLog("S");
    };

    auto* modal = Make<TUnimButton>(this, "OpenModal");
    modal->SetCaption("Діалог");
    modal->OnClick = [this](TUniControl*) {
      std::string name;
      auto* dlg = FormInstance<TTestDialog>();
      dlg->Sink = &name;
      int r = dlg->ShowModal();
      Info->SetCaption("Результат " + std::to_string(r) + ": " + name);
    };

    auto* ask = Make<TUnimButton>(this, "Ask");
    ask->SetCaption("Питання");
    ask->OnClick = [this](TUniControl*) {
      int r = MessageDlg("Зберегти <b>зміни</b>?", mtConfirmation, {mbYes, mbNo});
      Info->SetCaption("Відповідь " + std::to_string(r));
    };

    auto* fail = Make<TUnimButton>(this, "Fail");
    fail->SetCaption("Помилка");
    fail->OnClick = [](TUniControl*) { throw std::runtime_error("Тестова помилка"); };

    auto* restart = Make<TUnimButton>(this, "Restart");
    restart->SetCaption("Перезапуск");
    restart->SetAlign(alBottom);
    restart->OnClick = [](TUniControl*) {
      UniSession().SetCookie("_test", "значення 1", rtl::Date() + 40);
      UniSession().Restart();
    };

    OnShow = [this](TUniControl*) {
      std::string c = UniSession().Cookie("_test");
      CookieLabel->SetCaption(c.empty() ? "" : "Cookie: " + c);
    };
    OnResize = [this](TUniControl*) {
      Size->SetCaption(std::to_string(Width()) + "x" + std::to_string(Height()));
    };
  }

 private:
  void AddLog(const std::string& what) {
    log_ += log_.empty() ? what : " " + what;
    Log->SetCaption(log_);
  }

  TUnimLabel* Info;
  TUnimLabel* Log;
  TUnimLabel* Size;
  TUnimLabel* CookieLabel;
  TUnimEdit* Search;
  int taps_ = 0;
  std::string log_;
};

volatile std::sig_atomic_t stopSignal = 0;
void OnSignal(int sig) { stopSignal = sig; }

}  // namespace

int main() {
  RegisterMainModuleClass<TTestModule>();
  RegisterAppFormClass<TTestMain>();

  TUniGUIServerModule module;
  module.OnCreate = [](TUniGUIServerModule* m) {
    rtl::TIniFile ini(GetIniFileName());
    m->Port = ini.ReadInteger("POS Setting", "Port", 8077);
    m->SessionTimeout = ini.ReadInteger("POS Setting", "SessionTimeout", 600000);
    m->Title = "Selvora XE E-Waiter";
    m->ExtLocale = "ukr";
    m->MainFormDisplayMode = mfPage;
    m->FrameworkFilesRoot = GetFrameworkDir("");
    m->ServerMessages.LoadingMessage = "Загрузка...";
    m->ServerMessages.InvalidSessionMessage = "Час очікування вичерпано. Сесія закрита.";
    m->ConnectionFailureRecovery.ErrorMessage = "Помилка з`єднання";
    m->ConnectionFailureRecovery.RetryMessage = "Повторна спроба...";
    m->ListenAddress = "127.0.0.1";
    m->LogWriter = [](std::string_view line) { WriteLogLine(line); };
  };
  try {
    module.Create();
    module.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot start: %s\n", e.what());
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!stopSignal) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  module.Stop();
  return 0;
}
