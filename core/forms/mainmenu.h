// The main menu: big picture buttons for the work forms of the venue's application type.
#pragma once

#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/pictures.h"

class TMainmForm : public uni::TUnimForm {
 public:
  TMainmForm();

  uni::TUniImageList* ImageList;
  uni::TUnimContainerPanel* UnimContainerPanel1;
  uni::TUnimBitBtn* UnimBitBtn1;
  uni::TUnimBitBtn* UnimBitBtn3;
  uni::TUnimContainerPanel* UnimContainerPanel2;
  uni::TUnimBitBtn* InvList;
  uni::TUnimBitBtn* Inv01List;
  uni::TUnimContainerPanel* UnimContainerPanel3;
  uni::TUnimBitBtn* UnimBitBtn2;
  uni::TUnimBitBtn* UnimBitBtn4;
  uni::TUnimContainerPanel* UnimContainerPanel4;
  uni::TUnimBitBtn* UnimBitBtn5;

  void UnimFormCreate(uni::TUniControl* Sender);
  void UnimFormShow(uni::TUniControl* Sender);
  void UnimBitBtn1Click(uni::TUniControl* Sender);
  void UnimBitBtn3Click(uni::TUniControl* Sender);
  void InvListClick(uni::TUniControl* Sender);
  void Inv01ListClick(uni::TUniControl* Sender);
  void UnimBitBtn2Click(uni::TUniControl* Sender);
  void UnimBitBtn4Click(uni::TUniControl* Sender);
  void UnimBitBtn5Click(uni::TUniControl* Sender);

 private:
  // The shift gate of the waiter buttons: true when the terminal's shift may be worked in.
  bool ShiftOpen();
  // A stock button: its right, then the document list of its type.
  void OpenDocList(const char* right, int DocType);
};

TMainmForm* MainmForm();
