// The contents of one inventory, transfer or write-off: the goods search, which adds what the
// clerk scans or types as new lines, and the document's lines, each opened for editing by a tap.
#pragma once

#include "platform/data/dataset.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"
#include "stock/searchframe.h"

class TmdlDocInside : public uni::TUnimForm {
 public:
  TmdlDocInside();

  uni::TUnimCarousel* UnimCarousel1;
  uni::TUnimCarouselPage* UnimCarouselPage1;
  uni::TUnimCarouselPage* UnimCarouselPage2;
  TSearchFrame* SearchFrame1;
  uni::TUnimDBListGrid* DataGrid;

  // 0 inventory, 1 transfer, 2 write-off: the lines grid's columns and the search frame follow.
  int DocType() const { return FDocType; }
  void SetDocType(int Value);
  // Shows the lines of the document with header key `idkey`.
  void OpenDoc(int idkey);
  // 0: the search page with the focus in the search field; 1: the lines.
  void ShowPage(int AIdx);

  // The lines dataset of the type, its data source and the header dataset; null for other codes.
  fbdata::TpFIBDataSet* GetFBDataSet() const;
  fbdata::TDataSource* GetFBDSDataSet() const;
  fbdata::TpFIBDataSet* GetFBTitleDataSet() const;

  void UnimFormShow(uni::TUniControl* Sender);
  void UnimFormResize(uni::TUniControl* Sender);
  void UnimCarousel1Change(uni::TUniControl* Sender);
  void UnimFormTitleButtonClick(uni::TUniControl* Sender, const uni::TUnimTitleButton& Button);
  void DataGridClick(uni::TUniControl* Sender);

 private:
  // Reopens the lines; a failure says so rather than pass for an empty document.
  void ReOpenLines();
  int FDocType = 0;
};

TmdlDocInside* mdlDocInside();
