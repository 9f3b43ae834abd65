/*
 * Keeps the result of a select statement in memory as rows of Variants and lets callers move
 * through them, edit, insert and delete rows, and refresh them. Changes are written back through
 * InsertSQL, UpdateSQL and DeleteSQL in the write transaction, or queued in pending_ when
 * CachedUpdates is set until ApplyUpdates runs them. Open runs the select, BuildFields matches the
 * columns to reusable TField objects plus declared calculated fields, and CalcRow fills the
 * calculated slots through OnCalcFields. Field reads and writes pick their row by state: a peeked
 * row, the row being calculated, the edit buffer, or the current row. Every change goes out
 * through the dataset's TDataSources to their links and handlers, and open, data and scroll
 * changes also reach detail datasets, which reopen when the master's parameter values changed.
 */
#include "platform/data/dataset.h"

#include <ibase.h>

#include <algorithm>
#include <cmath>

#include "platform/data/charset.h"
#include "platform/data/decimal.h"
#include "platform/data/fbapi.h"
#include "platform/rtl/sysutils.h"

namespace fbdata {

// Looks the name up by the event's numeric value, so the table must stay in the enum's order; any
// value outside the twenty entries gives "?".
const char* EventName(TKindDataSetEvent e) {
  static const char* names[] = {
      "deBeforeOpen",   "deAfterOpen",    "deBeforeClose",  "deAfterClose",  "deBeforeInsert",
      "deAfterInsert",  "deBeforeEdit",   "deAfterEdit",    "deBeforePost",  "deAfterPost",
      "deBeforeCancel", "deAfterCancel",  "deBeforeDelete", "deAfterDelete", "deBeforeScroll",
      "deAfterScroll",  "deOnNewRecord",  "deOnCalcFields", "deBeforeRefresh", "deAfterRefresh"};
  int i = static_cast<int>(e);
  return (i >= 0 && i < 20) ? names[i] : "?";
}

namespace {

// Removes every occurrence of x with erase-remove and keeps the order of the rest; an absent x
// leaves v unchanged.
template <class T>
void EraseValue(std::vector<T*>& v, T* x) {
  v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

// Key form for fieldIndex_, which makes field lookup by name ignore case as far as rtl::UpperCase
// folds it.
std::string Upper(std::string_view s) { return rtl::UpperCase(s); }

// Splits a semicolon-separated list, trimming each piece and dropping empty ones: "ID; NAME;;"
// gives {"ID", "NAME"}, and an empty string gives nothing.
std::vector<std::string> SplitNames(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets the piece after the last separator be read once; start = e + 1 then moves past the
  // size and ends the loop.
  while (start <= s.size()) {
    size_t e = s.find(';', start);
    if (e == std::string::npos) e = s.size();
    std::string n = rtl::Trim(s.substr(start, e - start));
    if (!n.empty()) out.push_back(n);
    start = e + 1;
  }
  return out;
}

// Integer columns with a nonzero scale become ftBCD, so an SQL_INT64 column with scale -2 is ftBCD
// and not ftLargeint. Blobs of subtype 1 become ftMemo and other blobs ftBlob, and any type not
// listed gives ftUnknown.
TFieldType TypeOf(const fb::Column& c) {
  switch (c.type) {
    case SQL_SHORT: return c.scale ? TFieldType::ftBCD : TFieldType::ftSmallint;
    case SQL_LONG: return c.scale ? TFieldType::ftBCD : TFieldType::ftInteger;
    case SQL_INT64: return c.scale ? TFieldType::ftBCD : TFieldType::ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TFieldType::ftFloat;
    case SQL_TEXT:
    case SQL_VARYING: return TFieldType::ftString;
    case SQL_BLOB: return c.subType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    case SQL_TYPE_DATE: return TFieldType::ftDate;
    case SQL_TYPE_TIME: return TFieldType::ftTime;
    case SQL_TIMESTAMP: return TFieldType::ftDateTime;
    case SQL_BOOLEAN: return TFieldType::ftBoolean;
    default: return TFieldType::ftUnknown;
  }
}

// Column names made unique the way the application expects: a repeated name gets 1, 2, ...
std::vector<std::string> UniqueNames(const std::vector<fb::Column>& cols) {
  std::vector<std::string> names;
  for (auto& c : cols) {
    std::string n = c.name;
    auto taken = [&](const std::string& x) {
      for (auto& y : names)
        if (rtl::SameText(x, y)) return true;
      return false;
    };
    // The comparison ignores case, and a candidate with a suffix is checked again against every
    // name so far: columns "ID", "id", "ID" become "ID", "id1", "ID2", because "ID1" already
    // matches "id1".
    if (taken(n)) {
      for (int k = 1;; ++k)
        if (!taken(n + std::to_string(k))) {
          n += std::to_string(k);
          break;
        }
    }
    names.push_back(n);
  }
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TDataLink::~TDataLink() {
  // Leaves its source's list, so a source never notifies a destroyed link.
  if (source_) source_->RemoveLink(this);
}

// Registers in ds's source list through SetDataSet, the same path a later change of dataset takes.
TDataSource::TDataSource(std::string name, TpFIBDataSet* ds) : Name(std::move(name)) { SetDataSet(ds); }

// Leaves the dataset first, then clears each link's back pointer so the links' destructors do not
// call back into this object, then lets each detail drop its pointers to it. The loop runs over a
// copy so that a callee changing details_ cannot break it.
TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  for (auto* l : links_) l->source_ = nullptr;
  for (auto* d : std::vector<TpFIBDataSet*>(details_)) d->MasterSourceGone(this);
}

// Keeps both sides in step: the source leaves the old dataset's sources_ before joining the new
// one, and setting the same dataset again does nothing.
void TDataSource::SetDataSet(TpFIBDataSet* ds) {
  if (ds == dataset_) return;
  if (dataset_) dataset_->RemoveSource(this);
  dataset_ = ds;
  if (dataset_) dataset_->AddSource(this);
}

// A link belongs to one source at a time and is taken off its previous one first, so adding a link
// that is already here leaves it listed only once.
void TDataSource::AddLink(TDataLink* link) {
  if (link->source_) link->source_->RemoveLink(link);
  links_.push_back(link);
  link->source_ = this;
}

// Clears the link's back pointer only when it still points here, so a link that has moved on keeps
// its new source.
void TDataSource::RemoveLink(TDataLink* link) {
  EraseValue(links_, link);
  if (link->source_ == this) link->source_ = nullptr;
}

// Ignores a duplicate, so a detail is told of each master change only once.
void TDataSource::AddDetail(TpFIBDataSet* d) {
  if (std::find(details_.begin(), details_.end(), d) == details_.end()) details_.push_back(d);
}

void TDataSource::RemoveDetail(TpFIBDataSet* d) { EraseValue(details_, d); }

// With Enabled false nothing is forwarded, not even to details. Links are walked over a copy
// because a link's reaction may add or remove links.
void TDataSource::Notify(Change c, TField* field) {
  if (!Enabled) return;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) {
    switch (c) {
      case Change::Active: l->ActiveChanged(); break;
      case Change::DataSet: l->DataSetChanged(); break;
      case Change::Scroll: l->DataSetScrolled(); break;
      case Change::Record: l->RecordChanged(field); break;
      case Change::State: l->StateChanged(); break;
    }
  }
  // State changes reach only OnStateChange; every other kind reaches OnDataChange, which gets the
  // field only for a Record change.
  if (c == Change::State) {
    if (OnStateChange) OnStateChange(*this);
  } else if (OnDataChange) {
    OnDataChange(*this, c == Change::Record ? field : nullptr);
  }
  // Details follow Active, DataSet and Scroll changes but not Record or State ones, so typing into
  // a master field does not reopen details before the row is posted.
  if (c == Change::Active || c == Change::DataSet || c == Change::Scroll)
    for (TpFIBDataSet* d : std::vector<TpFIBDataSet*>(details_)) d->MasterChanged();
}

// ---------------------------------------------------------------------------------------------

TpFIBDataSet::TpFIBDataSet(std::string name) : Name(std::move(name)) {}

// Joins the owner's list, which the destructor leaves again.
TpFIBDataSet::TpFIBDataSet(TComponentList& owner, std::string name) : TpFIBDataSet(std::move(name)) {
  owner_ = &owner;
  owner.Join(this);
}

// Unhooks from everything that points at the dataset: the owner, each source, the master's detail
// list and the database registration. Sources are walked over a copy because SetDataSet(nullptr)
// calls RemoveSource on this list.
TpFIBDataSet::~TpFIBDataSet() {
  if (owner_) owner_->Leave(this);
  for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->SetDataSet(nullptr);
  if (masterLinked_) masterLinked_->RemoveDetail(this);
  if (registeredWith_) registeredWith_->Unregister(this);
}

void TpFIBDataSet::AddSource(TDataSource* s) {
  if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}
void TpFIBDataSet::RemoveSource(TDataSource* s) { EraseValue(sources_, s); }

// Called by a TDataSource being destroyed; both the configured DataSource and the linked master
// are cleared so neither is left dangling.
void TpFIBDataSet::MasterSourceGone(TDataSource* s) {
  if (masterLinked_ == s) masterLinked_ = nullptr;
  if (DataSource == s) DataSource = nullptr;
}

// Finds a declaration by name, ignoring case, or appends an empty one. decls_ keeps declaration
// order, and BuildFields places calculated fields after the data columns in that order.
TFieldDecl& TpFIBDataSet::DeclareField(const std::string& name) {
  for (auto& [n, d] : decls_)
    if (rtl::SameText(n, name)) return d;
  decls_.emplace_back(name, TFieldDecl{});
  return decls_.back().second;
}

// Redeclaring an existing name overwrites its type and size and keeps its other settings, such as
// ReadOnly or a display format.
TFieldDecl& TpFIBDataSet::AddCalcField(const std::string& name, TFieldType type, int size) {
  TFieldDecl& d = DeclareField(name);
  d.Calculated = true;
  d.DataType = type;
  d.Size = size;
  return d;
}

// Each event kind selects one handler member. Container, when set, hears every event after the
// handler has run, even when no handler is assigned, but not when the handler throws.
void TpFIBDataSet::Fire(TKindDataSetEvent e) {
  Handler* h = nullptr;
  switch (e) {
    case deBeforeOpen: h = &BeforeOpen; break;
    case deAfterOpen: h = &AfterOpen; break;
    case deBeforeClose: h = &BeforeClose; break;
    case deAfterClose: h = &AfterClose; break;
    case deBeforeInsert: h = &BeforeInsert; break;
    case deAfterInsert: h = &AfterInsert; break;
    case deBeforeEdit: h = &BeforeEdit; break;
    case deAfterEdit: h = &AfterEdit; break;
    case deBeforePost: h = &BeforePost; break;
    case deAfterPost: h = &AfterPost; break;
    case deBeforeCancel: h = &BeforeCancel; break;
    case deAfterCancel: h = &AfterCancel; break;
    case deBeforeDelete: h = &BeforeDelete; break;
    case deAfterDelete: h = &AfterDelete; break;
    case deBeforeScroll: h = &BeforeScroll; break;
    case deAfterScroll: h = &AfterScroll; break;
    case deOnNewRecord: h = &OnNewRecord; break;
    case deOnCalcFields: h = &OnCalcFields; break;
    case deBeforeRefresh: h = &BeforeRefresh; break;
    case deAfterRefresh: h = &AfterRefresh; break;
  }
  if (h && *h) {
    // Running a copy keeps the function alive when the handler reassigns or clears its own member
    // during the call.
    Handler copy = *h;  // the handler may replace itself
    copy(*this);
  }
  if (Container) Container->DataSetEvent(*this, e);
}

// While controls are disabled only the fact that something changed is kept; the kind and field are
// dropped and EnableControls later sends a single DataSet change in their place.
void TpFIBDataSet::Notify(TDataSource::Change c, TField* f) {
  if (controlsDisabled_) {
    pendingNotify_ = true;
    return;
  }
  for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->Notify(c, f);
}

// Disabling nests: after two disables the first EnableControls only lowers the count to one, and
// the second brings it to zero and flushes. A call at zero does nothing.
void TpFIBDataSet::EnableControls() {
  if (controlsDisabled_ > 0 && --controlsDisabled_ == 0 && pendingNotify_) {
    pendingNotify_ = false;
    Notify(TDataSource::Change::DataSet);
  }
}

void TpFIBDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError(Name + ": Cannot perform this operation on a closed dataset");
}

// A cursor of -1 counts as empty even when rows exist.
void TpFIBDataSet::CheckNotEmpty() const {
  if (cur_ < 0 || rows_.empty())
    throw EDatabaseError(Name + ": Cannot perform this operation on an empty dataset");
}

// The dataset's own Transaction wins, then the database's DefaultTransaction; with neither it
// throws.
TpFIBTransaction& TpFIBDataSet::ReadTransaction() const {
  if (Transaction) return *Transaction;
  if (Database && Database->DefaultTransaction) return *Database->DefaultTransaction;
  throw EDatabaseError(Name + ": Transaction not assigned");
}

// Falls back to the read transaction, so with no update transaction configured the writes run
// there, and the call throws when that is missing too.
TpFIBTransaction& TpFIBDataSet::WriteTransaction() const {
  if (UpdateTransaction) return *UpdateTransaction;
  if (Database && Database->DefaultUpdateTransaction) return *Database->DefaultUpdateTransaction;
  return ReadTransaction();
}

// Brings params_ up to date with the current SelectSQL through select_.Update before handing it
// out, so parameters added to the text are found at once.
TParams& TpFIBDataSet::Params() {
  select_.Update(SelectSQL, params_);
  return params_;
}
TParam& TpFIBDataSet::ParamByName(std::string_view name) {
  TParam* p = FindParam(name);
  if (!p) throw EDatabaseError(Name + ": Parameter \"" + std::string(name) + "\" not found");
  return *p;
}
TParam* TpFIBDataSet::FindParam(std::string_view name) { return Params().FindParam(name); }
// Updated the same way as Params(), so the result always follows the current SelectSQL.
std::string TpFIBDataSet::ExpandedSelectSQL() {
  select_.Update(SelectSQL, params_);
  return select_.expanded;
}

TField& TpFIBDataSet::Fields(int i) const {
  if (i < 0 || i >= FieldCount()) throw EDatabaseError(Name + ": Field index out of range");
  return *fields_[static_cast<size_t>(i)];
}

// Looks the name up in fieldIndex_ by its uppercase form; gives null when the open field layout
// has no such name.
TField* TpFIBDataSet::FindField(std::string_view name) const {
  auto it = fieldIndex_.find(Upper(name));
  return it == fieldIndex_.end() ? nullptr : fields_[static_cast<size_t>(it->second)].get();
}

TField& TpFIBDataSet::FieldByName(std::string_view name) const {
  if (TField* f = FindField(name)) return *f;
  throw EDatabaseError(Name + ": Field '" + std::string(name) + "' not found");
}

// --- master and detail ------------------------------------------------------------------------

std::vector<std::pair<std::string, Variant>> TpFIBDataSet::MasterValues() const {
  // Empty when there is no DataSource or its dataset is not open. Otherwise it pairs each
  // non-macro parameter that has a same-named field in the master with that field's current value,
  // in parameter order, and leaves out parameters with no such field: a detail with :ORDER_ID
  // under a master with an ORDER_ID field gives {("ORDER_ID", value)}.
  std::vector<std::pair<std::string, Variant>> out;
  if (!DataSource || !DataSource->DataSet() || !DataSource->DataSet()->Active()) return out;
  TpFIBDataSet* m = DataSource->DataSet();
  for (int i = 0; i < params_.Count(); ++i) {
    TParam& p = params_[i];
    if (p.IsMacro()) continue;
    if (TField* f = m->FindField(p.Name())) out.emplace_back(p.Name(), f->GetValue());
  }
  return out;
}

void TpFIBDataSet::ApplyMasterParams() {
  // Must come before MasterValues, which walks params_, so parameters of a changed SelectSQL exist
  // before they are filled. Every name it returns was taken from params_, so ParamByName finds it.
  select_.Update(SelectSQL, params_);
  for (auto& [name, value] : MasterValues()) params_.ParamByName(name).SetValue(value);
}

void TpFIBDataSet::MasterChanged() {
  // Acts only when the dataset is open and still linked to the same DataSource it opened under,
  // and that master is open.
  if (!Active() || !DataSource || DataSource != masterLinked_) return;
  if (!DataSource->DataSet() || !DataSource->DataSet()->Active()) return;
  auto now = MasterValues();
  bool same = now.size() == masterValuesAtOpen_.size();
  // Compares with the values captured at Open: names ignoring case, values by == and nullness.
  // Scrolling the master to a row with the same key values therefore does not requery the detail.
  for (size_t i = 0; same && i < now.size(); ++i)
    same = rtl::SameText(now[i].first, masterValuesAtOpen_[i].first) &&
           now[i].second == masterValuesAtOpen_[i].second &&
           now[i].second.IsNull() == masterValuesAtOpen_[i].second.IsNull();
  if (same) return;
  Close();
  Open();
}

// --- open and close ---------------------------------------------------------------------------

void TpFIBDataSet::RunSelect(std::vector<Row>& rows) {
  // The read transaction is started when needed and left active for later statements and commits.
  if (!Database) throw EDatabaseError(Name + ": Database not assigned");
  select_.Update(SelectSQL, params_);
  if (SelectSQL.Empty()) throw EDatabaseError(Name + ": SelectSQL is empty");
  TpFIBTransaction& tr = ReadTransaction();
  auto conn = Database->SharedConn();
  if (!tr.Active()) tr.StartTransaction();
  // The prepared statement is reused while it is prepared on this same connection for the same
  // parsed text, so reopening with new parameter values does not prepare again; a new connection
  // or text prepares afresh.
  if (!selectStmt_ || !selectStmt_->IsPreparedOn(conn.get(), select_.parsed.text)) {
    selectStmt_ = std::make_unique<fb::Statement>(conn);
    selectStmt_->Prepare(tr.Handle().tra, select_.parsed.text);
  }
  selectStmt_->Run(tr.Handle().tra, select_.Values(params_), &rows);
}

// Empty until the select has been prepared at least once.
std::string TpFIBDataSet::SelectPlan(bool detailed) const {
  return selectStmt_ ? selectStmt_->Plan(detailed) : std::string();
}

// Reads selectStmt_'s columns, so it must run after RunSelect. Fields are the data columns in
// column order followed by calculated declarations in declaration order.
void TpFIBDataSet::BuildFields() {
  const auto& cols = selectStmt_->Columns();
  std::vector<std::string> names = UniqueNames(cols);
  std::vector<std::pair<std::string, const TFieldDecl*>> calc;
  for (auto& [n, d] : decls_)
    if (d.Calculated) calc.emplace_back(n, &d);
  // Three columns and one calculated declaration need four fields; any difference in count, name,
  // type or kind rebuilds the layout, otherwise the existing fields stay and only their properties
  // are recomputed below.
  bool same = fields_.size() == names.size() + calc.size();
  for (size_t i = 0; same && i < names.size(); ++i)
    same = fields_[i]->FieldName == names[i] && fields_[i]->DataType == TypeOf(cols[i]) &&
           !fields_[i]->Calculated();
  for (size_t i = 0; same && i < calc.size(); ++i)
    same = fields_[names.size() + i]->FieldName == calc[i].first;
  if (!same) {
    // Field objects are reused by name, so that references held across a change of the text
    // stay valid and a dataset switching between texts does not pile up fields.
    for (auto& f : fields_) retired_.push_back(std::move(f));
    fields_.clear();
    fieldIndex_.clear();
    for (size_t i = 0; i < names.size() + calc.size(); ++i) {
      const std::string& name = i < names.size() ? names[i] : calc[i - names.size()].first;
      // A retired field with the same name comes back with its new index, and any other name gets
      // a new field. A field left in retired_ keeps its old index_, and GetFieldValue and
      // SetFieldValue refuse it because the slot at that index now holds another object.
      auto it = std::find_if(retired_.begin(), retired_.end(),
                             [&](const std::unique_ptr<TField>& f) { return f->FieldName == name; });
      if (it != retired_.end()) {
        fields_.push_back(std::move(*it));
        retired_.erase(it);
        fields_.back()->index_ = static_cast<int>(i);
      } else {
        fields_.push_back(std::make_unique<TField>(this, static_cast<int>(i)));
        fields_.back()->FieldName = name;
      }
      fieldIndex_.emplace(Upper(name), static_cast<int>(i));
    }
    // A new generation makes ExecModify prepare and bind its cached commands again, because their
    // bindings hold field indexes of the old layout.
    ++fieldsGeneration_;
  }
  // Converts the engine's byte length of a text column into characters for f.Size.
  int bytesPerChar = Database->ConnectionCharset().MaxBytesPerChar();
  auto declOf = [&](const std::string& n) -> const TFieldDecl* {
    for (auto& [dn, d] : decls_)
      if (rtl::SameText(dn, n)) return &d;
    return nullptr;
  };
  for (size_t i = 0; i < fields_.size(); ++i) {
    TField& f = *fields_[i];
    const TFieldDecl* d = declOf(f.FieldName);
    if (i < names.size()) {
      const fb::Column& c = cols[i];
      f.FieldKind = TFieldKind::fkData;
      f.DataType = TypeOf(c);
      f.Scale = -c.scale;
      // A column of byte length 40 in a connection charset of 4 bytes per character gets Size 10;
      // a column with charSet 1 keeps its byte length.
      f.Size = f.DataType == TFieldType::ftString
                   ? static_cast<int>(c.length) / (c.charSet == 1 ? 1 : std::max(1, bytesPerChar))
                   : 0;
      // Gives "TABLE.FIELD" for a column read from a table and nothing for an expression.
      f.Origin = c.relation.empty() ? std::string() : c.relation + "." + c.field;
      // A NOT NULL table column becomes required only with RequiredFromNotNull, and only when it
      // comes from UpdateTableName if that is set, so NOT NULL columns of a joined table do not
      // block Post.
      f.Required = (d && d->Required) ||
                   (RequiredFromNotNull && !c.nullable && !c.relation.empty() &&
                    (UpdateTableName.empty() || rtl::SameText(c.relation, UpdateTableName)));
    } else {
      f.FieldKind = TFieldKind::fkCalculated;
      // d is never null here, because the names past the data columns were all taken from decls_.
      f.DataType = d->DataType;
      f.Size = d->Size;
      f.Scale = 0;
      f.Origin.clear();
      f.Required = false;
    }
    f.ReadOnly = d && d->ReadOnly;
    std::string display, edit;
    switch (f.DataType) {
      case TFieldType::ftBCD:
      case TFieldType::ftFloat:
        display = DefaultFormats.NumericDisplayFormat;
        edit = DefaultFormats.NumericEditFormat;
        break;
      case TFieldType::ftDate: display = DefaultFormats.DateDisplayFormat; break;
      case TFieldType::ftTime: display = DefaultFormats.TimeDisplayFormat; break;
      case TFieldType::ftDateTime: display = DefaultFormats.DateTimeDisplayFormat; break;
      default: break;
    }
    // A declared format overrides the DefaultFormats value; only numeric fields get a default edit
    // format.
    f.DisplayFormat = d && !d->DisplayFormat.empty() ? d->DisplayFormat : display;
    f.EditFormat = d && !d->EditFormat.empty() ? d->EditFormat : edit;
  }
}

// Clears every calculated slot, then, when any exist, fires OnCalcFields in dsCalcFields with
// calcRow_ pointing at row, so field reads and writes inside the handler go to this row. State and
// calcRow_ are restored afterwards, also when the handler throws, which lets a handler cause a
// nested calculation.
void TpFIBDataSet::CalcRow(Row& row) {
  // Exactly: a row read with room for its columns only would otherwise double in growing.
  if (row.capacity() < fields_.size()) row.reserve(fields_.size());
  // Also pads a row read with only its data columns, giving each calculated field a slot.
  row.resize(fields_.size());
  bool anyCalc = false;
  for (auto& f : fields_)
    if (f->Calculated()) {
      anyCalc = true;
      row[static_cast<size_t>(f->index_)] = Variant();
    }
  if (!anyCalc) return;
  TDataSetState saved = state_;
  Row* savedRow = calcRow_;
  state_ = TDataSetState::dsCalcFields;
  calcRow_ = &row;
  try {
    Fire(deOnCalcFields);
  } catch (...) {
    state_ = saved;
    calcRow_ = savedRow;
    throw;
  }
  state_ = saved;
  calcRow_ = savedRow;
}

// A BeforeOpen handler may open the dataset itself, and then the rest is skipped.
void TpFIBDataSet::Open() {
  if (Active()) return;
  if (!Database) throw EDatabaseError(Name + ": Database not assigned");
  Fire(deBeforeOpen);
  if (Active()) return;  // a handler opened it
  // Master values go into the parameters before the select runs, so a detail opens on the master's
  // current row.
  ApplyMasterParams();
  std::vector<Row> rows;
  RunSelect(rows);
  BuildFields();
  // Rows are built and calculated before rows_ and state_ change, so a throw from the select,
  // BuildFields or a calc handler leaves the dataset inactive.
  for (Row& r : rows) CalcRow(r);
  rows_ = std::move(rows);
  edit_.clear();
  state_ = TDataSetState::dsBrowse;
  cur_ = rows_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = rows_.empty();
  // Registration lets the database reach the dataset through ConnectionClosing; it is moved when
  // Database was changed between opens.
  if (registeredWith_ != Database) {
    if (registeredWith_) registeredWith_->Unregister(this);
    Database->Register(this);
    registeredWith_ = Database;
  }
  if (DataSource != masterLinked_) {
    if (masterLinked_) masterLinked_->RemoveDetail(this);
    if (DataSource) DataSource->AddDetail(this);
    masterLinked_ = DataSource;
  }
  // Captured after the link is made; MasterChanged compares with these values.
  masterValuesAtOpen_ = MasterValues();
  Notify(TDataSource::Change::Active);
  Fire(deAfterOpen);
  // AfterScroll fires only when the AfterOpen handler left the dataset open.
  if (Active()) Fire(deAfterScroll);
}

// Queued cached updates are dropped without being applied. Fields and prepared statements stay, so
// reopening the same text reuses them.
void TpFIBDataSet::Close() {
  if (!Active()) return;
  Fire(deBeforeClose);
  if (!Active()) return;
  state_ = TDataSetState::dsInactive;
  rows_.clear();
  edit_.clear();
  old_.clear();
  pending_.clear();
  cur_ = -1;
  bof_ = eof_ = true;
  Notify(TDataSource::Change::Active);
  Fire(deAfterClose);
}

// Unlike Close, fires no events and releases every prepared statement, since they belong to the
// connection that is going away; sources are notified only when the dataset was open.
void TpFIBDataSet::ConnectionClosing() {
  bool was = Active();
  state_ = TDataSetState::dsInactive;
  rows_.clear();
  edit_.clear();
  cur_ = -1;
  bof_ = eof_ = true;
  selectStmt_.reset();
  insertCmd_.stmt.reset();
  updateCmd_.stmt.reset();
  deleteCmd_.stmt.reset();
  refreshCmd_.stmt.reset();
  genStmt_.reset();
  if (registeredWith_) registeredWith_->Unregister(this);
  registeredWith_ = nullptr;
  if (was) Notify(TDataSource::Change::Active);
}

// --- values -----------------------------------------------------------------------------------

Variant TpFIBDataSet::GetFieldValue(const TField& f) const {
  // Refuses a field object that is not at its index in fields_, such as a retired one or one of
  // another dataset.
  size_t i = static_cast<size_t>(f.index_);
  if (i >= fields_.size() || fields_[i].get() != &f)
    throw EDatabaseError(Name + ": Field '" + f.FieldName + "' is not part of the open dataset");
  // peek_, set by WithShownRow, takes precedence over the state; a row shorter than the field list
  // reads null.
  if (peek_) return i < peek_->size() ? (*peek_)[i] : Variant();
  switch (state_) {
    // An inactive dataset throws through CheckActive.
    case TDataSetState::dsInactive: CheckActive(); break;
    case TDataSetState::dsCalcFields: return i < calcRow_->size() ? (*calcRow_)[i] : Variant();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert: return edit_[i];
    case TDataSetState::dsBrowse: break;
  }
  // In browse with no current row every field reads null.
  if (cur_ < 0) return Variant();
  return rows_[static_cast<size_t>(cur_)][i];
}

// While editing, gives the value from when editing began, which is null for every field of an
// inserted row; otherwise the current value.
Variant TpFIBDataSet::GetOldFieldValue(const TField& f) const {
  if (IsEditing()) return old_[static_cast<size_t>(f.index_)];
  return GetFieldValue(f);
}

Variant TpFIBDataSet::CoerceToField(const TField& f, const Variant& v) const {
  // Null passes through unchanged for every type.
  if (v.IsNull()) return v;
  switch (f.DataType) {
    case TFieldType::ftString:
    case TFieldType::ftMemo: {
      // With EmptyStrToNull, empty text becomes null, as does a value whose string form is empty.
      if (EmptyStrToNull && v.IsText() && v.RawText().empty()) return Variant();
      Variant t = v.IsText() ? v : Variant(v.AsString());
      if (EmptyStrToNull && t.RawText().empty()) return Variant();
      // Text longer than the field is cut to its size, as data-aware editing always did.
      if (f.Size > 0 && Utf8Length(t.RawText()) > static_cast<size_t>(f.Size))
        return Variant(Utf8Left(t.RawText(), static_cast<size_t>(f.Size)));
      return t;
    }
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    // Each integer type is stored as a 64-bit value, whatever the column's width.
    case TFieldType::ftLargeint: return Variant(static_cast<long long>(v.AsInt64()));
    case TFieldType::ftBCD: {
      // Rounded to the column's scale on the value's decimal digits, away from zero at a tie, as
      // the database itself rounds (a binary 9.5095 is 9.50949999... and would round down).
      Variant scaled;
      if (RoundToScale(v, f.Scale, scaled)) return scaled;
      // A value beyond 64 bits at this scale is kept as a plain number, for the database to
      // refuse with its own message: squeezed into the scaled form it would wrap to some other
      // number. A text that is no number fails here with the conversion's message.
      return Variant(v.AsFloat());
    }
    case TFieldType::ftFloat: return Variant(v.AsFloat());
    // floor drops the time of day and the subtraction keeps only it: 2.75 gives date 2 and time
    // 0.75.
    case TFieldType::ftDate: return Variant::Date(std::floor(v.AsDateTime()));
    case TFieldType::ftTime: {
      double d = v.AsDateTime();
      return Variant::Time(d - std::floor(d));
    }
    case TFieldType::ftDateTime: return Variant::DateTime(v.AsDateTime());
    case TFieldType::ftBoolean: return Variant(v.AsBoolean());
    // Text and byte values go in as their raw bytes; anything else as its string form.
    case TFieldType::ftBlob: return Variant::Bytes(v.IsText() || v.Type() == VarType::Bytes ? v.RawText() : v.AsString());
    default: return v;
  }
}

// Calculated fields can be written only during dsCalcFields, and in that state only they can; such
// writes go into the row being calculated with no notification.
void TpFIBDataSet::SetFieldValue(TField& f, const Variant& v) {
  size_t i = static_cast<size_t>(f.index_);
  if (i >= fields_.size() || fields_[i].get() != &f)
    throw EDatabaseError(Name + ": Field '" + f.FieldName + "' is not part of the open dataset");
  CheckActive();
  if (f.Calculated() || state_ == TDataSetState::dsCalcFields) {
    if (!f.Calculated() || state_ != TDataSetState::dsCalcFields)
      throw EDatabaseError(Name + ": Field '" + f.FieldName + "' cannot be modified");
    (*calcRow_)[i] = CoerceToField(f, v);
    return;
  }
  // A data field needs edit or insert mode and no ReadOnly; the write marks it modified for
  // Modified, CheckBrowseMode and UpdateOnlyModifiedFields.
  if (!IsEditing()) throw EDatabaseError(Name + ": Dataset not in edit or insert mode");
  if (f.ReadOnly) throw EDatabaseError(Name + ": Field '" + f.FieldName + "' cannot be modified");
  edit_[i] = CoerceToField(f, v);
  modified_[i] = true;
  Notify(TDataSource::Change::Record, &f);
}

// True only while editing and after a field was written, even when the written value equals the
// old one.
bool TpFIBDataSet::Modified() const {
  if (!IsEditing()) return false;
  return std::find(modified_.begin(), modified_.end(), true) != modified_.end();
}

// Counts the unposted insert row, which a grid shows among the stored rows.
int TpFIBDataSet::ShownRowCount() const {
  if (!Active()) return 0;
  return static_cast<int>(rows_.size()) + (state_ == TDataSetState::dsInsert ? 1 : 0);
}

int TpFIBDataSet::ShownCurrentRow() const {
  if (!Active()) return -1;
  if (state_ == TDataSetState::dsInsert) return std::clamp(insertPos_, 0, static_cast<int>(rows_.size()));
  return cur_;
}

// Maps a grid row to a stored row and runs fn with peek_ on it, so field reads inside fn see that
// row; out-of-range rows skip fn. With 3 rows and an insert at 1, grid rows 0, 1, 2, 3 show
// rows_[0], edit_, rows_[1], rows_[2]; in edit the current row shows edit_.
void TpFIBDataSet::WithShownRow(int shownRow, const std::function<void()>& fn) const {
  if (shownRow < 0 || shownRow >= ShownRowCount()) return;
  const Row* row = nullptr;
  if (state_ == TDataSetState::dsInsert) {
    int at = ShownCurrentRow();
    row = shownRow == at ? &edit_ : &rows_[static_cast<size_t>(shownRow > at ? shownRow - 1 : shownRow)];
  } else {
    row = state_ == TDataSetState::dsEdit && shownRow == cur_ ? &edit_ : &rows_[static_cast<size_t>(shownRow)];
  }
  // Puts the previous peek_ back even when fn throws, so nested calls restore the outer row.
  struct Restore {
    const Row*& p;
    const Row* was;
    ~Restore() { p = was; }
  } restore{peek_, peek_};
  peek_ = row;
  fn();
}

// --- navigation -------------------------------------------------------------------------------

bool TpFIBDataSet::IsEmpty() const { return rows_.empty() && state_ != TDataSetState::dsInsert; }
// Leaves out an unposted insert row.
int TpFIBDataSet::RecordCount() const { return Active() ? static_cast<int>(rows_.size()) : 0; }
// One-based, so 0 when there is no current row.
int TpFIBDataSet::RecNo() const { return cur_ + 1; }

// Clamps the index and fires the scroll events even when the cursor does not move; bof_ and eof_
// are set by the callers.
void TpFIBDataSet::ScrollTo(int index) {
  Fire(deBeforeScroll);
  cur_ = rows_.empty() ? -1 : std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
  Notify(TDataSource::Change::Scroll);
  Fire(deAfterScroll);
}

// CheckBrowseMode first posts or cancels an edit, and a failing post throws before the cursor
// moves.
void TpFIBDataSet::First() {
  CheckActive();
  CheckBrowseMode();
  ScrollTo(0);
  bof_ = true;
  eof_ = rows_.empty();
}

void TpFIBDataSet::Last() {
  CheckActive();
  CheckBrowseMode();
  ScrollTo(static_cast<int>(rows_.size()) - 1);
  eof_ = true;
  bof_ = rows_.empty();
}

// Returns how far the cursor really moved. With 5 rows at index 3, MoveBy(3) stops at 4, returns 1
// and sets eof_; a backward move cut short sets bof_, and MoveBy(0) clears both.
int TpFIBDataSet::MoveBy(int distance) {
  CheckActive();
  CheckBrowseMode();
  if (rows_.empty()) {
    bof_ = eof_ = true;
    return 0;
  }
  int target = std::clamp(cur_ + distance, 0, static_cast<int>(rows_.size()) - 1);
  int moved = target - cur_;
  if (moved != 0) ScrollTo(target);
  eof_ = distance > 0 && moved < distance;
  bof_ = distance < 0 && moved > distance;
  return moved;
}

void TpFIBDataSet::Next() { MoveBy(1); }
void TpFIBDataSet::Prior() { MoveBy(-1); }

// An out-of-range number is clamped by ScrollTo, and both bof_ and eof_ end false.
void TpFIBDataSet::SetRecNo(int recNo) {
  CheckActive();
  CheckBrowseMode();
  if (rows_.empty()) return;
  if (recNo - 1 != cur_) ScrollTo(recNo - 1);
  bof_ = eof_ = false;
}

// Gives the first row where every listed column matches, or -1. Options apply only when both
// values are text: loCaseInsensitive compares uppercased forms and loPartialKey needs the row's
// text to start with the value, so "SMITH" matches "smi" with both set; other values compare by
// ==. With no columns the first row matches.
int TpFIBDataSet::FindRow(const std::vector<int>& idx, const std::vector<Variant>& values,
                          int options) const {
  for (size_t r = 0; r < rows_.size(); ++r) {
    bool ok = true;
    for (size_t k = 0; ok && k < idx.size(); ++k) {
      const Variant& a = rows_[r][static_cast<size_t>(idx[k])];
      const Variant& b = values[k];
      if ((options & (loCaseInsensitive | loPartialKey)) && a.IsText() && b.IsText()) {
        std::string x = a.RawText(), y = b.RawText();
        if (options & loCaseInsensitive) {
          x = Utf8Upper(x);
          y = Utf8Upper(y);
        }
        ok = (options & loPartialKey) ? x.compare(0, y.size(), y) == 0 : x == y;
      } else {
        ok = a == b;
      }
    }
    if (ok) return static_cast<int>(r);
  }
  return -1;
}

// An unknown name throws from FieldByName and a count mismatch throws too; a miss leaves the
// cursor where it was.
bool TpFIBDataSet::Locate(const std::string& fields, const std::vector<Variant>& values, int options) {
  CheckActive();
  CheckBrowseMode();
  std::vector<int> idx;
  for (auto& n : SplitNames(fields)) idx.push_back(FieldByName(n).index_);
  if (idx.size() != values.size())
    throw EDatabaseError(Name + ": Locate needs one value per field");
  int r = FindRow(idx, values, options);
  if (r < 0) return false;
  ScrollTo(r);
  bof_ = eof_ = false;
  return true;
}

// --- editing ----------------------------------------------------------------------------------

void TpFIBDataSet::CheckBrowseMode() {
  // Leaves edit or insert before moving: a modified buffer is posted, which may throw and keep
  // editing, and an untouched one is quietly cancelled, so an Append with no field set disappears.
  if (!IsEditing()) return;
  if (Modified())
    Post();
  else
    Cancel();
}

// Reads the next value of GeneratorName in the read transaction, reusing the prepared statement
// while name and connection stay the same. The engine's generator advances outside transaction
// control, so a cancelled insert still uses up its value.
Variant TpFIBDataSet::GenId() {
  std::string text = "select gen_id(" + GeneratorName + ", 1) from rdb$database";
  TpFIBTransaction& tr = ReadTransaction();
  auto conn = Database->SharedConn();
  if (!tr.Active()) tr.StartTransaction();
  if (!genStmt_ || !genStmt_->IsPreparedOn(conn.get(), text)) {
    genStmt_ = std::make_unique<fb::Statement>(conn);
    genStmt_->Prepare(tr.Handle().tra, text);
  }
  std::vector<fb::Row> rows;
  genStmt_->Run(tr.Handle().tra, {}, &rows);
  if (rows.empty() || rows[0].empty()) throw EDatabaseError(Name + ": generator gave no value");
  return rows[0][0];
}

void TpFIBDataSet::BeginInsert(bool append) {
  CheckActive();
  CheckBrowseMode();
  Fire(deBeforeInsert);
  Fire(deBeforeScroll);
  prevCur_ = cur_;
  // Append places the row at the end, Insert at the current row, or 0 when there is none.
  insertPos_ = append ? static_cast<int>(rows_.size()) : std::max(cur_, 0);
  edit_.assign(fields_.size(), Variant());
  old_ = edit_;
  modified_.assign(fields_.size(), false);
  state_ = TDataSetState::dsInsert;
  try {
    // The key is filled before OnNewRecord, so the handler already sees it.
    if (!GeneratorName.empty())
      if (TField* k = FindField(KeyField)) edit_[static_cast<size_t>(k->index_)] = CoerceToField(*k, GenId());
    Fire(deOnNewRecord);
    if (state_ == TDataSetState::dsInsert) CalcRow(edit_);
  } catch (...) {
    // A handler may have posted or cancelled already; only a dataset still in insert is put back
    // to browse at its earlier row.
    if (state_ == TDataSetState::dsInsert) {
      state_ = TDataSetState::dsBrowse;
      edit_.clear();
      cur_ = rows_.empty() ? -1 : std::clamp(prevCur_, 0, static_cast<int>(rows_.size()) - 1);
      Notify(TDataSource::Change::State);
    }
    throw;
  }
  // Cleared again so that values set by the generator and OnNewRecord do not count as edits, and
  // an untouched new row is cancelled by CheckBrowseMode instead of posted.
  modified_.assign(fields_.size(), false);
  bof_ = eof_ = false;
  Notify(TDataSource::Change::State);
  Notify(TDataSource::Change::DataSet);
  Fire(deAfterInsert);
  if (Active()) Fire(deAfterScroll);
}

void TpFIBDataSet::Append() { BeginInsert(true); }
void TpFIBDataSet::Insert() { BeginInsert(false); }

// On a dataset without a current row Edit turns into Insert; a BeforeEdit handler that starts
// editing itself ends the call.
void TpFIBDataSet::Edit() {
  CheckActive();
  if (IsEditing()) return;
  if (cur_ < 0) {
    Insert();
    return;
  }
  Fire(deBeforeEdit);
  if (IsEditing()) return;
  edit_ = rows_[static_cast<size_t>(cur_)];
  old_ = edit_;
  modified_.assign(fields_.size(), false);
  state_ = TDataSetState::dsEdit;
  Notify(TDataSource::Change::State);
  Fire(deAfterEdit);
}

// Prepares and binds once per text, field layout and connection. Each parameter binds to the field
// of that name (new value), else OLD_name to the value before editing, else a dataset parameter,
// else null: "update T set NAME = :NAME where ID = :OLD_ID" binds NAME from now and OLD_ID from
// old. A field shadows a dataset parameter of the same name.
uint64_t TpFIBDataSet::ExecModify(ModifyCommand& cmd, const std::string& text, TpFIBTransaction& tr,
                                  const Row& now, const Row& old, std::vector<Row>* out) {
  auto conn = Database->SharedConn();
  if (cmd.text != text || cmd.generation != fieldsGeneration_ || !cmd.stmt ||
      !cmd.stmt->IsPreparedOn(conn.get(), cmd.parsedText)) {
    sql::Parsed parsed = sql::ParseParams(text);
    cmd.stmt = std::make_unique<fb::Statement>(conn);
    cmd.stmt->Prepare(tr.Handle().tra, parsed.text);
    cmd.bindings.clear();
    for (auto& name : parsed.params) {
      Binding b{Binding::None, -1, name};
      if (TField* f = FindField(name)) {
        b = {Binding::FieldNew, f->index_, name};
      } else if (name.size() > 4 && rtl::SameText(name.substr(0, 4), "OLD_")) {
        if (TField* of = FindField(name.substr(4))) b = {Binding::FieldOld, of->index_, name};
      }
      if (b.kind == Binding::None && params_.FindParam(name)) b.kind = Binding::Param;
      cmd.bindings.push_back(b);
    }
    cmd.text = text;
    cmd.parsedText = parsed.text;
    cmd.generation = fieldsGeneration_;
  }
  // Only pointers are passed, and now, old and the parameters all outlive Run; dataset parameters
  // are read at each run, so their current values go in.
  std::vector<const Variant*> values;
  values.reserve(cmd.bindings.size());
  for (auto& b : cmd.bindings) {
    switch (b.kind) {
      case Binding::FieldNew: values.push_back(&now[static_cast<size_t>(b.index)]); break;
      case Binding::FieldOld: values.push_back(&old[static_cast<size_t>(b.index)]); break;
      case Binding::Param: {
        TParam* p = params_.FindParam(b.name);
        values.push_back(p ? &p->RawValue() : nullptr);
        break;
      }
      case Binding::None: values.push_back(nullptr); break;
    }
  }
  cmd.stmt->Run(tr.Handle().tra, values, out);
  return cmd.stmt->RowsAffected();
}

// The second argument tells ERowVanished whether the lost row was meant to be deleted.
void TpFIBDataSet::ExecRowChange(ModifyCommand& cmd, const std::string& text, TpFIBTransaction& tr,
                                 const Row& now, const Row& old) {
  // Without this an update of a row another user deleted "succeeds" and the user's values are
  // lost behind a success.
  if (ExecModify(cmd, text, tr, now, old, nullptr) == 0) throw ERowVanished(Name, &cmd == &deleteCmd_);
}

// A BeforePost handler may post or cancel itself. Required fields are checked before anything is
// written.
void TpFIBDataSet::Post() {
  CheckActive();
  if (!IsEditing()) return;
  Fire(deBeforePost);
  if (!IsEditing()) return;  // the handler posted or cancelled
  for (auto& f : fields_)
    if (f->Required && !f->Calculated() && edit_[static_cast<size_t>(f->index_)].IsNull())
      throw EDatabaseError("Field '" + f->FieldName + "' must have a value");
  bool inserting = state_ == TDataSetState::dsInsert;
  const TSQLText& text = inserting ? InsertSQL : UpdateSQL;
  if (text.Empty())
    throw EDatabaseError(Name + ": " + (inserting ? "InsertSQL" : "UpdateSQL") + " is empty");
  std::string sqlText = text.Text();
  // Keeps only the assignments of modified fields; when nothing is left no statement runs, yet the
  // buffer is still stored in the rows.
  if (!inserting && UpdateOnlyModifiedFields)
    sqlText = sql::KeepAssignments(sqlText, [&](std::string_view param) {
      TField* f = FindField(param);
      return f && modified_[static_cast<size_t>(f->index_)];
    });
  TpFIBTransaction& tr = WriteTransaction();
  bool cached = CachedUpdates;
  // Copies of both buffers are queued with the insert or update command, for ApplyUpdates to run
  // later.
  if (cached && !sqlText.empty())
    pending_.push_back({inserting ? &insertCmd_ : &updateCmd_, sqlText, edit_, old_});
  if (!cached && !sqlText.empty()) {
    // On failure the row stays in edit or insert for the caller to correct or cancel.
    tr.RunInTransaction([&] {
      if (inserting) ExecModify(insertCmd_, sqlText, tr, edit_, old_, nullptr);
      else ExecRowChange(updateCmd_, sqlText, tr, edit_, old_);
    });
  }
  // Cursor and the replaced row are kept so that a failed commit can undo the local change below.
  const int curBefore = cur_;
  Row replaced;
  int at;
  if (inserting) {
    // Clamped because the stored rows may have changed since the insert began.
    at = std::clamp(insertPos_, 0, static_cast<int>(rows_.size()));
    rows_.insert(rows_.begin() + at, std::move(edit_));
  } else {
    at = cur_;
    replaced = std::move(rows_[static_cast<size_t>(at)]);
    rows_[static_cast<size_t>(at)] = std::move(edit_);
  }
  edit_.clear();
  cur_ = at;
  const TDataSetState editing = state_;
  state_ = TDataSetState::dsBrowse;
  if (AutoCommit && !cached && tr.Active()) {
    try {
      tr.Commit();
    } catch (...) {
      if (tr.Active()) {
        try {
          tr.Rollback();
        } catch (...) {
        }
      }
      // The rollback took the row back out of the database, so it must not stand in the grid as
      // stored either: the user's values go back into edit or insert to correct or cancel.
      edit_ = std::move(rows_[static_cast<size_t>(at)]);
      if (inserting) rows_.erase(rows_.begin() + at);
      else rows_[static_cast<size_t>(at)] = std::move(replaced);
      cur_ = curBefore;
      state_ = editing;
      throw;
    }
  }
  // The stored row is reread in the write transaction when it is active, else in the read one, so
  // generated and defaulted column values show; then its calculated fields are refreshed.
  if (cur_ >= 0 && cur_ < static_cast<int>(rows_.size())) {
    Row& stored = rows_[static_cast<size_t>(cur_)];
    if (RefreshAfterPost && !cached && !RefreshSQL.Empty()) {
      TpFIBTransaction& wt = WriteTransaction();
      TpFIBTransaction& rt = wt.Active() ? wt : ReadTransaction();
      if (!rt.Active()) rt.StartTransaction();
      RereadRow(stored, rt);
    }
    CalcRow(stored);
  }
  Notify(TDataSource::Change::State);
  Notify(TDataSource::Change::DataSet);
  Fire(deAfterPost);
}

// A BeforeCancel handler may end editing itself. Cancelling an insert moves the cursor back to its
// earlier row, hence the scroll events.
void TpFIBDataSet::Cancel() {
  if (!IsEditing()) return;
  bool wasInsert = state_ == TDataSetState::dsInsert;
  Fire(deBeforeCancel);
  if (wasInsert) Fire(deBeforeScroll);
  if (!IsEditing()) return;
  state_ = TDataSetState::dsBrowse;
  edit_.clear();
  if (wasInsert)
    cur_ = rows_.empty() ? -1 : std::clamp(prevCur_, 0, static_cast<int>(rows_.size()) - 1);
  Notify(TDataSource::Change::State);
  Notify(TDataSource::Change::DataSet);
  Fire(deAfterCancel);
  if (wasInsert && Active()) Fire(deAfterScroll);
}

// An unposted insert is cancelled and nothing is deleted; an edit in progress is dropped without
// posting. The emptiness check runs again after the handlers, which may have changed the rows.
void TpFIBDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (state_ == TDataSetState::dsEdit) {
    state_ = TDataSetState::dsBrowse;
    edit_.clear();
    Notify(TDataSource::Change::State);
  }
  CheckNotEmpty();
  Fire(deBeforeDelete);
  Fire(deBeforeScroll);
  CheckNotEmpty();
  if (DeleteSQL.Empty()) throw EDatabaseError(Name + ": DeleteSQL is empty");
  TpFIBTransaction& tr = WriteTransaction();
  int at = cur_;
  Row row = rows_[static_cast<size_t>(at)];
  if (CachedUpdates) {
    // The row serves as both new and old values, so the delete statement may use :ID or :OLD_ID
    // alike.
    pending_.push_back({&deleteCmd_, DeleteSQL.Text(), row, row});
  } else {
    tr.RunInTransaction([&] { ExecRowChange(deleteCmd_, DeleteSQL.Text(), tr, row, row); });
  }
  // When the statement or the commit fails, the error goes on and the row stays in the grid.
  if (AutoCommit && !CachedUpdates && tr.Active()) {
    try {
      tr.Commit();
    } catch (...) {
      if (tr.Active()) {
        try {
          tr.Rollback();
        } catch (...) {
        }
      }
      throw;
    }
  }
  if (at < static_cast<int>(rows_.size())) rows_.erase(rows_.begin() + at);
  // The cursor stays at the same index and so lands on the next row, or on the new last row when
  // the last one was deleted.
  cur_ = rows_.empty() ? -1 : std::min(at, static_cast<int>(rows_.size()) - 1);
  eof_ = rows_.empty();
  bof_ = rows_.empty();
  Notify(TDataSource::Change::DataSet);
  Fire(deAfterDelete);
  if (Active()) Fire(deAfterScroll);
}

// Leaves the dataset in insert with a copy of the current row for the caller to post. Values go
// through SetFieldValue, so they are coerced and marked modified, and a ReadOnly field throws.
// Calculated fields, the generator's key and ignored names are skipped.
void TpFIBDataSet::CloneCurRecord(const std::vector<std::string>& ignoreFields) {
  CheckActive();
  CheckBrowseMode();
  CheckNotEmpty();
  Row src = rows_[static_cast<size_t>(cur_)];
  Append();
  for (auto& f : fields_) {
    if (f->Calculated()) continue;
    if (!GeneratorName.empty() && rtl::SameText(f->FieldName, KeyField)) continue;
    bool skip = false;
    for (auto& n : ignoreFields)
      if (rtl::SameText(n, f->FieldName)) skip = true;
    if (skip || static_cast<size_t>(f->index_) >= src.size()) continue;
    SetFieldValue(*f, src[static_cast<size_t>(f->index_)]);
  }
}

// Runs the queue in order in one transaction. Updates and deletes must touch a row, inserts are
// not counted; when any throws, a transaction started here is rolled back and the queue stays as
// it was.
void TpFIBDataSet::ApplyUpdates() {
  CheckActive();
  CheckBrowseMode();
  if (pending_.empty()) return;
  TpFIBTransaction& tr = WriteTransaction();
  // Nothing of the batch stays half written; on failure the changes stay pending.
  tr.RunInTransaction([&] {
    for (PendingUpdate& u : pending_) {
      if (u.cmd == &insertCmd_) ExecModify(*u.cmd, u.sql, tr, u.now, u.old, nullptr);
      else ExecRowChange(*u.cmd, u.sql, tr, u.now, u.old);
    }
  });
  pending_.clear();
  if (AutoCommit && tr.Active()) tr.Commit();
}

// Drops the queue and reloads from the database, so rows changed only locally show their stored
// values again.
void TpFIBDataSet::CancelUpdates() {
  pending_.clear();
  if (!Active()) return;
  Close();
  Open();
}

// --- refresh ----------------------------------------------------------------------------------

bool TpFIBDataSet::RereadRow(Row& row, TpFIBTransaction& tr) {
  // Runs RefreshSQL with the row as both new and old values and copies the first result row into
  // the fields of the same name; calculated and unknown columns are skipped. False when the
  // statement returns no row.
  std::vector<Row> out;
  Row key = row;
  ExecModify(refreshCmd_, RefreshSQL.Text(), tr, key, key, &out);
  if (out.empty()) return false;
  const auto& cols = refreshCmd_.stmt->Columns();
  std::vector<std::string> names = UniqueNames(cols);
  for (size_t j = 0; j < cols.size() && j < out[0].size(); ++j) {
    TField* f = FindField(names[j]);
    if (!f || f->Calculated()) continue;
    row[static_cast<size_t>(f->index_)] = std::move(out[0][j]);
  }
  return true;
}

// Without RefreshSQL the whole select runs again; otherwise only the current row is reread.
void TpFIBDataSet::Refresh() {
  CheckActive();
  CheckBrowseMode();
  if (RefreshSQL.Empty()) {
    FullRefresh();
    return;
  }
  Fire(deBeforeRefresh);
  if (cur_ >= 0) {
    TpFIBTransaction& wt = WriteTransaction();
    TpFIBTransaction& tr = wt.Active() ? wt : ReadTransaction();
    if (!tr.Active()) tr.StartTransaction();
    int at = cur_;
    Row row = rows_[static_cast<size_t>(at)];
    if (RereadRow(row, tr)) {
      CalcRow(row);
      rows_[static_cast<size_t>(at)] = std::move(row);
    } else if (!RefreshKeepsLostRow) {
      // The row no longer qualifies (deleted, or moved out of the statement's conditions).
      rows_.erase(rows_.begin() + at);
      cur_ = rows_.empty() ? -1 : std::min(at, static_cast<int>(rows_.size()) - 1);
      eof_ = bof_ = rows_.empty();
    }
  }
  Notify(TDataSource::Change::DataSet);
  Fire(deAfterRefresh);
}

// Runs the select with the parameters as they are, without taking master values again. The cursor
// goes back to the row with the same KeyField value, else to the same index clamped: with row 7 of
// 10 current and its key gone in 5 new rows, the cursor lands on index 4.
void TpFIBDataSet::FullRefresh() {
  CheckActive();
  CheckBrowseMode();
  Fire(deBeforeRefresh);
  TField* key = FindField(KeyField);
  Variant keyValue = (key && cur_ >= 0) ? rows_[static_cast<size_t>(cur_)][static_cast<size_t>(key->index_)] : Variant();
  int recNo = cur_;
  std::vector<Row> rows;
  RunSelect(rows);
  BuildFields();
  for (Row& r : rows) CalcRow(r);
  rows_ = std::move(rows);
  cur_ = -1;
  if (key && !keyValue.IsNull()) {
    // Looked up again because BuildFields may have rebuilt the fields and moved the key's index.
    key = FindField(KeyField);
    if (key) cur_ = FindRow({key->index_}, {keyValue}, 0);
  }
  if (cur_ < 0 && !rows_.empty()) cur_ = std::clamp(recNo, 0, static_cast<int>(rows_.size()) - 1);
  bof_ = eof_ = rows_.empty();
  Notify(TDataSource::Change::DataSet);
  Fire(deAfterRefresh);
}

// The field names default to KeyField. Values are taken only in browse with a current row, so a
// missing name throws before the close. Open applies master values again, and the call gives false
// when nothing was taken or no row matches.
bool TpFIBDataSet::ReopenLocate(const std::string& fields) {
  std::string names = fields.empty() ? KeyField : fields;
  std::vector<Variant> values;
  bool have = Active() && cur_ >= 0 && !IsEditing();
  if (have)
    for (auto& n : SplitNames(names)) values.push_back(FieldByName(n).GetValue());
  Close();
  Open();
  return have ? Locate(names, values) : false;
}

}  // namespace fbdata
