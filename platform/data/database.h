// Connection and transactions.
//   TpFIBDatabase webdatabase;  webdatabase.DBName = path;  webdatabase.DBParams = {"user_name=SYSDBA",
//   "lc_ctype=WIN1251"};  webdatabase.Open();
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/fberror.h"
#include "platform/data/value.h"

namespace fbdata {

class Charset;
class TpFIBTransaction;
class TpFIBDataSet;
class TpFIBQuery;
namespace fb {
struct Connection;
struct Transaction;
}  // namespace fb

class TpFIBDatabase {
 public:
  TpFIBDatabase();
  ~TpFIBDatabase();
  TpFIBDatabase(const TpFIBDatabase&) = delete;
  TpFIBDatabase& operator=(const TpFIBDatabase&) = delete;

  std::string Name;                   // component name, for messages
  std::string DBName;                 // a file path (embedded engine) or "host:path"
  std::vector<std::string> DBParams;  // "user_name=..", "password=..", "sql_role_name=..", "lc_ctype=.."
  int SQLDialect = 3;
  TpFIBTransaction* DefaultTransaction = nullptr;        // read transaction of datasets/queries
  TpFIBTransaction* DefaultUpdateTransaction = nullptr;  // write transaction of datasets
  // How long Open() waits for the engine to attach; zero waits as long as the engine takes. When it
  // runs out, Open() throws and the attach is finished (and detached) on a thread of its own.
  std::chrono::milliseconds AttachTimeout{0};
  // How many statements of this connection stay prepared on the engine, each holding the engine's
  // memory for its compiled form, at most; 0 keeps every one. Beyond it the least recently used
  // is let go and prepared again at its next use. Taken when the connection opens.
  size_t MaxPreparedStatements = 0;

  // Attaches (keeping one process-wide attachment per database name open, see engine.h).
  // lc_ctype defaults to WIN1251 when DBParams name none. Throws EFIBError.
  void Open();
  // Closes every dataset that opened on this connection, rolls back its active transactions
  // and detaches. Never throws for a connection that is already gone.
  void Close();
  bool Connected() const;
  void SetConnected(bool on) { on ? Open() : Close(); }

  // The first column of the first row of `sql` (null when there is no row); `params` bind the
  // statement's parameters in order of appearance. Runs in `tr`, else DefaultTransaction,
  // starting it when needed.
  Variant QueryValue(const std::string& sql, const std::vector<Variant>& params = {},
                     TpFIBTransaction* tr = nullptr);
  // Runs one statement in DefaultUpdateTransaction (started when needed; the caller commits).
  // Returns false instead of raising; LastError() then holds the message.
  bool Execute(const std::string& sql);
  const std::string& LastError() const { return lastError_; }

  // The connection's character set (valid while connected).
  const Charset& ConnectionCharset() const;
  std::string CharsetName() const;

  // Internal: the live connection, registration of dependants.
  fb::Connection& Conn();
  std::shared_ptr<fb::Connection> SharedConn();
  void Register(TpFIBTransaction* t);
  void Unregister(TpFIBTransaction* t);
  void Register(TpFIBDataSet* d);
  void Unregister(TpFIBDataSet* d);

 private:
  std::shared_ptr<fb::Connection> conn_;
  std::vector<TpFIBTransaction*> transactions_;
  std::vector<TpFIBDataSet*> datasets_;
  std::string lastError_;
};

// Statements the engine has run for this process so far, on every connection: benchmarks count
// what a road of the application costs.
uint64_t StatementCount();
// Statements the engine has prepared for this process so far, on every connection.
uint64_t PrepareCount();

enum class TTransactionAction { TARollback, TACommit, TARollbackRetaining, TACommitRetaining };

class TpFIBTransaction {
 public:
  TpFIBTransaction();
  ~TpFIBTransaction();
  TpFIBTransaction(const TpFIBTransaction&) = delete;
  TpFIBTransaction& operator=(const TpFIBTransaction&) = delete;

  std::string Name;
  TpFIBDatabase* DefaultDatabase = nullptr;
  // Transaction parameters, one per line: "read", "write", "read_committed", "rec_version",
  // "no_rec_version", "nowait", "wait", "concurrency", "consistency", "lock_timeout=N"
  // (an "isc_tpb_" prefix is accepted). Empty: the write default of this system,
  // read_committed + rec_version + nowait (a write meeting a locked row fails at once).
  std::vector<std::string> TRParams;

  // Runs before the transaction starts; an exception stops the start.
  std::function<void(TpFIBTransaction& Sender)> BeforeStart;
  // Runs after the transaction ended by commit or rollback (also the retaining forms).
  std::function<void(TpFIBTransaction& EndingTR, TTransactionAction Action, bool Force)> AfterEnd;

  bool Active() const;
  bool InTransaction() const { return Active(); }
  void StartTransaction();
  void Commit();
  void Rollback();
  void CommitRetaining();
  void RollbackRetaining();

  // Runs `op` in this transaction, starting it when it is not active. When `op` throws, a
  // transaction started for it is rolled back before the error goes on, so a failed statement
  // never leaves one half open. True when the call started the transaction.
  template <class Op>
  bool RunInTransaction(Op&& op) {
    const bool started = !Active();
    if (started) StartTransaction();
    try {
      op();
    } catch (...) {
      if (started && Active()) {
        try {
          Rollback();
        } catch (...) {
        }
      }
      throw;
    }
    return started;
  }

  // Parameter presets of this system.
  static std::vector<std::string> ReadParams() {
    return {"read", "read_committed", "rec_version", "nowait"};
  }
  static std::vector<std::string> WriteParams() {
    return {"write", "read_committed", "rec_version", "nowait"};
  }

  // Internal.
  fb::Transaction& Handle();
  TpFIBDatabase& Database() const;
  void ConnectionClosing();  // the database goes away: drop the handle without hooks

 private:
  friend class TpFIBDatabase;
  void End(TTransactionAction action);
  std::unique_ptr<fb::Transaction> tr_;
  TpFIBDatabase* registeredWith_ = nullptr;
};

}  // namespace fbdata
