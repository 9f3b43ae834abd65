// The stock documents of the session module on the test database: the four kinds of document
// with their headers, lines and line records, the display fields of the stock grids, and the
// stock rules of the dataset event handler, with several sessions at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/fib.h"
#include "platform/data/testdb.h"

using fbdata::TFieldType;
using fbdata::TpFIBDataSet;
using fbdata::Variant;

namespace {

using Db = TestDb;

// The type codes the module's stock accessors take. No kind has code 3, and the accessors return
// nullptr for it.
enum DocKind { kInventory = 0, kTransfer = 1, kWriteOff = 2, kReceipt = 4 };

// These three arrays are indexed by DocKind, so their index 3 holds empty strings that no test
// reaches. kHeaderKey names the line column that points at the header; the other two arrays name
// the header and line tables.
const char* const kHeaderKey[] = {"IDINVENTORY", "IDINVOICE05", "IDINVOICE04", "", "IDINVOICE01"};
const char* const kHeaderTable[] = {"INVENTORY", "INVOICE05", "INVOICE04", "", "INVOICE01"};
const char* const kLineTable[] = {"INVENTORYDATA", "DEALERSHIP05", "DEALERSHIP04", "", "DEALERSHIP01"};

// Each test keeps to dates of its own, so the lists of one never show another's documents.
rtl::TDateTime DayOf(int day) { return rtl::EncodeDate(2031, 1 + day / 28, 1 + day % 28); }
// The test day as a date variant for dataset parameters and fields.
Variant Day(int day) { return Variant::Date(DayOf(day)); }
// The same day as a quoted SQL literal for direct statements. Day 2 gives '2031-01-03', and day 28
// rolls into February: '2031-02-01'. The literal needs 12 bytes with its NUL, so 16 is enough.
std::string SqlDay(int day) {
  int y, m, d;
  rtl::DecodeDate(DayOf(day), y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d'", y, m, d);
  return buf;
}

// Assigns the fields in list order through FieldByName.
void Set(TpFIBDataSet& d, std::initializer_list<std::pair<const char*, Variant>> values) {
  for (const auto& [name, value] : values) d.FieldByName(name).Value = value;
}

// Reopens the header list for one date, so it re-reads that day's documents from the database,
// including rows written directly through a Db connection.
void OpenList(TUniMainModule& m, int type, int day) {
  TpFIBDataSet& h = *m.StockHeaderDataSet(type);
  h.Close();
  h.ParamByName("iddate").Value = Day(day);
  h.Open();
}

// A new document as the header dialog makes it: posted, and current in its list.
int NewDocument(TUniMainModule& m, int type, int day, int depot = 2) {
  // The list must already be open; OpenList does this before every call.
  TpFIBDataSet& h = *m.StockHeaderDataSet(type);
  h.Append();
  // The new row already has its IDKEY at Append, so the document can name itself as its own parent
  // before the post.
  Set(h, {{"IDPARENT", h.FieldByName("IDKEY").Value}, {"IDCOMPANY", Variant(1)}, {"IDDATE", Day(day)},
          {"IDCURRENCY", Variant("UAH")}, {"RATEAMOUNT", Variant(1)}});
  // A transfer moves goods out of the given depot into depot 1; the other kinds have a single
  // depot.
  if (type == kTransfer) Set(h, {{"IDDEPOTOUT", Variant(depot)}, {"IDDEPOTIN", Variant(1)}});
  else h.FieldByName("IDDEPOT").AsInteger = depot;
  // Only the receipt has a supplier and an IDSAVE flag.
  if (type == kReceipt) Set(h, {{"IDSUPPLIER", Variant(1)}, {"IDSAVE", Variant(0)}});
  h.Post();
  // The posted row stays current, and AddLine takes its header key from that current row.
  return h.FieldByName("IDKEY").AsInteger;
}

// The defaults for a line: 5001 is the goods item whose name is "Молоко 2,5%".
struct LineValues {
  int item = 5001;
  Variant quantity = Variant(1);
  Variant price = Variant(10);
};

// A line added the way the line editor adds one: through the one-line dataset, to the document
// the header's current row shows.
int AddLine(TUniMainModule& m, int type, const LineValues& v) {
  // The record dataset is reopened on IDKey -1 and then appended to, so the row it posts is a new
  // line and not an edit of a line it held before.
  TpFIBDataSet& r = *m.StockRecordDataSet(type);
  r.Close();
  r.ParamByName("IDKey").AsInteger = -1;
  r.Open();
  r.Append();
  // The header key is read from the header dataset's current row. A line therefore goes to
  // whichever document NewDocument, or a Locate, last made current.
  Set(r, {{kHeaderKey[type], m.StockHeaderDataSet(type)->FieldByName("IDKEY").Value}, {"IDCOMMODITY", Variant(v.item)},
          {"IDSCHEME", Variant(67)}});
  // Each kind names its quantity and price columns differently. The inventory counts into
  // QUANTITYINDEPOT; the receipt takes its price both as SALEPRICEDOC and as the supplier's
  // DELIVERYPRICEEXPECT; a transfer and a write-off also set ISGO to 0.
  if (type == kInventory) Set(r, {{"QUANTITYINDEPOT", v.quantity}, {"SALEPRICE", v.price}});
  else if (type == kReceipt) Set(r, {{"QUANTITY", v.quantity}, {"SALEPRICEDOC", v.price}, {"DELIVERYPRICEEXPECT", v.price}});
  else Set(r, {{"QUANTITY", v.quantity}, {"SALEPRICE", v.price}, {"ISGO", Variant(0)}});
  // A transfer's sale amount is computed from SALEPRICEMOVE, as LineColumns shows, so it is set to
  // the same price.
  if (type == kTransfer) r.FieldByName("SALEPRICEMOVE").Value = v.price;
  r.Post();
  // The new line's key, read after the post.
  return r.FieldByName("IDKEY").AsInteger;
}

// Reads one value through the direct connection, outside the session's transactions, as text.
std::string Text(Db& db, const std::string& sql) { return db.Value(sql).AsString(); }

// Each test runs sessions through SessionThread against the shared test database, after SetUp has
// written the settings file.
class StockTest : public SessionTest {
 protected:
  // The POS depot is 2, the same as NewDocument's default depot.
  void SetUp() override {
    SessionTest::SetUp();
    WriteIniText("[Database Setting]\nDataBase=" + fbdata::testdb::Path() +
                 "\nCodePage=WIN1251\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=2\nPOSVemlaSelvora=vemla\n");
  }
};

}  // namespace

// The type codes map onto the four sets of header, lines and record datasets, and onto their data
// sources.
TEST_F(StockTest, TypeCodesSelectTheirDataSets) {
  // The lambda passed to the call runs with that session's module.
  SessionThread s("3333", false);
  s([](TUniMainModule& m) {
    struct Case {
      int code;
      TpFIBDataSet *header, *lines, *record;
    } cases[] = {{0, &m.Inventory, &m.InventoryData, &m.InvRec},
                 {1, &m.Invoice05, &m.Dealership05Data, &m.Inv05Rec},
                 {2, &m.Invoice04, &m.Dealership04Data, &m.Inv04Rec},
                 {4, &m.Invoice01, &m.Dealership01Data, &m.Inv01Rec}};
    for (const auto& c : cases) {
      EXPECT_EQ(m.StockHeaderDataSet(c.code), c.header);
      EXPECT_EQ(m.StockLinesDataSet(c.code), c.lines);
      EXPECT_EQ(m.StockRecordDataSet(c.code), c.record);
      EXPECT_EQ(m.StockHeaderSource(c.code)->DataSet(), c.header);
      EXPECT_EQ(m.StockLinesSource(c.code)->DataSet(), c.lines);
      EXPECT_EQ(m.StockRecordSource(c.code)->DataSet(), c.record);
    }
    // Codes outside the four kinds, including the gap at 3 and negative values, give nullptr from
    // all six accessors.
    for (int code : {3, -1, 5, 100}) {
      EXPECT_EQ(m.StockHeaderDataSet(code), nullptr);
      EXPECT_EQ(m.StockHeaderSource(code), nullptr);
      EXPECT_EQ(m.StockLinesDataSet(code), nullptr);
      EXPECT_EQ(m.StockLinesSource(code), nullptr);
      EXPECT_EQ(m.StockRecordDataSet(code), nullptr);
      EXPECT_EQ(m.StockRecordSource(code), nullptr);
    }
    // The event handler hears these, and only these.
    for (TpFIBDataSet* d : {&m.InventoryData, &m.InvRec, &m.Dealership05Data, &m.Inv05Rec, &m.Dealership04Data,
                            &m.Inv04Rec, &m.Inv01Rec, &m.Invoice01})
      EXPECT_EQ(d->Container, &m.DataSetsContainer1) << d->Name;
    // The asymmetry is intended by these checks. The receipt's header is in the container while
    // its line list is not, whereas the other kinds have their headers outside it.
    for (TpFIBDataSet* d : {&m.Inventory, &m.Invoice05, &m.Invoice04, &m.Dealership01Data})
      EXPECT_EQ(d->Container, nullptr) << d->Name;
    // Look-ups: depots, and the listed suppliers by name.
    m.Depots.Open();
    // The test database has two depots: 1, "Зал кафе", and 2, "Склад".
    EXPECT_EQ(m.Depots.RecordCount(), 2);
    m.Supplier.Open();
    std::vector<std::string> suppliers;
    // SetStringList fills the vector from the TEXT column in the dataset's row order. The supplier
    // named in ListsShow... is not among these.
    m.SetStringList(suppliers, m.Supplier, "TEXT");
    EXPECT_EQ(suppliers, (std::vector<std::string>{"ТОВ «Молочна ферма»", "ФОП Іваненко І. І."}));
  });
}

// Every written column reaches its table and comes back, on insert and on update; a new row has
// its key at once; a transfer's update leaves the back office's IDREPL alone.
TEST_F(StockTest, EveryWrittenColumnRoundTrips) {
  // The direct connection is used only after the session has posted, to read what reached the
  // tables.
  Db db;
  SessionThread s("3333", false);
  s([&db](TUniMainModule& m) {
    // fill skips these columns: keys the dataset draws itself, the date and depots the list
    // filters on, and the references the test sets after fill.
    const std::set<std::string> fixed = {"IDKEY",   "IDDATE",      "IDDEPOT",     "IDDEPOTIN", "IDDEPOTOUT",
                                         "IDSUPPLIER", "IDCOMMODITY", "IDINVENTORY", "IDINVOICE05",
                                         "IDINVOICE04", "IDINVOICE01"};
    // The columns the dataset's insert statement writes.
    auto columns = [](TpFIBDataSet& d) {
      // The column list is taken from the first parenthesised part of the insert statement.
      // "insert into T (IDKEY, Text1) values (...)" gives {"IDKEY", "TEXT1"}; the appended comma
      // flushes the last name.
      const std::string sql = d.InsertSQL.Text();
      const size_t open = sql.find('('), close = sql.find(')');
      std::vector<std::string> cols;
      std::string name;
      for (char ch : sql.substr(open + 1, close - open - 1) + ",") {
        if (ch == ',') {
          cols.push_back(rtl::UpperCase(rtl::Trim(name)));
          name.clear();
        } else {
          name += ch;
        }
      }
      return cols;
    };
    // Distinct values by the field's type; `round` makes the update's differ from the insert's.
    auto fill = [&](TpFIBDataSet& d, const std::vector<std::string>& cols, int round) {
      std::map<std::string, std::string> want;
      // i also counts skipped columns, so each column keeps its position in both rounds and round
      // 1's values are 50 higher. A small integer in position 3 gets 4 on insert and 54 on update.
      int i = round * 50;
      for (const auto& c : cols) {
        ++i;
        if (fixed.count(c)) continue;
        fbdata::TField& f = d.FieldByName(c);
        switch (f.DataType) {
          // A small integer gets i % 100 + 1, which stays between 1 and 100.
          case TFieldType::ftSmallint: f.AsInteger = i % 100 + 1; break;
          case TFieldType::ftInteger: f.AsInteger = 1000 + i; break;
          // The value is i with the field's scale plus 3 in the last place when there is a scale.
          // With scale 2 and i = 5, the raw value is 503 at exponent -2, that is 5.03.
          case TFieldType::ftBCD: {
            int64_t scale = 1;
            for (int k = 0; k < f.Scale; ++k) scale *= 10;
            f.Value = Variant::Decimal(i * scale + (f.Scale ? 3 : 0), -f.Scale);
            break;
          }
          // Months run 1 to 12 and days 1 to 28, so every date built from i exists.
          case TFieldType::ftDate: f.Value = Variant::Date(rtl::EncodeDate(2030, 1 + i % 12, 1 + i % 28)); break;
          case TFieldType::ftDateTime:
            f.Value = Variant::DateTime(rtl::EncodeDate(2030, 2, 1 + i % 28) + rtl::EncodeTime(4, 5, i % 60, 0));
            break;
          case TFieldType::ftMemo:
          case TFieldType::ftBlob: f.AsString = "примітка " + std::to_string(i); break;
          default: f.AsString = "т" + std::to_string(i); break;
        }
        // The expectation is the field's own text after assignment, so it is compared after a
        // re-read in the same formatting.
        want[c] = f.AsString();
      }
      return want;
    };
    // A mismatch names the step, the dataset and the column.
    auto check = [](TpFIBDataSet& d, const std::map<std::string, std::string>& want, const std::string& where) {
      for (const auto& [c, v] : want) EXPECT_EQ(d.FieldByName(c).AsString(), v) << where << " " << d.Name << "." << c;
    };

    const int day = 1;
    for (int type : {kInventory, kTransfer, kWriteOff, kReceipt}) {
      SCOPED_TRACE(type);
      TpFIBDataSet& h = *m.StockHeaderDataSet(type);
      TpFIBDataSet& l = *m.StockLinesDataSet(type);
      OpenList(m, type, day);
      // Appending draws the key; it is checked before any value is set.
      h.Append();
      ASSERT_FALSE(h.FieldByName("IDKEY").IsNull) << "the key is drawn when the row is appended";
      const int key = h.FieldByName("IDKEY").AsInteger;
      const auto headerCols = columns(h);
      // fill runs before the fixed columns are set, and it skipped them, so the assignments that
      // follow are not overwritten.
      auto want = fill(h, headerCols, 0);
      h.FieldByName("IDDATE").Value = Day(day);
      if (type == kTransfer) Set(h, {{"IDDEPOTIN", Variant(1)}, {"IDDEPOTOUT", Variant(2)}});
      else h.FieldByName("IDDEPOT").AsInteger = 2;
      if (type == kReceipt) h.FieldByName("IDSUPPLIER").AsInteger = 1;
      // For a receipt, COSTAMOUNT is written as 12.34. On re-read the value comes back as
      // COSTAMOUNT1, so COSTAMOUNT is left out of the compared values.
      if (type == kReceipt) {
        // The receipt writes its rounded total column; the table's own arrives under another name.
        want.erase("COSTAMOUNT");
        h.FieldByName("COSTAMOUNT").Value = Variant::Decimal(1234, -2);
      }
      h.Post();
      // Posting keeps the key drawn at Append.
      EXPECT_EQ(h.FieldByName("IDKEY").AsInteger(), key);
      if (type == kReceipt) {
        EXPECT_EQ(Text(db, "select costamount from invoice01 where idkey=" + std::to_string(key)), "12.34");
      }
      // The list is reopened so that the check reads the stored row and not the dataset's buffer.
      OpenList(m, type, day);
      ASSERT_TRUE(h.Locate("IDKEY", {Variant(key)}));
      check(h, want, "insert");
      if (type == kReceipt) {
        EXPECT_EQ(h.FieldByName("COSTAMOUNT1").AsString(), "12.34");
      }

      // A line of the document.
      l.Close();
      // The line list is scoped to the new document by its parameter.
      l.ParamByName("IDKey").AsInteger = key;
      l.Open();
      l.Append();
      ASSERT_FALSE(l.FieldByName("IDKEY").IsNull);
      const int lineKey = l.FieldByName("IDKEY").AsInteger;
      const auto lineCols = columns(l);
      auto lineWant = fill(l, lineCols, 0);
      // The header link and the item come after fill, which skipped them, and point at the
      // document and at an existing goods item.
      Set(l, {{kHeaderKey[type], Variant(key)}, {"IDCOMMODITY", Variant(5001)}});
      l.Post();
      l.Close();
      l.Open();
      ASSERT_TRUE(l.Locate("IDKEY", {Variant(lineKey)}));
      check(l, lineWant, "insert");
      l.Edit();
      // Round 1 gives every filled column a value different from the insert's.
      lineWant = fill(l, lineCols, 1);
      l.Post();
      l.Close();
      l.Open();
      ASSERT_TRUE(l.Locate("IDKEY", {Variant(lineKey)}));
      check(l, lineWant, "update");

      // The header, updated; the back office has meanwhile numbered the transfer for replication.
      db.Exec("update " + std::string(kHeaderTable[type]) + " set IDREPL='BO-7' where idkey=" + std::to_string(key));
      // Before this edit the header row has IDREPL = 'BO-7', written directly.
      h.Edit();
      want = fill(h, headerCols, 1);
      if (type == kReceipt) want.erase("COSTAMOUNT");
      // The transfer's update does not write IDREPL, so 'BO-7' must survive. For any kind whose
      // statements write IDREPL, the expected stored value is the one fill gave it.
      if (type == kTransfer) want.erase("IDREPL");
      h.Post();
      OpenList(m, type, day);
      ASSERT_TRUE(h.Locate("IDKEY", {Variant(key)}));
      check(h, want, "update");
      EXPECT_EQ(Text(db, std::string("select idrepl from ") + kHeaderTable[type] + " where idkey=" + std::to_string(key)),
                want.count("IDREPL") ? want["IDREPL"] : "BO-7");
    }
  });
}

TEST_F(StockTest, ListsShowOnlyDocumentsWithTheirDepotsAndSupplier) {
  Db db;
  const int day = 2;
  const std::string d = SqlDay(day);
  db.Exec("insert into INVENTORY (IDKEY, IDDATE, IDDEPOT) values (810001, " + d + ", 2)");
  db.Exec("insert into INVENTORY (IDKEY, IDDATE, IDDEPOT) values (810002, " + d + ", 999)");
  db.Exec("insert into INVOICE05 (IDKEY, IDDATE, IDDEPOTIN, IDDEPOTOUT) values (810003, " + d + ", 1, 2)");
  db.Exec("insert into INVOICE05 (IDKEY, IDDATE, IDDEPOTIN, IDDEPOTOUT) values (810004, " + d + ", null, 2)");
  db.Exec("insert into INVOICE04 (IDKEY, IDDATE, IDDEPOT) values (810005, " + d + ", 1)");
  db.Exec("insert into INVOICE04 (IDKEY, IDDATE, IDDEPOT) values (810006, " + d + ", 999)");
  db.Exec("insert into INVOICE01 (IDKEY, IDDATE, IDDEPOT, IDSUPPLIER, COSTAMOUNT, TAXAMOUNT, TAXNDSTYPE) values "
          "(810007, " + d + ", 2, 3, 100.5, 20, 1)");
  db.Exec("insert into INVOICE01 (IDKEY, IDDATE, IDDEPOT, IDSUPPLIER) values (810008, " + d + ", 2, null)");
  db.Exec("insert into INVOICE01 (IDKEY, IDDATE, IDDEPOT, IDSUPPLIER) values (810009, " + d + ", 2, 999)");
  db.Exec("insert into INVENTORY (IDKEY, IDDATE, IDDEPOT) values (810010, " + SqlDay(day + 1) + ", 2)");
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    // Rows whose depot, either transfer depot or supplier is null or unknown (999) are missing
    // from the lists, and 810010 falls on the next day. So each list keeps one row.
    const std::pair<int, std::vector<int>> lists[] = {
        {kInventory, {810001}}, {kTransfer, {810003}}, {kWriteOff, {810005}}, {kReceipt, {810007}}};
    for (const auto& [type, keys] : lists) {
      OpenList(m, type, day);
      std::vector<int> got;
      TpFIBDataSet& h = *m.StockHeaderDataSet(type);
      for (h.First(); !h.Eof(); h.Next()) got.push_back(h.FieldByName("IDKEY").AsInteger);
      EXPECT_EQ(got, keys) << type;
    }
    OpenList(m, kTransfer, day);
    // Depot 1 is the destination and depot 2 the source of the transfer 810003.
    EXPECT_EQ(m.Invoice05.FieldByName("DEPOTTEXTIN").AsString(), "Зал кафе");
    EXPECT_EQ(m.Invoice05.FieldByName("DEPOTTEXTOUT").AsString(), "Склад");
    OpenList(m, kReceipt, day);
    // A supplier no longer listed still names its old receipts.
    EXPECT_EQ(m.Invoice01.FieldByName("SUPPLIERTEXT").AsString(), "ТОВ «Старий постачальник»");
    EXPECT_EQ(m.Invoice01.FieldByName("DEPOTTEXT").AsString(), "Склад");
    // 120.5 is the inserted COSTAMOUNT 100.5 plus TAXAMOUNT 20, while the grid text shows the cost
    // amount alone.
    EXPECT_EQ(m.Invoice01.FieldByName("COSTAMOUNTFULL").AsString(), "120.5");
    EXPECT_EQ(m.Invoice01.FieldByName("html_costamount").AsString(), "100.5");
  });
}

// The document being edited stays current whatever its re-reads find, and every line and total
// goes to it.
TEST_F(StockTest, TheEditedDocumentStaysCurrentWhenItsReReadFindsNothing) {
  Db db;
  const int day = 13;
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    OpenList(m, kInventory, day);
    // A second document on the same day. Its total must stay null, showing that no line reaches
    // it.
    const int other = NewDocument(m, kInventory, day);
    // Made from the list of `day` under the next day, as the dialog does when the date changes.
    m.Inventory.Append();
    // The list was opened for day, but this document is dated day + 1, so re-reads of the list no
    // longer contain it.
    const int key = m.Inventory.FieldByName("IDKEY").AsInteger;
    Set(m.Inventory, {{"IDPARENT", Variant(key)}, {"IDDATE", Day(day + 1)}, {"IDDEPOT", Variant(2)},
                      {"DESCRIPTION", Variant("лічильник")}});
    m.Inventory.Post();
    EXPECT_EQ(m.Inventory.FieldByName("IDKEY").AsInteger(), key);
    EXPECT_EQ(m.Inventory.FieldByName("DESCRIPTION").AsString(), "лічильник");
    // Its depot goes: no re-read finds it any more.
    db.Exec("update inventory set iddepot=999 where idkey=" + std::to_string(key));
    // With depot 999 the row matches no re-read. Adding a line must still leave this document
    // current.
    AddLine(m, kInventory, {5001, Variant(2), Variant(10)});
    EXPECT_EQ(m.Inventory.FieldByName("IDKEY").AsInteger(), key);
    // The list still holds two rows: the other document and the edited one.
    EXPECT_EQ(m.Inventory.RecordCount(), 2);
    AddLine(m, kInventory, {5002, Variant(3), Variant(5)});
    EXPECT_EQ(m.Inventory.FieldByName("IDKEY").AsInteger(), key);
    EXPECT_EQ(m.Inventory.FieldByName("DESCRIPTION").AsString(), "лічильник");
    EXPECT_EQ(Text(db, "select count(*) from inventorydata where idinventory=" + std::to_string(key)), "2");
    // 2 × 10 + 3 × 5 = 35, summed into this document only.
    EXPECT_EQ(Text(db, "select saleamount from inventory where idkey=" + std::to_string(key)), "35");
    EXPECT_TRUE(db.Value("select saleamount from inventory where idkey=" + std::to_string(other)).IsNull());
  });
}

TEST_F(StockTest, LinesFollowTheirHeader) {
  Db db;
  const int day = 4;
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    OpenList(m, kTransfer, day);
    const int first = NewDocument(m, kTransfer, day);
    const int l1 = AddLine(m, kTransfer, {5001, Variant(1), Variant(1)});
    const int l2 = AddLine(m, kTransfer, {5002, Variant(1), Variant(1)});
    const int second = NewDocument(m, kTransfer, day);
    const int l3 = AddLine(m, kTransfer, {5006, Variant(1), Variant(1)});
    OpenList(m, kTransfer, day);
    // The transfer's lines follow the header's current row.
    m.Dealership05Data.Open();
    auto keys = [](TpFIBDataSet& d) {
      std::vector<int> k;
      for (d.First(); !d.Eof(); d.Next()) k.push_back(d.FieldByName("IDKEY").AsInteger);
      return k;
    };
    // The lines come in ascending key order, which is also the order they were added.
    ASSERT_TRUE(m.Invoice05.Locate("IDKEY", {Variant(first)}));
    EXPECT_EQ(keys(m.Dealership05Data), (std::vector<int>{l1, l2}));  // in key order
    ASSERT_TRUE(m.Invoice05.Locate("IDKEY", {Variant(second)}));
    EXPECT_EQ(keys(m.Dealership05Data), (std::vector<int>{l3}));

    // The inventory's lines follow only their parameter.
    OpenList(m, kInventory, day);
    const int inv1 = NewDocument(m, kInventory, day);
    const int i1 = AddLine(m, kInventory, {5001, Variant(1), Variant(1)});
    NewDocument(m, kInventory, day);
    // The inventory's lines are scoped only by the IDKey parameter.
    m.InventoryData.Close();
    m.InventoryData.ParamByName("IDKey").AsInteger = inv1;
    m.InventoryData.Open();
    // Moving the header to another row leaves the lines at inv1's single line.
    m.Inventory.First();
    m.Inventory.Next();
    EXPECT_EQ(keys(m.InventoryData), (std::vector<int>{i1}));
  });
}

TEST_F(StockTest, LineColumns) {
  Db db;
  const int day = 5;
  // Depots pricing by each column, and an unknown one.
  db.Exec("insert into DEPOT (IDKEY, IDCOMPANY, TEXT, IDCOLUMN) values (901, 1, 'ціна 0', 0)");
  // Depots pricing by columns 1 and 2. Depot 904 uses column 5, for which a receipt line shows no
  // catalogue price.
  db.Exec("insert into DEPOT (IDKEY, IDCOMPANY, TEXT, IDCOLUMN) values (902, 1, 'ціна 1', 1)");
  db.Exec("insert into DEPOT (IDKEY, IDCOMPANY, TEXT, IDCOLUMN) values (903, 1, 'ціна 2', 2)");
  db.Exec("insert into DEPOT (IDKEY, IDCOMPANY, TEXT, IDCOLUMN) values (904, 1, 'ціна 5', 5)");
  // Two remainders of item 5001 in depot 901: 1.2344 + 2.0002 = 3.2346, shown below as "3.235".
  db.Exec("insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM) values (90001, 5001, 901, "
          "current_date, 1.2344)");
  db.Exec("insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM) values (90002, 5001, 901, "
          "current_date, 2.0002)");
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    // Inventory: QUANTITY04 sums the write-off lines that came from the line; amounts by the
    // counted quantity.
    OpenList(m, kInventory, day);
    const int inv = NewDocument(m, kInventory, day);
    const int counted = AddLine(m, kInventory, {5001, Variant(4), Variant(2.5)});
    const int alone = AddLine(m, kInventory, {5002, Variant(1), Variant(1)});
    // COSTAMOUNT is 1.5 × 4 = 6 and SALEAMOUNT is 2.5 × 4 = 10. Both use the counted quantity 4
    // and ignore the QUANTITY column, which was set to 100.
    db.Exec("update inventorydata set costprice=1.5, quantity=100 where idkey=" + std::to_string(counted));
    // The record's TEXT is the name, a blank and the barcode as stored, untrimmed: "Цукор" + " " +
    // " 482 ". With no barcode, only the blank follows.
    db.Exec("update inventorydata set barcode=' 482 ' where idkey=" + std::to_string(alone));
    // Write-off lines whose IDPARENT is the counted inventory line: 0.5 + 1.25 = 1.75 is shown as
    // QUANTITY04.
    for (const char* q : {"0.5", "1.25"})
      db.Exec("insert into DEALERSHIP04 (IDKEY, IDPARENT, QUANTITY) values (gen_id(documentgen,1), " +
              std::to_string(counted) + ", " + q + ")");
    m.InventoryData.Close();
    m.InventoryData.ParamByName("idkey").AsInteger = inv;
    m.InventoryData.Open();
    ASSERT_TRUE(m.InventoryData.Locate("IDKEY", {Variant(counted)}));
    EXPECT_EQ(m.InventoryData.FieldByName("QUANTITY04").AsString(), "1.75");
    EXPECT_EQ(m.InventoryData.FieldByName("COSTAMOUNT").AsString(), "6");
    EXPECT_EQ(m.InventoryData.FieldByName("SALEAMOUNT").AsString(), "10");
    ASSERT_TRUE(m.InventoryData.Locate("IDKEY", {Variant(alone)}));
    // A line with no write-offs has null, not 0.
    EXPECT_TRUE(m.InventoryData.FieldByName("QUANTITY04").IsNull);
    // The line record shows the name and the line's barcode.
    for (const auto& [line, text] : {std::pair{counted, "Молоко 2,5% "}, std::pair{alone, "Цукор  482 "}}) {
      m.InvRec.Close();
      m.InvRec.ParamByName("IDKey").AsInteger = line;
      m.InvRec.Open();
      EXPECT_EQ(m.InvRec.FieldByName("TEXT").AsString(), text);
    }

    // Transfer: the sale amount by the moving price, rounded to cents.
    OpenList(m, kTransfer, day);
    NewDocument(m, kTransfer, day);
    const int moved = AddLine(m, kTransfer, {5001, Variant(3), Variant(1)});
    // 1.235 × 3 = 3.705, shown as "3.71". 0.333 × 3 = 0.999, shown as "1". SALEPRICE 100 is not
    // used.
    db.Exec("update dealership05 set salepricemove=1.235, saleprice=100, costpricemove=0.333 where idkey=" +
            std::to_string(moved));
    m.Dealership05Data.Close();
    m.Dealership05Data.Open();
    EXPECT_EQ(m.Dealership05Data.FieldByName("SALEAMOUNT").AsString(), "3.71");
    EXPECT_EQ(m.Dealership05Data.FieldByName("COSTAMOUNT").AsString(), "1");

    // Write-off: by the quantity.
    OpenList(m, kWriteOff, day);
    NewDocument(m, kWriteOff, day);
    AddLine(m, kWriteOff, {5001, Variant(0.5), Variant(3)});
    m.Dealership04Data.Close();
    m.Dealership04Data.Open();
    // 0.5 × 3.
    EXPECT_EQ(m.Dealership04Data.FieldByName("SALEAMOUNT").AsString(), "1.5");

    // Receipt: the catalogue price by the depot's price column, the depot's remainder.
    struct Case {
      int depot;
      const char* catalog;
    } cases[] = {{901, "41"}, {902, "39"}, {903, "40"}, {904, ""}};
    for (const auto& c : cases) {
      OpenList(m, kReceipt, day);
      NewDocument(m, kReceipt, day, c.depot);
      AddLine(m, kReceipt, {5001, Variant(2), Variant(30)});
      m.Dealership01Data.Close();
      m.Dealership01Data.Open();
      ASSERT_EQ(m.Dealership01Data.RecordCount(), 1);
      EXPECT_EQ(m.Dealership01Data.FieldByName("SalePrice_Catalog").AsString(), c.catalog) << c.depot;
      if (c.depot == 901) {
        EXPECT_EQ(m.Dealership01Data.FieldByName("Quantity_Rem").AsString(), "3.235");
        EXPECT_EQ(m.Dealership01Data.FieldByName("IDMark").AsString(), "0");
        // AWEIGHT is item 5001's weight per unit, and FFWEIGHT is that weight times the quantity
        // 2. CostAmount is 2 × 30.
        EXPECT_EQ(m.Dealership01Data.FieldByName("AWEIGHT").AsString(), "1.03");
        EXPECT_EQ(m.Dealership01Data.FieldByName("FFWEIGHT").AsString(), "2.06");
        EXPECT_EQ(m.Dealership01Data.FieldByName("CostAmount").AsString(), "60");
        EXPECT_EQ(m.Dealership01Data.FieldByName("TAXAMOUNT").AsString(), "60");
        EXPECT_EQ(m.Dealership01Data.FieldByName("Quantity").EditText(), "2");
      }
      if (c.depot == 902) {
        // Depot 902 has no remainder of item 5001.
        EXPECT_TRUE(m.Dealership01Data.FieldByName("Quantity_Rem").IsNull);
      }
    }
  });
}

TEST_F(StockTest, DisplayFields) {
  Db db;
  const int day = 6;
  db.Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, CODE1, TEXT) values (95001, 510, 0, ' A-1 ', "
          "'  Сир <b>&</b> \"Дор\"  ')");
  // A null code leaves the leading blank before the name.
  db.Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, CODE1, TEXT) values (95002, 510, 0, null, 'Хліб')");
  // A 250-character name made of characters that escaping turns into five each.
  db.Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, CODE1, TEXT) values (95003, 510, 0, '7', "
          "'" + std::string(250, '&') + "')");
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    OpenList(m, kWriteOff, day);
    NewDocument(m, kWriteOff, day);
    struct Case {
      int item;
      Variant quantity, price;
      const char* barcode;
      std::string text, shownQuantity, shownPrice;
    } cases[] = {
        {95001, Variant(0.333333), Variant(1234.5), " 48200 ", "A-1 Сир &lt;b&gt;&amp;&lt;/b&gt; &quot;Дор&quot; 48200",
         "0.33333", "1234.5"},
        {95002, Variant(), Variant(7), nullptr, " Хліб", "", "7"},
        {95003, Variant(2), Variant(0.456), nullptr, "7 ", "2", "0.46"},
    };
    // The expected text is rebuilt by the loop because the initialiser's value only starts it.
    cases[2].text = "7 ";
    for (int i = 0; i < 250; ++i) cases[2].text += "&amp;";
    for (const auto& c : cases) {
      const int line = AddLine(m, kWriteOff, {c.item, c.quantity, c.price});
      if (c.barcode) db.Exec("update dealership04 set barcode='" + std::string(c.barcode) + "' where idkey=" +
                             std::to_string(line));
    }
    m.Dealership04Data.Close();
    m.Dealership04Data.Open();
    for (const auto& c : cases) {
      ASSERT_TRUE(m.Dealership04Data.Locate("IDCOMMODITY", {Variant(c.item)}));
      EXPECT_EQ(m.Dealership04Data.FieldByName("html_text").AsString(), c.text);
      // Quantities are shown with up to five decimals and prices with up to two: 0.333333 shows as
      // "0.33333" and 0.456 as "0.46". A null quantity shows as "".
      EXPECT_EQ(m.Dealership04Data.FieldByName("html_QUANTITY").AsString(), c.shownQuantity);
      EXPECT_EQ(m.Dealership04Data.FieldByName("html_SalePrice").AsString(), c.shownPrice);
    }
    EXPECT_EQ(m.Invoice04.FieldByName("html_SaleAmount").AsString(), "412.41");  // 1234.5 * 0.333333 + 2 * 0.456

    // The visible text is cut to the column's size before it is escaped, by characters.
    TpFIBDataSet long_{"long"};
    // A dataset of a different source, with the module's calc handler attached, checks the cut on
    // long texts.
    long_.Database = &m.webdatabase;
    long_.Transaction = &m.TrRead;
    long_.SelectSQL =
        "select cast('К' as varchar(5)) as code1, cast(lpad('', 600, 'Ї') as varchar(600)) as text,"
        " cast(null as varchar(5)) as barcode, cast(null as numeric(15,2)) as saleamount from rdb$database";
    long_.AddCalcField("html_Text", TFieldType::ftString, 3000);
    long_.AddCalcField("html_saleamount", TFieldType::ftString, 50);
    long_.OnCalcFields = [&m](TpFIBDataSet& d) { m.OnFBCalcFields(d); };
    long_.Open();
    // The expected text is the code, a blank and 498 letters: 500 characters. Counted in bytes,
    // that would be 999 in UTF-8, so the cut counts characters.
    EXPECT_EQ(long_.FieldByName("html_Text").AsString(), "К " + [] {
      std::string s;
      for (int i = 0; i < 498; ++i) s += "Ї";
      return s;
    }());
    // A null amount shows as "".
    EXPECT_EQ(long_.FieldByName("html_saleamount").AsString(), "");
  });
}

// A receipt line's prices before it is stored, and the required columns of the line table only.
TEST_F(StockTest, ReceiptLineRule) {
  Db db;
  const int day = 7;
  // An item with a weight and a volume, so the weight and volume shown scale with the quantity.
  db.Exec("insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, TEXT, AWEIGHT, AVOLUME) values (95101, 510, 0, "
          "'Ящик', 2.5, 0.04)");
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    OpenList(m, kReceipt, day);
    NewDocument(m, kReceipt, day);
    struct Case {
      int item;
      Variant quantity, expect, discount, saleDoc;
      const char *delivery, *sale, *quantityStored, *weight, *volume;
    } cases[] = {
        {5001, Variant(1), Variant(12.5), Variant(10), Variant(), "11.25", "0", "1", "1.03", "0"},
        {5001, Variant(2), Variant(12.345), Variant(7), Variant(20), "11.481", "20", "2", "2.06", "0"},
        {95101, Variant(), Variant(), Variant(), Variant(), "0", "0", "1", "2.5", "0.04"},
        {95101, Variant(3), Variant(4), Variant(), Variant(5), "4", "5", "3", "7.5", "0.12"},
    };
    for (const auto& c : cases) {
      TpFIBDataSet& r = m.Inv01Rec;
      r.Close();
      r.ParamByName("IDKey").AsInteger = -1;
      r.Open();
      r.Append();
      Set(r, {{"IDINVOICE01", m.Invoice01.FieldByName("IDKEY").Value}, {"IDCOMMODITY", Variant(c.item)},
              {"QUANTITY", c.quantity}, {"DELIVERYPRICEEXPECT", c.expect}, {"DELIVERYDISCOUNT", c.discount},
              {"SALEPRICEDOC", c.saleDoc}});
      // The weight and volume are copied from the goods item, with nulls as 0, before the post.
      r.FieldByName("AWEIGHT").Value = db.Value("select coalesce(aweight,0) from commodity where idkey=" +
                                                std::to_string(c.item));
      r.FieldByName("AVOLUME").Value = db.Value("select coalesce(avolume,0) from commodity where idkey=" +
                                                std::to_string(c.item));
      r.Post();
      const std::string key = std::to_string(r.FieldByName("IDKEY").AsInteger);
      auto stored = [&](const char* col) {
        std::string sql = "select " + std::string(col) + " from dealership01 where idkey=" + key;
        return Text(db, sql);
      };
      EXPECT_EQ(stored("deliveryprice"), c.delivery);
      // The cost price is stored equal to the delivery price.
      EXPECT_EQ(stored("costprice"), c.delivery);
      EXPECT_EQ(stored("saleprice"), c.sale);
      EXPECT_EQ(stored("quantity"), c.quantityStored);
      EXPECT_EQ(stored("ncol5"), "0");
      // A discount left null is stored as 0.
      if (c.discount.IsNull()) {
        EXPECT_EQ(stored("deliverydiscount"), "0");
      }
      EXPECT_EQ(fbdata::FormatValue(r.FieldByName("FFWEIGHT").Value, "##0.#####"), c.weight);
      EXPECT_EQ(fbdata::FormatValue(r.FieldByName("FFVolume").Value, "##0.#####"), c.volume);
    }
  });
}

// The supplier's price less its discount, stored as the column stores the exact value: half
// cases go away from zero, as the engine's own CAST takes them, and a value below a half down.
TEST_F(StockTest, ReceiptPricesKeepTheColumnsExactRounding) {
  // Worked values: 10.01 less 5 % is 9.5095, giving 9.510. 99.99 less 5 % is 94.9905, giving
  // 94.991. 0.001 less 50 % is 0.0005, which goes up to 0.001. 9.999 less 7 % is 9.29907, which
  // goes down to 9.299.
  Db db;
  const int day = 14;
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    OpenList(m, kReceipt, day);
    NewDocument(m, kReceipt, day);
    struct Case {
      double expect, discount;
      const char *exact, *stored;
    } cases[] = {
        {10.01, 5, "10.01 - 10.01 * 5 / 100.0000", "9.51"},      {99.99, 5, "99.99 - 99.99 * 5 / 100.0000", "94.991"},
        {12.345, 7, "12.345 - 12.345 * 7 / 100.0000", "11.481"}, {2.002, 25, "2.002 - 2.002 * 25 / 100.0000", "1.502"},
        {0.001, 50, "0.001 - 0.001 * 50 / 100.0000", "0.001"},   {9.999, 7, "9.999 - 9.999 * 7 / 100.0000", "9.299"},
        {10.01, 4.99, "10.01 - 10.01 * 4.99 / 100.00000", "9.511"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.exact);
      TpFIBDataSet& r = m.Inv01Rec;
      r.Close();
      r.ParamByName("IDKey").AsInteger = -1;
      r.Open();
      r.Append();
      Set(r, {{"IDINVOICE01", m.Invoice01.FieldByName("IDKEY").Value}, {"IDCOMMODITY", Variant(5001)},
              {"QUANTITY", Variant(1)}, {"DELIVERYPRICEEXPECT", Variant(c.expect)},
              {"DELIVERYDISCOUNT", Variant(c.discount)}});
      r.Post();
      const std::string key = std::to_string(r.FieldByName("IDKEY").AsInteger);
      EXPECT_EQ(Text(db, "select deliveryprice from dealership01 where idkey=" + key), c.stored);
      EXPECT_EQ(Text(db, "select costprice from dealership01 where idkey=" + key), c.stored);
      // The same exact expression is cast by the engine. Its divisor carries enough places for the
      // division to keep every digit.
      EXPECT_EQ(Text(db, std::string("select cast(") + c.exact + " as numeric(15,3)) from rdb$database"), c.stored);
    }
  });
}

// One sweep over every price from 0.001 to 10.000 and whole and fractional discounts: the rule's
// value at the column's scale is the engine's CAST of the exact value, pair by pair. The engine
// sums its values per discount (weighted by the price, so that two misses cannot cancel out); a
// discount whose sums differ is gone through price by price to name the pairs.
TEST_F(StockTest, ReceiptPriceRuleMatchesTheEnginesRoundingOverAGrid) {
  Db db;
  // The grid's recursive CTE makes i from 1 to 10000 (n from 0 to 999, crossed with k from 0 to
  // 9), with v = i × 0.001, so the prices run from 0.001 to 10.000.
  constexpr int kPrices = 10000;  // thousandths
  // Multiplying by 0.01 keeps every digit; the engine's own division would keep only the
  // dividend's places.
  const std::string grid =
      "with recursive n(i) as (select 0 from rdb$database union all select i + 1 from n where i < 999),\n"
      "k(j) as (select 0 from rdb$database union all select j + 1 from k where j < " +
      std::to_string(kPrices / 1000 - 1) +
      "),\n"
      "p(i, v) as (select k.j * 1000 + n.i + 1, cast((k.j * 1000 + n.i + 1) * 0.001 as numeric(15,3)) from n cross "
      "join k)\n";
  // Runs the grid against one discount, cast to numeric(15,3), and selects the given expression.
  auto engine = [&](const std::string& discount, const std::string& what) {
    return db.Value(grid + "select " + what + " from p cross join (select cast(" + discount +
                    " as numeric(15,3)) as d from rdb$database) x");
  };
  // The engine's value for one pair, rounded by its CAST to the column's three places.
  const std::string value = "cast(v - v * d * 0.01 as numeric(15,3))";
  std::vector<std::string> discounts;
  for (int d = 1; d <= 99; ++d) discounts.push_back(std::to_string(d));
  // Fractional discounts with up to three places; 99.999 leaves almost nothing of the price.
  for (const char* d : {"0.5", "2.75", "12.125", "33.333", "99.999"}) discounts.push_back(d);
  int mismatches = 0;
  for (const std::string& d : discounts) {
    const fbdata::ExactDecimal discount = fbdata::ExactDecimal::From(Variant(d));
    // Both sums are kept in raw thousandths. Weighting by i makes two opposite misses at different
    // prices change the second sum.
    __extension__ __int128 sum = 0, weighted = 0;
    for (int i = 1; i <= kPrices; ++i) {
      const int64_t stored =
          TUniMainModule::ReceiptDeliveryPrice(fbdata::ExactDecimal::Scaled(i, 3), discount).ToVariant(3).RawInt();
      sum += stored;
      weighted += stored * static_cast<int64_t>(i);
    }
    const std::string want = fbdata::ExactDecimal::Scaled(sum, 3).ToString() + "/" +
                             fbdata::ExactDecimal::Scaled(weighted, 3).ToString();
    // The engine's same two sums, cast to numeric(18,3) so that they print like the rule's.
    const std::string got = engine(d, "cast(sum(" + value + ") as numeric(18,3)) || '/' || cast(sum(" + value +
                                          " * i) as numeric(18,3))").AsString();
    if (got == want) continue;
    // The price-by-price search only runs when the sums differ. It stops after 20 named pairs
    // across all discounts.
    for (int i = 1; i <= kPrices && mismatches < 20; ++i) {
      const std::string rule =
          TUniMainModule::ReceiptDeliveryPrice(fbdata::ExactDecimal::Scaled(i, 3), discount).ToVariant(3).AsString();
      const std::string cast = engine(d, value + " where i = " + std::to_string(i)).AsString();
      if (rule != cast) {
        ++mismatches;
        ADD_FAILURE() << "price " << fbdata::ExactDecimal::Scaled(i, 3).ToString() << " at " << d << " %: the rule "
                      << rule << ", the engine " << cast;
      }
    }
    // The sums differed but no single pair was named, so the sums themselves are reported.
    if (mismatches == 0) ADD_FAILURE() << "discount " << d << ": sums " << want << " against the engine's " << got;
  }
}

TEST_F(StockTest, ReceiptLineRequiresOnlyItsOwnNotNullColumns) {
  // A separate database copy, so that the schema changes do not reach the other tests.
  const std::string path = fbdata::testdb::CreateExtra("required.fdb");
  {
    Db extra(path);
    // The index goes first, so that the three columns can be dropped and added again as not null
    // with default 0.
    extra.Exec("drop index DEALERSHIP01_HEADER");
    for (const char* c : {"QUANTITY numeric(15,6)", "IDCOMMODITY integer", "IDINVOICE01 integer"}) {
      const std::string column(c);
      // The column name is the text before the first blank: "QUANTITY numeric(15,6)" gives
      // "QUANTITY".
      extra.Exec("alter table DEALERSHIP01 drop " + column.substr(0, column.find(' ')));
      extra.Exec("alter table DEALERSHIP01 add " + column + " default 0 not null");
    }
    // A not-null column in another table, which must not make any field of the line dataset
    // required.
    extra.Exec("alter table COMMODITY drop ZED");
    extra.Exec("alter table COMMODITY add ZED varchar(50) default '' not null");
  }
  // The session reads this settings file, so it connects to the altered copy.
  WriteIniText("[Database Setting]\nDataBase=" + path + "\nCodePage=WIN1251\nUserName=SYSDBA\n[POS Setting]\n"
               "POS_IDDepot=2\n");
  Db db(path);
  const int day = 8;
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    OpenList(m, kReceipt, day);
    const int doc = NewDocument(m, kReceipt, day);
    TpFIBDataSet& r = m.Inv01Rec;
    r.Close();
    r.ParamByName("IDKey").AsInteger = -1;
    r.Open();
    // Required follows the line table's own not-null columns. ZED and HasNDS are not among them.
    EXPECT_TRUE(r.FieldByName("QUANTITY").Required);
    EXPECT_FALSE(r.FieldByName("ZED").Required);
    EXPECT_FALSE(r.FieldByName("HasNDS").Required);
    // The rule's quantity of 1 passes the check that follows it.
    r.Append();
    // QUANTITY is left unset; the stored "1" shows that the rule fills it before the required
    // check.
    Set(r, {{"IDINVOICE01", Variant(doc)}, {"IDCOMMODITY", Variant(5001)}, {"DELIVERYPRICEEXPECT", Variant(3)}});
    r.Post();
    EXPECT_EQ(Text(db, "select quantity from dealership01 where idinvoice01=" + std::to_string(doc)), "1");
    // An empty required column stops the post before the database, naming the field.
    r.Append();
    // Only the header link is set, so IDCOMMODITY is empty when the post is attempted.
    Set(r, {{"IDINVOICE01", Variant(doc)}});
    try {
      r.Post();
      ADD_FAILURE() << "posted without a goods item";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("IDCOMMODITY"), std::string::npos) << e.what();
    }
    // Cancel drops the failed row, and the table still holds the one line.
    r.Cancel();
    EXPECT_EQ(Text(db, "select count(*) from dealership01 where idinvoice01=" + std::to_string(doc)), "1");
  });
}

TEST_F(StockTest, TotalsFollowEveryLineChange) {
  Db db;
  const int day = 9;
  SessionThread s("3333", false);
  s([&](TUniMainModule& m) {
    struct Case {
      int type;
      const char *afterTwo, *afterDelete;
    } cases[] = {{kInventory, "23", "3"}, {kTransfer, "23", "3"}, {kWriteOff, "23", "3"},
                 {kReceipt, "23", "3"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.type);
      OpenList(m, c.type, day);
      const int doc = NewDocument(m, c.type, day);
      TpFIBDataSet& h = *m.StockHeaderDataSet(c.type);
      AddLine(m, c.type, {5001, Variant(2), Variant(10)});
      AddLine(m, c.type, {5002, Variant(1.5), Variant(2)});
      EXPECT_EQ(Text(db, std::string("select saleamount from ") + kHeaderTable[c.type] + " where idkey=" +
                             std::to_string(doc)),
                c.afterTwo);
      // The header shows the new total at once.
      EXPECT_EQ(h.FieldByName("SALEAMOUNT").AsString(), c.afterTwo);
      // The receipt's grid shows its cost amount. Its lines take the same price as delivery price,
      // so the cost total is also 23.
      EXPECT_EQ(h.FieldByName(c.type == kReceipt ? "html_costamount" : "html_saleamount").AsString(), "23");
      if (c.type == kReceipt) {
        EXPECT_EQ(h.FieldByName("COSTAMOUNT").AsString(), "23");
      }
      // Deleting the first line through the line record.
      TpFIBDataSet& r = *m.StockRecordDataSet(c.type);
      r.Close();
      // The smallest key of the document's lines is the first line added.
      r.ParamByName("IDKey").Value = db.Value(std::string("select min(idkey) from ") + kLineTable[c.type] + " where " +
                                              kHeaderKey[c.type] + "=" + std::to_string(doc));
      r.Open();
      r.Delete();
      // The header's total is updated at once when a line is deleted through the record dataset.
      EXPECT_EQ(h.FieldByName("SALEAMOUNT").AsString(), c.afterDelete);
      r.Close();
      r.ParamByName("IDKey").Value = db.Value(std::string("select min(idkey) from ") + kLineTable[c.type] + " where " +
                                              kHeaderKey[c.type] + "=" + std::to_string(doc));
      r.Open();
      r.Delete();
      // No line left: the sum over no rows.
      EXPECT_TRUE(db.Value(std::string("select saleamount from ") + kHeaderTable[c.type] + " where idkey=" +
                           std::to_string(doc))
                      .IsNull());
      // After the last line goes, both the stored total and the header's field are null, and the
      // grid text is empty.
      EXPECT_TRUE(h.FieldByName("SALEAMOUNT").IsNull);
      EXPECT_EQ(h.FieldByName(c.type == kReceipt ? "html_costamount" : "html_saleamount").AsString(), "");
    }
  });
}

// Two clerks adding lines to the same inventory and receipt: every line is stored once, neither
// sees an error, and the totals count every line.
TEST_F(StockTest, TwoSessionsOnOneDocument) {
  Db db;
  const int day = 10;
  // Two sessions with different logins, each on its own thread and module.
  SessionThread a("3333", false), b("9999", false);
  // The call returns the lambda's result, here the new document's key.
  const int inventory = a([&](TUniMainModule& m) {
    OpenList(m, kInventory, day);
    return NewDocument(m, kInventory, day);
  });
  const int receipt = a([&](TUniMainModule& m) {
    OpenList(m, kReceipt, day);
    return NewDocument(m, kReceipt, day);
  });
  // Each session makes both documents current, because AddLine sends lines to the header's current
  // row.
  for (SessionThread* s : {&a, &b})
    (*s)([&](TUniMainModule& m) {
      OpenList(m, kInventory, day);
      ASSERT_TRUE(m.Inventory.Locate("IDKEY", {Variant(inventory)}));
      OpenList(m, kReceipt, day);
      ASSERT_TRUE(m.Invoice01.Locate("IDKEY", {Variant(receipt)}));
    });
  std::atomic<bool> stop{false};
  // Start returns a future of the lambda's result. Even i adds to the inventory and odd i to the
  // receipt, with quantities cycling 1, 2, 3. Errors are collected, not thrown, so the loop runs
  // until stop.
  auto clerk = [&](SessionThread& s, int item) {
    return s.Start([&stop, item](TUniMainModule& m) {
      int lines = 0;
      std::vector<std::string> errors;
      for (int i = 0; !stop; ++i) {
        try {
          AddLine(m, i % 2 ? kReceipt : kInventory, {item, Variant(1 + i % 3), Variant(2)});
          ++lines;
        } catch (const std::exception& e) {
          errors.push_back(e.what());
        }
      }
      return std::make_pair(lines, errors);
    });
  };
  auto fa = clerk(a, 5001);
  auto fb = clerk(b, 5002);
  // Both clerks add lines for ten seconds at the same time.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  stop = true;
  auto [linesA, errorsA] = fa.get();
  auto [linesB, errorsB] = fb.get();
  EXPECT_TRUE(errorsA.empty()) << errorsA.front();
  EXPECT_TRUE(errorsB.empty()) << errorsB.front();
  // At least 11 lines each, so the two sessions have overlapped on both documents.
  EXPECT_GT(linesA, 10);
  EXPECT_GT(linesB, 10);
  const std::string inv = std::to_string(inventory), rec = std::to_string(receipt);
  // i starts at 0 on the inventory, so a clerk with 7 lines stored 4 inventory lines and 3 receipt
  // lines; this relies on every attempt having succeeded. The result is compared as
  // "inventory+receipt" in one text.
  EXPECT_EQ(Text(db, "select count(*) from inventorydata where idinventory=" + inv) + "+" +
                Text(db, "select count(*) from dealership01 where idinvoice01=" + rec),
            std::to_string((linesA + 1) / 2 + (linesB + 1) / 2) + "+" + std::to_string(linesA / 2 + linesB / 2));
  // Each stored total equals the engine's own sum over the lines, rounded to two places.
  EXPECT_EQ(Text(db, "select saleamount from inventory where idkey=" + inv),
            Text(db, "select cast(sum(saleprice*quantityindepot) as numeric(15,2)) from inventorydata where "
                     "idinventory=" + inv));
  EXPECT_EQ(Text(db, "select saleamount from invoice01 where idkey=" + rec),
            Text(db, "select cast(sum(saleprice*quantity) as numeric(15,2)) from dealership01 where idinvoice01=" + rec));
  EXPECT_EQ(Text(db, "select costamount from invoice01 where idkey=" + rec),
            Text(db, "select cast(sum(costprice*quantity) as numeric(15,2)) from dealership01 where idinvoice01=" + rec));
}

// The back office holds the header row for longer than a total waits: the line is stored, its
// post reports the error, and the next line change repairs the total.
TEST_F(StockTest, AHeaderHeldElsewhereFailsTheTotalNotTheLine) {
  // holder is a second direct connection. Its uncommitted update keeps the header row locked.
  Db db, holder;
  const int day = 11;
  SessionThread s("3333", false);
  const int doc = s([&](TUniMainModule& m) {
    OpenList(m, kWriteOff, day);
    const int key = NewDocument(m, kWriteOff, day);
    AddLine(m, kWriteOff, {5001, Variant(1), Variant(4)});
    return key;
  });
  // The update is left pending, so the write-off's header row stays locked until the Rollback.
  holder.ExecPending("update invoice04 set text1='held' where idkey=" + std::to_string(doc));
  const auto started = std::chrono::steady_clock::now();
  // The line is committed before its total: the failure says the total is what is pending.
  std::string error = s([&](TUniMainModule& m) {
    try {
      AddLine(m, kWriteOff, {5002, Variant(1), Variant(6)});
    } catch (const EStockTotalPending& e) {
      // The record dataset is back in browse, which shows the line post itself finished.
      EXPECT_EQ(m.Inv04Rec.State(), fbdata::TDataSetState::dsBrowse);
      return std::string(e.what());
    }
    return std::string();
  });
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(error.empty());
  // The total waited at least 1.5 s for the lock, and the whole call ended within 6 s.
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(6));
  holder.Rollback();
  const std::string key = std::to_string(doc);
  EXPECT_EQ(Text(db, "select count(*) from dealership04 where idinvoice04=" + key), "2");
  // Both lines are stored, but the total still holds only the first line's 4.
  EXPECT_EQ(Text(db, "select saleamount from invoice04 where idkey=" + key), "4");
  // Opening the document again makes its total right; one that is right is not written.
  s([&](TUniMainModule& m) { m.HealStockTotal(kWriteOff, doc); });
  // 4 + 6 = 10.
  EXPECT_EQ(Text(db, "select saleamount from invoice04 where idkey=" + key), "10");
  // The total is already right, so healing writes nothing and does not wait on the held row. No
  // "not recalculated" line appears in the log.
  holder.ExecPending("update invoice04 set text1='held' where idkey=" + key);
  s([&](TUniMainModule& m) { m.HealStockTotal(kWriteOff, doc); });
  holder.Rollback();
  EXPECT_EQ(Log().find("not recalculated"), std::string::npos) << Log();
  s([&](TUniMainModule& m) { AddLine(m, kWriteOff, {5006, Variant(1), Variant(1)}); });
  // 10 + 1 after the next line change.
  EXPECT_EQ(Text(db, "select saleamount from invoice04 where idkey=" + key), "11");
}

// A waiter's bill lock and a clerk's stock lines do not meet.
TEST_F(StockTest, StockLinesNeitherHoldNorMeetABillLock) {
  Db db;
  const int day = 12;
  // The waiter's terminal works in the hall's depot, where the shift is open.
  WriteIniText("[Database Setting]\nDataBase=" + fbdata::testdb::Path() +
               "\nCodePage=WIN1251\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=1\n");
  SessionThread waiter("1111"), clerk("3333");
  // An open bill (IDSAVE 0) of cash journal 1001, the one with the smallest key, together with its
  // table and chair below.
  const Variant bill = db.Value("select first 1 idkey from invoice03 where idsave=0 and idcashjornal=1001 order by idkey");
  ASSERT_FALSE(bill.IsNull());
  const int table = db.Value("select xf_table from invoice03 where idkey=" + bill.AsString()).AsInteger();
  const int chair = db.Value("select xf_chair from invoice03 where idkey=" + bill.AsString()).AsInteger();
  waiter([&](TUniMainModule& m) {
    m.Company.Open();
    // The waiter holds the bill's lock while the clerk works.
    m.LockRecord(bill.AsInteger(), false);
  });
  clerk([&](TUniMainModule& m) {
    OpenList(m, kInventory, day);
    NewDocument(m, kInventory, day);
    for (int i = 0; i < 3; ++i) AddLine(m, kInventory, {5001, Variant(1), Variant(1)});
    // Adding stock lines left the clerk's lock transaction inactive.
    EXPECT_FALSE(m.LockTransaction.Active());
    // The waiter's lock on the bill is unaffected by the clerk's stock lines, so CheckLockBill
    // still reports it as held.
    EXPECT_FALSE(m.CheckLockBill(bill.AsInteger(), table, chair)) << "the waiter still holds the bill";
  });
  waiter([&](TUniMainModule& m) { m.LockRecord(-1, true); });
}
