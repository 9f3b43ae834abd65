// Touch forms: one instance per session per form class, shown over each other, modal or not.
#pragma once

#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/web/ui/control.h"

namespace uni {

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

struct TUnimTitleButton {
  int ButtonId = 0;
  std::string Caption;
  std::string IconCls;  // an icon name of the browser's icon set, e.g. "add"
  bool Visible = true;
  // What the button does, for a screen reader (the accessible name of a button that shows only
  // its icon).
  std::string Hint;
};

class TUnimForm : public TUniControl {
 public:
  TUnimForm();
  ~TUnimForm() override;
  const char* Kind() const override { return "form"; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool CloseButtonVisible() const { return closeButton_; }
  void SetCloseButtonVisible(bool v);
  const std::vector<TUnimTitleButton>& TitleButtons() const { return titleButtons_; }
  void AddTitleButton(int buttonId, const std::string& caption, const std::string& iconCls);
  void SetTitleButtonVisible(int buttonId, bool visible);
  void SetTitleButtonHint(int buttonId, const std::string& hint);

  // The control that takes the focus whenever the form is shown (before OnShow, which may move it).
  TUniControl* ActiveControl() const;
  void SetActiveControl(TUniControl* c) { activeControl_ = c ? c->Id() : std::string(); }

  // Forms fill the page: their size is the browser's viewport.
  int Width() const override;
  int Height() const override;

  // Puts the form on top (an open one comes to the front); the caller goes on at once.
  void Show();
  // Shows the form modally and waits; the session's next events run meanwhile, nested.
  // Returns the modal result; the form is freed after it returns.
  int ShowModal();
  void Close();
  int ModalResult() const { return modalResult_; }
  // A result other than mrNone closes the form, shown modally or not.
  void SetModalResult(int result);
  bool Showing() const { return shown_ && !closed_; }
  bool Closed() const { return closed_; }
  bool IsModal() const { return modal_; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnResize;
  std::function<void(TUniControl* Sender, int AWidth, int AHeight)> OnScreenResize;
  std::function<void(TUniControl* Sender, TCloseAction& Action)> OnClose;
  TNotifyEvent OnDestroy;
  std::function<void(TUniControl* Sender, const TUnimTitleButton& Button)> OnTitleButtonClick;

  bool HandleEvent(const std::string& kind, const json& args) override;
  void RenderProps(json& props) const override;

 protected:
  // Runs after the form has closed (the login form goes on to the main form from here).
  virtual void AfterClose() {}

 private:
  friend class UiSession;
  friend class FormBusy;
  friend class TUniControl;
  void ShowInternal(bool modal);
  void DoCreate();
  // OnDestroy, then delete; only when no handler of the form is on the worker's stack.
  void Free();
  json TitleButtonsJson() const;

  std::string caption_;
  bool closeButton_ = true;
  std::vector<TUnimTitleButton> titleButtons_;
  int modalResult_ = mrNone;
  bool shown_ = false;
  bool modal_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool freed_ = false;
  int busy_ = 0;
  std::type_index registryKey_ = typeid(void);
  std::string pendingFocus_;
  std::string activeControl_;  // by id: the control may go before the form
};

// The login form: the framework shows it first in every session and goes on to the main form only
// when it closes with mrOk.
class TUnimLoginForm : public TUnimForm {
 protected:
  void AfterClose() override;
};

// Keeps a form alive while one of its handlers (or a wait of it) is on the worker's stack; a form
// closed meanwhile is freed when the last guard goes.
class FormBusy {
 public:
  explicit FormBusy(TUnimForm* form);
  ~FormBusy();
  FormBusy(const FormBusy&) = delete;
  FormBusy& operator=(const FormBusy&) = delete;

 private:
  TUnimForm* form_;
};

}  // namespace uni
