// The host application: the main entry that creates the server module and serves until the
// process is told to stop.
#pragma once

#include <string>

namespace app {

struct TApplication {
  std::string Title;
};
TApplication& Application();

// Creates the registered server module (running its creation steps), sets the application title,
// serves until SIGINT or SIGTERM, then ends every session in the order they began. Returns the
// process's exit code: non-zero when the server could not start (a taken port among others).
int RunApplication();

}  // namespace app
