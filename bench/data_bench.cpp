// Data layer against the raw engine interface, in the same run on the same database:
// opening a one-row dataset by key, fetching 10 000 rows, and posts with auto-commit.
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/data/dbcreate.h"
#include "platform/data/engine.h"
#include "platform/data/fib.h"
#include "platform/data/testdb.h"

using namespace fbdata;

namespace {

// Must match the 10 000 rows the execute block in Fill inserts. The key loops below wrap within
// 1..kRows.
constexpr int kRows = 10000;
const char* kSelectByKey = "select * from DT_BENCH where IDKEY=?";

// Two databases, each holding the same DT_BENCH table: path without forced writes, used through
// db, and pathForcedWrites, used only by the forced-writes post benchmark.
struct Env {
  std::string path;
  std::string pathForcedWrites;
  TpFIBDatabase db;
  TpFIBTransaction trRead, trWrite;

  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  // Links the database and both transactions in both directions before Open. Only the read
  // transaction gets explicit parameters; the write one keeps its defaults.
  static void Open(TpFIBDatabase& db, TpFIBTransaction& r, TpFIBTransaction& w, const std::string& path) {
    db.DBName = path;
    db.DBParams = testdb::Params();
    db.DefaultTransaction = &r;
    db.DefaultUpdateTransaction = &w;
    r.DefaultDatabase = &db;
    r.TRParams = TpFIBTransaction::ReadParams();
    w.DefaultDatabase = &db;
    db.Open();
  }

  // One transaction is reused and committed after each statement, so the table exists before the
  // sequence and both exist before the insert block runs.
  static void Fill(TpFIBDatabase& db) {
    TpFIBTransaction tr;
    tr.DefaultDatabase = &db;
    TpFIBQuery q;
    q.Database = &db;
    q.Transaction = &tr;
    q.SQL = "create table DT_BENCH (IDKEY integer not null primary key, IDMASTER integer, TEXT varchar(100), "
            "CODE varchar(20), QTY numeric(15,6), PRICE numeric(15,3), AMOUNT numeric(15,2), ISGO smallint, "
            "IDDATE date, NOTE varchar(200))";
    q.ExecQuery();
    tr.Commit();
    q.SQL = "create sequence DT_BENCH_GEN";
    q.ExecQuery();
    tr.Commit();
    q.SQL =
        "execute block as declare i integer = 1; begin "
        "while (i <= 10000) do begin "
        "insert into DT_BENCH values (:i, mod(:i, 100), 'Страва номер ' || :i, 'C' || :i, 1.5, 123.456, 185.18, 0, "
        "current_date, 'Примітка до рядка'); i = i + 1; end end";
    q.ExecQuery();
    tr.Commit();
    // Generated keys start at 100000, clear of the filled keys 1..10000, so appended rows cannot
    // collide.
    q.SQL = "alter sequence DT_BENCH_GEN restart with 100000";
    q.ExecQuery();
    tr.Commit();
  }

  Env() {
    path = testdb::CreateExtra("bench.fdb", false);
    Open(db, trRead, trWrite, path);
    Fill(db);
    dbcreate::CreateOptions fw;
    fw.forcedWrites = true;
    pathForcedWrites = testdb::Folder() + "bench-fw.fdb";
    dbcreate::CreateMainDatabase(pathForcedWrites, fw, false);
    engine::KeepAttached(pathForcedWrites, testdb::Params());
    // This connection lives only until the constructor ends. PostAutoCommit opens a fresh one to
    // this database for each forced-writes run.
    TpFIBDatabase other;
    TpFIBTransaction r, w;
    Open(other, r, w, pathForcedWrites);
    Fill(other);
  }
};

// The raw interface: the same select, parameter bound by hand, every row fetched.
struct Raw {
  // master is declared before st because st's initializer calls master->getStatus(). The wrapper
  // turns every engine error into a thrown exception.
  Firebird::IMaster* master = engine::Master();
  Firebird::ThrowStatusWrapper st{master->getStatus()};
  Firebird::IAttachment* att = nullptr;
  Firebird::ITransaction* tra = nullptr;
  Raw() {
    att = engine::Attach(Env::Get().path, testdb::Params());
    auto* tpb = master->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
    // Read only, read committed, record version, no wait.
    for (unsigned char t : {isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait})
      tpb->insertTag(&st, t);
    tra = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    // The parameter buffer is needed only by startTransaction, so the builder is disposed right
    // after.
    tpb->dispose();
  }
  // The transaction is committed before the detach, so no transaction is left open on the
  // attachment.
  ~Raw() {
    tra->commit(&st);
    att->detach(&st);
  }
  // Prepares (unless given a statement), runs with the key, fetches all rows.
  int Run(Firebird::IStatement* prepared, const char* sql, int key) {
    Firebird::IStatement* stmt =
        prepared ? prepared : att->prepare(&st, tra, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* in = stmt->getInputMetadata(&st);
    Firebird::IMessageMetadata* out = stmt->getOutputMetadata(&st);
    std::vector<unsigned char> inBuf(in->getMessageLength(&st)), outBuf(out->getMessageLength(&st));
    // Only the first input parameter is filled: the key as a 32-bit integer at its offset, with a
    // null indicator of 0 (not null). Full-table selects have no inputs, so their key is ignored.
    if (in->getCount(&st) > 0) {
      *reinterpret_cast<int32_t*>(inBuf.data() + in->getOffset(&st, 0)) = key;
      *reinterpret_cast<int16_t*>(inBuf.data() + in->getNullOffset(&st, 0)) = 0;
    }
    Firebird::IResultSet* rs = stmt->openCursor(&st, tra, in, inBuf.data(), out, 0);
    int n = 0;
    while (rs->fetchNext(&st, outBuf.data()) == Firebird::IStatus::RESULT_OK) ++n;
    rs->close(&st);
    in->release();
    out->release();
    // A statement passed in belongs to the caller, who reuses and frees it.
    if (!prepared) stmt->free(&st);
    return n;
  }
};

// The statement is prepared and freed on every iteration, so its preparation is timed too.
void BM_OpenByKey_Raw(benchmark::State& state) {
  Raw raw;
  int key = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(raw.Run(nullptr, kSelectByKey, key));
    // Cycles 1..kRows: key 10000 gives 10000 % 10000 + 1 = 1.
    key = key % kRows + 1;
  }
}
BENCHMARK(BM_OpenByKey_Raw);

// Prepared once, outside the timed loop, so only execute and fetch are timed.
void BM_OpenByKey_RawPrepared(benchmark::State& state) {
  Raw raw;
  Firebird::IStatement* stmt =
      raw.att->prepare(&raw.st, raw.tra, 0, kSelectByKey, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  int key = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(raw.Run(stmt, kSelectByKey, key));
    key = key % kRows + 1;
  }
  stmt->free(&raw.st);
}
BENCHMARK(BM_OpenByKey_RawPrepared);

// Each iteration closes, sets the new key and reopens through db's default read transaction.
void BM_OpenByKey_DataSet(benchmark::State& state) {
  Env& e = Env::Get();
  TpFIBDataSet ds("Bench");
  ds.Database = &e.db;
  ds.SelectSQL = "select * from DT_BENCH where IDKEY=?IDKEY";
  int key = 1;
  for (auto _ : state) {
    ds.Close();
    ds.ParamByName("IDKEY").AsInteger = key;
    ds.Open();
    benchmark::DoNotOptimize(ds.FieldByName("TEXT").AsString());
    key = key % kRows + 1;
  }
}
BENCHMARK(BM_OpenByKey_DataSet);

void BM_Fetch10000_Raw(benchmark::State& state) {
  Raw raw;
  for (auto _ : state) benchmark::DoNotOptimize(raw.Run(nullptr, "select * from DT_BENCH", 0));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Fetch10000_Raw)->Unit(benchmark::kMillisecond);

void BM_Fetch10000_DataSet(benchmark::State& state) {
  Env& e = Env::Get();
  TpFIBDataSet ds("Bench");
  ds.Database = &e.db;
  ds.SelectSQL = "select * from DT_BENCH";
  for (auto _ : state) {
    ds.Close();
    ds.Open();
    // Checks that the whole table was fetched on each pass.
    if (ds.RecordCount() != kRows) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Fetch10000_DataSet)->Unit(benchmark::kMillisecond);

// Edit one field of one row and post with auto-commit (update + commit per iteration).
void PostAutoCommit(benchmark::State& state, bool forcedWrites) {
  Env& e = Env::Get();
  TpFIBDatabase dbFw;
  TpFIBTransaction r, w;
  TpFIBDatabase* db = &e.db;
  if (forcedWrites) {
    Env::Open(dbFw, r, w, e.pathForcedWrites);
    db = &dbFw;
  }
  TpFIBDataSet ds("Bench");
  ds.Database = db;
  ds.AutoCommit = true;
  ds.SelectSQL = "select * from DT_BENCH where IDKEY=?IDKEY";
  ds.UpdateSQL = "update DT_BENCH set QTY=:QTY, AMOUNT=:AMOUNT, NOTE=:NOTE where IDKEY=:OLD_IDKEY";
  ds.ParamByName("IDKEY").AsInteger = 77;
  ds.Open();
  double q = 1;
  for (auto _ : state) {
    ds.Edit();
    ds.FieldByName("QTY").AsFloat = q;
    ds.FieldByName("AMOUNT").AsFloat = q * 2;
    ds.Post();
    // Changing the values on each pass means every post writes new data.
    q += 1;
  }
}
void BM_PostAutoCommit(benchmark::State& state) { PostAutoCommit(state, false); }
void BM_PostAutoCommit_ForcedWrites(benchmark::State& state) { PostAutoCommit(state, true); }
BENCHMARK(BM_PostAutoCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostAutoCommit_ForcedWrites)->Unit(benchmark::kMicrosecond);

// Append a new row (generator key) and post with auto-commit.
void BM_AppendPostAutoCommit(benchmark::State& state) {
  Env& e = Env::Get();
  TpFIBDataSet ds("Bench");
  ds.Database = &e.db;
  ds.AutoCommit = true;
  ds.GeneratorName = "DT_BENCH_GEN";
  ds.SelectSQL = "select * from DT_BENCH where IDKEY=?IDKEY";
  ds.InsertSQL = "insert into DT_BENCH (IDKEY, IDMASTER, TEXT, QTY, ISGO) values (:IDKEY, :IDMASTER, :TEXT, :QTY, :ISGO)";
  // No row has key -1, so the dataset opens empty and each Append adds to it. Keys come from
  // DT_BENCH_GEN.
  ds.ParamByName("IDKEY").AsInteger = -1;
  ds.Open();
  for (auto _ : state) {
    ds.Append();
    ds.FieldByName("IDMASTER").AsInteger = 1;
    ds.FieldByName("TEXT").AsString = "Новий рядок";
    ds.FieldByName("QTY").AsFloat = 1;
    ds.FieldByName("ISGO").AsInteger = 0;
    ds.Post();
  }
}
BENCHMARK(BM_AppendPostAutoCommit)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration so that the ratio can be printed at the end.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Seconds per iteration, keyed by benchmark name.
  std::map<std::string, double> perIteration;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) perIteration[r.benchmark_name()] = r.real_accumulated_time / r.iterations;
    // Forwarded so the usual console output still appears.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds and fills both databases before any benchmark, so this work is never timed. Raw's
  // constructor also reads Env's path.
  Env::Get();
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  auto ratio = [&](const char* a, const char* b) {
    auto x = rec.perIteration.find(a), y = rec.perIteration.find(b);
    // Prints nothing if either benchmark did not run, for example when a filter left it out, or if
    // the divisor is zero.
    if (x == rec.perIteration.end() || y == rec.perIteration.end() || y->second <= 0) return;
    std::printf("%s / %s = %.2f\n", a, b, x->second / y->second);
  };
  ratio("BM_OpenByKey_DataSet", "BM_OpenByKey_Raw");
  ratio("BM_OpenByKey_DataSet", "BM_OpenByKey_RawPrepared");
  ratio("BM_Fetch10000_DataSet", "BM_Fetch10000_Raw");
  // Only printed; the run does not check the target.
  std::printf("target: BM_OpenByKey_DataSet / BM_OpenByKey_Raw <= 1.5\n");
  benchmark::Shutdown();
  return 0;
}
