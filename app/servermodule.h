// The server module of the application: its settings, the browser framework folders, the server
// messages, and the port and session time-out from the settings file.
#pragma once

#include "platform/web/ui/servermodule.h"

class TUniServerModule : public uni::TUniGUIServerModule {
 public:
  TUniServerModule();
  ~TUniServerModule() override;

  void UniGUIServerModuleBeforeInit(uni::TUniGUIServerModule* Sender);
  void UniGUIServerModuleCreate(uni::TUniGUIServerModule* Sender);

  static constexpr const char* kCustomCSS =
      ".custom64Glyph .x-icon-el {width:64px!important; height:64px!important}\n"
      ".x-gridcell .x-mgrid-cell .x-mgridcell {word-wrap:break-word; white-space:pre-wrap}\n"
      ".customItem .x-gridcell-body-el {white-space:normal}\n"
      ".customItem .x-gridcell-body-el {white-space:normal}\n"
      ".x-mgrid-cell {white-space:normal; vertical-align:text-top}\n";

 protected:
  void ApplyRegisteredClasses() override;
};

// The process's one server module; null before the main entry created it.
TUniServerModule* UniServerModule();
