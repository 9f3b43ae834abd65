/*
 * Implements the connection and transaction objects on the Firebird API. TpFIBDatabase parses
 * DBParams into attach parameters and attaches, optionally on a detached thread bounded by
 * AttachTimeout, then holds a shared fb::Connection. Datasets and transactions register with it,
 * so Close and the destructor can close or roll them back before detaching. TpFIBTransaction
 * starts on the database's shared connection and registers itself. All four endings go through
 * End, which records engine steps when recording is on and decides whether the handle survives a
 * failure.
 */
#include "platform/data/database.h"

#include <ibase.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/data/dataset.h"
#include "platform/data/engine.h"
#include "platform/data/enginesteps.h"
#include "platform/data/fbapi.h"
#include "platform/data/sql.h"
#include "platform/rtl/sysutils.h"

using namespace Firebird;

namespace fbdata {

bool EFIBError::HasCode(intptr_t code) const {
  return std::find(gds_.begin(), gds_.end(), code) != gds_.end();
}

// True only for an EFIBError carrying one of the five lock or deadlock codes; any other exception
// type is false.
bool IsLockConflict(const std::exception& e) {
  auto* fe = dynamic_cast<const EFIBError*>(&e);
  if (!fe) return false;
  for (intptr_t c : {gds::deadlock, gds::update_conflict, gds::concurrent_transaction,
                     gds::lock_conflict, gds::lock_timeout})
    if (fe->HasCode(c)) return true;
  return false;
}

namespace {

struct ConnectParams {
  std::string user, password, role, lcCtype;
};

// Lines have the form name=value. Names are trimmed and lower-cased, values are kept as written
// except lc_ctype, which is trimmed. Lines without '=' are skipped and the last occurrence wins.
// "password= p" keeps the leading space, and a missing lc_ctype means WIN1251.
ConnectParams ParseParams(const std::vector<std::string>& lines) {
  ConnectParams p;
  for (const std::string& line : lines) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = rtl::LowerCase(rtl::Trim(line.substr(0, eq)));
    std::string value = line.substr(eq + 1);
    if (name == "user_name") p.user = value;
    else if (name == "password") p.password = value;
    else if (name == "sql_role_name") p.role = value;
    else if (name == "lc_ctype") p.lcCtype = rtl::Trim(value);
  }
  if (p.lcCtype.empty()) p.lcCtype = "WIN1251";
  return p;
}

template <class T>
void Erase(std::vector<T*>& v, T* x) {
  v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TpFIBDatabase::TpFIBDatabase() = default;

// Close may throw, and a destructor must not, so the error is dropped. The vectors are copied
// because these callbacks can unregister and alter them mid-loop. Clearing registeredWith_ keeps
// each transaction's destructor from calling back into this destroyed database.
TpFIBDatabase::~TpFIBDatabase() {
  try {
    Close();
  } catch (...) {
  }
  for (auto* d : std::vector<TpFIBDataSet*>(datasets_)) d->ConnectionClosing();
  for (auto* t : std::vector<TpFIBTransaction*>(transactions_)) {
    t->ConnectionClosing();
    t->registeredWith_ = nullptr;
  }
}

// The local gds constants must equal the engine header's values, so code matching codes without
// that header compares the same numbers.
static_assert(gds::deadlock == isc_deadlock && gds::update_conflict == isc_update_conflict &&
              gds::concurrent_transaction == isc_concurrent_transaction &&
              gds::lock_conflict == isc_lock_conflict && gds::lock_timeout == isc_lock_timeout &&
              gds::arith_except == isc_arith_except &&
              gds::transliteration_failed == isc_transliteration_failed);

// A connection the engine reported lost counts as closed, so that a reconnect (Close, Open)
// is what the caller's usual "connected? else reopen" does.
bool TpFIBDatabase::Connected() const { return conn_ && conn_->Attached() && !conn_->lost; }

// Unlike Connected, this accepts a connection the engine reported lost while it is still attached.
fb::Connection& TpFIBDatabase::Conn() {
  if (!conn_ || !conn_->Attached()) throw EDatabaseError("Database " + (Name.empty() ? DBName : Name) + " is not connected");
  return *conn_;
}

// A holder of this pointer keeps the fb::Connection object alive after Close resets conn_.
std::shared_ptr<fb::Connection> TpFIBDatabase::SharedConn() {
  Conn();
  return conn_;
}

const Charset& TpFIBDatabase::ConnectionCharset() const {
  if (!conn_ || !conn_->cs) throw EDatabaseError("Database not connected");
  return *conn_->cs;
}

// Parses DBParams again on each call, so it reflects the current DBParams even if the connection
// was opened with others.
std::string TpFIBDatabase::CharsetName() const { return ParseParams(DBParams).lcCtype; }

namespace {

// One attach as the engine does it: the process-wide keeper first, then the connection's own.
std::shared_ptr<fb::Connection> AttachConnection(const std::string& dbName, const ConnectParams& p,
                                                 std::shared_ptr<const Charset> cs, int dialect) {
  std::vector<std::string> lines;
  if (!p.user.empty()) lines.push_back("user_name=" + p.user);
  if (!p.password.empty()) lines.push_back("password=" + p.password);
  if (!p.role.empty()) lines.push_back("sql_role_name=" + p.role);
  lines.push_back("lc_ctype=" + p.lcCtype);
  try {
    // The process-wide attach goes first, and its EngineError is rethrown as EFIBError with the
    // same codes, so callers see one error type.
    engine::KeepAttached(dbName, lines);
  } catch (const engine::EngineError& e) {
    throw EFIBError(e.what(), e.GdsCodes());
  }
  auto conn = std::make_shared<fb::Connection>();
  conn->cs = std::move(cs);
  conn->dialect = static_cast<unsigned>(dialect);
  IXpbBuilder* dpb = conn->util->getXpbBuilder(conn->S(), IXpbBuilder::DPB, nullptr, 0);
  conn->Check();
  // Disposes the parameter builder on every exit, including when Raise throws.
  struct Guard {
    IXpbBuilder* b;
    ~Guard() { b->dispose(); }
  } guard{dpb};
  if (!p.user.empty()) dpb->insertString(conn->S(), isc_dpb_user_name, p.user.c_str());
  if (!p.password.empty()) dpb->insertString(conn->S(), isc_dpb_password, p.password.c_str());
  if (!p.role.empty()) dpb->insertString(conn->S(), isc_dpb_sql_role_name, p.role.c_str());
  dpb->insertString(conn->S(), isc_dpb_lc_ctype, p.lcCtype.c_str());
  conn->Check();
  IProvider* prov = conn->master->getDispatcher();
  IAttachment* att = prov->attachDatabase(conn->S(), dbName.c_str(), dpb->getBufferLength(conn->S()),
                                          dpb->getBuffer(conn->S()));
  bool failed = conn->Failed();
  // The provider is released on both paths. On failure Raise throws, so no attachment is ever
  // stored.
  if (failed) {
    prov->release();
    conn->Raise();
  }
  prov->release();
  conn->att = att;
  return conn;
}

// An attach that may outlive the caller's patience: whoever comes second, the attaching thread or
// the caller giving up, owns the outcome (a late connection is detached, nobody waits for it).
struct PendingAttach {
  // All fields are guarded by mu. The thread sets done with the result or error, and the caller
  // sets abandoned when it stops waiting.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  std::shared_ptr<fb::Connection> conn;
  std::exception_ptr error;
};

}  // namespace

// The charset is resolved before any attach, so an unsupported lc_ctype throws EDatabaseError with
// nothing attached. A zero or negative AttachTimeout attaches on the calling thread without a
// bound.
void TpFIBDatabase::Open() {
  if (Connected()) return;
  if (conn_) Close();  // a lost connection: drop it before attaching again
  if (DBName.empty()) throw EDatabaseError("Database name is empty");
  ConnectParams p = ParseParams(DBParams);
  auto cs = Charset::ForName(p.lcCtype);
  if (AttachTimeout.count() <= 0) {
    conn_ = AttachConnection(DBName, p, std::move(cs), SQLDialect);
    conn_->maxPrepared = MaxPreparedStatements;
    return;
  }
  // The engine itself bounds neither a server that accepts and never answers nor a database whose
  // lock another (stopped) process holds: the attach runs on a thread of its own, and the caller
  // waits for it only as long as it was told to.
  auto pending = std::make_shared<PendingAttach>();
  // The thread captures copies of everything plus the shared PendingAttach and never touches this
  // object, which may be gone when the thread finishes.
  std::thread([pending, dbName = DBName, p, cs, dialect = SQLDialect]() mutable {
    std::shared_ptr<fb::Connection> conn;
    std::exception_ptr error;
    try {
      conn = AttachConnection(dbName, p, std::move(cs), dialect);
    } catch (...) {
      error = std::current_exception();
    }
    std::unique_lock lock(pending->mu);
    // The caller already gave up and threw. A late connection is dropped here, and a late error is
    // discarded.
    if (pending->abandoned) {
      lock.unlock();
      conn.reset();  // detaches
      return;
    }
    // Handed over whole: once the lock is released this thread holds no reference to either.
    pending->conn = std::move(conn);
    pending->error = std::move(error);
    pending->done = true;
    pending->cv.notify_all();
  }).detach();
  std::unique_lock lock(pending->mu);
  // The predicate guards against spurious wakeups. Setting abandoned under the lock means the
  // thread sees it whenever it finishes. The thrown error carries no gds codes, so IsLockConflict
  // is false for it; a 5000 ms timeout reads "within 5000 ms".
  if (!pending->cv.wait_for(lock, AttachTimeout, [&] { return pending->done; })) {
    pending->abandoned = true;
    throw EFIBError("The database did not answer within " + std::to_string(AttachTimeout.count()) +
                    " ms; the attach is given up",
                    {});
  }
  // An error from the attach thread is rethrown with its original type.
  if (std::exception_ptr error = std::move(pending->error)) std::rethrow_exception(error);
  conn_ = std::move(pending->conn);
  conn_->maxPrepared = MaxPreparedStatements;
}

// Datasets close first, and one whose Close fails is still told the connection is going.
// Transactions then roll back through ConnectionClosing. conn_ is emptied before Detach, so this
// object counts as closed even if Detach throws. Registrations stay for a later Open.
void TpFIBDatabase::Close() {
  if (!conn_) return;
  for (TpFIBDataSet* d : std::vector<TpFIBDataSet*>(datasets_)) {
    try {
      d->Close();
    } catch (...) {
      d->ConnectionClosing();
    }
  }
  for (TpFIBTransaction* t : std::vector<TpFIBTransaction*>(transactions_)) t->ConnectionClosing();
  auto conn = std::move(conn_);
  conn->Detach();
}

// Registering twice has no effect.
void TpFIBDatabase::Register(TpFIBTransaction* t) {
  if (std::find(transactions_.begin(), transactions_.end(), t) == transactions_.end())
    transactions_.push_back(t);
}
void TpFIBDatabase::Unregister(TpFIBTransaction* t) { Erase(transactions_, t); }
void TpFIBDatabase::Register(TpFIBDataSet* d) {
  if (std::find(datasets_.begin(), datasets_.end(), d) == datasets_.end()) datasets_.push_back(d);
}
void TpFIBDatabase::Unregister(TpFIBDataSet* d) { Erase(datasets_, d); }

// Each marker gets a value by position: a named marker takes the index of its name in the
// distinct-name list, and unnamed markers take the indexes after all names, in order. A marker
// whose index is past the end of params is bound as null.
Variant TpFIBDatabase::QueryValue(const std::string& sqlText, const std::vector<Variant>& params,
                                  TpFIBTransaction* tr) {
  TpFIBTransaction* t = tr ? tr : DefaultTransaction;
  if (!t) throw EDatabaseError("QueryValue: no transaction");
  sql::Parsed parsed = sql::ParseParams(sqlText);
  std::vector<std::string> names = sql::DistinctNames(parsed.params);
  std::vector<const Variant*> values;
  size_t unnamed = names.size();
  for (auto& n : parsed.params) {
    size_t idx = unnamed;
    if (n.empty()) {
      idx = unnamed++;
    } else {
      for (size_t k = 0; k < names.size(); ++k)
        if (sql::SameName(names[k], n)) idx = k;
    }
    values.push_back(idx < params.size() ? &params[idx] : nullptr);
  }
  Variant result;
  // Fetches at most one row and keeps its first column. No row leaves the result a default
  // Variant.
  t->RunInTransaction([&] {
    fb::Statement st(SharedConn());
    st.Prepare(t->Handle().tra, parsed.text);
    std::vector<fb::Row> rows;
    st.Run(t->Handle().tra, values, &rows, 1);
    if (!rows.empty() && !rows[0].empty()) result = rows[0][0];
  });
  return result;
}

// Never throws: a failure returns false and leaves its text in lastError_. A transaction is
// started only if none is active and is rolled back only if this call started it. Nothing is
// committed here, so a transaction started on success stays open. Every marker is bound to null.
bool TpFIBDatabase::Execute(const std::string& sqlText) {
  lastError_.clear();
  TpFIBTransaction* t = DefaultUpdateTransaction ? DefaultUpdateTransaction : DefaultTransaction;
  bool started = false;
  try {
    if (!t) throw EDatabaseError("Execute: no transaction");
    started = !t->Active();
    if (started) t->StartTransaction();
    fb::Statement st(SharedConn());
    sql::Parsed parsed = sql::ParseParams(sqlText);
    st.Prepare(t->Handle().tra, parsed.text);
    std::vector<const Variant*> none(parsed.params.size(), nullptr);
    st.Run(t->Handle().tra, none, nullptr);
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    if (started && t && t->Active()) {
      try {
        t->Rollback();
      } catch (...) {
      }
    }
    return false;
  }
}

// ---------------------------------------------------------------------------------------------

TpFIBTransaction::TpFIBTransaction() = default;

// Rolls back whatever is still open, then leaves the database it registered with.
TpFIBTransaction::~TpFIBTransaction() {
  ConnectionClosing();
  if (registeredWith_) registeredWith_->Unregister(this);
}

// A connection the engine reported lost but still attached counts as active here.
bool TpFIBTransaction::Active() const { return tr_ && tr_->tra && tr_->conn->Attached(); }

TpFIBDatabase& TpFIBTransaction::Database() const {
  if (!DefaultDatabase) throw EDatabaseError("Transaction " + Name + ": database not assigned");
  return *DefaultDatabase;
}

fb::Transaction& TpFIBTransaction::Handle() {
  if (!Active()) throw EDatabaseError("Transaction " + Name + " is not active");
  return *tr_;
}

// The BeforeStart hook may start the transaction itself, and then nothing more is done.
// Registration changes only when the database differs from the last one, and the old one is left
// first.
void TpFIBTransaction::StartTransaction() {
  if (Active()) throw EDatabaseError("Transaction " + Name + " is already active");
  TpFIBDatabase& db = Database();
  db.Conn();
  if (BeforeStart) BeforeStart(*this);
  if (Active()) return;  // the hook started it
  tr_.reset();
  std::shared_ptr<fb::Connection> c = db.SharedConn();
  ITransaction* tra = fb::StartTransaction(*c, TRParams);
  if (detail::RecordingEngineSteps())
    detail::NoteEngineStep({EngineStep::Kind::Start, c.get(), tra, TRParams, {}, {}});
  tr_ = std::make_unique<fb::Transaction>();
  tr_->conn = c;
  tr_->tra = tra;
  if (registeredWith_ != &db) {
    if (registeredWith_) registeredWith_->Unregister(this);
    db.Register(this);
    registeredWith_ = &db;
  }
}

// An inactive transaction drops any stale handle before throwing.
void TpFIBTransaction::End(TTransactionAction action) {
  if (!Active()) {
    tr_.reset();
    throw EDatabaseError("Transaction " + Name + " is not active");
  }
  fb::Connection& c = *tr_->conn;
  ITransaction* tra = tr_->tra;
  if (detail::RecordingEngineSteps()) {
    // Indexed by the action's integer value, so this order must match TTransactionAction's.
    static const EngineStep::Kind kinds[] = {EngineStep::Kind::Rollback, EngineStep::Kind::Commit,
                                             EngineStep::Kind::RollbackRetaining, EngineStep::Kind::CommitRetaining};
    detail::NoteEngineStep({kinds[static_cast<int>(action)], &c, tra, {}, {}, {}});
  }
  switch (action) {
    case TTransactionAction::TACommit: tra->commit(c.S()); break;
    case TTransactionAction::TARollback: tra->rollback(c.S()); break;
    case TTransactionAction::TACommitRetaining: tra->commitRetaining(c.S()); break;
    case TTransactionAction::TARollbackRetaining: tra->rollbackRetaining(c.S()); break;
  }
  // The retaining actions keep the handle after success.
  bool ending = action == TTransactionAction::TACommit || action == TTransactionAction::TARollback;
  // After a failed commit, a ping decides what happens. If the connection answers, the error is
  // rethrown with the handle kept, so the caller can still roll back. Otherwise the handle is
  // released and dropped, and AfterEnd is told the end failed.
  if (c.Failed()) {
    // A failed commit leaves the transaction open for a rollback; a failed rollback (a lost
    // connection) leaves nothing that could still end it, so the handle is dropped.
    if (action == TTransactionAction::TACommit || action == TTransactionAction::TACommitRetaining) {
      bool alive = false;
      try {
        c.Raise();
      } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (c.att) {
          c.att->ping(c.S());
          alive = !c.Failed();
        }
        if (alive) std::rethrow_exception(error);
        // The connection is gone: nothing can end this transaction any more.
        tra->release();
        tr_.reset();
        if (AfterEnd) AfterEnd(*this, action, true);
        std::rethrow_exception(error);
      }
    }
    // A failed rollback or rollback-retaining always drops the handle, tells AfterEnd it failed,
    // and rethrows.
    try {
      c.Raise();
    } catch (...) {
      tra->release();
      tr_.reset();
      if (AfterEnd) AfterEnd(*this, action, true);
      throw;
    }
  }
  if (ending) tr_.reset();
  if (AfterEnd) AfterEnd(*this, action, false);
}

void TpFIBTransaction::Commit() { End(TTransactionAction::TACommit); }
void TpFIBTransaction::Rollback() { End(TTransactionAction::TARollback); }
void TpFIBTransaction::CommitRetaining() { End(TTransactionAction::TACommitRetaining); }
void TpFIBTransaction::RollbackRetaining() { End(TTransactionAction::TARollbackRetaining); }

// Does not throw: the rollback result is checked only with Failed. The handle is released only
// after a failed rollback or on a detached connection, and tr_ is cleared in every case.
void TpFIBTransaction::ConnectionClosing() {
  if (!tr_) return;
  if (tr_->tra) {
    fb::Connection& c = *tr_->conn;
    if (c.Attached()) {
      tr_->tra->rollback(c.S());
      if (c.Failed()) tr_->tra->release();
    } else {
      tr_->tra->release();
    }
  }
  tr_.reset();
}

}  // namespace fbdata
