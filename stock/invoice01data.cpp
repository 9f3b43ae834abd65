#include "stock/invoice01data.h"

#include <cmath>

#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/rowmessages.h"
#include "platform/data/charset.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "stock/formparts.h"
#include "stock/inv01dataedit.h"

using namespace uni;
using fbdata::TpFIBDataSet;

TmdlInvoice01Data* mdlInvoice01Data() { return FormInstance<TmdlInvoice01Data>(); }

namespace {

int Share(int width, double share) { return static_cast<int>(std::nearbyint(width * share)); }

void AddColumns(TUnimDBListGrid* grid, std::initializer_list<const char*> fields) {
  for (const char* f : fields) grid->Columns().Add()->FieldName = f;
}

void SetColumns(TUnimDBListGrid* grid, std::initializer_list<double> shares) {
  int i = 0;
  for (double s : shares) grid->Columns()[i++]->Width = Share(grid->Width(), s);
}

}  // namespace

TmdlInvoice01Data::TmdlInvoice01Data() {
  SetName("mdlInvoice01Data");
  MakeContentsPages(this, UnimCarousel1, UnimCarouselPage1, UnimCarouselPage2);

  TUniMainModule* m = UniMainModule();
  SearchText = new TUnimEdit(this);
  SearchText->SetName("SearchText");
  SearchText->SetParent(UnimCarouselPage1);
  SearchText->SetAlign(alTop);
  SearchText->SetReadOnly(true);
  SetActiveControl(SearchText);
  BillDiv = new TUnimLabel(this);
  BillDiv->SetName("BillDiv");
  BillDiv->SetParent(UnimCarouselPage1);
  BillDiv->SetAlign(alBottom);
  SearchGrid = new TUnimDBListGrid(this);
  SearchGrid->SetName("SearchGrid");
  SearchGrid->SetParent(UnimCarouselPage1);
  SearchGrid->SetAlign(alClient);
  SearchGrid->SetDataSource(&m->DSItemsSearch_Inv01);
  SearchGrid->WebOptions.Paged = false;
  SearchGrid->Options().Include(dgRowSelect);
  AddColumns(SearchGrid, {"TEXT", "DELIVERYPRICE", "BARCODE"});

  UnimLabel1 = new TUnimLabel(this);
  UnimLabel1->SetName("UnimLabel1");
  UnimLabel1->SetParent(UnimCarouselPage2);
  UnimLabel1->SetAlign(alBottom);
  DataGrid = new TUnimDBListGrid(this);
  DataGrid->SetName("DataGrid");
  DataGrid->SetParent(UnimCarouselPage2);
  DataGrid->SetAlign(alClient);
  DataGrid->SetDataSource(&m->DSDealership01Data);
  DataGrid->WebOptions.Paged = false;
  DataGrid->SetShowDisclosure(true);
  DataGrid->SetDisclosureHint(m->GetLangCaption("editrow"));
  AddColumns(DataGrid, {"TEXT", "DELIVERYPRICE", "QUANTITY"});

  UniScreenMask1 = new TUniScreenMask(this);
  UniScreenMask1->SetName("UniScreenMask1");
  UniScreenMask1->SetMaskEnabled(true);
  UniScreenMask1->SetDisplayMessage("Зачекайте будь ласка");
  UniScreenMask1->SetAttachedControl(SearchText);
  UniScreenMask1->SetTargetControl(SearchGrid);

  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  OnResize = [this](TUniControl* s) { UnimFormResize(s); };
  OnTitleButtonClick = [this](TUniControl* s, const TUnimTitleButton& b) { UnimFormTitleButtonClick(s, b); };
  UnimCarousel1->OnChange = [this](TUniControl* s) { UnimCarousel1Change(s); };
  // A scanner types a whole code and Enter: only Enter goes to the server, with the whole text.
  SearchText->SetKeyUpKeys({13});
  SearchText->OnKeyUp = [this](TUniControl* s, int key) { SearchTextKeyUp(s, key); };
  SearchText->OnEnter = [this](TUniControl* s) { SearchTextEnter(s); };
  SearchText->OnExit = [this](TUniControl* s) { SearchTextExit(s); };
  SearchGrid->OnClick = [this](TUniControl* s) { SearchGridClick(s); };
  DataGrid->OnDisclose = [this](TUniControl* s) { DataGridClick(s); };
}

void TmdlInvoice01Data::OpenDoc(int idkey) {
  TUniMainModule* m = UniMainModule();
  // Totals left behind by a line whose total update failed are made right first.
  m->HealStockTotal(4, idkey);
  m->Dealership01Data.ParamByName("idkey").AsInteger = idkey;
  ReOpenLines();
}

void TmdlInvoice01Data::ReOpenLines() {
  if (!ReOpenDataSets({&UniMainModule()->Dealership01Data}, false)) ShowMessageN("Error");
}

void TmdlInvoice01Data::ShowPage(int AIdx) {
  if (AIdx == 0) {
    UnimCarousel1->SetActivePageIndex(0);
    SearchText->SetFocus();
  } else if (AIdx == 1) {
    UnimCarousel1->SetActivePageIndex(1);
  }
}

void TmdlInvoice01Data::SearchColumnWidths() { SetColumns(SearchGrid, {0.5, 0.2, 0.2}); }

void TmdlInvoice01Data::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  SearchText->Clear();
  ShowPage(0);
  SearchText->SetReadOnly(false);
  TpFIBDataSet& header = m->Invoice01;
  SetCaption(header.FieldByName("SupplierText").AsString() + " № " + header.FieldByName("IDNO").AsString());
  SearchText->SetFieldLabel(m->GetLangCaption("Search"));
  SearchColumnWidths();
  const char* searchTitles[] = {"text", "costprice", "barcode"};
  for (int i = 0; i < 3; ++i) SearchGrid->Columns()[i]->Title.Caption = m->GetLangCaption(searchTitles[i]);
  SetColumns(DataGrid, {0.5, 0.2, 0.15});
  const char* lineTitles[] = {"text", "costprice", "qt"};
  for (int i = 0; i < 3; ++i) DataGrid->Columns()[i]->Title.Caption = m->GetLangCaption(lineTitles[i]);
}

void TmdlInvoice01Data::UnimFormResize(TUniControl*) { SearchColumnWidths(); }

void TmdlInvoice01Data::UnimFormTitleButtonClick(TUniControl*, const TUnimTitleButton& Button) {
  TUniControl* before = UnimCarousel1->ActivePage();
  if (Button.ButtonId == 1) ShowPage(0);
  else if (Button.ButtonId == 2) ShowPage(1);
  // An arrow turns the page as a swipe does: the lines page must show the lines just added, or
  // the clerk would add them again.
  if (UnimCarousel1->ActivePage() != before) UnimCarousel1Change(UnimCarousel1);
}

void TmdlInvoice01Data::UnimCarousel1Change(TUniControl*) {
  if (UnimCarousel1->ActivePage() == UnimCarouselPage1) SearchText->SetFocus();
  else ReOpenLines();
}

void TmdlInvoice01Data::SearchTextKeyUp(TUniControl*, int Key) {
  if (Key != 13) return;
  const std::string text = rtl::Trim(SearchText->Text());
  if (fbdata::Utf8Length(text) < 2) return;
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& search = m->ItemsSearch_Inv01;
  TpFIBDataSet& header = m->Invoice01;
  search.ParamByName("SearchMacro").AsString = BuildSearchCondition(text);
  search.ParamByName("IDDate").Value = header.FieldByName("IDDate").Value();
  search.ParamByName("IDCompany").AsInteger = header.FieldByName("IDCompany").AsInteger;
  search.ParamByName("IDCurrency").AsString = "UAH";
  SearchText->Clear();
  if (!ReOpenDataSets({&search}, false)) {
    // The grid shows no rows; a failed search must not pass for "not found".
    SearchGrid->Refresh();
    ShowMessageN("Error");
    return;
  }
  if (search.FieldByName("IDCommodity").IsNull) {
    SearchText->Clear();
    SearchText->SetFocus();
  } else if (search.RecordCount() == 1) {
    AddToInvoice("-1");
  }
}

void TmdlInvoice01Data::SearchTextEnter(TUniControl*) {
  if (!UniMainModule()->isapply()) SearchText->SetReadOnly(false);
}

void TmdlInvoice01Data::SearchTextExit(TUniControl*) {
  if (!UniMainModule()->isapply()) SearchText->SetReadOnly(true);
}

void TmdlInvoice01Data::SearchGridClick(TUniControl*) {
  if (UniMainModule()->ItemsSearch_Inv01.FieldByName("IDCommodity").IsNull) SearchText->SetFocus();
  else AddToInvoice("-1");
}

void TmdlInvoice01Data::DataGridClick(TUniControl*) {
  TpFIBDataSet& lines = UniMainModule()->Dealership01Data;
  if (!lines.Active() || lines.FieldByName("IDKey").IsNull) return;
  AddToInvoice(lines.FieldByName("IDKey").AsString());
  // The whole list again: a row re-read by its own statement would not find the line.
  if (lines.Active()) lines.FullRefresh();
}

bool TmdlInvoice01Data::RateFound() {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& search = m->ItemsSearch_Inv01;
  // The search converts from the goods item's currency to its own; the rate procedure answers
  // 1 for one currency and nothing when the other has no rate on the date. Without a rate the
  // line would take a sale price of 0 and a supplier price in the other currency.
  const std::string currency = rtl::Trim(search.FieldByName("IDCURRENCY").AsString());
  const std::string to = rtl::Trim(search.ParamByName("IDCurrency").AsString());
  if (currency.empty() || to.empty() || rtl::SameText(currency, to)) return true;
  const bool saleUnconverted =
      !search.FieldByName("SALEPRICES").IsNull && search.FieldByName("SALEPRICES_Currency").IsNull;
  if (!search.FieldByName("RATEAMOUNT").IsNull && !saleUnconverted) return true;
  // Nothing is added: the search closes as after a line, ready for the next code.
  search.Close();
  SearchText->Clear();
  SearchText->SetFocus();
  ShowMessageN(MissingRateMessage(currency, m->Invoice01.FieldByName("IDDate").Value));
  return false;
}

void TmdlInvoice01Data::AddToInvoice(const std::string& AKey) {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& rec = m->Inv01Rec;
  TpFIBDataSet& search = m->ItemsSearch_Inv01;
  const bool isNew = AKey == "-1";
  rec.ParamByName("IDKey").AsInteger = std::stoi(AKey);
  if (!ReOpenDataSets({&rec}, false)) {
    ShowMessageN("Error");
    return;
  }
  if (!isNew) {
    // Deleted on another device or in the back office meanwhile: editing the empty record would
    // insert a blank line, so the list is shown as it now is.
    if (rec.IsEmpty()) {
      ReOpenLines();
      return;
    }
    rec.Edit();
  } else {
    if (!RateFound()) return;
    rec.Append();
    CopyFieldValues(search, rec, "IDKEY", false);
    rec.FieldByName("SALEPRICEDOC").Value = search.FieldByName("SALEPRICES_Currency").Value();
    rec.FieldByName("SALEPRICE").Value = search.FieldByName("SALEPRICES_Currency").Value();
    rec.FieldByName("IDInvoice01").Value = m->Invoice01.FieldByName("idkey").Value();
    // The catalogue price in the goods item's own currency, as the supplier quotes it.
    rec.FieldByName("DELIVERYPRICEEXPECT").Value = search.FieldByName("DeliveryPrice").Value();
    fbdata::TField& expect = rec.FieldByName("DELIVERYPRICEEXPECT");
    if (!expect.IsNull && expect.AsFloat == 0.0) expect.AsFloat = 0.01;
    rec.FieldByName("ISGO").AsInteger = 1;
    // The copy brought the item's stock over the company's depots into the quantity, which has
    // nothing to do with a delivery: posted as it stands, or taken with Enter in the editor, one
    // scanned carton would receive the whole stock at cost.
    rec.FieldByName("QUANTITY").AsInteger = 1;
  }
  frmInv01DataEdit()->UnimBitBtn3->SetVisible(!isNew);
  if (m->POSSetting->ShowDialog) {
    frmInv01DataEdit()->ShowModal();
  } else {
    // A line stored whose total failed is stored: the search closes as after any stored line.
    std::string notice;
    try {
      rec.Post();
    } catch (const fbdata::ERowVanished&) {
      rec.Cancel();
      ReOpenLines();
      notice = kLineGoneMessage;
    } catch (const EStockTotalPending&) {
      notice = kLineStoredTotalPendingMessage;
    }
    if (!notice.empty()) ShowMessageN(notice);
  }
  search.Close();
  SearchText->Clear();
  SearchText->SetFocus();
}
