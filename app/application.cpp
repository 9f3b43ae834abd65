#include "app/application.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>

#include "core/appfiles.h"
#include "platform/web/http/server.h"
#include "platform/web/ui/servermodule.h"

namespace app {

TApplication& Application() {
  static TApplication a;
  return a;
}

int RunApplication() {
  // Block the stop signals before any thread exists, so every thread inherits the mask and the
  // signals wait here for sigwait.
  sigset_t stopSignals, previous;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  signal(SIGPIPE, SIG_IGN);
  struct RestoreMask {
    sigset_t& mask;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};

  auto& factory = uni::RegisteredServerModuleClass();
  if (!factory) {
    std::fprintf(stderr, "No server module class is registered\n");
    return 1;
  }
  std::unique_ptr<uni::TUniGUIServerModule> module;
  try {
    module = factory();
    module->Create();
    Application().Title = "SelvoraXE E-Waiter";
    module->Start();
  } catch (const uni::http::EPortInUse& e) {
    std::string text = std::string("The server cannot start: ") + e.what();
    WriteLogLine(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::string text = std::string("The server cannot start: ") + e.what();
    WriteLogLine(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
  std::printf("%s: serving on port %u\n", Application().Title.c_str(), static_cast<unsigned>(module->BoundPort()));
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  module->Stop();
  module.reset();
  return 0;
}

}  // namespace app
