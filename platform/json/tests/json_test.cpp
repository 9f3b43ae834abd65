#include <gtest/gtest.h>

#include "platform/json/json.h"

TEST(JsonWriter, TerminalLayout) {
  jsonmodel::Object o;
  o.Add("method", "PingDevice").Add("step", 0);
  EXPECT_EQ(o.Write(), "{\r\n  \"method\":\"PingDevice\",\r\n  \"step\":0\r\n}");

  jsonmodel::Object nested;
  nested.Add("a", "1").Add("inner", jsonmodel::Object().Add("b", -5).Add("c", jsonmodel::Object())).Add("d", "x");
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
  };
  for (const auto& c : cases) {
    jsonmodel::ReadResult r = jsonmodel::Read(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    if (c.status == jsonmodel::ReadStatus::Complete) {
      EXPECT_EQ(r.end, c.end) << c.text;
    }
  }
}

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
