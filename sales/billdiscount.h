// The discount-card chooser: finds a card by number, holder or phone and puts it (its key, name
// and percent) on the current bill; save posts the bill header, whose rules then reprice the lines.
#pragma once

#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"

class TBillDiscount : public uni::TUnimForm {
 public:
  TBillDiscount();

  uni::TUnimFieldSet* UnimFieldSet1;
  uni::TUnimDBEdit* UnimDBEdit1;
  uni::TUnimDBNumberEdit* UnimDBNumberEdit1;
  uni::TUnimContainerPanel* UnimContainerPanel1;
  uni::TUnimBitBtn* UnimBitBtn1;
  uni::TUnimBitBtn* UnimBitBtn2;
  uni::TUnimPanel* UnimPanel1;
  uni::TUnimEdit* SearchText;
  uni::TUnimDBListGrid* UnimDBGrid1;

  void UnimFormShow(uni::TUniControl* Sender);
  void UnimFormResize(uni::TUniControl* Sender);
  void UnimFormClose(uni::TUniControl* Sender, uni::TCloseAction& Action);
  void SearchTextKeyUp(uni::TUniControl* Sender, int Key);
  void UnimDBGrid1Click(uni::TUniControl* Sender);
  void UnimBitBtn1Click(uni::TUniControl* Sender);
  void UnimBitBtn2Click(uni::TUniControl* Sender);
};

TBillDiscount* BillDiscount();
