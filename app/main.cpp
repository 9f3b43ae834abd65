// SelvoraXE E-Waiter: the web-application server for waiters and stock clerks.
#include "app/application.h"
#include "app/placeholders.h"
#include "app/servermodule.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/uisession.h"

int main() {
  // Start-up, in this order: the process-wide formats, then the server module class; then the
  // main form, the session module class and the login form.
  rtl::ProcessFormats();
  uni::RegisterServerModuleClass<TUniServerModule>();
  uni::RegisterAppFormClass<app::TPlaceholderMainForm>();
  uni::RegisterMainModuleClass<app::TPlaceholderMainModule>();
  uni::RegisterLoginFormClass<app::TPlaceholderLoginForm>();
  return app::RunApplication();
}
