// Internal to platform/data: the binding to the engine's object interface. Nothing outside this
// folder includes it.
#pragma once

#include <firebird/Interface.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/data/charset.h"
#include "platform/data/fberror.h"
#include "platform/data/value.h"

namespace fbdata::fb {

class Statement;

// One attachment with the status object its calls share (a connection is used by one thread at
// a time) and the character set its text travels in.
struct Connection {
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Firebird::IMaster* master = nullptr;
  Firebird::IUtil* util = nullptr;
  Firebird::IAttachment* att = nullptr;
  Firebird::IStatus* status = nullptr;
  Firebird::CheckStatusWrapper st;
  std::shared_ptr<const Charset> cs;
  unsigned dialect = 3;
  std::set<Statement*> statements;
  // At most this many statements stay prepared on the engine (0: no bound); the least recently
  // used one is let go when a new one is prepared beyond it.
  size_t maxPrepared = 0;
  uint64_t useClock = 0;
  bool lost = false;  // the engine reported the attachment gone (shutdown, network failure)

  Firebird::CheckStatusWrapper* S() {
    st.init();
    return &st;
  }
  bool Failed() const { return (const_cast<Firebird::CheckStatusWrapper&>(st).getState() &
                                Firebird::IStatus::STATE_ERRORS) != 0; }
  // Throws EFIBError for the current status when it holds an error.
  void Check() {
    if (Failed()) Raise();
  }
  [[noreturn]] void Raise();
  bool Attached() const { return att != nullptr; }
  void RequireAttached() const;
  // Frees the statements and detaches; errors (a connection already lost) are swallowed.
  void Detach();
};

// The one place where an engine status becomes an exception: the engine's message text
// (converted from the connection's character set) and every GDS code of the status vector.
[[noreturn]] void RaiseStatus(Firebird::IUtil* util, Firebird::IStatus* status, const Charset* cs);

struct Transaction {
  std::shared_ptr<Connection> conn;
  Firebird::ITransaction* tra = nullptr;
};

struct Column {
  std::string name;      // alias as the engine reports it (upper case unless quoted)
  std::string field;     // underlying column, empty for expressions
  std::string relation;  // underlying table, empty for expressions
  unsigned type = 0;     // SQL_* without the null bit
  int subType = 0;
  int scale = 0;
  unsigned length = 0;
  unsigned charSet = 0;
  bool nullable = true;
  unsigned offset = 0, nullOffset = 0;
};

using Row = std::vector<Variant>;

class Statement {
 public:
  explicit Statement(std::shared_ptr<Connection> conn);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Prepare(Firebird::ITransaction* tra, const std::string& sql);
  bool IsPreparedOn(const Connection* c, const std::string& sql) const {
    return stmt_ && conn_.get() == c && sql_ == sql;
  }
  const std::vector<Column>& Columns() const { return columns_; }
  // The engine's access plan of the prepared statement (empty when none is prepared).
  std::string Plan(bool detailed) const;
  unsigned InputCount() const { return static_cast<unsigned>(inputs_.size()); }
  bool IsSelect() const { return select_; }

  // Binds `values` (one per marker, nullptr = null) and runs the statement. A select fills
  // `rows` with every row (at most `maxRows` when not 0) and closes its cursor; any other
  // statement puts its output row, if it has one, into `rows`.
  void Run(Firebird::ITransaction* tra, const std::vector<const Variant*>& values,
           std::vector<Row>* rows, size_t maxRows = 0);
  uint64_t RowsAffected() const { return affected_; }
  void Drop();  // frees the engine statement (connection closing)
  // Frees the engine statement and its messages but keeps the columns the caller may still read:
  // IsPreparedOn is false from then on, so the owner prepares it again at its next use.
  void Release();
  Connection& Conn() const { return *conn_; }

 private:
  struct Wire {
    unsigned type;
    int subType;
    int scale;
    unsigned length;
    unsigned charSet;
    bool operator==(const Wire&) const = default;
  };
  void Bind(Firebird::ITransaction* tra, const std::vector<const Variant*>& values);
  Row ReadRow(Firebird::ITransaction* tra);
  Variant ReadBlob(Firebird::ITransaction* tra, const Column& c, const unsigned char* p);
  void WriteBlob(Firebird::ITransaction* tra, const std::string& data, const Column& target,
                 ISC_QUAD* id);

  // Lets go of the least recently used prepared statements of the connection beyond its bound.
  void KeepWithinBound();

  std::shared_ptr<Connection> conn_;
  Firebird::IStatement* stmt_ = nullptr;
  uint64_t lastUse_ = 0;
  std::string sql_;
  bool select_ = false;
  uint64_t affected_ = 0;
  // Input: the engine's description, and the message actually sent (rebuilt when the kinds or
  // lengths of the values change).
  std::vector<Column> inputs_;
  Firebird::IMessageMetadata* inMetaEngine_ = nullptr;
  Firebird::IMessageMetadata* inMeta_ = nullptr;
  std::vector<Wire> wire_;
  std::vector<unsigned> inOffsets_, inNullOffsets_;
  std::vector<unsigned char> inBuf_;
  // Output.
  std::vector<Column> columns_;
  Firebird::IMessageMetadata* outMeta_ = nullptr;
  std::vector<unsigned char> outBuf_;
};

// Statements run by this process on every connection (see StatementCount()).
std::atomic<uint64_t>& StatementsRun();
// Statements prepared by this process on every connection (see PrepareCount()).
std::atomic<uint64_t>& StatementsPrepared();

// Transaction parameter lines ("read_committed", "nowait", ...) into a transaction start.
Firebird::ITransaction* StartTransaction(Connection& c, const std::vector<std::string>& params);

// Dates of the engine (days since 1858-11-17, time in 1/10000 s) and rtl::TDateTime.
double FromIscDate(ISC_DATE d);
double FromIscTime(ISC_TIME t);
ISC_DATE ToIscDate(double dt);
ISC_TIME ToIscTime(double dt);

}  // namespace fbdata::fb
