#include "core/dbtext.h"

#include <utility>

#include "platform/data/charset.h"

std::string DropHungarianAccents(const std::string& utf8) {
  static const std::pair<const char*, const char*> kFold[] = {
      {"á", "a"}, {"é", "e"}, {"í", "i"}, {"ó", "o"}, {"ö", "o"}, {"ő", "o"}, {"ú", "u"}, {"ü", "u"}, {"ű", "u"},
      {"Á", "A"}, {"É", "E"}, {"Í", "I"}, {"Ó", "O"}, {"Ö", "O"}, {"Ő", "O"}, {"Ú", "U"}, {"Ü", "U"}, {"Ű", "U"}};
  std::string out = utf8;
  for (const auto& [from, to] : kFold) {
    const std::string f(from);
    for (size_t at = out.find(f); at != std::string::npos; at = out.find(f, at)) out.replace(at, f.size(), to);
  }
  return out;
}

std::string FitToConnection(const fbdata::TpFIBDatabase& db, const std::string& utf8) {
  if (!db.Connected()) return DropHungarianAccents(utf8);
  try {
    db.ConnectionCharset().FromUtf8(utf8);
    return utf8;
  } catch (const std::exception&) {
    return DropHungarianAccents(utf8);
  }
}

namespace {

std::string JoinAssignments(const std::vector<std::string>& cols, bool asAssignments) {
  std::string out;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) out += ",\n  ";
    out += asAssignments ? cols[i] + " = :" + cols[i] : cols[i];
  }
  return out;
}

}  // namespace

std::string InsertStatement(const std::string& table, const std::vector<std::string>& cols) {
  std::string values;
  for (size_t i = 0; i < cols.size(); ++i) values += (i ? ", :" : ":") + cols[i];
  return "INSERT INTO " + table + " (\n  " + JoinAssignments(cols, false) + ")\nVALUES (\n  " + values + ")";
}

std::string UpdateStatement(const std::string& table, const std::vector<std::string>& cols) {
  return "UPDATE " + table + " SET\n  " + JoinAssignments(cols, true) + "\nWHERE IDKEY = :OLD_IDKEY";
}
