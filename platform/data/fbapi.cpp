/*
 * A thin layer over the Firebird interfaces that connections, transactions and statements of this
 * program go through. Connection holds the attachment, a status object and the set of its
 * statements; Check and Raise turn a failed call into EFIBError carrying the engine's text and GDS
 * codes, and mark the connection lost on connection-level codes. Statement::Prepare asks the
 * engine to prepare the text and describes its inputs and output columns; Run records a step when
 * a recording is on, binds the values into an input message, then either fetches through a cursor
 * or executes, and ReadRow turns the output message into Variants. KeepWithinBound caps each
 * connection's prepared handles by releasing the least recently used.
 */
#include "platform/data/fbapi.h"

#include <ibase.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/data/database.h"
#include "platform/data/decimal.h"
#include "platform/data/engine.h"
#include "platform/data/enginesteps.h"
#include "platform/rtl/sysutils.h"

using namespace Firebird;

namespace fbdata::fb {

namespace {
// Engine character set ids: OCTETS text and blobs travel as raw bytes both ways, with no UTF-8
// conversion.
constexpr unsigned kCsNone = 0, kCsOctets = 1;
constexpr size_t kMaxVaryingBytes = 32765;
constexpr double kIscDateToDateTime = 15018;  // 1858-11-17 .. 1899-12-30
constexpr int64_t kTimeUnitsPerDay = 864000000;

bool IsTextType(unsigned t) { return t == SQL_TEXT || t == SQL_VARYING; }
}  // namespace

// Function-local statics exist on first use whatever the order of static start-up; relaxed adds
// suffice since only totals are read.
std::atomic<uint64_t>& StatementsRun() {
  static std::atomic<uint64_t> count{0};
  return count;
}

std::atomic<uint64_t>& StatementsPrepared() {
  static std::atomic<uint64_t> count{0};
  return count;
}

// Walks the status vector as pairs of kind and value; an isc_arg_cstring entry has two values
// (length and pointer), hence the step of 3. The text is converted to UTF-8 only when a connection
// character set is known.
[[noreturn]] void RaiseStatus(IUtil* util, IStatus* status, const Charset* cs) {
  char buf[4096];
  util->formatStatus(buf, sizeof buf, status);
  std::string text = buf;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (cs) text = cs->ToUtf8(text);
  std::vector<intptr_t> codes;
  const intptr_t* v = status->getErrors();
  while (v && *v != isc_arg_end) {
    if (v[0] == isc_arg_gds) codes.push_back(v[1]);
    v += (v[0] == isc_arg_cstring) ? 3 : 2;
  }
  if (text.empty()) text = "Unknown database error";
  throw EFIBError(text, std::move(codes));
}

Connection::Connection()
    : master(engine::Master()), util(master->getUtilInterface()), status(master->getStatus()),
      st(status) {}

// Detach uses the status object, so it must run before the status is disposed.
Connection::~Connection() {
  Detach();
  status->dispose();
}

// Flags the connection as lost when any connection-level code is present, then rethrows the same
// EFIBError for the caller.
void Connection::Raise() {
  try {
    RaiseStatus(util, status, cs.get());
  } catch (const EFIBError& e) {
    for (intptr_t code : {isc_att_shutdown, isc_shutdown, isc_network_error, isc_net_read_err,
                          isc_net_write_err, isc_lost_db_connection, isc_conn_lost, isc_bad_db_handle})
      if (e.HasCode(code)) lost = true;
    throw;
  }
}

void Connection::RequireAttached() const {
  if (!att) throw EDatabaseError("Database not connected");
}

// Statements are dropped before detaching because freeing a statement handle needs the attachment.
// A failed detach still releases the handle and clears att, so a second call does nothing.
void Connection::Detach() {
  for (Statement* s : std::set<Statement*>(statements)) s->Drop();
  statements.clear();
  if (!att) return;
  att->detach(S());
  if (Failed()) att->release();
  att = nullptr;
}

// Each line is trimmed, lowercased, stripped of an optional isc_tpb_ prefix and split at "="; for
// example " isc_tpb_Lock_Timeout = 5 " becomes lock_timeout with value 5. An empty list means
// write, read_committed, rec_version, nowait; any unknown name throws before a transaction is
// started.
ITransaction* StartTransaction(Connection& c, const std::vector<std::string>& params) {
  c.RequireAttached();
  IXpbBuilder* tpb = c.util->getXpbBuilder(c.S(), IXpbBuilder::TPB, nullptr, 0);
  c.Check();
  // Disposes the builder on every exit, including the throws below.
  struct Guard {
    IXpbBuilder* b;
    ~Guard() { b->dispose(); }
  } guard{tpb};
  std::vector<std::string> lines = params;
  if (lines.empty()) lines = {"write", "read_committed", "rec_version", "nowait"};
  for (const std::string& raw : lines) {
    std::string line = rtl::LowerCase(rtl::Trim(raw));
    if (line.empty()) continue;
    // A prefix test: rfind from position 0 matches only at the start.
    if (line.rfind("isc_tpb_", 0) == 0) line = line.substr(8);
    std::string value;
    if (auto eq = line.find('='); eq != std::string::npos) {
      value = rtl::Trim(line.substr(eq + 1));
      line = rtl::Trim(line.substr(0, eq));
    }
    static const std::pair<const char*, unsigned char> tags[] = {
        {"consistency", isc_tpb_consistency},   {"concurrency", isc_tpb_concurrency},
        {"wait", isc_tpb_wait},                 {"nowait", isc_tpb_nowait},
        {"read", isc_tpb_read},                 {"write", isc_tpb_write},
        {"ignore_limbo", isc_tpb_ignore_limbo}, {"read_committed", isc_tpb_read_committed},
        {"autocommit", isc_tpb_autocommit},     {"rec_version", isc_tpb_rec_version},
        {"no_rec_version", isc_tpb_no_rec_version}, {"no_auto_undo", isc_tpb_no_auto_undo}};
    bool known = false;
    for (auto& [name, tag] : tags)
      if (line == name) {
        tpb->insertTag(c.S(), tag);
        c.Check();
        known = true;
      }
    // Only lock_timeout takes a value; it must parse as an integer and is sent as an int.
    if (!known && line == "lock_timeout") {
      int64_t secs = 0;
      if (!rtl::TryStrToInt(value, secs)) throw EDatabaseError("Invalid lock_timeout: " + raw);
      tpb->insertInt(c.S(), isc_tpb_lock_timeout, static_cast<int>(secs));
      c.Check();
      known = true;
    }
    if (!known) throw EDatabaseError("Unknown transaction parameter: " + raw);
  }
  unsigned len = tpb->getBufferLength(c.S());
  const unsigned char* buf = tpb->getBuffer(c.S());
  c.Check();
  ITransaction* tra = c.att->startTransaction(c.S(), len, buf);
  c.Check();
  return tra;
}

// ISC dates count days and TDateTime counts days from its own zero, so the two differ by a fixed
// offset: 15018 becomes 0.0 and 15019 becomes 1.0. ISC times count tenths of a millisecond, so a
// day holds 864000000 of them.
double FromIscDate(ISC_DATE d) { return static_cast<double>(d) - kIscDateToDateTime; }
double FromIscTime(ISC_TIME t) { return static_cast<double>(t) / kTimeUnitsPerDay; }
ISC_DATE ToIscDate(double dt) {
  return static_cast<ISC_DATE>(std::floor(dt) + kIscDateToDateTime);
}
// Example: 0.75 of a day is 64800000 ms, sent as 648000000. A fraction that rounds up to a whole
// day is held at the day's last millisecond so that it stays on the same date.
ISC_TIME ToIscTime(double dt) {
  double frac = dt - std::floor(dt);
  // Milliseconds are what a TDateTime carries reliably.
  int64_t ms = std::llround(frac * 86400000.0);
  if (ms >= 86400000) ms = 86399999;
  return static_cast<ISC_TIME>(ms * 10);
}

// ---------------------------------------------------------------------------------------------

Statement::Statement(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {
  // Registration lets Detach drop the statement and lets KeepWithinBound see it; the shared_ptr
  // keeps the connection alive as long as the statement.
  conn_->statements.insert(this);
}

Statement::~Statement() {
  Drop();
  conn_->statements.erase(this);
}

// Release frees the engine handles and buffers but keeps sql_ and columns_; Drop forgets those as
// well.
void Statement::Drop() {
  Release();
  sql_.clear();
  columns_.clear();
}

// Without an attachment the handle can only be released, not freed; a failed free falls back to
// release. Swapping with empty vectors gives back their capacity.
void Statement::Release() {
  auto release = [](auto*& p) {
    if (p) p->release();
    p = nullptr;
  };
  if (stmt_) {
    if (conn_->att) {
      stmt_->free(conn_->S());
      if (conn_->Failed()) stmt_->release();
    } else {
      stmt_->release();
    }
    stmt_ = nullptr;
  }
  release(inMetaEngine_);
  release(inMeta_);
  release(outMeta_);
  wire_.clear();
  inputs_.clear();
  std::vector<unsigned char>().swap(inBuf_);
  std::vector<unsigned char>().swap(outBuf_);
}

// A maxPrepared of 0 means no limit. Each pass counts statements holding a handle and releases the
// least recently used one other than this; example: limit 2, handles used at ticks 3, 5 and 7 with
// this at 7, so the one at 3 goes. The current statement is never released, so the loop ends.
void Statement::KeepWithinBound() {
  Connection& c = *conn_;
  if (c.maxPrepared == 0) return;
  for (;;) {
    size_t prepared = 0;
    Statement* oldest = nullptr;
    for (Statement* s : c.statements) {
      if (!s->stmt_) continue;
      ++prepared;
      if (s != this && (!oldest || s->lastUse_ < oldest->lastUse_)) oldest = s;
    }
    if (prepared <= c.maxPrepared || !oldest) return;
    oldest->Release();
  }
}

// The low bit of the engine's type is its nullable flag and is cleared. Offsets are the engine's
// message layout, which ReadRow reads. With a character set, an empty alias falls back to the
// field name.
static std::vector<Column> Describe(Connection& c, IMessageMetadata* m) {
  std::vector<Column> cols;
  unsigned n = m->getCount(c.S());
  c.Check();
  cols.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    Column& col = cols[i];
    col.name = m->getAlias(c.S(), i);
    col.field = m->getField(c.S(), i);
    col.relation = m->getRelation(c.S(), i);
    col.type = m->getType(c.S(), i) & ~1u;
    col.subType = m->getSubType(c.S(), i);
    col.scale = m->getScale(c.S(), i);
    col.length = m->getLength(c.S(), i);
    col.charSet = m->getCharSet(c.S(), i);
    col.nullable = m->isNullable(c.S(), i);
    col.offset = m->getOffset(c.S(), i);
    col.nullOffset = m->getNullOffset(c.S(), i);
    c.Check();
    if (c.cs) {
      col.name = c.cs->ToUtf8(col.name);
      if (col.name.empty()) col.name = c.cs->ToUtf8(col.field);
    }
  }
  return cols;
}

std::string Statement::Plan(bool detailed) const {
  if (!stmt_) return std::string();
  Connection& c = *conn_;
  const char* plan = stmt_->getPlan(c.S(), detailed);
  c.Check();
  return plan ? std::string(plan) : std::string();
}

// Dropping first means a failed prepare leaves no state from the previous text. The engine's input
// metadata is kept as the base from which Bind builds its own; sql_ is set only after every step
// succeeded.
void Statement::Prepare(ITransaction* tra, const std::string& sql) {
  Drop();
  Connection& c = *conn_;
  c.RequireAttached();
  std::string wireSql = c.cs ? c.cs->FromUtf8(sql) : sql;
  StatementsPrepared().fetch_add(1, std::memory_order_relaxed);
  IStatement* s = c.att->prepare(c.S(), tra, 0, wireSql.c_str(), c.dialect,
                                 IStatement::PREPARE_PREFETCH_METADATA);
  c.Check();
  stmt_ = s;
  try {
    unsigned type = stmt_->getType(c.S());
    c.Check();
    // Decides whether Run opens a cursor or executes.
    select_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    inMetaEngine_ = stmt_->getInputMetadata(c.S());
    c.Check();
    inputs_ = Describe(c, inMetaEngine_);
    outMeta_ = stmt_->getOutputMetadata(c.S());
    c.Check();
    columns_ = Describe(c, outMeta_);
    unsigned len = outMeta_->getMessageLength(c.S());
    c.Check();
    outBuf_.assign(len, 0);
  } catch (...) {
    Drop();
    throw;
  }
  sql_ = sql;
  lastUse_ = ++c.useClock;
  KeepWithinBound();
}

// Writes in pieces of at most 32768 bytes; on a failed piece the blob is cancelled and the error
// raised. Empty data makes an empty blob.
void Statement::WriteBlob(ITransaction* tra, const std::string& data, const Column&, ISC_QUAD* id) {
  Connection& c = *conn_;
  IBlob* blob = c.att->createBlob(c.S(), tra, id, 0, nullptr);
  c.Check();
  size_t pos = 0;
  while (pos < data.size()) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size() - pos, 32768));
    blob->putSegment(c.S(), chunk, data.data() + pos);
    if (c.Failed()) {
      blob->cancel(c.S());
      blob->release();
      c.Raise();
    }
    pos += chunk;
  }
  blob->close(c.S());
  c.Check();
}

// The wire type of each parameter follows the value, not the column, and the engine converts it to
// the column's type. Text and blob targets get raw bytes for byte values, OCTETS columns and
// non-text blobs, and otherwise text converted from UTF-8 to the connection's character set. Other
// targets take a wire type from the value's kind: a Decimal keeps its own scale, and text bound to
// a number goes as VARYING with character set NONE for the engine to convert.
void Statement::Bind(ITransaction* tra, const std::vector<const Variant*>& values) {
  Connection& c = *conn_;
  size_t n = inputs_.size();
  if (values.size() != n) throw EDatabaseError("Statement expects " + std::to_string(n) +
                                               " parameter values, got " + std::to_string(values.size()));
  std::vector<Wire> wire(n);
  std::vector<std::string> text(n);
  // A number for a scaled column goes at the column's scale, rounded on its decimal digits as
  // the column stores it: the engine would round a binary 9.5095 (9.50949999...) down.
  std::vector<const Variant*> bound(values);
  std::vector<Variant> rounded(n);
  for (size_t i = 0; i < n; ++i) {
    const Column& t = inputs_[i];
    const Variant* v = bound[i];
    const bool scaledTarget = (t.type == SQL_SHORT || t.type == SQL_LONG || t.type == SQL_INT64) && t.scale < 0;
    // A Decimal is rounded only when it has more digits than the column (scale -4 against -2,
    // say); when RoundToScale returns false the value is bound unchanged.
    if (v && scaledTarget &&
        (v->Type() == VarType::Float || (v->Type() == VarType::Decimal && v->Scale() < t.scale)) &&
        RoundToScale(*v, -t.scale, rounded[i]))
      v = bound[i] = &rounded[i];
    Wire w{t.type, t.subType, t.scale, t.length, t.charSet};
    if (v && !v->IsNull()) {
      bool textTarget = IsTextType(t.type), blobTarget = t.type == SQL_BLOB;
      bool textBlob = blobTarget && t.subType == 1 && t.charSet != kCsOctets;
      if (textTarget || blobTarget) {
        if (v->Type() == VarType::Bytes || (textTarget && t.charSet == kCsOctets) ||
            (blobTarget && !textBlob))
          text[i] = v->Type() == VarType::Bytes || v->IsText() ? v->RawText() : v->AsString();
        else
          text[i] = c.cs ? c.cs->FromUtf8(v->AsString()) : v->AsString();
        if (textTarget)
          w = {SQL_VARYING, 0, 0, static_cast<unsigned>(std::max<size_t>(text[i].size(), 1)),
               t.charSet};
      } else {
        switch (v->Type()) {
          case VarType::Bool:
            if (t.type == SQL_BOOLEAN)
              w = {SQL_BOOLEAN, 0, 0, 1, 0};
            else
              w = {SQL_INT64, 0, 0, 8, 0};
            break;
          case VarType::Int: w = {SQL_INT64, 0, 0, 8, 0}; break;
          case VarType::Decimal: w = {SQL_INT64, 0, v->Scale(), 8, 0}; break;
          case VarType::Float: w = {SQL_DOUBLE, 0, 0, 8, 0}; break;
          case VarType::Date: w = {SQL_TYPE_DATE, 0, 0, 4, 0}; break;
          case VarType::Time: w = {SQL_TYPE_TIME, 0, 0, 4, 0}; break;
          case VarType::DateTime: w = {SQL_TIMESTAMP, 0, 0, 8, 0}; break;
          case VarType::Text:
          case VarType::Bytes:
            text[i] = v->RawText();
            w = {SQL_VARYING, 0, 0, static_cast<unsigned>(std::max<size_t>(text[i].size(), 1)),
                 kCsNone};
            break;
          case VarType::Null: break;
        }
      }
    }
    // A VARCHAR carries its length in 16 bits and holds at most 32 765 bytes: a longer text is
    // refused here rather than sent with a length cut short.
    if (w.type == SQL_VARYING && text[i].size() > kMaxVaryingBytes)
      throw EDatabaseError("Parameter " + std::to_string(i + 1) + ": a text of " + std::to_string(text[i].size()) +
                           " bytes is longer than a parameter can hold");
    wire[i] = w;
  }
  // The input metadata is rebuilt only when the layout changes; a text length is part of the
  // layout, so binding "ab" and then "abc" to one parameter rebuilds it.
  if (!inMeta_ || wire != wire_) {
    if (inMeta_) inMeta_->release();
    inMeta_ = nullptr;
    IMetadataBuilder* b = inMetaEngine_->getBuilder(c.S());
    c.Check();
    for (unsigned i = 0; i < n; ++i) {
      const Wire& w = wire[i];
      // The low bit marks every parameter nullable, so each gets a null indicator.
      b->setType(c.S(), i, w.type | 1);
      b->setSubType(c.S(), i, w.subType);
      b->setLength(c.S(), i, w.length);
      b->setScale(c.S(), i, w.scale);
      b->setCharSet(c.S(), i, w.charSet);
      if (c.Failed()) {
        b->release();
        c.Raise();
      }
    }
    inMeta_ = b->getMetadata(c.S());
    b->release();
    c.Check();
    inOffsets_.resize(n);
    inNullOffsets_.resize(n);
    for (unsigned i = 0; i < n; ++i) {
      inOffsets_[i] = inMeta_->getOffset(c.S(), i);
      inNullOffsets_[i] = inMeta_->getNullOffset(c.S(), i);
    }
    unsigned len = inMeta_->getMessageLength(c.S());
    c.Check();
    inBuf_.assign(len, 0);
    wire_ = wire;
  }
  unsigned char* buf = inBuf_.data();
  for (size_t i = 0; i < n; ++i) {
    const Variant* v = bound[i];
    bool isNull = !v || v->IsNull();
    *reinterpret_cast<int16_t*>(buf + inNullOffsets_[i]) = isNull ? -1 : 0;
    if (isNull) continue;
    unsigned char* p = buf + inOffsets_[i];
    switch (wire_[i].type) {
      case SQL_VARYING: {
        const std::string& s = text[i];
        // A VARYING value is a 2-byte length followed by the bytes.
        uint16_t len = static_cast<uint16_t>(s.size());
        std::memcpy(p, &len, 2);
        std::memcpy(p + 2, s.data(), s.size());
        break;
      }
      case SQL_INT64: {
        int64_t x = v->Type() == VarType::Float ? v->AsInt64() : v->RawInt();
        std::memcpy(p, &x, 8);
        break;
      }
      case SQL_DOUBLE: {
        double d = v->RawDouble();
        std::memcpy(p, &d, 8);
        break;
      }
      case SQL_BOOLEAN: *p = v->RawInt() ? 1 : 0; break;
      case SQL_TYPE_DATE: {
        ISC_DATE d = ToIscDate(v->RawDouble());
        std::memcpy(p, &d, 4);
        break;
      }
      case SQL_TYPE_TIME: {
        ISC_TIME t = ToIscTime(v->RawDouble());
        std::memcpy(p, &t, 4);
        break;
      }
      case SQL_TIMESTAMP: {
        // Both halves come from the same number: its whole days and its fraction.
        ISC_TIMESTAMP ts{ToIscDate(v->RawDouble()), ToIscTime(v->RawDouble())};
        std::memcpy(p, &ts, 8);
        break;
      }
      case SQL_BLOB: {
        ISC_QUAD id{};
        // The blob is created in the same transaction before the statement runs; only its id goes
        // into the message.
        WriteBlob(tra, text[i], inputs_[i], &id);
        std::memcpy(p, &id, sizeof id);
        break;
      }
      default: {
        // Values whose wire type is the engine's own (the null case never gets here).
        throw EDatabaseError("Parameter " + std::to_string(i + 1) + ": value of an unsupported type");
      }
    }
  }
}

// Segment and whole-segment results both append; only the no-data result ends the loop. A text
// blob (subtype 1, not OCTETS) comes back as UTF-8 text, anything else as bytes.
Variant Statement::ReadBlob(ITransaction* tra, const Column& col, const unsigned char* p) {
  Connection& c = *conn_;
  ISC_QUAD id;
  std::memcpy(&id, p, sizeof id);
  IBlob* blob = c.att->openBlob(c.S(), tra, &id, 0, nullptr);
  c.Check();
  std::string data;
  char chunk[32768];
  for (;;) {
    unsigned got = 0;
    int r = blob->getSegment(c.S(), sizeof chunk, chunk, &got);
    if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) {
      data.append(chunk, got);
      continue;
    }
    if (r == IStatus::RESULT_NO_DATA) break;
    blob->release();
    c.Raise();
  }
  blob->close(c.S());
  if (c.Failed()) blob->release();
  if (col.subType == 1 && col.charSet != kCsOctets)
    return Variant(c.cs ? c.cs->ToUtf8(data) : data);
  return Variant::Bytes(std::move(data));
}

// Null columns stay default-constructed Variants, the same value Run records for a null pointer.
Row Statement::ReadRow(ITransaction* tra) {
  Row row(columns_.size());
  const unsigned char* buf = outBuf_.data();
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Column& col = columns_[i];
    if (*reinterpret_cast<const int16_t*>(buf + col.nullOffset)) continue;
    const unsigned char* p = buf + col.offset;
    auto text = [&](const char* s, size_t len) -> Variant {
      if (col.charSet == kCsOctets) return Variant::Bytes(std::string(s, len));
      std::string_view sv(s, len);
      return Variant(conn_->cs ? conn_->cs->ToUtf8(sv) : std::string(sv));
    };
    switch (col.type) {
      // CHAR is read at its full declared length, padding included.
      case SQL_TEXT: row[i] = text(reinterpret_cast<const char*>(p), col.length); break;
      case SQL_VARYING: {
        uint16_t len;
        std::memcpy(&len, p, 2);
        row[i] = text(reinterpret_cast<const char*>(p + 2), len);
        break;
      }
      case SQL_SHORT: {
        int16_t x;
        std::memcpy(&x, p, 2);
        // Every integer column reads as a decimal at the column's scale: 951 stored with scale -2
        // is 9.51.
        row[i] = Variant::Decimal(x, col.scale);
        break;
      }
      case SQL_LONG: {
        int32_t x;
        std::memcpy(&x, p, 4);
        row[i] = Variant::Decimal(x, col.scale);
        break;
      }
      case SQL_INT64: {
        int64_t x;
        std::memcpy(&x, p, 8);
        row[i] = Variant::Decimal(x, col.scale);
        break;
      }
      case SQL_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        row[i] = Variant(static_cast<double>(f));
        break;
      }
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double d;
        std::memcpy(&d, p, 8);
        row[i] = Variant(d);
        break;
      }
      case SQL_BOOLEAN: row[i] = Variant(*p != 0); break;
      case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, p, 4);
        row[i] = Variant::Date(FromIscDate(d));
        break;
      }
      case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, 4);
        row[i] = Variant::Time(FromIscTime(t));
        break;
      }
      case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, 8);
        row[i] = Variant::DateTime(FromIscDate(ts.timestamp_date) + FromIscTime(ts.timestamp_time));
        break;
      }
      case SQL_BLOB: row[i] = ReadBlob(tra, col, p); break;
      default: break;  // SQL_NULL and types this system does not use read as null
    }
  }
  return row;
}

// The step is recorded before binding, so a step that then fails is still recorded. maxRows of 0
// means no limit and applies only when rows are collected. A statement that is not a select but
// has output columns yields one row.
void Statement::Run(ITransaction* tra, const std::vector<const Variant*>& values,
                    std::vector<Row>* rows, size_t maxRows) {
  Connection& c = *conn_;
  if (!stmt_) throw EDatabaseError("Statement not prepared");
  lastUse_ = ++c.useClock;
  StatementsRun().fetch_add(1, std::memory_order_relaxed);
  if (detail::RecordingEngineSteps()) {
    EngineStep step;
    step.connection = &c;
    step.transaction = tra;
    step.sql = sql_;
    for (const Variant* v : values) step.values.push_back(v ? *v : Variant());
    detail::NoteEngineStep(std::move(step));
  }
  c.RequireAttached();
  Bind(tra, values);
  IMessageMetadata* inMeta = inputs_.empty() ? nullptr : inMeta_;
  void* inBuf = inputs_.empty() ? nullptr : inBuf_.data();
  affected_ = 0;
  if (select_) {
    IResultSet* rs = stmt_->openCursor(c.S(), tra, inMeta, inBuf, outMeta_, 0);
    c.Check();
    try {
      for (;;) {
        if (maxRows && rows && rows->size() >= maxRows) break;
        int r = rs->fetchNext(c.S(), outBuf_.data());
        c.Check();
        if (r != IStatus::RESULT_OK) break;
        Row row = ReadRow(tra);
        if (rows) rows->push_back(std::move(row));
      }
      // A failed close releases the cursor before the error is raised, so the handler below does
      // not release it twice.
      rs->close(c.S());
      if (c.Failed()) {
        rs->release();
        rs = nullptr;
        c.Raise();
      }
      rs = nullptr;
    } catch (...) {
      if (rs) rs->release();
      throw;
    }
    return;
  }
  bool hasOut = !columns_.empty();
  stmt_->execute(c.S(), tra, inMeta, inBuf, hasOut ? outMeta_ : nullptr,
                 hasOut ? outBuf_.data() : nullptr);
  c.Check();
  affected_ = stmt_->getAffectedRecords(c.S());
  // A failed count reports 0 affected rows instead of throwing.
  if (c.Failed()) affected_ = 0;
  if (hasOut && rows) rows->push_back(ReadRow(tra));
}

}  // namespace fbdata::fb

// Totals since the process started, across every connection.
uint64_t fbdata::StatementCount() { return fb::StatementsRun().load(std::memory_order_relaxed); }
uint64_t fbdata::PrepareCount() { return fb::StatementsPrepared().load(std::memory_order_relaxed); }
