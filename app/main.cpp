// SelvoraXE E-Waiter: the web-application server for waiters and stock clerks.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/application.h"
#include "app/demo.h"
#include "app/servermodule.h"
#include "core/appfiles.h"
#include "core/forms/login.h"
#include "core/forms/mainmenu.h"
#include "core/mainmodule.h"
#include "platform/data/engine.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/uisession.h"

namespace {

// `ewaiter --demo-setup`: makes the demo venue beside the executable and ends; the server never
// makes settings or a database on its own, so a lost settings file cannot start a demo venue.
int DemoSetup() {
  // An engine that waits for ever on a lock file held by a hung server must not hang this too.
  app::TDeadline limit(std::chrono::minutes(5), "Demo set-up");
  try {
    demo::DemoSetup r = demo::SetUpDemo();
    if (r.settingsWritten) WriteLogLine("Demo settings written " + r.iniPath);
    if (r.databaseCreated) WriteLogLine("Demo database created " + r.dbPath);
    if (r.shiftOpened) WriteLogLine("Demo cash shift opened");
    if (r.isDemo)
      std::printf("The demo venue is ready: %s\n", r.dbPath.c_str());
    else
      std::printf("%s is not the demo's: nothing to do\n", r.iniPath.c_str());
    fbdata::engine::Shutdown();
    return 0;
  } catch (const std::exception& e) {
    WriteLogLine(std::string("Demo set-up: ") + e.what());
    std::fprintf(stderr, "Demo set-up: %s\n", e.what());
    fbdata::engine::Shutdown();
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Start-up, in this order: the process-wide formats, then the server module class; then the
  // main form, the session module class and the login form.
  rtl::ProcessFormats();
  uni::RegisterServerModuleClass<TUniServerModule>();
  uni::RegisterAppFormClass<TMainmForm>();
  uni::RegisterMainModuleClass<TUniMainModule>();
  uni::RegisterLoginFormClass<TUnimWaiterLogin>();

  const bool demoSetup = argc > 1 && std::strcmp(argv[1], "--demo-setup") == 0;
  // The sweep below starts the engine's threads before the server's own start: a SIGTERM in that
  // time must wait for the server, not be taken by one of them. (Ctrl-C still ends a set-up.)
  if (!demoSetup) app::BlockStopSignals();
  fbdata::engine::Initialise();
  if (demoSetup) return DemoSetup();
  // What a killed predecessor left in the database is swept before the port opens, not by the
  // engine in the middle of service.
  SweepLeftoversBeforeServing(std::chrono::seconds(20));
  int rc = app::RunApplication([] { fbdata::engine::Shutdown(); });
  fbdata::engine::Shutdown();
  return rc;
}
