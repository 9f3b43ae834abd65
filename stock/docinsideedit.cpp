/*
 * Edits one line of an inventory, transfer or write-off. The constructor builds three field sets,
 * each bound to its own main-module data source, and SetDocType shows only the set of the current
 * type; GetFBDataSet and GetListData pick the line's record dataset and the line list from the
 * main module by the same code. Save posts the record and closes with mrYes, delete closes with
 * mrOk, and cancel closes with mrCancel. A row that vanished meanwhile goes through LineGone,
 * which cancels, reopens the list and closes with mrCancel.
 */
#include "stock/docinsideedit.h"

#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/rowmessages.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "stock/formparts.h"

using namespace uni;
using fbdata::TpFIBDataSet;

TfrmDocInside* frmDocInside() { return FormInstance<TfrmDocInside>(); }

TfrmDocInside::TfrmDocInside() {
  SetName("frmDocInside");
  // Every line ends saved, cancelled or deleted: the three buttons are the only way out.
  SetCloseButtonVisible(false);
  TUniMainModule* m = UniMainModule();
  auto fieldSet = [&](const char* name) {
    auto* s = new TUnimFieldSet(this);
    s->SetName(name);
    s->SetParent(this);
    s->SetAlign(alTop);
    return s;
  };
  // A read-only display of one field of the line; only the quantity can be typed into.
  auto text = [&](TUnimFieldSet* set, fbdata::TDataSource* ds, std::string name, const char* field) {
    auto* e = new TUnimDBEdit(this);
    // Prefixed with the set's name so the three sets' controls get distinct names, e.g.
    // "FldSet_1_text".
    e->SetName(set->Name() + "_" + name);
    e->SetParent(set);
    e->SetDataSource(ds);
    e->SetDataField(field);
    e->SetReadOnly(true);
    return e;
  };
  // Builds the one editable field of a set: the quantity, which saves on Enter.
  auto number = [&](TUnimFieldSet* set, fbdata::TDataSource* ds, std::string name, const char* field) {
    auto* e = new TUnimDBNumberEdit(this);
    e->SetName(set->Name() + "_" + name);
    e->SetParent(set);
    e->SetDataSource(ds);
    e->SetDataField(field);
    // Enter ends the line; a scanner's next code must not reach the server as keys of this field.
    e->SetKeyUpKeys({13});
    // Every type's quantity field uses the handler named after set 2; it only saves on Enter.
    e->OnKeyUp = [this](TUniControl* s, int key) { FldSet_2_quantityKeyUp(s, key); };
    return e;
  };
  FldSet_0 = fieldSet("FldSet_0");
  FldSet_0_text = text(FldSet_0, &m->DSInvRec, "text", "TEXT");
  FldSet_0_barcode = text(FldSet_0, &m->DSInvRec, "barcode", "BARCODE");
  FldSet_0_saleprice = text(FldSet_0, &m->DSInvRec, "saleprice", "SALEPRICE");
  FldSet_0_quantity = number(FldSet_0, &m->DSInvRec, "quantity", "QuantityInDepot");
  FldSet_1 = fieldSet("FldSet_1");
  FldSet_1_text = text(FldSet_1, &m->DSInv05Rec, "text", "TEXT");
  FldSet_1_barcode = text(FldSet_1, &m->DSInv05Rec, "barcode", "BARCODE");
  FldSet_1_saleprice = text(FldSet_1, &m->DSInv05Rec, "saleprice", "SALEPRICE");
  FldSet_1_Quantity = number(FldSet_1, &m->DSInv05Rec, "Quantity", "QUANTITY");
  FldSet_2 = fieldSet("FldSet_2");
  FldSet_2_text = text(FldSet_2, &m->DSInv04Rec, "text", "TEXT");
  FldSet_2_barcode = text(FldSet_2, &m->DSInv04Rec, "barcode", "BARCODE");
  FldSet_2_saleprice = text(FldSet_2, &m->DSInv04Rec, "saleprice", "SALEPRICE");
  FldSet_2_quantity = number(FldSet_2, &m->DSInv04Rec, "quantity", "QUANTITY");

  // The buttons come out as delete (UnimBitBtn3), save (UnimBitBtn1) and cancel (UnimBitBtn2).
  MakeEditorButtons(this, UnimContainerPanel1, UnimBitBtn3, UnimBitBtn1, UnimBitBtn2);

  OnCreate = [this](TUniControl* s) { UnimFormCreate(s); };
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  UnimBitBtn1->OnClick = [this](TUniControl* s) { UnimBitBtn1Click(s); };
  UnimBitBtn2->OnClick = [this](TUniControl* s) { UnimBitBtn2Click(s); };
  UnimBitBtn3->OnClick = [this](TUniControl* s) { UnimBitBtn3Click(s); };
  // Until a caller sets the type, the dialog shows the inventory fields and hides the other two
  // sets.
  SetDocType(0);
}

// A code outside 0..2 hides all three sets, and Quantity then returns null.
void TfrmDocInside::SetDocType(int Value) {
  FDocType = Value;
  FldSet_0->SetVisible(Value == 0);
  FldSet_1->SetVisible(Value == 1);
  FldSet_2->SetVisible(Value == 2);
}

TpFIBDataSet* TfrmDocInside::GetFBDataSet() const {
  // Outside 0..2 there is no dataset, so the handlers check for null before they touch it.
  return FDocType >= 0 && FDocType <= 2 ? UniMainModule()->StockRecordDataSet(FDocType) : nullptr;
}

TpFIBDataSet* TfrmDocInside::GetListData() const {
  return FDocType >= 0 && FDocType <= 2 ? UniMainModule()->StockLinesDataSet(FDocType) : nullptr;
}

// The editable field of the visible set, which gets the focus when the dialog is shown.
TUnimDBNumberEdit* TfrmDocInside::Quantity() const {
  switch (FDocType) {
    case 0: return FldSet_0_quantity;
    case 1: return FldSet_1_Quantity;
    case 2: return FldSet_2_quantity;
    default: return nullptr;
  }
}

// All three sets are set up once at creation, because SetDocType only toggles their visibility.
void TfrmDocInside::UnimFormCreate(TUniControl*) {
  for (TUnimDBNumberEdit* e : {FldSet_0_quantity, FldSet_1_Quantity, FldSet_2_quantity}) {
    e->SetDecimals(2);
    e->SetInputType("any");
  }
}

void TfrmDocInside::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  UnimBitBtn3->SetCaption(m->GetLangCaption("deleterow"));
  UnimBitBtn1->SetCaption(m->GetLangCaption("save"));
  UnimBitBtn2->SetCaption(m->GetLangCaption("cancel"));
  for (TUnimDBEdit* e : {FldSet_0_text, FldSet_1_text, FldSet_2_text}) e->SetFieldLabel(m->GetLangCaption("text"));
  for (TUnimDBEdit* e : {FldSet_0_barcode, FldSet_1_barcode, FldSet_2_barcode})
    e->SetFieldLabel(m->GetLangCaption("barcode"));
  for (TUnimDBEdit* e : {FldSet_0_saleprice, FldSet_1_saleprice, FldSet_2_saleprice})
    e->SetFieldLabel(m->GetLangCaption("salepricedoc"));
  for (TUnimDBNumberEdit* e : {FldSet_0_quantity, FldSet_1_Quantity, FldSet_2_quantity})
    e->SetFieldLabel(m->GetLangCaption("qt"));
  TpFIBDataSet* rec = GetFBDataSet();
  // "edit" only while the record is in dsEdit; an inserted record, or a missing one, gets "new".
  SetCaption(m->GetLangCaption(rec && rec->State() == fbdata::TDataSetState::dsEdit ? "edit" : "new"));
  // The clerk can type at once and press Enter to save.
  if (TUnimDBNumberEdit* q = Quantity()) q->SetFocus();
}

void TfrmDocInside::FldSet_2_quantityKeyUp(TUniControl* Sender, int Key) {
  if (Key == 13) UnimBitBtn1Click(Sender);
}

void TfrmDocInside::UnimBitBtn1Click(TUniControl*) {
  TpFIBDataSet* rec = GetFBDataSet();
  // There is nothing to post, so the click does nothing and the dialog stays open.
  if (!rec || !rec->IsEditing()) return;
  std::string error;
  // Three outcomes: the row vanished, the row was stored (with or without a notice), or it failed
  // and stays in edit.
  bool gone = false, stored = false;
  try {
    rec->Post();
    stored = true;
  } catch (const fbdata::ERowVanished&) {
    gone = true;
  } catch (const EStockTotalPending&) {
    stored = true;
    error = kLineStoredTotalPendingMessage;
  } catch (const std::exception& e) {
    // Still editing: nothing was stored and the typed quantity stays for the clerk to correct.
    error = e.what();
  }
  // LineGone shows its own message and closes, so nothing below runs.
  if (gone) {
    LineGone();
    return;
  }
  // The message comes before the result; after a plain failure `stored` is false and the dialog
  // stays open.
  if (!error.empty()) ShowMessageN(error);
  // mrYes marks a save, unlike mrOk after a delete and mrCancel after a cancel.
  if (stored) SetModalResult(mrYes);
}

void TfrmDocInside::LineGone() {
  // Nothing of the typed quantity pretends to be saved: the line is shown as it now is, without
  // the one that is gone.
  TpFIBDataSet* rec = GetFBDataSet();
  // Cancelled first, so no edit of the vanished row is still pending when the list is reopened.
  if (rec && rec->IsEditing()) rec->Cancel();
  // A failed reopen adds "Error" ahead of the message about the missing line.
  if (!ReOpenDataSets({GetListData()}, false)) ShowMessageN("Error");
  ShowMessageN(kLineGoneMessage);
  SetModalResult(mrCancel);
}

void TfrmDocInside::UnimBitBtn2Click(TUniControl*) {
  TpFIBDataSet* rec = GetFBDataSet();
  // Drops the typed quantity; a record that is not being edited closes the dialog unchanged.
  if (rec && rec->IsEditing()) rec->Cancel();
  SetModalResult(mrCancel);
}

void TfrmDocInside::UnimBitBtn3Click(TUniControl*) {
  TpFIBDataSet* rec = GetFBDataSet();
  // Without a dataset nothing is deleted and the dialog stays open.
  if (!rec) return;
  std::string notice;
  try {
    // Deletes the current row without asking; only the two exceptions below are caught, so any
    // other failure leaves the handler with the dialog open.
    rec->Delete();
  } catch (const fbdata::ERowVanished&) {
    LineGone();
    return;
  } catch (const EStockTotalPending&) {
    // The delete went through and only the total is pending, so the list is still reopened and the
    // dialog closes.
    notice = kLineDeletedTotalPendingMessage;
  }
  // The list is reopened so that its grid drops the deleted line.
  if (!ReOpenDataSets({GetListData()}, false)) ShowMessageN("Error");
  if (!notice.empty()) ShowMessageN(notice);
  SetModalResult(mrOk);
}
