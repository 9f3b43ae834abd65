// The stock clerk's way into one kind of stock document: the documents of a date, opened on a tap,
// and new ones made from the title bar.
#pragma once

#include <memory>

#include "platform/data/dataset.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/inputs.h"

// The caption key of a document type (0 inventory, 1 transfer, 2 write-off, 4 receipt); null for
// any other code.
const char* DocTypeCaptionKey(int DocType);

class TmdlDocList : public uni::TUnimForm {
 public:
  TmdlDocList();

  uni::TUnimDatePicker* DatePicker;
  uni::TUnimDBListGrid* DBListDoc;

  int DocType() const { return FDocType; }
  // Rebuilds the list for the type and shows that type's documents of today.
  void SetDocType(int Value);
  // The header dataset of the type and its data source; null for a code without documents.
  fbdata::TpFIBDataSet* GetFBDataSet();
  fbdata::TDataSource* GetFBDSDataSet();
  // Opens the contents of the header dataset's current row.
  void OpenByClick();

  void UnimFormShow(uni::TUniControl* Sender);
  void UnimFormResize(uni::TUniControl* Sender);
  void DatePickerChange(uni::TUniControl* Sender);
  void DBListDocClick(uni::TUniControl* Sender);
  void UnimFormTitleButtonClick(uni::TUniControl* Sender, const uni::TUnimTitleButton& Button);

 private:
  // Reopens the header list; a failure leaves it empty and says so, so that an unreadable day is
  // never taken for a day without documents.
  void ReOpenList(bool onlyOpen);
  // The form's caption (`resized`: the inventories' list caption) and the column widths.
  void CaptionAndWidths(bool resized);
  // Opens document `key` of the list's type in its contents form.
  void OpenDocument(int key);
  // Appends a header with the defaults of the type and lets the clerk complete it.
  void NewDocument();

  int FDocType = -1;
  // Whether an "Error" of this form is still on screen: one is enough.
  std::shared_ptr<bool> errorShown_ = std::make_shared<bool>(false);
};

TmdlDocList* mdlDocList();
