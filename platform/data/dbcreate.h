// Creating a Firebird database from the scripts in db/: the one code path behind the demo database
// and every test database.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace fbdata::dbcreate {

// One statement of a script, without its terminator, leading blanks and comments removed.
struct ScriptStatement {
  std::string text;
  int line = 0;  // 1-based line of the statement's first character
};

// Splits a script written for isql: statements end with the current terminator, ";" until a
// "SET TERM <new> <old>" changes it (the SET TERM commands are not returned). Terminators inside
// quoted strings ('...', q'{...}'), quoted names ("...") and comments (-- and /* */) do not count.
// Blank statements are dropped; text after the last terminator counts as a last statement.
// Throws std::invalid_argument for a string, name or comment left open at the end.
std::vector<ScriptStatement> SplitScript(std::string_view script);

struct CreateOptions {
  bool forcedWrites = true;
  int pageSize = 8192;
  std::string charset = "WIN1251";  // the database's default character set
  std::string userName = "SYSDBA";  // the owner
};

// Where the scripts are at run time: "db/" beside the executable (the build copies them there),
// else "db/" one folder up (benchmarks live one level below), else the source tree's db/.
// Ends in "/".
std::string ScriptsDir();

// The back-office database's scripts in the order they run: schema, procedures and, when asked,
// the demo venue. File names only; ScriptsDir() holds them.
std::vector<std::string> MainScripts(bool withDemo = true);
// The login database's script.
std::vector<std::string> LoginScripts();

// Runs one script on an open attachment (character set UTF8): each DDL statement is committed
// at once; other statements share one transaction that is committed at each COMMIT of the
// script and at its end. A failing statement throws EngineError naming `scriptName` and the
// statement's line; its transaction is rolled back.
void RunScript(Firebird::IAttachment* att, std::string_view script, const std::string& scriptName);

// Creates `path` (which must not exist) with the page size, SQL dialect 3, the default character
// set and the forced-writes mode of `options`, then runs `scriptFiles` (full paths) in order.
// A failure removes the half-made database and throws EngineError.
void CreateDatabase(const std::string& path, const std::vector<std::string>& scriptFiles,
                    const CreateOptions& options = {});

// The back-office database from ScriptsDir(), with or without the demo venue.
void CreateMainDatabase(const std::string& path, const CreateOptions& options = {}, bool withDemo = true);
// The login database (table LOGINS) from ScriptsDir().
void CreateLoginDatabase(const std::string& path, const CreateOptions& options = {});

}  // namespace fbdata::dbcreate
