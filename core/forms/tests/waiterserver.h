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
#include "platform/web/session/webserver.h"
#include "platform/web/ui/uisession.h"

// Registers the classes (the main form given) and starts the server on a free port; `dir` holds
// its cgi/ folder. The web layer's log lines go to the product's log, as the server module sends them.
// `tune` may change the configuration before the start (time-outs).
template <class MainForm>
std::unique_ptr<uni::WebServer> StartWaiterServer(const std::string& dir,
                                                  const std::function<void(uni::WebConfig&)>& tune = {}) {
  uni::RegisteredClasses() = {};
  uni::RegisterAppFormClass<MainForm>();
  uni::RegisterMainModuleClass<TUniMainModule>();
  uni::RegisterLoginFormClass<TUnimWaiterLogin>();
  uni::WebConfig c;
  c.listenAddress = "127.0.0.1";
  c.port = 0;
  c.frameworkRoot = dir + "cgi/";
  c.terminateMessage = "Веб сесія завершена";
  c.moduleFactory = uni::RegisteredClasses().makeMainModule;
  c.hooksFactory = &uni::MakeUiSession;
  c.log = [](std::string_view text) { WriteLogLine(text); };
  if (tune) tune(c);
  auto server = std::make_unique<uni::WebServer>(std::move(c));
  server->Start();
  return server;
}
