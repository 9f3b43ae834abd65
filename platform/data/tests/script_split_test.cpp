/*
 * Checks that SplitScript cuts a script into statements at the terminator only outside strings,
 * quoted names, comments and q-strings, follows set term changes, and reports the line each
 * statement starts on. A table-driven test covers the texts, and separate tests cover line numbers
 * and refusal of unterminated input.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/data/dbcreate.h"

using fbdata::dbcreate::SplitScript;

namespace {

// Keeps only the text of each split statement, so a case can list its expected output as plain
// strings.
std::vector<std::string> Texts(const std::string& script) {
  std::vector<std::string> out;
  for (const auto& s : SplitScript(script)) out.push_back(s.text);
  return out;
}

// One table row: a name shown by SCOPED_TRACE on failure, the input script and the exact
// statements expected.
struct SplitCase {
  const char* name;
  const char* script;
  std::vector<std::string> statements;
};

}  // namespace

// Expected texts lack their terminator, surrounding blanks and leading comments, while comments
// inside a statement stay verbatim.
TEST(SplitScript, Cases) {
  const SplitCase cases[] = {
      {"plain", "create table A (X integer);\ninsert into A values (1);",
       {"create table A (X integer)", "insert into A values (1)"}},
      {"no final terminator", "select 1 from rdb$database", {"select 1 from rdb$database"}},
      {"blank statements dropped", ";;  ;\n select 1 from t ; ;", {"select 1 from t"}},
      {"semicolon in a string", "insert into T values ('a;b', 'it''s; ok');",
       {"insert into T values ('a;b', 'it''s; ok')"}},
      {"semicolon in a quoted name", "create table \"A;B\" (\"x\"\"; y\" integer);",
       {"create table \"A;B\" (\"x\"\"; y\" integer)"}},
      {"semicolon in a line comment", "select 1 -- not here;\nfrom t;", {"select 1 -- not here;\nfrom t"}},
      {"semicolon in a block comment", "select /* a; b */ 1 from t;", {"select /* a; b */ 1 from t"}},
      {"leading comments are not part of the statement", "-- first;\n/* second; */\n  insert into t values (1);",
       {"insert into t values (1)"}},
      {"q-string", "insert into t values (q'{a;'b}');", {"insert into t values (q'{a;'b}')"}},
      {"comment marks inside a string", "insert into t values ('-- x; /* y');", {"insert into t values ('-- x; /* y')"}},
      {"set term around a procedure",
       "set term ^ ;\n"
       "create procedure P as\nbegin\n  insert into t values (';');\n  exit;\nend^\n"
       "set term ; ^\n"
       "commit;",
       {"create procedure P as\nbegin\n  insert into t values (';');\n  exit;\nend", "commit"}},
      {"set term in other case, with a two-character terminator",
       "SET TERM !! ;\nexecute block as begin end !!\nSet Term ;!!\nselect 1 from t;",
       {"execute block as begin end", "select 1 from t"}},
      {"cyrillic text", "insert into t values ('Місце; №5');", {"insert into t values ('Місце; №5')"}},
      {"identifier ending in q is not a q-string", "select aq'x' from t;", {"select aq'x' from t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Texts(c.script), c.statements);
  }
}

TEST(SplitScript, LineNumbersPointAtTheStatement) {
  auto st = SplitScript("-- header\n\ncreate table A (X integer);\n/* c\n c */ insert into A\nvalues (1);\n");
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].line, 3);
  EXPECT_EQ(st[1].line, 5);
}

TEST(SplitScript, UnterminatedPartsAreRefused) {
  // Each script leaves a string, block comment, quoted name or q-string open at the end of input,
  // and splitting must throw instead of returning a partial statement.
  for (const char* script : {"insert into t values ('abc);", "select 1 /* no end", "select \"x from t;",
                             "insert into t values (q'{abc);"}) {
    SCOPED_TRACE(script);
    EXPECT_THROW(SplitScript(script), std::invalid_argument);
  }
}
