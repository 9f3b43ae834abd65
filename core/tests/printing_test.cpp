/*
 * Tests the printing of kitchen tickets, pre-checks and report templates against a test print
 * daemon with three queues: kitchen, bar and receipt. Each test gets a fresh application folder
 * with copied templates and a server.ini, then builds a bill the way the order screen does. It
 * calls ServiceBillPrn or PrintReport and checks three things: the returned TServicePrint, the
 * queue output searched as CP1251 bytes, and the session log. The queues are made once per suite,
 * while each test's SetUp re-accepts the kitchen and clears old outputs, so Printed sees only the
 * current test's jobs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <thread>

#include "core/appfiles.h"
#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/testdb.h"
#include "platform/report/delivery.h"
#include "platform/report/testing/cupsfixture.h"

namespace fs = std::filesystem;
using fbdata::Variant;
using report::testing::CupsDaemon;

namespace {

// The function-local static keeps the first result of GetAppDir. SetUpTestSuite calls this before
// any test's SetUp runs, and every later call returns that same string.
std::string RealAppDir() {
  static const std::string dir = GetAppDir();
  return dir;
}

// Expected texts are written in UTF-8 but searched for in the printed output in this encoding.
std::string Cp1251(const std::string& utf8) { return appfiles::ToCharset(utf8, "CP1251"); }

std::string Printed(const std::string& queue) { return CupsDaemon::Get().AwaitOutput(queue); }
// Removes the output of all three queues, so a later Printed reads only jobs sent after this
// point. Both SetUp and each round of the concurrent test use it.
void ClearOutputs() {
  for (const char* q : {"kitchen", "bar", "receipt"}) fs::remove(CupsDaemon::Get().OutputPath(q));
}

class PrintTest : public SessionTest {
 protected:
  // Each queue gets the description "Printer <name>". Log lines such as "No data for printing  100
  // Printer kitchen" and ini values such as Qel_Printer2=Printer bar use that description.
  static void SetUpTestSuite() {
    RealAppDir();
    CupsDaemon& cups = CupsDaemon::Get();
    for (const char* q : {"kitchen", "bar", "receipt"}) {
      report::testing::QueueSetup setup;
      setup.name = q;
      setup.description = std::string("Printer ") + q;
      cups.AddQueue(setup);
    }
  }
  void SetUp() override {
    SessionTest::SetUp();
    // The copy lets tests overwrite Sale.fr3 or delete POSSale.fr3 inside dir_ without touching
    // the real templates. dir_ exists only after SessionTest::SetUp has run.
    fs::copy(RealAppDir() + "POSReports", dir_ + "POSReports", fs::copy_options::recursive);
    WriteIni("");
    // One test rejects the kitchen queue; without this, every test after it would find the kitchen
    // refusing jobs.
    CupsDaemon::Get().Accept("kitchen");
    ClearOutputs();
  }
  // `extra` comes first: the first occurrence of a key wins.
  void WriteIni(const std::string& extra) {
    // For example, WriteIni("Qel_Printer1=\n") puts the empty value ahead of the trailing
    // Qel_Printer1=receipt, so the empty printer is the one used.
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << fbdata::testdb::Path()
                                       << "\nUserName=SYSDBA\n[POS Setting]\n" << extra
                                       << "POS_IDDepot=1\nQel_Printer1=receipt\n";
  }

  // A new bill at a table of the test's own, with the given items, as the order screen makes it.
  static void NewBill(TUniMainModule& m, int table, const std::vector<int>& items) {
    // A bill needs a cash journal whose IDCLOSE reads 0 and a successful login with code 1111.
    ASSERT_EQ(m.CheckCashJornal("IDCLOSE").AsInteger(), 0);
    std::string mess;
    ASSERT_TRUE(m.LoginCheck("1111", mess));
    m.Doctitle.Close();
    // The macro limits the header to this table at chair -1. Tests use table numbers of their own
    // (900 and up), so no two bills share a table, not even in the concurrent test.
    m.Doctitle.ParamByName("HowOpen").AsString = " and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";
    m.Doctitle.ParamByName("xf_table").AsInteger = table;
    m.Doctitle.ParamByName("xf_chair").AsInteger = -1;
    // Binds the header query to the cash journal that CheckCashJornal loaded.
    m.Doctitle.ParamByName("idCashjornal").Value = m.xc_cashjornal.FieldByName("idkey").Value;
    m.Doctitle.Open();
    m.DocInside.Close();
    m.DocInside.Open();
    for (int item : items) {
      m.DocInside.Append();
      m.DocInside.FieldByName("IDCOMMODITY").AsInteger = item;
      for (const char* f : {"SALEPRICE", "SALEPRICEEXPECT", "SALEPRICEDOC"}) m.DocInside.FieldByName(f).AsFloat = 50;
      for (const char* f : {"QUANTITY", "QUANTITYFROM", "QUANTITYFACTOR", "QUANTITYBOX"})
        m.DocInside.FieldByName(f).AsFloat = 1;
      // Every line starts at price 50 and quantity 1, neither sent (ISGO 0) nor printed (XF_PRINT
      // 0). ServiceBillPrn in mode 0 prints lines in this state.
      m.DocInside.FieldByName("ISGO").AsInteger = 0;
      m.DocInside.FieldByName("XF_PRINT").AsInteger = 0;
      m.DocInside.Post();
    }
  }
  // Keys come out in dataset order, which tests index by the order of the items given to NewBill.
  // The final First() leaves the cursor at the start for the code that follows.
  static std::vector<int> LineKeys(TUniMainModule& m) {
    std::vector<int> keys;
    for (m.DocInside.First(); !m.DocInside.Eof(); m.DocInside.Next())
      keys.push_back(m.DocInside.FieldByName("IDKEY").AsInteger());
    m.DocInside.First();
    return keys;
  }
};

}  // namespace

// A bill with only a bar item prints on the bar alone. Kitchen depot 100 is logged as having
// nothing to print, and both print datasets are closed afterwards.
TEST_F(PrintTest, KitchenOrdersGoToTheirDepartmentsOnly) {
  TUniMainModule m;
  NewBill(m, 900, {2202});  // beer: the bar's
  TUniMainModule::TServicePrint r;
  EXPECT_TRUE(m.ServiceBillPrn(0, -1, &r));
  EXPECT_EQ(r.printedLines, LineKeys(m));
  EXPECT_TRUE(r.failedDepots.empty());
  EXPECT_TRUE(r.failedPrinters.empty());
  std::string bar = Printed("bar");
  EXPECT_NE(bar.find(Cp1251("Пиво")), std::string::npos);
  EXPECT_NE(bar.find(Cp1251("Замовлення")), std::string::npos);
  // The double space is part of the logged text.
  EXPECT_NE(Log().find("\tNo data for printing  100 Printer kitchen\r\n"), std::string::npos);
  EXPECT_FALSE(m.xf_prn_master.Active());
  EXPECT_FALSE(m.xf_prn_slave.Active());
}

// With the kitchen queue rejecting jobs, ServiceBillPrn returns false and names depot 100 and
// printer kitchen. Both lines are still routed, but only the bar's lemonade is printed.
TEST_F(PrintTest, AKitchenThatCannotPrintIsReportedAndTheOthersStillPrint) {
  TUniMainModule m;
  NewBill(m, 901, {1201, 2201});  // borscht for the kitchen, lemonade for the bar
  std::vector<int> keys = LineKeys(m);
  CupsDaemon::Get().Reject("kitchen");
  TUniMainModule::TServicePrint r;
  EXPECT_FALSE(m.ServiceBillPrn(0, -1, &r));
  EXPECT_EQ(r.failedDepots, std::vector<int>{100});
  EXPECT_EQ(r.failedPrinters, std::vector<std::string>{"kitchen"});
  ASSERT_EQ(r.printedLines.size(), 1u);
  EXPECT_EQ(r.routedLines.size(), 2u);
  EXPECT_NE(Printed("bar").find(Cp1251("Лимонад")), std::string::npos);
  EXPECT_NE(Log().find("kitchen"), std::string::npos);
}

TEST_F(PrintTest, CancellationOfOneSentLine) {
  TUniMainModule m;
  NewBill(m, 902, {2201, 2202});
  int cancelled = LineKeys(m)[1];
  {
    // The line was sent and then cancelled (what the line editor does before printing).
    fbdata::TpFIBTransaction tr;
    tr.DefaultDatabase = &m.webdatabase;
    // Marks the second line as sent (XF_PRINT=1) and cancelled (ISGO=2), the state mode 1 expects
    // for the line key it is given.
    ASSERT_TRUE(m.webdatabase.Execute("update DEALERSHIP03 set ISGO=2, XF_PRINT=1 where IDKEY=" + std::to_string(cancelled)));
    m.TrWrite.Commit();
  }
  TUniMainModule::TServicePrint r;
  // Mode 1 with that key prints a cancellation ticket that names only that line, so the lemonade
  // must be absent.
  EXPECT_TRUE(m.ServiceBillPrn(1, cancelled, &r));
  EXPECT_EQ(r.printedLines, std::vector<int>{cancelled});
  std::string bar = Printed("bar");
  EXPECT_NE(bar.find(Cp1251("Скасування")), std::string::npos);
  EXPECT_NE(bar.find(Cp1251("Пиво")), std::string::npos);
  EXPECT_EQ(bar.find(Cp1251("Лимонад")), std::string::npos);
}

TEST_F(PrintTest, PreCheckSetsTheFlagOnlyWhenTheQueueTookIt) {
  auto flag = [](TUniMainModule& m) {
    // Reads XF_PRINT1 from the database rather than the open header, so only a committed flag
    // counts.
    return m.webdatabase.QueryValue("select XF_PRINT1 from INVOICE03 where IDKEY=?k",
                                    {m.Doctitle.FieldByName("IDKEY").Value()});
  };
  {
    WriteIni("PaperWidth=1\n");
    TUniMainModule m;
    NewBill(m, 903, {1201});
    EXPECT_TRUE(m.PrintReport(1, 0));
    EXPECT_EQ(flag(m), Variant(1));
    EXPECT_EQ(m.Doctitle.FieldByName("XF_PRINT1").AsInteger(), 1) << "the header is re-read";
    std::string out = Printed("receipt");
    EXPECT_NE(out.find(Cp1251("Борщ український")), std::string::npos);
    EXPECT_NE(out.find(Cp1251("До сплати")), std::string::npos);
  }
  {
    // Listed first, this unknown printer overrides the default receipt. PrintReport then throws,
    // and the flag stays unset.
    WriteIni("PaperWidth=1\nQel_Printer1=no such printer\n");
    TUniMainModule m;
    NewBill(m, 904, {1201});
    EXPECT_THROW(m.PrintReport(1, 0), report::PrintError);
    EXPECT_FALSE(flag(m) == Variant(1));
    // The lock is the session's again: another session's probe is refused.
    TUniMainModule other;
    other.CheckCashJornal("IDCLOSE");
    EXPECT_FALSE(other.CheckLockBill(m.Doctitle.FieldByName("IDKEY").AsInteger(), 904, -1));
  }
  {
    // With the pre-check template gone, PrintReport returns false and logs the full missing path.
    fs::remove(dir_ + "POSReports/56/POSSale.fr3");
    WriteIni("");
    TUniMainModule m;
    NewBill(m, 905, {1201});
    EXPECT_FALSE(m.PrintReport(1, 0));
    EXPECT_FALSE(flag(m) == Variant(1));
    EXPECT_NE(Log().find("\tFile does not exists " + dir_ + "POSReports/56/POSSale.fr3\r\n"), std::string::npos);
  }
  {
    // An empty receipt printer also makes PrintReport return false without setting the flag.
    WriteIni("Qel_Printer1=\n");
    TUniMainModule m;
    NewBill(m, 906, {1201});
    EXPECT_FALSE(m.PrintReport(1, 0));
    EXPECT_FALSE(flag(m) == Variant(1));
  }
}

TEST_F(PrintTest, TemplatesGetTheSessionsFunctionsAndVariables) {
  std::ofstream(dir_ + "POSReports/56/Sale.fr3")
      << "{GetRes('ZVK_BONUSES')}|{GetRes('x')}|{ColorFilter()}|{ColorFilterEx(7)}|{ColorFilterBank(2)}|"
         "{ColorFilterBank(3)}|{GetQueryParamValue('nothing','x')}|{GetQueryParamValue('Doctitle','xf_table')}|"
         "{GetTableFieldValue('Doctitle','XF_TABLE')}|{IDLANG}|{Язык_отчета}|{GenQRCode('a')}|end\n";
  // Report kind 2 goes to Qel_Printer2. "Printer bar" is the bar queue's description, so the
  // output lands in the bar queue.
  WriteIni("Qel_Printer2=Printer bar\nIDLang=2\nPOSTerminalColor1=1,2\nPOSTerminalColor2=3\n");
  TUniMainModule m;
  NewBill(m, 907, {1201});
  EXPECT_TRUE(m.PrintReport(2, 0));
  std::string out = Printed("bar");
  // Field by field, the resource gives Бонуси, and an unknown resource gives empty text.
  // ColorFilter gives 1,2, ColorFilterEx(7) and ColorFilterBank(2) give 3, and ColorFilterBank(3)
  // gives empty text. An unknown dataset's parameter gives 0, table 907 comes from both the
  // parameter and the field, IDLANG is 2, the report language is 1, and the QR code gives empty
  // text.
  EXPECT_NE(out.find(Cp1251("Бонуси||1,2|3|3||0|907|907|2|1||")), std::string::npos) << out;
}

// Templates reach every dataset and query of the module by its name, not only those printing uses.
TEST_F(PrintTest, TemplatesReachEveryComponentOfTheModuleByName) {
  std::ofstream(dir_ + "POSReports/56/Sale.fr3")
      << "{GetTableFieldValue('XF_TABLE','IDKEY')}|{GetTableFieldValue('activebills','IDKEY')}|"
         "{GetQueryParamValue('ApplyDiscount','IDInvoice')}|{GetQueryParamValue('xf_table','IDKey')}|"
         "{GetTableFieldValue('DSActiveBills','IDKEY')}|end\n";
  WriteIni("Qel_Printer2=Printer bar\n");
  TUniMainModule m;
  NewBill(m, 909, {1201});
  const int bill = m.Doctitle.FieldByName("IDKEY").AsInteger();
  // The template expects ApplyDiscount's IDInvoice parameter to hold the bill key after this call.
  m.UpdateDiscount();
  m.xf_table.ParamByName("IDCashJornal").Value = m.xc_cashjornal.FieldByName("idkey").Value;
  m.xf_table.ParamByName("IDKey").AsInteger = 13;  // "Стіл 3"
  m.xf_table.Open();
  m.ActiveBills.ParamByName("IDKey").Value = m.xc_cashjornal.FieldByName("idkey").Value;
  m.ActiveBills.ParamByName("FILTER1").AsString = " and inv.idkey=" + std::to_string(bill);
  m.ActiveBills.Open();
  ASSERT_FALSE(m.ActiveBills.IsEmpty());
  EXPECT_TRUE(m.PrintReport(2, 0));
  const std::string b = std::to_string(bill);
  // A data source is no dataset: it gives no value.
  EXPECT_NE(Printed("bar").find("13|" + b + "|" + b + "|13||end"), std::string::npos) << Printed("bar");

  // A dataset made later joins the same list and is reachable at once; it leaves when destroyed.
  {
    // Constructing the dataset with m.Components as owner is what registers it. The lookup by a
    // lowercase name finds it, and after the scope ends it is gone.
    fbdata::TpFIBDataSet later(m.Components, "LaterStock");
    EXPECT_EQ(m.Components.FindDataSet("laterstock"), &later);
  }
  EXPECT_EQ(m.Components.FindDataSet("LaterStock"), nullptr);
}

TEST_F(PrintTest, ATemplateThatCannotPrepareIsLoggedByName) {
  // The template refers to a dataset the module lacks, so preparation fails and PrintReport
  // returns false.
  std::ofstream(dir_ + "POSReports/56/Sale.fr3") << "{NoSuchDataSet.FIELD}\n";
  WriteIni("Qel_Printer2=Printer bar\n");
  TUniMainModule m;
  EXPECT_FALSE(m.PrintReport(2, 0));
  const std::string log = Log();
  // The name alone ends the line; the reason follows on a line of its own.
  EXPECT_NE(log.find("\tCan not prepare Sale.fr3\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("NoSuchDataSet"), std::string::npos) << log;
}

TEST_F(PrintTest, StatisticsDatasetsOpenOnTheDemoVenue) {
  TUniMainModule m;
  m.SCashJornalSQL.ParamByName("IDDate").AsDateTime = rtl::Date();
  m.SCashJornalSQL.Open();
  ASSERT_FALSE(m.SCashJornalSQL.IsEmpty());
  m.SCashTotal.Open();
  m.SSoldItems.ParamByName("iddatestart").AsDateTime = rtl::Date() - 30;
  m.SSoldItems.ParamByName("iddateend").AsDateTime = rtl::Date();
  m.SSoldItems.Open();
  // The language parameter was never set, yet after opening it reads 1.
  EXPECT_EQ(m.SSoldItems.ParamByName("idlang").AsInteger, 1) << "language 0 opens as 1";
  m.SCanceledItems.ParamByName("iddatestart").AsDateTime = rtl::Date() - 30;
  m.SCanceledItems.ParamByName("iddateend").AsDateTime = rtl::Date();
  m.SCanceledItems.Open();
  for (auto* d : {&m.SCashTotal, &m.SSoldItems, &m.SCanceledItems}) EXPECT_TRUE(d->Active()) << d->Name;
  EXPECT_FALSE(m.SCanceledItems.IsEmpty()) << "the demo has a cancelled line";
  const Variant v = m.SCanceledItems.FieldByName("SaleAmount").Value;
  // html_saleamount must equal SaleAmount formatted with the "###.##" mask.
  EXPECT_EQ(m.SCanceledItems.FieldByName("html_saleamount").AsString(), rtl::FormatFloat("###.##", v.AsFloat()));
}

TEST_F(PrintTest, CancelledBillPrintsItsSentLinesOnly) {
  TUniMainModule m;
  NewBill(m, 908, {2201, 2202, 1201});
  std::vector<int> keys = LineKeys(m);
  // The lemonade and the beer were sent; the bill was cancelled afterwards; the borscht never went.
  TestDb().Exec("update DEALERSHIP03 set ISGO=2, XF_PRINT=1 where IDKEY in (" + std::to_string(keys[0]) + ", " +
                std::to_string(keys[1]) + ")");
  TestDb().Exec("update DEALERSHIP03 set ISGO=2, XF_PRINT=0 where IDKEY=" + std::to_string(keys[2]));
  TUniMainModule::TServicePrint r;
  // Mode 3 prints a cancelled bill. Only lines with XF_PRINT=1 are printed, so the unsent borscht
  // leaves the kitchen with no data, as the log shows.
  EXPECT_TRUE(m.ServiceBillPrn(3, -1, &r));
  // Sorted because the test does not fix the order in which the lines are reported.
  std::sort(r.printedLines.begin(), r.printedLines.end());
  EXPECT_EQ(r.printedLines, (std::vector<int>{keys[0], keys[1]}));
  std::string bar = Printed("bar");
  EXPECT_NE(bar.find(Cp1251("Лимонад")), std::string::npos);
  EXPECT_NE(bar.find(Cp1251("Пиво")), std::string::npos);
  EXPECT_NE(Log().find("\tNo data for printing  100 Printer kitchen\r\n"), std::string::npos);
}

// Two waiters send their orders at the same moment: each kitchen ticket carries its own bill.
TEST_F(PrintTest, TwoSessionsPrintAtOnceEachWithItsOwnBill) {
  // Each call makes its own module, session and bill on its own thread. Per round, the tables are
  // 910 and 911, then 912 and 913, then 914 and 915.
  auto order = [](int table, int item) {
    TUniMainModule m;
    NewBill(m, table, {item});
    TUniMainModule::TServicePrint r;
    m.ServiceBillPrn(0, -1, &r);
    return r.printedLines;
  };
  for (int round = 0; round < 3; ++round) {
    auto a = std::async(std::launch::async, order, 910 + round * 2, 1201);  // kitchen
    auto b = std::async(std::launch::async, order, 911 + round * 2, 2202);  // bar
    std::vector<int> la = a.get(), lb = b.get();
    ASSERT_EQ(la.size(), 1u);
    ASSERT_EQ(lb.size(), 1u);
    std::string kitchen = Printed("kitchen"), bar = Printed("bar");
    EXPECT_NE(kitchen.find(Cp1251("Борщ")), std::string::npos);
    EXPECT_EQ(kitchen.find(Cp1251("Пиво")), std::string::npos);
    EXPECT_NE(bar.find(Cp1251("Пиво")), std::string::npos);
    EXPECT_EQ(bar.find(Cp1251("Борщ")), std::string::npos);
    // Clearing between rounds keeps one round's tickets from matching the next round's checks.
    ClearOutputs();
  }
}
