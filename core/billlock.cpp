// The bill lock: while a session shows a bill, a pending (never committed) no-op update of the
// bill's header row in LockTransaction keeps every other session's probe and write of that row
// failing at once. The lock lives and dies with the transaction, the connection and the process.
#include <chrono>
#include <condition_variable>
#include <exception>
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

bool TUniMainModule::LockRecord(int id, bool unlock) {
  if (unlock) {
    // A real key comes from the order screen leaving the bill: nobody edits it any more.
    if (id != -1) billHeld_ = false;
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
  // Another session's probe holds the row for a moment now and then: the take is tried again a
  // few times before the bill is left unguarded.
  for (int attempt = 1;; ++attempt) {
    try {
      LockDocument.ParamByName("IDKey").Value = key;
      if (Company.FieldByName("OP16").Value != Variant(0)) {
        LockDocument.ExecQuery();
        lockedBill_ = key;
      }
      return false;
    } catch (const std::exception& e) {
      // A failed take leaves the bill unguarded; BillLockHeld tells the order screen so.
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
    try {
      LockDocument.ParamByName("IDKey").Value = FindLockBill.FieldByName("IDKey").Value;
      if (Company.FieldByName("OP16").Value != Variant(0)) LockDocument.ExecQuery();
    } catch (const std::exception& e) {
      WriteLogLine(e.what());
      result = false;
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
  if (Company.Active() && Company.FieldByName("OP16").Value == Variant(0)) return true;
  return LockTransaction.Active() && !lockedBill_.IsNull() && lockedBill_ == Doctitle.FieldByName("IDKey").Value;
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
