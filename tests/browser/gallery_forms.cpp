// The gallery the browser tests drive: test-only forms that place every control kind of the web
// form layer and wire its events to labels the tests read. It runs the product's start-up, server
// module and main body, like ewaiter_browser_forms; its port comes from the settings file beside it.
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/application.h"
#include "app/servermodule.h"
#include "platform/data/fib.h"
#include "platform/data/testdb.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/form.h"
#include "platform/web/ui/inputs.h"
#include "platform/web/ui/lists.h"
#include "platform/web/ui/pictures.h"
#include "platform/web/ui/servermodule.h"
#include "platform/web/ui/uisession.h"

using namespace uni;

namespace {

// Folder the picture files are loaded from; every use adds a slash and a file name after it, so
// the value must not end in a slash.
const std::string kPictures = GALLERY_PICTURES;

// Creates a control with separate owner and parent. The owner (the form, in almost every call
// here) is what FindComponent and Components search and what the control lives under. The parent
// (often a panel, field set or page) is where it is laid out.
template <class C>
C* Make(TUniControl* owner, TUniControl* parent, const char* name) {
  auto* c = new C(owner);
  c->SetParent(parent);
  c->SetName(name);
  return c;
}

// Every number a label shows goes through this one formatter, so the texts the tests compare have
// a single number format.
std::string Num(double v) { return DotNumberText(v); }


// ---- inputs: number edits, memo, date pickers, select, in a field set ----

class TGalleryInputs : public TUnimForm {
 public:
  // A form of plain inputs: each control starts with a known value, and the Read button writes
  // them all into Info in one line for the tests to compare.
  TGalleryInputs() {
    SetCaption("Поля");
    Info = Make<TUnimLabel>(this, this, "Info");
    Info->SetAlign(alTop);
    auto* set = Make<TUnimFieldSet>(this, this, "Fields");
    set->SetAlign(alTop);
    set->SetTitle("Поля <вводу>");
    Qty = Make<TUnimNumberEdit>(this, set, "Qty");
    Qty->SetFieldLabel("К-сть");
    Qty->SetDecimals(2);
    Qty->SetInputType("any");
    Qty->SetInputMode("decimal");
    // A fractional start value, so the two decimals and the decimal input mode are exercised from
    // the first read.
    Qty->SetValue(1.5);
    // Enter saves, as the stock line editor's quantity field does: the typed number is there.
    Qty->OnKeyUp = [this](TUniControl*, int key) {
      if (key == 13) Info->SetCaption("Enter " + Num(Qty->Value()));
    };
    Price = Make<TUnimNumberEdit>(this, set, "Price");
    Price->SetFieldLabel("Ціна");
    Price->SetValue(10);
    Log = Make<TUnimMemo>(this, set, "Log");
    Log->SetFieldLabel("Журнал");
    Log->Lines().Add("перший");
    Date1 = Make<TUnimDatePicker>(this, set, "Date1");
    Date1->SetFieldLabel("Дата");
    Date1->SetDateFormat("dd.MM.yyyy");
    Date1->SetDate(rtl::EncodeDate(2026, 12, 14));
    Date1->OnChange = [this](TUniControl*) {
      // The label uses its own yyyy-MM-dd format, not the picker's dd.MM.yyyy display format. The
      // text stays the same whatever display format a picker has.
      Info->SetCaption("Дата: " + FormatPickerDate("yyyy-MM-dd", Date1->Date()));
    };
    Date2 = Make<TUnimDatePicker>(this, set, "Date2");
    Date2->SetFieldLabel("Дата 2");
    // A second display format with slashes, so the tests cover both separators; both pickers are
    // read back in the same yyyy-MM-dd form.
    Date2->SetDateFormat("dd/MM/yyyy");
    Date2->SetDate(rtl::EncodeDate(2026, 1, 5));
    Mode = Make<TUnimSelect>(this, set, "Mode");
    Mode->SetFieldLabel("FONTVIEW");
    Mode->Items().Add("Normal");
    Mode->Items().Add("Big");
    Mode->SetItemIndex(0);

    // Centred on the screen by its left and top, as the login form centres its tab panel.
    auto* stamp = Make<TUnimPanel>(this, this, "Stamp");
    stamp->SetWidth(120);
    stamp->SetHeight(40);
    auto* stampText = Make<TUnimLabel>(this, stamp, "StampText");
    stampText->SetCaption("<b>По центру</b>");
    // Rounds half away from zero. A 375x667 screen gives left lround(187.5 - 60) = 128 and top
    // lround(333.5 - 20) = 314.
    OnScreenResize = [stamp](TUniControl*, int w, int h) {
      stamp->SetLeft(static_cast<int>(std::lround(w / 2.0 - stamp->Width() / 2.0)));
      stamp->SetTop(static_cast<int>(std::lround(h / 2.0 - stamp->Height() / 2.0)));
    };

    auto* bar = Make<TUnimContainerPanel>(this, this, "Bar");
    bar->SetAlign(alBottom);
    bar->SetHeight(41);
    auto* read = Make<TUnimBitBtn>(this, bar, "Read");
    read->SetCaption("Прочитати");
    read->SetUI("action");
    read->OnClick = [this](TUniControl*) {
      // Lines()[0] is the newest line once AddLine has run, because AddLine inserts at the top.
      // After two taps the memo holds 3 lines and the first is "крок 2".
      Info->SetCaption("К-сть " + Num(Qty->Value()) + "; ціна " + Num(Price->Value()) + "; рядків " +
                       std::to_string(Log->Lines().Count()) + "; " + Log->Lines()[0] + "; дата " +
                       FormatPickerDate("yyyy-MM-dd", Date1->Date()) + "; дата2 " +
                       FormatPickerDate("yyyy-MM-dd", Date2->Date()) + "; режим " +
                       std::to_string(Mode->ItemIndex()));
    };
    auto* add = Make<TUnimBitBtn>(this, bar, "AddLine");
    add->SetCaption("Рядок");
    // Pre-increment, so the first tap inserts "крок 1", not "крок 0".
    add->OnClick = [this](TUniControl*) { Log->Lines().Insert(0, "крок " + std::to_string(++steps_)); };
    // A date set by the server raises no change event.
    auto* today = Make<TUnimBitBtn>(this, bar, "SetDate");
    today->SetCaption("2027");
    today->OnClick = [this](TUniControl*) { Date1->SetDate(rtl::EncodeDate(2027, 1, 2)); };
    auto* back = Make<TUnimBitBtn>(this, bar, "Back");
    back->SetCaption("Назад");
    // Close only this form; the form that showed it stays beneath.
    back->OnClick = [this](TUniControl*) { Close(); };
  }

 private:
  TUnimLabel* Info;
  TUnimNumberEdit* Qty;
  TUnimNumberEdit* Price;
  TUnimMemo* Log;
  TUnimDatePicker* Date1;
  TUnimDatePicker* Date2;
  TUnimSelect* Mode;
  int steps_ = 0;
};

// ---- lists: carousel, nested list, menus, title buttons ----

class TGalleryLists : public TUnimForm {
 public:
  // Title buttons are added in the order 4, 0, 1, 2, 3 on purpose. The handler below switches on
  // ButtonId, not position, so a mix-up between the two shows in the label. Id 0 falls to the
  // default case and changes nothing.
  TGalleryLists() {
    SetCaption("Списки");
    AddTitleButton(4, "", "refresh");
    AddTitleButton(0, "", "arrow_down");
    AddTitleButton(1, "", "organize");
    AddTitleButton(2, "", "arrow_left");
    AddTitleButton(3, "", "arrow_right");
    Info = Make<TUnimLabel>(this, this, "Info");
    Info->SetAlign(alTop);
    Pages = Make<TUnimCarousel>(this, this, "Pages");
    Pages->SetAlign(alClient);
    auto* menuPage = Make<TUnimCarouselPage>(this, Pages, "MenuPage");
    // A hidden page keeps its index: the pages after it count it.
    Make<TUnimCarouselPage>(this, Pages, "HiddenPage")->SetVisible(false);
    auto* billPage = Make<TUnimCarouselPage>(this, Pages, "BillPage");
    // Index 2 is BillPage, because the hidden page before it still takes index 1.
    Pages->SetActivePageIndex(2);
    Pages->OnChange = [this](TUniControl*) {
      Info->SetCaption("Сторінка " + std::to_string(Pages->ActivePageIndex()));
    };

    Groups = Make<TUnimNestedList>(this, menuPage, "Groups");
    Groups->SetAlign(alClient);
    auto& n = Groups->Items();
    // Each node's Data points into keys_. That is a member array, so the pointers stay valid as
    // long as the form does. The leaf handler reads them back: a tap on Кава gives "Група Кава
    // 11".
    auto* drinks = n.AddChild(nullptr, "Напої", &keys_[0]);
    n.AddChild(drinks, "Кава", &keys_[1]);
    n.AddChild(drinks, "Чай <зелений>", &keys_[2]);
    n.AddChild(nullptr, "Десерти", &keys_[3]);
    auto* kitchen = n.AddChild(nullptr, "Кухня", &keys_[4]);
    auto* soups = n.AddChild(kitchen, "Супи", &keys_[5]);
    n.AddChild(soups, "Борщ", &keys_[6]);
    Groups->OnLeafClick = [this](TUniControl*) {
      TUniTreeNode* s = Groups->Selected();
      // The deepest group is slow to open: the tree's own mask shows meanwhile.
      if (s && s->Level() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(900));
      // Selected can be null, and then the label reads "Без групи" instead of dereferencing Data.
      Info->SetCaption(s ? "Група " + s->Text() + " " + std::to_string(*static_cast<int*>(s->Data)) : "Без групи");
    };
    // This mask is owned by the form but attached to and drawn over the tree only. The rest of the
    // form stays uncovered while the tree's slow request runs.
    auto* mask = new TUniScreenMask(this);
    mask->SetDisplayMessage("Зачекайте будь ласка");
    mask->SetAttachedControl(Groups);
    mask->SetTargetControl(Groups);
    // A fixed 23 px strip at the bottom of the menu page, so the tree does not run to the page
    // edge.
    auto* bottom = Make<TUnimLabel>(this, menuPage, "MenuDiv");
    bottom->SetAlign(alBottom);
    bottom->SetHeight(23);

    auto* frame = Make<TUniFrame>(this, billPage, "BillFrame");
    frame->SetAlign(alClient);
    auto* state = Make<TUnimBitBtn>(this, frame, "MenuState");
    state->SetAlign(alTop);
    state->SetCaption("Стан меню");
    // Reports the Visible state of both menus, as the server sees it, so a test can check that a
    // menu closed on the browser side is also closed here.
    state->OnClick = [this](TUniControl*) {
      Info->SetCaption(std::string("Меню ") + (BillMenu->Visible() ? "так" : "ні") + " " +
                       (RowMenu->Visible() ? "так" : "ні"));
    };
    auto* row = Make<TUnimBitBtn>(this, frame, "ShowRowMenu");
    row->SetAlign(alTop);
    row->SetCaption("Меню рядка");
    row->OnClick = [this](TUniControl*) { RowMenu->SetVisible(true); };

    // The image indexes used by the bill menu: 0 refresh, 1 add, 2 delete.
    auto* icons = new TUniNativeImageList(this);
    icons->Add("refresh");
    icons->Add("add");
    icons->Add("delete");
    BillMenu = Make<TUnimMenu>(this, this, "BillMenu");
    BillMenu->SetSide(msBottom);
    BillMenu->SetImages(icons);
    BillMenu->SetVisible(false);
    // The second argument of Add is the item's MenuId, and it differs from its position. The label
    // prints both, so a test can tell them apart. Оплата is added hidden with id 0, between Друк
    // and Знижка.
    BillMenu->Add("Друк ", 5)->SetImageIndex(0);
    BillMenu->Add("Оплата", 0)->SetVisible(false);
    BillMenu->Add("Знижка ", 1)->SetImageIndex(1);
    BillMenu->Add("Скасувати", 4)->SetImageIndex(2);
    BillMenu->OnClick = [this](TUniControl*, TUnimMenuItem* item) {
      Info->SetCaption("Пункт " + std::to_string(item->MenuId()) + " на " + std::to_string(item->Index()));
      // Only Друк (id 5) leaves the menu open after a tap; every other item hides it again.
      if (item->MenuId() != 5) BillMenu->SetVisible(false);
    };
    RowMenu = Make<TUnimMenu>(this, this, "RowMenu");
    RowMenu->SetSide(msRight);
    RowMenu->SetVisible(false);
    RowMenu->Add("Змінити", 0);
    RowMenu->Add("Копіювати", 2);
    RowMenu->OnClick = [this](TUniControl*, TUnimMenuItem* item) {
      Info->SetCaption("Рядок " + std::to_string(item->Index()));
      // Any item of the row menu hides it; its label reports only the item's Index.
      RowMenu->SetVisible(false);
    };

    // Ids 1 to 4 each do one thing; id 0 (arrow_down) and any unknown id do nothing.
    OnTitleButtonClick = [this](TUniControl*, const TUnimTitleButton& b) {
      switch (b.ButtonId) {
        case 1: BillMenu->SetVisible(true); break;
        case 2: Pages->SetActivePageIndex(0); break;
        case 3: Pages->SetActivePageIndex(2); break;
        case 4: Info->SetCaption("Оновлено"); break;
        default: break;
      }
    };
  }

 private:
  TUnimLabel* Info;
  TUnimCarousel* Pages;
  TUnimNestedList* Groups;
  TUnimMenu* BillMenu;
  TUnimMenu* RowMenu;
  // Data values for the seven nodes, in the order the nodes are added above.
  int keys_[7] = {10, 11, 12, 20, 30, 31, 32};
};

// ---- data: a grid and data-aware editors on one dataset, a look-up list on another ----

void Exec(fbdata::TpFIBDatabase& db, const std::string& sql) {
  // Each statement runs in its own transaction, committed right after it. Later statements see the
  // rows of earlier ones, and nothing is left open when the call returns.
  fbdata::TpFIBTransaction tr;
  tr.DefaultDatabase = &db;
  fbdata::TpFIBQuery q;
  q.Database = &db;
  q.Transaction = &tr;
  q.SQL = sql;
  q.ExecQuery();
  tr.Commit();
}

// The gallery's own table in the process's test database, made once.
void CreateItems(fbdata::TpFIBDatabase& db) {
  // Static, so the table is made once per process even when several sessions open the data form; a
  // second create table would run against a table that already exists.
  static std::once_flag once;
  std::call_once(once, [&] {
    Exec(db,
         "create table GAL_ITEMS (IDKEY integer not null primary key, TEXT varchar(100), "
         "PRICE numeric(15,2), QTY numeric(15,3), IDDATE date, IDDEPOT integer, DESCRIPTION varchar(200))");
    Exec(db,
         "insert into GAL_ITEMS values (1, 'Кава <b>міцна</b> & solo', 12.5, 1, '2026-12-01', 1, 'перша')");
    // Rows 2 and 3 carry nulls in several columns, so the editors, the look-up select and the
    // calculated price all meet null values.
    Exec(db, "insert into GAL_ITEMS values (2, 'Чай', 8, 2.5, '2026-12-02', 2, null)");
    Exec(db, "insert into GAL_ITEMS values (3, 'Сік', 0.01, null, null, null, null)");
    // Adds rows 4 to 40, 37 of them, for 40 in all, enough for the grid to scroll. For i = 4 the
    // statement is "insert into GAL_ITEMS values (4, 'Товар 4', 4, 1, null, 1, null)".
    for (int i = 4; i <= 40; ++i)
      Exec(db, "insert into GAL_ITEMS values (" + std::to_string(i) + ", 'Товар " + std::to_string(i) + "', " +
                   std::to_string(i) + ", 1, null, 1, null)");
  });
}

// A modal editor over the grid, bound to the same data source: what it posts shows in the grid
// beneath it in the same answer.
class TGalleryRowEditor : public TUnimForm {
 public:
  // Has no data source of its own; Bind must be called before ShowModal, or the editors show
  // nothing.
  TGalleryRowEditor() {
    SetCaption("Рядок");
    SetCloseButtonVisible(false);
    Text = Make<TUnimDBEdit>(this, this, "MText");
    Text->SetFieldLabel("Назва");
    Price = Make<TUnimDBNumberEdit>(this, this, "MPrice");
    Price->SetFieldLabel("Ціна");
    Price->SetDecimals(2);
    auto* bar = Make<TUnimContainerPanel>(this, this, "MBar");
    bar->SetAlign(alBottom);
    bar->SetHeight(41);
    auto* apply = Make<TUnimBitBtn>(this, bar, "MApply");
    apply->SetCaption("Застосувати");
    apply->OnClick = [this](TUniControl*) {
      // Posts only while the dataset is in edit or insert, and leaves the dialog open. A tap with
      // nothing changed does nothing.
      if (auto* ds = Text->DataSource()->DataSet(); ds && ds->IsEditing()) ds->Post();
    };
    auto* ok = Make<TUnimBitBtn>(this, bar, "MOk");
    ok->SetCaption("OK");
    ok->SetUI("action");
    ok->SetModalResult(mrOk);
    // Posts pending edits; the button's modal result mrOk is what ends ShowModal and becomes its
    // return value.
    ok->OnClick = [this](TUniControl*) {
      if (auto* ds = Text->DataSource()->DataSet(); ds && ds->IsEditing()) ds->Post();
    };
    auto* cancel = Make<TUnimBitBtn>(this, bar, "MCancel");
    cancel->SetCaption("Скасувати");
    cancel->SetModalResult(mrCancel);
    // Throws away unposted edits; mrCancel then closes the dialog.
    cancel->OnClick = [this](TUniControl*) { Text->DataSource()->DataSet()->Cancel(); };
  }
  // Points both editors at the caller's source, so they edit the same current record the grid
  // shows. The Editor button calls it before each ShowModal.
  void Bind(fbdata::TDataSource* ds) {
    Text->SetDataSource(ds);
    Text->SetDataField("TEXT");
    Price->SetDataSource(ds);
    Price->SetDataField("PRICE");
  }

 private:
  TUnimDBEdit* Text;
  TUnimDBNumberEdit* Price;
};

class TGalleryData : public TUnimForm {
 public:
  // Sets up the database and dataset first, so the editors and grid built below can bind to
  // ItemsSource. No data is read until OnShow opens the datasets.
  TGalleryData() {
    SetCaption("Дані");
    db_.Name = "gallerydb";
    db_.DBName = fbdata::testdb::Path();
    db_.DBParams = fbdata::testdb::Params();
    // Selects run in read_ and posts in write_, the two transactions set up here.
    db_.DefaultTransaction = &read_;
    db_.DefaultUpdateTransaction = &write_;
    read_.DefaultDatabase = &db_;
    read_.TRParams = fbdata::TpFIBTransaction::ReadParams();
    write_.DefaultDatabase = &db_;
    // The database must be open before CreateItems runs its statements on it.
    db_.Open();
    CreateItems(db_);

    Items.Name = "Items";
    Items.Database = &db_;
    // The where placeholder is filled from the parameter named where. Reopen sets it to nothing
    // and Empty sets it to a clause that matches no row, each between Close and Open.
    Items.SelectSQL = "select IDKEY, TEXT, PRICE, QTY, IDDATE, IDDEPOT, DESCRIPTION from GAL_ITEMS @@where%@ order by IDKEY";
    // OLD_IDKEY is the key as it was read, so the update finds its row by the value it had before
    // any edit.
    Items.UpdateSQL =
        "update GAL_ITEMS set TEXT = :TEXT, PRICE = :PRICE, QTY = :QTY, IDDATE = :IDDATE, IDDEPOT = :IDDEPOT, "
        "DESCRIPTION = :DESCRIPTION where IDKEY = :OLD_IDKEY";
    // After a post the edited row is read again by its key, so the grid shows what the database
    // holds.
    Items.RefreshSQL =
        "select IDKEY, TEXT, PRICE, QTY, IDDATE, IDDEPOT, DESCRIPTION from GAL_ITEMS where IDKEY = :OLD_IDKEY";
    // Each post commits at once, without a separate Commit call.
    Items.AutoCommit = true;
    Items.AddCalcField("html_price", fbdata::TFieldType::ftString, 200);
    // Recomputed for each row. A null PRICE gives an empty string. Any other price gives the
    // formatted number wrapped in a red font tag, which the grid's second column shows as markup.
    Items.OnCalcFields = [](fbdata::TpFIBDataSet& ds) {
      fbdata::TField& price = ds.FN("PRICE");
      ds.FN("html_price").AsString =
          price.IsNull() ? std::string() : "<font color=\"#FF0000\">" + Num(price.AsFloat()) + "</font>";
    };
    ItemsSource.SetDataSet(&Items);
    Depots.Name = "Depots";
    Depots.Database = &db_;
    // Reads a DEPOT table that CreateItems does not make, so it must already exist in the test
    // database.
    Depots.SelectSQL = "select IDKEY, TEXT from DEPOT order by IDKEY";
    DepotsSource.SetDataSet(&Depots);

    Info = Make<TUnimLabel>(this, this, "Info");
    Info->SetAlign(alTop);
    Widths = Make<TUnimLabel>(this, this, "Widths");
    Widths->SetAlign(alTop);

    auto* set = Make<TUnimFieldSet>(this, this, "Editor");
    set->SetAlign(alTop);
    set->SetTitle("Рядок");
    // All the editors in this field set share ItemsSource, so they follow the grid's current
    // record and edit that row.
    auto* text = Make<TUnimDBEdit>(this, set, "EText");
    text->SetFieldLabel("Назва");
    text->SetDataSource(&ItemsSource);
    text->SetDataField("text");
    auto* price = Make<TUnimDBNumberEdit>(this, set, "EPrice");
    price->SetFieldLabel("Ціна");
    price->SetDecimals(2);
    price->SetInputType("any");
    price->SetInputMode("decimal");
    price->SetDataSource(&ItemsSource);
    price->SetDataField("PRICE");
    auto* date = Make<TUnimDBDatePicker>(this, set, "EDate");
    date->SetFieldLabel("iddate");
    date->SetDateFormat("dd/MM/yyyy");
    date->SetDataSource(&ItemsSource);
    date->SetDataField("IDDATE");
    auto* depot = Make<TUnimDBLookupSelect>(this, set, "EDepot");
    depot->SetFieldLabel("iddepot");
    depot->SetListSource(&DepotsSource);
    depot->SetDataSource(&ItemsSource);
    depot->SetDataField("IDDEPOT");
    // The clear button lets the depot be set back to null.
    depot->SetClearButton(true);
    auto* qty = Make<TUnimDBNumberEdit>(this, set, "EQty");
    qty->SetFieldLabel("%");
    qty->SetFieldLabelWidth(15);
    // Shows QTY but cannot change it; its label is a single character in a 15 px label width.
    qty->SetReadOnly(true);
    qty->SetDataSource(&ItemsSource);
    qty->SetDataField("QTY");
    auto* desc = Make<TUnimDBMemo>(this, set, "EDesc");
    desc->SetFieldLabel("description");
    desc->SetDataSource(&ItemsSource);
    desc->SetDataField("DESCRIPTION");

    auto* bar = Make<TUnimContainerPanel>(this, this, "Bar");
    bar->SetAlign(alBottom);
    bar->SetHeight(41);
    // Post runs only in edit or insert state; the label shows the state afterwards, which is
    // browse once a post has gone through.
    Button(bar, "Post", "Зберегти", [this] {
      if (Items.IsEditing()) Items.Post();
      Info->SetCaption("Збережено " + StateText());
    });
    Button(bar, "Cancel", "Скасувати", [this] {
      Items.Cancel();
      Info->SetCaption("Скасовано " + StateText());
    });
    Button(bar, "State", "Стан", [this] {
      Info->SetCaption(StateText() + " " + Items.FN("IDKEY").AsString() + " " + Items.FN("TEXT").AsString() +
                       " " + Items.FN("PRICE").AsString() + " " + Items.FN("IDDEPOT").AsString());
    });
    Button(bar, "Reopen", "Знову", [this] {
      // The dataset must be closed before its where parameter changes; Open then runs the select
      // with the new clause.
      Items.Close();
      Items.ParamByName("where").AsString = "";
      Items.Open();
    });
    Button(bar, "Empty", "Порожньо", [this] {
      Items.Close();
      // Opens an empty dataset. A grid click then shows "Рядок немає" instead of reading fields of
      // a row that is not there.
      Items.ParamByName("where").AsString = "where 1 = 0";
      Items.Open();
    });

    // Moves to the last row by IDKEY order, row 40 with the full table.
    Button(bar, "Last", "Останній", [this] { Items.Last(); });
    Button(bar, "Editor", "Вікно", [this] {
      // The dialog is bound to the same source as the grid. The caption shows ShowModal's result
      // together with the state the dialog left the dataset in.
      auto* dlg = FormInstance<TGalleryRowEditor>();
      dlg->Bind(&ItemsSource);
      int r = dlg->ShowModal();
      Info->SetCaption("Вікно " + std::to_string(r) + " " + StateText());
    });

    Grid = Make<TUnimDBListGrid>(this, this, "Grid");
    Grid->SetAlign(alClient);
    Grid->SetDataSource(&ItemsSource);
    Grid->SetStriped(true);
    Grid->SetRowHeight(44);
    Grid->SetShowDisclosure(true);
    // The three columns are in the order of the shares in SetWidths. The middle one shows the
    // calculated markup field, not PRICE itself.
    const char* fields[] = {"text", "HTML_PRICE", "qty"};
    const char* titles[] = {"Назва", "Ціна", "К-сть"};
    const TAlignment aligns[] = {taLeftJustify, taCenter, taRightJustify};
    for (int i = 0; i < 3; ++i) {
      auto* c = Grid->Columns().Add();
      c->FieldName = fields[i];
      c->Title.Caption = titles[i];
      c->Alignment = aligns[i];
    }
    // IsEmpty is checked first, so an empty result never reads IDKEY or TEXT.
    Grid->OnClick = [this](TUniControl*) {
      Info->SetCaption(Items.IsEmpty() ? "Рядок немає" : "Рядок " + Items.FN("IDKEY").AsString() + " " + Items.FN("TEXT").AsString());
    };
    Grid->OnDisclose = [this](TUniControl*) { Info->SetCaption("Деталі " + Items.FN("IDKEY").AsString()); };

    // The datasets open on the first show, not in the constructor: Depots first, then Items. Later
    // shows find them active and only set the widths again.
    OnShow = [this](TUniControl*) {
      if (!Depots.Active()) Depots.Open();
      if (!Items.Active()) Items.Open();
      SetWidths();
    };
    OnResize = [this](TUniControl*) { SetWidths(); };
  }

  // Closes both datasets while the database and transactions they use still exist. Members are
  // destroyed in reverse order of declaration, the sources first and db_ last.
  ~TGalleryData() override {
    Items.Close();
    Depots.Close();
  }

 private:
  // Keeps a copy of fn in the click handler, so the lambda passed in need not outlive this call.
  void Button(TUniControl* bar, const char* name, const char* caption, std::function<void()> fn) {
    auto* b = Make<TUnimBitBtn>(this, bar, name);
    b->SetCaption(caption);
    b->OnClick = [fn](TUniControl*) { fn(); };
  }

  // Shares of the grid's current width, halves to the even neighbour.
  void SetWidths() {
    const double shares[] = {0.5, 0.25, 0.15};
    std::string text = std::to_string(Grid->Width()) + ":";
    for (int i = 0; i < 3; ++i) {
      // nearbyint in the default rounding mode sends halves to the even neighbour. A grid 370 wide
      // gets 185 and then 92 for 92.5, and one 390 wide gets 195 and 98 for 97.5.
      int w = static_cast<int>(std::nearbyint(Grid->Width() * shares[i]));
      Grid->Columns()[i]->Width = w;
      text += " " + std::to_string(w);
    }
    Widths->SetCaption(text);
    // Column titles only when the phone lies sideways, as on the order screen's menu grid.
    if (Width() > Height()) Grid->Options().Include(dgTitles);
    else Grid->Options().Exclude(dgTitles);
  }

  // Edit, insert and browse have names. Every other state, an inactive dataset among them, is
  // reported as "closed".
  std::string StateText() const {
    switch (Items.State()) {
      case fbdata::TDataSetState::dsEdit: return "edit";
      case fbdata::TDataSetState::dsInsert: return "insert";
      case fbdata::TDataSetState::dsBrowse: return "browse";
      default: return "closed";
    }
  }

  fbdata::TpFIBDatabase db_;
  fbdata::TpFIBTransaction read_, write_;
  fbdata::TpFIBDataSet Items, Depots;
  fbdata::TDataSource ItemsSource, DepotsSource;
  TUnimLabel* Info;
  TUnimLabel* Widths;
  TUnimDBListGrid* Grid;
};

void ShowData() { FormInstance<TGalleryData>()->Show(); }

// ---- a keyboard-wedge scanner: a search field that wants Enter only, a modal quantity ----

// The quantity of one scan, prefilled as a stock count is; Enter takes it.
class TGalleryQty : public TUnimForm {
 public:
  // A one-field dialog: the quantity starts at 48 and Enter both stores it and closes the form.
  TGalleryQty() {
    SetCaption("Кількість");
    SetCloseButtonVisible(false);
    Qty = Make<TUnimNumberEdit>(this, this, "ScanQty");
    Qty->SetAlign(alTop);
    Qty->SetFieldLabel("К-сть");
    Qty->SetDecimals(2);
    Qty->SetInputType("any");
    Qty->SetValue(48);
    // Only Enter is sent to the server, and the handler below ignores the key code it gets,
    // relying on this filter.
    Qty->SetKeyUpKeys({13});
    Qty->OnKeyUp = [this](TUniControl*, int) {
      // Taken may be null, and then the value is not stored. The dialog still closes through
      // SetModalResult.
      if (Taken) *Taken = Qty->Value();
      SetModalResult(mrOk);
    };
    // Focus starts in the quantity, so a scanner's Enter lands there without a tap.
    SetActiveControl(Qty);
  }
  // Points at a local variable of the caller, so it is valid only while the caller waits in
  // ShowModal.
  double* Taken = nullptr;

 private:
  TUnimNumberEdit* Qty;
};

// Each Enter in the field is one scan: a short search, then the code (and its quantity) joins the
// list and the field is cleared and focused again. The field is read-only but while it has the
// focus, as the goods search field is, so a key that lands before its enter event is answered
// would be lost.
class TGalleryScan : public TUnimForm {
 public:
  TGalleryScan() {
    SetCaption("Сканер");
    Scans = Make<TUnimLabel>(this, this, "Scans");
    Scans->SetAlign(alTop);
    Keys = Make<TUnimLabel>(this, this, "ScanKeys");
    Keys->SetAlign(alTop);
    Code = Make<TUnimEdit>(this, this, "ScanCode");
    Code->SetAlign(alTop);
    Code->SetFieldLabel("Код");
    Code->SetReadOnly(true);
    Code->SetKeyUpKeys({13});
    // The field is editable only while it has the focus and turns read-only again when it loses
    // it.
    Code->OnEnter = [this](TUniControl*) { Code->SetReadOnly(false); };
    Code->OnExit = [this](TUniControl*) { Code->SetReadOnly(true); };
    Code->OnKeyUp = [this](TUniControl*, int key) { Scan(key); };
    auto* bar = Make<TUnimContainerPanel>(this, this, "ScanBar");
    bar->SetAlign(alBottom);
    bar->SetHeight(41);
    auto* dialog = Make<TUnimBitBtn>(this, bar, "ScanDialog");
    dialog->SetCaption("Діалог");
    // Toggles whether each scan asks for a quantity; the caption shows the current choice.
    dialog->OnClick = [this, dialog](TUniControl*) {
      dialog_ = !dialog_;
      dialog->SetCaption(dialog_ ? "Діалог так" : "Діалог");
    };
    auto* back = Make<TUnimBitBtn>(this, bar, "ScanBack");
    back->SetCaption("Назад");
    back->OnClick = [this](TUniControl*) { Close(); };
    SetActiveControl(Code);
  }

 private:
  // Runs for each Enter. It trims the code and logs the key code, then waits a short time in place
  // of a search. It clears the field, optionally asks for a quantity, adds the entry to the list
  // and focuses the field again. With the dialog on, scanning 123 and then 456 gives "123 456="
  // followed by the quantity.
  void Scan(int key) {
    const std::string code = rtl::Trim(Code->Text());
    keys_ += std::to_string(key) + " ";
    Keys->SetCaption(keys_);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Cleared before any dialog opens, so the field is already empty when the quantity form takes
    // the focus.
    Code->Clear();
    std::string entry = code;
    if (dialog_) {
      double qty = 0;
      auto* q = FormInstance<TGalleryQty>();
      q->Taken = &qty;
      q->ShowModal();
      entry += "=" + Num(qty);
    }
    list_ += (list_.empty() ? "" : " ") + entry;
    Scans->SetCaption(list_);
    // Focus goes back last, which makes the field editable again through its enter handler, ready
    // for the next scan.
    Code->SetFocus();
  }

  TUnimLabel* Scans;
  TUnimLabel* Keys;
  TUnimEdit* Code;
  bool dialog_ = false;
  std::string list_;
  std::string keys_;
};

// ---- the first form: what the login form and the main menu are made of ----

class TGalleryMain : public TUnimForm {
 public:
  // The first form, with tabs that have pictures, a row of menu buttons, a navigation bar that
  // opens the other gallery forms, and a wait mask for the whole form.
  TGalleryMain() {
    SetCaption("Галерея");
    Info = Make<TUnimLabel>(this, this, "Info");
    Info->SetAlign(alTop);

    // Image index 0 is glyph.jpg and index 1 is login.jpg; the menu buttons below pick from these.
    Glyphs = new TUniImageList(this);
    Glyphs->AddFromFile(kPictures + "/glyph.jpg");
    Glyphs->AddFromFile(kPictures + "/login.jpg");

    // Tabs with a fixed picture on each, as on the login form.
    Tabs = Make<TUnimTabPanel>(this, this, "Tabs");
    Tabs->SetAlign(alClient);
    auto* login = Make<TUnimTabSheet>(this, Tabs, "SheetLogin");
    login->SetCaption("Login");
    auto* logo = Make<TUnimImage>(this, login, "Logo");
    logo->SetAlign(alTop);
    logo->SetHeight(110);
    logo->LoadFromFile(kPictures + "/login.jpg");
    auto* about = Make<TUnimLabel>(this, login, "About");
    about->SetAlign(alTop);
    // Markup with an image whose error handler writes a page variable, so a test can see whether
    // handlers inside a caption run.
    about->SetCaption(
        "<font size=\"-1\">Версія <b>2.13</b></font><img src=\"http://203.0.113.9/x.png\" onerror=\"window.bad=1\">");
    Password = Make<TUnimEdit>(this, login, "Password");
    Password->SetAlign(alTop);
    Password->SetFieldLabel("Пароль");
    Password->SetPasswordChar('*');
    auto* enter = Make<TUnimBitBtn>(this, login, "BLogin");
    enter->SetAlign(alTop);
    enter->SetCaption("Увійти");
    enter->SetUI("action");
    enter->OnClick = [this](TUniControl*) { Info->SetCaption("Вхід: " + Password->Text()); };
    // Enter in the password field goes through the login button's own Click, so both paths give
    // the same caption.
    Password->OnKeyUp = [enter](TUniControl*, int key) {
      if (key == 13) enter->Click();
    };

    auto* setting = Make<TUnimTabSheet>(this, Tabs, "SheetSetting");
    setting->SetCaption("Setting");
    Theme = Make<TUnimSelect>(this, setting, "Theme");
    Theme->SetAlign(alTop);
    Theme->SetFieldLabel("Theme");
    for (const char* t : {"triton", "ios", "material", "neptune"}) Theme->Items().Add(t);
    // Selected by its text, not by index; neptune is the fourth item.
    Theme->SetText("neptune");
    Lang = Make<TUnimSelect>(this, setting, "Lang");
    Lang->SetAlign(alTop);
    Lang->SetFieldLabel("Мова");
    for (const char* t : {"Русский (не поддерживается)", "Українська", "Magyar", "English"}) Lang->Items().Add(t);
    // Index 1 is Українська.
    Lang->SetItemIndex(1);
    auto* save = Make<TUnimBitBtn>(this, setting, "BSave");
    save->SetAlign(alTop);
    save->SetCaption("Зберегти");
    // Reports the chosen theme and language index, then returns to the first tab.
    save->OnClick = [this](TUniControl*) {
      Info->SetCaption("Тема " + Theme->Text() + ", мова " + std::to_string(Lang->ItemIndex()));
      Tabs->SetActivePageIndex(0);
    };
    Tabs->SetActivePageIndex(0);
    Tabs->OnChange = [this](TUniControl*) {
      // The form caption follows the active tab. A null active page leaves the caption as it was.
      if (auto* page = Tabs->ActivePage()) SetCaption(page->Caption());
    };

    // Main menu buttons: 64 px pictures above the captions; a hidden one takes no share.
    auto* menu = Make<TUnimContainerPanel>(this, this, "MenuRow");
    menu->SetAlign(alTop);
    menu->SetHeight(110);
    const char* names[] = {"Sale", "Stock", "Hidden"};
    const char* captions[] = {"Продаж", "Склад", "Сховано"};
    // Sale shows image 0, Stock and Hidden show image 1, and Hidden starts invisible.
    for (int i = 0; i < 3; ++i) {
      auto* b = Make<TUnimBitBtn>(this, menu, names[i]);
      b->SetCaption(captions[i]);
      b->SetImages(Glyphs);
      b->SetImageIndex(i == 0 ? 0 : 1);
      b->SetIconAlign(iaTop);
      b->SetCls("custom64Glyph");
      b->SetVisible(i != 2);
      // Captures the button itself, so each handler reports its own caption.
      b->OnClick = [this, b](TUniControl*) { Info->SetCaption("Меню: " + b->Caption()); };
    }

    auto* nav = Make<TUnimContainerPanel>(this, this, "Nav");
    nav->SetAlign(alBottom);
    nav->SetHeight(41);
    auto* hall = Make<TUnimBitBtn>(this, nav, "AddHall");
    hall->SetCaption("Зал");
    // Each tap calls AddHall with the same key. The first tap makes the hall's tab, and later taps
    // find it and refresh it.
    hall->OnClick = [this](TUniControl*) { AddHall(7, "Тераса"); };
    auto* slow = Make<TUnimBitBtn>(this, nav, "Slow");
    slow->SetCaption("Повільно");
    slow->OnClick = [this](TUniControl*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      Info->SetCaption("Дочекались");
    };
    // Brings a form over this one only after a while: taps queued meanwhile meet a covered form.
    auto* cover = Make<TUnimBitBtn>(this, nav, "Cover");
    cover->SetCaption("Накрити");
    // The handler sleeps before showing the inputs form, so taps sent meanwhile reach the server
    // only after that form covers this one.
    cover->OnClick = [](TUniControl*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      FormInstance<TGalleryInputs>()->Show();
    };
    auto* inputs = Make<TUnimBitBtn>(this, nav, "OpenInputs");
    inputs->SetCaption("Поля");
    inputs->OnClick = [](TUniControl*) { FormInstance<TGalleryInputs>()->Show(); };
    auto* lists = Make<TUnimBitBtn>(this, nav, "OpenLists");
    lists->SetCaption("Списки");
    lists->OnClick = [](TUniControl*) { FormInstance<TGalleryLists>()->Show(); };
    auto* data = Make<TUnimBitBtn>(this, nav, "OpenData");
    data->SetCaption("Дані");
    data->OnClick = [](TUniControl*) { ShowData(); };
    auto* scan = Make<TUnimBitBtn>(this, nav, "OpenScan");
    scan->SetCaption("Сканер");
    scan->OnClick = [](TUniControl*) { FormInstance<TGalleryScan>()->Show(); };

    // A wait mask for every request of this form.
    auto* mask = new TUniScreenMask(this);
    mask->SetDisplayMessage("Зачекайте будь ласка");
    mask->SetAttachedControl(this);
  }

  // A hall's tab, made at run time: a scroll box of table buttons, found again by name and Tag.
  void AddHall(int key, const std::string& caption) {
    // Counts the calls; the count goes into the badges, so a test can tell one fill from the next.
    ++fills_;
    std::string scrName = "HallScr" + std::to_string(key);
    // The scroll box is owned by the form and named after the key, so FindComponent finds it on
    // later calls. The first call makes the tab, the strip and the scroll box.
    auto* scr = dynamic_cast<TUnimScrollBox*>(FindComponent(scrName));
    if (!scr) {
      auto* sheet = new TUnimTabSheet(this);
      sheet->SetParent(Tabs);
      sheet->SetCaption(caption);
      sheet->SetTag(key);
      auto* bottom = new TUnimLabel(sheet);
      bottom->SetParent(sheet);
      bottom->SetAlign(alBottom);
      bottom->SetHeight(35);
      // Owned by the form, not the sheet, which is why the form's FindComponent can find it by
      // name.
      scr = new TUnimScrollBox(this);
      scr->SetName(scrName);
      scr->SetParent(sheet);
      scr->SetAlign(alClient);
      scr->SetScrollDirections(true, true);
      scr->SetScrollIndicators(true);
    }
    // The table updates below are grouped between BeginUpdate and EndUpdate.
    scr->BeginUpdate();
    struct Table { int key; const char* text; int left, top; const char* color; bool bold; };
    const Table tables[] = {{11, "Стіл 1", 10, 10, "#008000", true},
                            {12, "Стіл 2", 100, 10, "#FF0000", false},
                            {13, "Стіл 3", 420, 200, "", false}};
    for (const Table& t : tables) {
      TUnimBitBtn* b = nullptr;
      // Buttons are owned by the scroll box and found again by Tag. If two share a Tag, the last
      // one found wins.
      for (TUniControl* c : scr->Components())
        if (c->Tag() == t.key) b = dynamic_cast<TUnimBitBtn*>(c);
      // Name, position, size, caption and click handler are set only when the button is made;
      // later calls keep them.
      if (!b) {
        b = new TUnimBitBtn(scr);
        b->SetParent(scr);
        b->SetName("Table" + std::to_string(t.key));
        b->SetTag(t.key);
        b->SetLeft(t.left);
        b->SetTop(t.top);
        b->SetWidth(80);
        b->SetHeight(80);
        b->SetCaption(t.text);
        b->OnClick = [this](TUniControl* sender) {
          if (auto* tb = dynamic_cast<TUnimBitBtn*>(sender)) {
            SetCaption(tb->Caption());
            Info->SetCaption("Стіл " + std::to_string(tb->Tag()));
          }
        };
      }
      // Colour, weight and badge are set on every call. Table 13 gets an empty colour and badge,
      // and the others show the fill count, e.g. "12.5 Олег 2" on the second tap.
      b->SetFontColor(t.color);
      b->SetFontBold(t.bold);
      b->SetBadgeText(t.key == 13 ? "" : "12.5 Олег " + std::to_string(fills_));
    }
    scr->EndUpdate();
    // The hall's tab is the last page, since the login and setting tabs are made first.
    Tabs->SetActivePageIndex(Tabs->PageCount() - 1);
    SetCaption(caption);
  }

 private:
  TUnimLabel* Info;
  TUnimTabPanel* Tabs;
  TUnimEdit* Password;
  TUnimSelect* Theme;
  TUnimSelect* Lang;
  TUniImageList* Glyphs;
  int fills_ = 0;
};

// Listening on loopback only.
class TGalleryServerModule : public TUniServerModule {
 public:
  // Only connections from this machine reach the test server.
  TGalleryServerModule() { ListenAddress = "127.0.0.1"; }
};

// Theme and view mode from cookies, as the product's session module takes them.
class TGalleryModule : public TUniGUIMainModule {
 public:
  // Theme and view mode are read from the session's cookies when the module is made; an absent
  // theme cookie leaves the session's theme as it is.
  TGalleryModule() {
    Session& s = UniSession();
    std::string theme = s.Cookie("_theme");
    if (!theme.empty()) s.SetTheme(theme);
    // Big phone mode only when the _view cookie is exactly "1"; any other value or no cookie turns
    // it off.
    s.SetPhoneBig(s.Cookie("_view") == "1");
  }
};

}  // namespace

// The server module, the first form and the session module are registered before the application
// runs.
int main() {
  rtl::ProcessFormats();
  RegisterServerModuleClass<TGalleryServerModule>();
  RegisterAppFormClass<TGalleryMain>();
  RegisterMainModuleClass<TGalleryModule>();
  return app::RunApplication();
}
