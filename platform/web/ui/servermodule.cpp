/*
 * Runs the process's web server from the module's public settings. Create runs OnBeforeInit, takes
 * the registered main-module factory, then runs OnCreate. Start copies the settings into a
 * WebConfig and starts a WebServer. Stop, also called by the destructor, ends it.
 */
#include "platform/web/ui/servermodule.h"

#include <climits>
#include <cstdlib>

#include "platform/web/session/webserver.h"
#include "platform/web/ui/uisession.h"

namespace uni {

// A function-local static is built on first call, so registrations made while other files are
// statically initialised find it ready.
ServerModuleFactory& RegisteredServerModuleClass() {
  static ServerModuleFactory factory;
  return factory;
}

TUniGUIServerModule::TUniGUIServerModule() = default;

TUniGUIServerModule::~TUniGUIServerModule() { Stop(); }

void TUniGUIServerModule::Create() {
  if (OnBeforeInit) OnBeforeInit(this);
  ApplyRegisteredClasses();
  if (OnCreate) OnCreate(this);
}

void TUniGUIServerModule::ApplyRegisteredClasses() { moduleFactory_ = RegisteredClasses().makeMainModule; }

std::string TUniGUIServerModule::ResolvedFrameworkRoot() const {
  char buf[PATH_MAX];
  // realpath fails on a path that does not exist; the setting is then returned as given, without a
  // trailing slash added.
  if (!FrameworkFilesRoot.empty() && realpath(FrameworkFilesRoot.c_str(), buf)) {
    std::string p = buf;
    if (p.empty() || p.back() != '/') p += '/';
    return p;
  }
  return FrameworkFilesRoot;
}

void TUniGUIServerModule::Start() {
  if (server_) return;
  WebConfig c;
  c.title = Title;
  c.customCss = CustomCSS;
  c.locale = ExtLocale;
  c.frameworkRoot = FrameworkFilesRoot;
  c.loadingMessage = ServerMessages.LoadingMessage;
  c.invalidSessionMessage = ServerMessages.InvalidSessionMessage;
  c.terminateMessage = ServerMessages.TerminateMessage;
  c.unavailableMessage = ServerMessages.UnavailableErrMsg;
  c.connectionErrorMessage = ConnectionFailureRecovery.ErrorMessage;
  c.connectionRetryMessage = ConnectionFailureRecovery.RetryMessage;
  c.listenAddress = ListenAddress;
  // The port is checked before anything is built, so a bad port throws with no server left behind.
  if (Port < 0 || Port > 65535) throw std::runtime_error("Port " + std::to_string(Port) + " is not a valid port");
  c.port = static_cast<uint16_t>(Port);
  c.httpThreads = HttpThreads;
  c.sessionTimeout = std::chrono::milliseconds(SessionTimeout);
  c.ajaxTimeout = std::chrono::milliseconds(AjaxTimeout);
  c.reaperInterval = std::chrono::milliseconds(ReaperInterval);
  c.logSessionCreate = Options.count(soLogSessionCreate) > 0;
  c.wipeShadowSessions = Options.count(soWipeShadowSessions) > 0;
  c.moduleFactory = moduleFactory_;
  c.hooksFactory = &MakeUiSession;
  c.log = LogWriter;
  c.errorText = ErrorText;
  auto server = std::make_unique<WebServer>(std::move(c));
  server->Start();
  // server_ is set only after the server has started, so a Start that throws leaves the module
  // stopped and it can be retried.
  server_ = std::move(server);
}

void TUniGUIServerModule::Stop() {
  if (!server_) return;
  server_->Stop();
  server_.reset();
}

uint16_t TUniGUIServerModule::BoundPort() const { return server_ ? server_->Port() : 0; }

}  // namespace uni
