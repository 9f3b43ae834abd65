// The dialog in which a stock clerk sets the quantity of one line of an inventory, a transfer or a
// write-off, saves it, drops the change or deletes the line.
#pragma once

#include "platform/data/dataset.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"

class TfrmDocInside : public uni::TUnimForm {
 public:
  TfrmDocInside();

  uni::TUnimFieldSet* FldSet_0;
  uni::TUnimDBEdit* FldSet_0_text;
  uni::TUnimDBEdit* FldSet_0_barcode;
  uni::TUnimDBEdit* FldSet_0_saleprice;
  uni::TUnimDBNumberEdit* FldSet_0_quantity;
  uni::TUnimFieldSet* FldSet_1;
  uni::TUnimDBEdit* FldSet_1_text;
  uni::TUnimDBEdit* FldSet_1_barcode;
  uni::TUnimDBEdit* FldSet_1_saleprice;
  uni::TUnimDBNumberEdit* FldSet_1_Quantity;
  uni::TUnimFieldSet* FldSet_2;
  uni::TUnimDBEdit* FldSet_2_text;
  uni::TUnimDBEdit* FldSet_2_barcode;
  uni::TUnimDBEdit* FldSet_2_saleprice;
  uni::TUnimDBNumberEdit* FldSet_2_quantity;
  uni::TUnimContainerPanel* UnimContainerPanel1;
  uni::TUnimBitBtn* UnimBitBtn3;
  uni::TUnimBitBtn* UnimBitBtn1;
  uni::TUnimBitBtn* UnimBitBtn2;

  // 0 inventory, 1 transfer, 2 write-off: shows that type's fields only.
  int DocType() const { return FDocType; }
  void SetDocType(int Value);
  // The line the dialog edits and the line list of the type; null for other codes.
  fbdata::TpFIBDataSet* GetFBDataSet() const;
  fbdata::TpFIBDataSet* GetListData() const;

  void UnimFormCreate(uni::TUniControl* Sender);
  void UnimFormShow(uni::TUniControl* Sender);
  void FldSet_2_quantityKeyUp(uni::TUniControl* Sender, int Key);
  void UnimBitBtn1Click(uni::TUniControl* Sender);
  void UnimBitBtn2Click(uni::TUniControl* Sender);
  void UnimBitBtn3Click(uni::TUniControl* Sender);

 private:
  uni::TUnimDBNumberEdit* Quantity() const;
  // The line was deleted or changed elsewhere: says so, shows the lines as they are, and closes
  // with nothing saved.
  void LineGone();
  int FDocType = 0;
};

TfrmDocInside* frmDocInside();
