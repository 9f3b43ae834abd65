// The goods search of the stock documents and the price checker: the clerk scans or types a name,
// code or barcode and presses Enter; in a document a single hit becomes a line at once and a tap
// on one of several hits does the same.
#pragma once

#include "platform/data/dataset.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/lists.h"

class TSearchFrame : public uni::TUniFrame {
 public:
  explicit TSearchFrame(uni::TUniControl* AOwner);

  uni::TUnimEdit* SearchText;
  uni::TUnimDBListGrid* SearchGrid;
  uni::TUniScreenMask* UniScreenMask1;

  // 0 inventory, 1 transfer, 2 write-off: a document behind the frame; 3: the price check.
  int DocType() const { return FDocType; }
  void SetDocType(int Value) { FDocType = Value; }

  // The datasets of the type: the header (its current row is the open document), the line list
  // and the one line the editor works on; null for 3 and every other code.
  fbdata::TpFIBDataSet* GetFBTitleDataSet() const;
  fbdata::TpFIBDataSet* GetFBInsideDataSet() const;
  fbdata::TpFIBDataSet* GetFBRecDataSet() const;

  // 0: a new line from the search row under the cursor; a line's key: that line for editing.
  void AddToInside(int AIdx);
  void FrameShow(uni::TUniControl* Sender);
  void FrameResize(uni::TUniControl* Sender);

  void SearchTextKeyUp(uni::TUniControl* Sender, int Key);
  void SearchTextEnter(uni::TUniControl* Sender);
  void SearchTextExit(uni::TUniControl* Sender);
  void SearchGridClick(uni::TUniControl* Sender);

 private:
  int FDocType = 0;
};
