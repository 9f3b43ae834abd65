/*
 * Builds and serves the hall map: one tab per hall holding a scroll box, and on it one 80-pixel
 * button per table. UpdateTables reopens the halls and tables datasets, finds or makes each hall's
 * tab by the hall's key, finds or makes each table's button by the table's key, and styles it from
 * the current row of xf_tables. A table tap reads that table's bill, checks the owner right, asks
 * for a chair when the table has several places, then probes the lock and opens the bill on the
 * order screen.
 */
#include "sales/tables.h"

#include <cmath>

#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/uisession.h"
#include "sales/chiar.h"
#include "sales/sale.h"

using namespace uni;
using fbdata::Variant;

TmdlTables* mdlTables() { return FormInstance<TmdlTables>(); }

namespace {
const char* const kNotOwnerRight = "zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_NOTOWNERTABLE";
const char* const kHallBoxPrefix = "HallScr";
constexpr int kTableSize = 80;

bool Positive(const Variant& v) { return Variant::Compare(v, Variant(0)) > 0; }
}  // namespace

std::string BadgeSumText(const Variant& amount) {
  // Rounding and nearbyint turn the amount into whole cents so that float error cannot leave 0.29
  // as 28.999 cents. For example, 125.5 gives 12550 cents, which prints as "125" then ".5"; -0.05
  // gives "-", "0", ".0", "5".
  const long double cents = std::nearbyint(fbdata::RoundTo(amount.AsExtended(), -2) * 100.0L);
  long long c = static_cast<long long>(cents);
  std::string text;
  if (c < 0) {
    text = "-";
    c = -c;
  }
  text += std::to_string(c / 100);
  // The trailing zero of the cents is dropped, but a leading zero is kept: 50 cents prints as
  // ".5", 5 cents as ".05".
  if (int frac = static_cast<int>(c % 100); frac != 0) {
    text += '.';
    text += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) text += static_cast<char>('0' + frac % 10);
  }
  return text;
}

TmdlTables::TmdlTables() {
  SetName("mdlTables");
  Halls = new TUnimTabPanel(this);
  Halls->SetName("Halls");
  Halls->SetParent(this);
  Halls->SetAlign(alClient);
  Halls->OnChange = [this](TUniControl* s) { HallsChange(s); };
  UniScreenMask1 = new TUniScreenMask(this);
  UniScreenMask1->SetName("UniScreenMask1");
  UniScreenMask1->SetDisplayMessage(UniMainModule()->GetLangCaption("Wait"));
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
}

void TmdlTables::UnimFormShow(TUniControl*) {}

bool TmdlTables::FindHall(TUnimTabPanel* AParent, int APage, int ATag) {
  // A page index outside 0..PageCount-1 counts as not found rather than being passed on to
  // Pages().
  if (APage < 0 || APage > AParent->PageCount() - 1) return false;
  return AParent->Pages(APage)->FindComponent(kHallBoxPrefix + std::to_string(ATag)) != nullptr;
}

TUnimScrollBox* TmdlTables::AddHall(TUnimTabPanel* AParent, int APage, int ATag, const std::string& ACaption) {
  const std::string boxName = kHallBoxPrefix + std::to_string(ATag);
  // An existing page returns its box, or null when that page holds no box for ATag. A negative
  // page returns null. Only an index past the last page makes a new tab, with a 35-pixel label
  // along its bottom.
  if (APage <= AParent->PageCount() - 1) {
    if (APage < 0) return nullptr;
    return dynamic_cast<TUnimScrollBox*>(AParent->Pages(APage)->FindComponent(boxName));
  }
  auto* sheet = new TUnimTabSheet(AParent);
  sheet->SetParent(AParent);
  sheet->SetCaption(ACaption);
  sheet->SetTag(ATag);
  auto* bottom = new TUnimLabel(sheet);
  bottom->SetParent(sheet);
  bottom->SetAlign(alBottom);
  bottom->SetHeight(35);
  auto* box = new TUnimScrollBox(sheet);
  box->SetName(boxName);
  box->SetParent(sheet);
  box->SetLeft(0);
  box->SetTop(0);
  return box;
}

TUnimBitBtn* TmdlTables::AddElement(TUnimScrollBox* AParent, int IDKey, const std::string& Text, int X, int Y) {
  TUnimBitBtn* found = nullptr;
  // When several buttons share the key, the last one matched wins. A found button keeps its old
  // caption and position; only a new one takes Text, X and Y.
  for (TUniControl* c : AParent->Components())
    if (auto* b = dynamic_cast<TUnimBitBtn*>(c); b && b->Tag() == IDKey) found = b;
  if (found) return found;
  auto* b = new TUnimBitBtn(AParent);
  b->SetParent(AParent);
  b->SetName("Table" + std::to_string(IDKey));
  b->SetWidth(kTableSize);
  b->SetHeight(kTableSize);
  b->SetCaption(Text);
  b->SetLeft(X);
  b->SetTop(Y);
  b->SetTag(IDKey);
  b->OnClick = [this](TUniControl* s) { TableClick(s); };
  return b;
}

void TmdlTables::SetButtonState(TUnimBitBtn* button) {
  fbdata::TpFIBDataSet& t = UniMainModule()->xf_tables;
  const Variant amount = t.FieldByName("SaleAmount").Value;
  // A positive sum means an open bill. Green marks a positive XF_PRINT1, the printed pre-check,
  // and red marks the rest; the badge joins the sum with the bill's user name.
  if (Positive(amount)) {
    button->SetFontBold(true);
    button->SetFontColor(Positive(t.FieldByName("XF_PRINT1").Value) ? "#008000" : "#FF0000");
    button->SetBadgeText(BadgeSumText(amount) + " " + t.FieldByName("Username").AsString());
  } else {
    button->SetFontBold(false);
    button->SetFontColor("#000000");
    button->SetBadgeText("");
    // A caption sends itself even when unchanged: an unchanged map goes out as nothing.
    const std::string text = t.FieldByName("TEXT").AsString();
    if (button->Caption() != text) button->SetCaption(text);
  }
}

int TmdlTables::HallPage(int ATag) {
  // This is a linear scan over all tabs, so the first tab holding the hall's box wins.
  for (int p = 0; p < Halls->PageCount(); ++p)
    if (FindHall(Halls, p, ATag)) return p;
  return -1;
}

void TmdlTables::UpdateTables() {
  TUniMainModule* m = UniMainModule();
  m->PrepareTables();
  if (!ReOpenDataSets({&m->xf_halls, &m->xf_tables}, false)) {
    ShowMessageN("Can not open halls ");
  } else {
    // Tabs are found by their hall's key, not by position: halls may come back in another order,
    // hidden from this terminal or with a new one in front, and each keeps its own tab.
    fbdata::TpFIBDataSet& halls = m->xf_halls;
    fbdata::TpFIBDataSet& tables = m->xf_tables;
    for (halls.First(); !halls.Eof(); halls.Next()) {
      const int hall = halls.FieldByName("IDKEY").AsInteger();
      int page = HallPage(hall);
      const bool found = page >= 0;
      // An unknown hall gets an index one past the last tab, which makes AddHall create its tab.
      if (!found) page = Halls->PageCount();
      TUnimScrollBox* box = AddHall(Halls, page, hall, halls.FieldByName("TEXT").AsString());
      if (!found) {
        // The new box's setup sits between BeginUpdate and EndUpdate, so it is applied as one
        // change. Boxes that already exist are left untouched.
        box->BeginUpdate();
        box->SetScrollIndicators(true);
      }
      // Each hall walks every row that xf_tables holds at this point, and each row's button is
      // restyled from that row.
      for (tables.First(); !tables.Eof(); tables.Next()) {
        TUnimBitBtn* button = AddElement(box, tables.FieldByName("idkey").AsInteger(), tables.FieldByName("Text").AsString(),
                                         tables.FieldByName("TabLeft").AsInteger(), tables.FieldByName("TabTop").AsInteger());
        SetButtonState(button);
      }
      if (!found) {
        box->SetAlign(alClient);
        box->SetScrollIndicators(true);
        box->SetScrollDirections(true, true);
        box->EndUpdate();
      }
    }
  }
  // After every rebuild the first tab is shown, and the form caption follows it. The caption is
  // only set when it differs.
  if (Halls->PageCount() > 0 && Halls->ActivePageIndex() != 0) Halls->SetActivePageIndex(0);
  if (TUnimTabSheet* page = Halls->ActivePage(); page && Caption() != page->Caption()) SetCaption(page->Caption());
  ReOpenDataSets({&m->xf_halls}, false);
}

void TmdlTables::HallsChange(TUniControl*) {
  if (TUnimTabSheet* page = Halls->ActivePage(); page && Caption() != page->Caption()) SetCaption(page->Caption());
}

void TmdlTables::TableClick(TUniControl* Sender) {
  auto* button = dynamic_cast<TUnimBitBtn*>(Sender);
  // Only buttons owned by a hall's scroll box are table buttons; any other sender is ignored.
  if (!button || !dynamic_cast<TUnimScrollBox*>(button->Owner())) return;
  TUniMainModule* m = UniMainModule();
  const int table = button->Tag();
  int chair = -1;
  fbdata::TpFIBDataSet& t = m->xf_table;
  t.ParamByName("IDCashJornal").Value = m->xc_cashjornal.FieldByName("idkey").Value();
  t.ParamByName("IDKey").AsInteger = table;
  ReOpenDataSets({&t}, false);
  // The bill's owner against the waiter, Latin letters in any case: the right is a table right.
  const std::string owner = t.FieldByName("USERNAME").AsString();
  // An empty owner means no bill holder. A different owner, compared without regard to case, needs
  // the not-owner right, and a refusal ends the tap.
  if (!owner.empty() && !rtl::SameText(owner, m->xf_UserName.FieldByName("TEXT").AsString()) &&
      !m->checkWRights(kNotOwnerRight, true))
    return;
  // With more than one place, the waiter picks a chair. Cancelling the chooser ends the tap, and
  // the chair is taken from the chosen row. With one place the chair stays -1.
  if (Variant::Compare(t.FieldByName("places").Value, Variant(1)) > 0) {
    TmdlChiar* chooser = mdlChiar();
    chooser->SetCaption(button->Caption());
    fbdata::TpFIBDataSet& chairs = m->ChiarSQL;
    chairs.ParamByName("idtable").AsInteger = table;
    chairs.ParamByName("idcashjornal").Value = m->xc_cashjornal.FieldByName("idkey").Value();
    chairs.ParamByName("idlang").AsInteger = m->POSSetting->CurrentLang;
    ReOpenDataSets({&chairs}, false);
    if (chooser->ShowModal() != mrOk) return;
    chair = chairs.FieldByName("IDCHAIR").AsInteger();
  }
  // Key -3 opens the bill by table and chair. Both a failed lock probe and a failed opening show
  // the same lock message.
  if (!m->CheckLockBill(-3, table, chair) || !mdlSale()->OpenBill(-3, table, chair)) {
    ShowMessageN(kBillLockedMessage);
    return;
  }
  mdlSale()->Show();
}
