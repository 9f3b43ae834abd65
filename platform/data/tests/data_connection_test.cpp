// Connection, transactions and single statements against the real engine.
#include <thread>

#include "data_test_util.h"
#include "platform/net/tests/listener.h"
#include "platform/data/enginesteps.h"

using namespace datatest;

// Inserts one row covering every column kind through named parameters and commits. It then reads
// the row back through the database's default transaction and checks each value in the form the
// engine returns it.
TEST(Connection, ValuesOfEveryColumnKindRoundTrip) {
  Session s;
  int key = s.NextKey();
  TpFIBQuery ins;
  ins.Database = &s.db;
  ins.Transaction = &s.TrWrite;
  ins.SQL = "insert into DT_ITEMS (IDKEY, NAME, QTY, PRICE, RATE, FLAG, IDDATE, IDTIME, STAMP, MEMO, CODE) "
            "values (:IDKEY, :NAME, :QTY, :PRICE, :RATE, :FLAG, :IDDATE, :IDTIME, :STAMP, :MEMO, :CODE)";
  double day = rtl::EncodeDate(2024, 2, 29), time = rtl::EncodeTime(13, 45, 30, 250);
  // Parameter names match without regard to case: "idkey" finds the :IDKEY of the text.
  ins.ParamByName("idkey").AsInteger = key;
  ins.ParamByName("NAME").AsString = "Борщ український";
  ins.ParamByName("QTY").AsFloat = 1.0 / 3;  // the column keeps six places
  // Decimal(1005, -2) is 1005 × 10^-2 = 10.05, read back below as the text "10.05".
  ins.ParamByName("PRICE").Value = Variant::Decimal(1005, -2);
  ins.ParamByName("RATE").AsFloat = 0.1;
  ins.ParamByName("FLAG").AsInteger = -1;
  ins.ParamByName("IDDATE").Value = Variant::Date(day);
  ins.ParamByName("IDTIME").Value = Variant::Time(time);
  // A date plus a time of day gives the timestamp 29.02.2024 13:45:30.250, a leap day.
  ins.ParamByName("STAMP").AsDateTime = day + time;
  // 70000 single-byte characters followed by a Cyrillic name, so the checks below see both the
  // full length and the multibyte tail.
  ins.ParamByName("MEMO").AsString = std::string(70000, 'x') + "Ґанна";
  ins.ParamByName("CODE").AsString = "A1";
  ins.ExecQuery();
  EXPECT_EQ(ins.RowsAffected(), 1u);
  s.TrWrite.Commit();

  TpFIBQuery q;
  q.Database = &s.db;
  q.SQL = "select * from DT_ITEMS where IDKEY=?IDKEY";
  q.ParamByName("IDKEY").AsInteger = key;
  q.ExecQuery();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FN("NAME").AsString(), "Борщ український");
  // 1/3 kept to six places is 0.333333, which comes back as the decimal 333333 × 10^-6 rather than
  // a double.
  EXPECT_EQ(q.FN("QTY").Value(), Variant::Decimal(333333, -6));
  EXPECT_EQ(q.FN("PRICE").AsString(), "10.05");
  EXPECT_DOUBLE_EQ(q.FN("RATE").AsFloat, 0.1);
  EXPECT_EQ(q.FN("FLAG").AsInteger, -1);
  EXPECT_EQ(q.FN("IDDATE").Value().Type(), VarType::Date);
  EXPECT_EQ(rtl::FormatDateTime("dd.mm.yyyy", q.FN("IDDATE").AsDateTime), "29.02.2024");
  EXPECT_EQ(rtl::FormatDateTime("hh:nn:ss.zzz", q.FN("IDTIME").AsDateTime), "13:45:30.250");
  EXPECT_EQ(rtl::FormatDateTime("dd.mm.yyyy hh:nn:ss", q.FN("STAMP").AsDateTime), "29.02.2024 13:45:30");
  // The size counts bytes: 70000 plus the byte length of the same literal.
  EXPECT_EQ(q.FN("MEMO").AsString().size(), 70000u + std::string("Ґанна").size());
  EXPECT_EQ(q.FN("MEMO").AsString().substr(70000), "Ґанна");
  // Only one row matches, so Next moves past the end.
  q.Next();
  EXPECT_TRUE(q.Eof());
}

// The same text goes through both connection character sets, and the database's own char_length
// shows whether it was stored as characters.
TEST(Connection, Win1251TextAndBlobsAreStoredAsCharactersNotBytes) {
  for (const char* lc : {"WIN1251", "UTF8"}) {
    SCOPED_TRACE(lc);
    Session s(lc);
    int key = s.NextKey();
    std::string text = "Офіціант Ґанна Їжак №5 — є";
    TpFIBQuery ins;
    ins.Database = &s.db;
    ins.Transaction = &s.TrWrite;
    // AutoCommit commits right after ExecQuery because the query started TrWrite, hence the check
    // that TrWrite is no longer active.
    ins.AutoCommit = true;
    ins.SQL = "insert into DT_ITEMS (IDKEY, NAME, MEMO, CODE) values (?IDKEY, ?NAME, ?MEMO, 'c')";
    ins.ParamByName("IDKEY").AsInteger = key;
    ins.ParamByName("NAME").AsString = text;
    ins.ParamByName("MEMO").AsString = text + "\r" + text;
    ins.ExecQuery();
    EXPECT_FALSE(s.TrWrite.Active());
    // The database counts characters: the text arrived as text, not as mangled bytes.
    Variant n = s.db.QueryValue("select char_length(NAME) || '/' || char_length(MEMO) from DT_ITEMS where IDKEY=?",
                                {key});
    // The text has 26 characters, and the memo is two copies joined by one \r: 26 + 1 + 26 = 53.
    EXPECT_EQ(n.AsString(), "26/53");
    EXPECT_EQ(s.db.QueryValue("select NAME from DT_ITEMS where IDKEY=:k", {key}).AsString(), text);
    EXPECT_EQ(s.db.QueryValue("select MEMO from DT_ITEMS where IDKEY=:k", {key}).AsString(), text + "\r" + text);
    // A search with Cyrillic in the statement text itself.
    EXPECT_EQ(s.db.QueryValue("select count(*) from DT_ITEMS where IDKEY=? and NAME containing 'ҐАННА'", {key})
                  .AsInteger(),
              1);
  }
}

// Text with letters outside WIN1251 must fail inside ExecQuery for both the short column and the
// blob column. Under both connection character sets the failure must also end the transaction the
// query opened.
TEST(Connection, TextTheCharacterSetLacksFailsAndLeavesNoTransactionOpen) {
  for (const char* lc : {"WIN1251", "UTF8"}) {
    SCOPED_TRACE(lc);
    Session s(lc);
    int key = s.NextKey();
    for (const char* column : {"NAME", "MEMO"}) {
      TpFIBQuery ins;
      ins.Database = &s.db;
      ins.Transaction = &s.TrWrite;
      ins.SQL = std::string("insert into DT_ITEMS (IDKEY, CODE, ") + column + ") values (:IDKEY, 'c', :V)";
      ins.ParamByName("IDKEY").AsInteger = key;
      // ő has no place in the WIN1251 code page, so the engine cannot transliterate it.
      ins.ParamByName("V").AsString = "Győző";
      try {
        ins.ExecQuery();
        FAIL() << "no error";
      } catch (const EFIBError& e) {
        EXPECT_NE(std::string(e.what()).find("transliterate"), std::string::npos) << e.what();
      }
      EXPECT_FALSE(s.TrWrite.Active());
    }
    // Neither insert left a row behind.
    EXPECT_TRUE(s.db.QueryValue("select IDKEY from DT_ITEMS where IDKEY=?", {key}).IsNull());
  }
}

TEST(Connection, ATextLongerThanAParameterCanHoldIsRefusedNotCutInItsLength) {
  Session s;
  TpFIBQuery q;
  q.Database = &s.db;
  q.Transaction = &s.TrWrite;
  q.SQL = "select count(*) from DT_ITEMS where CODE = cast(:V as varchar(10))";
  // 65 540 bytes would be sent as 4 if the length wrapped, matching "abcd".
  q.ParamByName("V").AsString = "abcd" + std::string(65536, 'x');
  // The oversize text is refused with an error and leaves TrWrite inactive. The same query with a
  // fitting text then runs.
  EXPECT_THROW(q.ExecQuery(), EDatabaseError);
  EXPECT_FALSE(s.TrWrite.Active());
  q.ParamByName("V").AsString = "abcd";
  q.ExecQuery();
  // count(*) always returns one row, so Eof is false whatever the count.
  EXPECT_FALSE(q.Eof());
}

TEST(Connection, StatementErrorsCarryTheEngineCodesAndEndTheTransactionTheyOpened) {
  Session s;
  TpFIBQuery q;
  q.Database = &s.db;
  q.Transaction = &s.TrWrite;
  q.SQL = "insert into DT_ITEMS (IDKEY) values (:K)";  // CODE is NOT NULL
  q.ParamByName("K").AsInteger = s.NextKey();
  try {
    q.ExecQuery();
    FAIL();
  } catch (const EFIBError& e) {
    // The engine's status codes travel with the error, and the message names the NOT NULL column.
    EXPECT_FALSE(e.GDSCodes().empty());
    EXPECT_NE(std::string(e.what()).find("CODE"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(s.TrWrite.Active());
  // A transaction the caller started stays the caller's.
  s.TrWrite.StartTransaction();
  // This time the query did not start TrWrite, so the failure leaves it active and the rollback
  // stays with the test.
  EXPECT_THROW(q.ExecQuery(), EFIBError);
  EXPECT_TRUE(s.TrWrite.Active());
  s.TrWrite.Rollback();
  // Syntax errors, unknown parameters, values of the wrong kind.
  q.SQL = "selec 1 from rdb$database";
  EXPECT_THROW(q.ExecQuery(), EFIBError);
  // Reading the parameters refreshes them from the new SQL, which no longer has :K.
  EXPECT_THROW(q.ParamByName("K"), EDatabaseError);
  EXPECT_EQ(q.FindParam("K"), nullptr);
  q.SQL = "select 1 from rdb$database where 1=:N";
  // Setting a non-numeric text for an integer comparison does not throw; the error comes from the
  // engine during ExecQuery.
  q.ParamByName("N").AsString = "abc";
  EXPECT_THROW(q.ExecQuery(), EFIBError);
  EXPECT_FALSE(s.TrRead.Active() && s.TrWrite.Active());
}

TEST(Connection, SingleValuesAndExecuteBlocks) {
  Session s;
  // A select that finds no row gives null, not an error.
  EXPECT_TRUE(s.db.QueryValue("select 1 from rdb$database where 1=0").IsNull());
  // 1 + 10 + 1 = 12: the second :a takes the first value again, so the values go by distinct name,
  // not by marker.
  EXPECT_EQ(s.db.QueryValue("select cast(:a as integer) + cast(:b as integer) + cast(:a as integer) from rdb$database", {Variant(1), Variant(10)}).AsInteger(), 12);
  // A plain ? takes the values in order.
  EXPECT_EQ(s.db.QueryValue("select cast(? as varchar(10)) from rdb$database", {Variant("ґ")}).AsString(), "ґ");
  // An EXECUTE BLOCK: ?markers of the declaration are parameters, the body's :names variables.
  TpFIBQuery q;
  q.Database = &s.db;
  q.SQL =
      "execute block (idtable integer = ?idtable, idlang integer = ?IDLANG)\n"
      "returns (idchair smallint, text varchar(20))\n"
      "as\ndeclare variable i integer;\nbegin\n"
      "  idchair = -1; text = iif(:idlang = 1, 'Стіл', 'Стол'); suspend;\n"
      "  i = 1;\n  while (i <= :idtable) do begin\n"
      "    idchair = :i; text = iif(:idlang = 1, 'Місце', 'Chair') || ' ' || :i; suspend; i = i + 1;\n"
      "  end\nend";
  q.ParamByName("idtable").AsInteger = 3;
  // Lower-case "idlang" still finds the ?IDLANG marker of the declaration.
  q.ParamByName("idlang").AsInteger = 1;
  q.ExecQuery();
  std::vector<std::string> got;
  for (; !q.Eof(); q.Next()) got.push_back(q.FN("IDCHAIR").AsString() + " " + q.FN("TEXT").AsString());
  // Each suspend adds a row: first -1 with the table word, then chairs 1 to 3 because idtable is
  // 3. idlang 1 picks the first word of each iif.
  EXPECT_EQ(got, (std::vector<std::string>{"-1 Стіл", "1 Місце 1", "2 Місце 2", "3 Місце 3"}));
  // A block without outputs runs in the query's transaction like any statement.
  int key = s.NextKey();
  Exec(s.db, "insert into DT_ITEMS (IDKEY, NAME, CODE) values (" + std::to_string(key) + ", 'a', 'c')");
  q.Transaction = &s.TrWrite;
  q.AutoCommit = true;
  q.SQL = "execute block (k integer = ?k, t varchar(50) = ?t) as begin update DT_ITEMS set NAME = :t where IDKEY = :k; end";
  q.ParamByName("k").AsInteger = key;
  q.ParamByName("t").AsString = "Їжак";
  q.ExecQuery();
  // A block without outputs still lets AutoCommit commit the transaction the query started.
  EXPECT_FALSE(s.TrWrite.Active());
  EXPECT_EQ(s.db.QueryValue("select NAME from DT_ITEMS where IDKEY=?", {key}).AsString(), "Їжак");
}

// Logs every hook call together with the transaction's state at that moment. BeforeStart sees it
// not yet active, and AfterEnd sees it already ended.
TEST(Transaction, HooksRunBeforeStartAndAfterEveryEnd) {
  Session s;
  std::vector<std::string> log;
  s.TrWrite.BeforeStart = [&](TpFIBTransaction& t) { log.push_back("start " + t.Name + (t.Active() ? " active" : "")); };
  s.TrWrite.AfterEnd = [&](TpFIBTransaction& t, TTransactionAction a, bool) {
    log.push_back(std::string(a == TTransactionAction::TACommit ? "commit " : "rollback ") + t.Name +
                  (t.Active() ? " active" : ""));
  };
  s.TrWrite.StartTransaction();
  s.TrWrite.Commit();
  s.TrWrite.StartTransaction();
  s.TrWrite.Rollback();
  EXPECT_EQ(log, (std::vector<std::string>{"start TrWrite", "commit TrWrite", "start TrWrite", "rollback TrWrite"}));
  // A hook that throws stops the start.
  s.TrWrite.BeforeStart = [](TpFIBTransaction&) { throw EDatabaseError("no"); };
  EXPECT_THROW(s.TrWrite.StartTransaction(), EDatabaseError);
  EXPECT_FALSE(s.TrWrite.Active());
  // The throwing hook left no transaction, so Commit has nothing to commit and throws as well.
  EXPECT_THROW(s.TrWrite.Commit(), EDatabaseError);
}

// b's read transaction stays active across its queries yet sees a's later commit, which is
// read-committed behaviour.
TEST(Transaction, ReadCommittedReadsSeeOtherSessionsCommits) {
  Session a, b;
  int key = a.NextKey();
  EXPECT_TRUE(b.db.QueryValue("select NAME from DT_ITEMS where IDKEY=?", {key}).IsNull());
  ASSERT_TRUE(b.TrRead.Active());
  Exec(a.db, "insert into DT_ITEMS (IDKEY, NAME, CODE) values (" + std::to_string(key) + ", 'new', 'c')");
  EXPECT_EQ(b.db.QueryValue("select NAME from DT_ITEMS where IDKEY=?", {key}).AsString(), "new");
  // The read transaction refuses writes.
  TpFIBQuery q;
  q.Database = &b.db;
  q.SQL = "update DT_ITEMS set NAME='x' where IDKEY=" + std::to_string(key);
  EXPECT_THROW(q.ExecQuery(), EFIBError);
}

TEST(Transaction, NoWaitWriteMeetingAnotherAttachmentsRowLockFailsAtOnce) {
  Session a, b;
  int key = a.NextKey();
  Exec(a.db, "insert into DT_ITEMS (IDKEY, NAME, CODE) values (" + std::to_string(key) + ", 'locked', 'c')");
  // A holds the row the way the bill lock does: a pending no-op update, never committed.
  TpFIBTransaction lockTr;
  lockTr.DefaultDatabase = &a.db;
  lockTr.TRParams = {"read_committed", "rec_version", "nowait"};
  TpFIBQuery lock;
  lock.Database = &a.db;
  lock.Transaction = &lockTr;
  lock.SQL = "update DT_ITEMS  set IDKEY=IDKEY where IDKEY=?IDKey";
  lock.ParamByName("IDKey").AsInteger = key;
  // ExecQuery starts lockTr and, with AutoCommit off, leaves it open, so the row stays held.
  lock.ExecQuery();
  ASSERT_TRUE(lockTr.Active());

  TpFIBQuery write;
  write.Database = &b.db;
  write.Transaction = &b.TrWrite;
  write.SQL = "update DT_ITEMS set NAME='other' where IDKEY=?K";
  write.ParamByName("K").AsInteger = key;
  auto t0 = std::chrono::steady_clock::now();
  try {
    write.ExecQuery();
    FAIL() << "the write went through a held lock";
  } catch (const EFIBError& e) {
    EXPECT_TRUE(IsLockConflict(e)) << e.what();
  }
  // Under a second: the write fails at once instead of waiting for the holder.
  EXPECT_LT(MsSince(t0), 1000.0);
  // The failed write ended the transaction it had started.
  EXPECT_FALSE(b.TrWrite.Active());
  // Reads are not blocked; after the holder lets go the write succeeds.
  EXPECT_EQ(b.db.QueryValue("select NAME from DT_ITEMS where IDKEY=?", {key}).AsString(), "locked");
  lockTr.Rollback();
  // Once the holder rolls back, the same query runs again in a new TrWrite transaction.
  write.ExecQuery();
  b.TrWrite.Commit();
  EXPECT_EQ(a.db.QueryValue("select NAME from DT_ITEMS where IDKEY=?", {key}).AsString(), "other");
  // Not every error is a lock conflict.
  EXPECT_FALSE(IsLockConflict(EFIBError("x", {gds::arith_except})));
  EXPECT_FALSE(IsLockConflict(std::runtime_error("x")));
}

// Ends A's attachment from B through the monitoring table. A must then fail with errors, mark
// itself disconnected and reconnect on Open.
TEST(Connection, ALostConnectionGivesErrorsNotCrashesAndCanBeReopened) {
  Session a, b;
  // current_connection is A's attachment id, used below to delete that row of mon$attachments.
  int id = a.db.QueryValue("select current_connection from rdb$database").AsInteger();
  TpFIBDataSet ds("ds");
  ds.Database = &a.db;
  ds.SelectSQL = "select IDKEY from DT_ITEMS";
  ds.Open();
  // Another attachment ends A's attachment, as an administrator or a server restart would.
  Exec(b.db, "delete from mon$attachments where mon$attachment_id=" + std::to_string(id));
  EXPECT_TRUE(a.db.Connected());  // nobody knows yet
  EXPECT_THROW(a.db.QueryValue("select 1 from rdb$database"), EDatabaseError);
  EXPECT_FALSE(a.db.Connected());
  // Commit on the dead attachment throws, yet it still leaves the transaction inactive.
  EXPECT_ANY_THROW(a.TrRead.Commit());
  EXPECT_FALSE(a.TrRead.Active());
  ds.Close();
  // While the database is disconnected, the dataset cannot reopen; it can after a.db.Open.
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  a.db.Open();  // reconnects
  EXPECT_TRUE(a.db.Connected());
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(a.db.QueryValue("select 1 from rdb$database").AsInteger(), 1);
}

// Closing the database closes its open dataset, so AfterClose runs once, and ends the write
// transaction. Both refuse work afterwards.
TEST(Connection, ClosingTheDatabaseClosesItsDatasetsAndEndsItsTransactions) {
  Session s;
  TpFIBDataSet ds("ds");
  ds.Database = &s.db;
  ds.SelectSQL = "select IDKEY from DT_ITEMS";
  std::vector<std::string> log;
  ds.AfterClose = [&](TpFIBDataSet&) { log.push_back("closed"); };
  ds.Open();
  s.TrWrite.StartTransaction();
  s.db.Close();
  EXPECT_FALSE(ds.Active());
  EXPECT_FALSE(s.TrWrite.Active());
  EXPECT_EQ(log, std::vector<std::string>{"closed"});
  EXPECT_THROW(ds.FieldByName("IDKEY").AsInteger(), EDatabaseError);
  EXPECT_THROW(s.db.QueryValue("select 1 from rdb$database"), EDatabaseError);
}

// A database server that takes the connection and never answers (the engine would wait for it for
// minutes): the attach is given up at its limit, other databases attach meanwhile, and once the
// server is gone the stuck attach ends and the next one fails on its own account.
TEST(Connection, AnAttachThatHangsIsGivenUpAtItsLimit) {
  using namespace std::chrono_literals;
  nettest::Listener silent;
  TpFIBDatabase hung;
  // Remote name of the form host/port:path pointing at the listener's port, so the attach reaches
  // a server that never answers.
  hung.DBName = "127.0.0.1/" + std::to_string(silent.Port()) + ":/nowhere/pos.fdb";
  hung.DBParams = {"user_name=SYSDBA", "password=x"};
  hung.AttachTimeout = 300ms;
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second waits behind the first, no longer
    auto t0 = std::chrono::steady_clock::now();
    try {
      hung.Open();
      ADD_FAILURE() << "attached to a server that never answers";
    } catch (const EFIBError& e) {
      EXPECT_STREQ(e.what(), "The database did not answer within 300 ms; the attach is given up");
    }
    // Each attempt ends within 3000 ms, ten times its 300 ms limit.
    EXPECT_LT(MsSince(t0), 3000);
    EXPECT_FALSE(hung.Connected());
  }

  // Meanwhile another database (the test database under a name no keeper holds yet) attaches, with
  // a limit too.
  TpFIBDatabase other;
  // Folder + "./" + file name names the same file by another string, "<folder>./test.fdb", so this
  // attach is a new one and not the keeper's.
  other.DBName = testdb::Folder() + "./" + testdb::Path().substr(testdb::Folder().size());
  other.DBParams = testdb::Params();
  other.AttachTimeout = 10s;
  TpFIBTransaction tr;
  tr.DefaultDatabase = &other;
  other.DefaultTransaction = &tr;
  other.Open();
  EXPECT_EQ(other.QueryValue("select 1 from rdb$database").AsInteger(), 1);

  silent.Close();
  hung.AttachTimeout = 10s;
  try {
    hung.Open();
    ADD_FAILURE() << "attached to a closed port";
  } catch (const EFIBError& e) {
    // With nothing listening, the error comes from the refused connection, not from the timeout.
    EXPECT_EQ(std::string(e.what()).find("did not answer"), std::string::npos) << e.what();
  }
}

// Records the engine steps of an insert, its commit and a pending update. It then deletes the row
// and replays the steps through a separate replayer.
TEST(EngineSteps, ARecordedRoadReplaysWithItsTransactionsAndValues) {
  Session s;
  const int key = s.NextKey();
  TpFIBQuery ins;
  ins.Database = &s.db;
  ins.Transaction = &s.TrWrite;
  ins.SQL = "insert into DT_MASTER (IDKEY, TEXT) values (:IDKEY, :TEXT)";
  std::vector<EngineStep> steps;
  // Recording runs from here until RecordEngineSteps(nullptr), so the Rollback after that is not
  // recorded.
  RecordEngineSteps(&steps);
  ins.ParamByName("IDKEY").AsInteger = key;
  ins.ParamByName("TEXT").AsString = "Ґанна";
  ins.ExecQuery();
  s.TrWrite.Commit();
  // Left pending, as a bill lock is.
  ins.SQL = "update DT_MASTER set TEXT=TEXT where IDKEY=:IDKEY";
  ins.ParamByName("IDKEY").AsInteger = key;
  ins.ExecQuery();
  RecordEngineSteps(nullptr);
  s.TrWrite.Rollback();
  // Five steps: Start, Run and Commit for the insert, then Start and Run for the update.
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].kind, EngineStep::Kind::Start);
  EXPECT_EQ(steps[1].kind, EngineStep::Kind::Run);
  // values.at(1) is the second parameter, :TEXT.
  EXPECT_EQ(steps[1].values.at(1).AsString(), "Ґанна");
  EXPECT_EQ(steps[2].kind, EngineStep::Kind::Commit);

  // Replayed on the row taken out again: stored anew with the same values, the update left
  // pending until Finish.
  Exec(s.db, "delete from DT_MASTER where IDKEY=" + std::to_string(key));
  // The replayer works from the database path and its own parameters, outside the session, so its
  // pending update holds the row against the session.
  EngineReplayer replay(testdb::Path(), testdb::Params());
  replay.Run(steps);
  EXPECT_EQ(s.db.QueryValue("select TEXT from DT_MASTER where IDKEY=" + std::to_string(key)).AsString(), "Ґанна");
  // The replayed update holds the row, so a write from the test session fails until Finish.
  EXPECT_THROW(Exec(s.db, "update DT_MASTER set TEXT='x' where IDKEY=" + std::to_string(key)), EFIBError);
  replay.Finish();
  // After Finish the row is free and the update goes through.
  Exec(s.db, "update DT_MASTER set TEXT='x' where IDKEY=" + std::to_string(key));
}
