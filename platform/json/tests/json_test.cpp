/*
 * Tests the JSON layer through its public calls: the writer's layout and escaping, Read taking one
 * value from the front of a text, member look-ups and their conversions, the nesting limit, Parse
 * of a whole text with its lone-surrogate repair, and FrontScan fed in pieces. Most tests walk a
 * table of cases and name the failing input in the message, so each case stands on its own. The
 * Parse cases start from a non-null json, so a passing test shows that anything but Complete
 * leaves the target null.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

TEST(JsonWriter, TerminalLayout) {
  jsonmodel::Object o;
  o.Add("method", "PingDevice").Add("step", 0);
  // CR LF ends every line but the last, members indent two blanks, no blank follows ":", and an
  // integer is written bare while a string is quoted.
  EXPECT_EQ(o.Write(), "{\r\n  \"method\":\"PingDevice\",\r\n  \"step\":0\r\n}");

  jsonmodel::Object nested;
  // Add returns the object itself, so the Adds chain; the inner objects are built as temporaries
  // and passed by value.
  nested.Add("a", "1").Add("inner", jsonmodel::Object().Add("b", -5).Add("c", jsonmodel::Object())).Add("d", "x");
  // The inner object's members indent four blanks and its "}" two, its own level; the empty "c"
  // writes inline as "{}".
  EXPECT_EQ(nested.Write(),
            "{\r\n  \"a\":\"1\",\r\n  \"inner\":{\r\n    \"b\":-5,\r\n    \"c\":{}\r\n  },\r\n  \"d\":\"x\"\r\n}");
  EXPECT_EQ(jsonmodel::Object().Write(), "{}");

  struct {
    std::string in, out;
  } strings[] = {
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"a/b", "\"a\\/b\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x01\x1F\0", 3), "\"\\u0001\\u001F\\u0000\""},
      {"їé", "\"їé\""},
  };
  for (const auto& s : strings) EXPECT_EQ(jsonmodel::Quote(s.in), s.out) << s.in;
}

// Read skips bytes 0 to 32, then stops right after one value, and end counts from the start of the
// text, skipped bytes included. For example, four skipped bytes plus the seven-byte object give
// 11. "12 {" and "12{}" end at 2, since a blank or a bracket ends the number. A duplicate key is
// Invalid even in the cut text "{"a":true,"a":", because no continuation can mend it. The 47-byte
// case shows keys differing in case, and one key in separate objects, are allowed.
TEST(JsonReader, OneValueFromTheFront) {
  struct {
    std::string text;
    jsonmodel::ReadStatus status;
    size_t end;
  } cases[] = {
      {"{\"a\":1}", jsonmodel::ReadStatus::Complete, 7},
      {std::string("\0\r\n {\"a\":1}\0\r\n", 14), jsonmodel::ReadStatus::Complete, 11},
      {"{\"a\":1}{\"b\":2}", jsonmodel::ReadStatus::Complete, 7},
      {"[1] x", jsonmodel::ReadStatus::Complete, 3},
      {"\"x\"", jsonmodel::ReadStatus::Complete, 3},
      {"12 {", jsonmodel::ReadStatus::Complete, 2},
      {"12{}", jsonmodel::ReadStatus::Complete, 2},
      {"{\"a\":", jsonmodel::ReadStatus::Incomplete, 0},
      {"{\"a\":\"te", jsonmodel::ReadStatus::Incomplete, 0},
      {"", jsonmodel::ReadStatus::Incomplete, 0},
      {std::string("\0 \r\n", 4), jsonmodel::ReadStatus::Incomplete, 0},
      {"garbage{", jsonmodel::ReadStatus::Invalid, 0},
      {"{\"a\" 1}", jsonmodel::ReadStatus::Invalid, 0},
      {"{\"a\":\"\xEF\xBF\xBD\"}", jsonmodel::ReadStatus::Complete, 11},
      {"{\"a\":\"\xD0\"}", jsonmodel::ReadStatus::Invalid, 0},
      // A key twice in one object, at any depth, even before the text is whole.
      {"{\"a\":1,\"a\":1}", jsonmodel::ReadStatus::Invalid, 0},
      {"{\"o\":[{\"a\":1,\"b\":2,\"a\":3}]}", jsonmodel::ReadStatus::Invalid, 0},
      {"{\"a\":true,\"a\":", jsonmodel::ReadStatus::Invalid, 0},
      {"{\"a\":1,\"A\":2,\"o\":{\"a\":3},\"l\":[{\"a\":4},{\"a\":5}]}", jsonmodel::ReadStatus::Complete, 47},
  };
  for (const auto& c : cases) {
    jsonmodel::ReadResult r = jsonmodel::Read(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    // end only has a meaning for a Complete read.
    if (c.status == jsonmodel::ReadStatus::Complete) {
      EXPECT_EQ(r.end, c.end) << c.text;
    }
  }
}

// A null member is present for Has but gives empty text and no integer. An object member also
// gives empty text, and Member on a string gives a null value whose look-ups are empty. "False"
// reads false because letter case is ignored, 12 reads true and 0 false, and 2.5 and "1x" have no
// integer reading.
TEST(JsonReader, MemberLookUps) {
  jsonmodel::ReadResult r = jsonmodel::Read(
      "{\"s\":\"text\",\"u\":\"\\u0417\\u0432\",\"t\":true,\"f\":\"False\",\"n\":12,\"neg\":\"-3\",\"fl\":2.5,"
      "\"z\":null,\"o\":{\"x\":\"1\"},\"bad\":\"1x\",\"zero\":0}");
  ASSERT_EQ(r.status, jsonmodel::ReadStatus::Complete);
  const jsonmodel::Value& v = r.value;
  EXPECT_TRUE(v.IsObject());
  EXPECT_EQ(v.Text("s"), "text");
  EXPECT_EQ(v.Text("u"), "Зв");
  EXPECT_EQ(v.Text("t"), "true");
  EXPECT_EQ(v.Text("n"), "12");
  EXPECT_EQ(v.Text("fl"), "2.5");
  EXPECT_EQ(v.Text("z"), "");
  EXPECT_EQ(v.Text("missing"), "");
  EXPECT_EQ(v.Text("o"), "");
  EXPECT_EQ(v.Member("o").Text("x"), "1");
  EXPECT_EQ(v.Member("s").Text("x"), "");
  EXPECT_TRUE(v.Has("z"));
  EXPECT_FALSE(v.Has("missing"));

  EXPECT_EQ(v.Bool("t"), true);
  EXPECT_EQ(v.Bool("f"), false);
  EXPECT_EQ(v.Bool("n"), true);
  EXPECT_EQ(v.Bool("zero"), false);
  EXPECT_EQ(v.Bool("s"), std::nullopt);
  EXPECT_EQ(v.Bool("missing"), std::nullopt);

  EXPECT_EQ(v.Int("n"), 12);
  EXPECT_EQ(v.Int("neg"), -3);
  EXPECT_EQ(v.Int("bad"), std::nullopt);
  EXPECT_EQ(v.Int("fl"), std::nullopt);
  EXPECT_EQ(v.Int("z"), std::nullopt);
}

namespace {

// Even levels open "[" and odd levels open {"a":, then they close in reverse, so 3 levels give
// [{"a":[1]}].
std::string Nested(size_t levels, const std::string& inner = "1") {
  std::string s;
  s.reserve(levels * 2 + inner.size());
  for (size_t i = 0; i < levels; ++i) s += i % 2 ? "{\"a\":" : "[";
  s += inner;
  for (size_t i = levels; i-- > 0;) s += i % 2 ? "}" : "]";
  return s;
}

}  // namespace

// The limit is exact: 64 levels read, 65 are refused, and so are the far deeper texts, each of
// which Parse must judge just as Read does.
TEST(JsonReader, RefusesNestingDeeperThanTheLimitBeforeBuildingIt) {
  struct {
    size_t levels;
    jsonmodel::ReadStatus status;
  } cases[] = {
      {1, jsonmodel::ReadStatus::Complete},
      {64, jsonmodel::ReadStatus::Complete},
      {65, jsonmodel::ReadStatus::TooDeep},
      {100000, jsonmodel::ReadStatus::TooDeep},
      {1000000, jsonmodel::ReadStatus::TooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    const std::string text = Nested(c.levels);
    jsonmodel::ReadResult r = jsonmodel::Read(text);
    EXPECT_EQ(r.status, c.status);
    nlohmann::json j;
    EXPECT_EQ(jsonmodel::Parse(text, j), c.status);
    if (c.status == jsonmodel::ReadStatus::Complete) {
      EXPECT_EQ(r.end, text.size());
      // The deepest value the reader gives may be copied, compared and written.
      jsonmodel::Value copy = r.value;
      copy = r.value;
      nlohmann::json again = j;
      EXPECT_EQ(again, j);
      EXPECT_EQ(again.dump().size(), text.size());
    } else {
      EXPECT_TRUE(r.value.IsNull());
      EXPECT_TRUE(j.is_null());
    }
    // Cut off before its end, a text too deep is refused all the same: more cannot mend it.
    EXPECT_EQ(jsonmodel::Read(std::string_view(text).substr(0, text.find('1'))).status,
              c.status == jsonmodel::ReadStatus::TooDeep ? jsonmodel::ReadStatus::TooDeep
                                                          : jsonmodel::ReadStatus::Incomplete);
  }
  // Deep inside a string it is only text.
  EXPECT_EQ(jsonmodel::Read("[\"" + std::string(1000, '[') + "\"]").status, jsonmodel::ReadStatus::Complete);
}

// Parse, unlike Read, refuses anything after the value but blanks, whether a second value or other
// text. A leading NUL is refused too, although Read would skip it, and a number beyond the range
// of a double is Invalid.
TEST(JsonReader, ParseTakesAWholeText) {
  struct {
    std::string text;
    jsonmodel::ReadStatus status;
  } cases[] = {
      {" {\"a\":[1,2]} \r\n", jsonmodel::ReadStatus::Complete},
      {"{\"a\":1}{}", jsonmodel::ReadStatus::Invalid},
      {"{\"a\":1} x", jsonmodel::ReadStatus::Invalid},
      {"{\"a\":", jsonmodel::ReadStatus::Incomplete},
      {"", jsonmodel::ReadStatus::Incomplete},
      {std::string("\0{}", 3), jsonmodel::ReadStatus::Invalid},
      {"{\"a\":\"\xD0\"}", jsonmodel::ReadStatus::Invalid},
      {"1e999", jsonmodel::ReadStatus::Invalid},
  };
  for (const auto& c : cases) {
    // Starting non-null lets the check below see that Parse reset the target.
    nlohmann::json j = "left over";
    EXPECT_EQ(jsonmodel::Parse(c.text, j), c.status) << c.text;
    if (c.status != jsonmodel::ReadStatus::Complete) {
      EXPECT_TRUE(j.is_null()) << c.text;
    }
  }
  nlohmann::json j;
  // Unlike Read, Parse takes a duplicate key and keeps its last value ("k":2). The largest 64-bit
  // unsigned integer comes through intact.
  ASSERT_EQ(jsonmodel::Parse("{\"k\":1,\"k\":2,\"o\":{\"x\":[true,null,\"s\",-1.5,18446744073709551615]}}", j),
            jsonmodel::ReadStatus::Complete);
  EXPECT_EQ(j, nlohmann::json::parse("{\"k\":2,\"o\":{\"x\":[true,null,\"s\",-1.5,18446744073709551615]}}"));
}

// Half an emoji left in a field (a surrogate without its partner) reads as U+FFFD in a browser's
// request; the rest of the text, escapes that look alike included, reads as written. A terminal's
// reply is read as written: such a reply stays refused.
TEST(JsonReader, ALoneSurrogateEscapeInARequestReadsAsTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string pizza = "\xF0\x9F\x8D\x95";
  struct {
    std::string text;
    std::string value;
  } cases[] = {
      {R"("\ud83c")", fffd},
      {R"("\uDC00")", fffd},
      {R"("a\udf55b")", "a" + fffd + "b"},
      {R"("\ud83c\udf55")", pizza},
      {R"("\ud83c\ud83c\udf55")", fffd + pizza},
      {R"("\udf55\ud83c")", fffd + fffd},
      {R"("\ud83c\n")", fffd + "\n"},
      {R"("\ud83c\u0041")", fffd + "A"},
      {R"("\\ud83c")", R"(\ud83c)"},
      {R"("\\\ud83c")", "\\" + fffd},
  };
  for (const auto& c : cases) {
    nlohmann::json j;
    ASSERT_EQ(jsonmodel::Parse(c.text, j), jsonmodel::ReadStatus::Complete) << c.text;
    EXPECT_EQ(j, c.value) << c.text;
  }

  nlohmann::json body;
  // A lone surrogate inside a realistic request body is repaired, and the other fields read as
  // written.
  ASSERT_EQ(jsonmodel::Parse(R"({"sid":"s","seq":9,"values":[{"id":"c12","v":"піца \ud83c"}],)"
                             R"("event":{"id":"c14","kind":"click","args":{}}})",
                             body),
            jsonmodel::ReadStatus::Complete);
  EXPECT_EQ(body["values"][0]["v"], "піца " + fffd);
  EXPECT_EQ(body["event"]["kind"], "click");
  // What is wrong for another reason stays refused, and a cut text is no whole one.
  EXPECT_EQ(jsonmodel::Parse(R"({"a":"\ud83c\uZZZZ"})", body), jsonmodel::ReadStatus::Invalid);
  EXPECT_EQ(jsonmodel::Parse(R"({"a":"\ud83c)", body), jsonmodel::ReadStatus::Incomplete);

  // Read gets no repair, so the same escape in a terminal's reply makes the text Invalid.
  EXPECT_EQ(jsonmodel::Read(R"({"a":"\ud83c"})").status, jsonmodel::ReadStatus::Invalid);
}

// State carries from one Feed to the next. "12" then "34" has not ended because more digits could
// follow, while "34," ends it. Sixty-four '[' are within the limit and the sixty-fifth sets
// TooDeep. Brackets inside a string are never counted. Reset after each case must give a fresh
// scanner.
TEST(JsonReader, FrontScanTellsWhenAValueMayHaveEnded) {
  struct {
    std::vector<std::string> pieces;
    bool ended;
    bool tooDeep;
  } cases[] = {
      {{"{\"a\":", "[1,{}]", "}"}, true, false},
      {{"{\"a\":\"}]\\\"", "\"}"}, true, false},  // brackets and an escaped quote inside a string
      {{"{\"a\":\"x\\", "\"}"}, false, false},      // the escape spans the pieces
      {{std::string("\0\r\n ", 4), "[[", "]"}, false, false},
      {{" \"str", "ing\" "}, true, false},
      {{"12", "34"}, false, false},
      {{"12", "34,"}, true, false},
      {{"tru", "e "}, true, false},
      {{std::string(64, '['), "1"}, false, false},
      {{std::string(64, '['), "["}, false, true},
      {{"[\"" + std::string(100, '[') + "\""}, false, false},
  };
  for (const auto& c : cases) {
    jsonmodel::FrontScan s;
    std::string all;
    for (const auto& p : c.pieces) {
      s.Feed(p);
      all += p;
    }
    EXPECT_EQ(s.MayHaveEnded(), c.ended) << all;
    EXPECT_EQ(s.TooDeep(), c.tooDeep) << all;
    s.Reset();
    EXPECT_FALSE(s.MayHaveEnded());
    EXPECT_FALSE(s.TooDeep());
  }
}
