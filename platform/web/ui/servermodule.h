// The server module base: the process's one instance that holds the server's settings and runs
// the web server. The application derives its server module from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/web/session/session.h"

namespace uni {

class WebServer;

enum TUniMainFormDisplayMode { mfWindow, mfPage };

enum TUniServerOption {
  soAutoPlatformSwitch,
  soRestartSessionOnTimeout,
  soWipeShadowSessions,
  soLogSessionCreate,
  soDontCompressDownloads,
};

struct TUniServerMessages {
  std::string UnavailableErrMsg = "Server unavailable, please try later";
  std::string TerminateMessage = "Web session terminated";
  std::string InvalidSessionMessage = "Invalid session or session timeout";
  std::string LoadingMessage = "Loading...";
};

struct TUniConnectionFailureRecovery {
  std::string ErrorMessage = "Connection error";
  std::string RetryMessage = "Retrying...";
};

// Secure connections are off: the server speaks plain HTTP. The files are named for the case
// they are switched on.
struct TUniSSLOptions {
  bool Enabled = false;
  std::string RootCertFile = "root.pem";
  std::string CertFile = "cert.pem";
  std::string KeyFile = "key.pem";
  std::string SSLMethod = "TLS 1.1";
};

class TUniGUIServerModule {
 public:
  TUniGUIServerModule();
  virtual ~TUniGUIServerModule();
  TUniGUIServerModule(const TUniGUIServerModule&) = delete;
  TUniGUIServerModule& operator=(const TUniGUIServerModule&) = delete;

  // The creation steps: OnBeforeInit, the framework's own initialisation (which hands over the
  // registered classes), OnCreate last.
  void Create();
  // Starts serving on Port. Throws http::EPortInUse when the port is taken.
  void Start();
  // Ends every session in the order they began, then stops serving.
  void Stop();
  uint16_t BoundPort() const;
  WebServer* Server() const { return server_.get(); }

  // The framework root folder: FrameworkFilesRoot made absolute and canonical.
  std::string ResolvedFrameworkRoot() const;

  std::string TempFolder;
  int AjaxTimeout = 60000;
  TUniMainFormDisplayMode MainFormDisplayMode = mfWindow;
  std::set<TUniServerOption> Options;
  std::set<std::string> SuppressErrors;
  TUniSSLOptions SSL;
  std::string ExtLocale;
  std::string FrameworkFilesRoot, ExtRoot, UniRoot, UniMobileRoot, TouchRoot;
  std::string Title;
  int Port = 8077;
  int SessionTimeout = 600000;
  std::string CustomCSS;
  TUniServerMessages ServerMessages;
  TUniConnectionFailureRecovery ConnectionFailureRecovery;

  // Where the layer writes what it logs (refused events, handler errors, session starts).
  LogFunction LogWriter;
  // What the user is told of an error no handler caught (the log keeps the error's own text);
  // unset, that text itself.
  ErrorTextFunction ErrorText;
  // Set by tests only.
  std::string ListenAddress = "0.0.0.0";
  int HttpThreads = 2;
  int ReaperInterval = 5000;

  std::function<void(TUniGUIServerModule* Sender)> OnBeforeInit;
  std::function<void(TUniGUIServerModule* Sender)> OnCreate;

 protected:
  // Hands the registered session module, main form and login form classes to the framework.
  virtual void ApplyRegisteredClasses();

 private:
  std::function<std::unique_ptr<TUniGUIMainModule>()> moduleFactory_;
  std::unique_ptr<WebServer> server_;
};

// The application's server module class, registered at start-up and created by the main entry.
using ServerModuleFactory = std::function<std::unique_ptr<TUniGUIServerModule>()>;
ServerModuleFactory& RegisteredServerModuleClass();
template <class T>
void RegisterServerModuleClass() {
  RegisteredServerModuleClass() = [] { return std::unique_ptr<TUniGUIServerModule>(new T()); };
}

}  // namespace uni
