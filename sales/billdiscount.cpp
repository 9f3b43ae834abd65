/*
 * Lets the waiter put a discount card on the bill shown in the session. The form's controls are
 * bound in the constructor to the main module's Doctitle header and DiscountCards list, and it
 * keeps no state of its own. Enter in the search box reopens DiscountCards filtered by the typed
 * text. A tap on a card copies the card's key, name and percent into the header's edit buffer.
 * Save posts the header and closes with mrOk, or with mrBillGone when the header row vanished.
 * Cancel, or the title bar's close, cancels the header's edit.
 */
#include "sales/billdiscount.h"

#include <exception>
#include <string>

#include "core/appfiles.h"
#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/waitermessage.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "sales/billrow.h"
#include "sales/formparts.h"

using namespace uni;
using fbdata::TpFIBDataSet;
using fbdata::Variant;

TBillDiscount* BillDiscount() { return FormInstance<TBillDiscount>(); }

TBillDiscount::TBillDiscount() {
  SetName("BillDiscount");
  // The layout runs top to bottom: the card name and percent, a 41 px bar with save and cancel,
  // then a panel filling the rest with the search box above the card list.
  UnimFieldSet1 = MakeControl<TUnimFieldSet>(this, this, "UnimFieldSet1");
  UnimFieldSet1->SetAlign(alTop);
  UnimDBEdit1 = MakeControl<TUnimDBEdit>(this, UnimFieldSet1, "UnimDBEdit1");
  UnimDBNumberEdit1 = MakeControl<TUnimDBNumberEdit>(this, UnimFieldSet1, "UnimDBNumberEdit1");
  UnimDBNumberEdit1->SetInputMode("decimal");
  UnimContainerPanel1 = MakeControl<TUnimContainerPanel>(this, this, "UnimContainerPanel1");
  UnimContainerPanel1->SetAlign(alTop);
  UnimContainerPanel1->SetHeight(41);
  UnimBitBtn1 = MakeControl<TUnimBitBtn>(this, UnimContainerPanel1, "UnimBitBtn1");
  UnimBitBtn1->SetUI("action");
  UnimBitBtn2 = MakeControl<TUnimBitBtn>(this, UnimContainerPanel1, "UnimBitBtn2");
  UnimBitBtn2->SetModalResult(mrCancel);
  UnimPanel1 = MakeControl<TUnimPanel>(this, this, "UnimPanel1");
  UnimPanel1->SetAlign(alClient);
  SearchText = MakeControl<TUnimEdit>(this, UnimPanel1, "SearchText");
  SearchText->SetAlign(alTop);
  UnimDBGrid1 = MakeControl<TUnimDBListGrid>(this, UnimPanel1, "UnimDBGrid1");
  UnimDBGrid1->SetAlign(alClient);
  // The whole filtered list is fetched at once, with no pages, so every matching card is in the
  // grid.
  UnimDBGrid1->WebOptions.Paged = false;
  UnimDBGrid1->WebOptions.FetchAll = true;
  // A single column shows the card's TEXT; its width is kept in step with the grid by
  // UnimFormResize.
  UnimDBGrid1->Columns().Add()->FieldName = "TEXT";
  SetActiveControl(SearchText);

  TUniMainModule* m = UniMainModule();
  // Both edits read and write the header's own fields, so a tapped card shows at once and a typed
  // percent goes into the same buffer that save posts.
  BindField(UnimDBEdit1, &m->dsDoctitle, "DISCOUNTNAME");
  BindField(UnimDBNumberEdit1, &m->dsDoctitle, "INVOICEDISCOUNT");
  UnimDBGrid1->SetDataSource(&m->DSDiscountCards);

  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  OnResize = [this](TUniControl* s) { UnimFormResize(s); };
  OnClose = [this](TUniControl* s, TCloseAction& a) { UnimFormClose(s, a); };
  // The search runs on Enter alone: what is typed before it stays in the browser.
  SearchText->SetKeyUpKeys({13});
  SearchText->OnKeyUp = [this](TUniControl* s, int key) { SearchTextKeyUp(s, key); };
  UnimDBGrid1->OnClick = [this](TUniControl* s) { UnimDBGrid1Click(s); };
  UnimBitBtn1->OnClick = [this](TUniControl* s) { UnimBitBtn1Click(s); };
  UnimBitBtn2->OnClick = [this](TUniControl* s) { UnimBitBtn2Click(s); };
}

void TBillDiscount::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  SetCaption(m->GetLangCaption("DISCOUNT"));
  // Each showing starts with an empty search box.
  SearchText->SetText("");
  UnimDBEdit1->SetFieldLabel(m->GetLangCaption("cardholder"));
  UnimDBNumberEdit1->SetFieldLabel(m->GetLangCaption("DISCOUNT"));
  SearchText->SetFieldLabel(m->GetLangCaption("Search"));
  UnimBitBtn1->SetCaption(m->GetLangCaption("save"));
  UnimBitBtn2->SetCaption(m->GetLangCaption("cancel"));
  UnimDBGrid1->Columns()[0]->Title.Caption = m->GetLangCaption("clubcard");
  // The column width is set here too, because the grid has its real width only once the form is
  // shown.
  UnimFormResize(this);
}

// The single column is kept 5 px narrower than the grid: a 400 px grid gives a 395 px column.
void TBillDiscount::UnimFormResize(TUniControl*) { UnimDBGrid1->Columns()[0]->Width = UnimDBGrid1->Width() - 5; }

void TBillDiscount::SearchTextKeyUp(TUniControl*, int Key) {
  const std::string text = rtl::Trim(SearchText->Text());
  // Any key other than Enter does nothing, and so does a blank search: "   " trims to empty and
  // leaves the list as it is.
  if (Key != 13 || text.empty()) return;
  TpFIBDataSet& cards = UniMainModule()->DiscountCards;
  cards.Close();
  // The typed text enters the statement only as one quoted literal, q, which is used for all three
  // tests.
  const std::string q = QuoteSQLText(text, '\'');
  // The filter matches the exact card number, or a holder name or phone containing the text. A
  // search for 123 finds card 123 and every holder or phone with 123 in it.
  cards.ParamByName("WhereSearch").AsString =
      " and ((b.IDDISCOUNTNO=" + q + ") or (b.text containing " + q + ") or (b.PHONE containing " + q + "))";
  ReOpenDataSets({&cards}, false);
  // The box is cleared after each search, ready for the next card.
  SearchText->SetText("");
}

void TBillDiscount::UnimDBGrid1Click(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& cards = m->DiscountCards;
  // A tap on a closed list or an empty row leaves the bill untouched.
  if (!cards.Active() || cards.FieldByName("IDKey").IsNull) return;
  TpFIBDataSet& head = m->Doctitle;
  // A second tap within the same unposted edit overwrites the first card's three values.
  if (!head.IsEditing()) head.Edit();
  head.FieldByName("IDDISCOUNTCARD").Value = cards.FieldByName("idkey").Value;
  head.FieldByName("DISCOUNTNAME").Value = cards.FieldByName("Text").Value;
  head.FieldByName("INVOICEDISCOUNT").Value = cards.FieldByName("discount").Value;
}

void TBillDiscount::UnimBitBtn1Click(TUniControl*) {
  TpFIBDataSet& head = UniMainModule()->Doctitle;
  // With the header not in edit, there is nothing to post, and the form just closes with mrOk.
  if (head.IsEditing()) {
    // Above 100 % every price and the total would turn negative; below 0 is a surcharge.
    if (Variant::Compare(head.FieldByName("INVOICEDISCOUNT").Value, Variant(100)) > 0) {
      // The form stays open on the percent field: 120 is refused here, while exactly 100 passes.
      UnimDBNumberEdit1->SetFocus();
      return;
    }
    // A refusal of the database keeps the chooser open, still in edit; a bill closed elsewhere
    // meanwhile takes no card, and the order screen leaves it.
    std::string error;
    try {
      head.Post();
    } catch (const fbdata::ERowVanished& e) {
      WriteLogLine(std::string("Discount not saved: ") + e.what());
      // The stale card is dropped from the buffer before the order screen is told to leave the
      // bill.
      if (head.IsEditing()) head.Cancel();
      SetModalResult(mrBillGone);
      return;
    } catch (const std::exception& e) {
      error = WaiterMessage(e, "Discount not saved:");
    }
    // The form stays open only when the post failed and the header is still in edit; every other
    // outcome closes it with mrOk.
    if (!error.empty() && head.IsEditing()) {
      ShowMessage(error);
      return;
    }
  }
  SetModalResult(mrOk);
}

// Closed by the title bar's close: neither saved nor cancelled. A card left in the header's
// buffer would be stored by the bill's next post without the waiter knowing.
void TBillDiscount::UnimFormClose(TUniControl*, TCloseAction&) {
  TpFIBDataSet& head = UniMainModule()->Doctitle;
  if (head.IsEditing()) head.Cancel();
}

void TBillDiscount::UnimBitBtn2Click(TUniControl*) {
  TpFIBDataSet& head = UniMainModule()->Doctitle;
  // Any tapped card or typed percent is dropped from the header before the form closes with
  // mrCancel.
  if (head.IsEditing()) head.Cancel();
  SetModalResult(mrCancel);
}
