/*
 * Builds the main menu's picture buttons in four stacked panels, captions them from the session
 * module's language captions on each show, and shows only the panels that match the "apptype"
 * caption. Each button opens another form. The waiter buttons first check the sale right and then
 * an open shift. The stock buttons check their own right and set the document list's type. The
 * price checker opens without any check.
 */
#include "core/forms/mainmenu.h"

#include "core/appfiles.h"
#include "core/mainmodule.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "sales/bills.h"
#include "sales/tables.h"
#include "stock/doclist.h"
#include "stock/pricechecker.h"

using namespace uni;

TMainmForm* MainmForm() { return FormInstance<TMainmForm>(); }

namespace {
// The one right that both waiter buttons check, the tables button and the open-bills button.
const char* const kSaleRight = "zvkresource.qel_res_kassazvkresource.qel_res_mw_sale";
}  // namespace

TMainmForm::TMainmForm() {
  SetName("MainmForm");
  SetCloseButtonVisible(false);
  ImageList = new TUniImageList(this);
  ImageList->SetName("ImageList");
  // Loads the ten pictures glyph0.jpg to glyph9.jpg; a button's picture index is the file's
  // number, so index 5 shows glyph5.jpg.
  for (int i = 0; i < 10; ++i) ImageList->AddFromFile(GetAppDir() + "images/glyph" + std::to_string(i) + ".jpg");

  // Every panel is aligned to the top, so the panels stack in the order they are made here.
  auto panel = [this](const char* name) {
    auto* p = new TUnimContainerPanel(this);
    p->SetName(name);
    p->SetParent(this);
    p->SetAlign(alTop);
    return p;
  };
  auto button = [this](TUniControl* parent, const char* name, int picture) {
    auto* b = new TUnimBitBtn(this);
    b->SetName(name);
    b->SetParent(parent);
    b->SetImages(ImageList);
    b->SetImageIndex(picture);
    b->SetIconAlign(iaTop);
    b->SetCls("custom64Glyph");
    return b;
  };
  UnimContainerPanel1 = panel("UnimContainerPanel1");
  UnimBitBtn1 = button(UnimContainerPanel1, "UnimBitBtn1", 0);
  UnimBitBtn3 = button(UnimContainerPanel1, "UnimBitBtn3", 2);
  UnimContainerPanel2 = panel("UnimContainerPanel2");
  InvList = button(UnimContainerPanel2, "InvList", 5);
  Inv01List = button(UnimContainerPanel2, "Inv01List", 6);
  UnimContainerPanel3 = panel("UnimContainerPanel3");
  UnimBitBtn2 = button(UnimContainerPanel3, "UnimBitBtn2", 7);
  UnimBitBtn4 = button(UnimContainerPanel3, "UnimBitBtn4", 8);
  UnimContainerPanel4 = panel("UnimContainerPanel4");
  UnimBitBtn5 = button(UnimContainerPanel4, "UnimBitBtn5", 9);

  OnCreate = [this](TUniControl* s) { UnimFormCreate(s); };
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  UnimBitBtn1->OnClick = [this](TUniControl* s) { UnimBitBtn1Click(s); };
  UnimBitBtn3->OnClick = [this](TUniControl* s) { UnimBitBtn3Click(s); };
  InvList->OnClick = [this](TUniControl* s) { InvListClick(s); };
  Inv01List->OnClick = [this](TUniControl* s) { Inv01ListClick(s); };
  UnimBitBtn2->OnClick = [this](TUniControl* s) { UnimBitBtn2Click(s); };
  UnimBitBtn4->OnClick = [this](TUniControl* s) { UnimBitBtn4Click(s); };
  UnimBitBtn5->OnClick = [this](TUniControl* s) { UnimBitBtn5Click(s); };
}

void TMainmForm::UnimFormCreate(TUniControl*) {}

void TMainmForm::UnimFormShow(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  // An inactive user dataset leaves the caption empty rather than reading a field from it.
  SetCaption(m->xf_UserName.Active() ? m->xf_UserName.FieldByName("Text").AsString() : std::string());
  UnimBitBtn1->SetCaption(m->GetLangCaption("tables"));
  UnimBitBtn3->SetCaption(m->GetLangCaption("openbills"));
  InvList->SetCaption(m->GetLangCaption("inventory"));
  Inv01List->SetCaption(m->GetLangCaption("invoice01"));
  UnimBitBtn2->SetCaption(m->GetLangCaption("invoice05"));
  UnimBitBtn4->SetCaption(m->GetLangCaption("invoice04"));
  UnimBitBtn5->SetCaption(m->GetLangCaption("pricecheck"));
  // "selvora" shows only the waiter panel and "vemla" only the three stock panels; any other value
  // hides all four, leaving an empty menu.
  const std::string appType = m->GetLangCaption("apptype");
  UnimContainerPanel1->SetVisible(appType == "selvora");
  UnimContainerPanel2->SetVisible(appType == "vemla");
  UnimContainerPanel3->SetVisible(appType == "vemla");
  UnimContainerPanel4->SetVisible(appType == "vemla");
}

bool TMainmForm::ShiftOpen() {
  TUniMainModule* m = UniMainModule();
  // The cash journal's answer: 0 lets the user in; -1, 1 and 2 show their message and refuse; any
  // other value refuses without a message.
  switch (m->CheckCashJornal("IDCLOSE").AsInteger()) {
    case 0: return true;
    case -1: ShowMessage("Error"); return false;
    case 1: ShowMessage(m->GetLangCaption("opensaleshiftistoolong")); return false;
    case 2: ShowMessage(m->GetLangCaption("opensaleshiftnotfound")); return false;
    default: return false;
  }
}

void TMainmForm::UnimBitBtn1Click(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  // The right is checked before the shift, so a user without the right never reaches the shift
  // query.
  if (!m->checkWRights(kSaleRight, true)) return;
  if (!ShiftOpen()) return;
  mdlTables()->UpdateTables();
  mdlTables()->Show();
}

void TMainmForm::UnimBitBtn3Click(TUniControl*) {
  TUniMainModule* m = UniMainModule();
  if (!m->checkWRights(kSaleRight, true)) return;
  if (!ShiftOpen()) return;
  // Active bills are reopened before the form shows; the caption is set only when it differs.
  ReOpenActiveBills();
  const std::string caption = m->GetLangCaption("openbills");
  if (mdlBills()->Caption() != caption) mdlBills()->SetCaption(caption);
  mdlBills()->Show();
}

void TMainmForm::OpenDocList(const char* right, int DocType) {
  if (!UniMainModule()->checkWRights(right, true)) return;
  // The type is set before Show, so the list opens on that type's documents.
  mdlDocList()->SetDocType(DocType);
  mdlDocList()->Show();
}

// Document types: stock 0, invoice01 4, invoice05 1, invoice04 2.
void TMainmForm::InvListClick(TUniControl*) { OpenDocList("zvkresource.zvk_invoiceinv", 0); }
void TMainmForm::Inv01ListClick(TUniControl*) { OpenDocList("zvkresource.zvk_invoice01", 4); }
void TMainmForm::UnimBitBtn2Click(TUniControl*) { OpenDocList("zvkresource.zvk_invoice05", 1); }
void TMainmForm::UnimBitBtn4Click(TUniControl*) { OpenDocList("zvkresource.zvk_invoice04", 2); }
void TMainmForm::UnimBitBtn5Click(TUniControl*) {
  // The price checker needs no right and no open shift; it is refreshed before it is shown.
  mdlPriceChecker()->UpdateThisForm();
  mdlPriceChecker()->Show();
}
