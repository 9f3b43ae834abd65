/*
 * Edits one line of the bill shown in the session and words the kitchen and pre-check print
 * failures for the waiter. The form works on the main module's DocInside current row and its
 * Doctitle header. On show, it sets which fields the waiter's rights leave editable. Save posts
 * the line and commits DocTr. Decline marks the line cancelled in the database through
 * RunBillStatement, prints the cancellation to the kitchen when the line had been sent, and then
 * deletes the row from the dataset. RunBillStatement runs a single statement in TrWrite,
 * committing it or rolling it back. LineGone is the shared exit for when the line vanished while
 * the editor was open.
 */
#include "sales/billrow.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "core/appfiles.h"
#include "core/mainmodule.h"
#include "core/rowmessages.h"
#include "core/waitermessage.h"
#include "platform/data/charset.h"
#include "platform/data/query.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "sales/formparts.h"

using namespace uni;
using fbdata::TpFIBDataSet;
using fbdata::Variant;

TUnimBillrow* UnimBillrow() { return FormInstance<TUnimBillrow>(); }

namespace {

// These are the right keys checked through checkWRights for editing a line, editing a sent line,
// editing after the pre-check, cancelling a line and cancelling a sent line.
const char* const kEditItem = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_edititem";
const char* const kEditPrinted = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_editprinted";
const char* const kEditAfterPrecheck =
    "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_EDITAFTERPRINTINVOICE";
const char* const kCancelItem = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelitem";
const char* const kCancelPrinted = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelprinted";

// The reason column's size, in characters.
constexpr size_t kReasonSize = 50;

// Rolls back only an active transaction and swallows any failure, so it can be called from inside
// a catch without throwing again.
void RollBackQuietly(fbdata::TpFIBTransaction& tr) {
  try {
    if (tr.Active()) tr.Rollback();
  } catch (const std::exception&) {
    // Only a lost connection fails a rollback, and the transaction goes with it.
  }
}

// The name the venue gave a department; its number when the name cannot be read.
std::string DepartmentName(int depot) {
  try {
    // The department number is bound as parameter k; a name of only spaces trims to empty and
    // counts as unread.
    const std::string name = rtl::Trim(
        UniMainModule()->webdatabase.QueryValue("select TEXT from COMMODITYTREE where IDKEY=?k", {Variant(depot)}).AsString());
    if (!name.empty()) return name;
  } catch (const std::exception& e) {
    WriteLogLine("Department " + std::to_string(depot) + " name not read: " + e.what());
  }
  // Department 7 with no readable name comes out as "№ 7".
  return "№ " + std::to_string(depot);
}

}  // namespace

std::string KitchenNotPrintedMessage(KitchenPrint what, const std::vector<int>& depots,
                                     const std::vector<std::string>& printers) {
  // Indexed by the enum's value, so this order must stay Order, CancelledLine, CancelledBill.
  static const char* const kLogged[] = {"Kitchen order not printed", "Line cancellation not printed",
                                        "Bill cancellation not printed"};
  std::vector<std::string> names;
  for (size_t i = 0; i < depots.size(); ++i) {
    const std::string name = DepartmentName(depots[i]);
    // Each failed department is logged with the printer at the same index; when printers is
    // shorter, the printer shows as "".
    WriteLogLine(std::string(kLogged[static_cast<int>(what)]) + ": department " + std::to_string(depots[i]) + " " +
                 name + ", printer \"" + (i < printers.size() ? printers[i] : std::string()) + "\"");
    // Names are deduplicated in first-seen order, so two departments with the same name are listed
    // once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string list;
  // The names Bar and Grill give «Bar», «Grill».
  for (const std::string& n : names) list += (list.empty() ? "«" : ", «") + n + "»";
  // No department named: their lines could not be read, so which kitchen missed it is unknown.
  const bool one = names.size() == 1;
  // The singular or plural wording follows the count of distinct names. With no names, the
  // department part is left out and the text goes straight to the not-printed sentence.
  const std::string to =
      (names.empty() ? std::string() : std::string(one ? "для відділу " : "для відділів ") + list + " ") + "не надруковано. ";
  const char* const tell = names.empty() ? "Повідомте кухню про скасування."
                           : one         ? "Повідомте відділ про скасування."
                                         : "Повідомте ці відділи про скасування.";
  // CancelledBill breaks out to the last return, so each enum value yields a message.
  switch (what) {
    case KitchenPrint::Order:
      return "Замовлення " + to +
             (one ? "Його страви лишилися не надісланими, їх можна надіслати ще раз."
                  : "Їхні страви лишилися не надісланими, їх можна надіслати ще раз.");
    case KitchenPrint::CancelledLine:
      return "Скасування страви " + to + tell;
    case KitchenPrint::CancelledBill:
      break;
  }
  return "Скасування рахунку " + to + tell;
}

std::string PrecheckNotPrintedMessage(const std::string& printer) {
  WriteLogLine("Pre-check not printed: printer \"" + printer + "\"");
  // The printer's name goes only to the log; the waiter gets a fixed text.
  return "Пречек не надруковано. Перевірте принтер і спробуйте ще раз.";
}

std::string RunBillStatement(const std::string& sql, const std::vector<std::pair<const char*, Variant>>& params,
                             uint64_t* affected) {
  TUniMainModule* m = UniMainModule();
  // Each call uses a fresh query on webdatabase within TrWrite.
  fbdata::TpFIBQuery q("BillStatement");
  q.Database = &m->webdatabase;
  q.Transaction = &m->TrWrite;
  q.SQL = sql;
  try {
    for (const auto& [name, value] : params) q.ParamByName(name).Value = value;
    q.ExecQuery();
    // The count of changed rows is read before the commit.
    if (affected) *affected = q.RowsAffected();
    if (m->TrWrite.Active()) m->TrWrite.Commit();
    return {};
  } catch (const std::exception& e) {
    RollBackQuietly(m->TrWrite);
    // An empty string means success, and callers test for exactly that. The statement text goes to
    // WaiterMessage along with the error.
    return WaiterMessage(e, sql);
  }
}

bool CurrentBillStillOpen() { return UniMainModule()->ShownBillOpen(); }

TUnimBillrow::TUnimBillrow() {
  SetName("UnimBillrow");
  // With no title bar close, the waiter leaves through the buttons, whose handlers post or cancel
  // the line's edit.
  SetCloseButtonVisible(false);
  UnimFieldSet1 = MakeControl<TUnimFieldSet>(this, this, "UnimFieldSet1");
  UnimFieldSet1->SetAlign(alTop);
  UnimDBEdit2 = MakeControl<TUnimDBEdit>(this, UnimFieldSet1, "UnimDBEdit2");
  // The item and the price are read-only; only the quantity and the comment can be editable,
  // depending on the waiter's rights.
  UnimDBEdit2->SetReadOnly(true);
  UnimDBNumberEdit1 = MakeControl<TUnimDBNumberEdit>(this, UnimFieldSet1, "UnimDBNumberEdit1");
  UnimDBNumberEdit1->SetReadOnly(true);
  UnimDBNumberEdit2 = MakeControl<TUnimDBNumberEdit>(this, UnimFieldSet1, "UnimDBNumberEdit2");
  UnimDBNumberEdit2->SetInputMode("decimal");
  UnimDBMemo1 = MakeControl<TUnimDBMemo>(this, UnimFieldSet1, "UnimDBMemo1");
  // The comment is words for the kitchen: a text keyboard, not the decimal keypad.
  UnimDBMemo1->SetInputMode("text");

  UnimContainerPanel1 = MakeControl<TUnimContainerPanel>(this, this, "UnimContainerPanel1");
  UnimContainerPanel1->SetAlign(alTop);
  UnimContainerPanel1->SetHeight(41);
  UnimBitBtn3 = MakeControl<TUnimBitBtn>(this, UnimContainerPanel1, "UnimBitBtn3");
  UnimBitBtn3->SetUI("decline");
  UnimBitBtn1 = MakeControl<TUnimBitBtn>(this, UnimContainerPanel1, "UnimBitBtn1");
  UnimBitBtn1->SetUI("action");
  UnimBitBtn2 = MakeControl<TUnimBitBtn>(this, UnimContainerPanel1, "UnimBitBtn2");
  UnimBitBtn2->SetModalResult(mrCancel);

  TUniMainModule* m = UniMainModule();
  BindField(UnimDBEdit2, &m->dsDocInside, "TEXT");
  BindField(UnimDBNumberEdit1, &m->dsDocInside, "SALEPRICEEXPECT");
  BindField(UnimDBNumberEdit2, &m->dsDocInside, "QUANTITYFACTOR");
  BindField(UnimDBMemo1, &m->dsDocInside, "XF_DESCRIPTIOM");

  OnCreate = [this](TUniControl* s) { UnimFormCreate(s); };
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  UnimBitBtn1->OnClick = [this](TUniControl* s) { UnimBitBtn1Click(s); };
  UnimBitBtn2->OnClick = [this](TUniControl* s) { UnimBitBtn2Click(s); };
  UnimBitBtn3->OnClick = [this](TUniControl* s) { UnimBitBtn3Click(s); };
}

void TUnimBillrow::UnimFormCreate(TUniControl*) {
  // iOS keeps its own number keyboard: the client options would break its decimal input.
  if (!UniMainModule()->isapply()) {
    // Up to six decimals are allowed, so a fractional quantity such as 0.25 can be typed.
    UnimDBNumberEdit2->SetDecimals(6);
    UnimDBNumberEdit2->SetInputType("any");
  }
}

void TUnimBillrow::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& head = m->Doctitle;
  TpFIBDataSet& line = m->DocInside;
  SetCaption("№ " + head.FieldByName("idno").AsString() + " " + head.FieldByName("tablename").AsString());
  UnimFieldSet1->SetTitle(m->GetLangCaption("editrow"));
  UnimDBEdit2->SetFieldLabel(m->GetLangCaption("text"));
  UnimDBNumberEdit1->SetFieldLabel(m->GetLangCaption("saleprice"));
  UnimDBNumberEdit2->SetFieldLabel(m->GetLangCaption("qt"));
  UnimBitBtn3->SetCaption(m->GetLangCaption("deleterow"));
  UnimBitBtn1->SetCaption(m->GetLangCaption("save"));
  UnimBitBtn2->SetCaption(m->GetLangCaption("cancel"));

  // A null pre-check flag is not 0: it asks for the after-pre-check right too.
  const bool sent = line.FieldByName("xf_print").Value == Variant(1);
  const bool precheck = head.FieldByName("XF_PRINT1").Value != Variant(0);
  // The quantity needs the edit-item right, plus the edit-printed right if the line was sent, plus
  // the after-pre-check right once the pre-check exists. Each step is checked only while the
  // previous ones have passed.
  bool q = m->checkWRights(kEditItem, false);
  if (q && sent) q = m->checkWRights(kEditPrinted, false);
  if (q && precheck) q = m->checkWRights(kEditAfterPrecheck, false);
  UnimDBNumberEdit2->SetReadOnly(!q);
  // For a sent line, the comment needs only the edit-printed right. A waiter holding edit-printed
  // but not edit-item gets a read-only quantity and an editable comment.
  bool c = sent ? m->checkWRights(kEditPrinted, false) : q;
  if (c && precheck) c = m->checkWRights(kEditAfterPrecheck, false);
  UnimDBMemo1->SetReadOnly(!c);
}

void TUnimBillrow::UnimBitBtn1Click(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& line = m->DocInside;
  const Variant quantity = line.FieldByName("QUANTITYFACTOR").Value;
  // A null, zero or negative quantity, or a line with no item, keeps the form open on the
  // quantity: 0.5 passes, while 0 stops here.
  if (quantity.IsNull() || Variant::Compare(quantity, Variant(0)) <= 0 || line.FieldByName("IDCOMMODITY").IsNull) {
    UnimDBNumberEdit2->SetFocus();
    return;
  }
  // Nothing is in edit, so there is nothing to store and the form stays open.
  if (!line.IsEditing()) return;
  if (!CurrentBillStillOpen()) {
    // Saved or cancelled on another device: the dish must not land on a closed bill.
    line.Cancel();
    SetModalResult(mrBillGone);
    return;
  }
  std::string error;
  bool gone = false;
  try {
    line.Post();
    // DocTr is committed only when active. The header is then read again, so it shows the bill as
    // the database now holds it.
    if (m->DocTr.Active()) m->DocTr.Commit();
    m->Doctitle.Refresh();
  } catch (const fbdata::ERowVanished&) {
    gone = true;
  } catch (const std::exception& e) {
    error = WaiterMessage(e, "Line not saved:");
  }
  // The vanished line is handled outside the catch, so LineGone's own dataset calls run outside
  // the exception handler.
  if (gone) {
    LineGone();
    return;
  }
  if (!error.empty() && line.IsEditing()) {
    // Nothing was stored: the waiter may correct it or close.
    ShowMessage(error);
    return;
  }
  // Stored: the waiter is told so, whatever failed after it (that is in the log). What the
  // total did, and whether the bill is still held, the order screen tells.
  SetModalResult(mrOk);
}

void TUnimBillrow::LineGone() {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& line = m->DocInside;
  // The edit is cancelled first, so the refresh does not meet a row in edit.
  if (line.IsEditing()) line.Cancel();
  try {
    // Both refreshes share one try: a failure is only logged, and the message and the close still
    // follow.
    line.FullRefresh();
    // The header is refreshed only while it is open on a bill with a key.
    if (m->Doctitle.Active() && !m->Doctitle.FieldByName("IDKEY").IsNull) m->Doctitle.Refresh();
  } catch (const std::exception& e) {
    WriteLogLine(e.what());
  }
  ShowMessage(kLineGoneMessage);
  SetModalResult(mrCancel);
}

void TUnimBillrow::UnimBitBtn2Click(TUniControl*) {
  TpFIBDataSet& line = UniMainModule()->DocInside;
  // Unsaved quantity or comment changes are dropped before the form closes.
  if (line.IsEditing()) line.Cancel();
  SetModalResult(mrCancel);
}

void TUnimBillrow::UnimBitBtn3Click(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& line = m->DocInside;
  const bool sent = line.FieldByName("xf_print").Value == Variant(1);
  // Cancelling needs the cancel-item right, plus cancel-printed for a sent line, plus
  // after-pre-check when XF_PRINT1 is anything but 0 (null included). A missing right leaves the
  // form as it was.
  bool ok = m->checkWRights(kCancelItem, true);
  if (ok && sent) ok = m->checkWRights(kCancelPrinted, true);
  if (ok && m->Doctitle.FieldByName("XF_PRINT1").Value != Variant(0)) ok = m->checkWRights(kEditAfterPrecheck, false);
  if (!ok) return;

  std::string reason;
  // Anything but OK in the prompt, or a reason of only spaces, abandons the cancellation with
  // nothing written.
  if (Prompt(m->GetLangCaption("CANCELITEM"), reason, mtConfirmation, {mbOK, mbCancel}) != mrOk) return;
  if (rtl::Trim(reason).empty()) return;
  // Quotes are stripped out, then the reason is cut to the column's 50 characters: a 60-character
  // reason keeps its first 50.
  reason.erase(std::remove(reason.begin(), reason.end(), '\''), reason.end());
  reason = fbdata::Utf8Left(reason, kReasonSize);

  const int id = line.FieldByName("IDKey").AsInteger();
  // A line another waiter cancelled meanwhile is not cancelled twice: its reason stays, and the
  // kitchen does not hear of it again.
  uint64_t cancelled = 0;
  // The isgo<>2 test makes a repeated cancellation change no rows. Zero affected rows therefore
  // means the line was already cancelled or is gone, and LineGone takes over.
  std::string error = RunBillStatement("Update Dealership03 set isgo=2,XF_REASON=:reason where idkey=:id and isgo<>2",
                                       {{"reason", Variant(reason)}, {"id", Variant(id)}}, &cancelled);
  if (!error.empty()) {
    // The kitchen hears of it only once the line really is cancelled.
    ShowMessage(error);
    return;
  }
  if (cancelled == 0) {
    LineGone();
    return;
  }
  std::string notice;
  // Only a line already sent to the kitchen (xf_print 1) gets a cancellation print.
  if (sent) {
    TUniMainModule::TServicePrint report;
    std::string printError;
    try {
      // A throw here is turned into text, so the cancellation stored above goes on to the row
      // deletion whatever the printer did.
      m->ServiceBillPrn(1, id, &report);
    } catch (const std::exception& e) {
      printError = WaiterMessage(e, "Cancellation print:");
    }
    // A printed cancellation moves xf_print from 1 to 2. Otherwise the waiter gets the print error
    // if there was one, else the list of departments that missed the print.
    if (report.Done(id)) {
      // RunBillStatement's result becomes the notice, so a failure to mark the line as printed is
      // shown to the waiter too.
      notice = RunBillStatement("Update Dealership03 set xf_print=2 where xf_print=1 and idkey=:id",
                                {{"id", Variant(id)}});
    } else {
      notice = printError.empty() ? KitchenNotPrintedMessage(KitchenPrint::CancelledLine, report.failedDepots, report.failedPrinters)
                                   : printError;
    }
  }
  // Delete acts on the current row, so the cursor is put back on the cancelled line when it is
  // elsewhere.
  if (line.FieldByName("IDKey").Value != Variant(id)) line.Locate("IDKEY", {Variant(id)});
  error.clear();
  try {
    line.Delete();
  } catch (const fbdata::ERowVanished&) {
    // Removed from the database after its cancellation was stored: nothing of it is left.
    error = kLineGoneMessage;
  } catch (const std::exception& e) {
    error = WaiterMessage(e, "Line not cancelled:");
  }
  // The print notice is shown even when the delete failed. The form closes with mrOk only when the
  // delete went through.
  if (!notice.empty()) ShowMessage(notice);
  if (!error.empty()) {
    ShowMessage(error);
    return;
  }
  SetModalResult(mrOk);
}
