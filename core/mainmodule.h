// The session data module: one per browser session. It owns the session's connections and their
// transactions, the settings record, the card-terminal client and, as the features arrive, every
// dataset the forms show or edit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/data/database.h"
#include "platform/data/dataset.h"
#include "platform/data/decimal.h"
#include "platform/data/query.h"
#include "platform/report/value.h"
#include "platform/rtl/inifile.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/session/clientinfo.h"
#include "platform/web/session/session.h"

class TPrivat;

// The session's settings record.
struct TPOSSetting {
  std::string CurrentUser;
  int CurrentLang = 0;
  std::string CurrentPOS;
  std::string CurrentNetID;
  bool CurrentPOSorUser = false;
  int CurrrentDepot = 0;
  std::string CurrentTheme;
  bool ShowDialog = false;
  bool UseCarousel = false;
  int ReportLang = 0;
  std::string Printer1;
  std::string Printer2;
  std::string IP1;
  int IPPort1 = 0;
  int Marchant1 = 0;
  std::string IP2;
  int IPPort2 = 0;
  int Marchant2 = 0;
};
using FPOSSetting = TPOSSetting*;

// The phone view sizes the view cookie selects.
enum TUniModernToolkitMode { mtNormal, mtBig };

// A stock line was stored (or deleted) and committed, and only the document's total after it
// failed; the total is healed when the document is next opened.
class EStockTotalPending : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TUniMainModule : public uni::TUniGUIMainModule {
 public:
  TUniMainModule();
  ~TUniMainModule() override;

  // Every dataset and query of the module joins this list when it is made (give it as the first
  // constructor argument), so templates reach it by name; declared first, it outlives them all.
  fbdata::TComponentList Components;

  // ---- connections ----
  fbdata::TpFIBDatabase webdatabase;
  fbdata::TpFIBTransaction TrRead;
  fbdata::TpFIBTransaction TrWrite;
  fbdata::TpFIBDatabase LoginDatabase;
  fbdata::TpFIBTransaction LoginReadTr;
  fbdata::TpFIBTransaction LoginWriteTr;
  // How long a session waits for either database to attach before it goes on without the
  // connection (a server that never answers, a database another process holds locked). Tests
  // shorten it.
  static inline std::chrono::milliseconds AttachLimit{15000};

  // ---- own fields ----
  int PaperWidth = 0;
  std::unique_ptr<TPrivat> PrivatBank;
  std::unique_ptr<TPOSSetting> POSSetting;
  std::string POSTerminalColor1;
  std::string POSTerminalColor2;
  std::string POSVemlaSelvora;

  // The session's own number and date formats (the process-wide ones stay untouched).
  rtl::TFormatSettings FormatSettings;
  TUniModernToolkitMode PhoneMode = mtNormal;
  std::string TouchTheme = "neptune";

  void LoadSetting();
  bool IsConnected();
  bool IsLoginConnected();
  std::string ClientInfo() const;
  bool isapply() const;
  // The caption of `key` in the session's language.
  std::string GetLangCaption(std::string_view key) const;
  // Lists field `AField` of every row of `ADataSet`, first to last; leaves it on the first row.
  void SetStringList(std::vector<std::string>& AStringList, fbdata::TpFIBDataSet& ADataSet,
                     const std::string& AField);

  // ---- login, rights and cash shift ----
  // The logged-in user's row, held for the whole session.
  fbdata::TpFIBDataSet xf_UserName{Components, "xf_UserName"};
  fbdata::TpFIBDataSet LoginSQL{Components, "LoginSQL"};
  // The session's current cash shift.
  fbdata::TpFIBDataSet xc_cashjornal{Components, "xc_cashjornal"};
  fbdata::TpFIBQuery xc_cashjornal_check{Components, "xc_cashjornal_check"};

  bool LoginCheck(const std::string& APassword, std::string& AMess);
  bool LoginDataCheck(const std::string& AUserName, const std::string& APassword, std::string& AMess);
  bool checkWRights(const std::string& AValue, bool ShowException);
  // "IDCLOSE", "AMOUNTEND" or "IDKEY" of the terminal's latest shift; -1 when the check fails.
  fbdata::Variant CheckCashJornal(const std::string& ReturnValue);
  std::string CheckCashJoranlState(int AIdx);

  // ---- bill datasets, the dataset event handler, bill rules and the bill lock ----
  // The write transaction of the bill datasets and of the discount and save blocks.
  fbdata::TpFIBTransaction DocTr;
  // The current bill: its header (one open bill of the shift) and its live lines.
  fbdata::TpFIBDataSet Doctitle{Components, "Doctitle"};
  fbdata::TpFIBDataSet DocInside{Components, "DocInside"};
  fbdata::TDataSource dsDoctitle{"dsDoctitle"};
  fbdata::TDataSource dsDocInside{"dsDocInside"};
  // Server-side blocks: the bill's discount (idcard, IDInvoice, ScriptDiscount) and its save or
  // cancellation (idkey, idsavetype 0 save / 1 cancel, idminus); the callers commit DocTr.
  fbdata::TpFIBQuery ApplyDiscount{Components, "ApplyDiscount"};
  fbdata::TpFIBQuery SaveInvoice{Components, "SaveInvoice"};
  // The live amount of bill `idkey`, narrowed by the macro `bankmacro` to a terminal's colours.
  fbdata::TpFIBDataSet BankSQL{Components, "BankSQL"};
  // The bill lock: a pending no-op update of the bill's header row, never committed. It lives on a
  // connection of its own (same database and parameters as webdatabase), so that a lock held for a
  // long time can be renewed while the session's worker is busy or idle (see LockRenewAfter).
  fbdata::TpFIBDatabase LockDatabase;
  fbdata::TpFIBTransaction LockTransaction;
  fbdata::TpFIBQuery LockDocument{Components, "LockDocument"};
  // The state of the locked bill, read in LockTransaction right after each take: a bill closed,
  // cancelled or moved by another device before the take is not held.
  fbdata::TpFIBQuery LockState{Components, "LockState"};
  // A transaction that stays open holds the engine's oldest active transaction back, and with it
  // garbage collection and the oldest interesting one: a bill shown for longer than this (a phone
  // put away with the order screen open) gets its lock taken again in a new transaction, straight
  // after the old one is rolled back. A phone that taps renews it with every write anyway; an idle
  // one costs a transaction each time, and with the keeper's round of at most a second the oldest
  // transaction stays within about five seconds of work. Tests shorten it.
  static inline std::atomic<std::chrono::milliseconds> LockRenewAfter{std::chrono::milliseconds(4000)};
  // Starts the thread of the process's lock keeper, detached; throws when it cannot (tests make
  // it fail).
  static inline std::function<void(std::function<void()> run)> StartLockKeeper = [](std::function<void()> run) {
    std::thread(std::move(run)).detach();
  };
  fbdata::TpFIBDataSet FindLockBill{Components, "FindLockBill"};
  // The venue's company row; OP16 0 switches the bill lock off.
  fbdata::TpFIBDataSet Company{Components, "Company"};
  // Every member reports its events to DataSetsContainer1DataSetEvent.
  fbdata::TDataSetsContainer DataSetsContainer1;
  // Members of DataSetsContainer1 that later features bring: they point these at their datasets
  // (and set the datasets' Container) when they wire them. The handler's dispatch covers them.
  fbdata::TpFIBDataSet* ContainerMenu = nullptr;  // xf_menu: bill key parameter, formats, refresh
  // The stock rules: called with every event of every member (after the bill lines' rules, before
  // the bill header's); they act on the stock datasets' events only.
  std::function<void(fbdata::TpFIBDataSet& DataSet, fbdata::TKindDataSetEvent Event)> ContainerStockRules;

  void DataSetsContainer1DataSetEvent(fbdata::TpFIBDataSet& DataSet, fbdata::TKindDataSetEvent Event);
  // Recomputes the current bill's discount on the server, then its total. Failures are logged.
  void UpdateDiscount();
  // Recomputes the stored total of the current bill and re-reads the header.
  void UpdateTotal();
  // What the waiter must hear after the latest change of the bill: empty, or that the change is
  // stored while the bill's total could not follow it (the next change or opening repairs it).
  // Asking clears it.
  std::string TakeTotalNotice();
  // unlock: lets go of the bill lock; a real key (not -1) means the session left the bill
  // (LeaveBill). Otherwise takes it for bill `id`, or for -1 the bill in Doctitle while it is
  // held. Failures leave the session without a lock. Always false.
  bool LockRecord(int id, bool unlock);
  // The session shows no bill any more (the order screen closed, or an opening failed): the
  // database lock and the hold in this server go, whatever bill they were on.
  void LeaveBill();
  // True when bill Value1 (-3: the open bill of table Value2 and chair Value3) may be opened:
  // no other session of this server shows it and no other transaction holds its lock.
  bool CheckLockBill(int Value1, int Value2, int Value3);
  // Points the header or the lock's look-up at the open bill of table `table` and chair `chair`
  // in the current shift (key -3), or at bill `key` there: the HowOpen macro and the parameters.
  void SelectBill(fbdata::TpFIBDataSet& d, int key, int table, int chair);
  // Whether this session really holds the bill in Doctitle: its hold in this server and its
  // database lock (always true while locking is switched off by OP16 0). A take can fail without
  // a word when another server or the back office holds the row.
  bool BillLockHeld();
  // Whether the bill the header shows is still this session's to write: held (its lock taken
  // again when it was let go), and still open at the table and chair the header shows; otherwise
  // whether it was closed, cancelled or moved elsewhere, or another device holds it.
  enum class TShownBill { Kept, ClosedElsewhere, HeldElsewhere };
  TShownBill KeepShownBill();
  // Whether the bill the header shows is, in the database, still open at the header's table and
  // chair. Reads only.
  bool ShownBillOpen();
  // A session's hold on the bill it shows, in a registry of this server's process. The database
  // lock must be let go while the session writes the bill's row itself; the hold is not, so no
  // other session of this server gets at the bill meanwhile. A session holds at most one bill;
  // the hold ends when the session leaves the bill, shows another one, or ends.
  class TBillHold {
   public:
    TBillHold();
    ~TBillHold();
    TBillHold(const TBillHold&) = delete;
    TBillHold& operator=(const TBillHold&) = delete;
    // Holds bill `bill` of database `database` (letting go of any other); false, holding
    // nothing, when another session holds it.
    bool Take(const std::string& database, int bill);
    void Release();
    // Whether a session other than this one holds the bill.
    bool HeldElsewhere(const std::string& database, int bill) const;
    bool Holds(const std::string& database, int bill) const;

   private:
    uint64_t owner_;
    std::string key_;
  };
  // Opening the bill of a table and chair in the current shift, one session of the process at a
  // time: from the look-up through the new bill's commit to the lock take, so two devices tapping
  // the same free table never make two bills. Hold it only across database steps.
  class TBillOpening {
   public:
    TBillOpening(const fbdata::Variant& shift, int table, int chair);
    ~TBillOpening();
    TBillOpening(const TBillOpening&) = delete;
    TBillOpening& operator=(const TBillOpening&) = delete;

   private:
    std::string key_;
  };
  void DocTrBeforeStart(fbdata::TpFIBTransaction& Sender);
  void DocTrAfterEnd(fbdata::TpFIBTransaction& EndingTR, fbdata::TTransactionAction Action, bool Force);
  void DocInsideCalcFields(fbdata::TpFIBDataSet& DataSet);
  // Rounds to `digit` places (-2: hundredths) in 80-bit precision, ties to the even neighbour.
  static long double RoundTo(long double value, int digit);
  // The bill line rule in exact decimals: the quantity of a line sold by weight (factor over box,
  // 3 places) and the price after the discount in percent (each step to 2 places), both rounded
  // ties to the even neighbour.
  static fbdata::ExactDecimal BillLineQuantity(const fbdata::ExactDecimal& Factor, const fbdata::ExactDecimal& Box);
  static fbdata::ExactDecimal BillLinePrice(const fbdata::ExactDecimal& Expect, const fbdata::ExactDecimal& Discount);

 private:
  void InitBillData();
  // Display formats for the datasets of the list that are closed.
  void SetDefaultFormats(const std::vector<fbdata::TpFIBDataSet*>& list);
  void DocInsideBeforePost();
  void DoctitleBeforePost();
  void DoctitleAfterOpen();
  void DoctitleNewRecord();
  // The header's Hungarian words, as the connection's character set can carry them.
  void FitDoctitleTexts();
  std::string doctitleTextsCharset_;
  // Holds the bill in Doctitle in this server, unless another session does (then the bill is
  // not held): false when another session shows it.
  bool HoldBill();
  // Locking is not known to be switched off: the company row is not read yet, or OP16 is not 0.
  bool LockingOn();
  // Brings the stored total of the bill just opened back to its live lines when they differ.
  void HealTotal();
  // The handler's total after a stored change: a failure is logged and left for later, and
  // `notice` is what the waiter hears of it.
  void TotalAfterChange(const char* notice);
  // Set when a bill is opened, cleared when it is closed or let go of by key: only a held bill
  // is locked again at the end of the session's write transactions.
  bool billHeld_ = false;
  TBillHold billHold_;
  std::string totalNotice_;
  // The bill whose lock LockTransaction holds now (null when none).
  fbdata::Variant lockedBill_;
  // Where the locked bill must still be for the lock to count: the table and chair the header
  // showed when the lock was taken for it (unknown for a take by key alone).
  bool lockPlaceKnown_ = false;
  fbdata::Variant lockTable_, lockChair_;
  // The bill a take found closed, cancelled or moved: it is not taken again while shown, and the
  // rules write its discount and total no more.
  fbdata::Variant closedBill_;
  bool ShownBillKnownClosed();
  // Takes the lock of bill `key` (lockMu_ held): the no-op update, then the bill's state. True
  // when held; a bill found no longer open is let go, remembered in closedBill_ and logged.
  // Raises what the update raised.
  bool TakeLock(const fbdata::Variant& key);
  // The session's writes that follow one another within one step (a line, then the bill's
  // discount, then its total) let the lock go for the first and take it back once, after the
  // last: the takes in between would only be rolled back by the next write's start.
  int writeRun_ = 0;
  bool lockWanted_ = false;    // a take was put off until the run ends
  bool retakeAtPost_ = false;  // a header or line post is under way: its commit's take waits for its rules
  // UpdateDiscount's own total went through: the handler's second one would only write the same.
  bool discountTotalled_ = false;
  // Takes the lock back after a write of the session, or puts it off while a run of writes goes on.
  void RetakeAfterWrite();
  // A run of writes, for as long as it lives; its end takes the lock back when a take was put off.
  class TWriteRun {
   public:
    explicit TWriteRun(TUniMainModule& m);
    ~TWriteRun();
    TWriteRun(const TWriteRun&) = delete;
    TWriteRun& operator=(const TWriteRun&) = delete;

   private:
    TUniMainModule& m_;
  };
  // Guards LockDatabase, LockTransaction, LockDocument, lockedBill_ and lockSince_: the process's
  // lock keeper renews old locks from a thread of its own.
  std::recursive_mutex lockMu_;
  // When LockTransaction began.
  std::chrono::steady_clock::time_point lockSince_;
  bool keptLock_ = false;  // known to the lock keeper
  // Attaches LockDatabase to what webdatabase names (again, when that changed or was lost).
  void OpenLockConnection();
  // On the lock keeper's thread, with lockMu_ held: a lock older than LockRenewAfter is rolled
  // back and taken again at once in a new transaction. A take that fails leaves the bill unguarded
  // (BillLockHeld turns false) and is logged.
  void RenewOldLock(std::chrono::steady_clock::time_point now);
  void JoinLockKeeper();
  void LeaveLockKeeper();
  friend struct TBillLockKeeper;
  // The total update runs in a short transaction of its own, committed at once.
  fbdata::TpFIBTransaction TotalTr;
  fbdata::TpFIBQuery TotalSQL{Components, "TotalSQL"};

 public:

  // ---- restaurant front datasets ----
  // All of them read through TrRead and are never written to.
  // The halls this terminal may show (cashplace) and the tables of the current hall
  // (idkey from DSxf_halls, idcashjornal) with their open-bill sum, flag, owner and count.
  fbdata::TpFIBDataSet xf_halls{Components, "xf_halls"};
  fbdata::TDataSource DSxf_halls{"DSxf_halls"};
  fbdata::TpFIBDataSet xf_tables{Components, "xf_tables"};
  // One table (idkey, idcashjornal); its SaleAmount is 0 without an open bill.
  fbdata::TpFIBDataSet xf_table{Components, "xf_table"};
  // The chairs of a table (idtable, idcashjornal, idlang): -1 for the whole table, then 1..PLACES.
  fbdata::TpFIBDataSet ChiarSQL{Components, "ChiarSQL"};
  fbdata::TDataSource DSChiarSQL{"DSChiarSQL"};
  // Menu groups below lastidkey (roots when null); the order screen only sets its idinvoice.
  fbdata::TpFIBDataSet xf_groups{Components, "xf_groups"};
  // The group tree reader: the tree filler puts in one of the two texts below.
  fbdata::TpFIBDataSet DynSQL{Components, "DynSQL"};
  // The root groups of the menu, and the groups below group idkey; both leave out the groups
  // hidden from the cash place (parameter cashplace, upper case).
  static const char* const DynSQLRootSQL;
  static const char* const DynSQLChildSQL;
  // Menu items of group IDKey by IDViewType, with today's scheduled price, less the stopped ones
  // and those of groups switched off or hidden from cashplace; macro WhereSearch.
  fbdata::TpFIBDataSet xf_menu{Components, "xf_menu"};
  fbdata::TDataSource DSxf_menu{"DSxf_menu"};
  // The open bills of shift IDKey with a positive sum; macro FILTER1.
  fbdata::TpFIBDataSet ActiveBills{Components, "ActiveBills"};
  fbdata::TDataSource DSActiveBills{"DSActiveBills"};
  // Discount cards with their group's percent; opened by the card chooser's search (WhereSearch).
  fbdata::TpFIBDataSet DiscountCards{Components, "DiscountCards"};
  fbdata::TDataSource DSDiscountCards{"DSDiscountCards"};

  // The terminal name into xf_halls and the current shift's key into xf_tables; opens nothing.
  // Raises when there is no current shift.
  void PrepareTables();
  void ActiveBillsCalcFields(fbdata::TpFIBDataSet& DataSet);
  void ChiarSQLCalcFields(fbdata::TpFIBDataSet& DataSet);
  void xf_menuCalcFields(fbdata::TpFIBDataSet& DataSet);

 private:
  void InitFrontData();
  // The chair word and the bill-list words, as the connection's character set can carry them.
  void FitFrontTexts();
  std::string frontTextsCharset_ = "?";

 public:

  // ---- printing ----
  // Department printers of the terminal and the lines of one department.
  fbdata::TpFIBDataSet xf_prn_master{Components, "xf_prn_master"};
  fbdata::TpFIBDataSet xf_prn_slave{Components, "xf_prn_slave"};
  fbdata::TpFIBDataSet xf_depot_printers{Components, "xf_depot_printers"};
  // Shift statistics, read only by templates.
  fbdata::TpFIBDataSet SCashJornalSQL{Components, "SCashJornalSQL"};
  fbdata::TDataSource DSSCashJornalSQL{"DSSCashJornalSQL"};
  fbdata::TpFIBDataSet SCashTotal{Components, "SCashTotal"};
  fbdata::TpFIBDataSet SSoldItems{Components, "SSoldItems"};
  fbdata::TpFIBDataSet SCanceledItems{Components, "SCanceledItems"};

  // What a kitchen print reached: the keys of the lines a printer's queue took, of every line that
  // belongs to a department, and the departments that could not print.
  struct TServicePrint {
    std::vector<int> printedLines;
    std::vector<int> routedLines;
    std::vector<int> failedDepots;
    // The printers of the failed departments, in the same order.
    std::vector<std::string> failedPrinters;
    // Every department's lines were read. Only then does a line no department took have nothing
    // to print: a department whose lines could not be read may be the one it belongs to.
    bool allRead = false;
    // Whether the kitchens have nothing more to learn of line `key`: it printed, or every
    // department was read and none of them takes it.
    bool Done(int key) const;
  };
  // 1: the pre-check on Printer1 (then XF_PRINT1 is set), 2: the receipt on Printer2. True when the
  // printer's queue took the job; a failed delivery raises, with the bill lock taken again.
  bool PrintReport(int aIndex, int AValue);
  // 0: the bill's new lines, 1: the cancelled line aIDKey, 3: the cancelled bill, to each department's
  // printer. True when every department with lines printed.
  bool ServiceBillPrn(int AIdx, int aIDKey, TServicePrint* AResult = nullptr);

  // ---- stock documents ----
  // The catalogue search of a supplier receipt (read only): goods with their supplier, prices
  // converted from their currency to IDCurrency on IDDate for IDCompany, and their stock over the
  // company's depots; SearchMacro narrows it (BuildSearchCondition).
  fbdata::TpFIBDataSet ItemsSearch_Inv01{Components, "ItemsSearch_Inv01"};
  fbdata::TDataSource DSItemsSearch_Inv01{"DSItemsSearch_Inv01"};
  // Per document type: the headers of one date (parameter iddate), the lines of one document
  // (IDKey) and one line for the line editor (IDKey). Inventory 0, transfer 1, write-off 2,
  // receipt from a supplier 4.
  fbdata::TpFIBDataSet Inventory{Components, "Inventory"};
  fbdata::TDataSource DSInventory{"DSInventory"};
  fbdata::TpFIBDataSet InventoryData{Components, "InventoryData"};
  fbdata::TDataSource DSInventoryData{"DSInventoryData"};
  fbdata::TpFIBDataSet InvRec{Components, "InvRec"};
  fbdata::TDataSource DSInvRec{"DSInvRec"};
  fbdata::TpFIBDataSet Invoice05{Components, "Invoice05"};
  fbdata::TDataSource dsInvoice05{"dsInvoice05"};
  fbdata::TpFIBDataSet Dealership05Data{Components, "Dealership05Data"};
  fbdata::TDataSource DSDealership05Data{"DSDealership05Data"};
  fbdata::TpFIBDataSet Inv05Rec{Components, "Inv05Rec"};
  fbdata::TDataSource DSInv05Rec{"DSInv05Rec"};
  fbdata::TpFIBDataSet Invoice04{Components, "Invoice04"};
  fbdata::TDataSource DSInvoice04{"DSInvoice04"};
  fbdata::TpFIBDataSet Dealership04Data{Components, "Dealership04Data"};
  fbdata::TDataSource DSDealership04Data{"DSDealership04Data"};
  fbdata::TpFIBDataSet Inv04Rec{Components, "Inv04Rec"};
  fbdata::TDataSource DSInv04Rec{"DSInv04Rec"};
  fbdata::TpFIBDataSet Invoice01{Components, "Invoice01"};
  fbdata::TDataSource DSInvoice01{"DSInvoice01"};
  fbdata::TpFIBDataSet Dealership01Data{Components, "Dealership01Data"};
  fbdata::TDataSource DSDealership01Data{"DSDealership01Data"};
  fbdata::TpFIBDataSet Inv01Rec{Components, "Inv01Rec"};
  fbdata::TDataSource DSInv01Rec{"DSInv01Rec"};
  // Look-ups of the header dialog: depots (twice, for a transfer's two ends) and listed suppliers.
  fbdata::TpFIBDataSet Depots{Components, "Depots"};
  fbdata::TDataSource dsDepots{"dsDepots"};
  fbdata::TpFIBDataSet DepotsAdd{Components, "DepotsAdd"};
  fbdata::TDataSource dsDepotsAdd{"dsDepotsAdd"};
  fbdata::TpFIBDataSet Supplier{Components, "Supplier"};
  fbdata::TDataSource DSSupplier{"DSSupplier"};

  // The datasets of a document type code; null for a code that has none (3, the price check, and
  // every unknown code), which callers take as "nothing to do".
  fbdata::TpFIBDataSet* StockHeaderDataSet(int DocType);
  fbdata::TDataSource* StockHeaderSource(int DocType);
  fbdata::TpFIBDataSet* StockLinesDataSet(int DocType);
  fbdata::TDataSource* StockLinesSource(int DocType);
  fbdata::TpFIBDataSet* StockRecordDataSet(int DocType);
  fbdata::TDataSource* StockRecordSource(int DocType);
  // The display fields (html_...) of the stock grids' datasets.
  void OnFBCalcFields(fbdata::TpFIBDataSet& DataSet);
  // Recalculates the totals of document `Key` of `DocType` when they differ from its lines (a
  // line stored while its total update failed); a failure is only logged. Re-reads the header
  // when it stands on that document.
  void HealStockTotal(int DocType, int Key);
  // A receipt line's delivery price: the supplier's price less its discount in percent, exact
  // (the column's scale rounds it when it is stored).
  static fbdata::ExactDecimal ReceiptDeliveryPrice(const fbdata::ExactDecimal& Expect,
                                                   const fbdata::ExactDecimal& Discount);

 private:
  void InitStockData();
  // The stock rules of the dataset event handler.
  void StockDataSetEvent(fbdata::TpFIBDataSet& DataSet, fbdata::TKindDataSetEvent Event);
  void Inv01RecBeforePost();
  // Recomputes the total of the document the header's current row shows, then re-reads it. The
  // line is committed before: any failure here raises EStockTotalPending.
  void UpdateStockTotal(fbdata::TpFIBDataSet& Header, const char* TotalSQL);
  // The total statement of one document, tried again while another clerk's total holds the row.
  void RunStockTotal(const char* TotalSQL, const fbdata::Variant& Key);
  struct StockTotal {
    const char* update;  // sets the header's totals from its lines (parameter IDKey)
    const char* check;   // counts 1 when the stored totals differ from the lines (IDKey)
  };
  static const StockTotal* StockTotalOf(int DocType);
  fbdata::TpFIBTransaction StockTotalTr;
  fbdata::TpFIBQuery StockTotalSQL{Components, "StockTotalSQL"};

 public:
  // The goods search of the stock documents and the price checker (read only): goods with stock
  // records in depot IDDepot up to IDDate and, unless EmptyRem says " and 1=0", goods without any;
  // SearchMacro narrows both (BuildSearchCondition).
  fbdata::TpFIBDataSet ItemsSearch_Inv{Components, "ItemsSearch_Inv"};
  fbdata::TDataSource DSItemsSearch_Inv{"DSItemsSearch_Inv"};
  void ItemsSearch_InvCalcFields(fbdata::TpFIBDataSet& DataSet);

 protected:
  void UniGUIMainModuleCreate();
  void UniGUIMainModuleDestroy();

 private:
  void InitLoginData();
  void InitPrintData();
  void InitStockSearch();
  void InitReceiptSearch();
  void BuildPrnSlaveSQL();
  std::string GetReportPath() const;
  bool PrintReportFile(const std::string& name, const std::string& printer);
  report::ReportData CreateReport();
  uni::TUniPlatforms uPlat;
  fbdata::Variant lastCheckDate_;  // IDDATE of the latest shift check
};

// The session module of the session the calling thread serves.
TUniMainModule* UniMainModule();

// True when the connection is open at the end; failures are logged, never raised.
bool ConnectDatabase(fbdata::TpFIBDatabase& db);

// The main database's name and connection lines, as the settings file gives them (a name kept as
// it is for an unknown protocol).
void MainDatabaseFromSettings(fbdata::TpFIBDatabase& db, const rtl::TIniFile& ini);

// Before the server serves. A process that ended without finishing its transactions (this server
// killed under load) leaves them dead in the main database; only a sweep moves the oldest
// interesting transaction past them, and the engine starts one on its own, in the middle of
// service, once the gap reaches the database's sweep interval. So when dead transactions hold it
// back and the interval is on (0: the venue sweeps by hand, and that is left to it), the database
// is swept now, waiting at most `wait` (the sweep then ends while the server serves). What it found
// and did is logged; nothing is raised.
void SweepLeftoversBeforeServing(std::chrono::milliseconds wait);

// The main connection's name for a "Protocol" setting; any other protocol keeps `current`.
std::string DatabaseNameByProtocol(int protocol, const std::string& server, const std::string& database,
                                   const std::string& current);
