// Datasets, the event container and data sources.
//
//   TpFIBDataSet DocInside{"DocInside"};
//   DocInside.Database = &webdatabase;  DocInside.Transaction = &TrRead;
//   DocInside.UpdateTransaction = &DocTr;  DocInside.AutoCommit = true;
//   DocInside.SelectSQL = "select ... where Dea.IDInvoice03=?IDKey ...";
//   DocInside.GeneratorName = "DOCUMENTGEN";
//   DocInside.ParamByName("IDKey").AsInteger = 5;
//   DocInside.Open();
//   for (DocInside.First(); !DocInside.Eof(); DocInside.Next()) ... DocInside.FieldByName("TEXT").AsString ...
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/data/command.h"
#include "platform/data/components.h"
#include "platform/data/database.h"
#include "platform/data/field.h"
#include "platform/data/value.h"

namespace fbdata {

namespace fb {
class Statement;
}

class TpFIBDataSet;
class TDataSource;

enum TKindDataSetEvent {
  deBeforeOpen = 0, deAfterOpen = 1, deBeforeClose = 2, deAfterClose = 3, deBeforeInsert = 4,
  deAfterInsert = 5, deBeforeEdit = 6, deAfterEdit = 7, deBeforePost = 8, deAfterPost = 9,
  deBeforeCancel = 10, deAfterCancel = 11, deBeforeDelete = 12, deAfterDelete = 13,
  deBeforeScroll = 14, deAfterScroll = 15, deOnNewRecord = 16, deOnCalcFields = 17,
  deBeforeRefresh = 18, deAfterRefresh = 19
};
const char* EventName(TKindDataSetEvent e);

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

// A post of an edited row, or a delete, whose statement changed no row: the row was deleted, or
// changed so that the statement no longer finds it, by another user since it was read. Nothing
// was written; a post leaves the dataset in edit with the values the user gave, a delete leaves
// the row where it was. A form tells this from other failures to say the line no longer exists.
class ERowVanished : public EDatabaseError {
 public:
  ERowVanished(const std::string& dataSetName, bool deleting)
      : EDatabaseError(dataSetName + ": the row to " + (deleting ? "delete" : "update") +
                       " no longer exists (deleted or changed by another user)"),
        deleting_(deleting) {}
  bool Deleting() const { return deleting_; }

 private:
  bool deleting_;
};

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };

// Every member dataset reports each of its events here (after its own handler). An exception
// from the handler fails the operation that raised the event.
class TDataSetsContainer {
 public:
  std::string Name;
  std::function<void(TpFIBDataSet& DataSet, TKindDataSetEvent Event)> OnDataSetEvent;
  void DataSetEvent(TpFIBDataSet& ds, TKindDataSetEvent e) {
    if (OnDataSetEvent) OnDataSetEvent(ds, e);
  }
};

// An observer of a data source: data-aware controls implement it.
class TDataLink {
 public:
  virtual ~TDataLink();
  virtual void ActiveChanged() {}           // opened or closed
  virtual void DataSetChanged() {}          // rows changed (open, refresh, post, delete, ...)
  virtual void DataSetScrolled() {}         // another row became current
  virtual void RecordChanged(TField*) {}    // a field of the row being edited changed
  virtual void StateChanged() {}            // browse / edit / insert
  TDataSource* Source() const { return source_; }

 private:
  friend class TDataSource;
  TDataSource* source_ = nullptr;
};

class TDataSource {
 public:
  explicit TDataSource(std::string name = {}, TpFIBDataSet* ds = nullptr);
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  std::string Name;
  bool Enabled = true;
  std::function<void(TDataSource& Sender, TField* Field)> OnDataChange;
  std::function<void(TDataSource& Sender)> OnStateChange;

  TpFIBDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TpFIBDataSet* ds);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  // Internal.
  enum class Change { Active, DataSet, Scroll, Record, State };
  void Notify(Change c, TField* field);
  void AddDetail(TpFIBDataSet* d);
  void RemoveDetail(TpFIBDataSet* d);

 private:
  TpFIBDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> links_;
  std::vector<TpFIBDataSet*> details_;
};

// Display/edit formats a dataset gives its fields when it opens (per-field declarations win).
struct TDefaultFormats {
  std::string NumericDisplayFormat;  // exact decimals and floats
  std::string NumericEditFormat;
  std::string DateDisplayFormat;
  std::string TimeDisplayFormat;
  std::string DateTimeDisplayFormat;
};

// What a dataset declares about one field before it opens.
struct TFieldDecl {
  std::string DisplayFormat;
  std::string EditFormat;
  bool Required = false;
  bool ReadOnly = false;
  // Calculated fields only.
  bool Calculated = false;
  TFieldType DataType = TFieldType::ftString;
  int Size = 0;
};

class TpFIBDataSet : public TFieldOwner {
 public:
  explicit TpFIBDataSet(std::string name = {});
  // Joins `owner` for its whole life.
  TpFIBDataSet(TComponentList& owner, std::string name);
  ~TpFIBDataSet() override;
  TpFIBDataSet(const TpFIBDataSet&) = delete;
  TpFIBDataSet& operator=(const TpFIBDataSet&) = delete;

  // --- configuration ---------------------------------------------------------------------
  std::string Name;
  TpFIBDatabase* Database = nullptr;
  TpFIBTransaction* Transaction = nullptr;        // reads (default: Database->DefaultTransaction)
  TpFIBTransaction* UpdateTransaction = nullptr;  // writes (default: DefaultUpdateTransaction)
  TSQLText SelectSQL, InsertSQL, UpdateSQL, DeleteSQL, RefreshSQL;
  TDataSetsContainer* Container = nullptr;
  TDataSource* DataSource = nullptr;  // master: parameters take its fields of the same name

  bool AutoCommit = false;          // commit the update transaction after each post and delete
  std::string GeneratorName;        // key drawn into KeyField when a row is appended/inserted
  std::string KeyField = "IDKEY";   // generator target; position key of refreshes
  std::string UpdateTableName;      // table whose NOT NULL columns become required fields
  bool UpdateOnlyModifiedFields = false;  // updates write only the columns that changed
  bool EmptyStrToNull = false;      // an empty text stored into a field becomes null
  bool RequiredFromNotNull = false; // mark fields of NOT NULL columns as required
  bool RefreshAfterPost = false;    // re-read the posted row by RefreshSQL
  // Refresh keeps a row its statement no longer finds, current with the values it had, instead
  // of dropping it: for a header whose lines are being edited, where the next line must still
  // find its document.
  bool RefreshKeepsLostRow = false;
  bool Filtered = false;            // kept for the helpers that switch it off; no filter applies
  // Posts and deletes are kept in the dataset and written by ApplyUpdates (in the update
  // transaction, committed there when AutoCommit) or dropped by CancelUpdates.
  bool CachedUpdates = false;
  TDefaultFormats DefaultFormats;

  // Own handlers (the container's handler runs after them).
  using Handler = std::function<void(TpFIBDataSet& DataSet)>;
  Handler BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete,
      BeforeScroll, AfterScroll, OnNewRecord, OnCalcFields, BeforeRefresh, AfterRefresh;

  // Field declarations (before open): formats, required flags, calculated fields.
  TFieldDecl& DeclareField(const std::string& name);
  TFieldDecl& AddCalcField(const std::string& name, TFieldType type, int size);

  // --- state -----------------------------------------------------------------------------
  void Open();
  void Close();
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void SetActive(bool on) { on ? Open() : Close(); }
  TDataSetState State() const { return state_; }
  bool IsEditing() const { return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert; }
  bool Modified() const;

  // --- navigation ------------------------------------------------------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const;
  int RecordCount() const;
  // The engine's plan of the select as last prepared (empty before the first open); for
  // benchmarks and the log, not for program logic.
  std::string SelectPlan(bool detailed = false) const;
  int RecNo() const;  // 1-based; 0 when empty
  void SetRecNo(int recNo);
  // Fields separated by ";"; values in the same order. Moves to the first matching row.
  bool Locate(const std::string& fields, const std::vector<Variant>& values, int options = 0);

  // --- editing ---------------------------------------------------------------------------
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending change that has modifications, cancels one that has none.
  void CheckBrowseMode();
  // A new row being inserted with every field of the current row copied, except `ignoreFields`
  // (names compare without regard to case), calculated fields and the generator's key.
  void CloneCurRecord(const std::vector<std::string>& ignoreFields = {});

  void ApplyUpdates();
  void CancelUpdates();
  bool UpdatesPending() const { return !pending_.empty(); }

  // --- refresh ---------------------------------------------------------------------------
  // Re-reads the current row by RefreshSQL (":OLD_<field>" = its current values). A row the
  // statement no longer finds leaves the dataset (stays, unchanged, under RefreshKeepsLostRow).
  // Without RefreshSQL: FullRefresh().
  void Refresh();
  // Runs the select again and stands on the row with the same key (else the same number).
  void FullRefresh();
  // Closes, opens and moves to the row whose `fields` (default KeyField) hold the same values.
  bool ReopenLocate(const std::string& fields = {});

  // --- fields and parameters -------------------------------------------------------------
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int i) const;
  TField* FindField(std::string_view name) const;
  TField& FieldByName(std::string_view name) const;
  TField& FN(std::string_view name) const { return FieldByName(name); }
  TParam& ParamByName(std::string_view name);
  TParam* FindParam(std::string_view name);
  TParams& Params();
  // The select text after macro expansion, as it goes to the engine (markers as written).
  std::string ExpandedSelectSQL();

  // The transactions actually used: Transaction (else the database's default) for reads,
  // UpdateTransaction (else the database's default update transaction, else the read one).
  TpFIBTransaction& ReadTransaction() const;
  TpFIBTransaction& WriteTransaction() const;

  // --- controls --------------------------------------------------------------------------
  // The rows as a list shows them (a row being inserted at its place, the row being edited with
  // its buffer), read without moving the cursor: `fn` runs while the fields read row `shownRow`.
  int ShownRowCount() const;
  int ShownCurrentRow() const;  // -1 when none
  void WithShownRow(int shownRow, const std::function<void()>& fn) const;
  void DisableControls() { ++controlsDisabled_; }
  void EnableControls();
  bool ControlsDisabled() const { return controlsDisabled_ > 0; }

  // TFieldOwner.
  Variant GetFieldValue(const TField& f) const override;
  void SetFieldValue(TField& f, const Variant& v) override;
  Variant GetOldFieldValue(const TField& f) const override;
  const std::string& OwnerName() const override { return Name; }

  // Internal: data sources pointing here, master changes, connection closing.
  void AddSource(TDataSource* s);
  void RemoveSource(TDataSource* s);
  void MasterChanged();
  void MasterSourceGone(TDataSource* s);
  void ConnectionClosing();

 private:
  using Row = std::vector<Variant>;
  struct Binding {
    enum Kind { FieldNew, FieldOld, Param, None } kind;
    int index;
    std::string name;
  };
  struct ModifyCommand {
    std::unique_ptr<fb::Statement> stmt;
    std::string text;                 // as last prepared
    std::string parsedText;
    uint64_t generation = 0;          // of the field list the bindings refer to
    std::vector<Binding> bindings;
  };

  struct PendingUpdate {
    ModifyCommand* cmd;
    std::string sql;
    Row now, old;
  };

  void Fire(TKindDataSetEvent e);
  void Notify(TDataSource::Change c, TField* f = nullptr);
  void CheckActive() const;
  void CheckNotEmpty() const;
  void ApplyMasterParams();
  std::vector<std::pair<std::string, Variant>> MasterValues() const;
  void RunSelect(std::vector<Row>& rows);
  void BuildFields();
  void CalcRow(Row& row);
  void BeginInsert(bool append);
  // Runs an insert, update, delete or refresh statement; the number of rows it changed.
  uint64_t ExecModify(ModifyCommand& cmd, const std::string& text, TpFIBTransaction& tr,
                      const Row& now, const Row& old, std::vector<Row>* out);
  // An update or delete of one row: raises ERowVanished when it changed none.
  void ExecRowChange(ModifyCommand& cmd, const std::string& text, TpFIBTransaction& tr,
                     const Row& now, const Row& old);
  bool RereadRow(Row& row, TpFIBTransaction& tr);
  Variant GenId();
  Variant CoerceToField(const TField& f, const Variant& v) const;
  void ScrollTo(int index);
  int FindRow(const std::vector<int>& fieldIdx, const std::vector<Variant>& values, int options) const;

  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<std::unique_ptr<TField>> retired_;  // fields of earlier opens, kept for holders
  std::unordered_map<std::string, int> fieldIndex_;  // upper-case name -> index
  uint64_t fieldsGeneration_ = 1;
  std::vector<std::pair<std::string, TFieldDecl>> decls_;
  std::vector<Row> rows_;
  int cur_ = -1;
  bool eof_ = true, bof_ = true;
  Row edit_, old_;
  std::vector<bool> modified_;
  int insertPos_ = 0, prevCur_ = -1;
  Row* calcRow_ = nullptr;
  TDataSetState calcSavedState_ = TDataSetState::dsInactive;

  TParams params_;
  CommandText select_;
  std::unique_ptr<fb::Statement> selectStmt_;
  std::vector<std::string> columnNames_;
  ModifyCommand insertCmd_, updateCmd_, deleteCmd_, refreshCmd_;
  std::unique_ptr<fb::Statement> genStmt_;
  std::vector<PendingUpdate> pending_;
  std::string genSql_;

  std::vector<TDataSource*> sources_;
  TDataSource* masterLinked_ = nullptr;
  std::vector<std::pair<std::string, Variant>> masterValuesAtOpen_;
  TpFIBDatabase* registeredWith_ = nullptr;
  friend class TComponentList;
  TComponentList* owner_ = nullptr;
  int controlsDisabled_ = 0;
  bool pendingNotify_ = false;
  mutable const Row* peek_ = nullptr;
};

}  // namespace fbdata
