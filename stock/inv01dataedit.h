// The dialog in which a stock clerk checks and completes one line of a supplier receipt: the
// supplier's price, the sale price and the quantity received.
#pragma once

#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"

class TfrmInv01DataEdit : public uni::TUnimForm {
 public:
  TfrmInv01DataEdit();

  uni::TUnimFieldSet* UnimFieldSet1;
  uni::TUnimDBEdit* UnimDBEdit1;
  uni::TUnimDBEdit* UnimDBEdit2;
  uni::TUnimDBNumberEdit* UnimDBNumberEdit1;
  uni::TUnimDBNumberEdit* UnimDBNumberEdit3;
  uni::TUnimDBNumberEdit* UnimDBNumberEdit2;
  uni::TUnimContainerPanel* UnimContainerPanel1;
  uni::TUnimBitBtn* UnimBitBtn3;
  uni::TUnimBitBtn* UnimBitBtn1;
  uni::TUnimBitBtn* UnimBitBtn2;

  void UnimFormCreate(uni::TUniControl* Sender);
  void UnimFormShow(uni::TUniControl* Sender);
  void UnimBitBtn1Click(uni::TUniControl* Sender);
  void UnimBitBtn2Click(uni::TUniControl* Sender);
  void UnimBitBtn3Click(uni::TUniControl* Sender);
  void QuantityKeyUp(uni::TUniControl* Sender, int Key);

 private:
  // The line was deleted elsewhere: says so, shows the lines as they are, closes unsaved.
  void LineGone();
};

TfrmInv01DataEdit* frmInv01DataEdit();
