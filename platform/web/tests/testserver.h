// The real server on a free loopback port, for tests and benchmarks that drive forms through HTTP
// as a browser does.
//   auto server = uni::test::StartFormServer<TMyMain, TMyModule>(dir + "cgi/");
//   uni::test::TestClient client(server->Port());
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/web/session/webserver.h"
#include "platform/web/ui/uisession.h"

namespace uni::test {

// What every test server shares: loopback, a free port, `frameworkRoot` for the browser files, and
// sessions made from the registered classes with the form layer.
inline WebConfig TestServerConfig(const std::string& frameworkRoot) {
  WebConfig c;
  c.listenAddress = "127.0.0.1";
  c.port = 0;
  c.frameworkRoot = frameworkRoot;
  c.moduleFactory = RegisteredClasses().makeMainModule;
  c.hooksFactory = &MakeUiSession;
  return c;
}

inline std::unique_ptr<WebServer> StartTestServer(WebConfig config) {
  auto server = std::make_unique<WebServer>(std::move(config));
  server->Start();
  return server;
}

// Registers the classes (without a login form when LoginForm is void: the main form shows at once)
// and starts the server; `adjust` changes the configuration first.
template <class MainForm, class MainModule, class LoginForm = void>
std::unique_ptr<WebServer> StartFormServer(const std::string& frameworkRoot,
                                           const std::function<void(WebConfig&)>& adjust = {}) {
  RegisteredClasses() = {};
  RegisterAppFormClass<MainForm>();
  RegisterMainModuleClass<MainModule>();
  if constexpr (!std::is_void_v<LoginForm>) RegisterLoginFormClass<LoginForm>();
  WebConfig c = TestServerConfig(frameworkRoot);
  if (adjust) adjust(c);
  return StartTestServer(std::move(c));
}

}  // namespace uni::test
