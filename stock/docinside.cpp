/*
 * Shows the lines of a stock document in a form with two carousel pages: a search frame on the
 * first and the lines grid on the second. SetDocType picks the grid's columns by document type and
 * binds the grid to the main module's lines source for that type. OpenDoc then heals the stored
 * totals, sets the lines query's idkey and reopens it, so SetDocType must run before OpenDoc.
 * Turning to the lines page reopens the lines, whether by swipe, title button or ShowPage. Tapping
 * a line passes its key to the search frame and refreshes the whole list.
 */
#include "stock/docinside.h"

#include <cmath>

#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "stock/formparts.h"

using namespace uni;
using fbdata::TpFIBDataSet;

TmdlDocInside* mdlDocInside() { return FormInstance<TmdlDocInside>(); }

namespace {

struct LineColumn {
  const char* field;
  const char* title;
  // Fraction of the grid's width; each type's three columns take 0.85 of it.
  double share;
};

// The lines grid by document type: name, price and the quantity that type counts.
const LineColumn* LineColumns(int DocType) {
  // Types 0, 1 and 2 have exactly three columns, which SetDocType and UnimFormShow rely on; any
  // other type gets none.
  static const LineColumn inventory[] = {
      {"html_text", "text", 0.5}, {"html_saleprice", "saleprice", 0.2}, {"html_QUANTITYINDEPOT", "qt", 0.15}};
  static const LineColumn moved[] = {
      {"html_text", "text", 0.5}, {"html_saleprice", "saleprice", 0.2}, {"html_QUANTITY", "qt", 0.15}};
  switch (DocType) {
    case 0: return inventory;
    case 1:
    case 2: return moved;
    default: return nullptr;
  }
}

const char* CaptionKey(int DocType) {
  switch (DocType) {
    case 0: return "inventory";
    case 1: return "invoice05";
    case 2: return "invoice04";
    default: return nullptr;
  }
}

// Types 0 to 2 have columns and a caption key; type 4 reaches the datasets only.
bool IsDocument(int DocType) { return DocType >= 0 && DocType <= 2; }

}  // namespace

TmdlDocInside::TmdlDocInside() {
  SetName("mdlDocInside");
  MakeContentsPages(this, UnimCarousel1, UnimCarouselPage1, UnimCarouselPage2);

  SearchFrame1 = new TSearchFrame(this);
  SearchFrame1->SetName("SearchFrame1");
  SearchFrame1->SetParent(UnimCarouselPage1);
  SearchFrame1->SetAlign(alClient);
  SetActiveControl(SearchFrame1->SearchText);

  DataGrid = new TUnimDBListGrid(this);
  DataGrid->SetName("DataGrid");
  DataGrid->SetParent(UnimCarouselPage2);
  DataGrid->SetAlign(alClient);
  DataGrid->WebOptions.Paged = false;
  DataGrid->WebOptions.PageSize = 1000;

  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  OnResize = [this](TUniControl* s) { UnimFormResize(s); };
  OnTitleButtonClick = [this](TUniControl* s, const TUnimTitleButton& b) { UnimFormTitleButtonClick(s, b); };
  UnimCarousel1->OnChange = [this](TUniControl* s) { UnimCarousel1Change(s); };
  DataGrid->OnClick = [this](TUniControl* s) { DataGridClick(s); };
  // Runs last, since it uses both the search frame and the grid built above.
  SetDocType(0);
}

TpFIBDataSet* TmdlDocInside::GetFBDataSet() const {
  // Types 0 to 2 and 4 have datasets; any other type gives null, which callers check.
  return IsDocument(FDocType) || FDocType == 4 ? UniMainModule()->StockLinesDataSet(FDocType) : nullptr;
}

fbdata::TDataSource* TmdlDocInside::GetFBDSDataSet() const {
  return IsDocument(FDocType) || FDocType == 4 ? UniMainModule()->StockLinesSource(FDocType) : nullptr;
}

TpFIBDataSet* TmdlDocInside::GetFBTitleDataSet() const {
  return IsDocument(FDocType) || FDocType == 4 ? UniMainModule()->StockHeaderDataSet(FDocType) : nullptr;
}

void TmdlDocInside::SetDocType(int Value) {
  FDocType = Value;
  SearchFrame1->SetDocType(Value);
  DataGrid->BeginUpdate();
  // For type 4 the grid ends with no columns while still bound to that type's source; beyond that
  // the source is null too.
  DataGrid->Columns().Clear();
  DataGrid->SetDataSource(nullptr);
  if (const LineColumn* cols = LineColumns(Value)) {
    for (int i = 0; i < 3; ++i) {
      auto* c = DataGrid->Columns().Add();
      c->FieldName = cols[i].field;
      c->Title.Caption = cols[i].title;
    }
  }
  DataGrid->SetDataSource(GetFBDSDataSet());
  DataGrid->EndUpdate();
}

void TmdlDocInside::ReOpenLines() {
  TpFIBDataSet* lines = GetFBDataSet();
  // A failed reopen ends in a plain "Error" message; a type with no lines dataset does nothing.
  if (lines && !ReOpenDataSets({lines}, false)) ShowMessageN("Error");
}

void TmdlDocInside::OpenDoc(int idkey) {
  // Totals left behind by a line whose total update failed are made right first.
  UniMainModule()->HealStockTotal(FDocType, idkey);
  // The lines query reads only the document set here.
  if (TpFIBDataSet* lines = GetFBDataSet()) lines->ParamByName("idkey").AsInteger = idkey;
  ReOpenLines();
  SearchFrame1->SetDocType(FDocType);
}

void TmdlDocInside::ShowPage(int AIdx) {
  // Only the two carousel pages are valid; any other index is ignored.
  if (AIdx != 0 && AIdx != 1) return;
  // Taken before the page is set, so a call for the page already shown does not reopen the lines.
  const bool turned = UnimCarousel1->ActivePageIndex() != AIdx;
  UnimCarousel1->SetActivePageIndex(AIdx);
  if (AIdx == 0) SearchFrame1->SearchText->SetFocus();
  // A page turned from here is a page change as much as a swipe: the lines page shows the lines
  // added on the search page meanwhile, not those of its last visit.
  if (turned && AIdx == 1) UnimCarousel1Change(UnimCarousel1);
}

void TmdlDocInside::UnimFormShow(TUniControl* Sender) {
  ShowPage(0);
  SearchFrame1->FrameShow(Sender);
  const LineColumn* cols = LineColumns(FDocType);
  if (!cols) return;
  TUniMainModule* m = UniMainModule();
  for (int i = 0; i < 3; ++i) {
    // Widths follow the grid's width at show time, rounded to the nearest pixel: a 400-pixel grid
    // gives 200, 80 and 60.
    DataGrid->Columns()[i]->Width = static_cast<int>(std::nearbyint(DataGrid->Width() * cols[i].share));
    DataGrid->Columns()[i]->Title.Caption = m->GetLangCaption(cols[i].title);
  }
  SetCaption(m->GetLangCaption(CaptionKey(FDocType)));
}

void TmdlDocInside::UnimFormResize(TUniControl* Sender) { SearchFrame1->FrameResize(Sender); }

void TmdlDocInside::UnimCarousel1Change(TUniControl*) {
  // Leaving for the lines page always reopens them; the search page only takes focus.
  if (UnimCarousel1->ActivePage() == UnimCarouselPage1) SearchFrame1->SearchText->SetFocus();
  else ReOpenLines();
}

void TmdlDocInside::UnimFormTitleButtonClick(TUniControl*, const TUnimTitleButton& Button) {
  if (Button.ButtonId == 1) ShowPage(0);
  else if (Button.ButtonId == 2) ShowPage(1);
}

void TmdlDocInside::DataGridClick(TUniControl*) {
  TpFIBDataSet* lines = GetFBDataSet();
  // A tap with the dataset closed or on a row without a key adds nothing.
  if (!lines || !lines->Active() || lines->FieldByName("IDKey").IsNull) return;
  SearchFrame1->AddToInside(lines->FieldByName("IDKey").AsInteger);
  // The whole list again: the write-off lines' own row re-read would not find the line.
  if (lines->Active()) lines->FullRefresh();
}
