// The bill line editor: one line of the current bill (item, price), its quantity and its comment
// for the kitchen; saves the line or cancels it with a reason. Shown modally by the order entry
// screen on the current row of the bill lines.
#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include "platform/data/value.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"

// The editor's result when the bill turned out saved or cancelled elsewhere: the line was dropped
// and the order screen must leave the bill.
constexpr int mrBillGone = uni::mrAbort;

class TUnimBillrow : public uni::TUnimForm {
 public:
  TUnimBillrow();

  uni::TUnimFieldSet* UnimFieldSet1;
  uni::TUnimDBEdit* UnimDBEdit2;
  uni::TUnimDBNumberEdit* UnimDBNumberEdit1;
  uni::TUnimDBNumberEdit* UnimDBNumberEdit2;
  uni::TUnimDBMemo* UnimDBMemo1;
  uni::TUnimContainerPanel* UnimContainerPanel1;
  uni::TUnimBitBtn* UnimBitBtn3;
  uni::TUnimBitBtn* UnimBitBtn1;
  uni::TUnimBitBtn* UnimBitBtn2;

  void UnimFormCreate(uni::TUniControl* Sender);
  void UnimFormShow(uni::TUniControl* Sender);
  void UnimBitBtn1Click(uni::TUniControl* Sender);
  void UnimBitBtn2Click(uni::TUniControl* Sender);
  void UnimBitBtn3Click(uni::TUniControl* Sender);

 private:
  // The line was cancelled on another device (or removed) since it was shown: says so, shows
  // the bill's lines as they are, and closes with nothing saved.
  void LineGone();
};

TUnimBillrow* UnimBillrow();

// Whether the bill in the session's header is still open in the database at the table and chair
// it shows (not saved, cancelled or moved by another device meanwhile). Asked before a line is
// stored.
bool CurrentBillStillOpen();

// Runs one statement on the bill's rows in the connection's write transaction and commits it;
// when it fails (then nothing of it stays), what the waiter is told, the error itself logged.
// `affected`, when given, receives the number of rows the statement changed.
std::string RunBillStatement(const std::string& sql, const std::vector<std::pair<const char*, fbdata::Variant>>& params,
                             uint64_t* affected = nullptr);

// What the waiter is told of departments whose kitchen print did not go out: the departments by
// the names the venue gave them, and what to do about it. What their printers are called is the
// log's business: each department is logged with its printer (`printers`, in the same order).
enum class KitchenPrint { Order, CancelledLine, CancelledBill };
std::string KitchenNotPrintedMessage(KitchenPrint what, const std::vector<int>& depots,
                                     const std::vector<std::string>& printers);

// What the waiter is told of a pre-check the receipt printer did not take; the printer is logged.
std::string PrecheckNotPrintedMessage(const std::string& printer);
