// The login form: a password page and a settings page (theme, language, view size).
#pragma once

#include "platform/web/session/throttle.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/inputs.h"
#include "platform/web/ui/lists.h"
#include "platform/web/ui/pictures.h"

class TUnimWaiterLogin : public uni::TUnimLoginForm {
 public:
  TUnimWaiterLogin();

  uni::TUnimTabPanel* UnimTabPanel1;
  uni::TUnimTabSheet* UnimTabSheet1;
  uni::TUnimImage* UnimImage1;
  uni::TUnimEdit* mPassword;
  uni::TUnimButton* BLogin;
  uni::TUnimButton* BCancel;
  uni::TUnimLabel* Llogourl;
  uni::TUnimLabel* uniLicense;
  uni::TUnimTabSheet* UnimTabSheet2;
  uni::TUnimImage* UnimImage2;
  uni::TUnimSelect* UnimSelectTheme;
  uni::TUnimSelect* UnimSelectLang;
  uni::TUnimSelect* UnimSelectMode;
  uni::TUnimButton* BSave;
  uni::TUniScreenMask* UniScreenMask1;
  uni::TUniScreenMask* UniScreenMask2;

  void UnimLoginFormCreate(uni::TUniControl* Sender);
  void UnimLoginFormShow(uni::TUniControl* Sender);
  void UnimLoginFormScreenResize(uni::TUniControl* Sender, int AWidth, int AHeight);
  void mPasswordKeyUp(uni::TUniControl* Sender, int Key);
  void BLoginClick(uni::TUniControl* Sender);
  void BSaveClick(uni::TUniControl* Sender);
};

TUnimWaiterLogin* UnimWaiterLogin();

// The expiry of the settings cookies: midnight starting the fortieth day from `today`.
double LoginCookieExpiry(double today);

// What a login refused during a back-off tells the user: how long to wait, in whole seconds.
std::string LoginBackOffMessage(std::chrono::milliseconds wait);

// Forgets the wrong passwords counted so far and counts from now on by `rules` (tests).
void ResetLoginThrottle(const uni::FailureThrottle::Rules& rules = {});
