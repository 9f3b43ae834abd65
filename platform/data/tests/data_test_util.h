// Shared set-up of the data-layer tests: the process's test database (made from db/ by the
// fixture), a few tables of our own for the layer's cases, and a connection with the usual
// read and write transactions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "platform/data/fib.h"
#include "platform/data/testdb.h"

namespace datatest {

using namespace fbdata;

inline void Exec(TpFIBDatabase& db, const std::string& sql) {
  TpFIBTransaction tr;
  tr.DefaultDatabase = &db;
  TpFIBQuery q;
  q.Database = &db;
  q.Transaction = &tr;
  q.SQL = sql;
  q.ExecQuery();
  tr.Commit();
}

inline void CreateTables(TpFIBDatabase& db) {
  static std::once_flag once;
  std::call_once(once, [&] {
    Exec(db,
         "create table DT_ITEMS (IDKEY integer not null primary key, NAME varchar(50), "
         "QTY numeric(15,6), PRICE numeric(15,2), RATE double precision, FLAG smallint, "
         "IDDATE date, IDTIME time, STAMP timestamp, MEMO blob sub_type text, CODE varchar(10) not null)");
    Exec(db, "create table DT_MASTER (IDKEY integer not null primary key, TEXT varchar(50), IDSAVE smallint default 0)");
    Exec(db,
         "create table DT_LINES (IDKEY integer not null primary key, IDMASTER integer, TEXT varchar(50), "
         "QTY numeric(15,3), ISGO smallint default 0)");
    Exec(db, "create sequence DT_GEN");
  });
}

// A connection as a session module holds it: read transaction read committed read only, the
// write transaction with the system's defaults.
struct Session {
  TpFIBDatabase db;
  TpFIBTransaction TrRead, TrWrite;
  explicit Session(const std::string& lcCtype = "WIN1251", const std::string& path = testdb::Path()) {
    db.Name = "webdatabase";
    db.DBName = path;
    db.DBParams = testdb::Params(lcCtype);
    db.DefaultTransaction = &TrRead;
    db.DefaultUpdateTransaction = &TrWrite;
    TrRead.Name = "TrRead";
    TrRead.DefaultDatabase = &db;
    TrRead.TRParams = TpFIBTransaction::ReadParams();
    TrWrite.Name = "TrWrite";
    TrWrite.DefaultDatabase = &db;
    db.Open();
    CreateTables(db);
  }
  int NextKey() { return db.QueryValue("select gen_id(DT_GEN, 1) from rdb$database").AsInteger(); }
};

inline double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace datatest
