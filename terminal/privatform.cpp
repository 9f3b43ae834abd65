#include "terminal/privatform.h"

#include <exception>
#include <optional>
#include <string>

#include "core/appfiles.h"
#include "core/dbtext.h"
#include "core/mainmodule.h"
#include "core/waitermessage.h"
#include "platform/data/dataset.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/session/session.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "terminal/privat.h"

using namespace uni;
using fbdata::TDataSetState;
using fbdata::TpFIBDataSet;

TfrmPrivat* frmPrivat() { return FormInstance<TfrmPrivat>(); }

bool ShowCardPayment(double calcPay1, bool bankP1, double calcPay2, bool bankP2,
                     std::function<void(const char* message)> billGone) {
  if (!bankP1 && !bankP2) return false;
  TpFIBDataSet& head = UniMainModule()->Doctitle;
  head.Edit();
  head.FieldByName("AMOUNTBACK").AsInteger = 0;
  head.FieldByName("IDPARAM").AsInteger = 1;
  TfrmPrivat* d = frmPrivat();
  d->billGone_ = std::move(billGone);
  d->CalcPay1->SetValue(calcPay1);
  d->BankP1->SetVisible(bankP1);
  d->CalcPay2->SetValue(calcPay2);
  d->BankP2->SetVisible(bankP2);
  d->Show();
  return true;
}

namespace {

const char* const kFirstPaymentFirst = "Для проведення другої оплати слід провести першу";
const char* const kPleaseWait = "Зачекайте будь ласка...";
const char* const kNotSaved = "Платіж проведено, але не збережено: ";
const char* const kStopping = "Зупинка платежу...";

template <class C>
C* Make(TUniControl* owner, TUniControl* parent, const char* name, TAlign align = alNone) {
  auto* c = new C(owner);
  c->SetName(name);
  c->SetParent(parent);
  if (align != alNone) c->SetAlign(align);
  return c;
}

bool HasText(const std::string& s) { return !rtl::Trim(s).empty(); }

// A paid amount counts as nothing paid only when it is 0: a null one is not.
bool NothingPaid(const fbdata::TField& paid) { return !paid.IsNull && paid.AsFloat == 0.0; }

}  // namespace

TfrmPrivat::TfrmPrivat() {
  SetName("frmPrivat");
  // Close is the only way out: it ends the header's edit (a title-bar close would skip that).
  SetCloseButtonVisible(false);
  TUniMainModule* m = UniMainModule();

  BankP1 = Make<TUnimFieldSet>(this, this, "BankP1", alTop);
  CalcPay1 = Make<TUnimNumberEdit>(this, BankP1, "CalcPay1");
  UnimDBNumberEdit1 = Make<TUnimDBNumberEdit>(this, BankP1, "UnimDBNumberEdit1");
  UnimBitBtn1 = Make<TUnimBitBtn>(this, BankP1, "UnimBitBtn1", alBottom);
  BankP2 = Make<TUnimFieldSet>(this, this, "BankP2", alTop);
  CalcPay2 = Make<TUnimNumberEdit>(this, BankP2, "CalcPay2");
  UnimDBNumberEdit2 = Make<TUnimDBNumberEdit>(this, BankP2, "UnimDBNumberEdit2");
  UnimBitBtn2 = Make<TUnimBitBtn>(this, BankP2, "UnimBitBtn2", alBottom);
  for (auto* f : {CalcPay1, CalcPay2}) f->SetReadOnly(true);
  UnimDBNumberEdit1->SetDataSource(&m->dsDoctitle);
  UnimDBNumberEdit1->SetDataField("BANKAMOUNT1");
  UnimDBNumberEdit2->SetDataSource(&m->dsDoctitle);
  UnimDBNumberEdit2->SetDataField("BANKAMOUNT2");
  // Painted: the phone's decimal keypad for the amounts.
  for (TUnimNumberEdit* f : {CalcPay1, static_cast<TUnimNumberEdit*>(UnimDBNumberEdit1), CalcPay2,
                             static_cast<TUnimNumberEdit*>(UnimDBNumberEdit2)})
    f->SetInputMode("decimal");

  UnimContainerPanel1 = Make<TUnimContainerPanel>(this, this, "UnimContainerPanel1", alBottom);
  UnimBitBtn3 = Make<TUnimBitBtn>(this, UnimContainerPanel1, "UnimBitBtn3");
  UnimBitBtn3->SetVisible(false);
  UnimBitBtn3->SetModalResult(mrOk);
  UnimBitBtn4 = Make<TUnimBitBtn>(this, UnimContainerPanel1, "UnimBitBtn4");
  UnimBitBtn4->SetModalResult(mrCancel);

  LogPanel = Make<TUnimPanel>(this, this, "LogPanel", alClient);
  UnimBitBtn5 = Make<TUnimBitBtn>(this, LogPanel, "UnimBitBtn5", alTop);
  UnimBitBtn5->SetUI("decline");
  UnimBitBtn5->SetVisible(false);
  TitleLabel = Make<TUnimLabel>(this, LogPanel, "TitleLabel", alTop);
  TitleMemo = Make<TUnimMemo>(this, LogPanel, "TitleMemo", alClient);
  TitleMemo->SetReadOnly(true);

  OnCreate = [this](TUniControl* s) { UnimFormCreate(s); };
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  UnimBitBtn1->OnClick = [this](TUniControl* s) { UnimBitBtn1Click(s); };
  UnimBitBtn2->OnClick = [this](TUniControl* s) { UnimBitBtn2Click(s); };
  UnimBitBtn4->OnClick = [this](TUniControl* s) { UnimBitBtn4Click(s); };
  UnimBitBtn5->OnClick = [this](TUniControl* s) { UnimBitBtn5Click(s); };
}

TfrmPrivat::~TfrmPrivat() {
  // The client outlives the dialog: it must not call into a freed one.
  if (TUniMainModule* m = CurrentSession() ? UniMainModule() : nullptr; m && m->PrivatBank) ClearTerminalEvents();
}

void TfrmPrivat::UnimFormCreate(TUniControl*) {
  for (TUnimNumberEdit* f : {CalcPay1, static_cast<TUnimNumberEdit*>(UnimDBNumberEdit1), CalcPay2,
                             static_cast<TUnimNumberEdit*>(UnimDBNumberEdit2)}) {
    f->SetDecimals(2);
    f->SetInputType("any");
  }
}

void TfrmPrivat::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  SetCaption("Privat 24");
  BankP1->SetTitle(m->GetLangCaption("Pay3") + " 1");
  BankP2->SetTitle(m->GetLangCaption("Pay3") + " 2");
  CalcPay1->SetFieldLabel(m->GetLangCaption("Pay1"));
  CalcPay2->SetFieldLabel(m->GetLangCaption("Pay1"));
  UnimDBNumberEdit1->SetFieldLabel(m->GetLangCaption("Pay2"));
  UnimDBNumberEdit2->SetFieldLabel(m->GetLangCaption("Pay2"));
  UnimBitBtn1->SetCaption(m->GetLangCaption("Pay3"));
  UnimBitBtn2->SetCaption(m->GetLangCaption("Pay3"));
  UnimBitBtn3->SetCaption(m->GetLangCaption("save"));
  UnimBitBtn4->SetCaption(m->GetLangCaption("cancel"));
  LogPanel->SetVisible(true);
  UnimBitBtn5->SetVisible(false);
  UnimBitBtn5->SetCaption(m->GetLangCaption("notsave"));
  TitleMemo->Lines().Clear();
  TitleLabel->SetCaption("");
}

void TfrmPrivat::UnimBitBtn1Click(TUniControl*) { Pay(1); }
void TfrmPrivat::UnimBitBtn2Click(TUniControl*) { Pay(2); }

void TfrmPrivat::SetBusy(bool busy) {
  busy_ = busy;
  for (auto* b : {UnimBitBtn1, UnimBitBtn2, UnimBitBtn4}) b->SetEnabled(!busy);
}

void TfrmPrivat::ClearTerminalEvents() {
  TPrivat& bank = *UniMainModule()->PrivatBank;
  bank.OnError = nullptr;
  bank.OnProgress = nullptr;
  bank.OnIdle = nullptr;
  bank.Unattended = nullptr;
}

void TfrmPrivat::Pay(int n) {
  // A tap queued before the buttons were disabled must not start a second purchase.
  if (busy_) return;
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& head = m->Doctitle;
  // Nothing is taken for a bill closed, cancelled or taken elsewhere since the dialog opened.
  switch (m->KeepShownBill()) {
    case TUniMainModule::TShownBill::Kept: break;
    case TUniMainModule::TShownBill::ClosedElsewhere: BillGone(kBillClosedElsewhereMessage); return;
    case TUniMainModule::TShownBill::HeldElsewhere: BillGone(kBillLockedMessage); return;
  }
  if (n == 2 && NothingPaid(head.FieldByName("BANKAMOUNT1")) && CalcPay1->Value() > 0) {
    ShowMessageN(kFirstPaymentFirst);
    return;
  }
  TUnimNumberEdit* amount = n == 1 ? CalcPay1 : CalcPay2;
  SetBusy(true);
  try {
    if (amount->Value() > 0 && NothingPaid(head.FieldByName(n == 1 ? "BANKAMOUNT1" : "BANKAMOUNT2"))) {
      const std::string question =
          "Провести платіж на суму " + rtl::FormatFloat("#,##0.00", amount->Value()) + "?";
      if (MessageDlg(question, mtConfirmation, {mbYes, mbNo}) == mrYes) Purchase(n, amount);
      else OnTerminalProgress(2, 0, "", "");
    } else {
      OnTerminalProgress(2, 0, "", "");
    }
  } catch (const ESessionEnded&) {
    ClearTerminalEvents();
    throw;
  } catch (...) {
    SetBusy(false);
    throw;
  }
  SetBusy(false);
}

void TfrmPrivat::Purchase(int n, TUnimNumberEdit* amount) {
  TUniMainModule* m = UniMainModule();
  TPrivat& bank = *m->PrivatBank;
  TpFIBDataSet& head = m->Doctitle;
  // From the start step to the end step the session does not end under the payment. When the
  // page goes away (its end beacon, an idle time-out) the purchase runs on as the terminal leads
  // it, nobody sends an interrupt, and its outcome is stored as if the page were there; only a
  // server stop (or a restart) stops it as the stop button does. A confirmation always reaches
  // the bill.
  SessionEndGuard guard([&bank] { bank.WhileWork = false; });
  bool endStepRan = false;
  try {
    OnTerminalProgress(0, 0, "", "");
    const double sum = amount->Value();
    const int merchant = n == 1 ? m->POSSetting->Marchant1 : m->POSSetting->Marchant2;
    std::string result;
    const bool paid = bank.PosPurchas(n, merchant, 0, sum, result);
    bool stored = false;
    if (paid) {
      const std::string suffix = n == 1 ? "1" : "2";
      try {
        if (head.State() == TDataSetState::dsBrowse) head.Edit();
        head.FieldByName("BANKTEXT" + suffix).AsString = FitToConnectionMarked(m->webdatabase, result);
        head.FieldByName("BANKAMOUNT" + suffix).AsFloat = sum;
        if (head.State() != TDataSetState::dsBrowse) head.Post();
        stored = true;
      } catch (const ESessionEnded&) {
        throw;
      } catch (const std::exception& e) {
        // The money is taken: the values stay in the header's buffer, and close posts them again.
        // A bill closed elsewhere meanwhile takes them no more: the log keeps the payment.
        std::string why =
            WaiterMessage(e, "Payment not saved bill " + head.FieldByName("IDKEY").AsString() + ", terminal " +
                                 std::to_string(n) + ", amount " + TPrivat::AmountText(sum) + ", " + result + ":");
        if (dynamic_cast<const fbdata::ERowVanished*>(&e)) why = kBillClosedElsewhereMessage;
        TitleMemo->Lines().Insert(0, kNotSaved + why);
        ShowMessage(kNotSaved + why, [](int r) { ErrorMessageDone(r); });
      }
      UnimBitBtn5->SetVisible(false);
      bank.OnError = nullptr;
      bank.OnProgress = nullptr;
    }
    // Nobody saw how it ended: the log tells.
    if (UniSession().EndDeferred())
      WriteLogLine("Card payment of bill " + head.FieldByName("IDKEY").AsString() + ", terminal " + std::to_string(n) +
                   ", amount " + TPrivat::AmountText(sum) + " ended with no page to show it: " +
                   (!paid ? "not paid" : stored ? "paid and stored" : "paid, not stored"));
    endStepRan = true;
    OnTerminalProgress(2, 0, "", "");
  } catch (const ESessionEnded&) {
    throw;
  } catch (...) {
    if (!endStepRan) OnTerminalProgress(2, 0, "", "");
    throw;
  }
}

void TfrmPrivat::UnimBitBtn4Click(TUniControl*) {
  // Refused by the layer while a payment runs (the button is disabled); kept for a tap that
  // slipped in all the same.
  if (busy_) throw EUniError("A payment is running");
  TpFIBDataSet& head = UniMainModule()->Doctitle;
  try {
    if (head.State() != TDataSetState::dsBrowse) head.Post();
    if (NothingPaid(head.FieldByName("BANKAMOUNT1")) && NothingPaid(head.FieldByName("BANKAMOUNT2"))) {
      head.Edit();
      head.FieldByName("AMOUNTBACK").AsInteger = 0;
      head.FieldByName("IDPARAM").AsInteger = 0;
      head.Post();
    }
  } catch (const fbdata::ERowVanished& e) {
    // Closed elsewhere: the header's changes go no further (a payment taken is in the log).
    WriteLogLine(std::string("Card payment dialog: ") + e.what());
    BillGone(kBillClosedElsewhereMessage);
  }
}

void TfrmPrivat::BillGone(const char* message) {
  TpFIBDataSet& head = UniMainModule()->Doctitle;
  if (head.State() != TDataSetState::dsBrowse) head.Cancel();
  const auto gone = billGone_;
  Close();
  if (gone) gone(message);
  else ShowMessageN(message);
}

void TfrmPrivat::UnimBitBtn5Click(TUniControl*) {
  UniMainModule()->PrivatBank->WhileWork = false;
  // The waiter sees at once that the stop is under way; the payment's end says how it went.
  if (busy_ && !stopping_) {
    stopping_ = true;
    UnimBitBtn5->SetVisible(false);
    TitleMemo->Lines().Insert(0, kStopping);
  }
}

void TfrmPrivat::OnTerminalProgress(int Idx, int, const std::string& Title, const std::string& Mess) {
  TUniMainModule* m = UniMainModule();
  TPrivat& bank = *m->PrivatBank;
  if (Idx == 0) {
    stopping_ = false;
    TitleMemo->Lines().Clear();
    UnimBitBtn5->SetVisible(true);
    bank.OnError = [this](const std::string& t, const std::string& e, bool show) { OnTerminalError(t, e, show); };
    bank.OnProgress = [this](int i, int x, const std::string& t, const std::string& s) {
      OnTerminalProgress(i, x, t, s);
    };
    // Every receive poll lets the browser in, so a stop tap reaches a silent wait too.
    bank.OnIdle = [] { UniSession().Synchronize(); };
    bank.Unattended = [] { return UniSession().EndDeferred(); };
    TitleMemo->Lines().Insert(0, kPleaseWait);
  } else if (Idx == 1) {
    if (HasText(Mess)) TitleMemo->Lines().Insert(0, Mess);
    // Once asked to stop, the payment takes no second stop.
    UnimBitBtn5->SetVisible(!stopping_);
  } else if (Idx == 2) {
    stopping_ = false;
    UnimBitBtn5->SetVisible(false);
    ClearTerminalEvents();
  }
  TitleLabel->SetCaption(Title);
  UniSession().Synchronize();
  UniSession().Pause(bank.Times.ProgressPause);
}

void TfrmPrivat::OnTerminalError(const std::string& ErrTitle, const std::string& ErrMess, bool ErrShow) {
  if (!ErrShow) return;
  if (HasText(ErrMess)) TitleMemo->Lines().Insert(0, ErrTitle + " " + ErrMess);
  else if (!ErrTitle.empty()) TitleMemo->Lines().Insert(0, ErrTitle);
  UnimBitBtn5->SetVisible(false);
  ShowMessage(ErrMess, [](int r) { ErrorMessageDone(r); });
  UniSession().Synchronize();
}

void TfrmPrivat::ErrorMessageDone(int) {}
