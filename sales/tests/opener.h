// A stand-in for the hall map in the tests and benchmarks of the order screen: it puts a waiter
// onto a table and chair, or a bill, the way the map and the bills list do.
#pragma once

#include <string>

#include "core/mainmodule.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/form.h"
#include "sales/sale.h"

// What the hall map does for a table and chair (or the bills list for a bill): probe the lock,
// open the bill, show the screen; the lock message otherwise. "OProbe" 0 skips the probe, to
// meet a lock taken between probe and open. "OKitchen" sends the bill's new lines to the kitchen.
class TOpener : public uni::TUnimForm {
 public:
  TOpener() {
    SetName("Opener");
    SetCloseButtonVisible(false);
    for (auto** e : {&Table, &Chair, &Key, &Probe}) *e = new uni::TUnimEdit(this);
    const char* names[] = {"OTable", "OChair", "OKey", "OProbe"};
    int i = 0;
    for (auto* e : {Table, Chair, Key, Probe}) {
      e->SetName(names[i++]);
      e->SetParent(this);
    }
    Open = new uni::TUnimButton(this);
    Open->SetName("OOpen");
    Open->SetParent(this);
    Open->OnClick = [this](uni::TUniControl*) { OpenClick(); };
    Kitchen = new uni::TUnimButton(this);
    Kitchen->SetName("OKitchen");
    Kitchen->SetParent(this);
    Kitchen->OnClick = [](uni::TUniControl*) {
      TUniMainModule* m = UniMainModule();
      m->ServiceBillPrn(0, -1);
    };
  }
  void OpenClick() {
    TUniMainModule* m = UniMainModule();
    if (m->CheckCashJornal("IDCLOSE").AsInteger() != 0) return uni::ShowMessage("no shift");
    const int table = std::stoi(Table->Text());
    const int chair = Chair->Text().empty() ? -1 : std::stoi(Chair->Text());
    const int key = Key->Text().empty() ? -3 : std::stoi(Key->Text());
    if (Probe->Text() != "0" && !m->CheckLockBill(key, table, chair)) return uni::ShowMessage(kBillLockedMessage);
    if (!mdlSale()->OpenBill(key, table, chair)) return uni::ShowMessage(kBillLockedMessage);
    mdlSale()->Show();
  }
  uni::TUnimEdit *Table, *Chair, *Key, *Probe;
  uni::TUnimButton *Open, *Kitchen;
};
