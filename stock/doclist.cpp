#include "stock/doclist.h"

#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "stock/docinside.h"
#include "stock/invoice01data.h"
#include "stock/newdocument.h"

using namespace uni;
using fbdata::TpFIBDataSet;

TmdlDocList* mdlDocList() { return FormInstance<TmdlDocList>(); }

const char* DocTypeCaptionKey(int DocType) {
  switch (DocType) {
    case 0: return "inventory";
    case 1: return "invoice05";
    case 2: return "invoice04";
    case 4: return "invoice01";
    default: return nullptr;
  }
}

namespace {

struct Column {
  const char* field;
  const char* title;  // caption key
  int percent;        // of the grid's width
};

// The columns of a type's list; the shares leave part of the width free, as they always have.
std::vector<Column> Columns(int DocType) {
  switch (DocType) {
    case 0:
    case 2: return {{"idno", "idno", 20}, {"DepotText", "iddepot", 50}, {"html_SaleAmount", "SaleAmount", 25}};
    case 1:
      return {{"idno", "idno", 20}, {"DepotTextOut", "iddepotout", 20}, {"DepotTextIn", "iddepotin", 20},
              {"html_SaleAmount", "SaleAmount", 20}};
    case 4:
      return {{"idno", "idno", 20}, {"SupplierText", "idsupplier", 20}, {"DepotText", "iddepot", 20},
              {"html_CostAmount", "CostAmount", 20}};
    default: return {};
  }
}

}  // namespace

TmdlDocList::TmdlDocList() {
  SetName("mdlDocList");
  DatePicker = new TUnimDatePicker(this);
  DatePicker->SetName("DatePicker");
  DatePicker->SetParent(this);
  DatePicker->SetAlign(alTop);
  DatePicker->SetDateFormat("dd.MM.yyyy");
  DBListDoc = new TUnimDBListGrid(this);
  DBListDoc->SetName("DBListDoc");
  DBListDoc->SetParent(this);
  DBListDoc->SetAlign(alClient);
  DBListDoc->WebOptions.Paged = false;
  DBListDoc->WebOptions.PageSize = 50;
  DBListDoc->WebOptions.FetchAll = true;
  AddTitleButton(0, "", "");  // a gap before "add"
  AddTitleButton(1, "", "add");
  // It shows only its icon: its name, for a screen reader.
  SetTitleButtonHint(1, UniMainModule()->GetLangCaption("new"));

  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  OnResize = [this](TUniControl* s) { UnimFormResize(s); };
  OnTitleButtonClick = [this](TUniControl* s, const TUnimTitleButton& b) { UnimFormTitleButtonClick(s, b); };
  DatePicker->OnChange = [this](TUniControl* s) { DatePickerChange(s); };
  DBListDoc->OnClick = [this](TUniControl* s) { DBListDocClick(s); };
}

TpFIBDataSet* TmdlDocList::GetFBDataSet() { return UniMainModule()->StockHeaderDataSet(FDocType); }
fbdata::TDataSource* TmdlDocList::GetFBDSDataSet() { return UniMainModule()->StockHeaderSource(FDocType); }

void TmdlDocList::SetDocType(int Value) {
  TUniMainModule* m = UniMainModule();
  FDocType = Value;
  DBListDoc->BeginUpdate();
  DBListDoc->Columns().Clear();
  DBListDoc->SetDataSource(nullptr);
  for (const Column& c : Columns(FDocType)) {
    TUniDBGridColumn* col = DBListDoc->Columns().Add();
    col->FieldName = c.field;
    col->Title.Caption = m->GetLangCaption(c.title);
  }
  DBListDoc->SetDataSource(GetFBDSDataSet());
  DBListDoc->EndUpdate();
  DatePicker->SetDate(rtl::Date());
  if (TpFIBDataSet* ds = GetFBDataSet()) ds->ParamByName("IDDate").Value = fbdata::Variant::Date(DatePicker->Date());
  ReOpenList(false);
}

void TmdlDocList::ReOpenList(bool onlyOpen) {
  TpFIBDataSet* ds = GetFBDataSet();
  if (!ds || ReOpenDataSets({ds}, onlyOpen)) return;
  // The grid follows the closed dataset on its own; the message once, however many reopens fail.
  if (*errorShown_) return;
  *errorShown_ = true;
  ShowMessage("Error", [shown = errorShown_](int) { *shown = false; });
}

void TmdlDocList::CaptionAndWidths(bool resized) {
  const char* key = DocTypeCaptionKey(FDocType);
  if (!key) return;
  TUniMainModule* m = UniMainModule();
  SetCaption(m->GetLangCaption(resized && FDocType == 0 ? "inventories" : key));
  const std::vector<Column> cols = Columns(FDocType);
  const int width = DBListDoc->Width();
  DBListDoc->BeginUpdate();
  for (size_t i = 0; i < cols.size() && static_cast<int>(i) < DBListDoc->Columns().Count(); ++i)
    DBListDoc->Columns()[static_cast<int>(i)]->Width = ShareOfWidth(width, cols[i].percent);
  DBListDoc->EndUpdate();
}

void TmdlDocList::UnimFormShow(TUniControl*) {
  DatePicker->SetFieldLabel(UniMainModule()->GetLangCaption("iddate"));
  ReOpenList(false);
  CaptionAndWidths(false);
}

void TmdlDocList::UnimFormResize(TUniControl*) { CaptionAndWidths(true); }

void TmdlDocList::DatePickerChange(TUniControl*) {
  TpFIBDataSet* ds = GetFBDataSet();
  if (!ds) return;
  // A cleared picker names no day: the list shows nothing rather than the documents of 1899.
  ds->ParamByName("IDDate").Value =
      DatePicker->IsBlank() ? fbdata::Variant() : fbdata::Variant::Date(DatePicker->Date());
  ReOpenList(true);
}

void TmdlDocList::DBListDocClick(TUniControl*) { OpenByClick(); }

void TmdlDocList::OpenByClick() {
  TpFIBDataSet* ds = GetFBDataSet();
  if (!ds || !ds->Active() || ds->FieldByName("IDKey").IsNull) return;
  OpenDocument(ds->FieldByName("IDKey").AsInteger);
}

void TmdlDocList::OpenDocument(int key) {
  if (FDocType == 4) {
    TmdlInvoice01Data* f = mdlInvoice01Data();
    f->OpenDoc(key);
    f->ShowPage(0);
    f->Show();
  } else if (FDocType >= 0 && FDocType <= 2) {
    TmdlDocInside* f = mdlDocInside();
    f->SetDocType(FDocType);
    f->OpenDoc(key);
    f->Show();
  }
}

void TmdlDocList::UnimFormTitleButtonClick(TUniControl*, const TUnimTitleButton& Button) {
  TUniMainModule* m = UniMainModule();
  // Without its look-ups a new header would be half made, or take the first row of a closed list.
  if (!ReOpenDataSets({&m->Depots, &m->Supplier, &m->DepotsAdd}, false)) {
    ShowMessageN("Error");
    return;
  }
  if (Button.ButtonId != 1) return;
  NewDocument();
}

void TmdlDocList::NewDocument() {
  TpFIBDataSet* ds = GetFBDataSet();
  if (!ds) return;
  TUniMainModule* m = UniMainModule();
  // A list that could not be read has no date to give; the clerk has already been told.
  if (!ds->Active()) {
    ShowMessageN("Error");
    return;
  }
  try {
    ds->Append();
    ds->FieldByName("iddate").Value = ds->ParamByName("iddate").Value;
    if (FDocType == 1) ds->FieldByName("idDepotout").AsInteger = m->POSSetting->CurrrentDepot;
    else ds->FieldByName("idDepot").AsInteger = m->POSSetting->CurrrentDepot;
    if (FDocType == 4) ds->FieldByName("idSupplier").Value = m->Supplier.FieldByName("IDKEY").Value;
    ds->FieldByName("idCompany").Value = m->Depots.FieldByName("IDCompany").Value;
    ds->FieldByName("idParent").Value = ds->FieldByName("idkey").Value;
    ds->FieldByName("idCurrency").AsString = "UAH";
    ds->FieldByName("RateAmount").AsInteger = 1;
    if (FDocType == 4) ds->FieldByName("IDSAVE").AsInteger = 0;
  } catch (...) {
    // Left in insert state, the half-made header would be posted by the next tap on the list.
    if (ds->IsEditing()) ds->Cancel();
    throw;
  }
  TfrmDocList* dialog = frmDocList();
  dialog->SetDocType(FDocType);
  const int result = dialog->ShowModal();
  if (result != mrOk) {
    if (ds->IsEditing()) ds->Cancel();
    return;
  }
  // The data layer keeps the posted header current even when its date or depot leaves the list.
  if (ds->Active() && !ds->FieldByName("IDKey").IsNull) OpenDocument(ds->FieldByName("IDKey").AsInteger);
}
