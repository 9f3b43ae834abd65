// The server the browser tests drive: the product's start-up, server module and main body with
// test-only forms in place of the application's. Its port comes from the settings file beside
// it ("POS Setting", "Port"), like the product's.
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/application.h"
#include "app/servermodule.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/servermodule.h"
#include "platform/web/ui/uisession.h"

using namespace uni;

namespace {

// Theme and view mode come from cookies, as the product's session module takes them; the same
// keys do nothing on the page.
class TTestModule : public TUniGUIMainModule {
 public:
  TTestModule() {
    Session& s = UniSession();
    std::string theme = s.Cookie("_theme");
    if (!theme.empty()) s.SetTheme(theme);
    s.SetPhoneBig(s.Cookie("_view") == "1");
    s.SetDisabledKeys({"Backspace", "Tab", "Escape"});
  }
};

template <class C>
C* Make(TUnimForm* form, const char* name) {
  auto* c = new C(form);
  c->SetParent(form);
  c->SetName(name);
  return c;
}

// A modal dialog with a text input; OK and Cancel close it by their modal results, and its title
// bar has no close button.
class TTestDialog : public TUnimForm {
 public:
  TTestDialog() {
    SetCaption("Діалог");
    SetCloseButtonVisible(false);
    Name = Make<TUnimEdit>(this, "Name");
    Name->SetFieldLabel("Ім'я");
    auto* pin = Make<TUnimEdit>(this, "Pin");
    pin->SetFieldLabel("PIN");
    pin->SetPasswordChar('*');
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

// A second full-page form, shown over the main one and closed by its title bar.
class TTestPage : public TUnimForm {
 public:
  TTestPage();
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

    // A control's own mask over the whole form instead of the session's loading mask.
    auto* masked = Make<TUnimButton>(this, "SlowMasked");
    masked->SetCaption("Повільно з маскою");
    masked->SetScreenMask(true, "Зачекайте будь ласка");
    masked->OnClick = [this](TUniControl*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      AddLog("M");
    };

    // A long handler that shows its progress as it goes, like the card payment: the screen stays
    // usable, and the Stop tap is seen by the running handler.
    auto* run = Make<TUnimButton>(this, "Run");
    run->SetCaption("Процес");
    run->OnClick = [this](TUniControl*) {
      stop_ = false;
      StopButton->SetVisible(true);
      for (int step = 1; step <= 8 && !stop_; ++step) {
        Info->SetCaption("Крок " + std::to_string(step));
        UniSession().Synchronize();
        if (stop_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      StopButton->SetVisible(false);
      Info->SetCaption(stop_ ? "Перервано" : "Завершено");
    };
    StopButton = Make<TUnimButton>(this, "Stop");
    StopButton->SetCaption("Перервати");
    StopButton->SetUI("decline");
    StopButton->SetVisible(false);
    StopButton->OnClick = [this](TUniControl*) { stop_ = true; };

    auto* page = Make<TUnimButton>(this, "OpenPage");
    page->SetCaption("Сторінка");
    page->OnClick = [](TUniControl*) { FormInstance<TTestPage>()->Show(); };

    auto* ask = Make<TUnimButton>(this, "Ask");
    ask->SetCaption("Питання");
    ask->OnClick = [this](TUniControl*) {
      int r = MessageDlg("Зберегти <b>зміни</b>?", mtConfirmation, {mbYes, mbNo});
      Info->SetCaption("Відповідь " + std::to_string(r));
    };

    auto* prompt = Make<TUnimButton>(this, "AskText");
    prompt->SetCaption("Причина");
    prompt->OnClick = [this](TUniControl*) {
      std::string text = "";
      int r = Prompt("Вкажіть причину", text, mtConfirmation, {mbOK, mbCancel});
      Info->SetCaption("Причина " + std::to_string(r) + ": " + text);
    };

    // Asked without waiting: the handler goes on, the answer runs the callback later.
    auto* later = Make<TUnimButton>(this, "AskLater");
    later->SetCaption("Питання потім");
    later->OnClick = [this](TUniControl*) {
      MessageDlg("Скасувати рахунок?", mtConfirmation, {mbYes, mbNo}, [this](int r) {
        Info->SetCaption("Потім " + std::to_string(r));
      });
      Info->SetCaption("Спитано");
    };

    Code = Make<TUnimEdit>(this, "Code");
    Code->SetFieldLabel("Код");
    Code->OnEnter = [this](TUniControl*) { AddFocus("in"); };
    Code->OnExit = [this](TUniControl*) { AddFocus("out"); };
    // A slow Enter: the loading mask comes up over a focused input.
    Code->OnKeyUp = [this](TUniControl*, int key) {
      if (key != 13) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      AddFocus("enter");
    };
    auto* focus = Make<TUnimButton>(this, "FocusCode");
    focus->SetCaption("До коду");
    focus->OnClick = [this](TUniControl*) { Code->SetFocus(); };
    FocusLog = Make<TUnimLabel>(this, "FocusLog");

    // Disables and enables the Tap button: a disabled control takes no taps.
    auto* lock = Make<TUnimButton>(this, "Lock");
    lock->SetCaption("Блокувати");
    lock->OnClick = [this, tap](TUniControl*) { tap->SetEnabled(!tap->Enabled()); };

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
    OnTitleButtonClick = [this](TUniControl*, const TUnimTitleButton& b) {
      Info->SetCaption("Кнопка " + std::to_string(b.ButtonId));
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

  void AddFocus(const std::string& what) {
    focus_ += focus_.empty() ? what : " " + what;
    FocusLog->SetCaption(focus_);
  }

  TUnimLabel* Info;
  TUnimLabel* Log;
  TUnimLabel* FocusLog;
  TUnimEdit* Code;
  TUnimButton* StopButton;
  bool stop_ = false;
  std::string focus_;
  TUnimLabel* Size;
  TUnimLabel* CookieLabel;
  TUnimEdit* Search;
  int taps_ = 0;
  std::string log_;
};

TTestPage::TTestPage() {
  SetCaption("Сторінка");
  auto* l = Make<TUnimLabel>(this, "PageLabel");
  l->SetCaption("Друга сторінка");
  auto* b = Make<TUnimButton>(this, "PageTap");
  b->SetCaption("Тут");
  b->OnClick = [l](TUniControl*) { l->SetCaption("Натиснуто на сторінці"); };
  // Show of a form that is open already brings it to the front.
  auto* back = Make<TUnimButton>(this, "MainToFront");
  back->SetCaption("Головна наверх");
  back->OnClick = [](TUniControl*) { FormInstance<TTestMain>()->Show(); };
}

// The product's server module (messages, folders, port and time-out from the settings file),
// listening on loopback only.
class TTestServerModule : public TUniServerModule {
 public:
  TTestServerModule() { ListenAddress = "127.0.0.1"; }
};

}  // namespace

// The product's start-up and main body, with the test forms in place of the application's.
int main() {
  rtl::ProcessFormats();
  RegisterServerModuleClass<TTestServerModule>();
  RegisterAppFormClass<TTestMain>();
  RegisterMainModuleClass<TTestModule>();
  return app::RunApplication();
}
