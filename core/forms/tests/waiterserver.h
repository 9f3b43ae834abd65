// The real server on loopback with the product's session module and login form, for tests and
// benchmarks that drive forms through HTTP as a browser does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/appfiles.h"
#include "core/forms/login.h"
#include "core/mainmodule.h"
#include "core/waitermessage.h"
#include "platform/web/tests/testserver.h"

// Registers the classes (the main form given; the product's login form unless another is given,
// none when it is void) and starts the server on a free port; `dir` holds its cgi/ folder. The web
// layer's log lines go to the product's log, and its alerts for uncaught errors are the product's
// texts, as the server module sets them. `tune` may change the configuration before the start
// (time-outs).
template <class MainForm, class LoginForm = TUnimWaiterLogin>
std::unique_ptr<uni::WebServer> StartWaiterServer(const std::string& dir,
                                                  const std::function<void(uni::WebConfig&)>& tune = {}) {
  return uni::test::StartFormServer<MainForm, TUniMainModule, LoginForm>(dir + "cgi/", [&](uni::WebConfig& c) {
    c.terminateMessage = "Веб сесія завершена";
    c.log = [](std::string_view text) { WriteLogLine(text); };
    c.errorText = &UncaughtErrorText;
    if (tune) tune(c);
  });
}
