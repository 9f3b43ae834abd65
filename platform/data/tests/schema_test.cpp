// The back-office schema and the demo venue as the server's statements rely on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/data/testdb.h"
#include "platform/data/tests/fbtest_util.h"

namespace testdb = fbdata::testdb;
using fbtest::Connection;

namespace {

std::vector<std::string> Column(Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  for (auto& row : c.Query(sql)) out.push_back(row[0].value_or("<null>"));
  return out;
}

std::set<int> IntSet(Connection& c, const std::string& sql) {
  std::set<int> out;
  for (auto& row : c.Query(sql)) out.insert(std::stoi(row[0].value()));
  return out;
}

}  // namespace

TEST(Schema, TestDatabaseIsDialect3Win1251WithoutForcedWrites) {
  Connection c(testdb::Path());
  auto row = c.Query("select mon$sql_dialect, mon$forced_writes, mon$page_size from mon$database")[0];
  EXPECT_EQ(row[0], "3");
  EXPECT_EQ(row[1], "0");
  EXPECT_EQ(row[2], "8192");
  EXPECT_EQ(c.Value("select trim(rdb$character_set_name) from rdb$database"), "WIN1251");
  // Texts went in through UTF-8 and are stored as WIN1251: the same text reads back either way.
  EXPECT_EQ(c.Value("select text from company where idkey = 1"), "Кафе «Смачна хата»");
  Connection w(testdb::Path(), {"user_name=SYSDBA", "lc_ctype=WIN1251"});
  EXPECT_EQ(w.Value("select text from depot where idkey = 2"), "\xD1\xEA\xEB\xE0\xE4");  // "Склад" in WIN1251
}

TEST(Schema, GetAllChildModes) {
  Connection c(testdb::Path());
  struct Case {
    int key, mode;
    std::set<int> groups;
  };
  std::set<int> all = IntSet(c, "select idkey from commoditytree");
  const Case cases[] = {
      {100, 0, {100, 110, 120, 130, 140, 150}},  // the group and everything below it
      {100, 1, {100, 110, 120, 130, 140, 150}},
      {110, 0, {110}},
      {500, 1, {500, 510, 520}},
      {-1, 0, {}},  // the order screen's "no group yet"
      {0, 1, {}},
      {-1, 2, all},  // text search: the whole tree whatever the key
      {120, 2, all},
      {120, 3, {120, 100}},  // the group and its ancestors up to the root
      {100, 3, {100}},
      {999, 3, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "key " << k.key << " mode " << k.mode);
    EXPECT_EQ(IntSet(c, "select idcommoditytree from sp_getallchild(" + std::to_string(k.key) + ", " +
                            std::to_string(k.mode) + ")"),
              k.groups);
  }
}

TEST(Schema, QuickRemainder) {
  Connection c(testdb::Path());
  auto rows = c.Query(
      "select idcommodity, iddepot, costprice, saleprice, usebydate, idcolor, barcode, param1, param2, quantity "
      "from sp_quick_remainder(1, 67, current_date, null) order by idcommodity");
  std::vector<std::string> items;
  for (auto& r : rows) items.push_back(*r[0]);
  // every goods item with movements in depot 1; 5007 has none there
  EXPECT_EQ(items, (std::vector<std::string>{"5001", "5002", "5003", "5004", "5005", "5006", "5008"}));
  auto& milk = rows[0];
  EXPECT_EQ(milk[1], "1");
  EXPECT_EQ(milk[2], "32.500");
  EXPECT_EQ(milk[3], "41.000");  // depot 1 sells at SALEPRICES
  EXPECT_EQ(milk[4], std::nullopt);
  EXPECT_EQ(milk[5], "0");
  EXPECT_EQ(milk[6], "4820000000017");
  EXPECT_EQ(milk[7], std::nullopt);
  EXPECT_EQ(milk[8], std::nullopt);
  EXPECT_EQ(milk[9], "16.000000");  // 20 received, 4 sold two days ago

  // depot 2 sells at SALEPRICES1; a date before the sale leaves it out; before everything, nothing
  EXPECT_EQ(c.Value("select saleprice from sp_quick_remainder(2, 67, current_date, 0) where idcommodity = 5001"),
            "39.000");
  EXPECT_EQ(c.Value("select quantity from sp_quick_remainder(1, 67, current_date - 3, null) where idcommodity = 5001"),
            "20.000000");
  EXPECT_TRUE(c.Query("select * from sp_quick_remainder(1, 67, current_date - 31, null)").empty());
  EXPECT_TRUE(c.Query("select * from sp_quick_remainder(99, 67, current_date, null)").empty());
}

TEST(Schema, RateFull) {
  Connection c(testdb::Path());
  const char* cols = "rateamount, rateamountsale, rateamount1, rateamount2, rateamount3, rateamount4, rateamount5";
  struct Case {
    const char* args;
    std::optional<std::string> rate;
  };
  const Case cases[] = {
      {"'UAH', 'UAH', current_date, 1", "1.00000"},
      {"'UAH', ' uah', current_date, 1", "1.00000"},
      {"null, 'UAH', current_date, 1", "1.00000"},
      {"'UAH', null, null, null", "1.00000"},
      {"'USD', 'UAH', current_date, 1", std::nullopt},  // no rate is kept for that pair
      {"'UAH', 'EUR', current_date, 1", std::nullopt},  // nor the other way round
      {"'EUR', 'UAH', current_date, 2", std::nullopt},  // the rates are company 1's
      {"'EUR', 'UAH', current_date - 8, 1", std::nullopt},  // before the first rate
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    auto rows = c.Query(std::string("select ") + cols + " from sp_get_rate_full(" + k.args + ")");
    ASSERT_EQ(rows.size(), 1u);
    for (auto& v : rows[0]) EXPECT_EQ(v, k.rate);
  }
  // The latest rate on or before the date; the sale rate apart
  struct Rate {
    const char* args;
    const char* rate;
    const char* sale;
  };
  const Rate rates[] = {{"'EUR', 'UAH', current_date, 1", "45.20000", "45.70000"},
                        {"' eur', 'uah', current_date + 30, 1", "45.20000", "45.70000"},
                        {"'EUR', 'UAH', current_date - 1, 1", "44.10000", "44.60000"},
                        {"'EUR', 'UAH', null, 1", "45.20000", "45.70000"}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.args);
    auto rows = c.Query(std::string("select rateamount, rateamountsale, rateamount5 from sp_get_rate_full(") + r.args +
                        ")");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], r.rate);
    EXPECT_EQ(rows[0][1], r.sale);
    EXPECT_EQ(rows[0][2], r.rate);
  }
  // As the receipt's goods search joins it
  EXPECT_EQ(c.Value("select round(a.deliveryprice * r.rateamount, 3) from commodity a "
                    "left join sp_get_rate_full(a.idcurrency, 'UAH', current_date, 1) r on 0=0 where a.idkey = 5001"),
            "32.50000000");
  EXPECT_EQ(c.Value("select round(a.deliveryprice * r.rateamount, 3) from commodity a "
                    "left join sp_get_rate_full(a.idcurrency, 'UAH', current_date, 1) r on 0=0 where a.idkey = 5009"),
            "565.00000000");
}

TEST(Schema, GeneratorsDomainsAndException) {
  Connection c(testdb::Path());
  // keys drawn from now on never meet a demo key
  EXPECT_GT(std::stoi(c.Value("select next value for documentgen from rdb$database")), 10000);
  EXPECT_GT(std::stoi(c.Value("select gen_id(globalgen, 1) from rdb$database")), 10000);
  auto row = c.Query(
      "execute block returns (a pd_amount, b pd_int, c pd_smallint) as "
      "begin a = 2.5; b = 100000; c = -1; suspend; end")[0];
  EXPECT_EQ(row[0], "2.50");
  EXPECT_EQ(row[1], "100000");
  EXPECT_EQ(row[2], "-1");
  try {
    c.Query("execute block as begin exception zvk_error; end");
    FAIL() << "no exception";
  } catch (const fbdata::engine::EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("ZVK_ERROR"), std::string::npos) << e.what();
  }
}

TEST(Schema, BillRowLockFailsAtOnceAndWritesNothingElse) {
  Connection c(testdb::Path());
  // Only before-insert triggers (type 1) on the bill's table: nothing acts on the lock's update.
  EXPECT_EQ(c.Value("select count(*) from rdb$triggers where rdb$relation_name = 'INVOICE03' and rdb$trigger_type <> 1"),
            "0");
  std::string before = c.Value("select lastupdate || '|' || saleamount from invoice03 where idkey = 2001");

  Connection a(testdb::Path()), b(testdb::Path());
  a.Start();
  a.Query("Update Invoice03  set IDKey=IDKey where IDKey=2001");
  b.Start();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(b.Query("update invoice03 set xf_print1 = 0 where idkey = 2001"), fbdata::engine::EngineError);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  // reads and other rows are not held
  EXPECT_EQ(b.Value("select idkey from invoice03 where idkey = 2001"), "2001");
  b.Query("update invoice03 set xf_print1 = 0 where idkey = 2002");
  b.Rollback();
  a.Rollback();
  EXPECT_EQ(c.Value("select lastupdate || '|' || saleamount from invoice03 where idkey = 2001"), before);
}

TEST(Schema, NewBillsAndLinesGetTheirFlagsAndTheKitchenQuantity) {
  Connection c(testdb::Path());
  c.Start();
  c.Query("insert into INVOICE03 (IDKEY, IDPARENT, IDSAVE, XF_PRINT1) values (7001, 7001, 0, null)");
  c.Query("insert into INVOICE03 (IDKEY, IDPARENT, IDSAVE, XF_PRINT1) values (7002, 7002, 0, 1)");
  c.Query("insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, QUANTITYFACTOR, QUANTITYFROM, XF_PRINT) "
          "values (7003, 7001, 1201, 2, null, null)");
  c.Query("insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, QUANTITYFACTOR, XF_PRINT) values (7004, 7001, 1201, 1, 1)");
  EXPECT_EQ(c.Value("select XF_PRINT1 from INVOICE03 where IDKEY = 7001"), "0");
  EXPECT_EQ(c.Value("select XF_PRINT1 from INVOICE03 where IDKEY = 7002"), "1");
  EXPECT_EQ(c.Value("select XF_PRINT from DEALERSHIP03 where IDKEY = 7003"), "0");
  EXPECT_EQ(c.Value("select XF_PRINT from DEALERSHIP03 where IDKEY = 7004"), "1");
  EXPECT_EQ(c.Value("select cast(QUANTITYFROM as integer) from DEALERSHIP03 where IDKEY = 7003"), "2");
  // Changed in the line editor: the kitchen reads the new quantity.
  c.Query("update DEALERSHIP03 set QUANTITYFACTOR = 3 where IDKEY = 7003");
  EXPECT_EQ(c.Value("select cast(QUANTITYFROM as integer) from DEALERSHIP03 where IDKEY = 7003"), "3");
  // An update that leaves XF_PRINT1 null keeps it null: the defaults are for new rows only.
  c.Query("update INVOICE03 set XF_PRINT1 = null where IDKEY = 7002");
  c.Query("update INVOICE03 set SALEAMOUNT = 5 where IDKEY = 7002");
  EXPECT_EQ(c.Value("select coalesce(XF_PRINT1, -9) from INVOICE03 where IDKEY = 7002"), "-9");
  c.Rollback();
}

TEST(Schema, DemoShiftIsTheLatestAndOpenToday) {
  Connection c(testdb::Path());
  // what the shift check looks at: the latest shift of the place (any case) and depot
  auto row = c.Query(
      "select first 1 a.idkey, a.iddateopen - current_date, a.iddateclose from cashjornal a "
      "where a.iddepot = 1 and upper(a.cashplace) = upper('kassa 1') order by a.idkey desc")[0];
  EXPECT_EQ(row[0], "1001");
  EXPECT_EQ(row[1], "0");
  EXPECT_EQ(row[2], std::nullopt);
  EXPECT_EQ(c.Value("select count(*) from depot"), "2");
  EXPECT_EQ(c.Value("select op16 from company where idkey = 1"), "1");
}

TEST(Schema, DemoUsersAndRights) {
  Connection c(testdb::Path());
  auto rows = c.Query(
      "select idpassword, text, idactive, usertype, cast(privilagelist as varchar(4000)) from userprivilage "
      "order by idkey");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][3], "1");                       // every right
  EXPECT_EQ(rows[4][2], "-1");                      // blocked
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rows[i][2], "0");  // the rights check re-reads only idactive=0 rows
  for (size_t i = 1; i < rows.size(); ++i) {
    std::string list = rows[i][4].value();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.substr(list.size() - 2), "\r\n") << "the last key ends too";
    // every key of the list is followed by a carriage return
    size_t pos = 0;
    while (pos < list.size()) {
      size_t end = list.find('\n', pos);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(list[end - 1], '\r');
      pos = end + 1;
    }
  }
  std::string waiter = rows[1][4].value();
  EXPECT_NE(waiter.find("zvkresource.qel_res_kassazvkresource.qel_res_mw_sale\r"), std::string::npos);
  EXPECT_NE(waiter.find("zvkresource.zvk_cash_List\r"), std::string::npos);
  EXPECT_EQ(waiter.find("NOTOWNERTABLE"), std::string::npos);
  // the login's last-four rule finds each demo user by a four-digit password alone
  for (const char* pass : {"9999", "1111", "2222", "3333", "4444"})
    EXPECT_EQ(c.Value(std::string("select count(*) from userprivilage a where a.idpassword='") + pass +
                      "' or substring(a.idpassword from iif(CHAR_LENGTH(a.idpassword)>3,CHAR_LENGTH(a.idpassword)-3,1) "
                      "for 4)='" + pass + "'"),
              "1")
        << pass;
}

TEST(Schema, DemoFront) {
  Connection c(testdb::Path());
  // halls of the demo cash place: the VIP hall is hidden from it
  EXPECT_EQ(IntSet(c, "select a.idkey from xf_tables a where a.idkey=a.idparent and a.idactive=0 and not exists("
                      "select gr2.idkey from xf_menu_pos gr2 where gr2.idmasterkey=a.idkey and "
                      "gr2.cashplace=upper('kassa 1'))"),
            (std::set<int>{10, 20}));
  EXPECT_EQ(IntSet(c, "select places from xf_tables where idparent = 10 and idkey <> idparent and idactive = 0"),
            (std::set<int>{0, 1, 2, 4, 6}));
  // a table with two open bills on two chairs in the open shift
  EXPECT_EQ(Column(c, "select xf_chair || ':' || saleamount from invoice03 where idcashjornal = 1001 and xf_table = 13 "
                      "and idsave = 0 and saleamount > 0 order by xf_chair"),
            (std::vector<std::string>{"1:385.00", "2:285.00"}));
  // bill totals agree with their live lines
  EXPECT_EQ(c.Value("select count(*) from invoice03 inv where inv.saleamount <> (select sum(round(d.salepricedoc * "
                    "d.quantity, 2)) from dealership03 d where d.idinvoice03 = inv.idkey and d.isgo <> 2)"),
            "0");
  // a reservation of today that the hall map shows now
  EXPECT_EQ(c.Value("select count(*) from xf_reservation s where s.idtable = 12 and s.idcancel=0 and "
                    "s.iddate=current_date and dateadd (s.idlock minute to s.iddate + s.idtime)>=current_timestamp"),
            "1");
  // menu of "Салати": the stopped item is left out
  EXPECT_EQ(IntSet(c, "select a.idkey from commodity a inner join sp_getallchild(110, 0) g on "
                      "a.idcommoditytree = g.idcommoditytree where a.idclass=1 and coalesce(a.XF_STOP,0)=0 and "
                      "a.idactive=0"),
            (std::set<int>{1101, 1102}));
  EXPECT_EQ(c.Value("select lockdiscount from commodity where idkey = 1102"), "0");
  // an every-day schedule gives its own price now
  EXPECT_EQ(c.Value("select me.saleprice from xf_menu_except me where me.id_xf_menu_list = 1204 and "
                    "me.id_xf_menu_schedule = (select first 1 qw.idkey from xf_menu_schedule qw where qw.idactive = 0 "
                    "and decode(extract(weekday from current_date), 0, qw.day7, 1, qw.day1, 2, qw.day2, 3, qw.day3, "
                    "4, qw.day4, 5, qw.day5, qw.day6) = -1 and "
                    "coalesce(qw.idtimestart1,current_time)<=current_time and "
                    "coalesce(qw.idtimeend1,current_time)>=current_time)"),
            "89.000");
  // kitchen printers of the demo terminal
  EXPECT_EQ(Column(c, "select cp.printername from xf_depot_term cp inner join commoditytree a on a.idkey=cp.iddepot "
                      "and a.idclass=1 and trim(cp.printername)<>'' and Upper(cp.terminalname)=Upper('kassa 1') "
                      "order by 1"),
            (std::vector<std::string>{"bar", "kitchen"}));
}

TEST(Schema, DemoGoodsAndCards) {
  Connection c(testdb::Path());
  // a weight label 29 00123 ... finds code "123"; an additional barcode finds its goods
  EXPECT_EQ(c.Value("select a.idkey from commodity a where a.code1 = '123'"), "5003");
  EXPECT_EQ(c.Value("select a.idkey from commodity a where exists(select p.idcommodity from COMMODITY_BARCODE p "
                    "where p.idcommodity=a.idkey and p.barcode ='4820000000024')"),
            "5001");
  EXPECT_EQ(c.Value("select count(*) from supplier where isreal = 1"), "2");
  // cards under discount groups; the first valid card
  EXPECT_EQ(Column(c, "select b.iddiscountno || ':' || c.discount from discountcard b inner join discountcard c "
                      "on c.idkey=b.idparent where b.idkey<>b.idparent order by b.idkey"),
            (std::vector<std::string>{"1001:5.00", "2001:10.00", "3001:0.00", "1002:5.00"}));
  EXPECT_EQ(c.Value("Select first 1 idkey from discountcard where idkey<>idparent and ISVALID=0 order by idkey"), "11");
}
