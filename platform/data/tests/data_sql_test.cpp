// Macro expansion and parameter parsing: the text the engine receives and the names bound to it.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/data/sql.h"

using namespace fbdata::sql;

namespace {
std::string Expand(const std::string& text, const std::map<std::string, std::string>& values) {
  return ExpandMacros(text, [&](std::string_view name) -> std::optional<std::string> {
    for (auto& [n, v] : values)
      if (SameName(n, name)) return v;
    return std::nullopt;
  });
}
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}
}  // namespace

TEST(Macros, ExpandWithValuesOrDefaults) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> values;
    const char* expected;
  } cases[] = {
      // Unset: the default; the default may hold parameters.
      {"where a=1 @@HowOpen%and inv.xf_table=:xf_table@", {},
       "where a=1 and inv.xf_table=:xf_table"},
      // Set through the name in other letter case.
      {"where a=1 @@HowOpen%and x=1@ order", {{"howopen", " and inv.IDKey=:IDBill"}},
       "where a=1  and inv.IDKey=:IDBill order"},
      // Empty default, empty value.
      {"x @@SearchMacro%@ y", {}, "x  y"},
      {"x @@EmptyRem%@ y", {{"EmptyRem", ""}}, "x  y"},
      // The same macro twice.
      {"@@sidclass%coalesce(a.idclass,0) in (0)@ union @@sidclass%coalesce(a.idclass,0) in (0)@",
       {{"SIDCLASS", "1=1"}}, "1=1 union 1=1"},
      // Inside quotes and comments nothing is a macro.
      {"select '@@a%b@' -- @@c%d@\n, @@e%f@ /* @@g%h@ */", {}, "select '@@a%b@' -- @@c%d@\n, f /* @@g%h@ */"},
      // No percent sign: empty default.
      {"a @@M@ b", {}, "a  b"},
  };
  for (auto& c : cases) EXPECT_EQ(Expand(c.text, c.values), c.expected) << c.text;
  auto macros = FindMacros("@@sidclass%x@ @@Filter%@ @@SIDCLASS%x@");
  ASSERT_EQ(macros.size(), 2u);
  EXPECT_EQ(macros[0].name, "sidclass");
  EXPECT_EQ(macros[0].defaultText, "x");
  EXPECT_EQ(macros[1].name, "Filter");
}

TEST(Params, NamedMarkersBecomePositional) {
  struct Case {
    const char* text;
    const char* expected;
    const char* names;
  } cases[] = {
      {"select * from t where a=:A and b=?b", "select * from t where a=? and b=?", "A,b"},
      // Repeated names keep a marker each.
      {"where d=?IDDepot union all where d=?iddepot", "where d=? union all where d=?", "IDDepot,iddepot"},
      // :OLD_ names are parameters like any other.
      {"update t set a=:A where IDKEY = :OLD_IDKEY", "update t set a=? where IDKEY = ?", "A,OLD_IDKEY"},
      // Quoted literals (with doubled quotes), quoted names and comments are left alone.
      {"select ':x', 'it''s :y', \":z\" from t where a=:a -- :b\n and c=:c /* :d */",
       "select ':x', 'it''s :y', \":z\" from t where a=? -- :b\n and c=? /* :d */", "a,c"},
      {"select 'Место' from t where x=''", "select 'Место' from t where x=''", ""},
      // Time literals and other colons stay.
      {"select cast('10:30' as time), a from t", "select cast('10:30' as time), a from t", ""},
      // EXECUTE BLOCK: only the input declaration holds parameters; the body's :names are variables.
      {"EXECUTE BLOCK (CASHPLACE varchar(20) = ?CASHPLACE, IDDEPOT integer = ?IDDepot)\n"
       "RETURNS (idkey integer)\nAS\ndeclare variable x integer;\nbegin\n"
       "  select first 1 a.idkey from cashjornal a where upper(a.cashplace)=upper(:cashplace) into :idkey;\n"
       "  suspend;\nend",
       "EXECUTE BLOCK (CASHPLACE varchar(20) = ?, IDDEPOT integer = ?)\n"
       "RETURNS (idkey integer)\nAS\ndeclare variable x integer;\nbegin\n"
       "  select first 1 a.idkey from cashjornal a where upper(a.cashplace)=upper(:cashplace) into :idkey;\n"
       "  suspend;\nend",
       "CASHPLACE,IDDepot"},
      {"  /* lead */ execute block (i int = :I) as begin if (:i > 0) then exit; end",
       "  /* lead */ execute block (i int = ?) as begin if (:i > 0) then exit; end", "I"},
      {"execute block as declare x int; begin x = 1; end", "execute block as declare x int; begin x = 1; end", ""},
  };
  for (auto& c : cases) {
    Parsed p = ParseParams(c.text);
    EXPECT_EQ(p.text, c.expected) << c.text;
    EXPECT_EQ(Join(p.params), c.names) << c.text;
  }
  EXPECT_EQ(Join(DistinctNames({"IDKey", "idkey", "X", "x", "Y"})), "IDKey,X,Y");
}

TEST(Params, UpdateKeepsOnlyChosenAssignments) {
  std::string sql = "UPDATE INVOICE03 SET IDPARAM = :IDPARAM, USERNAME = :USERNAME,\n"
                    " SALEAMOUNT = coalesce(:SALEAMOUNT, 0), LASTUPDATE = current_timestamp\n"
                    "WHERE IDKEY = :OLD_IDKEY";
  auto keepOnly = [&](std::set<std::string> names) {
    return KeepAssignments(sql, [&](std::string_view p) { return names.count(std::string(p)) > 0; });
  };
  EXPECT_EQ(keepOnly({"USERNAME"}),
            "UPDATE INVOICE03 SET USERNAME = :USERNAME, LASTUPDATE = current_timestamp\nWHERE IDKEY = :OLD_IDKEY");
  EXPECT_EQ(keepOnly({"SALEAMOUNT", "IDPARAM"}),
            "UPDATE INVOICE03 SET IDPARAM = :IDPARAM,\n SALEAMOUNT = coalesce(:SALEAMOUNT, 0), LASTUPDATE = "
            "current_timestamp\nWHERE IDKEY = :OLD_IDKEY");
  std::string noLiteral = "update t set a=:A where k=:OLD_K";
  EXPECT_EQ(KeepAssignments(noLiteral, [](std::string_view) { return false; }), "");
  EXPECT_EQ(KeepAssignments("delete from t where k=:OLD_K", [](std::string_view) { return false; }),
            "delete from t where k=:OLD_K");
}
