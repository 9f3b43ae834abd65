// Texts written into SQL statements as literals must survive the connection's character set.
#pragma once

#include <string>
#include <vector>

#include "platform/data/database.h"

// Hungarian letters with their accents dropped (the words stay readable where the set lacks them).
std::string DropHungarianAccents(const std::string& utf8);
// `utf8` as it is when the open connection's character set can carry it, else without accents.
std::string FitToConnection(const fbdata::TpFIBDatabase& db, const std::string& utf8);
// `utf8` with "?" for every character the open connection's character set lacks (and for every
// byte that is no UTF-8), for texts from outside that must be stored whatever they hold.
std::string FitToConnectionMarked(const fbdata::TpFIBDatabase& db, const std::string& utf8);

// The modify statements of a dataset over `table`: an insert of `cols` in their order, each from
// the parameter of its name, and an update of `cols` by the row's old key.
std::string InsertStatement(const std::string& table, const std::vector<std::string>& cols);
std::string UpdateStatement(const std::string& table, const std::vector<std::string>& cols);
