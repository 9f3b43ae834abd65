// Texts written into SQL statements as literals must survive the connection's character set.
#pragma once

#include <string>

#include "platform/data/database.h"

// Hungarian letters with their accents dropped (the words stay readable where the set lacks them).
std::string DropHungarianAccents(const std::string& utf8);
// `utf8` as it is when the open connection's character set can carry it, else without accents.
std::string FitToConnection(const fbdata::TpFIBDatabase& db, const std::string& utf8);
