// The hall map: one tab per hall, on each a button per table at its stored place, marked with the
// state of the table's open bill. A tap leads to the bill of that table and chair.
#pragma once

#include <string>

#include "platform/data/value.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/lists.h"

class TmdlTables : public uni::TUnimForm {
 public:
  TmdlTables();

  uni::TUnimTabPanel* Halls;
  uni::TUniScreenMask* UniScreenMask1;

  // Rebuilds the map from the halls and tables of this terminal and the current shift's bills.
  void UpdateTables();
  // True when the tab at APage holds the drawing area of hall ATag.
  bool FindHall(uni::TUnimTabPanel* AParent, int APage, int ATag);
  // The drawing area on the tab at APage; past the last tab, a new tab for the hall.
  uni::TUnimScrollBox* AddHall(uni::TUnimTabPanel* AParent, int APage, int ATag, const std::string& ACaption);
  // The table's button on the hall's drawing area, made when there is none yet.
  uni::TUnimBitBtn* AddElement(uni::TUnimScrollBox* AParent, int IDKey, const std::string& Text, int X, int Y);

  void UnimFormShow(uni::TUniControl* Sender);
  void TableClick(uni::TUniControl* Sender);
  void HallsChange(uni::TUniControl* Sender);

 private:
  // The index of the tab that holds hall ATag's drawing area, wherever it stands; -1 when none.
  int HallPage(int ATag);
  // Font, colour, badge and caption by the table's open bill (the current row of xf_tables).
  void SetButtonState(uni::TUnimBitBtn* button);
};

TmdlTables* mdlTables();

// What a waiter reads when another session holds the bill of the table or of the list's row.
extern const char* const kBillLockedMessage;

// The sum of an open bill as a table button's badge shows it: "125", "125.5", "0.5", "1234.56".
std::string BadgeSumText(const fbdata::Variant& amount);
