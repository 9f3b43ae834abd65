// The restaurant front datasets of the session module on the test database: halls and tables,
// chairs, menu groups and items, open bills and discount cards, and their display texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/appfiles.h"
#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/charset.h"
#include "platform/data/fib.h"
#include "platform/data/testdb.h"
#include "platform/rtl/sysutils.h"

namespace fs = std::filesystem;
using fbdata::TpFIBDataSet;
using fbdata::Variant;

namespace {

using Db = TestDb;

const char* const kRed = "<font color=\"#FF0000\">";
const char* const kRedEnd = "</font>";
std::string Red(const std::string& t) { return kRed + t + kRedEnd; }


std::string Bill(int key, int table, int chair, const char* amount, const char* user, int idsave = 0) {
  return "insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDCURRENCY, USERNAME, IDDEPOT, "
         "INVOICEDISCOUNT, IDCASHJORNAL, SALEAMOUNT, IDSAVE, IDCLASS, XF_TABLE, XF_CHAIR, XF_PRINT1) values (" +
         std::to_string(key) + ", " + std::to_string(key) + ", 1, 1, current_date, 'UAH', '" + user + "', 1, 0, 1001, " +
         amount + ", " + std::to_string(idsave) + ", 1, " + std::to_string(table) + ", " + std::to_string(chair) +
         ", 0)";
}

std::string Line(int key, int bill, int item, const char* factor, int isgo) {
  return "insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, SALEPRICE, QUANTITYFACTOR, "
         "QUANTITYBOX, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC, ISGO, CCOL7, XF_PRINT) values (" +
         std::to_string(key) + ", " + std::to_string(bill) + ", " + std::to_string(item) + ", 0, 12.5, " + factor +
         ", 1, " + factor + ", 12.5, 0, 12.5, " + std::to_string(isgo) + ", '0', 0)";
}

std::string Item(int key, int group, const char* text, const char* price, const char* sort) {
  return "insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOLOR, CODE1, TEXT, IDSORT, CCOL7, "
         "CCOL8, QUANTITYFACTOR, SALEPRICES) values (" +
         std::to_string(key) + ", " + std::to_string(group) + ", 1, 0, 0, '" + std::to_string(key) + "', '" + text +
         "', '" + sort + "', '0', '0', 1, " + price + ")";
}

// Rows of these tests, beside the demo venue's.
void AddFixture(Db& db) {
  // "Тераса 3", three places: chair 2 has a bill with a live line, chair 3 one whose only line
  // is cancelled.
  db.Exec("insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP) "
          "values (23, 20, 'Тераса 3', 3, 0, 260, 20)");
  db.Exec(Bill(9002, 23, 2, "18.75", "Ганна Коваль"));
  db.Exec(Bill(9003, 23, 3, "0", "Олег Бондар"));
  // "Стіл 4": an open bill with nothing ordered yet.
  db.Exec(Bill(9001, 14, -1, "0", "Олег Бондар"));
  // Reservations that do not count: cancelled, long over, tomorrow's.
  db.Exec("insert into XF_RESERVATION (IDKEY, IDTABLE, IDCANCEL, IDDATE, IDTIME, IDLOCK) "
          "values (91, 14, -1, current_date, time '23:59:59', 60)");
  db.Exec("insert into XF_RESERVATION (IDKEY, IDTABLE, IDCANCEL, IDDATE, IDTIME, IDLOCK) "
          "values (92, 15, 0, current_date, time '00:00:00', 0)");
  db.Exec("insert into XF_RESERVATION (IDKEY, IDTABLE, IDCANCEL, IDDATE, IDTIME, IDLOCK) "
          "values (93, 15, 0, current_date + 1, time '23:59:59', 60)");
  // "Тераса 2" is reserved from midnight until an hour from now: the hold must not wrap round
  // midnight, whatever the time of day the test runs at.
  db.Exec("insert into XF_RESERVATION (IDKEY, IDTABLE, IDCANCEL, IDDATE, IDTIME, IDLOCK) "
          "values (94, 22, 0, current_date, time '00:00:00', "
          "extract(hour from current_time) * 60 + extract(minute from current_time) + 60)");

  // Menu: a pie with an apostrophe at 12.5, an item without a price and one at 0.5; groups
  // below the hidden and below the switched-off group.
  db.Exec(Item(1206, 120, "Пиріжок з м''ясом", "12.5", "6"));
  db.Exec(Item(1207, 120, "Страва дня", "null", "7"));
  db.Exec(Item(1208, 120, "Соус", "0.5", "8"));
  db.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) "
          "values (141, 140, 'Банкет: холодне', '1', 0, 1)");
  db.Exec("insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) "
          "values (151, 150, 'Зима: гаряче', '1', 0, 1)");
  db.Exec(Item(1411, 141, "Холодець", "80", "1"));
  db.Exec(Item(1511, 151, "Пунш", "90", "1"));
  // The pie is on bill 9002 twice (1 and 0.5) and once more cancelled.
  db.Exec(Line(9101, 9002, 1206, "1", 0));
  db.Exec(Line(9102, 9002, 1206, "0.5", 0));
  db.Exec(Line(9103, 9002, 1206, "3", 2));
  db.Exec(Line(9104, 9003, 1201, "1", 2));

  // Discount cards: a group without a percent and its card; a holder with an apostrophe.
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, TEXT, ISVALID) values (4, 4, 'Без знижки', 0)");
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, PHONE, ISVALID) "
          "values (15, 4, '4001', 'Тарас Шевченко', '+380500000501', 0)");
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, PHONE, ISVALID) "
          "values (16, 1, '0501', 'Шон O''Brien', '+353-1; --x', 0)");
}

std::vector<int> Keys(TpFIBDataSet& d, const char* field = "IDKEY") {
  std::vector<int> out;
  for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName(field).AsInteger);
  d.First();
  return out;
}

std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool Locate(TpFIBDataSet& d, const char* field, int key) { return d.Locate(field, {Variant(key)}); }

class FrontTest : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    Db db;
    AddFixture(db);
  }
  void SetUp() override {
    PlaceInTestFolder();
    WriteIni(fbdata::testdb::Path());
  }
  void WriteIni(const std::string& db, const std::string& codePage = "WIN1251") {
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << db << "\nUserName=SYSDBA\nCodePage="
                                       << codePage << "\n[POS Setting]\nPOS_IDDepot=1\n";
  }
  // A session as the main menu leaves it: logged in, the current shift checked.
  static void Login(TUniMainModule& m, const char* password = "1111") {
    std::string mess;
    ASSERT_TRUE(m.LoginCheck(password, mess)) << mess;
    ASSERT_EQ(m.CheckCashJornal("IDCLOSE"), Variant(0));
  }
  // The order entry screen's steps: a bill opened by its key, then the items of a group or a
  // search.
  static void OpenBill(TUniMainModule& m, int bill, int table, int chair) {
    m.Doctitle.Close();
    m.Doctitle.ParamByName("HowOpen").AsString = " and inv.IDKey=:IDBill and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";
    m.Doctitle.ParamByName("IDBill").AsInteger = bill;
    m.Doctitle.ParamByName("xf_table").AsInteger = table;
    m.Doctitle.ParamByName("xf_chair").AsInteger = chair;
    m.Doctitle.ParamByName("idCashjornal").Value = m.xc_cashjornal.FieldByName("idkey").Value;
    m.Doctitle.Open();
  }
  static bool OpenMenu(TUniMainModule& m, int group, int viewType, const std::string& search = "") {
    m.xf_menu.Close();
    m.xf_menu.ParamByName("cashplace").AsString = rtl::UpperCase(m.POSSetting->CurrentPOS);
    m.xf_menu.ParamByName("WhereSearch").AsString = search.empty() ? "" : " and a.text containing ?aname";
    if (!search.empty()) m.xf_menu.ParamByName("aname").AsString = search;
    m.xf_menu.ParamByName("idkey").AsInteger = group;
    m.xf_menu.ParamByName("IDViewType").AsInteger = viewType;
    return ReOpenDataSets({&m.xf_menu}, false);
  }
};

}  // namespace

TEST_F(FrontTest, HallsOfTheTerminalAndTheirTables) {
  TUniMainModule m;
  Login(m);
  EXPECT_FALSE(m.xf_halls.Active());
  struct {
    const char* terminal;
    std::vector<int> halls;
  } cases[] = {
      {"kassa 1", {10, 20}},       // "VIP-зал" is hidden from this terminal
      {"KaSSa 1", {10, 20}},       // in any letter case
      {"kassa 2", {10, 20, 30}},   // another terminal sees it
  };
  for (const auto& c : cases) {
    m.POSSetting->CurrentPOS = c.terminal;
    m.PrepareTables();
    ASSERT_TRUE(ReOpenDataSets({&m.xf_halls, &m.xf_tables}, false)) << c.terminal;
    EXPECT_EQ(Sorted(Keys(m.xf_halls)), c.halls) << c.terminal;
  }

  // The tables of the current hall follow it; "Стіл 5" is out of use.
  m.POSSetting->CurrentPOS = "kassa 1";
  m.PrepareTables();
  ASSERT_TRUE(ReOpenDataSets({&m.xf_halls, &m.xf_tables}, false));
  ASSERT_TRUE(Locate(m.xf_halls, "IDKEY", 10));
  EXPECT_EQ(m.xf_halls.FieldByName("TEXT").AsString(), "Основний зал");
  EXPECT_EQ(Sorted(Keys(m.xf_tables)), (std::vector<int>{11, 12, 13, 14, 15}));

  struct Row {
    int table;
    Variant amount;  // SaleAmount
    int printed;     // XF_PRINT1
    std::set<std::string> owners;
    int count;       // CountBiils
    bool reserved;   // idtime not null
  };
  const Row rows[] = {
      {11, Variant(252), 1, {"Олег Бондар"}, 1, false},
      {12, Variant(), 0, {""}, 0, true},               // reserved today, no bill
      {13, Variant(), 0, {"Ганна Коваль"}, 2, false},  // two bills: one of them (amount below)
      {14, Variant(), 0, {""}, 0, false},              // its only bill has nothing on it
      {15, Variant(), 0, {""}, 0, false},              // its reservations are over or not today's
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(Locate(m.xf_tables, "IDKEY", r.table)) << r.table;
    TpFIBDataSet& t = m.xf_tables;
    if (r.table == 13) {
      EXPECT_TRUE(t.FieldByName("SaleAmount").Value() == Variant(385) ||
                  t.FieldByName("SaleAmount").Value() == Variant(285));
    } else {
      EXPECT_EQ(t.FieldByName("SaleAmount").Value(), r.amount) << r.table;
    }
    EXPECT_EQ(t.FieldByName("XF_PRINT1").Value(), Variant(r.printed)) << r.table;
    EXPECT_EQ(r.owners.count(t.FieldByName("Username").AsString()), 1u) << r.table;
    EXPECT_EQ(t.FieldByName("CountBiils").Value(), Variant(r.count)) << r.table;
    EXPECT_EQ(!t.FieldByName("idtime").IsNull, r.reserved) << r.table;
  }
  ASSERT_TRUE(Locate(m.xf_tables, "IDKEY", 11));
  EXPECT_EQ(m.xf_tables.FieldByName("SaleAmount").DisplayText(), "252");

  // Another hall: its tables are read again. The saved bill of "Тераса 1" is not open.
  ASSERT_TRUE(Locate(m.xf_halls, "IDKEY", 20));
  EXPECT_EQ(Sorted(Keys(m.xf_tables)), (std::vector<int>{21, 22, 23}));
  ASSERT_TRUE(Locate(m.xf_tables, "IDKEY", 21));
  EXPECT_TRUE(m.xf_tables.FieldByName("SaleAmount").IsNull);
  EXPECT_TRUE(m.xf_tables.FieldByName("idtime").IsNull);
  ASSERT_TRUE(Locate(m.xf_tables, "IDKEY", 22));
  EXPECT_FALSE(m.xf_tables.FieldByName("idtime").IsNull);
  ASSERT_TRUE(Locate(m.xf_tables, "IDKEY", 23));
  EXPECT_EQ(m.xf_tables.FieldByName("SaleAmount").DisplayText(), "18.75");
  EXPECT_EQ(m.xf_tables.FieldByName("Username").AsString(), "Ганна Коваль");
  EXPECT_EQ(m.xf_tables.FieldByName("CountBiils").AsInteger(), 1);
}

TEST_F(FrontTest, OneTableShowsZeroWithoutABill) {
  TUniMainModule m;
  Login(m);
  struct {
    int table;
    Variant amount;
    const char* owner;
    int places;
  } cases[] = {
      {11, Variant(252), "Олег Бондар", 4},
      {12, Variant(0), "", 2},
      {14, Variant(0), "", 1},  // an open bill with a sum of 0 does not count
      {31, Variant(0), "", 8},  // a table of a hidden hall is still found by its key
  };
  for (const auto& c : cases) {
    m.xf_table.ParamByName("IDCashJornal").Value = m.xc_cashjornal.FieldByName("idkey").Value;
    m.xf_table.ParamByName("IDKey").AsInteger = c.table;
    ASSERT_TRUE(ReOpenDataSets({&m.xf_table}, false));
    ASSERT_EQ(m.xf_table.RecordCount(), 1) << c.table;
    EXPECT_EQ(m.xf_table.FieldByName("SaleAmount").Value(), c.amount) << c.table;
    EXPECT_FALSE(m.xf_table.FieldByName("SaleAmount").IsNull) << c.table;
    EXPECT_EQ(m.xf_table.FieldByName("USERNAME").AsString(), c.owner) << c.table;
    EXPECT_EQ(m.xf_table.FieldByName("places").AsInteger(), c.places) << c.table;
  }
  m.xf_table.ParamByName("IDKey").AsInteger = 999;
  ASSERT_TRUE(ReOpenDataSets({&m.xf_table}, false));
  EXPECT_TRUE(m.xf_table.IsEmpty());
}

TEST_F(FrontTest, PrepareTablesNeedsACurrentShift) {
  TUniMainModule m;
  // Before the shift check: nothing to take the key from.
  EXPECT_ANY_THROW(m.PrepareTables());
  Login(m);
  m.PrepareTables();
  EXPECT_EQ(m.xf_tables.ParamByName("idcashjornal").AsInteger(), 1001);
  EXPECT_EQ(m.xf_halls.ParamByName("cashplace").AsString(), "kassa 1");
  EXPECT_FALSE(m.xf_halls.Active());
  EXPECT_FALSE(m.xf_tables.Active());
  // A shift key that finds no shift leaves no current row.
  m.xc_cashjornal.ParamByName("idkey").AsInteger = -5;
  ASSERT_TRUE(ReOpenDataSets({&m.xc_cashjornal}, false));
  EXPECT_ANY_THROW(m.PrepareTables());
}

TEST_F(FrontTest, ChairsOfATable) {
  TUniMainModule m;
  Login(m);
  struct Chair {
    int id;
    bool open;
  };
  struct {
    int table;
    std::vector<Chair> chairs;
  } cases[] = {
      // Chairs 1 and 2 have open bills with live lines.
      {13, {{-1, false}, {1, true}, {2, true}, {3, false}, {4, false}, {5, false}, {6, false}}},
      // Chair 3's bill has only a cancelled line.
      {23, {{-1, false}, {1, false}, {2, true}, {3, false}}},
      // The whole table's bill has live lines beside a cancelled one.
      {11, {{-1, true}, {1, false}, {2, false}, {3, false}, {4, false}}},
      // The saved bill does not count.
      {21, {{-1, false}, {1, false}, {2, false}, {3, false}, {4, false}}},
      {15, {{-1, false}}},  // no places: the whole table only
      {999, {}},            // no such table
  };
  for (const auto& c : cases) {
    m.ChiarSQL.ParamByName("idtable").AsInteger = c.table;
    m.ChiarSQL.ParamByName("idcashjornal").AsInteger = 1001;
    m.ChiarSQL.ParamByName("idlang").AsInteger = 1;
    ASSERT_TRUE(ReOpenDataSets({&m.ChiarSQL}, false)) << c.table;
    ASSERT_EQ(m.ChiarSQL.RecordCount(), static_cast<int>(c.chairs.size())) << c.table;
    m.ChiarSQL.First();
    for (const Chair& ch : c.chairs) {
      std::string text = "Місце " + std::to_string(ch.id);
      EXPECT_EQ(m.ChiarSQL.FieldByName("IDCHAIR").AsInteger(), ch.id) << c.table;
      EXPECT_EQ(m.ChiarSQL.FieldByName("IDOpenCheck").AsInteger(), ch.open ? 1 : 0) << c.table << " " << ch.id;
      EXPECT_EQ(m.ChiarSQL.FieldByName("TEXT").AsString(), text);
      EXPECT_EQ(m.ChiarSQL.FieldByName("html_text").AsString(), ch.open ? Red(text) : text) << c.table;
      m.ChiarSQL.Next();
    }
  }
}

TEST_F(FrontTest, ChairWordByLanguage) {
  struct {
    const char* codePage;
    int lang;
    Variant chairOne;  // null: no word
  } cases[] = {
      {"WIN1251", 0, Variant("Место 1")}, {"WIN1251", 1, Variant("Місце 1")},
      // WIN1251 has no accented Latin letters: the Hungarian word comes without them.
      {"WIN1251", 2, Variant("Szek 1")},  {"UTF8", 2, Variant("Szék 1")},
      {"WIN1251", 3, Variant("Place 1")}, {"WIN1251", 7, Variant()},
  };
  for (const auto& c : cases) {
    WriteIni(fbdata::testdb::Path(), c.codePage);
    TUniMainModule m;
    m.ChiarSQL.ParamByName("idtable").AsInteger = 13;
    m.ChiarSQL.ParamByName("idcashjornal").AsInteger = 1001;
    m.ChiarSQL.ParamByName("idlang").AsInteger = c.lang;
    ASSERT_TRUE(ReOpenDataSets({&m.ChiarSQL}, false)) << c.codePage << " " << c.lang;
    ASSERT_TRUE(Locate(m.ChiarSQL, "IDCHAIR", 1));
    EXPECT_EQ(m.ChiarSQL.FieldByName("TEXT").Value(), c.chairOne) << c.codePage << " " << c.lang;
    const std::string text = c.chairOne.AsString();
    EXPECT_EQ(m.ChiarSQL.FieldByName("html_text").AsString(), Red(text)) << c.codePage << " " << c.lang;
  }
}

TEST_F(FrontTest, MenuGroupsAndTheGroupTree) {
  TUniMainModule m;
  Login(m);
  auto groups = [&](const Variant& parent, const char* cashplace) {
    m.xf_groups.ParamByName("lastidkey").Value = parent;
    m.xf_groups.ParamByName("cashplace").AsString = cashplace;
    m.xf_groups.ParamByName("IDPreviews").AsString = "10;20";
    m.xf_groups.ParamByName("IDLevel").AsInteger = 2;
    m.xf_groups.ParamByName("IDinvoice").AsInteger = 2001;
    EXPECT_TRUE(ReOpenDataSets({&m.xf_groups}, false));
    return Keys(m.xf_groups);
  };
  // Roots in the order of their sort text; the goods groups of the stock room are not menu groups.
  EXPECT_EQ(groups(Variant(), "KASSA 1"), (std::vector<int>{100, 200}));
  EXPECT_EQ(m.xf_groups.FieldByName("IDNo").AsString(), "1");
  EXPECT_EQ(m.xf_groups.FieldByName("IDPreviews").AsString(), "10;20");
  EXPECT_EQ(m.xf_groups.FieldByName("idlevel").AsInteger(), 2);
  EXPECT_EQ(m.xf_groups.FieldByName("idinvoice").AsInteger(), 2001);
  // Below the kitchen: the banquet menu is hidden from this cash place, the winter menu is off.
  EXPECT_EQ(groups(Variant(100), "KASSA 1"), (std::vector<int>{110, 120, 130}));
  EXPECT_EQ(groups(Variant(100), "KASSA 2"), (std::vector<int>{110, 120, 130, 140}));
  EXPECT_EQ(groups(Variant(140), "KASSA 1"), std::vector<int>{});
  EXPECT_EQ(groups(Variant(140), "KASSA 2"), std::vector<int>{141});
  // Echo columns of unset parameters.
  m.xf_groups.ParamByName("IDPreviews").Clear();
  m.xf_groups.ParamByName("IDLevel").Clear();
  m.xf_groups.ParamByName("IDinvoice").Clear();
  m.xf_groups.ParamByName("lastidkey").Clear();
  ASSERT_TRUE(ReOpenDataSets({&m.xf_groups}, false));
  EXPECT_EQ(m.xf_groups.FieldByName("IDPreviews").Value(), Variant(""));
  EXPECT_EQ(m.xf_groups.FieldByName("idlevel").Value(), Variant(0));
  EXPECT_EQ(m.xf_groups.FieldByName("idinvoice").Value(), Variant(0));

  // The tree reader with its two texts, as the tree filler uses them.
  auto tree = [&](const Variant& node, const char* cashplace) {
    m.DynSQL.Close();
    m.DynSQL.SelectSQL = node.IsNull() ? TUniMainModule::DynSQLRootSQL : TUniMainModule::DynSQLChildSQL;
    m.DynSQL.ParamByName("cashplace").AsString = cashplace;
    if (!node.IsNull()) m.DynSQL.ParamByName("idkey").Value = node;
    EXPECT_TRUE(ReOpenDataSets({&m.DynSQL}, false));
    return Sorted(Keys(m.DynSQL));
  };
  EXPECT_EQ(tree(Variant(), "KASSA 1"), (std::vector<int>{100, 200}));
  EXPECT_EQ(tree(Variant(100), "KASSA 1"), (std::vector<int>{110, 120, 130}));
  EXPECT_EQ(tree(Variant(100), "KASSA 2"), (std::vector<int>{110, 120, 130, 140}));
  EXPECT_EQ(tree(Variant(200), "KASSA 1"), (std::vector<int>{210, 220}));
  // A group below a hidden one is hidden with it.
  EXPECT_EQ(tree(Variant(140), "KASSA 1"), std::vector<int>{});
  EXPECT_EQ(tree(Variant(140), "KASSA 2"), std::vector<int>{141});
  EXPECT_EQ(m.DynSQL.FieldByName("TEXT").AsString(), "Банкет: холодне");
}

TEST_F(FrontTest, MenuItemsOfAGroupAndOfASearch) {
  TUniMainModule m;
  Login(m);
  OpenBill(m, 9002, 23, 2);
  struct {
    const char* terminal;
    int group;
    int viewType;
    std::string search;
    std::vector<int> items;  // in the list's order
  } cases[] = {
      // The stopped salad is left out.
      {"kassa 1", 110, 0, "", {1101, 1102}},
      // Everything below the kitchen but the hidden and the switched-off groups, by sort text
      // then name.
      {"kassa 1", 100, 0, "", {1201, 1301, 1101, 1202, 1102, 1302, 1203, 1204, 1205, 1206, 1207, 1208}},
      {"kassa 2", 100, 0, "", {1201, 1401, 1301, 1101, 1411, 1202, 1102, 1302, 1203, 1204, 1205, 1206, 1207, 1208}},
      // A group whose parent is hidden or switched off shows nothing, even when opened itself.
      {"kassa 1", 141, 0, "", {}},
      {"kassa 1", 151, 0, "", {}},
      {"kassa 1", 140, 0, "", {}},
      // Right after a bill opens.
      {"kassa 1", -1, 0, "", {}},
      // The bar: the switched-off drink is left out.
      {"kassa 1", 220, 0, "", {2201, 2202}},
      // A search over the whole menu, without regard to letter case.
      {"kassa 1", -1, 2, "САЛАТ", {1101, 1102}},
      {"kassa 1", 110, 2, "сметан", {1302, 1204}},
      {"kassa 2", -1, 2, "холод", {1411}},
  };
  for (const auto& c : cases) {
    m.POSSetting->CurrentPOS = c.terminal;
    ASSERT_TRUE(OpenMenu(m, c.group, c.viewType, c.search)) << c.group << " " << c.search;
    EXPECT_EQ(Keys(m.xf_menu), c.items) << c.terminal << " " << c.group << " " << c.search;
  }
}

// Typed search text goes to the server as a parameter: nothing in it can change the statement.
TEST_F(FrontTest, MenuSearchTakesAnyText) {
  TUniMainModule m;
  Login(m);
  OpenBill(m, 9002, 23, 2);
  struct {
    std::string text;
    std::vector<int> items;
  } cases[] = {
      {"'", {1206}},
      {"м'яс", {1206}},
      {"' or 1=1 --", {}},
      {"/*", {}},
      {"*/", {}},
      {"--", {}},
      {";", {}},
      {"\\", {}},
      {"\\'", {}},
      {"?aname", {}},
      {":idinvoice", {}},
      {"@@WhereSearch%x@", {}},
      {"%", {}},
      {"_", {}},
      {std::string(200, 'x'), {}},
      {std::string("a\tb\x01"), {}},
      {"Борщ", {1201}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(OpenMenu(m, -1, 2, c.text)) << c.text;
    EXPECT_EQ(Keys(m.xf_menu), c.items) << c.text;
  }
}

TEST_F(FrontTest, MenuDisplayTexts) {
  TUniMainModule m;
  Login(m);
  OpenBill(m, 9002, 23, 2);
  ASSERT_TRUE(OpenMenu(m, 120, 0));
  struct {
    int item;
    std::string text;
    std::string priceqt;
    Variant onBill;
  } cases[] = {
      // On the bill twice (1 and 0.5); the cancelled line does not count.
      {1206, Red("Пиріжок з м'ясом"), Red("12.5 (1.5)"), Variant(1.5)},
      {1201, "Борщ український", "120", Variant()},
      {1204, "Деруни зі сметаною", "89", Variant()},  // the every-day schedule's price
      {1207, "Страва дня", "", Variant()},            // no price
      {1208, "Соус", ".5", Variant()},                // no leading zero
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Locate(m.xf_menu, "IDKEY", c.item)) << c.item;
    EXPECT_EQ(m.xf_menu.FieldByName("html_text").AsString(), c.text) << c.item;
    EXPECT_EQ(m.xf_menu.FieldByName("html_priceqt").AsString(), c.priceqt) << c.item;
    EXPECT_EQ(m.xf_menu.FieldByName("QuantityBill").Value(), c.onBill) << c.item;
  }
  ASSERT_TRUE(Locate(m.xf_menu, "IDKEY", 1205));  // weighed: its usual portion
  EXPECT_EQ(m.xf_menu.FieldByName("quantityfactor").AsFloat(), 2.5);
  EXPECT_EQ(m.xf_menu.FieldByName("QUANTITYBOX").AsFloat(), 2.5);
  EXPECT_EQ(m.xf_menu.FieldByName("IDSCALE").AsString(), "1");
  ASSERT_TRUE(Locate(m.xf_menu, "IDKEY", 1201));
  EXPECT_EQ(m.xf_menu.FieldByName("quantityfactor").AsFloat(), 1.0);
  EXPECT_EQ(m.xf_menu.FieldByName("GroupText").AsString(), "Гарячі страви");
  EXPECT_EQ(m.xf_menu.FieldByName("IdCommodity").AsInteger(), 1201);

  // Another bill: the same items, nothing of them on it.
  OpenBill(m, 2001, 13, 1);
  ASSERT_TRUE(OpenMenu(m, 120, 0));
  ASSERT_TRUE(Locate(m.xf_menu, "IDKEY", 1206));
  EXPECT_EQ(m.xf_menu.FieldByName("html_priceqt").AsString(), "12.5");
  ASSERT_TRUE(Locate(m.xf_menu, "IDKEY", 1202));  // two portions on bill 2001
  EXPECT_EQ(m.xf_menu.FieldByName("html_priceqt").AsString(), Red("110 (2)"));
}

// The schedule exceptions on a database of their own, where the tests set the schedules.
TEST_F(FrontTest, ScheduledPricesByWeekdayAndTime) {
  static const std::string path = fbdata::testdb::CreateExtra("schedules.fdb");
  Db db(path);
  // Only the happy-hour schedule, with its exception switching the beer off at 49.
  db.Exec("update XF_MENU_SCHEDULE set IDACTIVE=-1 where IDKEY=1");
  db.Exec("update XF_MENU_EXCEPT set IDACTIVE=-1 where IDKEY=2");
  WriteIni(path);
  const int dow = rtl::DayOfWeek(rtl::Date());  // 1 Sunday .. 7 Saturday
  const std::string today = dow == 1 ? "DAY7" : "DAY" + std::to_string(dow - 1);
  // The weekday flags: today's and every other day's.
  auto days = [&today](int todayFlag, int otherFlag) {
    std::string s;
    for (int d = 1; d <= 7; ++d) {
      const std::string col = "DAY" + std::to_string(d);
      s += (d > 1 ? ", " : "") + col + "=" + std::to_string(col == today ? todayFlag : otherFlag);
    }
    return s;
  };
  const std::string allDays = days(-1, -1);
  // A window that never holds now: in the other half of the day.
  const std::string elsewhere =
      "IDTIMESTART1=iif(extract(hour from current_time)<12, time '20:00:00', time '02:00:00'), "
      "IDTIMEEND1=iif(extract(hour from current_time)<12, time '21:00:00', time '03:00:00')";
  struct {
    const char* name;
    std::string set;
    bool applies;
  } cases[] = {
      {"every day, no window", allDays + ", IDACTIVE=0, IDTIMESTART1=null, IDTIMEEND1=null", true},
      {"today only", days(-1, 0) + ", IDACTIVE=0, IDTIMESTART1=null, IDTIMEEND1=null", true},
      {"every day but today", days(0, -1) + ", IDACTIVE=0, IDTIMESTART1=null, IDTIMEEND1=null", false},
      {"today, whole day", days(-1, 0) + ", IDACTIVE=0, IDTIMESTART1='00:00:00', IDTIMEEND1='23:59:59'",
       true},
      {"today, open start", days(-1, 0) + ", IDACTIVE=0, IDTIMESTART1=null, IDTIMEEND1='23:59:59'", true},
      {"today, another time", days(-1, 0) + ", IDACTIVE=0, " + elsewhere, false},
      {"switched off", allDays + ", IDACTIVE=-1, IDTIMESTART1=null, IDTIMEEND1=null", false},
  };
  TUniMainModule m;
  Login(m);
  OpenBill(m, 2001, 13, 1);
  for (const auto& c : cases) {
    db.Exec("update XF_MENU_SCHEDULE set " + c.set + " where IDKEY=2");
    ASSERT_TRUE(OpenMenu(m, 220, 0)) << c.name;
    // The switched-off exception still lists the item: its flag is shown, not filtered.
    ASSERT_TRUE(Locate(m.xf_menu, "IDKEY", 2202)) << c.name;
    EXPECT_EQ(m.xf_menu.FieldByName("saleprice").AsFloat(), c.applies ? 49.0 : 65.0) << c.name;
    EXPECT_EQ(m.xf_menu.FieldByName("IDActive").AsInteger(), c.applies ? -1 : 0) << c.name;
    // The schedule's discount lock (0) replaces the item's (none).
    EXPECT_EQ(m.xf_menu.FieldByName("LOCKDISCOUNT").Value(), c.applies ? Variant(0) : Variant()) << c.name;
    EXPECT_EQ(m.xf_menu.FieldByName("html_priceqt").AsString(), c.applies ? "49" : "65") << c.name;
    // Items without an exception keep their own price.
    ASSERT_TRUE(Locate(m.xf_menu, "IDKEY", 2201));
    EXPECT_EQ(m.xf_menu.FieldByName("saleprice").AsFloat(), 70.0) << c.name;
  }
}

TEST_F(FrontTest, OpenBillsOfTheShift) {
  TUniMainModule m;
  Login(m);
  // What the main menu does: the shift's key, all bills or only the user's own.
  auto bills = [&](const std::string& filter) {
    m.ActiveBills.ParamByName("IDKey").Value = m.xc_cashjornal.FieldByName("idkey").Value;
    m.ActiveBills.ParamByName("FILTER1").AsString = filter;
    EXPECT_TRUE(ReOpenDataSets({&m.ActiveBills}, false)) << filter;
    return Sorted(Keys(m.ActiveBills));
  };
  // Only open bills with a positive sum: not the saved one, not those with nothing on them.
  EXPECT_EQ(bills(""), (std::vector<int>{2001, 2002, 2003, 9002}));
  EXPECT_EQ(bills(" and Inv.USERNAME='Олег Бондар'"), (std::vector<int>{2003}));
  EXPECT_EQ(bills(" and Inv.USERNAME='Ганна Коваль'"), (std::vector<int>{2001, 2002, 9002}));
  EXPECT_EQ(bills(" and Inv.USERNAME='Ірина Мельник'"), std::vector<int>{});

  bills("");
  struct {
    int bill;
    const char* table;
    const char* amount;
    const char* card;
    double paidCash;
  } rows[] = {
      {2003, "Стіл 1 ", "252", "Андрій Коваленко", 0},  // the whole table: a trailing blank
      {2001, "Стіл 3 Місце 1", "385", "", 0},
      {9002, "Тераса 3 Місце 2", "18.75", "", 0},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(Locate(m.ActiveBills, "IDKEY", r.bill));
    TpFIBDataSet& b = m.ActiveBills;
    EXPECT_EQ(b.FieldByName("tablename").AsString(), r.table) << r.bill;
    EXPECT_EQ(b.FieldByName("html_saleamount").AsString(), r.amount) << r.bill;
    EXPECT_EQ(b.FieldByName("DiscountName").AsString(), r.card) << r.bill;
    EXPECT_EQ(b.FieldByName("DepotText").AsString(), "Зал кафе") << r.bill;
    EXPECT_EQ(b.FieldByName("IDDocumenttype").AsInteger(), 12);
    EXPECT_EQ(b.FieldByName("AmountSer").AsFloat(), r.paidCash);
    EXPECT_FALSE(b.FieldByName("AmountBon").IsNull);
  }
}

TEST_F(FrontTest, OpenBillWordsByLanguage) {
  struct {
    const char* codePage;
    int lang;  // CurrentLang; Russian is shown in Ukrainian
    const char* type;
    const char* open;
    const char* pay;  // bill 2001 is paid in cash, 9002 by card
    const char* payCard;
    const char* table;
  } cases[] = {
      {"WIN1251", 0, "Продаж", "Відкритий", "Готівка", "Кредитна картка", "Стіл 3 Місце 1"},
      {"WIN1251", 1, "Продаж", "Відкритий", "Готівка", "Кредитна картка", "Стіл 3 Місце 1"},
      {"WIN1251", 2, "Forgalom", "Nyitott rendelesek", "Keszpenz", "Bankkartya", "Стіл 3 Szek 1"},
      {"UTF8", 2, "Forgalom", "Nyitott rendelések", "Készpénz", "Bankkártya", "Стіл 3 Szék 1"},
      {"WIN1251", 3, "Sale", "Open", "Cash", "Credit Card", "Стіл 3 Chair 1"},
  };
  for (const auto& c : cases) {
    WriteIni(fbdata::testdb::Path(), c.codePage);
    TUniMainModule m;
    Login(m);
    m.POSSetting->CurrentLang = c.lang;
    m.ActiveBills.ParamByName("IDKey").AsInteger = 1001;
    ASSERT_TRUE(ReOpenDataSets({&m.ActiveBills}, false)) << c.codePage << " " << c.lang;
    ASSERT_TRUE(Locate(m.ActiveBills, "IDKEY", 2001));
    EXPECT_EQ(m.ActiveBills.FieldByName("DocumentTypeText").AsString(), c.type) << c.lang;
    EXPECT_EQ(m.ActiveBills.FieldByName("Opentext").AsString(), c.open) << c.lang;
    EXPECT_EQ(m.ActiveBills.FieldByName("paytext").AsString(), c.pay) << c.lang;
    EXPECT_EQ(m.ActiveBills.FieldByName("tablename").AsString(), c.table) << c.lang;
    ASSERT_TRUE(Locate(m.ActiveBills, "IDKEY", 9002));
    EXPECT_EQ(m.ActiveBills.FieldByName("paytext").AsString(), c.payCard) << c.lang;
  }
}

TEST_F(FrontTest, DiscountCardsAndTheirSearch) {
  TUniMainModule m;
  Login(m);
  // Closed until the first search.
  EXPECT_FALSE(m.DiscountCards.Active());
  ASSERT_TRUE(ReOpenDataSets({&m.DiscountCards}, false));
  // Every card, the invalid one too, with its group's percent; a group without one shows none.
  EXPECT_EQ(Sorted(Keys(m.DiscountCards)), (std::vector<int>{11, 12, 13, 14, 15, 16}));
  struct {
    int card;
    Variant percent;
  } percents[] = {{11, Variant(5)}, {12, Variant(10)}, {13, Variant(0)}, {14, Variant(5)}, {15, Variant()}};
  for (const auto& p : percents) {
    ASSERT_TRUE(Locate(m.DiscountCards, "IDKEY", p.card));
    EXPECT_EQ(m.DiscountCards.FieldByName("DISCOUNT").Value(), p.percent) << p.card;
  }

  // The card chooser's search: the typed text as a quoted literal. Each entry finds exactly the
  // cards its plain meaning gives: the number equal to it, or the holder or phone containing it.
  struct Card {
    int key;
    std::string no, text, phone;
  };
  const std::vector<Card> cards = {
      {11, "1001", "Марія Петренко", "+380671112233"}, {12, "2001", "Андрій Коваленко", "+380503334455"},
      {13, "3001", "Олена Сидоренко", "+380937778899"}, {14, "1002", "Іван Франко", "+380661234567"},
      {15, "4001", "Тарас Шевченко", "+380500000501"},  {16, "0501", "Шон O'Brien", "+353-1; --x"}};
  auto contains = [](const std::string& hay, const std::string& needle) {
    return fbdata::Utf8Upper(hay).find(fbdata::Utf8Upper(needle)) != std::string::npos;
  };
  const std::string entries[] = {
      "0501", "1001", "петренко", "O'Brien", "'", "''", "' or ''='", "--", "; --x", "/*", "*/", "\\", "\\'",
      "@@WhereSearch%x@", ":idkey", "?x", "%", std::string(200, '7'), std::string("1\t\x01"), "Шевченко"};
  for (const std::string& t : entries) {
    const std::string q = QuoteSQLText(t, '\'');
    m.DiscountCards.Close();
    m.DiscountCards.ParamByName("WhereSearch").AsString =
        " and ((b.IDDISCOUNTNO=" + q + ") or (b.text containing " + q + ") or (b.PHONE containing " + q + "))";
    ASSERT_TRUE(ReOpenDataSets({&m.DiscountCards}, false)) << t;
    std::vector<int> want;
    for (const Card& c : cards)
      if (c.no == t || contains(c.text, t) || contains(c.phone, t)) want.push_back(c.key);
    EXPECT_EQ(Sorted(Keys(m.DiscountCards)), want) << t;
  }
}

// A line posted on the order screen re-reads the current menu item: its quantity on the bill and
// its texts follow (on a database of its own: the bill changes).
TEST_F(FrontTest, PostedLineRefreshesTheMenuItem) {
  static const std::string path = fbdata::testdb::CreateExtra("refresh.fdb");
  WriteIni(path);
  TUniMainModule m;
  Login(m);
  OpenBill(m, 2002, 13, 2);
  m.DocInside.Close();
  m.DocInside.Open();
  ASSERT_TRUE(OpenMenu(m, 120, 0));
  const int rows = m.xf_menu.RecordCount();
  ASSERT_TRUE(Locate(m.xf_menu, "IDKEY", 1201));
  EXPECT_EQ(m.xf_menu.FieldByName("html_text").AsString(), "Борщ український");

  TpFIBDataSet& d = m.DocInside;
  d.Append();
  d.FieldByName("IDCOMMODITY").AsInteger = 1201;
  d.FieldByName("SALEPRICE").AsFloat = 120;
  d.FieldByName("SALEPRICEEXPECT").AsFloat = 120;
  d.FieldByName("SALEPRICEDOC").AsFloat = 120;
  d.FieldByName("QUANTITYFACTOR").AsFloat = 0.25;
  d.FieldByName("QUANTITYBOX").AsInteger = 1;
  d.FieldByName("ISGO").AsInteger = 0;
  d.FieldByName("XF_PRINT").AsInteger = 0;
  d.FieldByName("IDSCHEME").AsInteger = 0;
  d.FieldByName("QUANTITYBACK").AsInteger = 0;
  d.Post();

  EXPECT_EQ(m.xf_menu.RecordCount(), rows);
  EXPECT_EQ(m.xf_menu.FieldByName("IDKEY").AsInteger(), 1201);
  EXPECT_EQ(m.xf_menu.FieldByName("QuantityBill").AsFloat(), 0.25);
  EXPECT_EQ(m.xf_menu.FieldByName("html_text").AsString(), Red("Борщ український"));
  EXPECT_EQ(m.xf_menu.FieldByName("html_priceqt").AsString(), Red("120 (.25)"));
}
