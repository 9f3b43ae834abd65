// What reaches a user of an error no form caught, for errors the engine and the data layer really
// raise on the test database.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/waitermessage.h"
#include "platform/data/database.h"
#include "platform/data/dataset.h"
#include "platform/data/engine.h"
#include "platform/data/query.h"
#include "platform/data/testdb.h"

namespace {

// Opens its own attach to the test database, with one write transaction serving as both the read
// and the update default. Two of these are two independent connections, which the lock case needs.
struct Connection {
  Connection() {
    tr.DefaultDatabase = &db;
    tr.TRParams = fbdata::TpFIBTransaction::WriteParams();
    db.DefaultTransaction = &tr;
    db.DefaultUpdateTransaction = &tr;
    db.DBName = fbdata::testdb::Path();
    db.DBParams = fbdata::testdb::Params();
    db.Open();
  }
  fbdata::TpFIBDatabase db;
  fbdata::TpFIBTransaction tr;
};

// The text for whatever `fail` throws.
std::string TextFor(const std::function<void()>& fail) {
  // Only std::exception is caught, so anything else thrown by a case escapes the test.
  try {
    fail();
  } catch (const std::exception& e) {
    return UncaughtErrorText(e);
  }
  // Returning a sentinel turns a case that threw nothing into a visible mismatch.
  return "nothing thrown";
}

}  // namespace

// The holder updates every COMPANY row in a transaction it keeps open until the end, so the
// writer's identical update runs into rows another connection holds. This relies on COMPANY having
// at least one row.
TEST(UncaughtErrorText, DatabaseFailuresInOurWordsOthersAsTheyStand) {
  Connection holder, writer;
  fbdata::TpFIBQuery hold;
  hold.Database = &holder.db;
  hold.Transaction = &holder.tr;
  hold.SQL = "update COMPANY set IDKEY=IDKEY";
  hold.ExecQuery();
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string shown;
  };
  // One case per branch of UncaughtErrorText: a lock conflict, a failed statement, a data-layer
  // error from reading a field of a dataset that was never opened, an engine error built directly,
  // and a plain runtime_error that keeps its own text.
  const Case cases[] = {
      {"a row another connection holds",
       [&] {
         fbdata::TpFIBQuery q;
         q.Database = &writer.db;
         q.Transaction = &writer.tr;
         q.SQL = "update COMPANY set IDKEY=IDKEY";
         q.ExecQuery();
       },
       kBillLockedMessage},
      {"a table the database lacks", [&] { writer.db.QueryValue("select X from NO_SUCH_TABLE"); }, kDatabaseFailedMessage},
      {"a closed dataset's field",
       [&] {
         fbdata::TpFIBDataSet d("d");
         d.Database = &writer.db;
         d.SelectSQL = "select IDKEY from COMPANY";
         d.FieldByName("IDKEY").AsInteger();
       },
       kDatabaseFailedMessage},
      {"an attach that fails",
       [] { throw fbdata::engine::EngineError("I/O error during \"open\" operation", {335544344}); }, kDatabaseFailedMessage},
      {"no database failure", [] { throw std::runtime_error("A payment is running"); }, "A payment is running"},
  };
  // The case name is streamed into the failure message, so a mismatch says which case failed.
  for (const Case& k : cases) EXPECT_EQ(TextFor(k.fail), k.shown) << k.name;
  // Rolling back releases the rows the holder kept, so they are not held once the test ends.
  holder.tr.Rollback();
}
