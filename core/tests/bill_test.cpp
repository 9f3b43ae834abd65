// The bill datasets, the rules of the dataset event handler and the bill lock, on the test
// database, with several sessions: each session module lives on a thread of its own, as the
// web layer runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <set>
#include <sstream>
#include <thread>

#include "core/appfiles.h"
#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/dbcreate.h"
#include "platform/data/enginesteps.h"
#include "platform/data/fib.h"
#include "platform/data/testdb.h"

namespace fs = std::filesystem;
using fbdata::TpFIBDataSet;
using fbdata::Variant;

namespace {

using Db = TestDb;

const char* const kByTable = " and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";
const char* const kByKey = " and inv.IDKey=:IDBill and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";


using Session = SessionThread;

// What the order entry screen does: open the bill of a table and chair (or a given bill).
void OpenBill(TUniMainModule& m, int table, int chair, int key = -3) {
  m.Doctitle.Close();
  m.Doctitle.ParamByName("HowOpen").AsString = key == -3 ? kByTable : kByKey;
  if (key != -3) m.Doctitle.ParamByName("IDBill").AsInteger = key;
  m.Doctitle.ParamByName("xf_table").AsInteger = table;
  m.Doctitle.ParamByName("xf_chair").AsInteger = chair;
  m.Doctitle.ParamByName("idCashjornal").Value = m.xc_cashjornal.FieldByName("idkey").Value;
  m.Doctitle.Open();
  m.DocInside.Close();
  m.DocInside.Open();
}

// What the hall map does with a table as a whole: the lock probe, then the open.
void ProbeAndOpen(TUniMainModule& m, int table) {
  m.CheckLockBill(-3, table, -1);
  OpenBill(m, table, -1);
}

struct Line {
  int item = 1201;
  double price = 120;
  Variant expect = Variant();  // null: the item's price
  Variant factor = Variant(1);
  Variant box = Variant(1);
  Variant lock = Variant();
  Variant discount = Variant();
  int color = 0;
};

// What the menu does for a tapped item: a new line filled from it, posted.
void AddLine(TUniMainModule& m, const Line& l) {
  TpFIBDataSet& d = m.DocInside;
  d.Append();
  d.FieldByName("IDCOMMODITY").AsInteger = l.item;
  d.FieldByName("SALEPRICE").AsFloat = l.price;
  d.FieldByName("SALEPRICEEXPECT").Value = l.expect.IsNull() ? Variant(l.price) : l.expect;
  d.FieldByName("SALEPRICEDOC").AsFloat = l.price;
  d.FieldByName("QUANTITYFACTOR").Value = l.factor;
  d.FieldByName("QUANTITYBOX").Value = l.box;
  d.FieldByName("LOCKDISCOUNT").Value = l.lock;
  d.FieldByName("SALEPRICEDISCOUNT").Value = l.discount;
  d.FieldByName("IDCOLOR").AsInteger = l.color;
  d.FieldByName("ISGO").AsInteger = 0;
  d.FieldByName("XF_PRINT").AsInteger = 0;
  d.FieldByName("IDSCHEME").AsInteger = 0;
  d.FieldByName("QUANTITYBACK").AsInteger = 0;
  d.Post();
}

double LiveSum(Db& db, int bill) {
  return db
      .Value("select coalesce(sum(SALEPRICEDOC*QUANTITY),0) from DEALERSHIP03 where ISGO<>2 and IDINVOICE03=" +
             std::to_string(bill))
      .AsFloat();
}

class BillTest : public SessionTest {
 protected:
  void SetUp() override {
    PlaceInTestFolder();
    WriteIni(fbdata::testdb::Path());
  }
  void WriteIni(const std::string& db, const std::string& codePage = "WIN1251") {
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << db << "\nCodePage=" << codePage
                                       << "\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=1\n";
  }
};

}  // namespace

TEST(BillRound, TiesGoToTheEvenNeighbour) {
  struct {
    long double value;
    int digit;
    long double want;
  } cases[] = {{0.125L, -2, 0.12L}, {0.375L, -2, 0.38L}, {0.0625L, -3, 0.062L}, {0.5025L, -2, 0.50L},
               {9.5475L, -2, 9.55L}, {-0.125L, -2, -0.12L}, {1.0L / 3, -3, 0.333L}};
  for (const auto& c : cases)
    EXPECT_NEAR(static_cast<double>(TUniMainModule::RoundTo(c.value, c.digit)), static_cast<double>(c.want), 1e-12)
        << static_cast<double>(c.value) << " at " << c.digit;
}

// The line rule decides what is posted; the server then reprices the line by the bill's
// discount (no card: every line but a new one of a never-discounted item).
TEST_F(BillTest, LineRuleAndServerRepricing) {
  struct Case {
    const char* name;
    double billDiscount;
    Line line;
    double quantity;            // posted
    Variant postedDiscount;     // posted SALEPRICEDISCOUNT
    double postedPrice;         // posted SALEPRICEDOC
    double postedExpect;        // posted SALEPRICEEXPECT
    double storedPrice;         // after the server's repricing
  } cases[] = {
      {"factor over box", 0, {1201, 120, {}, Variant(1), Variant(3)}, 0.333, Variant(), 120, 120, 120},
      {"tiny quantity becomes 1", 0, {1201, 120, {}, Variant(0.0004), Variant(1)}, 1, Variant(), 120, 120, 120},
      {"no factor", 0, {1201, 120, {}, Variant(), Variant(2)}, 1, Variant(), 120, 120, 120},
      {"box 0", 0, {1201, 120, {}, Variant(2), Variant(0)}, 1, Variant(), 120, 120, 120},
      {"list price 0 takes the item price", 0, {2101, 45, Variant(0)}, 1, Variant(), 45, 45, 45},
      {"bill discount 5 %", 5, {1201, 10.05, {}, Variant(1), Variant(1), Variant()}, 1, Variant(5), 9.55, 10.05, 9.55},
      {"lock 0: no discount, until the server", 5, {1102, 140, {}, Variant(1), Variant(1), Variant(0)}, 1, Variant(0),
       140, 140, 133},
      {"lock -1 keeps its own", 5, {2101, 45, {}, Variant(1), Variant(1), Variant(-1), Variant(3)}, 1, Variant(3),
       43.65, 45, 43.65},
      {"lock other takes the bill's", 5, {1201, 120, {}, Variant(1), Variant(1), Variant(7), Variant(3)}, 1,
       Variant(5), 114, 120, 114},
      {"no bill discount keeps the line's", 0, {1201, 120, {}, Variant(1), Variant(1), Variant(), Variant(3)}, 1,
       Variant(3), 116.4, 120, 120},
      {"half a cent rounds to even", 0, {1201, 0.125, {}, Variant(1), Variant(1), Variant(), Variant(0)}, 1,
       Variant(0), 0.12, 0.125, 0.13},
      // 30 % of 1.05 is exactly 0.315, a tie that goes to 0.32 (a binary 0.31499999... went to 0.31).
      {"an exact half of the discount rounds to even", 0, {2101, 1.05, {}, Variant(1), Variant(1), Variant(-1),
       Variant(30)}, 1, Variant(30), 0.73, 1.05, 0.73},
  };
  Session s;
  Db db;
  int table = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++table;
    s([&](TUniMainModule& m) {
      OpenBill(m, table, -1);
      if (c.billDiscount != 0) {
        m.Doctitle.Edit();
        m.Doctitle.FieldByName("INVOICEDISCOUNT").AsFloat = c.billDiscount;
        m.Doctitle.Post();
      }
      Variant quantity, discount, price, expect, amount;
      m.DocInside.AfterPost = [&](TpFIBDataSet& d) {
        quantity = d.FieldByName("QUANTITY").Value;
        discount = d.FieldByName("SALEPRICEDISCOUNT").Value;
        price = d.FieldByName("SALEPRICEDOC").Value;
        expect = d.FieldByName("SALEPRICEEXPECT").Value;
        amount = d.FieldByName("SALEAMOUNT").Value;
      };
      AddLine(m, c.line);
      m.DocInside.AfterPost = nullptr;
      EXPECT_NEAR(quantity.AsFloat(), c.quantity, 1e-9);
      EXPECT_EQ(discount.IsNull(), c.postedDiscount.IsNull());
      EXPECT_NEAR(discount.AsFloat(), c.postedDiscount.AsFloat(), 1e-9);
      EXPECT_NEAR(price.AsFloat(), c.postedPrice, 1e-9);
      EXPECT_NEAR(expect.AsFloat(), c.postedExpect, 1e-9);
      EXPECT_NEAR(amount.AsFloat(), std::round(c.postedPrice * c.quantity * 100) / 100, 1e-9);
      // The lines as the server left them, and the bill's total.
      ASSERT_EQ(m.DocInside.RecordCount(), 1);
      EXPECT_NEAR(m.DocInside.FieldByName("SALEPRICEDOC").AsFloat, c.storedPrice, 1e-9);
      int bill = m.Doctitle.FieldByName("IDKEY").AsInteger;
      EXPECT_NEAR(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, std::round(LiveSum(db, bill) * 100) / 100, 1e-9);
      EXPECT_NEAR(db.Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + std::to_string(bill)).AsFloat(),
                  m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, 1e-9);
    });
  }
}

TEST_F(BillTest, OpeningATableAndChair) {
  Db db;
  // A bill at table 801 with nothing ordered yet, another waiter's, from yesterday, with a card;
  // one at 802 with an amount.
  db.Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDCURRENCY, RATEAMOUNT, USERNAME, "
          "IDDEPOT, INVOICEDISCOUNT, IDDISCOUNTCARD, IDCASHJORNAL, SALEAMOUNT, IDSAVE, IDCLASS, XF_TABLE, XF_CHAIR) "
          "values (8001, 8001, 1, 1, current_date - 1, 'UAH', 1, 'Олег Бондар', 1, 5, 11, 1001, null, 0, 1, 801, 2)");
  db.Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDCURRENCY, RATEAMOUNT, USERNAME, "
          "IDDEPOT, INVOICEDISCOUNT, IDDISCOUNTCARD, IDCASHJORNAL, SALEAMOUNT, IDSAVE, IDCLASS, XF_TABLE, XF_CHAIR) "
          "values (8002, 8002, 1, 1, current_date - 1, 'UAH', 1, 'Олег Бондар', 1, 5, 11, 1001, 100, 0, 1, 802, -1)");
  db.Exec("insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, QUANTITYFACTOR, QUANTITYBOX, QUANTITY, "
          "SALEPRICE, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC, ISGO, XF_PRINT) "
          "values (8101, 8002, 1201, 1, 1, 1, 100, 100, 5, 95, 0, 0)");
  Session s;
  const double today = rtl::Date();
  s([&](TUniMainModule& m) {
    // No open bill at 800: a new one, committed inside the open.
    OpenBill(m, 800, 3);
    TpFIBDataSet& h = m.Doctitle;
    ASSERT_FALSE(h.IsEmpty());
    int key = h.FieldByName("IDKEY").AsInteger;
    EXPECT_GE(key, 10000);
    EXPECT_EQ(h.FieldByName("IDPARENT").AsInteger, key);
    EXPECT_EQ(h.FieldByName("IDSAVE").AsInteger, 0);
    EXPECT_EQ(h.FieldByName("USERNAME").AsString, "Ганна Коваль");
    EXPECT_EQ(h.FieldByName("IDDATE").AsDateTime, today);
    EXPECT_EQ(h.FieldByName("IDCURRENCY").AsString, "UAH");
    EXPECT_EQ(h.FieldByName("IDCOMPANY").AsInteger, 1);
    EXPECT_EQ(h.FieldByName("IDDEPOT").AsInteger, 1);
    EXPECT_EQ(h.FieldByName("IDCASHJORNAL").AsInteger, 1001);
    EXPECT_EQ(h.FieldByName("XF_TABLE").AsInteger, 800);
    EXPECT_EQ(h.FieldByName("XF_CHAIR").AsInteger, 3);
    EXPECT_EQ(h.FieldByName("IDCLASS").AsInteger, 1);
    EXPECT_EQ(h.FieldByName("RATEAMOUNT").AsFloat, 1.0);
    EXPECT_TRUE(h.FieldByName("IDREPL").IsNull);
    EXPECT_EQ(h.FieldByName("DEPOTTEXT").AsString, "Зал кафе");  // re-read after the total
    EXPECT_EQ(db.Value("select count(*) from INVOICE03 where IDSAVE=0 and XF_TABLE=800 and XF_CHAIR=3").AsInteger(),
              1);
    // Opening it again finds the same bill.
    OpenBill(m, 800, 3);
    EXPECT_EQ(h.FieldByName("IDKEY").AsInteger, key);

    // Nothing ordered: the waiter takes the bill over; its payment type, discount and card reset.
    OpenBill(m, 801, 2);
    EXPECT_EQ(h.FieldByName("IDKEY").AsInteger, 8001);
    EXPECT_EQ(h.FieldByName("USERNAME").AsString, "Ганна Коваль");
    EXPECT_EQ(h.FieldByName("IDPARAM").AsInteger, 0);
    EXPECT_EQ(h.FieldByName("INVOICEDISCOUNT").AsFloat, 0.0);
    EXPECT_TRUE(h.FieldByName("IDDISCOUNTCARD").IsNull);
    EXPECT_EQ(h.FieldByName("IDDATE").AsDateTime, today);

    // An amount: owner, payment type and card stay; the date moves to today.
    OpenBill(m, 802, -1);
    EXPECT_EQ(h.FieldByName("IDKEY").AsInteger, 8002);
    EXPECT_EQ(h.FieldByName("USERNAME").AsString, "Олег Бондар");
    EXPECT_EQ(h.FieldByName("IDPARAM").AsInteger, 1);
    EXPECT_EQ(h.FieldByName("IDDISCOUNTCARD").AsInteger, 11);
    EXPECT_EQ(h.FieldByName("INVOICEDISCOUNT").AsFloat, 5.0);
    EXPECT_EQ(h.FieldByName("IDDATE").AsDateTime, today);
    EXPECT_EQ(h.FieldByName("SALEAMOUNT").AsFloat, 95.0);

    // By key: shown as it is, nothing written.
    db.Exec("update INVOICE03 set IDDATE=current_date-1 where IDKEY=8001");
    OpenBill(m, 801, 2, 8001);
    EXPECT_EQ(h.FieldByName("IDDATE").AsDateTime, today - 1);
  });
}

TEST_F(BillTest, LanguageOfTheHeaderAndOfOtherMembers) {
  Session s;
  s([&](TUniMainModule& m) {
    m.POSSetting->CurrentLang = 0;
    OpenBill(m, 13, 1);  // "Стіл 3", chair 1
    EXPECT_EQ(m.Doctitle.ParamByName("idlang").AsInteger, 0);
    EXPECT_EQ(m.Doctitle.FieldByName("PAYTEXT").AsString, "Наличные");
    // Opened by table, the bill is written and re-read: the re-read names table and chair as the
    // select does, with the blank between them.
    EXPECT_EQ(m.Doctitle.FieldByName("TABLENAME").AsString(), "Стіл 3 Место 1");
    OpenBill(m, 13, 1, 2001);
    EXPECT_EQ(m.Doctitle.FieldByName("TABLENAME").AsString(), "Стіл 3 Место 1");

    TpFIBDataSet other("other");
    other.Database = &m.webdatabase;
    other.Container = &m.DataSetsContainer1;
    other.SelectSQL = "select cast(:idlang as integer) as L from rdb$database";
    other.Open();
    EXPECT_EQ(other.FieldByName("L").AsInteger, 1);
    other.Close();
    m.POSSetting->CurrentLang = 3;
    other.Open();
    EXPECT_EQ(other.FieldByName("L").AsInteger, 3);
    OpenBill(m, 13, 1, 2001);
    EXPECT_EQ(m.Doctitle.FieldByName("PAYTEXT").AsString(), "Cash");
    EXPECT_EQ(m.Doctitle.FieldByName("TABLENAME").AsString(), "Стіл 3 Chair 1");
    // Hungarian over the default WIN1251 connection: the letters it lacks lose their accents.
    m.POSSetting->CurrentLang = 2;
    OpenBill(m, 13, 1, 2001);
    EXPECT_EQ(m.Doctitle.FieldByName("PAYTEXT").AsString(), "Keszpenz");
    EXPECT_EQ(m.Doctitle.FieldByName("TABLENAME").AsString(), "Стіл 3 Szek 1");
  });
  // A UTF8 connection carries them, but the WIN1251 database still cannot; a UTF8 database can.
  const std::string utf8 = fbdata::testdb::Folder() + "utf8.fdb";
  fbdata::dbcreate::CreateOptions options;
  options.forcedWrites = false;
  options.charset = "UTF8";
  fbdata::dbcreate::CreateMainDatabase(utf8, options);
  struct {
    std::string db;
    const char* pay;
    const char* table;
  } cases[] = {{fbdata::testdb::Path(), "Keszpenz", "Стіл 3 Szek 1"}, {utf8, "Készpénz", "Стіл 3 Szék 1"}};
  for (const auto& c : cases) {
    WriteIni(c.db, "UTF8");
    Session u;
    u([&](TUniMainModule& m) {
      m.POSSetting->CurrentLang = 2;
      OpenBill(m, 13, 1, 2001);
      EXPECT_EQ(m.Doctitle.FieldByName("PAYTEXT").AsString(), c.pay);
      EXPECT_EQ(m.Doctitle.FieldByName("TABLENAME").AsString(), c.table);
    });
  }
}

TEST_F(BillTest, CancelledLinesTotalsAndTerminalAmounts) {
  Session s;
  Db db;
  s([&](TUniMainModule& m) {
    OpenBill(m, 810, -1);
    const int bill = m.Doctitle.FieldByName("IDKEY").AsInteger;
    const std::string key = std::to_string(bill);
    AddLine(m, {1201, 120});                                      // colour 0
    AddLine(m, {2101, 45, {}, Variant(2), Variant(1), {}, {}, 3});  // colour 3, two
    EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, 210.0);
    m.BankSQL.ParamByName("idkey").AsInteger = bill;
    m.BankSQL.ParamByName("bankmacro").AsString = " and dea.idcolor in (3)";
    m.BankSQL.Open();
    EXPECT_EQ(m.BankSQL.FieldByName("amount").AsFloat, 90.0);
    m.BankSQL.Close();
    m.BankSQL.ParamByName("bankmacro").AsString = " and dea.idcolor in (5)";
    m.BankSQL.Open();
    EXPECT_TRUE(m.BankSQL.FieldByName("amount").IsNull);
    m.BankSQL.Close();

    // Deleting a line cancels it: the row stays, out of the lines, the total and the terminal's amount.
    m.DocInside.First();
    const int cancelled = m.DocInside.FieldByName("IDKEY").AsInteger;
    m.DocInside.Delete();
    EXPECT_EQ(db.Value("select ISGO from DEALERSHIP03 where IDKEY=" + std::to_string(cancelled)).AsInteger(), 2);
    EXPECT_EQ(m.DocInside.RecordCount(), 1);
    EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, 90.0);
    m.BankSQL.ParamByName("bankmacro").AsString = "";
    m.BankSQL.Open();
    EXPECT_EQ(m.BankSQL.FieldByName("amount").AsFloat, 90.0);
    m.BankSQL.Close();

    // Changing the list price of a saved line changes nothing stored.
    m.DocInside.Edit();
    m.DocInside.FieldByName("SALEPRICEEXPECT").AsFloat = 1;
    m.DocInside.Post();
    EXPECT_EQ(db.Value("select SALEPRICEEXPECT from DEALERSHIP03 where IDINVOICE03=" + key + " and ISGO=0").AsFloat(),
              45.0);

    // Every line cancelled: no total at all; a header post stores 0, which the total then replaces.
    m.DocInside.Delete();
    EXPECT_TRUE(m.Doctitle.FieldByName("SALEAMOUNT").IsNull);
    EXPECT_TRUE(db.Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + key).IsNull());
    Variant posted;
    m.Doctitle.AfterPost = [&](TpFIBDataSet&) {
      posted = db.Value("select coalesce(SALEAMOUNT, -1) from INVOICE03 where IDKEY=" + key);
    };
    m.Doctitle.Edit();
    m.Doctitle.FieldByName("BANKTEXT1").AsString = "";
    m.Doctitle.Post();
    m.Doctitle.AfterPost = nullptr;
    EXPECT_EQ(posted, Variant(0));
    EXPECT_EQ(m.Doctitle.FieldByName("BANKAMOUNT1").AsFloat, 0.0);
  });
}

TEST_F(BillTest, DisplayFieldsOfLinesSentToTheKitchen) {
  Session s;
  s([&](TUniMainModule& m) {
    OpenBill(m, 13, 1, 2001);
    struct {
      int key;
      const char* text;
      const char* priceqt;
      const char* amount;
    } want[] = {
        {2101, "<font color=\"#FF0000\">Борщ український</font>", "<font color=\"#FF0000\">120 X 1</font>",
         "<font color=\"#FF0000\">120</font>"},
        {2102, "<font color=\"#FF0000\">Вареники з картоплею</font>", "<font color=\"#FF0000\">110 X 2</font>",
         "<font color=\"#FF0000\">220</font>"},
        {2103, "Еспресо", "45 X 1", "45"},
    };
    ASSERT_EQ(m.DocInside.RecordCount(), 3);
    m.DocInside.First();
    for (const auto& w : want) {
      EXPECT_EQ(m.DocInside.FieldByName("IDKEY").AsInteger, w.key);
      EXPECT_EQ(m.DocInside.FieldByName("html_text").AsString(), w.text);
      EXPECT_EQ(m.DocInside.FieldByName("html_priceqt").AsString(), w.priceqt);
      EXPECT_EQ(m.DocInside.FieldByName("Html_amount").AsString(), w.amount);
      m.DocInside.Next();
    }
    EXPECT_EQ(m.DocInside.FieldByName("SALEPRICE").DisplayFormat, "###.##");
    EXPECT_EQ(m.DocInside.FieldByName("QUANTITYFACTOR").EditFormat, "###.###");
  });
  // A name typed in the back office shows as itself in the grids, never as markup.
  Db().Exec("update COMMODITY set TEXT='<b>Суп & \"хліб\"</b>' where IDKEY=(select IDCOMMODITY from DEALERSHIP03 where IDKEY=2103)");
  s([&](TUniMainModule& m) {
    OpenBill(m, 13, 1, 2001);
    m.DocInside.Last();
    EXPECT_EQ(m.DocInside.FieldByName("html_text").AsString(), "&lt;b&gt;Суп &amp; &quot;хліб&quot;&lt;/b&gt;");
  });
  Db().Exec("update COMMODITY set TEXT='Еспресо' where IDKEY=(select IDCOMMODITY from DEALERSHIP03 where IDKEY=2103)");
  s([&](TUniMainModule& m) {
    EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").DisplayFormat, "##0.00");
    EXPECT_EQ(m.Doctitle.FieldByName("LASTCREATE").DisplayFormat, "dd.mm.yyyy HH:mm");
  });
}

TEST_F(BillTest, CardDiscountsAndSavingOrCancellingABill) {
  Db db;
  // A card whose discount group is gone.
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, ISVALID) values (8901, 8900, '8901', 'Сирота', 0)");
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, ISVALID, IDDATE) "
          "values (8902, 2, '8902', 'Іменинник', 0, dateadd(-30 year to current_date))");
  Session s;
  s([&](TUniMainModule& m) {
    OpenBill(m, 820, -1);
    const std::string key = m.Doctitle.FieldByName("IDKEY").AsString;
    AddLine(m, {1201, 120});                                 // borshch: the VIP group's own 20 %
    AddLine(m, {2102, 60});                                  // cappuccino: the VIP group's fixed 50
    AddLine(m, {2101, 45, {}, Variant(1), Variant(1), Variant(-1)});  // never discounted
    AddLine(m, {1202, 110});
    auto prices = [&] {
      std::vector<double> out;
      for (m.DocInside.First(); !m.DocInside.Eof(); m.DocInside.Next())
        out.push_back(m.DocInside.FieldByName("SALEPRICEDOC").AsFloat);
      return out;
    };
    auto setCard = [&](Variant card) {
      m.Doctitle.Edit();
      m.Doctitle.FieldByName("IDDISCOUNTCARD").Value = card;
      m.Doctitle.Post();
    };
    // Card 1001: "Постійний гість", 5 %.
    setCard(Variant(11));
    EXPECT_EQ(m.Doctitle.FieldByName("INVOICEDISCOUNT").AsFloat, 5.0);
    EXPECT_EQ(prices(), (std::vector<double>{114, 57, 45, 104.5}));
    EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, 320.5);
    // A VIP card whose holder has a birthday today: 20 %, with the group's own terms for two items.
    setCard(Variant(8902));
    EXPECT_EQ(m.Doctitle.FieldByName("INVOICEDISCOUNT").AsFloat, 20.0);
    EXPECT_EQ(prices(), (std::vector<double>{96, 50, 45, 88}));
    // No discount group: no bill discount, and the lines keep their list price.
    setCard(Variant(8901));
    EXPECT_TRUE(m.Doctitle.FieldByName("INVOICEDISCOUNT").IsNull);
    EXPECT_EQ(prices(), (std::vector<double>{120, 60, 45, 110}));
    EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, 335.0);

    // Saving with the savings card: lines saved, the sale's bonus row written, the bill closed;
    // the header's refresh then finds nothing and leaves it empty.
    setCard(Variant(13));
    EXPECT_EQ(m.Doctitle.FieldByName("INVOICEDISCOUNT").AsFloat, 3.0) << "the turnover tier of 1500";
    const double total = m.Doctitle.FieldByName("SALEAMOUNT").AsFloat;
    m.SaveInvoice.ParamByName("idkey").AsString = key;
    m.SaveInvoice.ParamByName("idsavetype").AsInteger = 0;
    m.SaveInvoice.ParamByName("idminus").AsInteger = 0;
    m.SaveInvoice.ExecQuery();
    m.DocTr.Commit();
    EXPECT_EQ(db.Value("select IDSAVE from INVOICE03 where IDKEY=" + key).AsInteger(), -1);
    EXPECT_EQ(db.Value("select count(*) from DEALERSHIP03 where ISGO<>-1 and IDINVOICE03=" + key).AsInteger(), 0);
    EXPECT_EQ(db.Value("select AMOUNT from XF_BONUS where IDMASTERKEY=" + key).AsFloat(), total);
    EXPECT_EQ(db.Value("select DESCRIPTION from XF_BONUS where IDMASTERKEY=" + key).AsString(), "Бонуси  за продаж");
    EXPECT_NO_THROW(m.Doctitle.Refresh());
    EXPECT_TRUE(m.Doctitle.IsEmpty());
    EXPECT_FALSE(m.LockTransaction.Active());
  });

  // Cancelling: lines and bill cancelled, payments and the sale's bonus gone, the change's kept.
  db.Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDDEPOT, IDCASHJORNAL, SALEAMOUNT, IDSAVE, XF_TABLE, XF_CHAIR, "
          "IDDISCOUNTCARD) values (8201, 8201, 1, 1001, 50, 0, 821, -1, 13)");
  db.Exec("insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, QUANTITY, SALEPRICEDOC, ISGO) "
          "values (8202, 8201, 1201, 1, 50, -1)");
  db.Exec("insert into INVOICE03_PAY (IDKEY, IDINVOICE03, IDMASTERTYPE, AMOUNT) values (8203, 8201, 1, 50)");
  db.Exec("insert into XF_BONUS (IDKEY, IDMASTERKEY, AMOUNT, IDDISCOUNTCARD, BONUS) values (8204, 8201, 50, 13, 1)");
  db.Exec("insert into XF_BONUS (IDKEY, IDMASTERKEY, AMOUNT, IDDISCOUNTCARD, BONUS) values (8205, -8201, 5, 13, 5)");
  auto save = [&s](int key, int type) {
    return s([key, type](TUniMainModule& m) {
      m.SaveInvoice.ParamByName("idkey").AsInteger = key;
      m.SaveInvoice.ParamByName("idsavetype").AsInteger = type;
      m.SaveInvoice.ParamByName("idminus").AsInteger = 0;
      m.SaveInvoice.ExecQuery();
      const int changed = m.SaveInvoice.Eof() ? -1 : m.SaveInvoice.FieldByName("changed").AsInteger();
      m.DocTr.Commit();
      return changed;
    });
  };
  EXPECT_EQ(save(8201, 1), 1);
  EXPECT_EQ(db.Value("select IDSAVE from INVOICE03 where IDKEY=8201").AsInteger(), 2);
  EXPECT_EQ(db.Value("select ISGO from DEALERSHIP03 where IDKEY=8202").AsInteger(), 2);
  EXPECT_EQ(db.Value("select count(*) from INVOICE03_PAY where IDINVOICE03=8201").AsInteger(), 0);
  EXPECT_EQ(db.Value("select count(*) from XF_BONUS where IDMASTERKEY=8201").AsInteger(), 0);
  EXPECT_EQ(db.Value("select count(*) from XF_BONUS where IDMASTERKEY=-8201").AsInteger(), 1);

  // A bill already saved or cancelled (at the cash desk, by another device) is neither saved nor
  // cancelled again: nothing of it changes, and the block says it changed nothing.
  db.Exec("insert into INVOICE03 (IDKEY, IDPARENT, IDDEPOT, IDCASHJORNAL, SALEAMOUNT, IDSAVE, XF_TABLE, XF_CHAIR, "
          "IDDISCOUNTCARD) values (8211, 8211, 1, 1001, 50, -1, 822, -1, 13)");
  db.Exec("insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, QUANTITY, SALEPRICEDOC, ISGO) "
          "values (8212, 8211, 1201, 1, 50, 0)");
  db.Exec("insert into INVOICE03_PAY (IDKEY, IDINVOICE03, IDMASTERTYPE, AMOUNT) values (8213, 8211, 1, 50)");
  db.Exec("insert into XF_BONUS (IDKEY, IDMASTERKEY, AMOUNT, IDDISCOUNTCARD, BONUS) values (8214, 8211, 50, 13, 1)");
  struct Case {
    int bill, type, state;
  };
  for (const Case& c : {Case{8211, 1, -1}, Case{8211, 0, -1}, Case{8201, 1, 2}, Case{8201, 0, 2}}) {
    SCOPED_TRACE("bill " + std::to_string(c.bill) + ", save type " + std::to_string(c.type));
    const std::string lines = "select list(ISGO) from DEALERSHIP03 where IDINVOICE03=" + std::to_string(c.bill);
    const std::string before = db.Value(lines).AsString();
    const int bonuses = db.Value("select count(*) from XF_BONUS").AsInteger();
    EXPECT_EQ(save(c.bill, c.type), 0);
    EXPECT_EQ(db.Value("select IDSAVE from INVOICE03 where IDKEY=" + std::to_string(c.bill)).AsInteger(), c.state);
    EXPECT_EQ(db.Value(lines).AsString(), before);
    EXPECT_EQ(db.Value("select count(*) from XF_BONUS").AsInteger(), bonuses);
  }
  EXPECT_EQ(db.Value("select count(*) from INVOICE03_PAY where IDINVOICE03=8211").AsInteger(), 1);
}

// A card's turnover is the sum of its bonus rows: a new card has none, so no turnover tier applies
// to it, not even the first.
TEST_F(BillTest, ANewCardWithoutHistoryMeetsNoTurnoverTier) {
  Db db;
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, DISCOUNT, ISVALID, AMOUNT1, DISCOUNT1, "
          "AMOUNT2, DISCOUNT2) values (8910, 8910, null, 'Ступені', 0, 0, 1000, 4, 5000, 6)");
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, ISVALID) values (8911, 8910, '8911', 'Новий', 0)");
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, ISVALID) values (8912, 8910, '8912', 'Старий', 0)");
  db.Exec("insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, ISVALID) values (8913, 8910, '8913', 'Щедрий', 0)");
  db.Exec("insert into XF_BONUS (IDKEY, IDMASTERKEY, AMOUNT, IDDISCOUNTCARD, BONUS) values (8914, 8914, 300, 8912, 0)");
  db.Exec("insert into XF_BONUS (IDKEY, IDMASTERKEY, AMOUNT, IDDISCOUNTCARD, BONUS) values (8915, 8915, 2000, 8913, 0)");
  Session s;
  s([&](TUniMainModule& m) {
    OpenBill(m, 822, -1);
    AddLine(m, {1202, 100});
    for (auto [card, percent] : {std::pair{8911, 0.0}, std::pair{8912, 4.0}, std::pair{8913, 6.0}}) {
      m.Doctitle.Edit();
      m.Doctitle.FieldByName("IDDISCOUNTCARD").AsInteger = card;
      m.Doctitle.Post();
      EXPECT_EQ(m.Doctitle.FieldByName("INVOICEDISCOUNT").AsFloat, percent) << card;
      EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, 100 - percent) << card;
    }
  });
}

// The demo venue as its README tells it: bill 2003 keeps its 10 % card discount when it is opened and
// recomputed, the weighed dish's usual portion costs its menu price, and the chair list has its picture.
TEST_F(BillTest, TheDemoVenueBehavesAsDescribed) {
  Db db;
  Session s("2222");
  s([&](TUniMainModule& m) {
    const bool leapBirthday = rtl::FormatDateTime("dd/mm", rtl::Date()) == "29/02";
    OpenBill(m, 11, -1, 2003);
    ASSERT_FALSE(m.Doctitle.IsEmpty());
    m.UpdateDiscount();
    EXPECT_EQ(m.Doctitle.FieldByName("INVOICEDISCOUNT").AsFloat, leapBirthday ? 20.0 : 10.0);
    EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, leapBirthday ? 224.0 : 252.0);
    m.LockRecord(-1, true);

    OpenBill(m, 823, -1);
    AddLine(m, {1205, 187.5, {}, Variant(2.5), Variant(2.5)});  // as the menu gives the usual portion
    EXPECT_EQ(m.DocInside.FieldByName("QUANTITY").AsFloat, 1.0);
    EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, 187.5);
  });
  EXPECT_EQ(db.Value("select SALEPRICES from COMMODITY where IDKEY=1205").AsFloat(), 187.5);
  EXPECT_EQ(db.Value("select PROPERTYTEXT from COMMODITY where IDKEY=1205").AsString(), "250 г");
  EXPECT_EQ(db.Value("select substring(PICTURE from 2 for 3) from XF_COMMON_PIC where IDKEY=2").AsString(), "PNG");
}

TEST_F(BillTest, LockKeepsOtherSessionsOutWhileTheBillIsEdited) {
  auto a = std::make_unique<Session>();
  Session b;
  auto probe = [&b](int key, int table, int chair) {
    return b([=](TUniMainModule& m) { return m.CheckLockBill(key, table, chair); });
  };
  auto aLocked = [&a] { return (*a)([](TUniMainModule& m) { return m.LockTransaction.Active(); }); };

  // Before any probe the session cannot read the lock switch: its takes fail silently.
  (*a)([](TUniMainModule& m) { OpenBill(m, 13, 2); });
  EXPECT_FALSE(aLocked());

  ASSERT_TRUE((*a)([](TUniMainModule& m) { return m.CheckLockBill(-3, 13, 2); }));
  (*a)([](TUniMainModule& m) { OpenBill(m, 13, 2); });  // bill 2002
  EXPECT_TRUE(aLocked());
  const size_t logBefore = Log().size();
  EXPECT_FALSE(probe(-3, 13, 2));
  EXPECT_FALSE(probe(2002, 13, 2));
  EXPECT_GT(Log().size(), logBefore) << "the conflict is logged";
  EXPECT_TRUE(probe(-3, 13, 1)) << "another chair's bill";
  EXPECT_TRUE(probe(-3, 830, -1)) << "no open bill there";

  // A saves a line: the lock is let go for the write and held again after it.
  (*a)([](TUniMainModule& m) { AddLine(m, {1201, 120}); });
  EXPECT_TRUE(aLocked());
  EXPECT_FALSE(probe(-3, 13, 2));

  // A leaves the order screen: the bill is free, and stays free through A's later write
  // transactions (the main menu's shift check) although the header still shows it.
  (*a)([](TUniMainModule& m) { m.LockRecord(2002, true); });
  EXPECT_TRUE(probe(-3, 13, 2));
  (*a)([](TUniMainModule& m) { EXPECT_EQ(m.CheckCashJornal("IDCLOSE"), Variant(0)); });
  EXPECT_FALSE(aLocked());
  EXPECT_TRUE(probe(-3, 13, 2));

  // A's own take with no bill shown leaves it free.
  (*a)([](TUniMainModule& m) {
    m.Doctitle.Close();
    m.LockRecord(-1, false);
  });
  EXPECT_FALSE(aLocked());

  // Opened again: locked again, until A's session ends.
  (*a)([](TUniMainModule& m) { OpenBill(m, 13, 2); });
  EXPECT_TRUE(aLocked());
  EXPECT_FALSE(probe(-3, 13, 2));
  a.reset();
  EXPECT_TRUE(probe(-3, 13, 2));
}

// The database lock is let go while a session writes the bill's row itself; within this server
// the bill stays that session's all the same, until it leaves the bill or ends.
TEST_F(BillTest, TheBillStaysWithItsSessionWhileItWritesTheRow) {
  auto a = std::make_unique<Session>();
  Session b("2222");
  Db db;
  const int key = (*a)([](TUniMainModule& m) {
    m.CheckLockBill(-3, 870, -1);
    OpenBill(m, 870, -1);
    return m.Doctitle.FieldByName("IDKEY").AsInteger();
  });
  const std::string owner = "select USERNAME from INVOICE03 where IDKEY=" + std::to_string(key);
  ASSERT_EQ(db.Value(owner).AsString(), "Ганна Коваль");
  // A is writing: its database lock is let go, as the start of its write transactions does.
  (*a)([](TUniMainModule& m) {
    m.LockRecord(-1, true);
    EXPECT_FALSE(m.LockTransaction.Active());
  });
  const size_t logBefore = Log().size();
  EXPECT_FALSE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 870, -1); }));
  EXPECT_FALSE(b([key](TUniMainModule& m) { return m.CheckLockBill(key, 870, -1); }));
  EXPECT_NE(Log().find("is open on another device", logBefore), std::string::npos);
  // Opened without asking, the bill is neither taken over nor locked by B.
  b([](TUniMainModule& m) {
    OpenBill(m, 870, -1);
    EXPECT_FALSE(m.BillLockHeld());
    EXPECT_FALSE(m.LockTransaction.Active());
  });
  EXPECT_EQ(db.Value(owner).AsString(), "Ганна Коваль");
  // A's write ends: the lock is A's again.
  EXPECT_TRUE((*a)([](TUniMainModule& m) {
    m.LockRecord(-1, false);
    return m.BillLockHeld();
  }));
  // A shows another bill: the first is free for B.
  (*a)([](TUniMainModule& m) { OpenBill(m, 871, -1); });
  EXPECT_TRUE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 870, -1); }));
  EXPECT_FALSE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 871, -1); }));
  // A's session ends: so does its hold.
  (*a)([](TUniMainModule& m) { m.LockRecord(-1, true); });
  EXPECT_FALSE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 871, -1); }));
  a.reset();
  EXPECT_TRUE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 871, -1); }));
  EXPECT_TRUE(b([](TUniMainModule& m) {
    OpenBill(m, 871, -1);
    return m.BillLockHeld();
  }));
}

TEST_F(BillTest, WhetherTheLockIsReallyHeld) {
  Session a, b;
  auto held = [](Session& s) { return s([](TUniMainModule& m) { return m.BillLockHeld(); }); };
  EXPECT_FALSE(held(a)) << "no bill";
  a([](TUniMainModule& m) {
    m.CheckLockBill(-3, 14, 3);
    OpenBill(m, 14, 3);
  });
  EXPECT_TRUE(held(a));
  // B opens the same bill by key without asking: its take meets A's lock and fails quietly.
  const int key = a([](TUniMainModule& m) { return m.Doctitle.FieldByName("IDKEY").AsInteger(); });
  b([key](TUniMainModule& m) {
    m.CheckLockBill(-4, 0, 0);
    OpenBill(m, 14, 3, key);
  });
  EXPECT_FALSE(held(b));
  EXPECT_TRUE(held(a)) << "A still holds it";
  // A leaves the bill: the lock goes with it.
  a([key](TUniMainModule& m) { m.LockRecord(key, true); });
  EXPECT_FALSE(held(a));
}

TEST_F(BillTest, AWriteMeetingAHeldLockFailsAtOnce) {
  Session a, b;
  a([](TUniMainModule& m) {
    m.CheckLockBill(-3, 13, 1);
    OpenBill(m, 13, 1);  // bill 2001
    EXPECT_TRUE(m.LockTransaction.Active());
  });
  // B gets at the bill by key without asking (its own take fails quietly) and writes the header.
  auto write = b.Start([](TUniMainModule& m) {
    m.CheckLockBill(-4, 0, 0);
    OpenBill(m, 13, 1, 2001);
    bool locked = m.LockTransaction.Active();
    m.Doctitle.Edit();
    m.Doctitle.FieldByName("BANKTEXT1").AsString = "B";
    std::string error;
    try {
      m.Doctitle.Post();
    } catch (const std::exception& e) {
      error = e.what();
    }
    try {
      m.Doctitle.Cancel();  // the cancel's total update meets the lock too
    } catch (const std::exception&) {
    }
    return std::make_pair(locked, error);
  });
  ASSERT_EQ(write.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the write waits for the lock";
  auto [locked, error] = write.get();
  EXPECT_FALSE(locked);
  EXPECT_FALSE(error.empty());
  Db db;
  EXPECT_TRUE(db.Value("select BANKTEXT1 from INVOICE03 where IDKEY=2001").IsNull());
}

TEST_F(BillTest, NoLockWhenTheVenueSwitchesItOff) {
  const std::string path = fbdata::testdb::CreateExtra("nolock.fdb");
  Db(path).Exec("update COMPANY set OP16=0");
  WriteIni(path);
  Session a, b;
  a([](TUniMainModule& m) {
    EXPECT_TRUE(m.CheckLockBill(-3, 13, 1));
    OpenBill(m, 13, 1);
    AddLine(m, {1201, 120});
    EXPECT_FALSE(m.LockTransaction.Active());
  });
  EXPECT_TRUE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 13, 1); }));
  EXPECT_TRUE(b([](TUniMainModule& m) { return m.CheckLockBill(2001, 13, 1); }));
  EXPECT_TRUE(a([](TUniMainModule& m) { return m.BillLockHeld(); })) << "nothing to hold: as good as held";
}

// Two waiters adding and cancelling lines on two bills at once, while a third taps their tables.
TEST_F(BillTest, ParallelSessionsKeepEveryLineAndTotal) {
  Session a, b, c;
  Db db;
  struct Tally {
    int bill = 0;
    int posted = 0;
    int live = 0;
    std::string error;
  };
  auto work = [](Session& s, int table) {
    return s.Start([table](TUniMainModule& m) {
      Tally t;
      try {
        m.CheckLockBill(-3, table, -1);
        OpenBill(m, table, -1);
        t.bill = m.Doctitle.FieldByName("IDKEY").AsInteger;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
          AddLine(m, {i % 2 ? 1201 : 2102, i % 2 ? 120.0 : 60.0, {}, Variant(1 + i % 3), Variant(1)});
          ++t.posted;
          ++t.live;
          if (i % 4 == 3) {
            m.DocInside.First();
            m.DocInside.Delete();
            --t.live;
          }
        }
      } catch (const std::exception& e) {
        t.error = e.what();
      }
      return t;
    });
  };
  auto fa = work(a, 840);
  auto fb = work(b, 841);
  std::atomic<bool> done{false};
  auto fc = c.Start([&done](TUniMainModule& m) {
    int probes = 0;
    while (!done) {
      m.CheckLockBill(-3, 840 + probes % 2, -1);
      ++probes;
    }
    return probes;
  });
  Tally ta = fa.get(), tb = fb.get();
  done = true;
  EXPECT_GT(fc.get(), 0);
  for (const Tally* t : {&ta, &tb}) {
    SCOPED_TRACE(t->bill);
    EXPECT_EQ(t->error, "");
    EXPECT_GT(t->posted, 10);
    const std::string key = std::to_string(t->bill);
    EXPECT_EQ(db.Value("select count(*) from DEALERSHIP03 where IDINVOICE03=" + key).AsInteger(), t->posted);
    EXPECT_EQ(db.Value("select count(*) from DEALERSHIP03 where ISGO<>2 and IDINVOICE03=" + key).AsInteger(), t->live);
    EXPECT_NEAR(db.Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + key).AsFloat(), LiveSum(db, t->bill), 0.005);
  }
  EXPECT_NEAR(a([](TUniMainModule& m) { return m.Doctitle.FieldByName("SALEAMOUNT").AsFloat(); }), LiveSum(db, ta.bill),
              0.005);
  // A probe that meets a session's take of its own lock makes that take fail: the next write
  // of the session takes it again.
  for (Session* s : {&a, &b}) (*s)([](TUniMainModule& m) { AddLine(m, {1201, 120}); });
  EXPECT_FALSE(c([](TUniMainModule& m) { return m.CheckLockBill(-3, 840, -1); }));
  EXPECT_FALSE(c([](TUniMainModule& m) { return m.CheckLockBill(-3, 841, -1); }));
  std::printf("lines posted: %d and %d\n", ta.posted, tb.posted);
}

// A total that no longer matches the live lines (a crash between a line and its total, a hand
// edit) is recalculated when the bill is opened, by table and chair or by key.
TEST_F(BillTest, OpeningABillRepairsItsTotal) {
  Session a;
  Db db;
  struct Case {
    const char* name;
    int table;
    bool byKey;
  };
  for (const Case& c : {Case{"by table and chair", 872, false}, Case{"by key", 873, true}}) {
    SCOPED_TRACE(c.name);
    const int key = a([&c](TUniMainModule& m) {
      m.CheckLockBill(-3, c.table, -1);
      OpenBill(m, c.table, -1);
      AddLine(m, {1201, 120, {}, Variant(2), Variant(1)});
      const int k = m.Doctitle.FieldByName("IDKEY").AsInteger();
      m.LockRecord(k, true);
      m.Doctitle.Close();
      return k;
    });
    const std::string bill = std::to_string(key);
    db.Exec("update INVOICE03 set SALEAMOUNT=17 where IDKEY=" + bill);
    const size_t logBefore = Log().size();
    const double shown = a([&c, key](TUniMainModule& m) {
      OpenBill(m, c.table, -1, c.byKey ? key : -3);
      return m.Doctitle.FieldByName("SALEAMOUNT").AsFloat();
    });
    EXPECT_EQ(shown, 240);
    EXPECT_EQ(db.Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + bill).AsFloat(), 240);
    EXPECT_NE(Log().find("Bill " + bill + " total 17.00 differs from its lines 240.00", logBefore), std::string::npos)
        << Log().substr(logBefore);
    // Right again: the next opening leaves it alone.
    a([&c, key](TUniMainModule& m) {
      m.LockRecord(key, true);
      OpenBill(m, c.table, -1, c.byKey ? key : -3);
    });
    EXPECT_EQ(Log().find("Bill " + bill + " total", logBefore + 1), Log().rfind("Bill " + bill + " total"));
    a([key](TUniMainModule& m) { m.LockRecord(key, true); });
  }
}

TEST_F(BillTest, ATotalThatFailsLeavesTheBillLocked) {
  Session a, b;
  Db db;
  a([](TUniMainModule& m) { ProbeAndOpen(m, 850); });
  const std::string key = a([](TUniMainModule& m) { return m.Doctitle.FieldByName("IDKEY").AsString(); });
  // A line whose amount no total can hold.
  db.Exec("insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, QUANTITY, SALEPRICEDOC, ISGO) values (8501, " +
          key + ", 1201, 999999999, 999999999999, 0)");
  a([](TUniMainModule& m) {
    EXPECT_THROW(m.UpdateTotal(), std::exception);
    EXPECT_TRUE(m.LockTransaction.Active());
  });
  EXPECT_FALSE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 850, -1); }));
}

// While the session writes the bill itself its lock is let go, and another terminal may close,
// cancel or move the bill then: taken back, the lock reads the bill again and the session no
// longer holds it (and never takes it again while it shows it).
TEST_F(BillTest, ABillClosedOrMovedWhileItsLockWasLetGoIsNoLongerHeld) {
  Session a;
  Db db;
  struct Case {
    const char* name;
    int table;
    const char* change;
  };
  const Case cases[] = {{"saved", 875, "IDSAVE=-1"},
                        {"cancelled", 876, "IDSAVE=2"},
                        {"moved to another table", 877, "XF_TABLE=878"},
                        {"moved to a chair", 879, "XF_CHAIR=2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = a([&c](TUniMainModule& m) {
      ProbeAndOpen(m, c.table);
      return m.Doctitle.FieldByName("IDKEY").AsString();
    });
    // The start and the end of one of the session's writes, the other terminal's write between.
    a([](TUniMainModule& m) { m.LockRecord(-1, true); });
    db.Exec("update INVOICE03 set " + std::string(c.change) + " where IDKEY=" + key);
    a([](TUniMainModule& m) { m.LockRecord(-1, false); });
    EXPECT_FALSE(a([](TUniMainModule& m) { return m.BillLockHeld(); }));
    EXPECT_FALSE(a([](TUniMainModule& m) { return m.LockTransaction.Active(); })) << "no lock kept on it";
    EXPECT_TRUE(a([](TUniMainModule& m) {
      return m.KeepShownBill() == TUniMainModule::TShownBill::ClosedElsewhere;
    }));
    EXPECT_NE(Log().find("Bill " + key + " was closed or moved elsewhere"), std::string::npos) << Log();
    a([](TUniMainModule& m) { m.LockRecord(m.Doctitle.FieldByName("IDKEY").AsInteger(), true); });
  }
}

// The cash desk may close the bill in the moment a save has let its lock go, after the session last
// looked: the discount that follows the save leaves the paid bill's prices and total as they were.
TEST_F(BillTest, ADiscountRunAfterTheBillWasClosedElsewhereChangesNothingOnIt) {
  Session a;
  Db db;
  const std::string key = a([](TUniMainModule& m) {
    ProbeAndOpen(m, 883);
    AddLine(m, {1201, 120});
    return m.Doctitle.FieldByName("IDKEY").AsString();
  });
  a([](TUniMainModule& m) { m.LockRecord(-1, true); });
  db.Exec("update INVOICE03 set IDSAVE=-1, INVOICEDISCOUNT=50 where IDKEY=" + key);
  a([](TUniMainModule& m) {
    m.UpdateDiscount();
    m.LockRecord(-1, false);
  });
  EXPECT_EQ(db.Value("select SALEPRICEDOC from DEALERSHIP03 where IDINVOICE03=" + key).AsFloat(), 120);
  EXPECT_EQ(db.Value("select SALEPRICEDISCOUNT from DEALERSHIP03 where IDINVOICE03=" + key).AsFloat(), 0);
  EXPECT_EQ(db.Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + key).AsFloat(), 120);
  EXPECT_FALSE(a([](TUniMainModule& m) { return m.BillLockHeld(); }));
}

// A phone put away with the order screen open shows its bill for minutes: its lock must not hold
// the engine's oldest active transaction (and with it garbage collection and the oldest
// interesting one) back all that time, and must keep other sessions out all along.
TEST_F(BillTest, ABillShownLongKeepsItsLockInNewerTransactions) {
  RenewLocksAfter shortly(std::chrono::milliseconds(200));
  Session a, b;
  Db db;
  a([](TUniMainModule& m) { ProbeAndOpen(m, 870); });
  const int64_t later = db.Value("select current_transaction from rdb$database").AsInt64();
  EXPECT_TRUE(Eventually([&] { return db.Value("select mon$oldest_active from mon$database").AsInt64() > later; }))
      << "the oldest active transaction stays at the lock's first one";
  EXPECT_TRUE(a([](TUniMainModule& m) { return m.BillLockHeld(); }));
  EXPECT_FALSE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 870, -1); }));
  // The session's own writes still let the lock go and take it again.
  a([](TUniMainModule& m) { AddLine(m, {1201, 120}); });
  EXPECT_TRUE(a([](TUniMainModule& m) { return m.BillLockHeld(); }));
  EXPECT_FALSE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 870, -1); }));
  const int bill = a([](TUniMainModule& m) { return m.Doctitle.FieldByName("IDKEY").AsInteger(); });
  EXPECT_NEAR(db.Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + std::to_string(bill)).AsFloat(), 120, 0.005);
}

// The lock's connection ended behind the session's back (the engine's monitoring tables allow it):
// the lock went with it, and the session stops claiming the bill instead of showing it as guarded;
// its next write takes the lock again on a new connection.
TEST_F(BillTest, ALockWhoseConnectionWasEndedIsNoLongerClaimed) {
  Session a, b;
  Db db;
  a([](TUniMainModule& m) { ProbeAndOpen(m, 871); });
  ASSERT_TRUE(a([](TUniMainModule& m) { return m.BillLockHeld(); }));
  // The only open transaction that has updated a row: the lock's.
  const Variant attachment = db.Value(
      "select first 1 t.mon$attachment_id from mon$transactions t join mon$record_stats r on r.mon$stat_id = "
      "t.mon$stat_id where r.mon$record_updates > 0 and t.mon$attachment_id <> current_connection");
  ASSERT_FALSE(attachment.IsNull());
  db.Exec("delete from mon$attachments where mon$attachment_id = " + attachment.AsString());
  // The back office can write the row now.
  const std::string key = a([](TUniMainModule& m) { return m.Doctitle.FieldByName("IDKEY").AsString(); });
  db.ExecPending("update INVOICE03 set IDKEY=IDKEY where IDKEY=" + key);
  db.Rollback();
  {
    RenewLocksAfter shortly(std::chrono::milliseconds(200));
    EXPECT_TRUE(Eventually([&] { return !a([](TUniMainModule& m) { return m.BillLockHeld(); }); }));
  }
  EXPECT_NE(Log().find("could not be renewed"), std::string::npos);
  a([](TUniMainModule& m) { AddLine(m, {1201, 120}); });
  EXPECT_TRUE(a([](TUniMainModule& m) { return m.BillLockHeld(); }));
  EXPECT_FALSE(b([](TUniMainModule& m) { return m.CheckLockBill(-3, 871, -1); }));
}

// One dish saved on a shown bill: the line, the bill's discount and its total are each written in
// a transaction committed at once, and the bill's lock, let go for the first of them, is taken
// back once, after the last.
TEST_F(BillTest, ADishSaveStartsOnlyTheTransactionsItNeeds) {
  Session a;
  Db db;
  a([](TUniMainModule& m) {
    ProbeAndOpen(m, 874);
    AddLine(m, {1201, 120});
  });
  struct Count {
    int lockStarts = 0, lockRollbacks = 0, writeStarts = 0, writeCommits = 0, writeRollbacks = 0;
  };
  const Count c = a([](TUniMainModule& m) {
    const void* lock = &m.LockDatabase.Conn();
    std::vector<fbdata::EngineStep> steps;
    fbdata::RecordEngineSteps(&steps);
    AddLine(m, {2102, 60});
    fbdata::RecordEngineSteps(nullptr);
    Count n;
    std::set<const void*> writes;
    for (const fbdata::EngineStep& s : steps) {
      using K = fbdata::EngineStep::Kind;
      const bool onLock = s.connection == lock;
      if (s.kind == K::Start) {
        if (onLock) ++n.lockStarts;
        else if (std::find(s.params.begin(), s.params.end(), "write") != s.params.end()) {
          ++n.writeStarts;
          writes.insert(s.transaction);
        }
      } else if (s.kind == K::Rollback) {
        if (onLock) ++n.lockRollbacks;
        else if (writes.count(s.transaction)) ++n.writeRollbacks;
      } else if (s.kind == K::Commit && writes.count(s.transaction)) {
        ++n.writeCommits;
      }
    }
    return n;
  });
  std::printf("one dish save: %d write transactions (%d committed, %d rolled back), %d lock transactions started, "
              "%d rolled back\n", c.writeStarts, c.writeCommits, c.writeRollbacks, c.lockStarts, c.lockRollbacks);
  // The line, the discount, the total.
  EXPECT_EQ(c.writeStarts, 3);
  EXPECT_EQ(c.writeCommits, 3);
  // The lock the bill had before, let go for the line; the one taken after the total.
  EXPECT_EQ(c.lockRollbacks, 1);
  EXPECT_EQ(c.lockStarts, 1);
  // What the save computes is as it was.
  EXPECT_TRUE(a([](TUniMainModule& m) { return m.BillLockHeld() && m.LockTransaction.Active(); }));
  const int bill = a([](TUniMainModule& m) { return m.Doctitle.FieldByName("IDKEY").AsInteger(); });
  EXPECT_NEAR(db.Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + std::to_string(bill)).AsFloat(), 180, 0.005);
  EXPECT_NEAR(a([](TUniMainModule& m) { return m.Doctitle.FieldByName("SALEAMOUNT").AsFloat(); }), 180, 0.005);
}

namespace {

// What one connection has written so far, by the engine's own monitoring counts (record versions,
// whatever triggers there may be).
struct Written {
  int64_t lineInserts = 0, lineWrites = 0, headerWrites = 0, elsewhere = 0;
  Written operator-(const Written& o) const {
    return {lineInserts - o.lineInserts, lineWrites - o.lineWrites, headerWrites - o.headerWrites,
            elsewhere - o.elsewhere};
  }
};

Written WrittenBy(Db& db, int64_t attachment) {
  const std::string from =
      " from mon$attachments a join mon$table_stats t on t.mon$stat_id = a.mon$stat_id"
      " join mon$record_stats r on r.mon$stat_id = t.mon$record_stat_id where a.mon$attachment_id = " +
      std::to_string(attachment) + " and ";
  const std::string all = "r.mon$record_inserts + r.mon$record_updates + r.mon$record_deletes";
  auto sum = [&](const std::string& what, const std::string& where) {
    return db.Value("select coalesce(sum(" + what + "), 0)" + from + where).AsInt64();
  };
  Written w;
  w.lineInserts = sum("r.mon$record_inserts", "t.mon$table_name = 'DEALERSHIP03'");
  w.lineWrites = sum("r.mon$record_updates + r.mon$record_deletes", "t.mon$table_name = 'DEALERSHIP03'");
  w.headerWrites = sum(all, "t.mon$table_name = 'INVOICE03'");
  w.elsewhere = sum(all, "t.mon$table_name not in ('DEALERSHIP03', 'INVOICE03')");
  return w;
}

}  // namespace

// A dish saved onto a bill of 60 lines writes its own line and the bill's total, not the lines the
// bill already has, and a second run of the discount writes nothing; what every line costs stays
// as it was. Without a card (7 % set once the lines were there, a cancelled line among them) and
// with the VIP card (the group's own terms for borshch and cappuccino, the bill-amount tier);
// espresso never takes a discount, and the Greek salad is posted without one.
TEST_F(BillTest, ADishSavedOntoALongBillWritesItsLineAndTheTotalOnly) {
  // Borshch, cappuccino, espresso, Greek salad, varenyky, by turns.
  const Line kinds[] = {{1201, 120},
                        {2102, 60},
                        {2101, 45, {}, Variant(1), Variant(1), Variant(-1)},
                        {1102, 140, {}, Variant(1), Variant(1), Variant(0)},
                        {1202, 110}};
  struct Price {
    double discount, price;
  };
  struct Case {
    const char* name;
    int table;
    Variant card;               // null: none, and the bill's discount is set to 7 %
    Price byKind[5];            // every live line of that kind afterwards
    Price cancelled;            // the cancelled borshch
    double total;
    int repriced;               // writes of the new line after its insert
  } cases[] = {
      {"no card, 7 %", 880, Variant(), {{7, 111.6}, {7, 55.8}, {0, 45}, {7, 130.2}, {7, 102.3}}, {7, 111.6}, 5450.4, 0},
      // The new borshch is posted at the bill's 15 % and then given the group's own 20 %.
      {"VIP card", 881, Variant(12), {{20, 96}, {0, 50}, {0, 45}, {15, 119}, {15, 93.5}}, {0, 120}, 4938, 1},
  };
  Session s;
  Db db;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s([&](TUniMainModule& m) {
      OpenBill(m, c.table, -1);
      for (int i = 0; i < 61; ++i) AddLine(m, kinds[i % 5]);
      m.DocInside.First();
      m.DocInside.Delete();
      m.Doctitle.Edit();
      if (c.card.IsNull())
        m.Doctitle.FieldByName("INVOICEDISCOUNT").AsInteger = 7;
      else
        m.Doctitle.FieldByName("IDDISCOUNTCARD").Value = c.card;
      m.Doctitle.Post();
      ASSERT_EQ(m.DocInside.RecordCount(), 60);

      const int64_t session =
          m.webdatabase.QueryValue("select current_connection from rdb$database", {}, &m.TrRead).AsInt64();
      const Written before = WrittenBy(db, session);
      AddLine(m, kinds[0]);
      const Written save = WrittenBy(db, session) - before;
      EXPECT_EQ(save.lineInserts, 1);
      EXPECT_EQ(save.lineWrites, c.repriced) << "lines rewritten by one dish";
      EXPECT_EQ(save.headerWrites, 1) << "the new total, once";
      EXPECT_EQ(save.elsewhere, 0);
      m.UpdateDiscount();
      const Written again = WrittenBy(db, session) - before - save;
      EXPECT_EQ(again.lineInserts + again.lineWrites + again.headerWrites + again.elsewhere, 0)
          << "a second run of the discount";

      ASSERT_EQ(m.DocInside.RecordCount(), 61);
      for (m.DocInside.First(); !m.DocInside.Eof(); m.DocInside.Next()) {
        const int item = m.DocInside.FieldByName("IDCOMMODITY").AsInteger;
        const int kind = static_cast<int>(std::find_if(std::begin(kinds), std::end(kinds),
                                                       [&](const Line& l) { return l.item == item; }) -
                                          std::begin(kinds));
        ASSERT_LT(kind, 5);
        SCOPED_TRACE(item);
        EXPECT_EQ(m.DocInside.FieldByName("SALEPRICEDISCOUNT").AsFloat, c.byKind[kind].discount);
        EXPECT_EQ(m.DocInside.FieldByName("SALEPRICEDOC").AsFloat, c.byKind[kind].price);
      }
      const std::string bill = m.Doctitle.FieldByName("IDKEY").AsString;
      EXPECT_EQ(db.Value("select SALEPRICEDISCOUNT from DEALERSHIP03 where ISGO=2 and IDINVOICE03=" + bill).AsFloat(),
                c.cancelled.discount);
      EXPECT_EQ(db.Value("select SALEPRICEDOC from DEALERSHIP03 where ISGO=2 and IDINVOICE03=" + bill).AsFloat(),
                c.cancelled.price);
      EXPECT_EQ(db.Value("select SALEAMOUNT from INVOICE03 where IDKEY=" + bill).AsFloat(), c.total);
      EXPECT_EQ(m.Doctitle.FieldByName("SALEAMOUNT").AsFloat, c.total);
    });
  }
}
