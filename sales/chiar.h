// The chair chooser: the whole table (-1) or one of its chairs, a chair with an open bill in red.
// The hall map fills the chair list, shows this form modally and reads the chosen row.
#pragma once

#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"

class TmdlChiar : public uni::TUnimForm {
 public:
  TmdlChiar();

  uni::TUnimDBListGrid* UnimDBGrid1;
  uni::TUnimContainerPanel* UnimContainerPanel1;
  uni::TUnimBitBtn* UnimBitBtn1;  // save: modal result 1
  uni::TUnimBitBtn* UnimBitBtn2;  // notsave: modal result 2

  void UnimFormShow(uni::TUniControl* Sender);
  void UnimFormResize(uni::TUniControl* Sender);
};

TmdlChiar* mdlChiar();
