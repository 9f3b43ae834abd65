/*
 * Implements the message, confirmation and prompt calls on top of the current session's dialog
 * state. Each call opens a dialog through the session and gets back a shared state object. The
 * blocking forms first check that no exception is being handled, then wait on that state and read
 * its result. The callback forms store the callback on the state and return at once.
 */
#include "platform/web/ui/dialogs.h"

#include <exception>

#include "platform/web/ui/uisession.h"

namespace uni {

namespace {

void RefuseWhileHandlingException() {
  // std::current_exception is non-null only while a catch handler is running, so any blocking call
  // made from inside a catch block throws here.
  if (std::current_exception())
    throw EUniError("A blocking message box cannot be shown while an exception is being handled");
}

int Wait(const std::shared_ptr<DialogState>& d) {
  UiSession::Current().WaitForDialog(d);
  return d->result;
}

const char* KindFor(TMsgDlgButtons buttons) {
  // Worked cases: {} and {mbOK} give "message"; {mbYes, mbNo} and {mbOK, mbCancel} give "confirm".
  bool onlyOk = buttons.Empty() ||
                (buttons.Contains(mbOK) && !buttons.Contains(mbYes) && !buttons.Contains(mbNo) &&
                 !buttons.Contains(mbCancel));
  return onlyOk ? "message" : "confirm";
}

}  // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  RefuseWhileHandlingException();
  return Wait(UiSession::Current().OpenDialog(KindFor(buttons), type, text, buttons, nullptr));
}

void ShowMessage(const std::string& text) {
  RefuseWhileHandlingException();
  Wait(UiSession::Current().OpenDialog("message", mtCustom, text, {mbOK}, nullptr));
}

int Prompt(const std::string& text, std::string& value, TMsgDlgType type, TMsgDlgButtons buttons) {
  RefuseWhileHandlingException();
  auto d = UiSession::Current().OpenDialog("prompt", type, text, buttons, &value);
  int r = Wait(d);
  // Only after the wait has ended does the typed text in the dialog state get copied back over the
  // caller's initial text.
  value = d->text;
  return r;
}

void MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, TDialogCallback callback) {
  // There is no exception check here, because nothing waits; the callback is attached after
  // OpenDialog returns.
  auto d = UiSession::Current().OpenDialog(KindFor(buttons), type, text, buttons, nullptr);
  d->callback = std::move(callback);
}

void ShowMessage(const std::string& text, TDialogCallback callback) {
  auto d = UiSession::Current().OpenDialog("message", mtCustom, text, {mbOK}, nullptr);
  d->callback = std::move(callback);
}

void ShowMessageN(const std::string& text) {
  UiSession::Current().OpenDialog("message", mtCustom, text, {mbOK}, nullptr);
}

void Prompt(const std::string& text, const std::string& value, TMsgDlgType type, TMsgDlgButtons buttons,
            TPromptCallback callback) {
  auto d = UiSession::Current().OpenDialog("prompt", type, text, buttons, &value);
  d->promptCallback = std::move(callback);
}

}  // namespace uni
