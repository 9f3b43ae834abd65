// The open bills of the current shift (all of them, or only the waiter's own); a tap on one
// opens it unless another session holds it.
#pragma once

#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"

class TmdlBills : public uni::TUnimForm {
 public:
  TmdlBills();

  uni::TUnimDBListGrid* GridBills;

  void UnimFormShow(uni::TUniControl* Sender);
  void UnimFormResize(uni::TUniControl* Sender);
  void GridBillsClick(uni::TUniControl* Sender);
};

TmdlBills* mdlBills();

// Reopens ActiveBills on the current shift in the session's language: every open bill for a
// waiter with the right to other waiters' tables, otherwise only the waiter's own. A failure is
// logged and leaves the list empty.
void ReOpenActiveBills();
