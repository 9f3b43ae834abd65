// Stand-ins registered until the real session module, login form and main menu exist.
#pragma once

#include "platform/web/session/session.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/form.h"

namespace app {

class TPlaceholderMainModule : public uni::TUniGUIMainModule {};

class TPlaceholderMainForm : public uni::TUnimForm {
 public:
  TPlaceholderMainForm();
};

class TPlaceholderLoginForm : public uni::TUnimLoginForm {
 public:
  TPlaceholderLoginForm();
  uni::TUnimEdit* mPassword;
  uni::TUnimButton* BLogin;
};

}  // namespace app
