// The database of a test process: one fresh file per process, made from db/ (schema and demo venue)
// by the same code path as the demo database, with forced writes off, in a temporary folder of its
// own. The engine's lock folder (FIREBIRD_LOCK) lies in that folder too. Everything is made on
// first use and removed when the process ends (unless EWAITER_KEEP_TESTDB is set).
#pragma once

#include <string>
#include <vector>

namespace fbdata::testdb {

// The temporary folder of this test process, ending in "/".
const std::string& Folder();

// The database file (schema + demo venue). A keeper attachment holds it open for the process.
const std::string& Path();

// Connection lines for it, in the form the connection component takes them:
// "user_name=SYSDBA", "lc_ctype=WIN1251".
std::vector<std::string> Params();

// The same lines with another character set (for example "UTF8").
std::vector<std::string> Params(const std::string& lcCtype);

// Another database made from db/ in the test folder: `name` is a file name ("second.fdb").
// For tests that change the demo data beyond repair or need an empty schema.
std::string CreateExtra(const std::string& name, bool withDemo = true);

// A login database (table LOGINS) in the test folder.
std::string CreateLogin(const std::string& name = "login.fdb");

}  // namespace fbdata::testdb
