/*
 * Lists the open bills of the current shift and opens the one tapped in the sale screen.
 * ReOpenActiveBills fills ActiveBills' parameters (shift key, language, waiter filter) and reopens
 * it. The grid shows the list in four columns, whose fields, caption keys and width shares all
 * come from kColumns, so the grid's columns and kColumns must stay in the same order. A tap checks
 * the bill's lock, then asks the sale screen to open the bill and shows that screen.
 */
#include "sales/bills.h"
#include "sales/sale.h"

#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "sales/tables.h"

using namespace uni;

TmdlBills* mdlBills() { return FormInstance<TmdlBills>(); }

namespace {
// The right key, checked through checkWRights, that lets a waiter see other waiters' bills.
const char* const kNotOwnerRight = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_NOTOWNERTABLE";

struct Column {
  const char* field;
  const char* title;
  int percent;
};
// The shares add up to 100, so the four columns together span the grid's width.
const Column kColumns[] = {
    {"TABLENAME", "table", 30}, {"XF_CHAIR", "chiar", 20}, {"html_saleamount", "saleamount", 25}, {"USERNAME", "waitername", 25}};
}  // namespace

void ReOpenActiveBills() {
  TUniMainModule* m = UniMainModule();
  fbdata::TpFIBDataSet& bills = m->ActiveBills;
  bills.ParamByName("IDKey").Value = m->xc_cashjornal.FieldByName("idkey").Value();
  bills.ParamByName("IDLang").AsInteger = m->POSSetting->CurrentLang;
  if (m->checkWRights(kNotOwnerRight, false))
    bills.ParamByName("FILTER1").AsString = "";
  else
    // A display name such as O'Brien must list that waiter's bills, not break the statement.
    bills.ParamByName("FILTER1").AsString =
        " and Inv.USERNAME=" + QuoteSQLText(m->xf_UserName.FieldByName("text").AsString(), '\'');
  if (m->xc_cashjornal.Active()) bills.ParamByName("IDKey").Value = m->xc_cashjornal.FieldByName("idkey").Value();
  ReOpenDataSets({&bills}, false);
}

TmdlBills::TmdlBills() {
  SetName("mdlBills");
  GridBills = new TUnimDBListGrid(this);
  GridBills->SetName("GridBills");
  GridBills->SetParent(this);
  GridBills->SetAlign(alClient);
  GridBills->SetDataSource(&UniMainModule()->DSActiveBills);
  GridBills->WebOptions.Paged = false;
  GridBills->WebOptions.FetchAll = true;
  // No row editor: the list's dataset has no statements to write with.
  for (const Column& c : kColumns) GridBills->Columns().Add()->FieldName = c.field;
  GridBills->OnClick = [this](TUniControl* s) { GridBillsClick(s); };
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  OnResize = [this](TUniControl* s) { UnimFormResize(s); };
}

void TmdlBills::UnimFormShow(TUniControl* Sender) {
  UnimFormResize(Sender);
  TUniMainModule* m = UniMainModule();
  // Captions are set by index, which relies on the columns having been added in kColumns' order.
  for (int i = 0; i < GridBills->Columns().Count(); ++i)
    GridBills->Columns()[i]->Title.Caption = m->GetLangCaption(kColumns[i].title);
}

void TmdlBills::UnimFormResize(TUniControl*) {
  const int width = GridBills->Width();
  for (int i = 0; i < GridBills->Columns().Count(); ++i)
    GridBills->Columns()[i]->Width = ShareOfWidth(width, kColumns[i].percent);
}

void TmdlBills::GridBillsClick(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  fbdata::TpFIBDataSet& bills = m->ActiveBills;
  // A tap on a closed list or an empty row does nothing.
  if (!bills.Active() || bills.FieldByName("idkey").IsNull()) return;
  const int key = bills.FieldByName("IDKEY").AsInteger(), table = bills.FieldByName("XF_TABLE").AsInteger(),
            chair = bills.FieldByName("XF_CHAIR").AsInteger();
  // A bill another session holds is not opened, and the list stays as it is.
  if (!m->CheckLockBill(key, table, chair)) {
    ShowMessageN(kBillLockedMessage);
    return;
  }
  if (!mdlSale()->OpenBill(key, table, chair)) {
    // Saved, cancelled or taken meanwhile: the list is read again, so a bill that has gone
    // disappears from it instead of being tapped in vain.
    ReOpenActiveBills();
    ShowMessageN(kBillLockedMessage);
    return;
  }
  // The sale screen is shown only after it has opened the bill.
  mdlSale()->Show();
}
