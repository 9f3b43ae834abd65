// Process-level handling of the Firebird engine: the lock folder, one keeper attachment per
// database path for the life of the process, orderly detach at shutdown. Creating a database
// from the scripts in db/ is dbcreate.h.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Firebird {
class IMaster;
class IAttachment;
}  // namespace Firebird

namespace fbdata::engine {

// A failure of the engine-level calls below: the engine's own message text and its GDS codes.
class EngineError : public std::runtime_error {
 public:
  EngineError(const std::string& message, std::vector<intptr_t> gdsCodes = {})
      : std::runtime_error(message), gdsCodes_(std::move(gdsCodes)) {}
  const std::vector<intptr_t>& GdsCodes() const { return gdsCodes_; }

 private:
  std::vector<intptr_t> gdsCodes_;
};

// The engine's master interface (libfbclient). Calls Initialise() with the default folder first.
Firebird::IMaster* Master();

// Sets FIREBIRD_LOCK to `lockDir` (created when missing) before the engine is first used.
// An empty folder means "<executable folder>/firebird-lock/". Idempotent; later calls are ignored.
// Once the engine has been used (first attach or create), Shutdown() also runs at process exit,
// so the engine never finds attachments still open when the process ends.
void Initialise(const std::string& lockDir = {});

// The folder that Initialise() put into FIREBIRD_LOCK (empty before the first call).
std::string LockDir();

// The folder of the running executable, ending in "/" (from /proc/self/exe); empty when unknown.
std::string ExecutableDir();

// Opens, once per database name, an attachment kept until Shutdown(): concurrent first attaches
// to one file otherwise stall. `params` are the "name=value" connection lines of the caller.
// Throws EngineError on failure (the caller's own attach would fail the same way).
void KeepAttached(const std::string& dbName, const std::vector<std::string>& params);

// True while a keeper attachment for `dbName` is open.
bool IsKept(const std::string& dbName);

// Detaches the keeper of one database (for example before the file is removed). No-op when none.
void Release(const std::string& dbName);

// Detaches every keeper and shuts the engine down. Safe to call more than once; after it, the
// engine must not be used again in this process.
void Shutdown();

// The database parameter block items for connection lines "name=value": user_name, password,
// sql_role_name, lc_ctype (names compare without regard to case; other names are ignored).
// Attaches `dbName` with them; the caller owns (and detaches) the attachment.
Firebird::IAttachment* Attach(const std::string& dbName, const std::vector<std::string>& params);

// Sweeps `dbName` in an attachment of its own (connection lines as for Attach) and returns when the
// sweep is over: the engine's garbage collection of every table, after which the oldest interesting
// transaction moves past the transactions that a process ending without finishing them left dead.
// Throws EngineError when the attach fails (the sweep needs the database's owner or SYSDBA).
void Sweep(const std::string& dbName, const std::vector<std::string>& params);

}  // namespace fbdata::engine
