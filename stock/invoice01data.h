// The contents of one receipt of goods from a supplier: a catalogue search that adds goods with
// the supplier's and the sale price, and the receipt's lines, each opened in the line editor.
#pragma once

#include <string>

#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/lists.h"

class TmdlInvoice01Data : public uni::TUnimForm {
 public:
  TmdlInvoice01Data();

  uni::TUnimCarousel* UnimCarousel1;
  uni::TUnimCarouselPage* UnimCarouselPage1;
  uni::TUnimCarouselPage* UnimCarouselPage2;
  uni::TUnimEdit* SearchText;
  uni::TUnimDBListGrid* SearchGrid;
  uni::TUnimLabel* BillDiv;
  uni::TUnimDBListGrid* DataGrid;
  uni::TUnimLabel* UnimLabel1;
  uni::TUniScreenMask* UniScreenMask1;

  // Points the line list at receipt `idkey`.
  void OpenDoc(int idkey);
  // 0: the search page with the focus in the search field; 1: the lines.
  void ShowPage(int AIdx);

  void UnimFormShow(uni::TUniControl* Sender);
  void UnimFormResize(uni::TUniControl* Sender);
  void UnimFormTitleButtonClick(uni::TUniControl* Sender, const uni::TUnimTitleButton& Button);
  void UnimCarousel1Change(uni::TUniControl* Sender);
  void SearchTextKeyUp(uni::TUniControl* Sender, int Key);
  void SearchTextEnter(uni::TUniControl* Sender);
  void SearchTextExit(uni::TUniControl* Sender);
  void SearchGridClick(uni::TUniControl* Sender);
  void DataGridClick(uni::TUniControl* Sender);

 private:
  // A new line from the search row under the cursor ("-1"), or the line of that key.
  void AddToInvoice(const std::string& AKey);
  // Whether the search row's prices could be converted to the receipt's currency on its date;
  // when not, the clerk is told which rate is missing and the search closes with no line.
  bool RateFound();
  // Reopens the line list; a failure says so rather than pass for an empty receipt.
  void ReOpenLines();
  void SearchColumnWidths();
};

TmdlInvoice01Data* mdlInvoice01Data();
