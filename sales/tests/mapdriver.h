// Test-only forms around the hall map: a main menu with one more button that opens the map and
// shows a cover over it whose button rebuilds the map underneath, as closing the order screen
// does, with no table tapped and no bill made.
#pragma once

#include "core/forms/mainmenu.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/uisession.h"
#include "sales/tables.h"

class TOrderStandIn : public uni::TUnimForm {
 public:
  TOrderStandIn() {
    SetName("OrderStandIn");
    auto* rebuild = new uni::TUnimButton(this);
    rebuild->SetName("Rebuild");
    rebuild->SetParent(this);
    rebuild->OnClick = [](uni::TUniControl*) { mdlTables()->UpdateTables(); };
  }
};

class TMapDriverMenu : public TMainmForm {
 public:
  TMapDriverMenu() {
    auto* b = new uni::TUnimButton(this);
    b->SetName("MapCovered");
    b->SetParent(this);
    b->OnClick = [this](uni::TUniControl* s) {
      UnimBitBtn1Click(s);
      if (mdlTables()->Showing()) uni::FormInstance<TOrderStandIn>()->Show();
    };
  }
};
