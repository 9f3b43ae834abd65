// The bill lock: while a session shows a bill, a pending (never committed) no-op update of the
// bill's header row in LockTransaction keeps every other session's probe and write of that row
// failing at once. The lock lives and dies with the transaction, the connection and the process.
// The session lets it go while it writes that row itself; within this server a hold on the bill,
// kept for as long as the session shows it, keeps the other sessions out meanwhile. Outside it (the
// back office, another server) a writer waiting on the row gets it whenever the lock is let go,
// so every take reads the bill again under the new lock: a bill no longer open at the table and
// chair the waiter sees is not held, and the order screen leaves it at the next tap.
//
// A transaction left open holds the engine's oldest active and oldest interesting transactions
// back for as long as it stays open, so garbage collection stops behind it and the next sweep has
// all the more to do. A lock is therefore never older than LockRenewAfter: the process's lock
// keeper rolls an old one back and takes it again at once in a new transaction. It does that from
// a thread of its own (an idle phone sends nothing its session could act on), which is why the lock
// has a connection of its own and its members are guarded by lockMu_.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "core/appfiles.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/data/fberror.h"

using fbdata::Variant;

namespace {

constexpr int kTakeAttempts = 3;

void RollBackQuietly(fbdata::TpFIBTransaction& tr) {
  try {
    if (tr.Active()) tr.Rollback();
  } catch (const std::exception&) {
    // A rollback fails only with the connection gone, and the lock with it.
  }
}

}  // namespace

// ---- the lock keeper ------------------------------------------------------------------------

// The sessions of the process that have held a bill lock, and the thread that renews old locks.
struct TBillLockKeeper {
  std::mutex mu;
  std::condition_variable wake;
  std::set<TUniMainModule*> modules;
  bool started = false;
  bool stopped = false;     // the process is exiting: no more database calls
  bool exitHooked = false;  // StopAtExit is registered

  static TBillLockKeeper& Get() {
    // Never destroyed: the detached thread may still look at it while the process exits.
    static TBillLockKeeper* k = new TBillLockKeeper;
    return *k;
  }
  // Registered with atexit after the engine's own exit step, so it runs first: whatever renewal
  // is under way ends before the engine goes.
  static void StopAtExit() {
    TBillLockKeeper& k = Get();
    {
      std::lock_guard<std::mutex> l(k.mu);
      k.stopped = true;
    }
    k.wake.notify_all();
  }
  void Run() {
    std::unique_lock<std::mutex> l(mu);
    while (!stopped) {
      const auto every = std::clamp<std::chrono::milliseconds>(TUniMainModule::LockRenewAfter.load() / 4,
                                                               std::chrono::milliseconds(20), std::chrono::seconds(1));
      wake.wait_for(l, every);
      if (stopped) break;
      const auto now = std::chrono::steady_clock::now();
      // A session busy with its own lock is left for the next round.
      for (TUniMainModule* m : modules) {
        std::unique_lock<std::recursive_mutex> busy(m->lockMu_, std::try_to_lock);
        if (busy.owns_lock()) m->RenewOldLock(now);
      }
    }
  }
};

void TUniMainModule::JoinLockKeeper() {
  TBillLockKeeper& k = TBillLockKeeper::Get();
  std::lock_guard<std::mutex> l(k.mu);
  if (k.stopped) return;
  if (!keptLock_) {
    k.modules.insert(this);
    keptLock_ = true;
  }
  if (k.started) return;
  try {
    StartLockKeeper([&k] { k.Run(); });
  } catch (const std::exception& e) {
    // Without the keeper no shown bill's lock is renewed: the log says so, and the next bill
    // taken tries again.
    WriteLogLine(std::string("The bill lock keeper could not start: ") + e.what());
    return;
  }
  k.started = true;
  if (!k.exitHooked) {
    k.exitHooked = true;
    std::atexit(TBillLockKeeper::StopAtExit);
  }
}

void TUniMainModule::LeaveLockKeeper() {
  if (!keptLock_) return;
  TBillLockKeeper& k = TBillLockKeeper::Get();
  std::lock_guard<std::mutex> l(k.mu);
  k.modules.erase(this);
  keptLock_ = false;
}

void TUniMainModule::RenewOldLock(std::chrono::steady_clock::time_point now) {
  if (lockedBill_.IsNull() || !LockTransaction.Active() || now - lockSince_ < LockRenewAfter.load()) return;
  const Variant key = lockedBill_;
  // The engine hands a pending update on to no other transaction: the row is free between the
  // rollback and the update, one engine call apart, and a writer waiting on it (the back office's
  // cash desk) gets it then. So the take checks the bill again, and a probe of another server that
  // lands there is over as fast, so the take is tried again a few times.
  RollBackQuietly(LockTransaction);
  lockedBill_ = Variant();
  for (int attempt = 1;; ++attempt) {
    try {
      // A bill closed or moved meanwhile is let go, and logged, by the take.
      TakeLock(key);
      return;
    } catch (const std::exception& e) {
      RollBackQuietly(LockTransaction);
      lockedBill_ = Variant();
      if (attempt < kTakeAttempts && fbdata::IsLockConflict(e)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
        continue;
      }
      WriteLogLine("The lock of bill " + key.AsString() + " could not be renewed: " + e.what());
      return;
    }
  }
}

bool TUniMainModule::TakeLock(const Variant& key) {
  const bool fresh = !LockTransaction.Active();
  LockDocument.ParamByName("IDKey").Value = key;
  LockDocument.ExecQuery();
  if (fresh) lockSince_ = std::chrono::steady_clock::now();
  // Nobody writes the row while this transaction holds it: what it reads now stays so.
  LockState.ParamByName("IDKey").Value = key;
  LockState.ExecQuery();
  std::string found = "gone";
  bool open = false;
  if (!LockState.Eof()) {
    const Variant state = LockState.FieldByName("IDSAVE").Value();
    const Variant table = LockState.FieldByName("XF_TABLE").Value();
    const Variant chair = LockState.FieldByName("XF_CHAIR").Value();
    open = state == Variant(0) &&
           (!lockPlaceKnown_ || (table == lockTable_ && chair == lockChair_));
    found = "IDSAVE " + state.AsString() + ", table " + table.AsString() + ", chair " + chair.AsString();
  }
  LockState.Close();
  if (open) {
    lockedBill_ = key;
    return true;
  }
  RollBackQuietly(LockTransaction);
  lockedBill_ = Variant();
  closedBill_ = key;
  WriteLogLine("Bill " + key.AsString() + " was closed or moved elsewhere (" + found + "): no longer held");
  return false;
}

void TUniMainModule::OpenLockConnection() {
  if (LockDatabase.Connected() && LockDatabase.DBName == webdatabase.DBName &&
      LockDatabase.DBParams == webdatabase.DBParams)
    return;
  LockDatabase.Close();  // a lock on a connection that went is gone with it
  lockedBill_ = Variant();
  LockDatabase.DBName = webdatabase.DBName;
  LockDatabase.DBParams = webdatabase.DBParams;
  LockDatabase.SQLDialect = webdatabase.SQLDialect;
  LockDatabase.AttachTimeout = webdatabase.AttachTimeout;
  LockDatabase.Open();
}

// ---- holds of this server's sessions on the bills they show --------------------------------

namespace {

struct HoldRegistry {
  std::mutex mu;
  // Database and bill key to the session holding it.
  std::map<std::string, uint64_t> owners;
};

HoldRegistry& Registry() {
  static HoldRegistry r;
  return r;
}

std::string HoldKey(const std::string& database, int bill) { return std::to_string(bill) + "@" + database; }

}  // namespace

TUniMainModule::TBillHold::TBillHold() {
  static std::atomic<uint64_t> next{1};
  owner_ = next++;
}

TUniMainModule::TBillHold::~TBillHold() { Release(); }

bool TUniMainModule::TBillHold::Take(const std::string& database, int bill) {
  const std::string key = HoldKey(database, bill);
  HoldRegistry& r = Registry();
  std::lock_guard<std::mutex> l(r.mu);
  if (key == key_) return true;
  if (!key_.empty()) {
    r.owners.erase(key_);
    key_.clear();
  }
  auto it = r.owners.find(key);
  if (it != r.owners.end() && it->second != owner_) return false;
  r.owners[key] = owner_;
  key_ = key;
  return true;
}

void TUniMainModule::TBillHold::Release() {
  if (key_.empty()) return;
  HoldRegistry& r = Registry();
  std::lock_guard<std::mutex> l(r.mu);
  auto it = r.owners.find(key_);
  if (it != r.owners.end() && it->second == owner_) r.owners.erase(it);
  key_.clear();
}

bool TUniMainModule::TBillHold::HeldElsewhere(const std::string& database, int bill) const {
  HoldRegistry& r = Registry();
  std::lock_guard<std::mutex> l(r.mu);
  auto it = r.owners.find(HoldKey(database, bill));
  return it != r.owners.end() && it->second != owner_;
}

bool TUniMainModule::TBillHold::Holds(const std::string& database, int bill) const {
  return !key_.empty() && key_ == HoldKey(database, bill);
}

bool TUniMainModule::LockingOn() { return !(Company.Active() && Company.FieldByName("OP16").Value == Variant(0)); }

bool TUniMainModule::HoldBill() {
  const Variant key = Doctitle.FieldByName("IDKey").Value;
  {
    std::lock_guard<std::recursive_mutex> guard(lockMu_);
    // Found open just now by the header's select.
    closedBill_ = Variant();
  }
  if (key.IsNull() || !LockingOn()) {
    // Nothing to hold, or two devices on one bill are the venue's choice.
    billHold_.Release();
    billHeld_ = true;
    return true;
  }
  billHeld_ = billHold_.Take(webdatabase.DBName, key.AsInteger());
  if (!billHeld_) WriteLogLine("Bill " + key.AsString() + " is open on another device of this server");
  return billHeld_;
}

void TUniMainModule::LeaveBill() {
  std::lock_guard<std::recursive_mutex> guard(lockMu_);
  billHeld_ = false;
  RollBackQuietly(LockTransaction);
  lockedBill_ = Variant();
  closedBill_ = Variant();
  lockWanted_ = false;
  retakeAtPost_ = false;
  billHold_.Release();
}

// ---- the database lock ----------------------------------------------------------------------

bool TUniMainModule::LockRecord(int id, bool unlock) {
  std::lock_guard<std::recursive_mutex> guard(lockMu_);
  if (unlock) {
    // A real key comes from the order screen leaving the bill: nobody edits it any more.
    if (id != -1) {
      LeaveBill();
      return false;
    }
    RollBackQuietly(LockTransaction);
    lockedBill_ = Variant();
    return false;
  }
  // Whatever a run of writes put off is done now.
  lockWanted_ = false;
  Variant key;
  bool placeKnown = false;
  Variant table, chair;
  if (id != -1) {
    key = Variant(id);
  } else if (billHeld_ && Doctitle.Active()) {
    key = Doctitle.FieldByName("IDKey").Value;
    // The table and chair the waiter sees: the bill must still be there.
    placeKnown = true;
    table = Doctitle.FieldByName("XF_TABLE").Value;
    chair = Doctitle.FieldByName("XF_CHAIR").Value;
  }
  if (key.IsNull() || key == closedBill_) {
    RollBackQuietly(LockTransaction);
    lockedBill_ = Variant();
    return false;
  }
  // A probe from another server holds the row for a moment now and then: the take is tried again
  // a few times before the bill counts as taken by someone else.
  for (int attempt = 1;; ++attempt) {
    try {
      if (Company.FieldByName("OP16").Value != Variant(0)) {
        lockPlaceKnown_ = placeKnown;
        lockTable_ = table;
        lockChair_ = chair;
        OpenLockConnection();
        if (TakeLock(key)) JoinLockKeeper();
      }
      return false;
    } catch (const std::exception& e) {
      // A failed take leaves the bill unguarded; BillLockHeld tells the order screen, which
      // leaves the bill.
      RollBackQuietly(LockTransaction);
      lockedBill_ = Variant();
      if (attempt >= kTakeAttempts || !fbdata::IsLockConflict(e)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
    }
  }
}

bool TUniMainModule::CheckLockBill(int Value1, int Value2, int Value3) {
  std::lock_guard<std::recursive_mutex> guard(lockMu_);
  bool result = true;
  if (!Company.Active()) Company.Open();
  SelectBill(FindLockBill, Value1, Value2, Value3);
  if (ReOpenDataSets({&FindLockBill}, false) && !FindLockBill.FieldByName("IDKey").IsNull) {
    const Variant key = FindLockBill.FieldByName("IDKey").Value;
    // A bill another session of this server shows is refused before the database is asked: a
    // probe there would pass while that session writes the row itself, and would keep it from
    // taking its lock back.
    if (LockingOn() && billHold_.HeldElsewhere(webdatabase.DBName, key.AsInteger())) {
      WriteLogLine("Bill " + key.AsString() + " is open on another device of this server");
      result = false;
    } else {
      try {
        LockDocument.ParamByName("IDKey").Value = key;
        if (Company.FieldByName("OP16").Value != Variant(0)) {
          OpenLockConnection();
          LockDocument.ExecQuery();
        }
      } catch (const std::exception& e) {
        WriteLogLine(e.what());
        result = false;
      }
    }
  }
  FindLockBill.Close();
  // A probe never keeps the lock it took.
  RollBackQuietly(LockTransaction);
  lockedBill_ = Variant();
  return result;
}

void TUniMainModule::SelectBill(fbdata::TpFIBDataSet& d, int key, int table, int chair) {
  if (key == -3) {
    d.ParamByName("HowOpen").AsString = " and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";
  } else {
    d.ParamByName("HowOpen").AsString = " and inv.IDKey=:IDBill and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";
    d.ParamByName("idbill").AsInteger = key;
  }
  d.ParamByName("xf_table").AsInteger = table;
  d.ParamByName("xf_chair").AsInteger = chair;
  d.ParamByName("idCashjornal").Value = xc_cashjornal.FieldByName("idkey").Value;
}

TUniMainModule::TShownBill TUniMainModule::KeepShownBill() {
  std::lock_guard<std::recursive_mutex> guard(lockMu_);
  // A header that could not be read again (its opening met another device's hold on the row)
  // shows nothing; one read again without a row found the bill no longer open.
  if (!Doctitle.Active()) return TShownBill::HeldElsewhere;
  if (Doctitle.FieldByName("IDKey").IsNull) return TShownBill::ClosedElsewhere;
  const Variant key = Doctitle.FieldByName("IDKey").Value;
  if (!BillLockHeld()) LockRecord(-1, false);
  if (!BillLockHeld()) return key == closedBill_ ? TShownBill::ClosedElsewhere : TShownBill::HeldElsewhere;
  // Under the lock the take found the bill open, and nobody has written its row since; with
  // locking switched off only the database can tell.
  if (LockTransaction.Active() && lockedBill_ == key) return TShownBill::Kept;
  return ShownBillOpen() ? TShownBill::Kept : TShownBill::ClosedElsewhere;
}

bool TUniMainModule::ShownBillKnownClosed() {
  std::lock_guard<std::recursive_mutex> guard(lockMu_);
  return !closedBill_.IsNull() && Doctitle.Active() && closedBill_ == Doctitle.FieldByName("IDKey").Value;
}

bool TUniMainModule::ShownBillOpen() {
  if (!Doctitle.Active() || Doctitle.FieldByName("IDKey").IsNull) return false;
  const Variant found = webdatabase.QueryValue(
      "select count(*) from INVOICE03 where IDKEY=?k and IDSAVE=0 and XF_TABLE=?t and XF_CHAIR=?c",
      {Doctitle.FieldByName("IDKey").Value, Doctitle.FieldByName("XF_TABLE").Value,
       Doctitle.FieldByName("XF_CHAIR").Value});
  return found.AsInteger() == 1;
}

bool TUniMainModule::BillLockHeld() {
  std::lock_guard<std::recursive_mutex> guard(lockMu_);
  if (!Doctitle.Active() || Doctitle.FieldByName("IDKey").IsNull) return false;
  if (!LockingOn()) return true;
  const Variant key = Doctitle.FieldByName("IDKey").Value;
  return billHeld_ && billHold_.Holds(webdatabase.DBName, key.AsInteger()) && LockTransaction.Active() &&
         !lockedBill_.IsNull() && lockedBill_ == key;
}

namespace {

// Table and chair openings under way in this process, by shift, table and chair.
struct OpeningRegistry {
  std::mutex mu;
  std::condition_variable freed;
  std::set<std::string> busy;
};

OpeningRegistry& Openings() {
  static OpeningRegistry r;
  return r;
}

}  // namespace

TUniMainModule::TBillOpening::TBillOpening(const Variant& shift, int table, int chair)
    : key_(shift.AsString() + "/" + std::to_string(table) + "/" + std::to_string(chair)) {
  OpeningRegistry& r = Openings();
  std::unique_lock<std::mutex> l(r.mu);
  r.freed.wait(l, [&] { return r.busy.find(key_) == r.busy.end(); });
  r.busy.insert(key_);
}

TUniMainModule::TBillOpening::~TBillOpening() {
  OpeningRegistry& r = Openings();
  {
    std::lock_guard<std::mutex> l(r.mu);
    r.busy.erase(key_);
  }
  r.freed.notify_all();
}

void TUniMainModule::DocTrBeforeStart(fbdata::TpFIBTransaction& /*Sender*/) { LockRecord(-1, true); }

void TUniMainModule::DocTrAfterEnd(fbdata::TpFIBTransaction& EndingTR, fbdata::TTransactionAction Action,
                                   bool /*Force*/) {
  std::lock_guard<std::recursive_mutex> guard(lockMu_);
  if (&EndingTR == &DocTr && retakeAtPost_) {
    retakeAtPost_ = false;
    // A post's commit: its rules follow at once with writes of their own, and take the lock back
    // after them. A post that failed takes it back now.
    if (Action == fbdata::TTransactionAction::TACommit || Action == fbdata::TTransactionAction::TACommitRetaining) {
      lockWanted_ = true;
      return;
    }
  }
  RetakeAfterWrite();
}

void TUniMainModule::RetakeAfterWrite() {
  std::lock_guard<std::recursive_mutex> guard(lockMu_);
  if (writeRun_ > 0) {
    lockWanted_ = true;
    return;
  }
  LockRecord(-1, false);
}

TUniMainModule::TWriteRun::TWriteRun(TUniMainModule& m) : m_(m) {
  std::lock_guard<std::recursive_mutex> guard(m_.lockMu_);
  ++m_.writeRun_;
}

TUniMainModule::TWriteRun::~TWriteRun() {
  std::lock_guard<std::recursive_mutex> guard(m_.lockMu_);
  if (--m_.writeRun_ > 0 || !m_.lockWanted_) return;
  // LockRecord swallows what a take raises.
  m_.LockRecord(-1, false);
}
