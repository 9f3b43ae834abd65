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
