/*
 * Builds the dialog for a new stock document's header, with one field set for each type 0, 1, 2
 * and 4, each bound to that type's header data source in the session's main module. SetDocType
 * shows the matching set and fixes which header dataset Save and Cancel act on, so it has to be
 * called before the form is shown. The show handler labels every field in the session's language
 * and captions the form with the type. Save posts a pending edit and closes with mrOk; Cancel
 * drops it and closes with mrCancel.
 */
#include "stock/newdocument.h"

#include "core/mainmodule.h"
#include "platform/web/ui/uisession.h"
#include "stock/doclist.h"

using namespace uni;
using fbdata::TDataSource;
using fbdata::TpFIBDataSet;

TfrmDocList* frmDocList() { return FormInstance<TfrmDocList>(); }

TfrmDocList::TfrmDocList() {
  SetName("frmDocList");
  // The header stays appended under the list until Save or Cancel ends it: they are the only way out.
  SetCloseButtonVisible(false);
  TUniMainModule* m = UniMainModule();
  // Each set is aligned to the top, so the sets stack, but SetDocType keeps at most one visible.
  auto fieldSet = [this](const char* name) {
    auto* f = new TUnimFieldSet(this);
    f->SetName(name);
    f->SetParent(this);
    f->SetAlign(alTop);
    return f;
  };
  // Every date picker edits the header's IDDATE column.
  auto date = [this](TUnimFieldSet* set, const char* name, TDataSource* ds) {
    auto* d = new TUnimDBDatePicker(this);
    d->SetName(name);
    d->SetParent(set);
    d->SetDateFormat("dd/MM/yyyy");
    d->SetDataSource(ds);
    d->SetDataField("IDDATE");
    return d;
  };
  // Stores the chosen list row's IDKEY into `field` of the header row and shows that row's TEXT.
  auto lookup = [this](TUnimFieldSet* set, const char* name, TDataSource* ds, const char* field, TDataSource* list) {
    auto* l = new TUnimDBLookupSelect(this);
    l->SetName(name);
    l->SetParent(set);
    l->SetDataSource(ds);
    l->SetDataField(field);
    l->SetListSource(list);
    l->KeyField = "IDKEY";
    l->ListField = "TEXT";
    return l;
  };
  // Every memo edits the header's DESCRIPTION column.
  auto memo = [this](TUnimFieldSet* set, const char* name, TDataSource* ds) {
    auto* e = new TUnimDBMemo(this);
    e->SetName(name);
    e->SetParent(set);
    e->SetDataSource(ds);
    e->SetDataField("DESCRIPTION");
    return e;
  };
  FldSet_0 = fieldSet("FldSet_0");
  FldSet_0_Date = date(FldSet_0, "FldSet_0_Date", &m->DSInventory);
  FldSet_0_Depot = lookup(FldSet_0, "FldSet_0_Depot", &m->DSInventory, "IDDEPOT", &m->dsDepots);
  FldSet_0_description = memo(FldSet_0, "FldSet_0_description", &m->DSInventory);
  FldSet_1 = fieldSet("FldSet_1");
  FldSet_1_date = date(FldSet_1, "FldSet_1_date", &m->dsInvoice05);
  // The receiving end first; the two ends draw on lists of their own.
  FldSet_1_depotin = lookup(FldSet_1, "FldSet_1_depotin", &m->dsInvoice05, "IDDEPOTIN", &m->dsDepots);
  FldSet_1_depotout = lookup(FldSet_1, "FldSet_1_depotout", &m->dsInvoice05, "IDDEPOTOUT", &m->dsDepotsAdd);
  FldSet_1_description = memo(FldSet_1, "FldSet_1_description", &m->dsInvoice05);
  FldSet_2 = fieldSet("FldSet_2");
  FldSet_2_Date = date(FldSet_2, "FldSet_2_Date", &m->DSInvoice04);
  FldSet_2_Depot = lookup(FldSet_2, "FldSet_2_Depot", &m->DSInvoice04, "IDDEPOT", &m->dsDepots);
  FldSet_2_Description = memo(FldSet_2, "FldSet_2_Description", &m->DSInvoice04);
  // There is no set for 3, so SetDocType(3) hides all four.
  FldSet_4 = fieldSet("FldSet_4");
  FldSet_4_Date = date(FldSet_4, "FldSet_4_Date", &m->DSInvoice01);
  FldSet_4_depot = lookup(FldSet_4, "FldSet_4_depot", &m->DSInvoice01, "IDDEPOT", &m->dsDepots);
  FldSet_4_Supplier = lookup(FldSet_4, "FldSet_4_Supplier", &m->DSInvoice01, "IDSUPPLIER", &m->DSSupplier);
  // Lets the clerk empty the supplier, leaving the receipt without one.
  FldSet_4_Supplier->SetClearButton(true);
  FldSet_4_Description = memo(FldSet_4, "FldSet_4_Description", &m->DSInvoice01);

  // Aligned to the bottom, so the buttons stay under whichever field set is visible.
  UnimContainerPanel1 = new TUnimContainerPanel(this);
  UnimContainerPanel1->SetName("UnimContainerPanel1");
  UnimContainerPanel1->SetParent(this);
  UnimContainerPanel1->SetAlign(alBottom);
  auto button = [this](const char* name, const char* ui) {
    auto* b = new TUnimBitBtn(this);
    b->SetName(name);
    b->SetParent(UnimContainerPanel1);
    b->SetUI(ui);
    return b;
  };
  // The delete-row button is hidden here; the show handler only sets its caption.
  UnimBitBtn3 = button("UnimBitBtn3", "decline");
  UnimBitBtn3->SetVisible(false);
  UnimBitBtn1 = button("UnimBitBtn1", "action");
  UnimBitBtn2 = button("UnimBitBtn2", "normal");
  UnimBitBtn2->SetModalResult(mrCancel);

  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  UnimBitBtn1->OnClick = [this](TUniControl* s) { UnimBitBtn1Click(s); };
  UnimBitBtn2->OnClick = [this](TUniControl* s) { UnimBitBtn2Click(s); };
}

// Both accessors follow FDocType, which stays -1 until SetDocType is called.
TpFIBDataSet* TfrmDocList::GetFBDataSet() { return UniMainModule()->StockHeaderDataSet(FDocType); }
TDataSource* TfrmDocList::GetFBDSDataSet() { return UniMainModule()->StockHeaderSource(FDocType); }

// For example, 4 shows only the receipt's set (FldSet_4); -1 or 3 hides every set.
void TfrmDocList::SetDocType(int Value) {
  FDocType = Value;
  FldSet_0->SetVisible(Value == 0);
  FldSet_1->SetVisible(Value == 1);
  FldSet_2->SetVisible(Value == 2);
  FldSet_4->SetVisible(Value == 4);
}

void TfrmDocList::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  // Fields of different sets share a caption key, so every type shows the same labels.
  auto label = [m](TUniFormField* c, const char* key) { c->SetFieldLabel(m->GetLangCaption(key)); };
  for (TUniFormField* c : {FldSet_0_Date, FldSet_1_date, FldSet_2_Date, FldSet_4_Date}) label(c, "iddate");
  for (TUniFormField* c : {FldSet_0_Depot, FldSet_2_Depot, FldSet_4_depot}) label(c, "iddepot");
  label(FldSet_1_depotin, "iddepotin");
  label(FldSet_1_depotout, "iddepotout");
  label(FldSet_4_Supplier, "idsupplier");
  for (TUniFormField* c : {FldSet_0_description, FldSet_1_description, FldSet_2_Description, FldSet_4_Description})
    label(c, "description");
  // A type without a caption key gives a title of the "new" text followed by " ()".
  const char* key = DocTypeCaptionKey(FDocType);
  const std::string type = key ? m->GetLangCaption(key) : std::string();
  SetCaption(m->GetLangCaption("new") + " (" + type + ")");
  UnimBitBtn3->SetCaption(m->GetLangCaption("deleterow"));
  UnimBitBtn1->SetCaption(m->GetLangCaption("save"));
  UnimBitBtn2->SetCaption(m->GetLangCaption("cancel"));
}

void TfrmDocList::UnimBitBtn1Click(TUniControl*) {
  // A post the database refuses reaches the layer's message: the dialog stays, the row unposted.
  if (TpFIBDataSet* ds = GetFBDataSet(); ds && ds->IsEditing()) ds->Post();
  // This is reached only when no post was needed or the post returned.
  SetModalResult(mrOk);
}

void TfrmDocList::UnimBitBtn2Click(TUniControl*) {
  // Drops the unposted edits of the header row before the dialog closes.
  if (TpFIBDataSet* ds = GetFBDataSet(); ds && ds->IsEditing()) ds->Cancel();
  SetModalResult(mrCancel);
}
