/*
 * Builds two minimal forms: a main form holding one captioned label, and a login form with a
 * masked password edit and a button.
 */
#include "app/placeholders.h"

namespace app {

TPlaceholderMainForm::TPlaceholderMainForm() {
  SetName("MainmForm");
  SetCaption("Selvora XE E-Waiter");
  SetCloseButtonVisible(false);
  auto* l = new uni::TUnimLabel(this);
  l->SetName("Info");
  l->SetParent(this);
  l->SetCaption("Selvora XE E-Waiter");
}

TPlaceholderLoginForm::TPlaceholderLoginForm() {
  SetName("UnimLoginForm");
  SetCaption("LoginForm");
  SetCloseButtonVisible(false);
  mPassword = new uni::TUnimEdit(this);
  mPassword->SetName("mPassword");
  mPassword->SetParent(this);
  mPassword->SetFieldLabel("password");
  mPassword->SetPasswordChar('*');
  BLogin = new uni::TUnimButton(this);
  BLogin->SetName("BLogin");
  BLogin->SetParent(this);
  BLogin->SetCaption("enter");
  BLogin->SetModalResult(uni::mrOk);
  // Releasing Enter (key code 13) in the password field clicks BLogin, whose modal result is mrOk.
  mPassword->OnKeyUp = [this](uni::TUniControl*, int key) {
    if (key == 13) BLogin->Click();
  };
}

}  // namespace app
