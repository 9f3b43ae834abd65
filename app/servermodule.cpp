/*
 * Configures the process's server module in three steps. The constructor sets fixed options and
 * hooks the two handlers, the before-init handler sets and logs the framework folders, and the
 * create handler sets the messages and reads the port and session time-out from the settings file.
 * A file-level pointer is set by the constructor and cleared by the destructor only while it still
 * names this module.
 */
#include "app/servermodule.h"

#include "core/appfiles.h"
#include "core/waitermessage.h"
#include "platform/rtl/inifile.h"

namespace {
// When more than one module has been constructed, this holds the most recent one.
TUniServerModule* instance = nullptr;
}

TUniServerModule* UniServerModule() { return instance; }

TUniServerModule::TUniServerModule() {
  instance = this;
  // What the module's resource holds.
  TempFolder = "temp/";
  AjaxTimeout = 60000;
  MainFormDisplayMode = uni::mfPage;
  Options = {uni::soAutoPlatformSwitch, uni::soRestartSessionOnTimeout, uni::soWipeShadowSessions,
             uni::soLogSessionCreate, uni::soDontCompressDownloads};
  SuppressErrors.clear();
  SSL.Enabled = false;
  SSL.RootCertFile = "root.pem";
  SSL.CertFile = "cert.pem";
  SSL.KeyFile = "key.pem";
  SSL.SSLMethod = "TLS 1.1";
  CustomCSS = kCustomCSS;
  LogWriter = [](std::string_view text) { WriteLogLine(text); };
  // A failure of the database that no form caught reaches the user as one of our messages.
  ErrorText = &UncaughtErrorText;
  OnBeforeInit = [this](uni::TUniGUIServerModule* Sender) { UniGUIServerModuleBeforeInit(Sender); };
  OnCreate = [this](uni::TUniGUIServerModule* Sender) { UniGUIServerModuleCreate(Sender); };
}

TUniServerModule::~TUniServerModule() {
  Stop();
  // The check keeps an older module's destructor from clearing a newer module's pointer.
  if (instance == this) instance = nullptr;
}

void TUniServerModule::ApplyRegisteredClasses() { uni::TUniGUIServerModule::ApplyRegisteredClasses(); }

void TUniServerModule::UniGUIServerModuleBeforeInit(uni::TUniGUIServerModule*) {
  ExtLocale = "ukr";
  FrameworkFilesRoot = GetFrameworkDir("");
  ExtRoot = GetFrameworkDir("ext");
  UniRoot = GetFrameworkDir("uni");
  UniMobileRoot = GetFrameworkDir("unim");
  TouchRoot = GetFrameworkDir("touch");
  // Each resolved folder is logged before the port opens, and the tests wait for these lines to
  // know that start-up got this far.
  WriteLogLine(ExtRoot);
  WriteLogLine(TouchRoot);
  WriteLogLine(UniMobileRoot);
  WriteLogLine(UniRoot);
  WriteLogLine(FrameworkFilesRoot);
  WriteLogLine(ResolvedFrameworkRoot());
}

void TUniServerModule::UniGUIServerModuleCreate(uni::TUniGUIServerModule*) {
  ExtLocale = "ukr";
  Title = "Selvora XE E-Waiter";
  ServerMessages.UnavailableErrMsg = "Сервер не доступний. Спробуйте пізніше";
  ServerMessages.TerminateMessage = "Веб сесія завершена";
  ServerMessages.InvalidSessionMessage = "Час очікування вичерпано. Сесія закрита.";
  ServerMessages.LoadingMessage = "Загрузка...";
  ConnectionFailureRecovery.ErrorMessage = "Помилка з`єднання";
  ConnectionFailureRecovery.RetryMessage = "Повторна спроба...";
  MainFormDisplayMode = uni::mfPage;
  rtl::TIniFile ini(GetIniFileName());
  // Missing keys fall back to port 8077 and a session time-out of 600000.
  Port = ini.ReadInteger("POS Setting", "Port", 8077);
  SessionTimeout = ini.ReadInteger("POS Setting", "SessionTimeout", 600000);
}
