// SelvoraXE E-Waiter: the web-application server for waiters and stock clerks.
#include <cstdio>

#include "app/application.h"
#include "app/servermodule.h"
#include "core/appfiles.h"
#include "core/forms/login.h"
#include "core/forms/mainmenu.h"
#include "core/mainmodule.h"
#include "platform/data/demo.h"
#include "platform/data/engine.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/uisession.h"

int main() {
  // Start-up, in this order: the process-wide formats, then the server module class; then the
  // main form, the session module class and the login form.
  rtl::ProcessFormats();
  uni::RegisterServerModuleClass<TUniServerModule>();
  uni::RegisterAppFormClass<TMainmForm>();
  uni::RegisterMainModuleClass<TUniMainModule>();
  uni::RegisterLoginFormClass<TUnimWaiterLogin>();

  fbdata::engine::Initialise();
  try {
    // The demo venue on a machine with no settings yet; a venue's own settings are left alone.
    fbdata::demo::DemoSetup demo = fbdata::demo::EnsureDemoDatabase();
    if (demo.settingsWritten) WriteLogLine("Demo settings written " + demo.iniPath);
    if (demo.databaseCreated) WriteLogLine("Demo database created " + demo.dbPath);
    if (demo.shiftOpened) WriteLogLine("Demo cash shift opened");
  } catch (const std::exception& e) {
    WriteLogLine(std::string("Demo database: ") + e.what());
    std::fprintf(stderr, "Demo database: %s\n", e.what());
  }
  int rc = app::RunApplication();
  fbdata::engine::Shutdown();
  return rc;
}
