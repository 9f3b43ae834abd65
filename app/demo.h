// The demo venue, made on request (`ewaiter --demo-setup`, which ./run.sh runs before it starts the
// server): a settings file and a database beside the executable, and an open cash shift that the
// shift check accepts. The server itself never makes any of them.
#pragma once

#include <string>
#include <vector>

namespace demo {

// The first line of a settings file that the demo set-up wrote. Only such a file, naming the demo
// database, lets the set-up touch a database; any other settings file is the venue's own.
extern const char* const kDemoSettingsMark;

struct DemoSetup {
  std::string iniPath;
  std::string dbPath;
  bool settingsWritten = false;  // there was no settings file; the demo one was written
  bool isDemo = false;           // the settings are the demo's and name the demo database
  bool databaseCreated = false;  // the demo database did not exist and was made
  bool shiftOpened = false;      // the latest shift of the demo cash place was stale; a new one was opened
};

// The text of the demo settings file: the mark, then every key of "Database Setting",
// "Login Setting" and "POS Setting", the database being `dbPath` with Protocol 0 and UserName SYSDBA.
std::string DemoSettingsText(const std::string& dbPath);

// Empty paths take the settings file beside the executable and "<executable>.fdb".
//  1. No settings file: write the demo one.
//  2. Only when the settings are the demo's and name `dbPath` with Protocol 0: make the database
//     from db/ (forced writes on) when it does not exist, under a temporary name that becomes
//     `dbPath` only when it is complete; then EnsureOpenShift for the settings' terminal name
//     ("Qel_terminal_name") and depot ("POS_IDDepot").
// A venue's own settings, and the database they name, are left alone.
// Throws (std::runtime_error and the data layer's errors) when a step fails.
DemoSetup SetUpDemo(const std::string& iniPath = {}, const std::string& dbPath = {});

// When the latest cash shift of `cashPlace` (any letter case) and `depot` is missing, closed, or
// would be refused by the shift check (opened more than two days ago, or dated in the future):
// closes it if it is still open, and opens a new one today. Returns true when it opened one.
bool EnsureOpenShift(const std::string& dbName, const std::vector<std::string>& params, const std::string& cashPlace,
                     int depot);

}  // namespace demo
