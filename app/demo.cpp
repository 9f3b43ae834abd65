/*
 * Makes the demo venue on request. SetUpDemo writes the demo settings when no settings file
 * exists. It treats the settings as the demo's only when their first line is the mark, Protocol is
 * 0 and DataBase names the same file as dbPath, and only then creates a missing database and calls
 * EnsureOpenShift. Files are written under a ".part" name and renamed once complete, and each
 * database attachment is released before returning or rethrowing.
 */
#include "app/demo.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/appfiles.h"
#include "platform/data/dbcreate.h"
#include "platform/data/engine.h"
#include "platform/data/fib.h"
#include "platform/rtl/inifile.h"

namespace demo {

namespace fs = std::filesystem;

const char* const kDemoSettingsMark = "; The demo venue's settings, written by ewaiter --demo-setup";

namespace {

// Compares canonical forms, so "d/./ewaiter.fdb" matches "d/ewaiter.fdb". weakly_canonical also
// accepts a file that does not exist yet, and on any error the raw strings are compared instead.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  auto ca = fs::weakly_canonical(a, ec1);
  auto cb = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2) return a == b;
  return ca == cb;
}

// A missing or empty file yields an empty line, which cannot equal the non-empty mark.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  // Drops a trailing CR so that a settings file saved with CRLF line ends still matches the mark.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A file appears under its own name only once it is whole, so an interrupted run leaves at most
// a temporary file that the next run starts again from.
void WriteWhole(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed flush throws and leaves only the .part file. The stream closes at the end of this
    // block, before the rename.
    if (!out.flush()) throw std::runtime_error("Cannot write " + tmp);
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) throw std::runtime_error("Cannot write " + path + ": " + ec.message());
}

}  // namespace

std::string DemoSettingsText(const std::string& dbPath) {
  return std::string(kDemoSettingsMark) + "\n"
         "[Database Setting]\n"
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

// Traced through the block: a latest shift opened three days ago and still open has dopen + 2 <
// current_date, so it is closed and a new one is inserted, and the call returns true. A shift
// opened two days ago gives dopen + 2 = current_date, so nothing changes. A depot id with no row
// in depot returns false whatever its shifts are.
bool EnsureOpenShift(const std::string& dbName, const std::vector<std::string>& params, const std::string& cashPlace,
                     int depot) {
  // The same rules as the shift check: only the latest shift of the place and depot counts.
  static const char* const sql =
      "execute block (depot integer = ?depot, place varchar(100) = ?place, who varchar(100) = ?who)\n"
      "returns (opened integer) as\n"
      "declare variable k integer;\n"
      "declare variable dopen date;\n"
      "declare variable dclose date;\n"
      "begin\n"
      "  opened = 0;\n"
      "  k = null;\n"
      "  select first 1 a.idkey, a.iddateopen, a.iddateclose from cashjornal a\n"
      "    where a.iddepot = :depot and upper(a.cashplace) = upper(:place)\n"
      "    order by a.idkey desc\n"
      "    into :k, :dopen, :dclose;\n"
      "  if (exists(select d.idkey from depot d where d.idkey = :depot) and\n"
      "      (k is null or dclose is not null or dopen + 2 < current_date or dopen > current_date)) then\n"
      "  begin\n"
      "    if (k is not null and dclose is null) then\n"
      "      update cashjornal set iddateclose = current_date, timeclose = current_time, isclosed = 1\n"
      "        where idkey = :k;\n"
      "    insert into cashjornal (idkey, iddepot, cashplace, iddateopen, timeopen, idcurrency, username,\n"
      "        amountstart, amountend, amountout, amountsale, amountback, amountin, amountcreditcard, iszprint, isclosed)\n"
      "      values (gen_id(documentgen, 1), :depot, :place, current_date,\n"
      "        current_time, 'UAH', :who, 0, 0, 0, 0, 0, 0, 0, 0, 0);\n"
      "    opened = 1;\n"
      "  end\n"
      "  suspend;\n"
      "end";
  fbdata::TpFIBDatabase db;
  db.Name = "demo";
  db.DBName = dbName;
  db.DBParams = params;
  fbdata::TpFIBTransaction tr;
  tr.DefaultDatabase = &db;
  tr.TRParams = fbdata::TpFIBTransaction::WriteParams();
  db.Open();
  bool opened = false;
  try {
    // The values follow the order of the block's parameters: depot, place, then the user name
    // written into the new shift.
    opened = db.QueryValue(sql, {fbdata::Variant(depot), fbdata::Variant(cashPlace), fbdata::Variant("Адміністратор")},
                           &tr)
                 .AsInteger() != 0;
    // The commit comes only after the value is read, so the close and the insert take effect
    // together.
    tr.Commit();
  } catch (...) {
    // On any failure the transaction is rolled back and the attachment is closed and released
    // before the rethrow.
    if (tr.Active()) tr.Rollback();
    db.Close();
    fbdata::engine::Release(dbName);
    throw;
  }
  db.Close();
  // Nothing of this process stays attached: the file is the server's from here on.
  fbdata::engine::Release(dbName);
  return opened;
}

DemoSetup SetUpDemo(const std::string& iniPath, const std::string& dbPath) {
  DemoSetup r;
  r.iniPath = iniPath.empty() ? GetIniFileName() : iniPath;
  r.dbPath = dbPath.empty() ? GetAppFileNameExt(".fdb") : dbPath;
  std::error_code ec;
  if (!fs::exists(r.iniPath, ec)) {
    WriteWhole(r.iniPath, DemoSettingsText(r.dbPath));
    r.settingsWritten = true;
  }
  // The file is read after the possible write, so a freshly written file passes the same test as
  // an existing one.
  rtl::TIniFile ini(r.iniPath);
  const int protocol = ini.ReadInteger("Database Setting", "Protocol", 0);
  const std::string database = ini.ReadString("Database Setting", "DataBase", "Empty");
  r.isDemo = FirstLine(r.iniPath) == kDemoSettingsMark && protocol == 0 && SamePath(database, r.dbPath);
  // Settings that are not the demo's return here, before any database is opened or created.
  if (!r.isDemo) return r;

  if (!fs::exists(r.dbPath, ec)) {
    const std::string part = r.dbPath + ".part";
    fs::remove(part, ec);  // left by a run that was cut short
    fbdata::dbcreate::CreateOptions options;
    options.forcedWrites = true;
    fbdata::dbcreate::CreateMainDatabase(part, options, true);
    // The rename happens only after creation has finished, so a run that is cut short leaves just
    // the .part file, which the next run removes first.
    fs::rename(part, r.dbPath, ec);
    if (ec) throw std::runtime_error("Cannot rename " + part + " to " + r.dbPath + ": " + ec.message());
    r.databaseCreated = true;
  }
  const std::string user = ini.ReadString("Database Setting", "UserName", "");
  // An empty UserName falls back to SYSDBA.
  const std::vector<std::string> params = {"user_name=" + (user.empty() ? std::string("SYSDBA") : user),
                                           "lc_ctype=UTF8"};
  // When the keys are missing, the defaults are terminal "kassa 1" and depot -1.
  r.shiftOpened = EnsureOpenShift(r.dbPath, params, ini.ReadString("POS Setting", "Qel_terminal_name", "kassa 1"),
                                  ini.ReadInteger("POS Setting", "POS_IDDepot", -1));
  return r;
}

}  // namespace demo
