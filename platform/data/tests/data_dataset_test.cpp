// Datasets on the real engine: events and their order, editing with generator keys and
// auto-commit, refresh, master-detail, macros, the container and data sources.
#include <atomic>
#include <thread>

#include "data_test_util.h"

using namespace datatest;

namespace {

// A lines dataset declared the way the session module declares its datasets.
struct Lines {
  Session& s;
  TpFIBDataSet ds{"Lines"};
  explicit Lines(Session& session, int master) : s(session) {
    ds.Database = &s.db;
    ds.Transaction = &s.TrRead;
    ds.UpdateTransaction = &s.TrWrite;
    ds.AutoCommit = true;
    ds.GeneratorName = "DT_GEN";
    ds.SelectSQL = "select L.*, L.QTY * 2 as DOUBLED from DT_LINES L where L.IDMASTER=?IDMASTER and L.ISGO<>2 order by L.IDKEY";
    ds.RefreshSQL = "select L.*, L.QTY * 2 as DOUBLED from DT_LINES L where L.IDKEY=:OLD_IDKEY and L.ISGO<>2";
    ds.InsertSQL = "insert into DT_LINES (IDKEY, IDMASTER, TEXT, QTY, ISGO) values (:IDKEY, :IDMASTER, :TEXT, :QTY, :ISGO)";
    ds.UpdateSQL = "update DT_LINES set TEXT=:TEXT, QTY=:QTY, ISGO=:ISGO where IDKEY=:OLD_IDKEY";
    ds.DeleteSQL = "update DT_LINES set ISGO=2 where IDKEY=:OLD_IDKEY";
    ds.ParamByName("IDMASTER").AsInteger = master;
  }
};

int NewMaster(Session& s, const std::string& text, int lines) {
  int key = s.NextKey();
  Exec(s.db, "insert into DT_MASTER (IDKEY, TEXT) values (" + std::to_string(key) + ", '" + text + "')");
  for (int i = 1; i <= lines; ++i)
    Exec(s.db, "insert into DT_LINES (IDKEY, IDMASTER, TEXT, QTY) values (gen_id(DT_GEN, 1), " + std::to_string(key) +
                   ", 'line " + std::to_string(i) + "', " + std::to_string(i) + ")");
  return key;
}

struct EventLog {
  std::vector<std::string> items;
  TDataSetsContainer container;
  void Attach(TpFIBDataSet& ds, Session& s) {
    container.OnDataSetEvent = [this](TpFIBDataSet& d, TKindDataSetEvent e) {
      items.push_back(d.Name + " " + std::string(EventName(e)).substr(2));
    };
    ds.Container = &container;
    s.TrWrite.BeforeStart = [this](TpFIBTransaction&) { items.push_back("TrWrite start"); };
    s.TrWrite.AfterEnd = [this](TpFIBTransaction&, TTransactionAction a, bool) {
      items.push_back(a == TTransactionAction::TACommit ? "TrWrite commit" : "TrWrite rollback");
    };
  }
  std::vector<std::string> Take() { return std::exchange(items, {}); }
};

using V = std::vector<std::string>;

}  // namespace

TEST(DataSet, EventsArriveInTheirOrderForEveryOperation) {
  Session s;
  int master = NewMaster(s, "m", 2);
  Lines l(s, master);
  EventLog log;
  log.Attach(l.ds, s);
  TpFIBDataSet& ds = l.ds;
  struct Step {
    const char* name;
    std::function<void()> run;
    V expected;
  } steps[] = {
      {"open", [&] { ds.Open(); }, {"Lines BeforeOpen", "Lines AfterOpen", "Lines AfterScroll"}},
      {"append", [&] { ds.Append(); },
       {"Lines BeforeInsert", "Lines BeforeScroll", "Lines OnNewRecord", "Lines AfterInsert", "Lines AfterScroll"}},
      {"post insert",
       [&] {
         ds.FieldByName("IDMASTER").AsInteger = master;
         ds.FieldByName("ISGO").AsInteger = 0;
         ds.FieldByName("TEXT").AsString = "new";
         ds.Post();
       },
       {"Lines BeforePost", "TrWrite start", "TrWrite commit", "Lines AfterPost"}},
      {"edit", [&] { ds.Edit(); }, {"Lines BeforeEdit", "Lines AfterEdit"}},
      {"cancel edit", [&] { ds.Cancel(); }, {"Lines BeforeCancel", "Lines AfterCancel"}},
      {"post edit",
       [&] {
         ds.Edit();
         ds.FieldByName("QTY").AsFloat = 2.5;
         ds.Post();
       },
       {"Lines BeforeEdit", "Lines AfterEdit", "Lines BeforePost", "TrWrite start", "TrWrite commit", "Lines AfterPost"}},
      {"cancel insert", [&] { ds.Insert(); ds.Cancel(); },
       {"Lines BeforeInsert", "Lines BeforeScroll", "Lines OnNewRecord", "Lines AfterInsert", "Lines AfterScroll",
        "Lines BeforeCancel", "Lines BeforeScroll", "Lines AfterCancel", "Lines AfterScroll"}},
      {"refresh", [&] { ds.Refresh(); }, {"Lines BeforeRefresh", "Lines AfterRefresh"}},
      {"full refresh", [&] { ds.FullRefresh(); }, {"Lines BeforeRefresh", "Lines AfterRefresh"}},
      {"scroll", [&] { ds.First(); ds.Next(); },
       {"Lines BeforeScroll", "Lines AfterScroll", "Lines BeforeScroll", "Lines AfterScroll"}},
      {"delete", [&] { ds.Delete(); },
       {"Lines BeforeDelete", "Lines BeforeScroll", "TrWrite start", "TrWrite commit", "Lines AfterDelete",
        "Lines AfterScroll"}},
      {"close", [&] { ds.Close(); }, {"Lines BeforeClose", "Lines AfterClose"}},
  };
  for (auto& st : steps) {
    st.run();
    EXPECT_EQ(log.Take(), st.expected) << st.name;
  }
  // The delete statement cancels the line in the database; it leaves the dataset.
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(s.db.QueryValue("select count(*) from DT_LINES where IDMASTER=? and ISGO=2", {master}).AsInteger(), 1);
}

TEST(DataSet, OwnHandlersRunBeforeTheContainerAndCalcFieldsPerRow) {
  Session s;
  Lines l(s, NewMaster(s, "m", 3));
  EventLog log;
  log.Attach(l.ds, s);
  l.ds.BeforeOpen = [&](TpFIBDataSet&) { log.items.push_back("own BeforeOpen"); };
  l.ds.AddCalcField("html_text", TFieldType::ftString, 8);
  l.ds.OnCalcFields = [&](TpFIBDataSet& d) {
    d.FieldByName("html_text").AsString = "<b>" + d.FieldByName("TEXT").AsString() + "</b>";
  };
  l.ds.Open();
  EXPECT_EQ(log.Take(), (V{"own BeforeOpen", "Lines BeforeOpen", "Lines OnCalcFields", "Lines OnCalcFields",
                           "Lines OnCalcFields", "Lines AfterOpen", "Lines AfterScroll"}));
  EXPECT_EQ(l.ds.FieldByName("HTML_TEXT").AsString(), "<b>line ");  // cut to the field's size
  EXPECT_THROW(l.ds.FieldByName("html_text").AsString = "x", EDatabaseError);
  // A handler that throws fails the operation that raised the event.
  l.ds.OnCalcFields = [](TpFIBDataSet&) { throw EDatabaseError("calc failed"); };
  l.ds.Close();
  EXPECT_THROW(l.ds.Open(), EDatabaseError);
  EXPECT_FALSE(l.ds.Active());
}

TEST(DataSet, GeneratorKeyIsThereBeforeOnNewRecordAndAutoCommitEndsTheTransaction) {
  Session s, other;
  int master = NewMaster(s, "m", 0);
  Lines l(s, master);
  Variant keyInNewRecord;
  l.ds.OnNewRecord = [&](TpFIBDataSet& d) {
    keyInNewRecord = d.FieldByName("IDKEY").Value;
    d.FieldByName("IDMASTER").AsInteger = master;
    d.FieldByName("ISGO").AsInteger = 0;
  };
  l.ds.Open();
  EXPECT_TRUE(l.ds.IsEmpty());
  l.ds.Append();
  ASSERT_FALSE(keyInNewRecord.IsNull());
  int first = keyInNewRecord.AsInteger();
  l.ds.FieldByName("TEXT").AsString = "Салат";
  l.ds.Post();
  EXPECT_FALSE(s.TrWrite.Active());
  EXPECT_EQ(other.db.QueryValue("select TEXT from DT_LINES where IDKEY=?", {first}).AsString(), "Салат");
  // A cancelled new row spends its key.
  l.ds.Append();
  int second = l.ds.FieldByName("IDKEY").AsInteger;
  EXPECT_GT(second, first);
  l.ds.Cancel();
  l.ds.Append();
  EXPECT_GT(l.ds.FieldByName("IDKEY").AsInteger(), second);
  l.ds.Cancel();
  // Without auto-commit the write stays pending in the update transaction.
  l.ds.AutoCommit = false;
  l.ds.Append();
  l.ds.FieldByName("TEXT").AsString = "pending";
  l.ds.Post();
  EXPECT_TRUE(s.TrWrite.Active());
  int pending = l.ds.FieldByName("IDKEY").AsInteger;
  EXPECT_TRUE(other.db.QueryValue("select TEXT from DT_LINES where IDKEY=?", {pending}).IsNull());
  s.TrWrite.Rollback();
  EXPECT_EQ(l.ds.RecordCount(), 2);
  l.ds.FullRefresh();
  EXPECT_EQ(l.ds.RecordCount(), 1);
}

TEST(DataSet, NullsEmptyAndClosedDatasets) {
  Session s;
  Lines l(s, -12345);
  EXPECT_THROW(l.ds.FieldByName("IDKEY"), EDatabaseError);  // never opened: no fields
  l.ds.Open();
  // An open empty dataset reads its fields as null.
  EXPECT_TRUE(l.ds.IsEmpty());
  EXPECT_TRUE(l.ds.Eof());
  TField& key = l.ds.FieldByName("idkey");
  EXPECT_TRUE(key.IsNull);
  EXPECT_EQ(key.AsInteger, 0);
  EXPECT_EQ(key.AsString(), "");
  EXPECT_THROW(key.Value().ToInteger(), EVariantError);
  EXPECT_THROW(l.ds.Edit(); l.ds.Cancel(); l.ds.Delete(), EDatabaseError);
  // A closed dataset raises when a field is read.
  l.ds.Close();
  EXPECT_THROW(key.AsInteger(), EDatabaseError);
  EXPECT_THROW(l.ds.FieldByName("IDKEY").IsNull(), EDatabaseError);
  // Writing outside edit state raises too.
  l.ds.Open();
  EXPECT_THROW(l.ds.FieldByName("TEXT").AsString = "x", EDatabaseError);
  // Field types and sizes come from the engine's description.
  EXPECT_EQ(l.ds.FieldByName("TEXT").DataType, TFieldType::ftString);
  EXPECT_EQ(l.ds.FieldByName("TEXT").Size, 50);
  l.ds.Append();
  l.ds.FieldByName("TEXT").AsString = std::string(60, 'x') + "ї";
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), std::string(50, 'x'));
  l.ds.FieldByName("TEXT").AsString = std::string(49, 'x') + "їґ";
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), std::string(49, 'x') + "ї");
  l.ds.Cancel();
  EXPECT_EQ(l.ds.FieldByName("QTY").DataType, TFieldType::ftBCD);
  EXPECT_EQ(l.ds.FieldByName("QTY").Scale, 3);
  EXPECT_EQ(l.ds.FieldByName("ISGO").DataType, TFieldType::ftSmallint);
}

TEST(DataSet, RefreshRereadsTheRowAndDropsARowItNoLongerFinds) {
  Session s;
  int master = NewMaster(s, "m", 3);
  Lines l(s, master);
  l.ds.Open();
  l.ds.Next();
  int second = l.ds.FieldByName("IDKEY").AsInteger;
  Exec(s.db, "update DT_LINES set TEXT='changed', QTY=7 where IDKEY=" + std::to_string(second));
  l.ds.Refresh();
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), "changed");
  EXPECT_EQ(l.ds.FieldByName("DOUBLED").AsInteger(), 14);
  EXPECT_EQ(l.ds.RecNo(), 2);
  // Cancelled elsewhere: the refresh statement finds no row, and the row leaves the dataset.
  Exec(s.db, "update DT_LINES set ISGO=2 where IDKEY=" + std::to_string(second));
  l.ds.Refresh();
  EXPECT_EQ(l.ds.RecordCount(), 2);
  EXPECT_NE(l.ds.FieldByName("IDKEY").AsInteger(), second);
  EXPECT_EQ(l.ds.State(), TDataSetState::dsBrowse);
  // Full refresh keeps the position by key.
  l.ds.Last();
  int last = l.ds.FieldByName("IDKEY").AsInteger;
  Exec(s.db, "insert into DT_LINES (IDKEY, IDMASTER, TEXT, QTY) values (gen_id(DT_GEN,1), " + std::to_string(master) +
                 ", 'added', 1)");
  l.ds.FullRefresh();
  EXPECT_EQ(l.ds.RecordCount(), 3);
  EXPECT_EQ(l.ds.FieldByName("IDKEY").AsInteger(), last);
}

// A number its scaled column cannot carry is refused by the database, never stored as another
// number that rounding into 64 bits would make of it.
TEST(DataSet, ANumberBeyondItsScaledColumnIsRefusedNotWrapped) {
  Session s;
  int master = NewMaster(s, "m", 1);
  Lines l(s, master);
  l.ds.Open();
  for (double huge : {1e17, -1e17, 1e300}) {
    l.ds.Edit();
    l.ds.FieldByName("QTY").AsFloat = huge;
    EXPECT_THROW(l.ds.Post(), EFIBError) << huge;
    EXPECT_EQ(l.ds.State(), TDataSetState::dsEdit);
    l.ds.Cancel();
  }
  EXPECT_EQ(s.db.QueryValue("select QTY from DT_LINES where IDMASTER=?", {master}).AsString(), "1");
}

// A number for a scaled column, through a dataset's field or a statement's parameter, is stored
// as the engine's own CAST of its decimal digits stores it: a double is the number it was written
// as, not the binary value just below it.
TEST(DataSet, ANumberForAScaledColumnIsStoredAsTheEngineCastsItsDigits) {
  Session s;
  int master = NewMaster(s, "m", 1);
  Lines l(s, master);
  l.ds.Open();
  const int key = l.ds.FieldByName("IDKEY").AsInteger;
  TpFIBQuery q;
  q.Database = &s.db;
  q.Transaction = &s.TrWrite;
  q.SQL = "update DT_LINES set QTY=?QTY where IDKEY=?IDKEY";
  q.ParamByName("IDKEY").AsInteger = key;
  const char* const digits[] = {"9.5095", "94.9905", "-9.5095", "12.3445", "12.34449",
                                "1.0005", "0.0005",  "0.5015",  "0.5095",  "2.6745"};
  for (const char* text : digits) {
    SCOPED_TRACE(text);
    const std::string cast =
        s.db.QueryValue(std::string("select cast(") + text + " as numeric(15,3)) from rdb$database").AsString();
    const double binary = std::strtod(text, nullptr);
    auto stored = [&] { return s.db.QueryValue("select QTY from DT_LINES where IDKEY=?", {key}).AsString(); };
    for (const Variant& v : {Variant(binary), Variant(text), ExactDecimal::From(Variant(text)).ToVariant(5)}) {
      l.ds.Edit();
      l.ds.FieldByName("QTY").Value = v;
      l.ds.Post();
      EXPECT_EQ(stored(), cast) << "field " << v.DebugString();
    }
    for (const Variant& v : {Variant(binary), ExactDecimal::From(Variant(text)).ToVariant(5)}) {
      q.ParamByName("QTY").Value = v;
      q.ExecQuery();
      s.TrWrite.Commit();
      EXPECT_EQ(stored(), cast) << "parameter " << v.DebugString();
    }
  }
}

// A header whose lines are being edited must keep its row when its re-read no longer finds it.
TEST(DataSet, RefreshCanKeepARowItNoLongerFinds) {
  Session s;
  int master = NewMaster(s, "m", 3);
  Lines l(s, master);
  l.ds.RefreshKeepsLostRow = true;
  l.ds.Open();
  l.ds.Next();
  int second = l.ds.FieldByName("IDKEY").AsInteger;
  Exec(s.db, "update DT_LINES set TEXT='changed', QTY=7 where IDKEY=" + std::to_string(second));
  l.ds.Refresh();
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), "changed");
  Exec(s.db, "update DT_LINES set ISGO=2, TEXT='gone', QTY=9 where IDKEY=" + std::to_string(second));
  l.ds.Refresh();
  EXPECT_EQ(l.ds.RecordCount(), 3);
  EXPECT_EQ(l.ds.RecNo(), 2);
  EXPECT_EQ(l.ds.FieldByName("IDKEY").AsInteger(), second);
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), "changed");
  EXPECT_EQ(l.ds.FieldByName("DOUBLED").AsInteger(), 14);
  EXPECT_EQ(l.ds.State(), TDataSetState::dsBrowse);
}

TEST(DataSet, ReopenAndLocateAndClone) {
  Session s;
  int master = NewMaster(s, "m", 3);
  Lines l(s, master);
  l.ds.Open();
  l.ds.Last();
  int key = l.ds.FieldByName("IDKEY").AsInteger;
  EXPECT_TRUE(l.ds.ReopenLocate());
  EXPECT_EQ(l.ds.FieldByName("IDKEY").AsInteger(), key);
  EXPECT_EQ(l.ds.RecNo(), 3);
  EXPECT_TRUE(l.ds.Locate("TEXT", {Variant("LINE 1")}, loCaseInsensitive));
  EXPECT_EQ(l.ds.RecNo(), 1);
  EXPECT_FALSE(l.ds.Locate("TEXT", {Variant("none")}));
  EXPECT_TRUE(l.ds.Locate("IDMASTER;TEXT", {Variant(master), Variant("line 2")}));
  EXPECT_EQ(l.ds.RecNo(), 2);
  l.ds.First();
  EXPECT_EQ(l.ds.RecNo(), 1);
  // Clone: a new row being inserted with every field but the key copied.
  l.ds.CloneCurRecord({"idkey"});
  EXPECT_EQ(l.ds.State(), TDataSetState::dsInsert);
  EXPECT_NE(l.ds.FieldByName("IDKEY").AsInteger(), l.ds.FieldByName("IDKEY").OldValue().AsInteger());
  EXPECT_FALSE(l.ds.FieldByName("IDKEY").IsNull);
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), "line 1");
  EXPECT_EQ(l.ds.FieldByName("QTY").AsInteger(), 1);
  l.ds.FieldByName("QTY").AsFloat = 0.3335;  // three places: rounds on the way in
  l.ds.Post();
  EXPECT_EQ(l.ds.FieldByName("QTY").AsString(), "0.334");
  EXPECT_EQ(s.db.QueryValue("select count(*) from DT_LINES where IDMASTER=? and TEXT='line 1'", {master}).AsInteger(), 2);
}

TEST(DataSet, MasterDetailReopensOnlyWhenTheMasterKeyChanges) {
  Session s;
  int m1 = NewMaster(s, "first", 2), m2 = NewMaster(s, "second", 3);
  TpFIBDataSet master("Master");
  master.Database = &s.db;
  master.SelectSQL = "select * from DT_MASTER where IDKEY in (" + std::to_string(m1) + "," + std::to_string(m2) +
                     ") order by IDKEY";
  master.GeneratorName = "DT_GEN";
  TDataSource dsMaster("dsMaster", &master);
  TpFIBDataSet detail("Detail");
  detail.Database = &s.db;
  detail.DataSource = &dsMaster;
  detail.SelectSQL = "select * from DT_LINES where IDMASTER=?IDKEY and ISGO<>2 order by IDKEY";
  int opens = 0;
  detail.AfterOpen = [&](TpFIBDataSet&) { ++opens; };
  master.Open();
  detail.Open();
  EXPECT_EQ(detail.RecordCount(), 2);
  EXPECT_EQ(detail.ParamByName("idkey").AsInteger(), m1);
  master.Next();
  EXPECT_EQ(detail.RecordCount(), 3);
  EXPECT_EQ(opens, 2);
  master.Refresh();  // same key: no reopen
  master.Next();     // already last: no move
  EXPECT_EQ(opens, 2);
  master.First();
  EXPECT_EQ(detail.RecordCount(), 2);
  EXPECT_EQ(opens, 3);
  // A new master row has a new key: the detail shows no lines.
  master.InsertSQL = "insert into DT_MASTER (IDKEY, TEXT) values (:IDKEY, :TEXT)";
  master.Append();
  EXPECT_TRUE(detail.IsEmpty());
  master.Cancel();
  EXPECT_EQ(detail.RecordCount(), 2);
}

TEST(DataSet, MacrosAndParametersKeepTheirValuesByName) {
  Session s;
  int m1 = NewMaster(s, "first", 2);
  TpFIBDataSet ds("Bills");
  ds.Database = &s.db;
  ds.SelectSQL =
      "select * from DT_LINES L where L.ISGO=0 @@HowOpen%and L.IDMASTER=:IDMASTER@ @@Search%@ order by L.IDKEY";
  EXPECT_TRUE(ds.FindParam("IDMASTER"));
  EXPECT_FALSE(ds.FindParam("IDBill"));
  EXPECT_EQ(ds.ParamByName("HowOpen").AsString(), "and L.IDMASTER=:IDMASTER");
  ds.ParamByName("IDMASTER").AsInteger = m1;
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.Close();
  // The by-key form introduces a parameter; it is set after the macro that brings it in.
  ds.ParamByName("HowOpen").AsString = " and L.IDKEY=:IDBill and L.IDMASTER=:IDMASTER";
  ASSERT_TRUE(ds.FindParam("idbill"));
  ds.ParamByName("IDBill").AsInteger = s.db.QueryValue("select max(IDKEY) from DT_LINES where IDMASTER=?", {m1}).AsInteger();
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 1);  // IDMASTER kept its value through the macro change
  ds.Close();
  ds.ParamByName("Search").AsString = " and L.TEXT containing ?aname";
  ds.ParamByName("aname").AsString = "LINE";
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_NE(ds.ExpandedSelectSQL().find("containing ?aname"), std::string::npos);
  ds.Close();
  // Back to the default: IDBill is no longer a parameter, but keeps its value for later.
  ds.ParamByName("HowOpen").Clear();
  ds.ParamByName("Search").AsString = "";
  EXPECT_FALSE(ds.FindParam("IDBill"));
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 2);
  // Replacing the text at run time.
  ds.Close();
  ds.SelectSQL.Clear();
  ds.SelectSQL.Add("select count(*) as N from DT_LINES");
  ds.SelectSQL.Add("where IDMASTER=?IDMASTER");
  ds.Open();
  EXPECT_EQ(ds.FieldByName("N").AsInteger(), 2);
}

TEST(DataSet, PostRulesRequiredFieldsEmptyTextChangedColumnsAndFailures) {
  Session s, other;
  int key = s.NextKey();
  Exec(s.db, "insert into DT_ITEMS (IDKEY, NAME, CODE, FLAG) values (" + std::to_string(key) + ", 'n', 'c', 1)");
  TpFIBDataSet ds("Items");
  ds.Database = &s.db;
  ds.UpdateTransaction = &s.TrWrite;
  ds.AutoCommit = true;
  ds.SelectSQL = "select I.*, 'x' as EXTRA from DT_ITEMS I where I.IDKEY=:K";
  ds.InsertSQL = "insert into DT_ITEMS (IDKEY, NAME, CODE, FLAG) values (:IDKEY, :NAME, :CODE, :FLAG)";
  ds.UpdateSQL = "update DT_ITEMS set NAME=:NAME, CODE=:CODE, FLAG=:FLAG where IDKEY=:OLD_IDKEY";
  ds.UpdateOnlyModifiedFields = true;
  ds.EmptyStrToNull = true;
  ds.RequiredFromNotNull = true;
  ds.UpdateTableName = "DT_ITEMS";
  ds.DeclareField("PRICE").DisplayFormat = "###.##";
  ds.DefaultFormats.NumericDisplayFormat = "##0.00";
  ds.ParamByName("K").AsInteger = key;
  ds.Open();
  EXPECT_TRUE(ds.FieldByName("CODE").Required);
  EXPECT_FALSE(ds.FieldByName("NAME").Required);
  EXPECT_FALSE(ds.FieldByName("EXTRA").Required);
  EXPECT_EQ(ds.FieldByName("PRICE").DisplayFormat, "###.##");
  EXPECT_EQ(ds.FieldByName("QTY").DisplayFormat, "##0.00");

  // Only the changed column is written: another session's change to FLAG survives.
  Exec(other.db, "update DT_ITEMS set FLAG=5 where IDKEY=" + std::to_string(key));
  ds.Edit();
  ds.FieldByName("NAME").AsString = "";  // stored as null
  EXPECT_TRUE(ds.FieldByName("NAME").IsNull);
  ds.Post();
  EXPECT_EQ(other.db.QueryValue("select coalesce(NAME, 'null') || FLAG from DT_ITEMS where IDKEY=?", {key}).AsString(),
            "null5");

  // A required field left empty fails before the database: no transaction starts.
  int starts = 0;
  s.TrWrite.BeforeStart = [&](TpFIBTransaction&) { ++starts; };
  ds.Edit();
  ds.FieldByName("CODE").Clear();
  EXPECT_THROW(ds.Post(), EDatabaseError);
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(starts, 0);
  ds.Cancel();

  // Text the connection cannot carry fails the post with a clear message; the dataset stays in
  // edit, the transaction is rolled back, and the row can be corrected and posted.
  ds.Edit();
  ds.FieldByName("NAME").AsString = "Győző";
  try {
    ds.Post();
    FAIL();
  } catch (const EFIBError& e) {
    EXPECT_NE(std::string(e.what()).find("\"ő\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(s.TrWrite.Active());
  ds.FieldByName("NAME").AsString = "Гьозо";
  ds.Post();
  EXPECT_EQ(other.db.QueryValue("select NAME from DT_ITEMS where IDKEY=?", {key}).AsString(), "Гьозо");

  // A row held by another attachment's lock: the post fails at once, nothing stays open.
  TpFIBTransaction lockTr;
  lockTr.DefaultDatabase = &other.db;
  lockTr.TRParams = {"read_committed", "rec_version", "nowait"};
  TpFIBQuery lock;
  lock.Database = &other.db;
  lock.Transaction = &lockTr;
  lock.SQL = "update DT_ITEMS set IDKEY=IDKEY where IDKEY=?IDKEY";
  lock.ParamByName("IDKEY").AsInteger = key;
  lock.ExecQuery();
  ds.Edit();
  ds.FieldByName("FLAG").AsInteger = 9;
  auto t0 = std::chrono::steady_clock::now();
  try {
    ds.Post();
    FAIL();
  } catch (const EFIBError& e) {
    EXPECT_TRUE(IsLockConflict(e)) << e.what();
  }
  EXPECT_LT(MsSince(t0), 1000.0);
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(s.TrWrite.Active());
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("FLAG").AsInteger(), 1);  // the row as read before the edit
  lockTr.Rollback();
}

// A row deleted (or cancelled, where the statements leave such rows out) by another user since
// it was read: the post or delete that meets it changes nothing and says so with the layer's own
// error, and the user's values stay in the dataset. A row that is still there but whose values
// are unchanged is one changed row, and a no-op query is no dataset write.
TEST(DataSet, AnUpdateOrDeleteThatChangesNoRowSaysTheRowIsGone) {
  Session s, other;
  int master = NewMaster(s, "m", 3);
  Lines l(s, master);
  l.ds.UpdateSQL = "update DT_LINES set TEXT=:TEXT, QTY=:QTY, ISGO=:ISGO where IDKEY=:OLD_IDKEY and ISGO<>2";
  l.ds.Open();
  const int first = l.ds.FieldByName("IDKEY").AsInteger;
  auto count = [&](const std::string& where) {
    return other.db.QueryValue("select count(*) from DT_LINES where IDMASTER=? and " + where, {master}).AsInteger();
  };

  // Deleted elsewhere, then edited here.
  Exec(other.db, "delete from DT_LINES where IDKEY=" + std::to_string(first));
  l.ds.Edit();
  l.ds.FieldByName("QTY").AsInteger = 7;
  int afterPost = 0;
  l.ds.AfterPost = [&](TpFIBDataSet&) { ++afterPost; };
  try {
    l.ds.Post();
    FAIL() << "a post of a deleted row passed";
  } catch (const ERowVanished& e) {
    EXPECT_FALSE(e.Deleting());
    EXPECT_NE(std::string(e.what()).find("Lines"), std::string::npos) << e.what();
  }
  EXPECT_EQ(l.ds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(l.ds.FieldByName("QTY").AsInteger(), 7);
  EXPECT_EQ(afterPost, 0);
  EXPECT_FALSE(s.TrWrite.Active());
  EXPECT_EQ(count("IDKEY=" + std::to_string(first)), 0);  // nothing resurrected
  l.ds.Cancel();

  // Cancelled elsewhere: the update's own condition leaves the row out, so it is gone as well.
  l.ds.Next();
  const int second = l.ds.FieldByName("IDKEY").AsInteger;
  Exec(other.db, "update DT_LINES set ISGO=2 where IDKEY=" + std::to_string(second));
  l.ds.Edit();
  l.ds.FieldByName("ISGO").AsInteger = 0;
  EXPECT_THROW(l.ds.Post(), ERowVanished);
  EXPECT_EQ(count("ISGO=2 and IDKEY=" + std::to_string(second)), 1);
  l.ds.Cancel();

  // A delete of a row that is gone: the error, and the row stays where it was.
  l.ds.First();
  ASSERT_EQ(l.ds.FieldByName("IDKEY").AsInteger(), first);
  const int rows = l.ds.RecordCount();
  int afterDelete = 0;
  l.ds.AfterDelete = [&](TpFIBDataSet&) { ++afterDelete; };
  try {
    l.ds.Delete();
    FAIL() << "a delete of a deleted row passed";
  } catch (const ERowVanished& e) {
    EXPECT_TRUE(e.Deleting());
  }
  EXPECT_EQ(l.ds.RecordCount(), rows);
  EXPECT_EQ(afterDelete, 0);
  EXPECT_FALSE(s.TrWrite.Active());

  // Still there and unchanged: posted and deleted as ever.
  l.ds.Last();
  const int third = l.ds.FieldByName("IDKEY").AsInteger;
  l.ds.Edit();
  l.ds.FieldByName("TEXT").AsString = l.ds.FieldByName("TEXT").AsString();
  l.ds.Post();
  EXPECT_EQ(afterPost, 1);
  l.ds.Delete();
  EXPECT_EQ(afterDelete, 1);
  EXPECT_EQ(count("ISGO=2 and IDKEY=" + std::to_string(third)), 1);

  // Cached changes: one of them meeting a gone row fails the whole batch, which stays pending.
  int fresh = NewMaster(s, "cached", 2);
  Lines c(s, fresh);
  c.ds.CachedUpdates = true;
  c.ds.Open();
  c.ds.Edit();
  c.ds.FieldByName("TEXT").AsString = "kept back";
  c.ds.Post();
  c.ds.Next();
  Exec(other.db, "delete from DT_LINES where IDKEY=" + c.ds.FieldByName("IDKEY").AsString());
  c.ds.Edit();
  c.ds.FieldByName("TEXT").AsString = "lost";
  c.ds.Post();
  EXPECT_THROW(c.ds.ApplyUpdates(), ERowVanished);
  EXPECT_TRUE(c.ds.UpdatesPending());
  EXPECT_FALSE(s.TrWrite.Active());
  EXPECT_EQ(other.db.QueryValue("select count(*) from DT_LINES where TEXT='kept back'").AsInteger(), 0);

  // A statement run as a query that finds no row is no failure: only dataset writes check.
  TpFIBQuery q;
  q.Database = &s.db;
  q.Transaction = &s.TrWrite;
  q.SQL = "update DT_LINES set IDKEY=IDKEY where IDKEY=?IDKEY";
  q.ParamByName("IDKEY").AsInteger = first;
  EXPECT_NO_THROW(q.ExecQuery());
  EXPECT_EQ(q.RowsAffected(), 0u);
  s.TrWrite.Rollback();
}

// A check the database makes only at commit refuses the post after its statement went through:
// the transaction is rolled back, so the row must not stand in the dataset as stored. The post
// raises, the user's values stay in insert or edit to correct or cancel, and the row read before
// the edit comes back on cancel.
TEST(DataSet, APostWhoseCommitFailsKeepsTheUsersValuesInInsertOrEdit) {
  Session s, other;
  static std::once_flag once;
  std::call_once(once, [&] {
    Exec(s.db, "create exception DT_REFUSED 'refused at commit'");
    Exec(s.db,
         "create trigger DT_CHECK_AT_COMMIT active on transaction commit as begin "
         "if (exists(select 1 from DT_LINES where TEXT = 'refused at commit')) then exception DT_REFUSED; end");
  });
  int master = NewMaster(s, "m", 1);
  Lines l(s, master);
  l.ds.RefreshAfterPost = true;
  l.ds.Open();
  int afterPost = 0;
  l.ds.AfterPost = [&](TpFIBDataSet&) { ++afterPost; };
  auto stored = [&] {
    std::string texts;
    TpFIBDataSet r("Stored");
    r.Database = &other.db;
    r.SelectSQL = "select TEXT from DT_LINES where IDMASTER=" + std::to_string(master) + " order by IDKEY";
    for (r.Open(); !r.Eof(); r.Next()) texts += r.FieldByName("TEXT").AsString() + ";";
    return texts;
  };
  auto refused = [&](TDataSetState state, const std::string& stillStored) {
    try {
      l.ds.Post();
      ADD_FAILURE() << "a post refused at commit passed";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("refused at commit"), std::string::npos) << e.what();
    }
    EXPECT_EQ(l.ds.State(), state);
    EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), "refused at commit");
    EXPECT_EQ(l.ds.FieldByName("QTY").AsInteger(), 4);
    EXPECT_EQ(afterPost, 0);
    EXPECT_FALSE(s.TrWrite.Active());
    EXPECT_EQ(stored(), stillStored);
  };

  // A new row: still the one row in the grid, and corrected it posts under the key it was given.
  l.ds.Append();
  const int key = l.ds.FieldByName("IDKEY").AsInteger;
  l.ds.FieldByName("IDMASTER").AsInteger = master;
  l.ds.FieldByName("ISGO").AsInteger = 0;
  l.ds.FieldByName("TEXT").AsString = "refused at commit";
  l.ds.FieldByName("QTY").AsInteger = 4;
  refused(TDataSetState::dsInsert, "line 1;");
  EXPECT_EQ(l.ds.FieldByName("IDKEY").AsInteger(), key);
  l.ds.FieldByName("TEXT").AsString = "line 2";
  l.ds.Post();
  EXPECT_EQ(afterPost, 1);
  EXPECT_EQ(l.ds.RecordCount(), 2);
  EXPECT_EQ(l.ds.FieldByName("IDKEY").AsInteger(), key);
  EXPECT_EQ(stored(), "line 1;line 2;");

  // An edit: cancelled, the row is the one still stored.
  afterPost = 0;
  l.ds.First();
  l.ds.Edit();
  l.ds.FieldByName("TEXT").AsString = "refused at commit";
  l.ds.FieldByName("QTY").AsInteger = 4;
  refused(TDataSetState::dsEdit, "line 1;line 2;");
  l.ds.Cancel();
  EXPECT_EQ(l.ds.RecordCount(), 2);
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), "line 1");
  EXPECT_EQ(l.ds.FieldByName("QTY").AsInteger(), 1);
  EXPECT_EQ(stored(), "line 1;line 2;");
}

TEST(DataSet, HandlersMayOperateOnTheirOwnDatasetAndOthers) {
  Session s;
  int master = NewMaster(s, "m", 0);
  Lines l(s, master);
  Lines watcher(s, master);
  watcher.ds.Name = "Watcher";
  // Like the bill header's open rule: an empty result creates its row inside AfterOpen, and
  // after each post the dataset re-reads itself and refreshes another one.
  l.ds.AfterOpen = [&](TpFIBDataSet& d) {
    if (d.FieldByName("IDKEY").IsNull) {
      d.Append();
      d.FieldByName("IDMASTER").AsInteger = master;
      d.FieldByName("ISGO").AsInteger = 0;
      d.FieldByName("TEXT").AsString = "created on open";
      d.Post();
    }
  };
  l.ds.AfterPost = [&](TpFIBDataSet& d) {
    d.Refresh();
    if (watcher.ds.Active()) watcher.ds.FullRefresh();
  };
  watcher.ds.Open();
  EXPECT_TRUE(watcher.ds.IsEmpty());
  l.ds.Open();
  EXPECT_EQ(l.ds.RecordCount(), 1);
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), "created on open");
  EXPECT_EQ(l.ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(watcher.ds.RecordCount(), 1);
  l.ds.Close();
  l.ds.Open();  // the row exists now: nothing is created
  EXPECT_EQ(l.ds.RecordCount(), 1);
}

TEST(DataSource, ObserversFollowTheDatasetAndCanBeFrozen) {
  Session s;
  Lines l(s, NewMaster(s, "m", 3));
  struct Recorder : TDataLink {
    std::vector<std::string> seen;
    void ActiveChanged() override { seen.push_back("active"); }
    void DataSetChanged() override { seen.push_back("changed"); }
    void DataSetScrolled() override { seen.push_back("scrolled"); }
    void RecordChanged(TField* f) override { seen.push_back("field " + f->FieldName); }
    void StateChanged() override { seen.push_back("state"); }
  } rec;
  TDataSource src("DSLines", &l.ds);
  src.AddLink(&rec);
  l.ds.Open();
  l.ds.Next();
  l.ds.Edit();
  l.ds.FieldByName("TEXT").AsString = "x";
  l.ds.Cancel();
  EXPECT_EQ(rec.seen, (V{"active", "scrolled", "state", "field TEXT", "state", "changed"}));
  rec.seen.clear();
  l.ds.DisableControls();
  l.ds.First();
  l.ds.Next();
  EXPECT_TRUE(rec.seen.empty());
  l.ds.EnableControls();
  EXPECT_EQ(rec.seen, V{"changed"});
  src.RemoveLink(&rec);
  l.ds.Close();
  EXPECT_EQ(rec.seen, V{"changed"});
}

TEST(DataSet, RefreshAfterPostAndPropertiesReadLikeTheirValues) {
  Session s;
  int master = NewMaster(s, "Ґанна", 1);
  Lines l(s, master);
  l.ds.RefreshAfterPost = true;
  l.ds.Open();
  l.ds.Edit();
  l.ds.FieldByName("QTY").AsInteger = 4;
  l.ds.Post();
  EXPECT_EQ(l.ds.FieldByName("DOUBLED").AsInteger(), 8);  // computed by the database, re-read
  // Properties read and combine like the values they hold.
  TField& text = l.ds.FieldByName("TEXT");
  std::string joined = text.AsString + "!";
  EXPECT_EQ(joined, "line 1!");
  EXPECT_TRUE(text.AsString == "line 1");
  EXPECT_EQ(l.ds.FieldByName("QTY").AsInteger + 1, 5);
  EXPECT_FALSE(text.IsNull);
  TpFIBDataSet m("Master");
  m.Database = &s.db;
  m.SelectSQL = "select * from DT_MASTER where IDKEY=?IDKEY";
  m.ParamByName("IDKEY").AsInteger = l.ds.FieldByName("IDMASTER").AsInteger;
  m.Open();
  EXPECT_TRUE(m.Locate("TEXT", {Variant("ґАННА")}, loCaseInsensitive));
  EXPECT_TRUE(m.Locate("TEXT", {Variant("ґа")}, loCaseInsensitive | loPartialKey));
  // A statement run for its effect reports failure by its result.
  EXPECT_TRUE(s.db.Execute("update DT_MASTER set TEXT='x' where IDKEY=" + std::to_string(master)));
  EXPECT_TRUE(s.TrWrite.Active());
  s.TrWrite.Commit();
  EXPECT_FALSE(s.db.Execute("update NO_SUCH_TABLE set X=1"));
  EXPECT_NE(s.db.LastError().find("NO_SUCH_TABLE"), std::string::npos);
  EXPECT_FALSE(s.TrWrite.Active());
}

TEST(DataSet, SessionsWorkInParallelEachOnItsOwnConnection) {
  Session setup;
  int master = NewMaster(setup, "parallel", 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      try {
        Session s;
        Lines l(s, master);
        l.ds.Open();
        for (int i = 0; i < 25; ++i) {
          l.ds.Append();
          l.ds.FieldByName("IDMASTER").AsInteger = master;
          l.ds.FieldByName("ISGO").AsInteger = 0;
          l.ds.FieldByName("TEXT").AsString = "Потік " + std::to_string(t);
          l.ds.Post();
        }
        l.ds.FullRefresh();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(setup.db.QueryValue("select count(*) from DT_LINES where IDMASTER=?", {master}).AsInteger(), 100);
}

TEST(DataSet, CachedUpdatesWaitForApplyUpdates) {
  Session s, other;
  int master = NewMaster(s, "cached", 2);
  Lines l(s, master);
  l.ds.CachedUpdates = true;
  l.ds.Open();
  l.ds.Edit();
  l.ds.FieldByName("TEXT").AsString = "edited";
  l.ds.Post();
  l.ds.Append();
  l.ds.FieldByName("IDMASTER").AsInteger = master;
  l.ds.FieldByName("ISGO").AsInteger = 0;
  l.ds.FieldByName("TEXT").AsString = "added";
  l.ds.Post();
  l.ds.First();
  l.ds.Next();
  l.ds.Delete();
  EXPECT_TRUE(l.ds.UpdatesPending());
  EXPECT_FALSE(s.TrWrite.Active());
  auto live = [&] {
    return other.db.QueryValue("select list(TEXT, ',') from (select TEXT from DT_LINES where IDMASTER=? and ISGO<>2 "
                               "order by IDKEY)",
                               {master})
        .AsString();
  };
  EXPECT_EQ(live(), "line 1,line 2");
  l.ds.ApplyUpdates();
  EXPECT_FALSE(l.ds.UpdatesPending());
  EXPECT_FALSE(s.TrWrite.Active());
  EXPECT_EQ(live(), "edited,added");
  // Cancelling drops what is pending and shows the database again.
  l.ds.Edit();
  l.ds.FieldByName("TEXT").AsString = "dropped";
  l.ds.Post();
  l.ds.CancelUpdates();
  EXPECT_EQ(l.ds.FieldByName("TEXT").AsString(), "edited");
  EXPECT_EQ(live(), "edited,added");
}

// The pattern of the bill lock: a row held by a pending no-op update in a lock transaction of
// the session's own connection; the write transaction's hooks let go of it before the write and
// take it again after the commit, reading the header dataset from inside the hooks.
TEST(DataSet, WriteTransactionHooksReleaseAndRetakeTheSessionsOwnRowLock) {
  Session s, other;
  int key = s.NextKey();
  Exec(s.db, "insert into DT_MASTER (IDKEY, TEXT) values (" + std::to_string(key) + ", 'bill')");
  TpFIBTransaction DocTr, LockTransaction;
  DocTr.Name = "DocTr";
  DocTr.DefaultDatabase = &s.db;
  LockTransaction.DefaultDatabase = &s.db;
  LockTransaction.TRParams = {"read_committed", "rec_version", "nowait"};
  TpFIBDataSet Doctitle("Doctitle");
  Doctitle.Database = &s.db;
  Doctitle.Transaction = &s.TrRead;
  Doctitle.UpdateTransaction = &DocTr;
  Doctitle.AutoCommit = true;
  Doctitle.SelectSQL = "select * from DT_MASTER where IDKEY=?IDKEY";
  Doctitle.UpdateSQL = "update DT_MASTER set TEXT=:TEXT where IDKEY=:OLD_IDKEY";
  Doctitle.ParamByName("IDKEY").AsInteger = key;
  TpFIBQuery LockDocument("LockDocument");
  LockDocument.Database = &s.db;
  LockDocument.Transaction = &LockTransaction;
  LockDocument.SQL = "Update DT_MASTER  set IDKey=IDKey where IDKey=?IDKey";
  auto take = [&] {
    if (!Doctitle.Active() || Doctitle.FieldByName("IDKEY").IsNull) return;
    LockDocument.ParamByName("IDKey").AsInteger = Doctitle.FieldByName("IDKEY").AsInteger;
    LockDocument.ExecQuery();
  };
  auto release = [&] {
    if (LockTransaction.Active()) LockTransaction.Rollback();
  };
  Doctitle.Open();
  take();
  // Another session cannot write the bill; a plain read is fine.
  TpFIBQuery w;
  w.Database = &other.db;
  w.Transaction = &other.TrWrite;
  w.SQL = "update DT_MASTER set TEXT='theirs' where IDKEY=" + std::to_string(key);
  EXPECT_THROW(w.ExecQuery(), EFIBError);
  // Without the hooks the session's own post meets its own lock and fails at once.
  Doctitle.Edit();
  Doctitle.FieldByName("TEXT").AsString = "mine";
  EXPECT_THROW(Doctitle.Post(), EFIBError);
  EXPECT_EQ(Doctitle.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(DocTr.Active());
  // With them the post goes through and the lock is held again afterwards.
  DocTr.BeforeStart = [&](TpFIBTransaction&) { release(); };
  DocTr.AfterEnd = [&](TpFIBTransaction&, TTransactionAction, bool) { take(); };
  Doctitle.Post();
  EXPECT_TRUE(LockTransaction.Active());
  EXPECT_EQ(other.db.QueryValue("select TEXT from DT_MASTER where IDKEY=?", {key}).AsString(), "mine");
  EXPECT_THROW(w.ExecQuery(), EFIBError);
  release();
  w.ExecQuery();
  other.TrWrite.Commit();
}

// A statement stays compiled in the engine, in memory of its attachment, while it is prepared.
// With a bound, the least recently used one is let go when another is prepared and is prepared
// again at its next use: datasets read, write and refresh as before, whatever was let go under
// them (even by their own calculated fields, opening others mid-open), and the engine never holds
// more statements of the connection than the bound.
TEST(DataSet, StatementsBeyondTheConnectionsBoundAreLetGoAndPreparedAgainAtTheirNextUse) {
  Session s;
  const int master = NewMaster(s, "m", 3);
  s.db.Close();
  s.db.MaxPreparedStatements = 3;
  s.db.Open();
  TpFIBTransaction monitor;
  monitor.DefaultDatabase = &s.db;
  monitor.TRParams = TpFIBTransaction::ReadParams();
  const auto onEngine = [&] {
    const int n = s.db.QueryValue("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = current_connection",
                                  {}, &monitor).AsInteger();
    monitor.Commit();
    return n;
  };
  // Five lists of the same lines, a statement each.
  std::vector<std::unique_ptr<TpFIBDataSet>> lists;
  for (int i = 0; i < 5; ++i) {
    auto d = std::make_unique<TpFIBDataSet>("List" + std::to_string(i));
    d->Database = &s.db;
    d->Transaction = &s.TrRead;
    d->SelectSQL = "select L.TEXT, " + std::to_string(i) +
                   " as N from DT_LINES L where L.IDMASTER=?IDMASTER and L.TEXT starting with 'line' order by L.IDKEY";
    d->ParamByName("IDMASTER").AsInteger = master;
    lists.push_back(std::move(d));
  }
  const auto reopen = [&](int i) {
    TpFIBDataSet& d = *lists[static_cast<size_t>(i)];
    d.Close();
    d.Open();
    EXPECT_EQ(d.RecordCount(), 3) << i;
    EXPECT_EQ(d.FieldByName("TEXT").AsString(), "line 1") << i;
    EXPECT_EQ(d.FieldByName("N").AsInteger(), i);
  };
  // More in turn than the bound: each one has been let go before it comes back.
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 5; ++i) {
      const uint64_t prepared = PrepareCount();
      reopen(i);
      EXPECT_EQ(PrepareCount() - prepared, 1u) << "round " << round << ", list " << i;
      EXPECT_LE(onEngine(), 3);
    }
  // Within the bound nothing is prepared again.
  reopen(0);
  reopen(1);
  const uint64_t prepared = PrepareCount();
  for (int k = 0; k < 6; ++k) reopen(k % 2);
  EXPECT_EQ(PrepareCount(), prepared);

  // A lines dataset of six statements (select, generator, insert, refresh, update, delete) with the
  // lists opened between its steps.
  Lines l(s, master);
  l.ds.RefreshAfterPost = true;
  l.ds.Open();
  l.ds.Append();
  l.ds.FieldByName("IDMASTER").AsInteger = master;
  l.ds.FieldByName("ISGO").AsInteger = 0;
  l.ds.FieldByName("TEXT").AsString = "new";
  l.ds.FieldByName("QTY").AsFloat = 2;
  reopen(2);
  l.ds.Post();
  EXPECT_EQ(l.ds.FieldByName("DOUBLED").AsFloat(), 4);
  const int key = l.ds.FieldByName("IDKEY").AsInteger();
  for (int i = 0; i < 5; ++i) reopen(i);
  l.ds.Edit();
  l.ds.FieldByName("QTY").AsFloat = 5;
  l.ds.Post();
  EXPECT_EQ(l.ds.FieldByName("DOUBLED").AsFloat(), 10);
  for (int i = 0; i < 5; ++i) reopen(i);
  l.ds.Refresh();
  EXPECT_EQ(l.ds.FieldByName("QTY").AsFloat(), 5);
  l.ds.Delete();
  EXPECT_EQ(s.db.QueryValue("select QTY || ' ' || ISGO from DT_LINES where IDKEY=?", {key}, &monitor).AsString(),
            "5.000 2");
  monitor.Commit();
  EXPECT_LE(onEngine(), 3);

  // Calculated fields that open three other lists let the dataset's own select go while it opens.
  TpFIBDataSet own("Own");
  own.Database = &s.db;
  own.Transaction = &s.TrRead;
  own.SelectSQL = "select L.IDKEY, L.TEXT from DT_LINES L where L.IDMASTER=?IDMASTER and L.ISGO<>2 order by L.IDKEY";
  own.RefreshSQL = "select L.IDKEY, L.TEXT from DT_LINES L where L.IDKEY=:OLD_IDKEY";
  own.ParamByName("IDMASTER").AsInteger = master;
  own.AddCalcField("LISTED", TFieldType::ftString, 20);
  own.OnCalcFields = [&](TpFIBDataSet& d) {
    for (int i = 2; i < 5; ++i) reopen(i);
    d.FieldByName("LISTED").AsString = "#" + d.FieldByName("TEXT").AsString();
  };
  own.Open();
  EXPECT_EQ(own.RecordCount(), 3);
  EXPECT_EQ(own.FieldByName("LISTED").AsString(), "#line 1");
  own.Last();
  own.Refresh();
  EXPECT_EQ(own.FieldByName("LISTED").AsString(), "#line 3");
  own.FullRefresh();
  EXPECT_EQ(own.FieldByName("TEXT").AsString(), "line 3");
  EXPECT_LE(onEngine(), 3);
}
