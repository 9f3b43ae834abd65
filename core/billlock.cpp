// The bill lock: while a session shows a bill, a pending (never committed) no-op update of the
// bill's header row in LockTransaction keeps every other session's probe and write of that row
// failing at once. The lock lives and dies with the transaction, the connection and the process.
// The session lets it go while it writes that row itself; within this server a hold on the bill,
// kept for as long as the session shows it, keeps the other sessions out meanwhile.
#include <atomic>
#include <chrono>
#include <condition_variable>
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
  billHeld_ = false;
  RollBackQuietly(LockTransaction);
  lockedBill_ = Variant();
  billHold_.Release();
}

// ---- the database lock ----------------------------------------------------------------------

bool TUniMainModule::LockRecord(int id, bool unlock) {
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
  Variant key;
  if (id != -1) {
    key = Variant(id);
  } else if (billHeld_ && Doctitle.Active()) {
    key = Doctitle.FieldByName("IDKey").Value;
  }
  if (key.IsNull()) {
    RollBackQuietly(LockTransaction);
    lockedBill_ = Variant();
    return false;
  }
  // A probe from another server holds the row for a moment now and then: the take is tried again
  // a few times before the bill counts as taken by someone else.
  for (int attempt = 1;; ++attempt) {
    try {
      LockDocument.ParamByName("IDKey").Value = key;
      if (Company.FieldByName("OP16").Value != Variant(0)) {
        LockDocument.ExecQuery();
        lockedBill_ = key;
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
        if (Company.FieldByName("OP16").Value != Variant(0)) LockDocument.ExecQuery();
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

bool TUniMainModule::BillLockHeld() {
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

void TUniMainModule::DocTrAfterEnd(fbdata::TpFIBTransaction& /*EndingTR*/, fbdata::TTransactionAction /*Action*/,
                                   bool /*Force*/) {
  LockRecord(-1, false);
}
