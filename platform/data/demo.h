// The demo venue at server start-up: a database beside the executable made from db/ on first start,
// a settings file pointing at it when there is none, and an open cash shift that the shift check
// accepts.
#pragma once

#include <string>
#include <vector>

namespace fbdata::demo {

struct DemoSetup {
  std::string iniPath;
  std::string dbPath;
  bool settingsWritten = false;   // there was no settings file; the demo one was written
  bool usesDemoDatabase = false;  // the settings name the demo database (Protocol 0, that file)
  bool databaseCreated = false;   // the demo database did not exist and was made
  bool shiftOpened = false;       // the latest shift of the demo cash place was stale; a new one was opened
};

// "<executable path without extension>.ini" (the extension is the file name's last dot part).
std::string DefaultIniPath();
// "<executable folder>/<executable name without extension>.fdb".
std::string DefaultDatabasePath();

// The text of the demo settings file: every key of "Database Setting", "Login Setting" and
// "POS Setting", the database being `dbPath` with Protocol 0 and UserName SYSDBA.
std::string DemoSettingsText(const std::string& dbPath);

// Run by the server before it serves. Empty paths take the defaults above.
//  1. No settings file: write the demo one.
//  2. When the settings name the demo database (Protocol 0 and DataBase is `dbPath`): make it
//     from db/ with forced writes on if it does not exist, then EnsureOpenShift for the settings'
//     terminal name ("Qel_terminal_name") and depot ("POS_IDDepot").
// Settings that name another database are left alone, and so is that database.
// Throws (EngineError, std::runtime_error) when a step fails; nothing is half-made.
DemoSetup EnsureDemoDatabase(const std::string& iniPath = {}, const std::string& dbPath = {});

// When the latest cash shift of `cashPlace` (any letter case) and `depot` is missing, closed, or
// would be refused by the shift check (opened more than two days ago, or dated in the future):
// closes it if it is still open, and opens a new one today. Returns true when it opened one.
bool EnsureOpenShift(const std::string& dbName, const std::vector<std::string>& params, const std::string& cashPlace,
                     int depot);

}  // namespace fbdata::demo
