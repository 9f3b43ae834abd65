// The order entry screen: the menu page (group tree, search, the items of the chosen group) and the
// bill page (the bill's lines, discount, total and payment type) of the one bill a waiter works
// on. The screen holds no data of its own: it works on the session module's bill and menu
// datasets.
#pragma once

#include <string>

#include "core/waitermessage.h"
#include "platform/data/dataset.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/lists.h"
#include "platform/web/ui/pictures.h"

class TUniMainModule;

// What each card terminal takes of the current bill: its amount and whether its panel shows. A
// terminal without a host, without a colour list, or with no live line of its colours takes 0
// and its panel stays hidden.
struct TCardAmounts {
  double CalcPay1 = 0, CalcPay2 = 0;
  bool BankP1 = false, BankP2 = false;
};
// The amounts of both terminals for the bill in the session's header, by their hosts and colour
// lists (the lists go into the amount query as they stand: a malformed one raises). Reads only.
TCardAmounts CardTerminalAmounts(TUniMainModule& m);

class TmdlSale : public uni::TUnimForm {
 public:
  TmdlSale();

  uni::TUnimCarousel* BillCarousel;
  uni::TUnimCarouselPage* UnimCarouselPage1;
  uni::TUnimCarouselPage* UnimCarouselPage3;
  uni::TUnimNestedList* mgroup;
  uni::TUniScreenMask* UniScreenMask1;
  uni::TUnimPanel* PanelMenu;
  uni::TUnimEdit* SearchText;
  uni::TUnimDBListGrid* mGrid;
  uni::TUnimLabel* MenuDiv;
  uni::TUnimDBListGrid* bGrid;
  uni::TUnimDBEdit* PayFld;
  uni::TUnimContainerPanel* UnimContainerPanel2;
  uni::TUnimDBEdit* DscFld;
  uni::TUnimDBEdit* TltFld;
  uni::TUnimLabel* BillDiv;
  uni::TUnimMenu* Billmenu;
  uni::TUnimMenu* RowMenu;
  uni::TUniNativeImageList* UniNativeImageList1;

  // Loads bill GIDkey (-3: the open bill of table GTable and chair GChair, made when there is
  // none) into the session's bill datasets and prepares the menu. True only when the header has
  // the bill and this session holds its lock; otherwise the header is closed and the caller
  // shows the lock message or reopens its list.
  bool OpenBill(int GIDkey, int GTable, int GChair);
  // Adds the groups below ANode (none: the roots) and, level by level, every group below them.
  void TreeFill(uni::TUnimNestedList* ATreeView, fbdata::TpFIBDataSet& ADataset, const std::string& FieldID,
                const std::string& FieldText, uni::TUniTreeNode* ANode);
  void TreeClear(uni::TUnimNestedList* ATreeView);
  // 0: the tree on top and the item titles hidden (portrait); otherwise the tree on the left.
  void RotateScreen(int HV);

  void UnimFormCreate(uni::TUniControl* Sender);
  void UnimFormShow(uni::TUniControl* Sender);
  void UnimFormResize(uni::TUniControl* Sender);
  void UnimFormTitleButtonClick(uni::TUniControl* Sender, const uni::TUnimTitleButton& Button);
  void UnimFormClose(uni::TUniControl* Sender, uni::TCloseAction& Action);
  void UnimFormDestroy(uni::TUniControl* Sender);
  void mgroupLeafClick(uni::TUniControl* Sender);
  void SearchTextKeyUp(uni::TUniControl* Sender, int Key);
  void mGridClick(uni::TUniControl* Sender);
  void bGridClick(uni::TUniControl* Sender);
  void RowMenuClick(uni::TUniControl* Sender, uni::TUnimMenuItem* Item);
  void BillmenuClick(uni::TUniControl* Sender, uni::TUnimMenuItem* Item);
  // The answer to the cancel question asked for the bill on screen.
  void CancelBillConfirmed(int AResult);

  // The last card payment entry's amounts, for the payment dialog.
  TCardAmounts CardAmounts;

  // The tree's key of a node.
  static int NodeKey(const uni::TUniTreeNode* node);

 private:
  void HideMenus();
  void ShowPage(int page);
  void FillLineFromMenuItem(fbdata::TpFIBDataSet& line, fbdata::TpFIBDataSet& item);
  // Opens the line editor on the current line; a bill found closed meanwhile closes the screen.
  void EditLine(bool withDelete);
  // The bill was closed, cancelled or moved elsewhere (or, with the lock message, another device
  // holds it): the message, and back to the map.
  void LeaveGoneBill(const char* message);
  // Before the bill menu's actions, after the session's own writes (which let the bill's lock go
  // meanwhile) and after a refresh: true while this phone still holds the bill and it is still
  // open where the phone shows it; otherwise the screen leaves it, telling the waiter that it was
  // closed or changed at another terminal (or, while still open, that another device holds it).
  // A line stored before stays stored.
  bool KeepBill();
  // What the waiter must hear of a total that could not follow a stored change.
  void TellTotal();
  // `closedElsewhere`, when given, is set when the bill was no longer open to be saved or
  // cancelled (nothing was written; the caller tells the waiter).
  bool SaveBill(int saveType, bool* closedElsewhere = nullptr);
  void SendToKitchen();
  void CardPayment();
  // False when the screen left the bill (closed elsewhere meanwhile).
  bool ChooseDiscountCard();
  void PrintPrecheck();
  void AskCancelBill();
  // The screen of this session still open on bill `key`; null when it closed or moved on.
  static TmdlSale* OpenOn(int key);
  bool IsTreeReady = false;
};

TmdlSale* mdlSale();
