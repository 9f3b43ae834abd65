// A few raw Firebird calls for the engine tests: attach, run a statement, read every column as
// text. The tests of this folder check the engine and the schema below the data-access layer.
#pragma once

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/engine.h"
#include "platform/data/engine_status.h"

namespace fbtest {

using Row = std::vector<std::optional<std::string>>;

class Connection {
 public:
  explicit Connection(const std::string& dbName, const std::vector<std::string>& params = {"user_name=SYSDBA", "lc_ctype=UTF8"})
      : master_(fbdata::engine::Master()), att_(fbdata::engine::Attach(dbName, params)) {}
  ~Connection() {
    if (tra_) Rollback();
    Firebird::CheckStatusWrapper st(master_->getStatus());
    att_->detach(&st);
    if (st.getState() & Firebird::IStatus::STATE_ERRORS) att_->release();
    st.dispose();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts a transaction with the given TPB items (read_committed, rec_version, nowait when empty).
  void Start(std::vector<unsigned char> tpbTags = {}) {
    fbdata::engine::StatusHolder h(master_);
    auto* tpb = master_->getUtilInterface()->getXpbBuilder(&h.wrapper, Firebird::IXpbBuilder::TPB, nullptr, 0);
    if (tpbTags.empty()) tpbTags = {isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    for (unsigned char t : tpbTags) tpb->insertTag(&h.wrapper, t);
    tra_ = att_->startTransaction(&h.wrapper, tpb->getBufferLength(&h.wrapper), tpb->getBuffer(&h.wrapper));
    tpb->dispose();
  }
  void Commit() {
    fbdata::engine::StatusHolder h(master_);
    tra_->commit(&h.wrapper);
    tra_ = nullptr;
  }
  void Rollback() {
    Firebird::CheckStatusWrapper st(master_->getStatus());
    tra_->rollback(&st);
    if (st.getState() & Firebird::IStatus::STATE_ERRORS) tra_->release();
    st.dispose();
    tra_ = nullptr;
  }

  // Runs `sql` (in the open transaction, or in one of its own that is committed) and returns every
  // row, each column converted to text by the engine. Throws EngineError.
  std::vector<Row> Query(const std::string& sql) {
    bool own = !tra_;
    if (own) Start();
    fbdata::engine::StatusHolder h(master_);
    std::vector<Row> rows;
    Firebird::IStatement* stmt = nullptr;
    Firebird::IMessageMetadata* meta = nullptr;
    Firebird::IResultSet* rs = nullptr;
    try {
      stmt = att_->prepare(&h.wrapper, tra_, 0, sql.c_str(), SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
      Firebird::IMessageMetadata* out = stmt->getOutputMetadata(&h.wrapper);
      unsigned n = out->getCount(&h.wrapper);
      if (n == 0) {
        out->release();
        stmt->execute(&h.wrapper, tra_, nullptr, nullptr, nullptr, nullptr);
      } else {
        auto* b = out->getBuilder(&h.wrapper);
        for (unsigned i = 0; i < n; ++i) {
          b->setType(&h.wrapper, i, SQL_VARYING);
          b->setLength(&h.wrapper, i, 4000);
        }
        meta = b->getMetadata(&h.wrapper);
        b->release();
        out->release();
        std::vector<unsigned char> buf(meta->getMessageLength(&h.wrapper));
        rs = stmt->openCursor(&h.wrapper, tra_, nullptr, nullptr, meta, 0);
        while (rs->fetchNext(&h.wrapper, buf.data()) == Firebird::IStatus::RESULT_OK) {
          Row row;
          for (unsigned i = 0; i < n; ++i) {
            int16_t isNull;
            std::memcpy(&isNull, buf.data() + meta->getNullOffset(&h.wrapper, i), sizeof isNull);
            if (isNull) {
              row.push_back(std::nullopt);
              continue;
            }
            const unsigned char* p = buf.data() + meta->getOffset(&h.wrapper, i);
            uint16_t len;
            std::memcpy(&len, p, sizeof len);
            row.push_back(std::string(reinterpret_cast<const char*>(p + 2), len));
          }
          rows.push_back(std::move(row));
        }
        rs->close(&h.wrapper);
        rs = nullptr;
        meta->release();
        meta = nullptr;
      }
      stmt->free(&h.wrapper);
      stmt = nullptr;
    } catch (const Firebird::FbException& e) {
      auto err = fbdata::engine::MakeEngineError(master_, e.getStatus());
      if (rs) rs->release();
      if (meta) meta->release();
      if (stmt) stmt->release();
      if (own) Rollback();
      throw err;
    }
    if (own) Commit();
    return rows;
  }

  // The first column of the first row ("" for null); throws when there is no row.
  std::string Value(const std::string& sql) {
    auto rows = Query(sql);
    if (rows.empty()) throw std::runtime_error("no row: " + sql);
    return rows[0][0].value_or("");
  }

  Firebird::IAttachment* Raw() { return att_; }

 private:
  Firebird::IMaster* master_;
  Firebird::IAttachment* att_;
  Firebird::ITransaction* tra_ = nullptr;
};

}  // namespace fbtest
