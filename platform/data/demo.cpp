/*
 * Prepares a self-contained demo install beside the executable. EnsureDemoDatabase writes a
 * settings file there when none exists, pointing at a database of the same base name, and only
 * while the settings still point at that database does it create it through dbcreate and make sure
 * a cash shift is open. EnsureOpenShift does that last step in one execute block on its own UTF-8
 * attachment, through ExecuteReturningInt, which runs a one-row, one-integer statement in its own
 * transaction. Interfaces are given back on failure too, with a separate non-throwing status for
 * cleanup so the first error survives.
 */
#include "platform/data/demo.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/data/dbcreate.h"
#include "platform/data/engine.h"
#include "platform/data/engine_status.h"
#include "platform/rtl/inifile.h"

namespace fbdata::demo {

namespace {

std::string ExecutablePath() {
  std::error_code ec;
  // /proc/self/exe links to the running binary; on failure the path is empty and the defaults
  // below become just ".ini" and ".fdb".
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string WithoutExtension(const std::string& path) {
  // Only a dot after the last slash starts an extension: "/opt/pos.d/pos" stays whole,
  // "/opt/pos/pos.bin" becomes "/opt/pos/pos".
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot);
  return path;
}

std::string Quote(const std::string& text) {
  // An SQL string literal with each quote doubled: it's becomes 'it''s'.
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

bool SamePath(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec1, ec2;
  // weakly_canonical resolves what exists and normalises the rest, so a relative and an absolute
  // path to the same file compare equal; if either fails, the raw texts decide.
  auto ca = fs::weakly_canonical(a, ec1);
  auto cb = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2) return a == b;
  return ca == cb;
}

// Runs a statement that returns one row with one integer column, in its own transaction.
int ExecuteReturningInt(Firebird::IAttachment* att, const std::string& sql) {
  Firebird::IMaster* master = engine::Master();
  engine::StatusHolder h(master);
  Firebird::ITransaction* tra = nullptr;
  Firebird::IStatement* stmt = nullptr;
  Firebird::IMessageMetadata* out = nullptr;
  try {
    tra = att->startTransaction(&h.wrapper, 0, nullptr);
    stmt = att->prepare(&h.wrapper, tra, 0, sql.c_str(), SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    out = stmt->getOutputMetadata(&h.wrapper);
    // One buffer holds the output message: a 16-bit null flag at its own offset and the value read
    // as a 4-byte int at column 0's offset, so a NULL result gives 0.
    std::vector<unsigned char> buf(out->getMessageLength(&h.wrapper));
    stmt->execute(&h.wrapper, tra, nullptr, nullptr, out, buf.data());
    int value = 0;
    int16_t isNull = 0;
    std::memcpy(&isNull, buf.data() + out->getNullOffset(&h.wrapper, 0), sizeof isNull);
    if (!isNull) std::memcpy(&value, buf.data() + out->getOffset(&h.wrapper, 0), sizeof value);
    out->release();
    out = nullptr;
    // Each pointer is cleared once its interface is given back, so the catch block touches only
    // what is still held; a failing commit leaves tra set and it is rolled back there.
    stmt->free(&h.wrapper);
    stmt = nullptr;
    tra->commit(&h.wrapper);
    return value;
  } catch (const Firebird::FbException& e) {
    // The error is captured before any cleanup call runs.
    engine::EngineError err = engine::MakeEngineError(master, e.getStatus());
    if (out) out->release();
    if (stmt) stmt->release();
    if (tra) {
      Firebird::IStatus* s = master->getStatus();
      Firebird::CheckStatusWrapper w(s);
      // The rollback uses its own CheckStatusWrapper, which records errors instead of throwing; a
      // successful rollback releases the transaction, so only a failed one needs the explicit
      // release.
      tra->rollback(&w);
      if (w.getState() & Firebird::IStatus::STATE_ERRORS) tra->release();
      s->dispose();
    }
    throw err;
  }
}

}  // namespace

// For /opt/pos/pos this is /opt/pos/pos.ini, and DefaultDatabasePath gives /opt/pos/pos.fdb.
std::string DefaultIniPath() { return WithoutExtension(ExecutablePath()) + ".ini"; }

std::string DefaultDatabasePath() { return WithoutExtension(ExecutablePath()) + ".fdb"; }

std::string DemoSettingsText(const std::string& dbPath) {
  // Protocol=0 and DataBase=dbPath are what EnsureDemoDatabase reads back to decide that the demo
  // database is in use.
  return "[Database Setting]\n"
         "Protocol=0\n"
         "Server=localhost\n"
         "DataBase=" + dbPath + "\n"
         "CodePage=WIN1251\n"
         "UserName=SYSDBA\n"
         "Password=\n"
         "Role=\n"
         "\n"
         "[Login Setting]\n"
         "Server=127.0.0.1\n"
         "Database=logindata\n"
         "UserName=SYSDBA\n"
         "Password=\n"
         "CodePage=UTF8\n"
         "\n"
         "[POS Setting]\n"
         "Port=8077\n"
         "SessionTimeout=600000\n"
         "Qel_terminal_name=kassa 1\n"
         "Qel_inetid=kassa 1\n"
         "Qel_terminal_byUser=0\n"
         "Qel_Printer1=receipt\n"
         "Qel_Printer2=\n"
         "IDLang=1\n"
         "ShowDialog=1\n"
         "UseCarousel=1\n"
         "POS_IDDepot=1\n"
         "PaperWidth=0\n"
         "POSVemlaSelvora=selvora\n"
         "IP1=\n"
         "IPPort1=0\n"
         "Marchant1=0\n"
         "IP2=\n"
         "IPPort2=0\n"
         "Marchant2=0\n"
         "POSTerminalColor1=0,1,2\n"
         "POSTerminalColor2=3,4,5\n";
}

// A new shift is inserted when the latest cashjornal row of the depot and place (place compared
// case-insensitively, latest by idkey) is missing, closed, dated in the future or opened more than
// two days ago: one opened on the 1st still counts on the 3rd and is replaced on the 4th. A stale
// open shift is closed first. Nothing changes when the depot has no row in depot. Returns true
// only when a shift was inserted.
bool EnsureOpenShift(const std::string& dbName, const std::vector<std::string>& params, const std::string& cashPlace,
                     int depot) {
  // The same rules as the shift check: only the latest shift of the place and depot counts.
  std::string sql =
      "execute block returns (opened integer) as\n"
      "declare variable k integer;\n"
      "declare variable dopen date;\n"
      "declare variable dclose date;\n"
      "begin\n"
      "  opened = 0;\n"
      "  k = null;\n"
      "  select first 1 a.idkey, a.iddateopen, a.iddateclose from cashjornal a\n"
      "    where a.iddepot = " + std::to_string(depot) + " and upper(a.cashplace) = upper(" + Quote(cashPlace) + ")\n"
      "    order by a.idkey desc\n"
      "    into :k, :dopen, :dclose;\n"
      "  if (exists(select d.idkey from depot d where d.idkey = " + std::to_string(depot) + ") and\n"
      "      (k is null or dclose is not null or dopen + 2 < current_date or dopen > current_date)) then\n"
      "  begin\n"
      "    if (k is not null and dclose is null) then\n"
      "      update cashjornal set iddateclose = current_date, timeclose = current_time, isclosed = 1\n"
      "        where idkey = :k;\n"
      "    insert into cashjornal (idkey, iddepot, cashplace, iddateopen, timeopen, idcurrency, username,\n"
      "        amountstart, amountend, amountout, amountsale, amountback, amountin, amountcreditcard, iszprint, isclosed)\n"
      "      values (gen_id(documentgen, 1), " + std::to_string(depot) + ", " + Quote(cashPlace) + ", current_date,\n"
      "        current_time, 'UAH', 'Адміністратор', 0, 0, 0, 0, 0, 0, 0, 0, 0);\n"
      "    opened = 1;\n"
      "  end\n"
      "  suspend;\n"
      "end";
  // Any lc_ctype the caller passed is dropped so the one appended below is the only one.
  std::vector<std::string> lines;
  for (const std::string& p : params)
    if (p.rfind("lc_ctype=", 0) != 0) lines.push_back(p);
  lines.push_back("lc_ctype=UTF8");  // the statement's own text is UTF-8
  Firebird::IAttachment* att = engine::Attach(dbName, lines);
  int opened = 0;
  Firebird::IMaster* master = engine::Master();
  try {
    opened = ExecuteReturningInt(att, sql);
  } catch (...) {
    Firebird::IStatus* s = master->getStatus();
    Firebird::CheckStatusWrapper w(s);
    att->detach(&w);
    if (w.getState() & Firebird::IStatus::STATE_ERRORS) att->release();
    s->dispose();
    throw;
  }
  engine::StatusHolder h(master);
  try {
    // A failing detach releases the attachment and reports an EngineError naming the database.
    att->detach(&h.wrapper);
  } catch (const Firebird::FbException& e) {
    att->release();
    engine::ThrowEngineError(master, e.getStatus(), dbName);
  }
  return opened != 0;
}

DemoSetup EnsureDemoDatabase(const std::string& iniPath, const std::string& dbPath) {
  namespace fs = std::filesystem;
  DemoSetup r;
  // Empty arguments select the defaults beside the executable.
  r.iniPath = iniPath.empty() ? DefaultIniPath() : iniPath;
  r.dbPath = dbPath.empty() ? DefaultDatabasePath() : dbPath;
  std::error_code ec;
  if (!fs::exists(r.iniPath, ec)) {
    // The settings go to a .tmp file renamed into place, so the real path never holds a
    // half-written file; an existing settings file is never overwritten.
    std::string tmp = r.iniPath + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << DemoSettingsText(r.dbPath);
      if (!out.flush()) throw std::runtime_error("Cannot write the settings file " + tmp);
    }
    fs::rename(tmp, r.iniPath, ec);
    if (ec) throw std::runtime_error("Cannot write the settings file " + r.iniPath + ": " + ec.message());
    r.settingsWritten = true;
  }
  rtl::TIniFile ini(r.iniPath);
  int protocol = ini.ReadInteger("Database Setting", "Protocol", 0);
  std::string database = ini.ReadString("Database Setting", "DataBase", "Empty");
  // Any other protocol or database path means the settings point elsewhere: nothing is created and
  // no shift is touched.
  r.usesDemoDatabase = protocol == 0 && SamePath(database, r.dbPath);
  if (!r.usesDemoDatabase) return r;

  // An existing database is used as it is; only a missing one is created, with the demo venue.
  if (!fs::exists(r.dbPath, ec)) {
    dbcreate::CreateOptions options;
    options.forcedWrites = true;
    dbcreate::CreateMainDatabase(r.dbPath, options, true);
    r.databaseCreated = true;
  }
  std::string user = ini.ReadString("Database Setting", "UserName", "");
  // An empty or absent UserName falls back to SYSDBA.
  std::vector<std::string> params = {"user_name=" + (user.empty() ? std::string("SYSDBA") : user)};
  // Absent keys fall back to the terminal name "kassa 1" and depot -1.
  r.shiftOpened = EnsureOpenShift(r.dbPath, params, ini.ReadString("POS Setting", "Qel_terminal_name", "kassa 1"),
                                  ini.ReadInteger("POS Setting", "POS_IDDepot", -1));
  return r;
}

}  // namespace fbdata::demo
