/*
 * Edits one line of a supplier receipt, which is held in the main module's Inv01Rec and shown
 * through DSInv01Rec. Save checks the supplier price, the sale price and the quantity in that
 * order, puts the focus on the first bad one, and otherwise posts the line and closes with mrOk.
 * Delete also closes with mrOk. Both delete and LineGone reopen Dealership01Data, the receipt's
 * line list. Cancel, and a row that vanished meanwhile, close with mrCancel.
 */
#include "stock/inv01dataedit.h"

#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/rowmessages.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "stock/formparts.h"

using namespace uni;
using fbdata::TpFIBDataSet;

TfrmInv01DataEdit* frmInv01DataEdit() { return FormInstance<TfrmInv01DataEdit>(); }

TfrmInv01DataEdit::TfrmInv01DataEdit() {
  SetName("frmInv01DataEdit");
  // Every line ends saved, cancelled or deleted: the three buttons are the only way out.
  SetCloseButtonVisible(false);
  TUniMainModule* m = UniMainModule();
  UnimFieldSet1 = new TUnimFieldSet(this);
  UnimFieldSet1->SetName("UnimFieldSet1");
  UnimFieldSet1->SetParent(this);
  UnimFieldSet1->SetAlign(alTop);
  // A read-only display of a field of the line.
  auto text = [&](const char* name, const char* field) {
    auto* e = new TUnimDBEdit(this);
    e->SetName(name);
    e->SetParent(UnimFieldSet1);
    e->SetDataSource(&m->DSInv01Rec);
    e->SetDataField(field);
    e->SetReadOnly(true);
    return e;
  };
  // An editable price or quantity field; only the quantity also gets an Enter handler.
  auto number = [&](const char* name, const char* field) {
    auto* e = new TUnimDBNumberEdit(this);
    e->SetName(name);
    e->SetParent(UnimFieldSet1);
    e->SetDataSource(&m->DSInv01Rec);
    e->SetDataField(field);
    return e;
  };
  UnimDBEdit1 = text("UnimDBEdit1", "TEXT");
  UnimDBEdit2 = text("UnimDBEdit2", "BARCODE");
  UnimDBNumberEdit1 = number("UnimDBNumberEdit1", "DELIVERYPRICEEXPECT");
  UnimDBNumberEdit3 = number("UnimDBNumberEdit3", "SALEPRICEDOC");
  UnimDBNumberEdit2 = number("UnimDBNumberEdit2", "QUANTITY");

  MakeEditorButtons(this, UnimContainerPanel1, UnimBitBtn3, UnimBitBtn1, UnimBitBtn2);

  OnCreate = [this](TUniControl* s) { UnimFormCreate(s); };
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  UnimBitBtn1->OnClick = [this](TUniControl* s) { UnimBitBtn1Click(s); };
  UnimBitBtn2->OnClick = [this](TUniControl* s) { UnimBitBtn2Click(s); };
  UnimBitBtn3->OnClick = [this](TUniControl* s) { UnimBitBtn3Click(s); };
  // Only Enter reaches the server, and only in the quantity field; the price fields never save on
  // a key.
  UnimDBNumberEdit2->SetKeyUpKeys({13});
  UnimDBNumberEdit2->OnKeyUp = [this](TUniControl* s, int key) { QuantityKeyUp(s, key); };
}

// Two decimals for both prices and the quantity alike.
void TfrmInv01DataEdit::UnimFormCreate(TUniControl*) {
  for (TUnimDBNumberEdit* e : {UnimDBNumberEdit1, UnimDBNumberEdit3, UnimDBNumberEdit2}) {
    e->SetDecimals(2);
    e->SetInputType("any");
  }
}

void TfrmInv01DataEdit::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  UnimBitBtn3->SetCaption(m->GetLangCaption("deleterow"));
  UnimBitBtn1->SetCaption(m->GetLangCaption("save"));
  UnimBitBtn2->SetCaption(m->GetLangCaption("cancel"));
  UnimDBEdit1->SetFieldLabel(m->GetLangCaption("text"));
  UnimDBEdit2->SetFieldLabel(m->GetLangCaption("barcode"));
  UnimDBNumberEdit1->SetFieldLabel(m->GetLangCaption("costprice"));
  UnimDBNumberEdit3->SetFieldLabel(m->GetLangCaption("salepricedoc"));
  UnimDBNumberEdit2->SetFieldLabel(m->GetLangCaption("qt"));
  // The caption follows Inv01Rec's state: "edit" only in dsEdit, otherwise "new".
  SetCaption(m->GetLangCaption(m->Inv01Rec.State() == fbdata::TDataSetState::dsEdit ? "edit" : "new"));
  // AddToInvoice prefills both prices and sets the quantity to 1, so the quantity is the field
  // most often changed.
  UnimDBNumberEdit2->SetFocus();
}

void TfrmInv01DataEdit::QuantityKeyUp(TUniControl* Sender, int Key) {
  if (Key == 13) UnimBitBtn1Click(Sender);
}

void TfrmInv01DataEdit::UnimBitBtn1Click(TUniControl*) {
  TpFIBDataSet& rec = UniMainModule()->Inv01Rec;
  fbdata::TField& expect = rec.FieldByName("DELIVERYPRICEEXPECT");
  fbdata::TField& sale = rec.FieldByName("SALEPRICEDOC");
  fbdata::TField& quantity = rec.FieldByName("QUANTITY");
  // The supplier price must be above zero; with 0 or an empty value the focus moves there, nothing
  // is posted and no message is shown.
  if (expect.IsNull || expect.AsFloat <= 0) {
    UnimDBNumberEdit1->SetFocus();
    return;
  }
  // The sale price may be 0 but not negative or empty.
  if (sale.IsNull || sale.AsFloat < 0) {
    UnimDBNumberEdit3->SetFocus();
    return;
  }
  // Any positive quantity passes, e.g. 0.5; 0 or an empty value moves the focus to the quantity.
  if (quantity.IsNull || quantity.AsFloat <= 0) {
    UnimDBNumberEdit2->SetFocus();
    return;
  }
  // A failing post leaves the handler with its message; the dialog and the typed values stay.
  std::string notice;
  try {
    rec.Post();
  } catch (const fbdata::ERowVanished&) {
    LineGone();
    return;
  } catch (const EStockTotalPending&) {
    notice = kLineStoredTotalPendingMessage;
  }
  if (!notice.empty()) ShowMessageN(notice);
  SetModalResult(mrOk);
}

void TfrmInv01DataEdit::LineGone() {
  // Nothing of the typed values pretends to be saved: the lines are shown as they now are.
  TUniMainModule* m = UniMainModule();
  // Cancelled before the reopen so that no edit of the vanished row is still pending.
  if (m->Inv01Rec.IsEditing()) m->Inv01Rec.Cancel();
  // A failed reopen shows "Error" before the message about the missing line.
  if (!ReOpenDataSets({&m->Dealership01Data}, false)) ShowMessageN("Error");
  ShowMessageN(kLineGoneMessage);
  SetModalResult(mrCancel);
}

void TfrmInv01DataEdit::UnimBitBtn2Click(TUniControl*) {
  TpFIBDataSet& rec = UniMainModule()->Inv01Rec;
  // Drops the typed values; a record not being edited closes unchanged.
  if (rec.IsEditing()) rec.Cancel();
  SetModalResult(mrCancel);
}

void TfrmInv01DataEdit::UnimBitBtn3Click(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  std::string notice;
  try {
    // Only a vanished row and a pending total are caught; any other failure leaves the handler
    // with the dialog open.
    m->Inv01Rec.Delete();
  } catch (const fbdata::ERowVanished&) {
    LineGone();
    return;
  } catch (const EStockTotalPending&) {
    notice = kLineDeletedTotalPendingMessage;
  }
  // The receipt's list is reopened so that its grid drops the deleted line.
  if (!ReOpenDataSets({&m->Dealership01Data}, false)) ShowMessageN("Error");
  if (!notice.empty()) ShowMessageN(notice);
  SetModalResult(mrOk);
}
