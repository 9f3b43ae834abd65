// Statement text handling before the engine sees it: macros "@@name%default@" are expanded,
// then named parameters (":name", "?name", ":OLD_name") become positional markers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fbdata::sql {

struct Macro {
  std::string name;
  std::string defaultText;
};

// The macros of `text` in order of first appearance (names unique without regard to case).
std::vector<Macro> FindMacros(std::string_view text);

// Replaces every macro by the value `valueOf(name)` gives, or by its default when that gives
// nothing. Quoted literals and comments are left alone.
std::string ExpandMacros(std::string_view text,
                         const std::function<std::optional<std::string>(std::string_view)>& valueOf);

struct Parsed {
  std::string text;                 // with "?" in place of every named parameter
  std::vector<std::string> params;  // one name per marker, as written (a name may repeat)
};

// Turns ":name" and "?name" into "?" outside quoted literals and comments. In an EXECUTE BLOCK
// only the input declaration is scanned: ":name" in the body is a PSQL variable.
Parsed ParseParams(std::string_view text);

// The distinct names of `params`, first spelling kept, compared without regard to case.
std::vector<std::string> DistinctNames(const std::vector<std::string>& params);

// For "UPDATE t SET a=:A, b=:B WHERE ...": keeps only the assignments `keep(paramName)` accepts
// for at least one of their parameters (assignments without parameters stay). Returns an empty
// string when no assignment is left. Text of any other shape is returned unchanged.
std::string KeepAssignments(std::string_view updateSql,
                            const std::function<bool(std::string_view param)>& keep);

bool IsIdentChar(char c);
bool SameName(std::string_view a, std::string_view b);

}  // namespace fbdata::sql
