// The header of a new stock document: its date, depot or depots, the supplier of a receipt and a
// note, bound to the header row that the document list has just appended.
#pragma once

#include "platform/data/dataset.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"

class TfrmDocList : public uni::TUnimForm {
 public:
  TfrmDocList();

  uni::TUnimFieldSet* FldSet_0;
  uni::TUnimDBDatePicker* FldSet_0_Date;
  uni::TUnimDBLookupSelect* FldSet_0_Depot;
  uni::TUnimDBMemo* FldSet_0_description;
  uni::TUnimFieldSet* FldSet_1;
  uni::TUnimDBDatePicker* FldSet_1_date;
  uni::TUnimDBLookupSelect* FldSet_1_depotin;
  uni::TUnimDBLookupSelect* FldSet_1_depotout;
  uni::TUnimDBMemo* FldSet_1_description;
  uni::TUnimFieldSet* FldSet_2;
  uni::TUnimDBDatePicker* FldSet_2_Date;
  uni::TUnimDBLookupSelect* FldSet_2_Depot;
  uni::TUnimDBMemo* FldSet_2_Description;
  uni::TUnimFieldSet* FldSet_4;
  uni::TUnimDBDatePicker* FldSet_4_Date;
  uni::TUnimDBLookupSelect* FldSet_4_depot;
  uni::TUnimDBLookupSelect* FldSet_4_Supplier;
  uni::TUnimDBMemo* FldSet_4_Description;
  uni::TUnimContainerPanel* UnimContainerPanel1;
  uni::TUnimBitBtn* UnimBitBtn3;
  uni::TUnimBitBtn* UnimBitBtn1;
  uni::TUnimBitBtn* UnimBitBtn2;

  int DocType() const { return FDocType; }
  // Shows the field set of the type only.
  void SetDocType(int Value);
  fbdata::TpFIBDataSet* GetFBDataSet();
  fbdata::TDataSource* GetFBDSDataSet();

  void UnimFormShow(uni::TUniControl* Sender);
  void UnimBitBtn1Click(uni::TUniControl* Sender);
  void UnimBitBtn2Click(uni::TUniControl* Sender);

 private:
  int FDocType = -1;
};

TfrmDocList* frmDocList();
