#include "stock/searchframe.h"

#include <cmath>

#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/rowmessages.h"
#include "platform/data/charset.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/dialogs.h"
#include "stock/docinsideedit.h"

using namespace uni;
using fbdata::TpFIBDataSet;

namespace {

int Share(int width, double share) { return static_cast<int>(std::nearbyint(width * share)); }

// The column of a new line that holds the key of its document.
const char* HeaderKeyField(int DocType) {
  switch (DocType) {
    case 0: return "IDInventory";
    case 1: return "IDInvoice05";
    case 2: return "IDInvoice04";
    default: return nullptr;
  }
}

bool IsDocument(int DocType) { return DocType >= 0 && DocType <= 2; }

}  // namespace

TSearchFrame::TSearchFrame(TUniControl* AOwner) : TUniFrame(AOwner) {
  SetName("SearchFrame");
  SearchText = new TUnimEdit(this);
  SearchText->SetName("SearchText");
  SearchText->SetParent(this);
  SearchText->SetAlign(alTop);
  SearchText->SetReadOnly(true);
  SearchGrid = new TUnimDBListGrid(this);
  SearchGrid->SetName("SearchGrid");
  SearchGrid->SetParent(this);
  SearchGrid->SetAlign(alClient);
  SearchGrid->SetDataSource(&UniMainModule()->DSItemsSearch_Inv);
  SearchGrid->WebOptions.Paged = false;
  SearchGrid->Options().Include(dgRowSelect);
  for (const char* f : {"html_text", "html_saleprice", "html_quantity", "html_idcolor"})
    SearchGrid->Columns().Add()->FieldName = f;

  // The mask covers the result grid only and takes no keys: the next scan goes on into the field.
  UniScreenMask1 = new TUniScreenMask(this);
  UniScreenMask1->SetName("UniScreenMask1");
  UniScreenMask1->SetMaskEnabled(true);
  UniScreenMask1->SetDisplayMessage("Зачекайте будь ласка");
  UniScreenMask1->SetAttachedControl(SearchText);
  UniScreenMask1->SetTargetControl(SearchGrid);

  // A scanner types a whole code and Enter: only Enter goes to the server, with the whole text.
  SearchText->SetKeyUpKeys({13});
  SearchText->OnKeyUp = [this](TUniControl* s, int key) { SearchTextKeyUp(s, key); };
  SearchText->OnEnter = [this](TUniControl* s) { SearchTextEnter(s); };
  SearchText->OnExit = [this](TUniControl* s) { SearchTextExit(s); };
  SearchGrid->OnClick = [this](TUniControl* s) { SearchGridClick(s); };
}

TpFIBDataSet* TSearchFrame::GetFBTitleDataSet() const {
  return IsDocument(FDocType) ? UniMainModule()->StockHeaderDataSet(FDocType) : nullptr;
}

TpFIBDataSet* TSearchFrame::GetFBInsideDataSet() const {
  return IsDocument(FDocType) ? UniMainModule()->StockLinesDataSet(FDocType) : nullptr;
}

TpFIBDataSet* TSearchFrame::GetFBRecDataSet() const {
  return IsDocument(FDocType) ? UniMainModule()->StockRecordDataSet(FDocType) : nullptr;
}

void TSearchFrame::SearchTextKeyUp(TUniControl*, int Key) {
  if (Key != 13) return;
  const std::string text = rtl::Trim(SearchText->Text());
  if (fbdata::Utf8Length(text) < 2) return;
  if (!IsDocument(FDocType) && FDocType != 3) return;
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& search = m->ItemsSearch_Inv;
  CloseDataSetList({&search});
  search.ParamByName("SearchMacro").AsString = BuildSearchCondition(text);
  search.ParamByName("IDDate").Value = fbdata::Variant::Date(rtl::Date());
  search.ParamByName("IDDepot").AsInteger = m->POSSetting->CurrrentDepot;
  search.ParamByName("IDSCHEME").AsInteger = 67;
  // Inventories also count goods that never had stock here; the other documents move stock only.
  search.ParamByName("EmptyRem").AsString = FDocType == 0 ? "" : " and 1=0";
  SearchText->Clear();
  if (!ReOpenDataSets({&search}, false)) {
    // The grid shows no rows; a failed search must not pass for "not found".
    SearchGrid->Refresh();
    ShowMessageN("Error");
    return;
  }
  if (FDocType == 3) return;
  if (search.FieldByName("IDCommodity").IsNull) SearchText->SetFocus();
  else if (search.RecordCount() == 1) AddToInside(0);
}

void TSearchFrame::SearchTextEnter(TUniControl*) {
  if (!UniMainModule()->isapply()) SearchText->SetReadOnly(false);
}

void TSearchFrame::SearchTextExit(TUniControl*) {
  if (!UniMainModule()->isapply()) SearchText->SetReadOnly(true);
}

void TSearchFrame::SearchGridClick(TUniControl*) {
  TpFIBDataSet& search = UniMainModule()->ItemsSearch_Inv;
  if (!search.Active() || search.FieldByName("IDCommodity").IsNull) SearchText->SetFocus();
  else if (IsDocument(FDocType)) AddToInside(0);
}

void TSearchFrame::AddToInside(int AIdx) {
  TpFIBDataSet* recp = GetFBRecDataSet();
  TpFIBDataSet* header = GetFBTitleDataSet();
  if (!recp || !header) return;
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& rec = *recp;
  TpFIBDataSet& search = m->ItemsSearch_Inv;
  rec.ParamByName("IDKey").AsInteger = AIdx == 0 ? -1 : AIdx;
  if (!ReOpenDataSets({&rec}, false)) {
    ShowMessageN("Error");
    return;
  }
  if (AIdx != 0) {
    // Deleted on another device or in the back office meanwhile: editing the empty record would
    // insert a blank line, so the list is shown as it now is.
    if (rec.IsEmpty()) {
      if (!ReOpenDataSets({GetFBInsideDataSet()}, false)) ShowMessageN("Error");
      return;
    }
    rec.Edit();
  } else {
    rec.Append();
    CopyFieldValues(search, rec, "IDKEY", false);
    rec.FieldByName(HeaderKeyField(FDocType)).Value = header->FieldByName("idkey").Value();
    switch (FDocType) {
      case 0:
        rec.FieldByName("QUANTITYINDEPOT").Value = search.FieldByName("QUANTITY").Value();
        rec.FieldByName("LASTCREATE").Value = fbdata::Variant::DateTime(rtl::Now());
        break;
      case 1:
        rec.FieldByName("SalePriceMove").Value = rec.FieldByName("SalePrice").Value();
        rec.FieldByName("ISGO").AsInteger = -1;
        break;
      case 2:
        rec.FieldByName("ISGO").AsInteger = -1;
        break;
    }
    rec.FieldByName("CostPrice").AsInteger = 0;
    rec.FieldByName("IDSCHEME").AsInteger = 67;
  }
  TfrmDocInside* editor = frmDocInside();
  editor->UnimBitBtn3->SetVisible(AIdx > 0);
  editor->SetDocType(FDocType);
  if (m->POSSetting->ShowDialog) {
    editor->ShowModal();
  } else {
    // A failing post leaves here with its message; the result list stays as it was. A line
    // stored whose total failed is stored: the list closes as after any stored line, so that a
    // second tap cannot store it again.
    rec.FieldByName(FDocType == 0 ? "QUANTITYINDEPOT" : "QUANTITY").AsInteger = 1;
    std::string notice;
    try {
      rec.Post();
    } catch (const fbdata::ERowVanished&) {
      rec.Cancel();
      if (!ReOpenDataSets({GetFBInsideDataSet()}, false)) ShowMessageN("Error");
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

void TSearchFrame::FrameShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  SearchText->Clear();
  SearchText->SetReadOnly(false);
  SearchText->SetFieldLabel(m->GetLangCaption("Search"));
  const double shares[] = {0.5, 0.2, 0.15, 0.15};
  const char* titles[] = {"text", "saleprice", "qt", "idcolor"};
  for (int i = 0; i < 4; ++i) {
    SearchGrid->Columns()[i]->Width = Share(SearchGrid->Width(), shares[i]);
    SearchGrid->Columns()[i]->Title.Caption = m->GetLangCaption(titles[i]);
  }
}

void TSearchFrame::FrameResize(TUniControl*) {
  const double shares[] = {0.5, 0.3, 0.2};
  for (int i = 0; i < 3; ++i) SearchGrid->Columns()[i]->Width = Share(SearchGrid->Width(), shares[i]);
}
