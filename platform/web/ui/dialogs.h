// Message boxes, confirmations and prompts. The blocking forms wait inside the calling handler
// (the session's next events run nested meanwhile); the forms with a callback return at once and
// the callback runs later, in the request that carries the answer.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/web/ui/form.h"

namespace uni {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };

class TMsgDlgButtons {
 public:
  TMsgDlgButtons() = default;
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> list) {
    for (auto b : list) bits_ |= 1u << b;
  }
  bool Contains(TMsgDlgBtn b) const { return (bits_ >> b) & 1u; }
  bool Empty() const { return bits_ == 0; }

 private:
  unsigned bits_ = 0;
};

using TDialogCallback = std::function<void(int AResult)>;
using TPromptCallback = std::function<void(int AResult, const std::string& AText)>;

// Blocking: return the modal result of the button pressed. They refuse to run while an exception
// is being handled (take the message out of the exception and show it after the catch block).
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowMessage(const std::string& text);
// A prompt with a text input: `value` is the initial text and, on return, the text typed.
int Prompt(const std::string& text, std::string& value, TMsgDlgType type, TMsgDlgButtons buttons);

// Non-blocking: the handler goes on at once; `callback` (may be empty) runs when answered.
void MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, TDialogCallback callback);
void ShowMessage(const std::string& text, TDialogCallback callback);
void ShowMessageN(const std::string& text);
void Prompt(const std::string& text, const std::string& value, TMsgDlgType type, TMsgDlgButtons buttons,
            TPromptCallback callback);

}  // namespace uni
