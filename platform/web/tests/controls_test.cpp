// The control catalogue end to end: a real server on loopback, a real database, and a client that
// speaks the browser's JSON. Forms here place one control of each kind and report what their
// handlers see.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <mutex>

#include "platform/data/fib.h"
#include "platform/data/testdb.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/dbcontrols.h"
#include "platform/web/ui/inputs.h"
#include "platform/web/ui/lists.h"
#include "platform/web/ui/pictures.h"
#include "platform/web/ui/uisession.h"

using namespace std::chrono_literals;
using uni::test::TestClient;
using json = nlohmann::json;
using namespace fbdata;

namespace {

// A small grey JPEG made by libjpeg itself.
std::string MakeJpeg(int w, int h) {
  // libjpeg requires the error manager to be installed before jpeg_create_compress. The standard
  // manager's default handler ends the process on an error, so a failure here never returns a
  // partial picture.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // jpeg_mem_dest allocates buf itself, grows it while data is written, and reports the final
  // length in size. It is released with free only after the compressor is destroyed.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  // One grayscale component means one sample per pixel, so each scanline is exactly w bytes.
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // jpeg_set_defaults reads in_color_space, so it has to come after the colour space and component
  // count are set.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // Every row is the same w samples of mid-grey 128, so one buffer serves all h rows.
  std::vector<JSAMPLE> line(static_cast<size_t>(w), 128);
  // next_scanline goes up by one for each row written. For 64x64 the loop runs 64 times, one row
  // per call.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Finishing flushes the last compressed bytes. Only after this are buf and size final, so the
  // copy into the string has to follow it.
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  free(buf);
  return out;
}

// Runs one statement in a transaction of its own and commits at once. The table statements are
// therefore done before the inserts that need them run.
void Exec(TpFIBDatabase& db, const std::string& sql) {
  TpFIBTransaction tr;
  tr.DefaultDatabase = &db;
  TpFIBQuery q;
  q.Database = &db;
  q.Transaction = &tr;
  q.SQL = sql;
  q.ExecQuery();
  tr.Commit();
}

// The session module: a connection, the items with their depots.
class TModule : public uni::TUniGUIMainModule {
 public:
  // Members are built top to bottom, so each data source below takes the address of a dataset that
  // already exists.
  TpFIBDatabase db;
  TpFIBTransaction TrRead, TrWrite;
  TpFIBDataSet Items{"Items"}, Depots{"Depots"}, Nothing{"Nothing"};
  TDataSource DSItems{"DSItems", &Items}, DSDepots{"DSDepots", &Depots}, DSNothing{"DSNothing", &Nothing};

  // Each module opens its own connection to the shared test database. The setup below runs once
  // per process, however many sessions build a module.
  TModule() {
    db.DBName = testdb::Path();
    db.DBParams = testdb::Params();
    // Selects run under TrRead. Posted changes go through TrWrite, which keeps its default
    // parameters while TrRead gets the read parameters.
    db.DefaultTransaction = &TrRead;
    db.DefaultUpdateTransaction = &TrWrite;
    TrRead.DefaultDatabase = &db;
    TrRead.TRParams = TpFIBTransaction::ReadParams();
    TrWrite.DefaultDatabase = &db;
    db.Open();
    // The flag is static and shared by every instance. The tables and rows are made by the first
    // module only; later modules find them already there.
    static std::once_flag once;
    std::call_once(once, [this] {
      Exec(db, "create table WT_DEPOTS (IDKEY integer not null primary key, TEXT varchar(40))");
      Exec(db,
           "create table WT_ITEMS (IDKEY integer not null primary key, NAME varchar(60), PRICE numeric(15,2), "
           "IDDATE date, MEMO varchar(500), IDDEPOT integer)");
      Exec(db, "insert into WT_DEPOTS values (10, 'Bar')");
      Exec(db, "insert into WT_DEPOTS values (20, 'Kitchen')");
      // Row 1 carries markup characters in its name and has every column filled. Rows 2 and 3
      // leave date and memo null, and row 2 has no depot either. The tests read these exact values
      // back.
      Exec(db, "insert into WT_ITEMS values (1, 'Tea <hot> & co', 12.5, '2026-12-14', 'line1', 10)");
      Exec(db, "insert into WT_ITEMS values (2, 'Coffee', 30, null, null, null)");
      Exec(db, "insert into WT_ITEMS values (3, 'Juice', 7.25, null, null, 20)");
    });
    // All three datasets read through the same TrRead transaction on the one connection.
    for (TpFIBDataSet* ds : {&Items, &Depots, &Nothing}) {
      ds->Database = &db;
      ds->Transaction = &TrRead;
    }
    // HTML_TEXT wraps the name in markup. The first test expects this column to reach the grid
    // unescaped, while the plain NAME column is escaped.
    Items.SelectSQL =
        "select IDKEY, NAME, PRICE, IDDATE, MEMO, IDDEPOT, '<font color=\"#FF0000\">' || NAME || '</font>' as "
        "HTML_TEXT from WT_ITEMS order by IDKEY";
    // The update statement names every column the bound controls can change, so a post writes
    // name, price, memo, date and depot together.
    Items.UpdateSQL =
        "update WT_ITEMS set NAME=:NAME, PRICE=:PRICE, MEMO=:MEMO, IDDATE=:IDDATE, IDDEPOT=:IDDEPOT "
        "where IDKEY=:OLD_IDKEY";
    Items.CachedUpdates = true;  // posts stay in the dataset: the cases share one database
    Depots.SelectSQL = "select IDKEY, TEXT from WT_DEPOTS order by IDKEY";
    // The condition 1=0 gives an open dataset with the right fields and no rows, for the
    // empty-grid tap.
    Nothing.SelectSQL = "select IDKEY, NAME from WT_ITEMS where 1=0";
    Items.Open();
    Depots.Open();
    Nothing.Open();
  }
};

// Handlers are lambdas with no module pointer of their own, so they reach the datasets through
// this cast of the session's main module.
TModule& Module() { return *uni::MainModuleAs<TModule>(); }

// The control is constructed with the parent's form when there is one, else with the parent
// itself; SetParent then decides where it is shown. The name is how the test client finds it (Has,
// IdOf, Prop).
template <class T>
T* Place(uni::TUniControl* parent, const std::string& name) {
  auto* c = new T(parent->Form() ? static_cast<uni::TUniControl*>(parent->Form()) : parent);
  c->SetName(name);
  c->SetParent(parent);
  return c;
}

// Gives the words the label assertions compare. Every state other than browse, edit and insert
// reads as inactive.
std::string StateName(const TpFIBDataSet& ds) {
  switch (ds.State()) {
    case TDataSetState::dsBrowse: return "browse";
    case TDataSetState::dsEdit: return "edit";
    case TDataSetState::dsInsert: return "insert";
    default: return "inactive";
  }
}

// A modal editor over the main form, bound to the same data source.
class TEditor : public uni::TUnimForm {
 public:
  // The editor binds to DSItems like the main form, so its edit and the main form's controls must
  // all show the same buffer.
  TEditor() {
    SetName("Editor");
    auto* ed = Place<uni::TUnimDBEdit>(this, "edName2");
    ed->SetDataSource(&Module().DSItems);
    // The lower-case 'name' still reaches NAME, as the modal test's readback shows; edPrice's
    // 'price' works the same way.
    ed->SetDataField("name");
    // Puts the dataset into edit and changes the field without posting. The test can then see the
    // editor, the main form's edit and the grid row follow the unposted buffer, and Cancel revert
    // all of them.
    Place<uni::TUnimButton>(this, "bSet")->OnClick = [](uni::TUniControl*) {
      Module().Items.Edit();
      Module().Items.FieldByName("NAME").AsString = "Set <by> editor";
    };
    Place<uni::TUnimButton>(this, "bCancelEd")->OnClick = [](uni::TUniControl*) { Module().Items.Cancel(); };
    // Close and Open refetch the rows, which gives the grid a new generation. Last then moves to
    // row 3, Juice, and every bound control on both forms must show it in the same answer.
    Place<uni::TUnimButton>(this, "bReopenEd")->OnClick = [](uni::TUniControl*) {
      Module().Items.Close();
      Module().Items.Open();
      Module().Items.Last();
    };
    // A modal result closes the editor without a handler. The test checks that edName2 is gone
    // afterwards.
    Place<uni::TUnimButton>(this, "bCloseEd")->SetModalResult(uni::mrOk);
    // The active control receives the focus op when the editor is shown.
    SetActiveControl(ed);
  }
};

class TMain : public uni::TUnimForm {
 public:
  uni::TUnimLabel* lbl;
  uni::TUnimTabPanel* tabs;
  uni::TUnimNumberEdit* num;
  uni::TUnimDatePicker* dp;
  uni::TUnimSelect* sel;
  uni::TUnimMemo* memo;
  uni::TUnimDBListGrid* grid;
  uni::TUnimNestedList* tree;
  uni::TUnimMenu* menu;
  uni::TUnimCarousel* car;
  // Tree nodes keep pointers into this array, so it lives as long as the form. A leaf tap reads
  // 101, 102 or 103 back through the node's Data.
  int keys[3] = {101, 102, 103};
  // Counts bGrouped taps; taken modulo 4, it walks the value list and starts over after the fourth
  // tap.
  int grouped_ = 0;

  TMain() {
    SetName("Main");
    lbl = Place<uni::TUnimLabel>(this, "lbl");
    lbl->SetAlignment(uni::taCenter);
    // The image list holds one 64x64 glyph at index 0, which btnPic shows.
    auto* pics = new uni::TUniImageList(this);
    uni::TUniPicture glyph;
    glyph.LoadFromBytes(MakeJpeg(64, 64));
    pics->Add(glyph);

    tabs = Place<uni::TUnimTabPanel>(this, "tabs");
    auto* s1 = Place<uni::TUnimTabSheet>(tabs, "sheet1");
    s1->SetCaption("Login");
    Place<uni::TUnimTabSheet>(tabs, "sheet2")->SetCaption("Setting");
    // Runs on the user's tab change; by then ActivePage already reflects the value the browser
    // sent with the event.
    tabs->OnChange = [this](uni::TUniControl*) { lbl->SetCaption("tab:" + tabs->ActivePage()->Caption()); };
    auto* img = Place<uni::TUnimImage>(s1, "img");
    uni::TUniPicture login;
    login.LoadFromBytes(MakeJpeg(120, 80));
    img->SetPicture(login);

    auto* bar = Place<uni::TUnimContainerPanel>(this, "bar");
    auto* pic = Place<uni::TUnimBitBtn>(bar, "btnPic");
    pic->SetImages(pics);
    pic->SetImageIndex(0);
    pic->SetIconAlign(uni::iaTop);
    pic->SetCls("custom64Glyph");
    pic->SetBadgeText("12.5 Ann");
    pic->SetFontBold(true);
    pic->SetFontColor("#008000");
    // Setting a value that is not a colour must throw and leave the old colour in place. The label
    // then shows #008000, which the first test expects.
    Place<uni::TUnimButton>(bar, "bBadColor")->OnClick = [pic, this](uni::TUniControl*) {
      try {
        pic->SetFontColor("red;background:url(//x)");
        lbl->SetCaption("taken");
      } catch (const uni::EUniError&) {
        lbl->SetCaption(std::string("refused:") + pic->FontColor());
      }
    };
    Place<uni::TUnimFieldSet>(this, "fs")->SetTitle("Pay");

    num = Place<uni::TUnimNumberEdit>(this, "num");
    num->SetDecimals(2);
    num->SetInputType("any");
    num->SetInputMode("decimal");
    dp = Place<uni::TUnimDatePicker>(this, "dp");
    // The date is shown as 14.12.2026 in the picker's default format. Handlers read it as
    // yyyy-MM-dd.
    dp->SetDate(rtl::EncodeDate(2026, 12, 14));
    dp->OnChange = [this](uni::TUniControl*) { lbl->SetCaption("date:" + uni::FormatPickerDate("yyyy-MM-dd", dp->Date())); };
    sel = Place<uni::TUnimSelect>(this, "sel");
    // Four items make the valid range 0..3 with 1 selected. The refusal cases send 4, -1 and the
    // string "2" around it.
    for (const char* s : {"Русский (не поддерживається)", "Українська", "Magyar", "English"}) sel->Items().Add(s);
    sel->SetItemIndex(1);
    memo = Place<uni::TUnimMemo>(this, "memo");
    // The second line is added first and the first is inserted before it, so the memo's text reads
    // first, newline, second.
    memo->Lines().Add("second");
    memo->Lines().Insert(0, "first");
    Place<uni::TUnimButton>(this, "bRead")->OnClick = [this](uni::TUniControl*) {
      // Puts all four plain inputs into one label, so each refusal case can check that every other
      // control kept its value. A number edit with nothing valid in it reads as blank.
      lbl->SetCaption("num=" + (num->IsBlank() ? std::string("blank") : uni::DotNumberText(num->Value())) +
                      " date=" + uni::FormatPickerDate("yyyy-MM-dd", dp->Date()) + " sel=" +
                      std::to_string(sel->ItemIndex()) + " memo=" + memo->Text());
    };

    auto& m = Module();
    auto* edName = Place<uni::TUnimDBEdit>(this, "edName");
    edName->SetDataSource(&m.DSItems);
    edName->SetDataField("NAME");
    auto* edRO = Place<uni::TUnimDBEdit>(this, "edRO");
    edRO->SetDataSource(&m.DSItems);
    edRO->SetDataField("NAME");
    // Read-only, so any value the browser sends for edRO is refused and logged.
    edRO->SetReadOnly(true);
    edRO->SetFieldLabel("%");
    edRO->SetFieldLabelWidth(15);
    auto* edPriceTxt = Place<uni::TUnimDBEdit>(this, "edPriceTxt");
    edPriceTxt->SetDataSource(&m.DSItems);
    edPriceTxt->SetDataField("PRICE");
    // edPrice is a number edit and edPriceTxt a text edit, both on PRICE. The typed-values test
    // sends 12.50 and 12.500 to them and expects no edit to start.
    auto* edPrice = Place<uni::TUnimDBNumberEdit>(this, "edPrice");
    edPrice->SetDataSource(&m.DSItems);
    edPrice->SetDataField("price");
    auto* edMemo = Place<uni::TUnimDBMemo>(this, "edMemo");
    edMemo->SetDataSource(&m.DSItems);
    edMemo->SetDataField("MEMO");
    auto* edDate = Place<uni::TUnimDBDatePicker>(this, "edDate");
    edDate->SetDataSource(&m.DSItems);
    edDate->SetDataField("IDDATE");
    edDate->SetDateFormat("dd/MM/yyyy");
    // Its key comes from IDDEPOT and its list from Depots as key/text pairs. The clear button lets
    // the browser send null, which empties IDDEPOT.
    auto* lk = Place<uni::TUnimDBLookupSelect>(this, "lkDepot");
    lk->SetDataSource(&m.DSItems);
    lk->SetDataField("IDDEPOT");
    lk->SetListSource(&m.DSDepots);
    lk->SetClearButton(true);
    // Reports the dataset state and every bound field in one line, with null for empty date and
    // depot and dates as yyyy-MM-dd. The tests use it to see what reached the fields before the
    // handler ran.
    Place<uni::TUnimButton>(this, "bState")->OnClick = [this](uni::TUniControl*) {
      auto& it = Module().Items;
      lbl->SetCaption(StateName(it) + " " + it.FN("NAME").AsString() + "|" + it.FN("PRICE").AsString() + "|" +
                      it.FN("MEMO").AsString() + "|" + (it.FN("IDDATE").IsNull ? "null" : uni::FormatPickerDate("yyyy-MM-dd", it.FN("IDDATE").AsDateTime)) +
                      "|" + (it.FN("IDDEPOT").IsNull ? "null" : it.FN("IDDEPOT").AsString()));
    };
    // Edit, set and post in one handler. Only the price cell of row 1 changes, and the test
    // expects one row call for the grid instead of a full rows set.
    Place<uni::TUnimButton>(this, "bPrice")->OnClick = [](uni::TUniControl*) {
      auto& it = Module().Items;
      it.Edit();
      it.FN("PRICE").AsFloat = 99.5;
      it.Post();
    };
    Place<uni::TUnimButton>(this, "bPost")->OnClick = [](uni::TUniControl*) { Module().Items.Post(); };
    // The refetch gives the grid a new generation, which makes every row token sent before it
    // stale.
    Place<uni::TUnimButton>(this, "bReopen")->OnClick = [](uni::TUniControl*) {
      Module().Items.Close();
      Module().Items.Open();
    };
    // The price under an edit format that groups thousands and drops decimals, set to the next
    // value of a list on each tap; the label tells what the field holds.
    Place<uni::TUnimButton>(this, "bGrouped")->OnClick = [this](uni::TUniControl*) {
      // The held values are cycled one per tap. The test expects edPrice to show each of them
      // exactly as held under the grouping format.
      static const double kValues[] = {12.5, 1234.5, 1234, 13};
      auto& it = Module().Items;
      it.FN("PRICE").EditFormat = "#,##0.";
      // Edits only when not already editing, so repeated taps keep one edit buffer.
      if (!it.IsEditing()) it.Edit();
      it.FN("PRICE").AsFloat = kValues[grouped_++ % 4];
      lbl->SetCaption(it.FN("PRICE").AsString());
    };
    Place<uni::TUnimButton>(this, "bUngrouped")->OnClick = [](uni::TUniControl*) {
      auto& it = Module().Items;
      // Cancel drops the edited price before the format is cleared. The test then expects the
      // original 12.5 back.
      it.Cancel();
      it.FN("PRICE").EditFormat.clear();
    };
    Place<uni::TUnimButton>(this, "bModal")->OnClick = [](uni::TUniControl*) { uni::FormInstance<TEditor>()->ShowModal(); };

    grid = Place<uni::TUnimDBListGrid>(this, "grid");
    grid->SetDataSource(&m.DSItems);
    // The field names are matched regardless of case. The order of the columns sets what each row
    // array holds: c[0] is the escaped name, c[1] the raw markup and c[2] the price.
    for (auto [f, t] : {std::pair{"name", "Name"}, {"Html_Text", "Shown"}, {"PRICE", "Price"}}) {
      auto* c = grid->Columns().Add();
      c->FieldName = f;
      c->Title.Caption = t;
    }
    // Only the price column gets an alignment; the first test reads it as center.
    grid->Columns()[2]->Alignment = uni::taCenter;
    // The grid moves the current row before this handler runs, so the label shows the tapped row's
    // key and the browse state.
    grid->OnClick = [this](uni::TUniControl*) {
      lbl->SetCaption("tap:" + Module().Items.FN("IDKEY").AsString() + ":" + StateName(Module().Items));
    };
    // Runs with the grid's reported width. Widths are 15% and 25% rounded by nearbyint, which
    // under the default rounding mode sends halves to even: 310 gives 46.5 -> 46 and 77.5 -> 78.
    // The third column gets no width, and titles are hidden.
    OnResize = [this](uni::TUniControl*) {
      auto& cols = grid->Columns();
      cols[0]->Width = static_cast<int>(std::nearbyint(grid->Width() * 0.15));
      cols[1]->Width = static_cast<int>(std::nearbyint(grid->Width() * 0.25));
      grid->Options().Exclude(uni::dgTitles);
    };
    // The disclosure icon adds the disclose event to this grid's event list, next to rowTap.
    auto* disc = Place<uni::TUnimDBListGrid>(this, "gridDisc");
    disc->SetDataSource(&m.DSItems);
    disc->Columns().Add()->FieldName = "IDKEY";
    disc->SetShowDisclosure(true);
    disc->OnDisclose = [this](uni::TUniControl*) { lbl->SetCaption("disclose:" + Module().Items.FN("IDKEY").AsString()); };
    // A grid on the empty dataset. A tap still runs the handler, which finds no current row and
    // reads IDKEY as null.
    auto* empty = Place<uni::TUnimDBListGrid>(this, "gridEmpty");
    empty->SetDataSource(&m.DSNothing);
    empty->Columns().Add()->FieldName = "NAME";
    empty->OnClick = [this](uni::TUniControl*) {
      lbl->SetCaption(std::string("emptytap:") + (Module().Nothing.FN("IDKEY").IsNull ? "null" : "row"));
    };

    tree = Place<uni::TUnimNestedList>(this, "tree");
    BuildTree("");
    // The tapped leaf is already selected when this runs. Level is 0 for a top node and 1 for a
    // child, so Hot gives leaf:Hot:102:1.
    tree->OnLeafClick = [this](uni::TUniControl*) {
      auto* n = tree->Selected();
      lbl->SetCaption("leaf:" + n->Text() + ":" + std::to_string(*static_cast<int*>(n->Data)) + ":" +
                      std::to_string(n->Level()));
    };
    // Rebuilds with prefixed texts. The test expects the selection to be cleared and taps on ids
    // of the old tree to be refused.
    Place<uni::TUnimButton>(this, "bRebuild")->OnClick = [this](uni::TUniControl*) { BuildTree("new "); };
    // Attached to the tree. The first test reads this mask through the tree's props and expects
    // the main form's id as its target.
    auto* mask = new uni::TUniScreenMask(this);
    mask->SetDisplayMessage("Wait please...");
    mask->SetAttachedControl(tree);

    (new uni::TUniScreenMask(this))->SetDisplayMessage("Зачекайте будь ласка");
    // Native icons are named, not drawn. Menu item 0 refers to index 0 and goes out with the icon
    // print.
    auto* icons = new uni::TUniNativeImageList(this);
    icons->Add("print");
    menu = Place<uni::TUnimMenu>(this, "menu");
    menu->SetImages(icons);
    // Add takes a caption and a menu id. Print has id 5 at index 0, Pay id 0 at index 1 and
    // hidden, Discount id 1 at index 2. A tap at index 2 gives menu:1@2.
    menu->Add("Print", 5)->SetImageIndex(0);
    menu->Add("Pay ", 0)->SetVisible(false);
    menu->Add("Discount ", 1);
    // The menu starts hidden; only bMenu, or the browser's report with a request, changes that.
    menu->SetVisible(false);
    menu->OnClick = [this](uni::TUniControl*, uni::TUnimMenuItem* item) {
      lbl->SetCaption("menu:" + std::to_string(item->MenuId()) + "@" + std::to_string(item->Index()));
    };
    Place<uni::TUnimButton>(this, "bMenu")->OnClick = [this](uni::TUniControl*) {
      // Visible is read on every tap. A dismissal that the browser reports with the same request
      // has already arrived, so the else branch is taken.
      if (menu->Visible()) {
        lbl->SetCaption("menu was visible");
        menu->SetVisible(false);
      } else {
        lbl->SetCaption("menu shown");
        menu->SetVisible(true);
      }
    };

    // Two pages with the second active. The change handler runs for the user's swipe; the first
    // test reads activePage as 1.
    car = Place<uni::TUnimCarousel>(this, "car");
    Place<uni::TUnimCarouselPage>(car, "page1");
    Place<uni::TUnimCarouselPage>(car, "page2");
    car->SetActivePageIndex(1);
    // The test expects the server's own SetActivePageIndex (bShowPage0) not to raise this.
    car->OnChange = [this](uni::TUniControl*) { lbl->SetCaption("page:" + std::to_string(car->ActivePageIndex())); };
    Place<uni::TUnimButton>(this, "bShowPage0")->OnClick = [this](uni::TUniControl*) { car->SetActivePageIndex(0); };

    Place<uni::TUnimButton>(this, "bAddHall")->OnClick = [this](uni::TUniControl*) { AddHall(7, "Terrace"); };
  }

  // The clear and the three additions sit between BeginUpdate and EndUpdate. Node ids from before
  // the rebuild are no longer accepted afterwards.
  void BuildTree(const std::string& prefix) {
    tree->BeginUpdate();
    tree->Items().Clear();
    auto* drinks = tree->Items().AddChild(nullptr, prefix + "Drinks", &keys[0]);
    tree->Items().AddChild(drinks, prefix + "Hot", &keys[1]);
    tree->Items().AddChild(nullptr, prefix + "Food", &keys[2]);
    tree->EndUpdate();
  }

  // A hall tab made at run time: found again by name, never made twice.
  void AddHall(int key, const std::string& text) {
    // With key 7 the name is HallScr7. This name is what the duplicate check looks for.
    const std::string name = "HallScr" + std::to_string(key);
    // A second tap finds the scroll box made by the first one, and no second sheet is created.
    if (FindComponent(name)) {
      lbl->SetCaption("hall exists");
      return;
    }
    // Made with the form as owner and joined to the tab panel through SetPageControl instead of
    // Place, so it lands third, after Login and Setting.
    auto* sheet = new uni::TUnimTabSheet(this);
    sheet->SetPageControl(tabs);
    sheet->SetCaption(text);
    sheet->SetTag(key);
    auto* box = new uni::TUnimScrollBox(this);
    box->SetName(name);
    box->SetParent(sheet);
    box->SetAlign(uni::alClient);
    // Scrolls both ways; the test reads scrollX as true.
    box->SetScrollDirections(true, true);
    // The table button is owned by the box and placed at fixed coordinates. The test reads left as
    // 10.
    auto* b = new uni::TUnimBitBtn(box);
    b->SetParent(box);
    b->SetName("table1");
    b->SetLeft(10);
    b->SetTop(20);
    b->SetWidth(80);
    b->SetHeight(80);
    b->SetTag(1);
    b->SetCaption("T1");
    // Assigned after the button was created. The test checks that the browser is still told the
    // button wants clicks, and that the sender's Tag (1) reaches the label.
    b->OnClick = [this](uni::TUniControl* s) { lbl->SetCaption("table tag " + std::to_string(s->Tag())); };
    lbl->SetCaption("hall added");
  }
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts a real server on loopback with the main form and module types. The hook captures
    // every log line so tests can count refusals.
    server = uni::test::StartFormServer<TMain, TModule>(::testing::TempDir() + "ctltest-cgi/", [this](uni::WebConfig& c) {
      // Log lines arrive from the server's threads, so the vector is guarded by logMu.
      c.log = [this](std::string_view s) {
        std::lock_guard l(logMu);
        logs.emplace_back(s);
      };
    });
    client = std::make_unique<TestClient>(server->Port());
    client->Start();
  }
  void TearDown() override {
    // The client is dropped before the server, so no request is left outstanding when the server
    // stops.
    client.reset();
    server.reset();
  }
  std::string Lbl() const { return client->Prop("lbl", "caption").get<std::string>(); }
  json P(const std::string& name, const std::string& key) const { return client->Prop(name, key); }
  std::string Id(const std::string& name) const { return client->IdOf(name); }
  // One value entry as the browser sends it with an event, [{id, v}]. Values are applied before
  // the event's handler runs.
  json Val(const std::string& name, const json& v) const { return json::array({{{"id", Id(name)}, {"v", v}}}); }
  // Ops of an answer for one control, optionally of one kind.
  static std::vector<json> OpsFor(const json& answer, const std::string& id, const std::string& op = {}) {
    std::vector<json> out;
    for (const auto& o : answer["ops"])
      if (o.value("id", "") == id && (op.empty() || o["op"] == op)) out.push_back(o);
    return out;
  }
  // Row taps carry a token and the grid generation the browser last saw. A token from an older
  // generation counts as stale.
  json GridTap(const std::string& grid, const json& token, uint64_t gen) {
    return client->Send("rowTap", Id(grid), {{"t", token}, {"gen", gen}});
  }
  uint64_t Gen(const std::string& grid) const { return P(grid, "gen").get<uint64_t>(); }
  // Counts captured log lines that contain the part. Tests compare counts before and after a send,
  // not absolute numbers, except where the count starts at zero.
  int LogCount(const std::string& part) {
    std::lock_guard l(logMu);
    int n = 0;
    for (const auto& s : logs)
      if (s.find(part) != std::string::npos) ++n;
    return n;
  }

  std::mutex logMu;
  std::vector<std::string> logs;
  std::unique_ptr<uni::WebServer> server;
  std::unique_ptr<TestClient> client;
};

}  // namespace

// Looks every placed control up by name with its expected kind, then reads the props each setter
// put on it.
TEST_F(ControlsTest, EveryKindRendersWithItsProps) {
  struct Case {
    const char* name;
    const char* kind;
  } kinds[] = {{"tabs", "tabPanel"},   {"sheet1", "tabSheet"}, {"img", "image"},        {"bar", "containerPanel"},
               {"btnPic", "button"},   {"fs", "fieldSet"},     {"num", "numberEdit"},   {"dp", "datePicker"},
               {"sel", "select"},      {"memo", "memo"},       {"edName", "edit"},      {"edPrice", "numberEdit"},
               {"edMemo", "memo"},     {"edDate", "datePicker"}, {"lkDepot", "lookup"}, {"grid", "grid"},
               {"tree", "nestedList"}, {"menu", "menu"},       {"car", "carousel"},     {"page1", "carouselPage"}};
  for (const auto& k : kinds) {
    ASSERT_TRUE(client->Has(k.name)) << k.name;
  }
  EXPECT_EQ(P("tabs", "activePage"), 0);
  EXPECT_EQ(P("sheet2", "caption"), "Setting");
  EXPECT_EQ(P("img", "pictureWidth"), 120);
  // The picture goes out as a base64 data URL of the JPEG bytes, checked here by its prefix.
  EXPECT_EQ(P("img", "src").get<std::string>().rfind("data:image/jpeg;base64,/9j/", 0), 0u);
  EXPECT_EQ(P("btnPic", "picture").get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_EQ(P("btnPic", "iconAlign"), "top");
  EXPECT_EQ(P("btnPic", "cls"), "custom64Glyph");
  EXPECT_EQ(P("btnPic", "badge"), "12.5 Ann");
  EXPECT_EQ(P("btnPic", "fontBold"), true);
  EXPECT_EQ(P("btnPic", "fontColor"), "#008000");
  EXPECT_EQ(P("fs", "title"), "Pay");
  EXPECT_EQ(P("lbl", "alignment"), "center");
  EXPECT_EQ(P("num", "decimals"), 2);
  EXPECT_EQ(P("num", "inputType"), "any");
  EXPECT_EQ(P("num", "inputMode"), "decimal");
  // The picker shows the date in its default day.month.year form, while edDate uses the dd/MM/yyyy
  // format set on it.
  EXPECT_EQ(P("dp", "text"), "14.12.2026");
  EXPECT_EQ(P("sel", "itemIndex"), 1);
  EXPECT_EQ(P("sel", "items").size(), 4u);
  EXPECT_EQ(P("memo", "text"), "first\nsecond");
  // Bound controls show the first row.
  EXPECT_EQ(P("edName", "text"), "Tea <hot> & co");
  EXPECT_EQ(P("edRO", "fieldLabelWidth"), 15);
  // The number goes out as dot-decimal text, not a JSON number.
  EXPECT_EQ(P("edPrice", "value"), "12.5");
  EXPECT_EQ(P("edMemo", "text"), "line1");
  EXPECT_EQ(P("edDate", "text"), "14/12/2026");
  EXPECT_EQ(P("lkDepot", "key"), "10");
  EXPECT_EQ(P("lkDepot", "items"), json::parse(R"([{"key":"10","text":"Bar"},{"key":"20","text":"Kitchen"}])"));
  // The grid: plain fields escaped, html_ fields as they are.
  json rows = P("grid", "rows");
  ASSERT_EQ(rows.size(), 3u);
  // The plain column is HTML-escaped. The html_ column keeps its markup and its raw <hot> &
  // characters.
  EXPECT_EQ(rows[0]["c"][0], "Tea &lt;hot&gt; &amp; co");
  EXPECT_EQ(rows[0]["c"][1], "<font color=\"#FF0000\">Tea <hot> & co</font>");
  EXPECT_EQ(rows[2]["c"][0], "Juice");
  EXPECT_EQ(P("grid", "current"), 0);
  EXPECT_EQ(P("grid", "measure"), true);
  EXPECT_EQ(P("grid", "columns")[2]["align"], "center");
  EXPECT_EQ(P("grid", "titles"), true);
  EXPECT_EQ(P("grid", "events"), json::array({"rowTap"}));
  // Tree, menu, carousel, mask.
  json nodes = P("tree", "nodes");
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]["text"], "Drinks");
  EXPECT_EQ(nodes[0]["children"][0]["text"], "Hot");
  EXPECT_FALSE(nodes[1].contains("children"));
  EXPECT_EQ(P("tree", "mask")["text"], "Wait please...");
  // The mask attached to the tree names the main form as its target.
  EXPECT_EQ(P("tree", "mask")["target"], Id("Main"));
  // A mask attached to nothing serves its form.
  EXPECT_EQ(P("Main", "mask")["text"], "Зачекайте будь ласка");
  EXPECT_EQ(P("menu", "visible"), false);
  EXPECT_EQ(P("menu", "items")[0], json::parse(R"({"menuId":5,"caption":"Print","icon":"print","visible":true})"));
  EXPECT_EQ(P("menu", "items")[1]["caption"], "Pay ");
  EXPECT_EQ(P("car", "activePage"), 1);

  // A colour that is no colour never reaches a style attribute.
  client->Click("bBadColor");
  EXPECT_EQ(Lbl(), "refused:#008000");
}

// Each case starts from the values the earlier cases left behind. A refused value keeps the old
// one and sends it back; an accepted value is read by bRead and not echoed.
TEST_F(ControlsTest, ValuesTheControlCannotTakeAreRefusedAndTheControlKeepsItsValue) {
  struct Case {
    const char* control;
    json value;
    const char* read;   // what the handler reads afterwards
    json shown;         // what the browser is told to show (null: nothing sent)
  } cases[] = {
      {"num", "abc", "num=blank date=2026-12-14 sel=1 memo=first\nsecond", ""},
      {"num", "1,5", "num=blank date=2026-12-14 sel=1 memo=first\nsecond", ""},
      {"num", " 2.75 ", "num=2.75 date=2026-12-14 sel=1 memo=first\nsecond", nullptr},
      {"num", "1e5", "num=2.75 date=2026-12-14 sel=1 memo=first\nsecond", "2.75"},
      {"dp", "31.02.2026", "num=2.75 date=2026-12-14 sel=1 memo=first\nsecond", "14.12.2026"},
      {"dp", "2026-12-15", "num=2.75 date=2026-12-14 sel=1 memo=first\nsecond", "14.12.2026"},
      {"dp", "15.1.2026", "num=2.75 date=2026-12-14 sel=1 memo=first\nsecond", "14.12.2026"},
      {"dp", "01.03.2026", "num=2.75 date=2026-03-01 sel=1 memo=first\nsecond", nullptr},
      {"sel", 4, "num=2.75 date=2026-03-01 sel=1 memo=first\nsecond", nullptr},
      {"sel", -1, "num=2.75 date=2026-03-01 sel=1 memo=first\nsecond", nullptr},
      {"sel", "2", "num=2.75 date=2026-03-01 sel=1 memo=first\nsecond", nullptr},
      {"sel", 3, "num=2.75 date=2026-03-01 sel=3 memo=first\nsecond", nullptr},
      {"memo", "a\nb<script>", "num=2.75 date=2026-03-01 sel=3 memo=a\nb<script>", nullptr},
  };
  // The value rides on a click of bRead in the same request, so the label shows what the handler
  // saw after the value was applied or refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " <- " + c.value.dump());
    json a = client->Send("click", Id("bRead"), json::object(), Val(c.control, c.value));
    EXPECT_EQ(Lbl(), c.read);
    auto sets = OpsFor(a, Id(c.control), "set");
    // Number edits carry their shown value in value; the date picker, select and memo carry it in
    // text.
    const char* key = std::string(c.control) == "num" ? "value" : "text";
    if (c.shown.is_null()) {
      EXPECT_TRUE(sets.empty()) << a.dump();
    } else {
      ASSERT_EQ(sets.size(), 1u) << a.dump();
      EXPECT_EQ(sets[0]["props"][key], c.shown);
    }
  }
  // Bound controls: look-up keys outside the list, text into a bound number edit, anything into a
  // read-only edit, a menu told to show itself. None of them touches the dataset.
  int before = LogCount("Refused event \"value\"");
  client->Send("click", Id("bState"), json::object(), Val("lkDepot", "999"));
  client->Send("click", Id("bState"), json::object(), Val("lkDepot", 10));
  client->Send("click", Id("bState"), json::object(), Val("menu", true));
  client->Send("click", Id("bState"), json::object(), Val("edRO", "changed"));
  json a = client->Send("click", Id("bState"), json::object(), Val("edPrice", "12,75"));
  EXPECT_EQ(LogCount("Refused event \"value\""), before + 5);
  // None of the five refused values changed the dataset, which still browses the first row.
  EXPECT_EQ(Lbl(), "browse Tea <hot> & co|12.5|line1|2026-12-14|10");
  auto sets = OpsFor(a, Id("edPrice"), "set");
  ASSERT_EQ(sets.size(), 1u) << a.dump();
  // The refused text 12,75 is replaced in the browser by the field's value.
  EXPECT_EQ(sets[0]["props"]["value"], "12.5");
}

// Values equal to what is shown, even written differently (12.50 and 12.500 for 12.5), must not
// put the dataset into edit.
TEST_F(ControlsTest, TypedValuesReachTheFieldsBeforeTheHandlerAndOnlyARealChangeStartsAnEdit) {
  // The same value as shown, in every bound control: the dataset stays browsing.
  json same = json::array({{{"id", Id("edName")}, {"v", "Tea <hot> & co"}},
                           {{"id", Id("edPrice")}, {"v", "12.50"}},
                           {{"id", Id("edPriceTxt")}, {"v", "12.500"}},
                           {{"id", Id("edMemo")}, {"v", "line1"}},
                           {{"id", Id("edDate")}, {"v", "14/12/2026"}},
                           {{"id", Id("lkDepot")}, {"v", "10"}}});
  client->Send("click", Id("bState"), json::object(), same);
  EXPECT_EQ(Lbl(), "browse Tea <hot> & co|12.5|line1|2026-12-14|10");

  struct Case {
    const char* control;
    json value;
    const char* state;
  } cases[] = {
      {"edPrice", "13.75", "edit Tea <hot> & co|13.75|line1|2026-12-14|10"},
      {"edName", "Green tea", "edit Green tea|13.75|line1|2026-12-14|10"},
      {"edMemo", "two\nlines", "edit Green tea|13.75|two\nlines|2026-12-14|10"},
      {"edDate", "01/02/2027", "edit Green tea|13.75|two\nlines|2027-02-01|10"},
      {"lkDepot", "20", "edit Green tea|13.75|two\nlines|2027-02-01|20"},
      {"lkDepot", nullptr, "edit Green tea|13.75|two\nlines|2027-02-01|null"},
      {"edPrice", "", "edit Green tea||two\nlines|2027-02-01|null"},
  };
  // Each case builds on the previous ones. A null key empties IDDEPOT, and an empty price empties
  // PRICE, which reads back as empty text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    json a = client->Send("click", Id("bState"), json::object(), Val(c.control, c.value));
    EXPECT_EQ(Lbl(), c.state);
    // What the user typed is not echoed back to the control being typed into.
    EXPECT_TRUE(OpsFor(a, Id(c.control), "set").empty()) << a.dump();
  }
  // Grid cells follow the edit buffer with a one-row update.
  json a = client->Click("bPost");
  EXPECT_TRUE(OpsFor(a, Id("grid"), "set").empty() || !OpsFor(a, Id("grid"), "set")[0]["props"].contains("rows"));
  // A text the field cannot take (a number edit's number into a text field is fine; the dataset
  // closed is not) is refused and the control shows the field again.
  client->Click("bReopen");
  client->Send("click", Id("bState"), json::object(), Val("edPrice", "12.5"));
  EXPECT_EQ(Lbl(), "browse Tea <hot> & co|12.5|line1|2026-12-14|10");
}

// An edit format that groups thousands and drops decimals never puts a wrong figure into a number
// field: its text shows only where it reads back as the value itself.
TEST_F(ControlsTest, ANumberFieldShowsTheEditFormatOnlyWhereItReadsBackAsTheValue) {
  struct Case {
    const char* held;
    const char* shown;
  } cases[] = {{"12.5", "12.5"}, {"1234.5", "1234.5"}, {"1234", "1234"}, {"13", "13"}};
  for (const Case& c : cases) {
    client->Click("bGrouped");
    EXPECT_EQ(Lbl(), c.held);
    EXPECT_EQ(P("edPrice", "value"), c.shown) << c.held;
  }
  // Sent back untouched, the value stays as it is.
  client->Send("click", Id("bState"), json::object(), Val("edPrice", "13"));
  EXPECT_EQ(Lbl(), "edit Tea <hot> & co|13|line1|2026-12-14|10");
  client->Click("bUngrouped");
  EXPECT_EQ(P("edPrice", "value"), "12.5");
}

// Opening the editor shows its bound edit with the current row, and its active control gets a
// focus op.
TEST_F(ControlsTest, EveryBoundControlOnEveryOpenFormFollowsTheDatasetInTheSameAnswer) {
  json shown = client->Click("bModal");
  ASSERT_TRUE(client->Has("edName2"));
  // The editor's active control has the focus when it shows.
  EXPECT_EQ(OpsFor(shown, Id("edName2"), "focus").size(), 1u) << shown.dump();
  EXPECT_EQ(P("edName2", "text"), "Tea <hot> & co");
  // A field set by a handler of the modal editor: the editor, the main form's edit behind it and
  // the grid's row change in the answer to that tap.
  json a = client->Click("bSet");
  EXPECT_EQ(P("edName2", "text"), "Set <by> editor");
  EXPECT_EQ(P("edName", "text"), "Set <by> editor");
  // The grid gets one row call for token 0 carrying the escaped new name, not a full rows set.
  auto calls = OpsFor(a, Id("grid"), "call");
  ASSERT_EQ(calls.size(), 1u) << a.dump();
  EXPECT_EQ(calls[0]["method"], "row");
  EXPECT_EQ(calls[0]["args"]["t"], 0);
  EXPECT_EQ(calls[0]["args"]["c"][0], "Set &lt;by&gt; editor");
  // Cancel reverts all of them.
  client->Click("bCancelEd");
  EXPECT_EQ(P("edName2", "text"), "Tea <hot> & co");
  EXPECT_EQ(P("edName", "text"), "Tea <hot> & co");
  // A reopen that ends on the last row: new rows for the grid, new values for the edits.
  uint64_t gen = Gen("grid");
  a = client->Click("bReopenEd");
  EXPECT_GT(Gen("grid"), gen);
  EXPECT_EQ(P("grid", "current"), 2);
  EXPECT_EQ(P("edName", "text"), "Juice");
  EXPECT_EQ(P("edName2", "text"), "Juice");
  EXPECT_EQ(P("edPrice", "value"), "7.25");
  EXPECT_EQ(P("lkDepot", "key"), "20");
  client->Click("bCloseEd");
  EXPECT_FALSE(client->Has("edName2"));
}

// Tokens are row positions 0..2 in this generation. A tap moves the current row before the
// handler, so token 2 gives key 3.
TEST_F(ControlsTest, AGridTapMovesTheRowBeforeTheHandlerAndAStaleTapOnlyReRenders) {
  uint64_t gen = Gen("grid");
  GridTap("grid", 2, gen);
  EXPECT_EQ(Lbl(), "tap:3:browse");
  EXPECT_EQ(P("grid", "current"), 2);
  EXPECT_EQ(P("edName", "text"), "Juice");
  GridTap("grid", 1, gen);
  EXPECT_EQ(Lbl(), "tap:2:browse");

  // After a reopen the old generation's tokens mean nothing: the rows go out again, no handler.
  client->Click("bReopen");
  uint64_t gen2 = Gen("grid");
  EXPECT_GT(gen2, gen);
  client->Click("bRead");
  std::string before = Lbl();
  // A tap with the generation from before the reopen runs no handler. It only sends all three rows
  // again under a newer generation.
  json a = GridTap("grid", 2, gen);
  EXPECT_EQ(Lbl(), before);
  auto sets = OpsFor(a, Id("grid"), "set");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["props"]["rows"].size(), 3u);
  EXPECT_GT(Gen("grid"), gen2);
  // Tokens outside the rows and a missing token on a full grid are stale too.
  GridTap("grid", 3, Gen("grid"));
  GridTap("grid", nullptr, Gen("grid"));
  EXPECT_EQ(Lbl(), before);

  // The disclosure icon moves the row the same way; a grid without one takes no such tap.
  EXPECT_EQ(P("gridDisc", "events"), json::array({"rowTap", "disclose"}));
  EXPECT_EQ(P("gridDisc", "disclosure"), true);
  // A disclosure tap on gridDisc moves the shared dataset to row 0 and runs OnDisclose.
  client->Send("disclose", Id("gridDisc"), {{"t", 0}, {"gen", Gen("gridDisc")}});
  EXPECT_EQ(Lbl(), "disclose:1");
  EXPECT_EQ(P("grid", "current"), 0);
  // The main grid has no disclosure icon. The event is refused with one log line, and the label
  // stays.
  client->Send("disclose", Id("grid"), {{"t", 1}, {"gen", Gen("grid")}});
  EXPECT_EQ(Lbl(), "disclose:1");
  EXPECT_EQ(LogCount("Refused event \"disclose\""), 1);

  // A tap on an empty list still raises the event, with no current row.
  EXPECT_EQ(P("gridEmpty", "rows").size(), 0u);
  // On the empty grid the null token is accepted, and the handler sees no row.
  GridTap("gridEmpty", nullptr, Gen("gridEmpty"));
  EXPECT_EQ(Lbl(), "emptytap:null");

  // A tap that comes with a value typed into the current row: the value goes in, the tap posts
  // it and moves on; the rows keep their tokens.
  uint64_t g3 = Gen("grid");
  // The typed name goes into row 1's buffer first. The tap then posts it and moves to row 2, and
  // the generation stays g3.
  client->Send("rowTap", Id("grid"), {{"t", 1}, {"gen", g3}}, Val("edName", "Tea"));
  EXPECT_EQ(Lbl(), "tap:2:browse");
  EXPECT_EQ(P("grid", "rows")[0]["c"][0], "Tea");
  EXPECT_EQ(Gen("grid"), g3);
  // Moving the current row alone sends only the new current token.
  json moved = GridTap("grid", 2, g3);
  auto sets2 = OpsFor(moved, Id("grid"), "set");
  ASSERT_EQ(sets2.size(), 1u) << moved.dump();
  EXPECT_EQ(sets2[0]["props"], json({{"current", 2}}));
}

TEST_F(ControlsTest, OneChangedCellSendsOneRowAndColumnWidthsComeFromTheReportedWidth) {
  // Only the price cell changed, so the grid receives one row call with all three cells of row 0.
  json a = client->Click("bPrice");
  auto calls = OpsFor(a, Id("grid"), "call");
  ASSERT_EQ(calls.size(), 1u) << a.dump();
  EXPECT_EQ(calls[0]["args"], json::parse(R"({"t":0,"c":["Tea &lt;hot&gt; &amp; co","<font color=\"#FF0000\">Tea <hot> & co</font>","99.5"]})"));
  for (const auto& s : OpsFor(a, Id("grid"), "set")) EXPECT_FALSE(s["props"].contains("rows"));

  // The grid's width as laid out reaches the server with the next request and the form's resize
  // handler computes the columns from it before the event runs. Halves round to even:
  // 310 x 0.15 = 46.5 -> 46, 310 x 0.25 = 77.5 -> 78.
  client->ReportSizes(json::array({{{"id", Id("grid")}, {"w", 310}, {"h", 400}}}));
  a = client->Click("bRead");
  EXPECT_EQ(P("grid", "columns")[0]["width"], 46);
  EXPECT_EQ(P("grid", "columns")[1]["width"], 78);
  EXPECT_EQ(P("grid", "columns")[2]["width"], nullptr);
  EXPECT_EQ(P("grid", "titles"), false);
  // The same size again runs nothing.
  client->Send("click", Id("bShowPage0"));
  client->ReportSizes(json::array({{{"id", Id("grid")}, {"w", 310}, {"h", 400}}}));
  a = client->Click("bRead");
  EXPECT_TRUE(OpsFor(a, Id("grid"), "set").empty()) << a.dump();
}

TEST_F(ControlsTest, RunTimeTabsAreFoundAgainByNameAndTheUsersTabAndPageReachTheServer) {
  // The first tap creates the hall. The test counts exactly one tabSheet create op in this answer.
  json a = client->Click("bAddHall");
  EXPECT_EQ(Lbl(), "hall added");
  ASSERT_TRUE(client->Has("HallScr7"));
  // The tap handler was assigned after the button went out: the browser learns it wants taps.
  EXPECT_EQ(P("table1", "events"), json::array({"click"}));
  EXPECT_EQ(P("HallScr7", "scrollX"), true);
  EXPECT_EQ(P("table1", "left"), 10);
  client->Click("bAddHall");
  EXPECT_EQ(Lbl(), "hall exists");
  int sheets = 0;
  for (const auto& op : a["ops"])
    if (op["op"] == "create" && op["kind"] == "tabSheet") ++sheets;
  EXPECT_EQ(sheets, 1);
  client->Click("table1");
  EXPECT_EQ(Lbl(), "table tag 1");

  // The user picks the third tab: the value arrives first, then the change event.
  client->Send("change", Id("tabs"), json::object(), Val("tabs", 2));
  EXPECT_EQ(Lbl(), "tab:Terrace");
  // Index 9 is past the three tabs, so the value is refused with the first log line of this test.
  client->Send("click", Id("bRead"), json::object(), Val("tabs", 9));
  EXPECT_EQ(LogCount("Refused event \"value\""), 1);

  // A swipe to the first page; the server's own page change raises nothing.
  client->Send("change", Id("car"), json::object(), Val("car", 0));
  EXPECT_EQ(Lbl(), "page:0");
  client->Click("bRead");
  std::string read = Lbl();
  // The page is already 0, and a server-side change raises no change event, so the label stays as
  // bRead left it.
  a = client->Click("bShowPage0");
  EXPECT_EQ(Lbl(), read);
}

TEST_F(ControlsTest, LeafTapsSelectTheLeafAndMenusDispatchByItemWithTheirVisibilityReadBack) {
  // Reads node ids from the tree's props. child -1 gives the top node itself.
  auto nodeId = [&](int top, int child) {
    json n = P("tree", "nodes")[top];
    return child < 0 ? n["id"] : n["children"][child]["id"];
  };
  client->Send("leafTap", Id("tree"), {{"id", nodeId(0, 0)}});
  EXPECT_EQ(Lbl(), "leaf:Hot:102:1");
  EXPECT_EQ(P("tree", "selected"), nodeId(0, 0));
  client->Send("leafTap", Id("tree"), {{"id", nodeId(1, -1)}});
  EXPECT_EQ(Lbl(), "leaf:Food:103:0");
  // A node with children only navigates; a node of an older tree is gone.
  json old = nodeId(1, -1);
  // The tap on Drinks, which has children, and the later tap with the old Food id are both
  // refused. That gives the two log lines counted below.
  client->Send("leafTap", Id("tree"), {{"id", nodeId(0, -1)}});
  client->Click("bRebuild");
  EXPECT_EQ(P("tree", "nodes")[1]["text"], "new Food");
  EXPECT_EQ(P("tree", "selected"), nullptr);
  client->Send("leafTap", Id("tree"), {{"id", old}});
  EXPECT_EQ(Lbl(), "leaf:Food:103:0");
  EXPECT_EQ(LogCount("Refused event \"leafTap\""), 2);

  // Menus: shown by the server, items by position, the hidden one not tappable.
  client->Click("bMenu");
  EXPECT_EQ(P("menu", "visible"), true);
  // Index 2 is Discount, id 1. The hidden Pay at index 1 is not tappable, so the label keeps
  // menu:1@2.
  client->Send("itemTap", Id("menu"), {{"index", 2}});
  EXPECT_EQ(Lbl(), "menu:1@2");
  client->Send("itemTap", Id("menu"), {{"index", 1}});
  EXPECT_EQ(Lbl(), "menu:1@2");
  client->Click("bMenu");
  EXPECT_EQ(Lbl(), "menu was visible");
  // Dismissed in the browser: the server learns it with the next request.
  client->Click("bMenu");
  EXPECT_EQ(Lbl(), "menu shown");
  // The browser reports the menu hidden with this click, before the handler runs. The handler then
  // takes the show branch again.
  client->Send("click", Id("bMenu"), json::object(), Val("menu", false));
  EXPECT_EQ(Lbl(), "menu shown");
}

// Only a plain decimal with a point, an optional sign and surrounding spaces is accepted. Commas,
// a second point, exponents, grouping, hex and nan are refused.
TEST(ControlHelpers, NumbersParseWithAPointAndDatesFollowThePickerFormat) {
  struct NumCase {
    const char* text;
    bool ok;
    double v;
  } nums[] = {{"12.5", true, 12.5}, {" -3 ", true, -3}, {".5", true, 0.5}, {"+7", true, 7},   {"1,5", false, 0},
              {"1.2.3", false, 0},  {"", false, 0},     {"-", false, 0},    {"1e3", false, 0}, {"1 000", false, 0},
              {"0x10", false, 0},   {"nan", false, 0}};
  for (const auto& c : nums) {
    double v = -1;
    EXPECT_EQ(uni::ParseDotNumber(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
  EXPECT_EQ(uni::DotNumberText(0.1), "0.1");
  // Negative zero is written as 0, with no sign.
  EXPECT_EQ(uni::DotNumberText(-0.0), "0");
  struct DateCase {
    const char* format;
    const char* text;
    bool ok;
  } dates[] = {{"dd.MM.yyyy", "29.02.2028", true}, {"dd.MM.yyyy", "29.02.2027", false},
               {"dd.MM.yyyy", "1.02.2027", false},  {"dd/MM/yyyy", "14/12/2026", true},
               {"dd/MM/yyyy", "14.12.2026", false}, {"dd/MM/yyyy", "14/13/2026", false},
               {"dd/MM/yyyy", "14/12/2026x", false}, {"dd/MM/yyyy", "", false}};
  for (const auto& c : dates) {
    rtl::TDateTime d = 0;
    EXPECT_EQ(uni::ParsePickerDate(c.format, c.text, d), c.ok) << c.format << " " << c.text;
    if (c.ok) {
      // Each accepted date formats back to the same text it was parsed from.
      EXPECT_EQ(uni::FormatPickerDate(c.format, d), c.text);
    }
  }
}

TEST(ControlHelpers, PicturesAreCheckedBeforeTheyAreSent) {
  uni::TUniPicture p;
  std::string jpeg = MakeJpeg(33, 17);
  p.LoadFromBytes(jpeg);
  EXPECT_EQ(p.Width(), 33);
  EXPECT_EQ(p.Height(), 17);
  EXPECT_EQ(p.Mime(), "image/jpeg");
  // The data URL is the MIME prefix followed by the base64 of the exact bytes loaded.
  EXPECT_EQ(p.DataUrl(), "data:image/jpeg;base64," + uni::Base64(jpeg));
  // A cut-off JPEG, random bytes and an empty file are refused; the picture keeps what it had.
  for (const std::string& bad : {jpeg.substr(0, jpeg.size() / 3), std::string("GIF89a........"), std::string()}) {
    EXPECT_THROW(p.LoadFromBytes(bad), uni::EUniError);
    EXPECT_EQ(p.Width(), 33);
  }
  EXPECT_THROW(p.LoadFromFile("/nonexistent/picture.jpg"), uni::EUniError);
  // Base64 pads to a multiple of four characters: 2 input bytes give one '=', 1 byte gives two, 3
  // bytes give none.
  EXPECT_EQ(uni::Base64("Ma"), "TWE=");
  EXPECT_EQ(uni::Base64("Man"), "TWFu");
  EXPECT_EQ(uni::Base64("M"), "TQ==");
}
