// The process's bill lock keeper, in a test process of its own: nothing has started it before.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/testdb.h"

namespace {

class LockKeeperTest : public SessionTest {
 protected:
  void SetUp() override {
    PlaceInTestFolder();
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << fbdata::testdb::Path()
                                       << "\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=1\n";
  }
};

// What the hall map and the order screen do with a table as a whole: the probe, then the open.
void ProbeAndOpen(TUniMainModule& m, int table) {
  m.CheckLockBill(-3, table, -1);
  m.Doctitle.Close();
  m.SelectBill(m.Doctitle, -3, table, -1);
  m.Doctitle.Open();
}

}  // namespace

// The keeper's thread cannot be made (the process is out of threads): the log says so, the bill is
// still locked, and the next bill taken starts the keeper, which then renews every lock it keeps.
TEST_F(LockKeeperTest, AKeeperThatCannotStartSaysSoAndStartsWithTheNextBill) {
  RenewLocksAfter shortly(std::chrono::milliseconds(200));
  const auto start = TUniMainModule::StartLockKeeper;
  int refused = 0;
  TUniMainModule::StartLockKeeper = [&refused](std::function<void()>) {
    ++refused;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
  };
  SessionThread a, b;
  TestDb db;
  auto oldestActive = [&db] { return db.Value("select mon$oldest_active from mon$database").AsInt64(); };
  a([](TUniMainModule& m) { ProbeAndOpen(m, 870); });
  EXPECT_TRUE(a([](TUniMainModule& m) { return m.BillLockHeld(); }));
  EXPECT_GT(refused, 0);
  EXPECT_NE(Log().find("The bill lock keeper could not start"), std::string::npos) << Log();
  // Nothing renews A's lock: its transaction stays the oldest one running.
  const int64_t first = db.Value("select current_transaction from rdb$database").AsInt64();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(oldestActive(), first);

  TUniMainModule::StartLockKeeper = start;
  b([](TUniMainModule& m) { ProbeAndOpen(m, 871); });
  EXPECT_TRUE(b([](TUniMainModule& m) { return m.BillLockHeld(); }));
  EXPECT_TRUE(Eventually([&] { return oldestActive() > first; })) << "A's lock is renewed too";
  EXPECT_TRUE(a([](TUniMainModule& m) { return m.BillLockHeld(); }));
}
