// The card payment dialog: takes the current bill's card payment on one or two bank terminals,
// shows the terminal's progress while a payment runs, stops it on request and writes each
// confirmed payment into the bill header. The bill menu fills its amounts and shows it.
#pragma once

#include <functional>
#include <string>

#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/inputs.h"

class TfrmPrivat : public uni::TUnimForm {
 public:
  TfrmPrivat();
  ~TfrmPrivat() override;

  uni::TUnimFieldSet* BankP1;
  uni::TUnimNumberEdit* CalcPay1;
  uni::TUnimDBNumberEdit* UnimDBNumberEdit1;
  uni::TUnimBitBtn* UnimBitBtn1;
  uni::TUnimFieldSet* BankP2;
  uni::TUnimNumberEdit* CalcPay2;
  uni::TUnimDBNumberEdit* UnimDBNumberEdit2;
  uni::TUnimBitBtn* UnimBitBtn2;
  uni::TUnimPanel* LogPanel;
  uni::TUnimBitBtn* UnimBitBtn5;
  uni::TUnimLabel* TitleLabel;
  uni::TUnimMemo* TitleMemo;
  uni::TUnimContainerPanel* UnimContainerPanel1;
  uni::TUnimBitBtn* UnimBitBtn3;
  uni::TUnimBitBtn* UnimBitBtn4;

  void UnimFormCreate(uni::TUniControl* Sender);
  void UnimFormShow(uni::TUniControl* Sender);
  void UnimBitBtn1Click(uni::TUniControl* Sender);
  void UnimBitBtn2Click(uni::TUniControl* Sender);
  void UnimBitBtn4Click(uni::TUniControl* Sender);
  void UnimBitBtn5Click(uni::TUniControl* Sender);

  // The card terminal client's events while a payment runs.
  void OnTerminalProgress(int Idx, int Max, const std::string& Title, const std::string& Mess);
  void OnTerminalError(const std::string& ErrTitle, const std::string& ErrMess, bool ErrShow);
  static void ErrorMessageDone(int AResult);

 private:
  void Pay(int n);
  void Purchase(int n, uni::TUnimNumberEdit* amount);
  // The pay buttons and close take no tap from the pay tap until its end step.
  void SetBusy(bool busy);
  void ClearTerminalEvents();
  // The bill was closed, cancelled or taken at another terminal: nothing more is written to it.
  // Tells the waiter `message` through billGone_, or itself when none is set.
  void BillGone(const char* message);
  bool busy_ = false;
  bool stopping_ = false;  // the waiter asked the running payment to stop

 public:
  // What the bill menu does when the dialog finds the bill closed or taken elsewhere: it leaves
  // the bill with `message`.
  std::function<void(const char* message)> billGone_;
};

TfrmPrivat* frmPrivat();

// The bill menu's card payment, once each terminal's amount is known: with either panel shown the
// header goes into edit as a card payment (nothing given back, payment type card) and the dialog
// opens without waiting; with neither, nothing happens. True when the dialog opened. `billGone`
// is called when the dialog finds the bill closed, cancelled or taken at another terminal.
bool ShowCardPayment(double calcPay1, bool bankP1, double calcPay2, bool bankP2,
                     std::function<void(const char* message)> billGone = {});
