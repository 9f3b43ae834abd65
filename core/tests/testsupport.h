// What the session-module tests share: a connection of the test's own to the process's database,
// and a per-test folder where the "executable" lives, so each test has its own settings and log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>

#include "core/appfiles.h"
#include "core/mainmodule.h"
#include "platform/data/database.h"
#include "platform/data/testdb.h"

// Locks renewed after `after` instead of every few seconds, for one test.
class RenewLocksAfter {
 public:
  explicit RenewLocksAfter(std::chrono::milliseconds after) : saved_(TUniMainModule::LockRenewAfter.load()) {
    TUniMainModule::LockRenewAfter = after;
  }
  ~RenewLocksAfter() { TUniMainModule::LockRenewAfter = saved_; }

 private:
  std::chrono::milliseconds saved_;
};

// Waits (generously) until `done` holds.
template <class F>
bool Eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A connection of the test itself, to prepare and look at rows behind the sessions' backs.
class TestDb {
 public:
  explicit TestDb(const std::string& path = fbdata::testdb::Path()) {
    tr_.DefaultDatabase = &db_;
    tr_.TRParams = fbdata::TpFIBTransaction::WriteParams();
    db_.DefaultTransaction = &tr_;
    db_.DefaultUpdateTransaction = &tr_;
    db_.DBName = path;
    db_.DBParams = fbdata::testdb::Params();
    db_.Open();
  }
  void Exec(const std::string& sql) {
    ASSERT_TRUE(db_.Execute(sql)) << db_.LastError() << "\n" << sql;
    tr_.Commit();
  }
  // A change left pending: its rows stay locked until Commit or Rollback.
  void ExecPending(const std::string& sql) { ASSERT_TRUE(db_.Execute(sql)) << db_.LastError() << "\n" << sql; }
  void Commit() { tr_.Commit(); }
  void Rollback() { tr_.Rollback(); }
  // Runs `sql` and keeps its transaction open: the rows it wrote stay held until this connection
  // goes (then rolled back), as another device's lock or write would hold them.
  void Hold(const std::string& sql) { ASSERT_TRUE(db_.Execute(sql)) << db_.LastError() << "\n" << sql; }
  fbdata::Variant Value(const std::string& sql) {
    fbdata::Variant v = db_.QueryValue(sql);
    tr_.Commit();
    return v;
  }

 private:
  fbdata::TpFIBDatabase db_;
  fbdata::TpFIBTransaction tr_;
};

// Each test runs with the executable placed in a folder of its own: its settings file and its log.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { PlaceInTestFolder(); }
  // Makes the test's folder (below the test database's, named after the test) and places the
  // executable in it.
  void PlaceInTestFolder() {
    dir_ = fbdata::testdb::Folder() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(dir_);
    appfiles::OverrideAppFileName(dir_ + "server.exe");
  }
  void TearDown() override { appfiles::OverrideAppFileName(""); }
  void WriteIniText(const std::string& text) { std::ofstream(dir_ + "server.ini") << text; }
  std::string Log() const {
    std::ifstream in(dir_ + "server.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

// One session: its module is made, used and destroyed on the session's own thread.
class SessionThread {
 public:
  // A waiter's session also checks that the terminal's cash shift is open.
  explicit SessionThread(std::string password = "1111", bool needsShift = true) {
    worker_ = std::thread([this] { Loop(); });
    std::packaged_task<void()> init([this, password, needsShift] {
      module_ = std::make_unique<TUniMainModule>();
      std::string mess;
      if (!module_->LoginCheck(password, mess)) throw std::runtime_error("login: " + mess);
      if (needsShift && module_->CheckCashJornal("IDCLOSE") != fbdata::Variant(0)) throw std::runtime_error("no open shift");
    });
    auto fut = init.get_future();
    Post([&init] { init(); });
    fut.get();
  }
  ~SessionThread() {
    Post([this] { module_.reset(); });
    {
      std::lock_guard<std::mutex> g(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  // Runs `f` on the session's thread and waits for it; its exception reaches the caller.
  template <class F>
  auto operator()(F f) -> decltype(f(std::declval<TUniMainModule&>())) {
    using R = decltype(f(std::declval<TUniMainModule&>()));
    auto task = std::make_shared<std::packaged_task<R()>>([this, f] { return f(*module_); });
    auto fut = task->get_future();
    Post([task] { (*task)(); });
    return fut.get();
  }
  // Starts `f` on the session's thread without waiting.
  template <class F>
  auto Start(F f) {
    using R = decltype(f(std::declval<TUniMainModule&>()));
    auto task = std::make_shared<std::packaged_task<R()>>([this, f] { return f(*module_); });
    auto fut = task->get_future();
    Post([task] { (*task)(); });
    return fut;
  }

 private:
  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> g(mu_);
      jobs_.push(std::move(job));
    }
    cv_.notify_all();
  }
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> l(mu_);
        cv_.wait(l, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop();
      }
      job();
    }
  }
  std::unique_ptr<TUniMainModule> module_;
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::queue<std::function<void()>> jobs_;
  bool stop_ = false;
};
