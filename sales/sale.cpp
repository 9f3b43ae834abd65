#include "sales/sale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "core/appfiles.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/data/charset.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "sales/billdiscount.h"
#include "sales/billrow.h"
#include "sales/tables.h"
#include "sales/formparts.h"
#include "terminal/privatform.h"

using namespace uni;
using fbdata::TpFIBDataSet;
using fbdata::Variant;

TmdlSale* mdlSale() { return FormInstance<TmdlSale>(); }

namespace {

int Share(int width, double share) { return static_cast<int>(std::lround(width * share)); }

void AddColumn(TUnimDBListGrid* grid, const char* field, TAlignment alignment) {
  TUniDBGridColumn* c = grid->Columns().Add();
  c->FieldName = field;
  c->Alignment = alignment;
}

void SetWidths(TUnimDBListGrid* grid, std::initializer_list<double> shares) {
  grid->BeginUpdate();
  const int w = grid->Width();
  int i = 0;
  for (double s : shares) grid->Columns()[i++]->Width = Share(w, s);
  grid->EndUpdate();
}


}  // namespace

TmdlSale::TmdlSale() {
  SetName("mdlSale");
  TUniMainModule* m = UniMainModule();
  AddTitleButton(4, "", "refresh");
  // A gap between the refresh and the rest: no icon, since a tap on it does nothing.
  AddTitleButton(0, "", "");
  AddTitleButton(1, "", "organize");
  AddTitleButton(2, "", "arrow_left");
  AddTitleButton(3, "", "arrow_right");
  // The buttons show only their icons: what each one does, for a screen reader.
  SetTitleButtonHint(4, m->GetLangCaption("refresh"));
  SetTitleButtonHint(1, m->GetLangCaption("BillFunc"));
  SetTitleButtonHint(2, m->GetLangCaption("menu"));
  SetTitleButtonHint(3, m->GetLangCaption("bill"));

  UniNativeImageList1 = new TUniNativeImageList(this);
  UniNativeImageList1->SetName("UniNativeImageList1");
  for (const char* icon : {"print", "payment", "discount", "receipt", "print", "delete", "split", "cash", "split",
                           "edit", "copy"})
    UniNativeImageList1->Add(icon);

  BillCarousel = MakeControl<TUnimCarousel>(this, this, "BillCarousel");
  BillCarousel->SetAlign(alClient);
  UnimCarouselPage1 = MakeControl<TUnimCarouselPage>(this, BillCarousel, "UnimCarouselPage1");
  UnimCarouselPage3 = MakeControl<TUnimCarouselPage>(this, BillCarousel, "UnimCarouselPage3");

  // The menu page: the group tree, then the search field over the items.
  mgroup = MakeControl<TUnimNestedList>(this, UnimCarouselPage1, "mgroup");
  mgroup->SetAlign(alTop);
  UniScreenMask1 = new TUniScreenMask(this);
  UniScreenMask1->SetName("UniScreenMask1");
  UniScreenMask1->SetAttachedControl(mgroup);
  UniScreenMask1->SetMaskEnabled(true);
  PanelMenu = MakeControl<TUnimPanel>(this, UnimCarouselPage1, "PanelMenu");
  PanelMenu->SetAlign(alClient);
  SearchText = MakeControl<TUnimEdit>(this, PanelMenu, "SearchText");
  SearchText->SetAlign(alTop);
  mGrid = MakeControl<TUnimDBListGrid>(this, PanelMenu, "mGrid");
  mGrid->SetAlign(alClient);
  MenuDiv = MakeControl<TUnimLabel>(this, UnimCarouselPage1, "MenuDiv");
  MenuDiv->SetAlign(alBottom);
  MenuDiv->SetHeight(23);

  // The bill page: the lines, then payment type, discount and total at the bottom, and under them
  // the empty strip the carousel's page dots sit on (the first bottom-aligned control is lowest).
  bGrid = MakeControl<TUnimDBListGrid>(this, UnimCarouselPage3, "bGrid");
  bGrid->SetAlign(alClient);
  BillDiv = MakeControl<TUnimLabel>(this, UnimCarouselPage3, "BillDiv");
  BillDiv->SetAlign(alBottom);
  BillDiv->SetHeight(23);
  PayFld = MakeControl<TUnimDBEdit>(this, UnimCarouselPage3, "PayFld");
  PayFld->SetAlign(alBottom);
  PayFld->SetReadOnly(true);
  PayFld->SetVisible(false);
  UnimContainerPanel2 = MakeControl<TUnimContainerPanel>(this, UnimCarouselPage3, "UnimContainerPanel2");
  UnimContainerPanel2->SetAlign(alBottom);
  DscFld = MakeControl<TUnimDBEdit>(this, UnimContainerPanel2, "DscFld");
  DscFld->SetReadOnly(true);
  DscFld->SetFieldLabelWidth(15);
  TltFld = MakeControl<TUnimDBEdit>(this, UnimContainerPanel2, "TltFld");
  TltFld->SetReadOnly(true);
  BillCarousel->SetActivePageIndex(1);

  Billmenu = MakeControl<TUnimMenu>(this, this, "Billmenu");
  Billmenu->SetSide(msBottom);
  Billmenu->SetImages(UniNativeImageList1);
  Billmenu->SetVisible(false);
  struct Item {
    const char* caption;
    int id;
    int icon;
  };
  for (const Item& i : {Item{"", 5, 0}, Item{"", 0, 1}, Item{"", 1, 2}, Item{"", 2, 3}, Item{"Print and Close", 3, 4},
                        Item{"", 4, 5}, Item{"TUnimMenuItem-6", 6, 6}, Item{"BillSum", 10, 7}, Item{"DivBill", 7, 8}})
    Billmenu->Add(i.caption, i.id)->SetImageIndex(i.icon);
  RowMenu = MakeControl<TUnimMenu>(this, this, "RowMenu");
  RowMenu->SetSide(msRight);
  RowMenu->SetImages(UniNativeImageList1);
  RowMenu->SetVisible(false);
  RowMenu->Add("", 0)->SetImageIndex(9);
  RowMenu->Add("", 2)->SetImageIndex(10);

  mGrid->SetDataSource(&m->DSxf_menu);
  AddColumn(mGrid, "html_text", taLeftJustify);
  AddColumn(mGrid, "html_priceqt", taCenter);
  bGrid->SetDataSource(&m->dsDocInside);
  AddColumn(bGrid, "html_text", taLeftJustify);
  AddColumn(bGrid, "html_priceqt", taCenter);
  AddColumn(bGrid, "Html_amount", taCenter);
  for (TUnimDBListGrid* g : {mGrid, bGrid}) {
    g->WebOptions.Paged = false;
    g->WebOptions.FetchAll = true;
    g->SetStriped(true);
    g->SetRowHeight(50);
  }
  BindField(PayFld, &m->dsDoctitle, "PAYTEXT");
  BindField(DscFld, &m->dsDoctitle, "INVOICEDISCOUNT");
  BindField(TltFld, &m->dsDoctitle, "SALEAMOUNT");

  OnCreate = [this](TUniControl* s) { UnimFormCreate(s); };
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  OnResize = [this](TUniControl* s) { UnimFormResize(s); };
  OnTitleButtonClick = [this](TUniControl* s, const TUnimTitleButton& b) { UnimFormTitleButtonClick(s, b); };
  OnClose = [this](TUniControl* s, TCloseAction& a) { UnimFormClose(s, a); };
  OnDestroy = [this](TUniControl* s) { UnimFormDestroy(s); };
  mgroup->OnLeafClick = [this](TUniControl* s) { mgroupLeafClick(s); };
  // The search runs on Enter alone: what is typed before it stays in the browser.
  SearchText->SetKeyUpKeys({13});
  SearchText->OnKeyUp = [this](TUniControl* s, int key) { SearchTextKeyUp(s, key); };
  mGrid->OnClick = [this](TUniControl* s) { mGridClick(s); };
  bGrid->OnClick = [this](TUniControl* s) { bGridClick(s); };
  Billmenu->OnClick = [this](TUniControl* s, TUnimMenuItem* i) { BillmenuClick(s, i); };
  RowMenu->OnClick = [this](TUniControl* s, TUnimMenuItem* i) { RowMenuClick(s, i); };
}

void TmdlSale::UnimFormCreate(TUniControl*) { IsTreeReady = false; }

// ---- opening a bill ------------------------------------------------------------------------

bool TmdlSale::OpenBill(int GIDkey, int GTable, int GChair) {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& head = m->Doctitle;
  head.Close();
  m->SelectBill(head, GIDkey, GTable, GChair);
  const Variant shift = m->xc_cashjornal.FieldByName("idkey").Value;
  // The lock switch is read from the company row, which a probe opens; a take without it would
  // leave the bill unguarded.
  if (!m->Company.Active()) ReOpenDataSets({&m->Company}, false);
  {
    // Two devices tapping the same free table and chair at once would both find no bill and both
    // make one: the second one waits here and then finds the first one's bill and its lock.
    TUniMainModule::TBillOpening opening(shift, GTable, GChair);
    ReOpenDataSets({&head, &m->DocInside}, false);
  }
  if (!head.Active() || head.FieldByName("IDKEY").IsNull || !m->BillLockHeld()) {
    // Saved, cancelled or moved meanwhile, or edited on another device: never edit it unguarded.
    head.Close();
    m->DocInside.Close();
    m->LeaveBill();
    return false;
  }
  m->xf_groups.ParamByName("idinvoice").Value = head.FieldByName("idkey").Value;
  TpFIBDataSet& menu = m->xf_menu;
  menu.ParamByName("cashplace").AsString = rtl::UpperCase(m->POSSetting->CurrentPOS);
  menu.ParamByName("WhereSearch").AsString = "";
  menu.ParamByName("idkey").AsInteger = -1;
  menu.ParamByName("IDViewType").AsInteger = 0;
  ReOpenDataSets({&menu}, false);
  ShowPage(0);
  SetCaption(head.FieldByName("TableName").AsString);
  return true;
}

// ---- the show and the layout ---------------------------------------------------------------

void TmdlSale::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  if (!IsTreeReady) {
    mgroup->BeginUpdate();
    TreeFill(mgroup, m->DynSQL, "IDKEY", "TEXT", nullptr);
    mgroup->EndUpdate();
    IsTreeReady = true;
  }
  RotateScreen(Height() > Width() ? 0 : 1);
  SetHeight(Height() - 1);

  SearchText->SetFieldLabel(m->GetLangCaption("Search"));
  mGrid->Columns()[0]->Title.Caption = m->GetLangCaption("text");
  mGrid->Columns()[1]->Title.Caption = m->GetLangCaption("saleprice");
  bGrid->Columns()[0]->Title.Caption = m->GetLangCaption("text");
  bGrid->Columns()[1]->Title.Caption = m->GetLangCaption("saleprice");
  bGrid->Columns()[2]->Title.Caption = m->GetLangCaption("SALEAMOUNT");
  PayFld->SetFieldLabel("");
  DscFld->SetFieldLabel(m->GetLangCaption("%"));
  TltFld->SetFieldLabel(m->GetLangCaption("saleamount"));

  SetWidths(mGrid, {0.70, 0.25});
  SetWidths(bGrid, {0.60, 0.20, 0.20});

  Billmenu->Items(0)->SetCaption(m->GetLangCaption("billprintservice"));
  Billmenu->Items(1)->SetCaption(m->GetLangCaption("billpayment"));
  Billmenu->Items(5)->SetCaption(m->GetLangCaption("CANCELINVOICE"));
  Billmenu->Items(3)->SetCaption(m->GetLangCaption("PRINTBEFORE"));
  Billmenu->Items(2)->SetCaption(m->GetLangCaption("DISCOUNT"));
  RowMenu->Items(0)->SetCaption(m->GetLangCaption("editrow"));
  RowMenu->Items(1)->SetCaption(m->GetLangCaption("copyrow"));

  Billmenu->Items(1)->SetVisible(!rtl::Trim(m->POSTerminalColor1).empty() ||
                                 !rtl::Trim(m->POSTerminalColor2).empty());
  for (int i : {4, 6, 7, 8}) Billmenu->Items(i)->SetVisible(false);

  PayFld->SetVisible(true);
  DscFld->SetVisible(true);
  SearchText->SetText("");
}

void TmdlSale::RotateScreen(int HV) {
  mgroup->BeginUpdate();
  mGrid->BeginUpdate();
  if (HV == 0) {
    mgroup->SetAlign(alTop);
    mgroup->SetHeight(Share(Height(), 0.4));
    mGrid->Options().Exclude(dgTitles);
  } else {
    mgroup->SetAlign(alLeft);
    mgroup->SetWidth(Share(Width(), 0.4));
    mGrid->Options().Include(dgTitles);
  }
  mGrid->EndUpdate();
  mgroup->EndUpdate();
}

void TmdlSale::UnimFormResize(TUniControl*) {
  RotateScreen(Height() > Width() ? 0 : 1);
  SetWidths(mGrid, {0.68, 0.18});
  SetWidths(bGrid, {0.60, 0.20, 0.20});
}

// ---- the group tree ------------------------------------------------------------------------

int TmdlSale::NodeKey(const TUniTreeNode* node) {
  return node ? static_cast<int>(reinterpret_cast<intptr_t>(node->Data)) : 0;
}

void TmdlSale::TreeFill(TUnimNestedList* ATreeView, TpFIBDataSet& ADataset, const std::string& FieldID,
                        const std::string& FieldText, TUniTreeNode* ANode) {
  ADataset.Close();
  ADataset.SelectSQL = ANode ? TUniMainModule::DynSQLChildSQL : TUniMainModule::DynSQLRootSQL;
  if (fbdata::TParam* p = ADataset.FindParam("cashplace"))
    p->AsString = rtl::UpperCase(UniMainModule()->POSSetting->CurrentPOS);
  if (fbdata::TParam* p = ADataset.FindParam("idkey"); p && ANode) p->AsInteger = NodeKey(ANode);
  ADataset.Open();
  // The key travels in the node itself: nothing to allocate, nothing to free.
  for (ADataset.First(); !ADataset.Eof(); ADataset.Next())
    ATreeView->Items().AddChild(
        ANode, ADataset.FieldByName(FieldText).AsString,
        reinterpret_cast<void*>(static_cast<intptr_t>(ADataset.FieldByName(FieldID).AsInteger())));
  // Each level is read whole before the dataset is reused for the level below.
  if (!ANode) {
    for (int i = ATreeView->Items().Count() - 1; i >= 0; --i) {
      TUniTreeNode* n = ATreeView->Items()[i];
      if (n->Level() == 0) TreeFill(ATreeView, ADataset, FieldID, FieldText, n);
    }
  } else {
    for (int i = ANode->Count() - 1; i >= 0; --i) TreeFill(ATreeView, ADataset, FieldID, FieldText, ANode->Item(i));
  }
}

void TmdlSale::TreeClear(TUnimNestedList* ATreeView) {
  for (int i = ATreeView->Items().Count() - 1; i >= 0; --i) ATreeView->Items()[i]->Data = nullptr;
  ATreeView->Items().Clear();
}

void TmdlSale::mgroupLeafClick(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& menu = m->xf_menu;
  menu.ParamByName("cashplace").AsString = rtl::UpperCase(m->POSSetting->CurrentPOS);
  menu.ParamByName("WhereSearch").AsString = "";
  menu.ParamByName("idkey").AsInteger = NodeKey(mgroup->Selected());
  menu.ParamByName("IDViewType").AsInteger = 0;
  ReOpenDataSets({&menu}, false);
}

void TmdlSale::SearchTextKeyUp(TUniControl*, int Key) {
  if (Key != 13) return;
  const std::string text = rtl::Trim(SearchText->Text());
  if (fbdata::Utf8Length(text) < 3) return;
  TpFIBDataSet& menu = UniMainModule()->xf_menu;
  menu.Close();
  menu.ParamByName("IDViewType").AsInteger = 2;
  menu.ParamByName("WhereSearch").AsString = " and a.text containing ?aname";
  menu.ParamByName("aname").AsString = text;
  ReOpenDataSets({&menu}, false);
  SearchText->SetText("");
}

// ---- title buttons, pages, menus -----------------------------------------------------------

void TmdlSale::UnimFormTitleButtonClick(TUniControl*, const TUnimTitleButton& Button) {
  TUniMainModule* m = UniMainModule();
  switch (Button.ButtonId) {
    case 4:
      ReOpenDataSets({&m->xf_menu, &m->Doctitle, &m->DocInside}, false);
      // Reopening let go of the lock: gone, or taken meanwhile from elsewhere, the bill is left.
      KeepBill();
      break;
    case 1: Billmenu->SetVisible(true); break;
    case 2: ShowPage(0); break;
    case 3: ShowPage(1); break;
    default: break;
  }
}

void TmdlSale::HideMenus() {
  Billmenu->SetVisible(false);
  RowMenu->SetVisible(false);
}

void TmdlSale::ShowPage(int page) {
  if (page == 0) {
    HideMenus();
    BillCarousel->SetActivePageIndex(0);
  } else if (page == 1) {
    BillCarousel->SetActivePageIndex(1);
  }
}

// ---- the bill menu --------------------------------------------------------------------------

namespace {

const char* const kCashList = "zvkresource.zvk_cash_List";
const char* const kRight = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_";

bool Right(TUniMainModule* m, const char* key) { return m->checkWRights(std::string(kRight) + key, true); }

// Pre-check flags compare as values: a null one differs from 0 and is not 1.
bool PrecheckNotZero(TUniMainModule* m) { return m->Doctitle.FieldByName("XF_PRINT1").Value != Variant(0); }

}  // namespace

void TmdlSale::BillmenuClick(TUniControl*, TUnimMenuItem* Item) {
  const int id = Item->MenuId();
  // Each action writes the bill: one closed, cancelled or taken elsewhere meanwhile is left instead.
  if ((id == 5 || id == 0 || id == 1 || id == 2 || id == 4) && !KeepBill()) return;
  switch (id) {
    case 5: SendToKitchen(); break;
    case 0: CardPayment(); return;
    case 1:
      if (!ChooseDiscountCard()) return;
      break;
    case 2: PrintPrecheck(); break;
    case 4: AskCancelBill(); return;
    default: HideMenus(); return;
  }
  // These wrote the bill, letting go of its lock meanwhile.
  if (KeepBill()) TellTotal();
}

void TmdlSale::SendToKitchen() {
  TUniMainModule* m = UniMainModule();
  TUniMainModule::TServicePrint report;
  bool all = false;
  std::string failure;
  try {
    all = m->ServiceBillPrn(0, -1, &report);
  } catch (const std::exception& e) {
    failure = WaiterMessage(e, "Kitchen order");
  }
  const bool nothingKnown = report.printedLines.empty() && report.routedLines.empty() && report.failedDepots.empty();
  std::string notice;
  if (!all && nothingKnown) {
    // No lines, or the departments could not be read: nothing is marked.
    if (m->DocInside.Active() && !m->DocInside.FieldByName("IDKEY").IsNull)
      notice = failure.empty() ? std::string("Error") : failure;
  } else {
    // Sent only what a printer's queue took, and what no department takes; a jammed printer's
    // lines stay new, show plain, and go with the next send. Unless every department's lines
    // were read (a print broken off half way, a department's lines unreadable), a line no
    // department took may belong to one that never printed: then only the printed lines count.
    std::string printed, routed;
    for (int k : report.printedLines) printed += (printed.empty() ? "" : ",") + std::to_string(k);
    for (int k : report.routedLines) routed += (routed.empty() ? "" : ",") + std::to_string(k);
    if (!printed.empty() || report.allRead) {
      // Lines of a bill closed elsewhere meanwhile are left as they are.
      std::string sql =
          "update dealership03 set XF_PRINT=1 where idinvoice03=:bill and XF_PRINT=0 and isgo<>2 and "
          "exists(select 1 from invoice03 i where i.idkey=:bill and i.idsave=0) and (";
      sql += printed.empty() ? "1=0" : "idkey in (" + printed + ")";
      if (report.allRead) sql += routed.empty() ? " or 1=1" : " or idkey not in (" + routed + ")";
      sql += ")";
      notice = RunBillStatement(sql, {{"bill", m->Doctitle.FieldByName("idkey").Value}});
    }
    if (notice.empty() && !report.failedDepots.empty()) notice = KitchenNotPrintedMessage(KitchenPrint::Order, report.failedDepots, report.failedPrinters);
    if (notice.empty() && !failure.empty()) notice = failure;
  }
  ReOpenDataSets({&m->DocInside}, false);
  HideMenus();
  if (!notice.empty()) ShowMessage(notice);
}

TCardAmounts CardTerminalAmounts(TUniMainModule& m) {
  TCardAmounts out;
  struct Terminal {
    const std::string& host;
    const std::string& colours;
    double& amount;
    bool& panel;
  };
  for (Terminal t : {Terminal{m.POSSetting->IP1, m.POSTerminalColor1, out.CalcPay1, out.BankP1},
                     Terminal{m.POSSetting->IP2, m.POSTerminalColor2, out.CalcPay2, out.BankP2}}) {
    t.panel = false;
    if (rtl::Trim(t.host).empty() || rtl::Trim(t.colours).empty()) continue;
    m.BankSQL.Close();
    m.BankSQL.ParamByName("IDKey").Value = m.Doctitle.FieldByName("IDKey").Value;
    m.BankSQL.ParamByName("BankMacro").AsString = " and dea.idcolor in (" + t.colours + ")";
    m.BankSQL.Open();
    const Variant amount = m.BankSQL.FieldByName("Amount").Value;
    t.amount = amount.IsNull() ? 0 : amount.AsFloat();
    t.panel = !amount.IsNull();
  }
  return out;
}

// Works out each terminal's share and hands the bill to the payment dialog when a terminal has
// something to take.
void TmdlSale::CardPayment() {
  TUniMainModule* m = UniMainModule();
  HideMenus();
  if (rtl::Trim(m->POSSetting->IP1).empty() && rtl::Trim(m->POSSetting->IP2).empty()) return;
  CardAmounts = CardTerminalAmounts(*m);
  // The dialog checks the bill again before each payment; one closed or taken elsewhere
  // meanwhile is left by this screen, found again by its key.
  const int key = m->Doctitle.FieldByName("IDKEY").AsInteger();
  ShowCardPayment(CardAmounts.CalcPay1, CardAmounts.BankP1, CardAmounts.CalcPay2, CardAmounts.BankP2,
                  [key](const char* message) {
                    if (TmdlSale* screen = OpenOn(key)) screen->LeaveGoneBill(message);
                  });
  HideMenus();
}

bool TmdlSale::ChooseDiscountCard() {
  TUniMainModule* m = UniMainModule();
  if (m->webdatabase.QueryValue("Select first 1 idkey from discountcard where idkey<>idparent and ISVALID=0").IsNull()) {
    HideMenus();
    return true;
  }
  if (!m->checkWRights(kCashList, true)) {
    HideMenus();
    return true;
  }
  if (PrecheckNotZero(m) && !Right(m, "EDITAFTERPRINTINVOICE")) return true;
  HideMenus();
  if (BillDiscount()->ShowModal() == mrBillGone) {
    LeaveGoneBill(kBillClosedElsewhereMessage);
    return false;
  }
  ReOpenDataSets({&m->DocInside}, false);
  HideMenus();
  return true;
}

void TmdlSale::PrintPrecheck() {
  TUniMainModule* m = UniMainModule();
  bool ok = Right(m, "beforebill");
  if (ok) {
    const Variant unsent =
        m->webdatabase.QueryValue("Select count(idkey) from Dealership03 a where a.isgo<>2 and a.xf_print=0 and "
                                  "a.idinvoice03=?idkey",
                                  {m->Doctitle.FieldByName("IDKEY").Value});
    if (unsent.AsInteger() > 0) ok = Right(m, "SAVEINVOICENOTPRINTED");
  }
  if (ok && PrecheckNotZero(m)) ok = Right(m, "PRINTBEFOREAGAIN");
  std::string notice;
  if (ok) {
    bool printed = false;
    try {
      printed = m->PrintReport(1, 0);
    } catch (const std::exception& e) {
      WriteLogLine(std::string("Pre-check ") + e.what());
      notice = PrecheckNotPrintedMessage(m->POSSetting->Printer1);
    }
    // A blank receipt printer is the venue's choice; a named one that did not print is news.
    if (!printed && notice.empty() && !rtl::Trim(m->POSSetting->Printer1).empty())
      notice = PrecheckNotPrintedMessage(m->POSSetting->Printer1);
  }
  HideMenus();
  if (!notice.empty()) ShowMessage(notice);
}

void TmdlSale::AskCancelBill() {
  TUniMainModule* m = UniMainModule();
  bool ok = Right(m, "cancelinvoice");
  if (ok && m->Doctitle.FieldByName("xf_print1").Value == Variant(1)) ok = Right(m, "cancelinvoiceprinted");
  if (ok) {
    // The answer comes in a request of its own: it finds the screen again by the bill it asked
    // about, never through a pointer kept from here.
    const int key = m->Doctitle.FieldByName("IDKEY").AsInteger();
    MessageDlg(m->GetLangCaption("CancelBillAsk?"), mtConfirmation, {mbYes, mbNo}, [key](int AResult) {
      if (TmdlSale* screen = OpenOn(key)) screen->CancelBillConfirmed(AResult);
    });
  }
  HideMenus();
}

TmdlSale* TmdlSale::OpenOn(int key) {
  for (TUnimForm* f : UiSession::Current().ShownForms()) {
    auto* screen = dynamic_cast<TmdlSale*>(f);
    if (!screen || screen->Closed()) continue;
    TpFIBDataSet& head = UniMainModule()->Doctitle;
    if (head.Active() && !head.FieldByName("IDKEY").IsNull && head.FieldByName("IDKEY").AsInteger() == key)
      return screen;
  }
  return nullptr;
}

void TmdlSale::CancelBillConfirmed(int AResult) {
  if (AResult != mrYes) return;
  TUniMainModule* m = UniMainModule();
  // The answer comes later: the bill may have been closed elsewhere meanwhile.
  if (!KeepBill()) return;
  bool closedElsewhere = false;
  SaveBill(1, &closedElsewhere);
  if (closedElsewhere) {
    // Nothing was cancelled: the kitchens hear nothing of it.
    LeaveGoneBill(kBillClosedElsewhereMessage);
    return;
  }
  std::string notice;
  TUniMainModule::TServicePrint report;
  try {
    m->ServiceBillPrn(3, -1, &report);
  } catch (const std::exception& e) {
    notice = WaiterMessage(e, "Cancelled bill notice:");
  }
  if (notice.empty() && !report.failedDepots.empty())
    notice = KitchenNotPrintedMessage(KitchenPrint::CancelledBill, report.failedDepots, report.failedPrinters);
  HideMenus();
  Close();
  // Shown over the map: someone must tell that kitchen.
  if (!notice.empty()) ShowMessageN(notice);
}

bool TmdlSale::SaveBill(int saveType, bool* closedElsewhere) {
  TUniMainModule* m = UniMainModule();
  std::string error;
  bool gone = false;
  try {
    if (m->Doctitle.IsEditing()) m->Doctitle.Post();
    m->SaveInvoice.ParamByName("idkey").Value = m->Doctitle.FieldByName("idkey").Value;
    m->SaveInvoice.ParamByName("idsavetype").AsInteger = saveType;
    m->SaveInvoice.ParamByName("idminus").AsInteger = 0;
    m->SaveInvoice.ExecQuery();
    // The statement saves or cancels only an open bill, and says whether it did.
    gone = m->SaveInvoice.Eof() || m->SaveInvoice.FieldByName("changed").AsInteger() != 1;
    if (!gone) {
      if (m->DocTr.Active()) m->DocTr.Commit();
      return true;
    }
    WriteLogLine("Bill " + m->Doctitle.FieldByName("idkey").AsString() + " not " +
                 (saveType == 1 ? "cancelled" : "saved") + ": it was no longer open");
  } catch (const fbdata::ERowVanished& e) {
    // The header's own post found the bill closed.
    WriteLogLine(std::string("Bill not saved: ") + e.what());
    gone = true;
  } catch (const std::exception& e) {
    error = WaiterMessage(e, "Bill not saved:");
  }
  try {
    if (m->DocTr.Active()) m->DocTr.Rollback();
  } catch (const std::exception&) {
    // Only a lost connection fails a rollback, and the transaction goes with it.
  }
  if (gone && m->Doctitle.IsEditing()) m->Doctitle.Cancel();
  if (closedElsewhere) *closedElsewhere = gone;
  if (gone && !closedElsewhere) error = kBillClosedElsewhereMessage;
  if (!error.empty()) ShowMessageN(error);
  return false;
}

// ---- closing -------------------------------------------------------------------------------

void TmdlSale::UnimFormClose(TUniControl*, TCloseAction&) {
  TUniMainModule* m = UniMainModule();
  const int key = m->Doctitle.Active() ? m->Doctitle.FieldByName("IDKey").AsInteger() : 0;
  // A real key (never -1) also tells the module that nobody edits the bill any more.
  m->LockRecord(key == -1 ? 0 : key, true);
  mdlTables()->UpdateTables();
  mdlTables()->Show();
}

void TmdlSale::UnimFormDestroy(TUniControl*) { TreeClear(mgroup); }

void TmdlSale::LeaveGoneBill(const char* message) {
  Close();
  ShowMessageN(message);
}

bool TmdlSale::KeepBill() {
  switch (UniMainModule()->KeepShownBill()) {
    case TUniMainModule::TShownBill::Kept: return true;
    case TUniMainModule::TShownBill::ClosedElsewhere: LeaveGoneBill(kBillClosedElsewhereMessage); break;
    case TUniMainModule::TShownBill::HeldElsewhere: LeaveGoneBill(kBillLockedMessage); break;
  }
  return false;
}

void TmdlSale::TellTotal() {
  const std::string notice = UniMainModule()->TakeTotalNotice();
  if (!notice.empty()) ShowMessageN(notice);
}

// ---- menu items and bill lines -------------------------------------------------------------

void TmdlSale::mGridClick(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  TpFIBDataSet& menu = m->xf_menu;
  TpFIBDataSet& lines = m->DocInside;
  if (menu.FieldByName("IDKey").IsNull) return;
  // A dish never goes on no bill.
  if (!m->Doctitle.Active() || m->Doctitle.FieldByName("IDKEY").IsNull) return;
  if (menu.FieldByName("xf_Stop").Value == Variant(-1)) return;
  // Nor on a bill this phone no longer holds.
  if (!KeepBill()) return;
  UnimBillrow()->UnimBitBtn3->SetVisible(false);
  lines.Append();
  FillLineFromMenuItem(lines, menu);
  if (m->POSSetting->ShowDialog) {
    if (UnimBillrow()->ShowModal() == mrBillGone) {
      LeaveGoneBill(kBillClosedElsewhereMessage);
      return;
    }
  } else {
    if (!CurrentBillStillOpen()) {
      lines.Cancel();
      LeaveGoneBill(kBillClosedElsewhereMessage);
      return;
    }
    std::string error;
    try {
      lines.Post();
    } catch (const std::exception& e) {
      error = WaiterMessage(e, "Line not saved:");
    }
    if (!error.empty() && lines.IsEditing()) {
      // The waiter saw it fail: it must not be stored by the next tap's append.
      lines.Cancel();
      ShowMessage(error);
      return;
    }
    // Otherwise the line is stored, and only what followed it failed (logged).
  }
  if (!KeepBill()) return;
  TellTotal();
  menu.ReopenLocate("IDKEY");
}

void TmdlSale::FillLineFromMenuItem(TpFIBDataSet& line, TpFIBDataSet& item) {
  if (item.FieldByName("xf_Stop").Value == Variant(-1)) {
    if (line.State() != fbdata::TDataSetState::dsBrowse) line.Cancel();
    return;
  }
  if (!line.IsEditing()) line.Append();
  CopyFieldValues(item, line, "IDKEY", false);
  TUniMainModule* m = UniMainModule();
  line.FieldByName("Isgo").Value = m->Doctitle.FieldByName("IDSave").Value;
  line.FieldByName("IDScheme").AsInteger = 0;
  line.FieldByName("QuantityBack").AsInteger = 0;
  line.FieldByName("IDSCALE").Value = item.FieldByName("IDSCALE").Value;
  const Variant price = item.FieldByName("SALEPRICE").Value;
  for (const char* f : {"SALEPRICE", "SALEPRICEEXPECT", "SALEPRICEDOC"}) line.FieldByName(f).Value = price;
  if (line.FieldByName("CostPrice").IsNull) line.FieldByName("CostPrice").AsInteger = 0;
  if (line.FieldByName("SalePrice").IsNull) line.FieldByName("SalePrice").AsInteger = 0;
  for (const char* f : {"QUANTITYFACTOR", "QUANTITYBOX", "QUANTITY"}) {
    const Variant v = line.FieldByName(f).Value;
    if (v.IsNull() || Variant::Compare(v, Variant(0)) <= 0) line.FieldByName(f).AsInteger = 1;
  }
  if (Variant::Compare(line.FieldByName("SalePriceDiscount").Value, Variant(0)) > 0)
    line.FieldByName("CCOL2").AsString = "lock";
}

void TmdlSale::EditLine(bool withDelete) {
  TUnimBillrow* editor = UnimBillrow();
  editor->UnimBitBtn3->SetVisible(withDelete);
  if (editor->ShowModal() == mrBillGone) {
    LeaveGoneBill(kBillClosedElsewhereMessage);
    return;
  }
  if (KeepBill()) TellTotal();
}

void TmdlSale::bGridClick(TUniControl*) {
  if (Billmenu->Visible() || RowMenu->Visible()) {
    HideMenus();
    return;
  }
  TpFIBDataSet& lines = UniMainModule()->DocInside;
  if (!lines.Active() || lines.FieldByName("idkey").IsNull) {
    RowMenu->SetVisible(true);
    return;
  }
  if (lines.FieldByName("xf_print").Value == Variant(0)) {
    EditLine(true);
    return;
  }
  RowMenu->SetVisible(true);
}

void TmdlSale::RowMenuClick(TUniControl*, TUnimMenuItem* Item) {
  HideMenus();
  if (Item->Index() == 0) {
    EditLine(true);
  } else if (Item->Index() == 1) {
    TpFIBDataSet& lines = UniMainModule()->DocInside;
    lines.CloneCurRecord({"IDKEY"});
    lines.FieldByName("xf_print").AsInteger = 0;
    EditLine(false);
  }
}
