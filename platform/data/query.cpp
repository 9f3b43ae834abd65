/*
 * Runs one parameterised statement on a database and keeps all its result rows in memory, read one
 * by one through a cursor. ExecQuery closes the previous result and rebuilds the command text from
 * SQL and the parameters. It reuses the prepared statement when connection and text are unchanged,
 * and runs it inside the chosen transaction. Field objects outlive runs and are matched to the new
 * columns by name. Field values are read from the current row through GetFieldValue, and writing
 * them is refused.
 */
#include "platform/data/query.h"

#include <algorithm>

#include "platform/data/fbapi.h"
#include "platform/rtl/sysutils.h"

namespace fbdata {

TpFIBQuery::TpFIBQuery(std::string name) : Name(std::move(name)) {}
TpFIBQuery::TpFIBQuery(TComponentList& owner, std::string name) : TpFIBQuery(std::move(name)) {
  owner_ = &owner;
  owner.Join(this);
}
TpFIBQuery::~TpFIBQuery() {
  if (owner_) owner_->Leave(this);
}

// Calls text_.Update with the current SQL first, so the list follows the text assigned last and a
// name from an earlier text is no longer found.
TParams& TpFIBQuery::Params() {
  text_.Update(SQL, params_);
  return params_;
}
TParam* TpFIBQuery::FindParam(std::string_view name) { return Params().FindParam(name); }
TParam& TpFIBQuery::ParamByName(std::string_view name) {
  TParam* p = FindParam(name);
  if (!p) throw EDatabaseError(Name + ": Parameter \"" + std::string(name) + "\" not found");
  return *p;
}

TpFIBTransaction& TpFIBQuery::Tr() const {
  if (Transaction) return *Transaction;
  if (Database && Database->DefaultTransaction) return *Database->DefaultTransaction;
  throw EDatabaseError(Name + ": Transaction not assigned");
}

void TpFIBQuery::Close() {
  open_ = false;
  rows_.clear();
  cur_ = 0;
}

void TpFIBQuery::ExecQuery() {
  if (!Database) throw EDatabaseError(Name + ": Database not assigned");
  // The old rows are dropped before anything can fail, so an error below leaves the query closed
  // rather than showing a stale result.
  Close();
  text_.Update(SQL, params_);
  if (SQL.Empty()) throw EDatabaseError(Name + ": SQL is empty");
  TpFIBTransaction& tr = Tr();
  auto conn = Database->SharedConn();
  std::vector<std::vector<Variant>> rows;
  // RunInTransaction reports whether it started the transaction itself. Only then may AutoCommit
  // commit it below; a transaction the caller opened stays the caller's.
  const bool started = tr.RunInTransaction([&] {
    // A new statement is prepared only when none exists or the prepared one belongs to another
    // connection or another text. Otherwise the prepared one runs again with the new values.
    if (!stmt_ || !stmt_->IsPreparedOn(conn.get(), text_.parsed.text)) {
      stmt_ = std::make_unique<fb::Statement>(conn);
      stmt_->Prepare(tr.Handle().tra, text_.parsed.text);
    }
    stmt_->Run(tr.Handle().tra, text_.Values(params_), &rows);
    affected_ = stmt_->RowsAffected();
  });
  // Field objects are rebuilt only when the column names differ from the last run in count or
  // order.
  const auto& cols = stmt_->Columns();
  bool same = fields_.size() == cols.size();
  for (size_t i = 0; same && i < cols.size(); ++i) same = fields_[i]->FieldName == cols[i].name;
  if (!same) {
    // Old fields move to retired_ instead of being destroyed, so a TField reference a caller still
    // holds stays a live object. For example, fields A,B followed by columns B,C: B is taken back
    // with index 0, C is created at index 1, and A stays retired.
    for (auto& f : fields_) retired_.push_back(std::move(f));
    fields_.clear();
    for (size_t i = 0; i < cols.size(); ++i) {
      auto it = std::find_if(retired_.begin(), retired_.end(),
                             [&](const std::unique_ptr<TField>& f) { return f->FieldName == cols[i].name; });
      if (it != retired_.end()) {
        fields_.push_back(std::move(*it));
        retired_.erase(it);
        fields_.back()->index_ = static_cast<int>(i);
      } else {
        fields_.push_back(std::make_unique<TField>(this, static_cast<int>(i)));
        fields_.back()->FieldName = cols[i].name;
      }
    }
  }
  rows_ = std::move(rows);
  cur_ = 0;
  // A statement without output columns leaves the query closed, so Eof is true at once.
  open_ = !cols.empty();
  if (AutoCommit && started && tr.Active()) tr.Commit();
}

void TpFIBQuery::Next() {
  if (open_ && cur_ < rows_.size()) ++cur_;
}

TField& TpFIBQuery::Fields(int i) const {
  if (i < 0 || i >= FieldCount()) throw EDatabaseError(Name + ": Field index out of range");
  return *fields_[static_cast<size_t>(i)];
}

TField* TpFIBQuery::FindField(std::string_view name) const {
  for (auto& f : fields_)
    if (rtl::SameText(f->FieldName, name)) return f.get();
  return nullptr;
}

TField& TpFIBQuery::FieldByName(std::string_view name) const {
  if (TField* f = FindField(name)) return *f;
  throw EDatabaseError(Name + ": Field '" + std::string(name) + "' not found");
}

Variant TpFIBQuery::GetFieldValue(const TField& f) const {
  size_t i = static_cast<size_t>(f.Index());
  // The index alone is not enough: the slot must hold this very object, so a retired field or one
  // from another query is refused even when its index is in range.
  if (i >= fields_.size() || fields_[i].get() != &f)
    throw EDatabaseError(Name + ": Field '" + f.FieldName + "' is not part of the result");
  if (!open_) throw EDatabaseError(Name + ": Cannot perform this operation on a closed query");
  // Past the last row every field reads as null rather than failing.
  if (cur_ >= rows_.size()) return Variant();
  return rows_[cur_][i];
}

void TpFIBQuery::SetFieldValue(TField& f, const Variant&) {
  throw EDatabaseError(Name + ": Field '" + f.FieldName + "' cannot be modified");
}

}  // namespace fbdata
