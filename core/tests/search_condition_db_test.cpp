// The search condition against the real goods tables: typed text, however hostile, reaches the
// engine only inside a quoted literal, so every entry runs without an error and finds exactly the
// goods its plain meaning names.
#include <gtest/gtest.h>

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/common.h"
#include "platform/data/database.h"
#include "platform/data/dataset.h"
#include "platform/data/query.h"
#include "platform/data/testdb.h"
#include "platform/rtl/sysutils.h"

namespace {

using fbdata::TpFIBDatabase;
using fbdata::TpFIBDataSet;
using fbdata::TpFIBQuery;
using fbdata::TpFIBTransaction;

// The goods query of the stock search, reduced to the parts the condition meets: the macro follows
// a join condition on the goods table with alias A.
const char kGoodsSQL[] =
    "select A.IDKEY from Commodity A "
    "inner join CommodityTree CT on CT.IDKey=A.IDCommodityTree "
    "and @@sidclass%coalesce(a.idclass,0) in (0)@ @@SearchMacro%@ order by A.IDKEY";

struct Goods {
  int key;
  std::string code1, text, barcode;
  std::vector<std::string> extraBarcodes;
};

// Names that hold what an attack would type, so that a correct search has something to find.
struct NewGoods {
  int key;
  const char* text;
};
const NewGoods kHostileNames[] = {
    {9001, "O'Neil whisky"},
    {9002, "Line -- dash"},
    {9003, "Star /* not a comment */"},
    {9004, "Semi;colon"},
    {9005, "Back\\slash"},
    {9006, "Juice 100% and under_score"},
    {9007, "Кава «Арабіка» ґ'ї"},
    {9008, "Tab\there"},
};
// A NUL cannot be written inside an SQL literal at all; this name is stored through a parameter.
const std::string kNulName("Nul\0byte", 8);
constexpr int kNulKey = 9009;

// Upper-casing of every letter, as the engine's case-insensitive "containing" does it.
std::string Fold(std::string_view s) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
    rtl::AppendUtf8(out, cp);
    i += len;
  }
  return out;
}

class SearchConditionDb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new TpFIBDatabase;
    read_ = new TpFIBTransaction;
    write_ = new TpFIBTransaction;
    db_->DBName = fbdata::testdb::Path();
    db_->DBParams = fbdata::testdb::Params();
    read_->DefaultDatabase = db_;
    read_->TRParams = TpFIBTransaction::ReadParams();
    write_->DefaultDatabase = db_;
    write_->TRParams = TpFIBTransaction::WriteParams();
    db_->DefaultTransaction = read_;
    db_->DefaultUpdateTransaction = write_;
    db_->Open();

    TpFIBQuery ins("ins");
    ins.Database = db_;
    ins.Transaction = write_;
    ins.SQL = "insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, CODE1, TEXT) "
              "values (?IDKEY, 510, 0, 0, ?CODE1, ?TEXT)";
    for (const NewGoods& g : kHostileNames) {
      ins.ParamByName("IDKEY").AsInteger = g.key;
      ins.ParamByName("CODE1").AsString = std::to_string(g.key);
      ins.ParamByName("TEXT").AsString = g.text;
      ins.ExecQuery();
    }
    ins.ParamByName("IDKEY").AsInteger = kNulKey;
    ins.ParamByName("CODE1").AsString = std::to_string(kNulKey);
    ins.ParamByName("TEXT").AsString = kNulName;
    ins.ExecQuery();
    write_->Commit();
  }
  static void TearDownTestSuite() {
    db_->Close();
    delete write_;
    delete read_;
    delete db_;
  }

  // Every goods row the search can see, with its barcodes.
  static std::vector<Goods> AllGoods() {
    std::vector<Goods> goods;
    TpFIBQuery q("all");
    q.Database = db_;
    q.SQL = "select a.IDKEY, a.CODE1, a.TEXT, a.BARCODE from Commodity a "
            "inner join CommodityTree CT on CT.IDKey=a.IDCommodityTree "
            "where coalesce(a.idclass,0) in (0) order by a.IDKEY";
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
      goods.push_back({q.FN("IDKEY").AsInteger, q.FN("CODE1").AsString, q.FN("TEXT").AsString,
                       q.FN("BARCODE").AsString, {}});
    }
    q.Close();
    TpFIBQuery b("barcodes");
    b.Database = db_;
    b.SQL = "select IDCOMMODITY, BARCODE from COMMODITY_BARCODE";
    for (b.ExecQuery(); !b.Eof(); b.Next()) {
      for (Goods& g : goods) {
        if (g.key == b.FN("IDCOMMODITY").AsInteger) g.extraBarcodes.push_back(b.FN("BARCODE").AsString);
      }
    }
    b.Close();
    return goods;
  }

  // What the typed text plainly asks for, worked out without SQL.
  static std::set<int> Expected(const std::string& text) {
    std::set<int> keys;
    for (const Goods& g : AllGoods()) {
      bool hit;
      if (IsWeightBarcode(text)) {
        hit = g.code1 == WeightBarcodeCode(text);
      } else if (IsDigitsOnly(text)) {
        hit = g.code1 == text || g.barcode == text ||
              std::find(g.extraBarcodes.begin(), g.extraBarcodes.end(), text) != g.extraBarcodes.end();
      } else {
        hit = Fold(g.text).find(Fold(text)) != std::string::npos;
      }
      if (hit) keys.insert(g.key);
    }
    return keys;
  }

  // The goods dataset opened with the condition, as the search forms open it.
  static std::set<int> Found(const std::string& condition) {
    TpFIBDataSet ds("ItemsSearch");
    ds.Database = db_;
    ds.SelectSQL = kGoodsSQL;
    ds.ParamByName("SearchMacro").AsString = condition;
    ds.Open();
    std::set<int> keys;
    for (ds.First(); !ds.Eof(); ds.Next()) keys.insert(ds.FN("IDKEY").AsInteger);
    ds.Close();
    return keys;
  }

  static int GoodsCount() { return db_->QueryValue("select count(*) from COMMODITY").AsInteger(); }

  static TpFIBDatabase* db_;
  static TpFIBTransaction* read_;
  static TpFIBTransaction* write_;
};

TpFIBDatabase* SearchConditionDb::db_ = nullptr;
TpFIBTransaction* SearchConditionDb::read_ = nullptr;
TpFIBTransaction* SearchConditionDb::write_ = nullptr;

TEST_F(SearchConditionDb, HostileEntriesFindWhatTheySay) {
  const int countBefore = GoodsCount();
  const std::string entries[] = {
      "O'Neil", "o'neil", "'", "''", "' or '1'='1", "x' or 1=1 --", "' or ''='",
      "--", "-- ", "/*", "*/", "/* */", ";", "; drop table COMMODITY",
      "'; delete from COMMODITY; --", "'); delete from COMMODITY_BARCODE where ('1'='1",
      "\\", "\\'", "Back\\slash", "\\' or 1=1 --",
      "Кава", "кава", "АРАБІКА", "ґ'ї", "Ґ'Ї", "«Арабіка»", "молоко", "Сир",
      std::string(200, 'a'), std::string(200, '\''), std::string(200, '7'), std::string(100, '\'') + "x",
      "mil\x01k", "Tab\there", "tab\tHERE", "a\x1b[0mb", "\r\n' or 1=1\r\n", "x\x7fy",
      ":IDKEY", "?IDKEY", ":OLD_IDKEY", "@@SearchMacro%x@", "@@sidclass%1=1@", "@@x",
      "%%", "100%", "r_s", "r%s", "_",
      "5001", "4820000000017", "4820000000024", "4820000000086", "00123", "29001234",
      "2900123000000", "2900124999999", "29abcdefghijk", "5001' or '1'='1", "5001;",
      std::string("mi\0lk", 5), std::string("x\0' or 1=1 --", 13), std::string("l\0b", 3),
      std::string("a\0\0b", 4),
  };
  for (const std::string& raw : entries) {
    const std::string text = rtl::Trim(raw);  // as the search forms pass it
    const std::string condition = BuildSearchCondition(text);
    std::set<int> found;
    try {
      found = Found(condition);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "entry [" << raw << "] condition [" << condition << "]: " << e.what();
      continue;
    }
    EXPECT_EQ(found, Expected(text)) << "entry [" << raw << "] condition [" << condition << "]";
  }
  EXPECT_EQ(GoodsCount(), countBefore);
}

// Anchors for the oracle above: the searches find the rows they are meant to, not merely the
// same rows as a second reading of the same rules.
TEST_F(SearchConditionDb, KnownGoods) {
  struct Case {
    std::string text;
    std::set<int> expected;
  };
  const Case cases[] = {
      {"O'Neil", {9001}},
      {"Line --", {9002}},
      {"/* not", {9003}},
      {"Semi;", {9004}},
      {"Back\\slash", {9005}},
      {"ґ'ї", {9007}},
      {"x' or 1=1 --", {}},
      {"'; delete from COMMODITY; --", {}},
      {"2900123000000", {5003}},  // a weight label finds code 123, not 00123
      {"00123", {5005}},
      {"29001234", {5008}},       // eight digits: an ordinary barcode
      {"4820000000086", {5006}},  // an additional barcode
      {std::string("l\0b", 3), {kNulKey}},
      {std::string("mi\0lk", 5), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(BuildSearchCondition(c.text)), c.expected) << c.text;
  }
  const std::set<int> milk = Found(BuildSearchCondition("молоко"));
  EXPECT_TRUE(milk.count(5001)) << "a Cyrillic name is found without regard to case";
}

}  // namespace
