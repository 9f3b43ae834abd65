/*
 * Binds controls to dataset fields and keeps the browser in step with them. Each data-aware
 * control holds a field binding whose link callback marks the control dirty; RenderDirty then
 * recomputes the shown text, key or rows and sends only what differs from the copy kept at the
 * last send. Values typed in the browser come back through ApplyValue or the Take* methods. They
 * are compared with the field so an unchanged value is not stored, and are written through
 * TUniFieldBinding::Store; refusals are logged. The list grid pairs each row tap with a generation
 * number and row tokens, so a tap on an outdated row list runs nothing and the rows are sent
 * again.
 */
#include "platform/web/ui/dbcontrols.h"

#include <algorithm>

#include "platform/web/session/session.h"
#include "platform/web/session/webserver.h"
#include "platform/web/ui/uisession.h"

namespace uni {

using fbdata::Variant;

namespace {

// Only these five types are handled as numbers by TUnimDBEdit; any other type is stored from the
// typed string as it is.
bool IsNumericField(const TField& f) {
  using fbdata::TFieldType;
  switch (f.DataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftBCD:
    case TFieldType::ftFloat: return true;
    default: return false;
  }
}

// A control that cannot be typed into shows the display text; one being typed into, the edit text.
std::string FieldShownText(const TField* f, bool readOnly) {
  // A missing field or a null value shows as empty text.
  if (!f || f->IsNull) return {};
  return readOnly || f->ReadOnly ? f->DisplayText() : f->EditText();
}

void LogRefusal(const TUniControl* c, const std::string& why) {
  if (Session* s = CurrentSession()) s->Log("Value for " + c->Name() + " not stored: " + why);
}

// A value typed into a bound control: left alone when the field already holds it (0), stored (1),
// or refused with a log line (-1).
template <class Same>
int StoreTyped(const TUniControl* c, TUniFieldBinding& bind, Same same, const Variant& v) {
  // same() runs inside the try, so a field read that throws is logged like a refusal. When Store
  // returns false, why holds its reason.
  std::string why;
  try {
    if (same()) return 0;
    if (bind.Store(v, why)) return 1;
  } catch (const std::exception& e) {
    why = e.what();
  }
  LogRefusal(c, why);
  return -1;
}

bool IsHtmlField(const std::string& name) {
  // Case-insensitive prefix check: "HTML_Note" matches, while "htm" is too short.
  return name.size() >= 5 && rtl::SameText(std::string_view(name).substr(0, 5), "html_");
}

}  // namespace

// ---------------------------------------------------------------- binding

void TUniFieldBinding::SetDataSource(TDataSource* ds) {
  // Leaves the current source before joining the new one; null only detaches.
  if (link_.Source()) link_.Source()->RemoveLink(&link_);
  if (ds) ds->AddLink(&link_);
}

TpFIBDataSet* TUniFieldBinding::DataSet() const { return link_.Source() ? link_.Source()->DataSet() : nullptr; }

TField* TUniFieldBinding::Field() const {
  TpFIBDataSet* ds = DataSet();
  if (!ds || !ds->Active() || field_.empty()) return nullptr;
  return ds->FindField(field_);
}

// Checks run in order, and the first one that fails names itself in why: no field, then read-only
// or calculated, then an empty dataset. A dataset that is not editing is put into edit on its
// current record before the value is written.
bool TUniFieldBinding::Store(const Variant& v, std::string& why) const {
  TpFIBDataSet* ds = DataSet();
  TField* f = Field();
  if (!ds || !f) {
    why = "no open dataset or no field \"" + field_ + "\"";
    return false;
  }
  if (f->ReadOnly || f->Calculated()) {
    why = "the field " + f->FieldName + " is read-only";
    return false;
  }
  if (!ds->IsEditing()) {
    if (ds->IsEmpty()) {
      why = "the dataset is empty";
      return false;
    }
    ds->Edit();
  }
  f->Value = v;
  return true;
}

// ---------------------------------------------------------------- edit

TUnimDBEdit::TUnimDBEdit(TUniControl* AOwner) : TUnimEdit(AOwner), bind_([this] { MarkDirty(); }) {}

void TUnimDBEdit::SetDataSource(TDataSource* ds) {
  bind_.SetDataSource(ds);
  // The text is not set here; RenderProps or RenderDirty takes it from the field later.
  MarkDirty();
}
void TUnimDBEdit::SetDataField(const std::string& name) {
  bind_.SetDataField(name);
  MarkDirty();
}

std::string TUnimDBEdit::FieldText() const { return FieldShownText(bind_.Field(), ReadOnly()); }

bool TUnimDBEdit::ApplyValue(const json& value) {
  if (ReadOnly() || !value.is_string()) return false;
  const std::string typed = value.get<std::string>();
  // Text equal to the control's own is accepted without touching the field or the dataset's state.
  if (typed == Text()) return true;
  TField* f = bind_.Field();
  std::string why;
  bool ok = false;
  try {
    // Example: with the field at 12.5, typed "12.50" is accepted without Store, "" on a non-null
    // field stores null, and "abc" is refused so the text reverts.
    if (f && IsNumericField(*f)) {
      // "12.50" for 12.5 is no change.
      double d = 0;
      bool blank = rtl::Trim(typed).empty();
      if (blank && f->IsNull) ok = true;
      else if (blank) ok = bind_.Store(Variant(), why);
      else if (!ParseDotNumber(typed, d)) why = "not a number";
      else if (!f->IsNull && f->AsFloat == d) ok = true;
      else ok = bind_.Store(Variant(d), why);
    } else {
      ok = bind_.Store(Variant(typed), why);
    }
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!ok) {
    LogRefusal(this, why);
    SetText(FieldText());  // the browser goes back to what the field holds
    return false;
  }
  // Only after the field took the value does the control's own text follow the typed string, cut
  // to MaxLength.
  TUnimEdit::ApplyValue(value);
  return true;
}

void TUnimDBEdit::RenderProps(json& p) const {
  // RenderProps is const yet brings text_ in line with the field first, so the create op carries
  // the field's text.
  auto* self = const_cast<TUnimDBEdit*>(this);
  std::string t = FieldText();
  if (t != Text()) self->SetText(t);  // not rendered yet: no op, only the state
  TUnimEdit::RenderProps(p);
}

// Sends a text op only when the field's text differs from the control's.
void TUnimDBEdit::RenderDirty() {
  std::string t = FieldText();
  if (t != Text()) SetText(t);
}

// ---------------------------------------------------------------- number edit

TUnimDBNumberEdit::TUnimDBNumberEdit(TUniControl* AOwner)
    : TUnimNumberEdit(AOwner), bind_([this] { MarkDirty(); }) {}

void TUnimDBNumberEdit::SetDataSource(TDataSource* ds) {
  bind_.SetDataSource(ds);
  MarkDirty();
}
void TUnimDBNumberEdit::SetDataField(const std::string& name) {
  bind_.SetDataField(name);
  MarkDirty();
}

std::string TUnimDBNumberEdit::ShownText() const {
  TField* f = bind_.Field();
  if (!f || f->IsNull) return {};
  if (ReadOnly() || f->ReadOnly) return f->DisplayText();
  // What can be typed into must read back as the value it stands for: the edit format's text only
  // when it does (a format that groups thousands or drops decimals would put a wrong figure in
  // front of the clerk, who would then type it), else the value itself, which also shows small
  // amounts such as 0.01 in full.
  const double value = f->AsFloat;
  if (!f->EditFormat.empty()) {
    std::string t = rtl::Trim(f->EditText());
    double d = 0;
    // Example: value 0.01 under a format giving "0" reads back as 0, so DotNumberText(0.01) is
    // sent instead.
    if (ParseDotNumber(t, d) && d == value) return t;
  }
  return DotNumberText(value);
}

// An empty optional stores null. Returns false only on a refusal; an unchanged value leaves sent_
// as it was.
bool TUnimDBNumberEdit::TakeValue(std::optional<double> v) {
  TField* f = bind_.Field();
  // Null matches only an empty optional, and a value matches only an equal double. With no field
  // the check is false, so Store runs and reports the missing field.
  int r = StoreTyped(this, bind_, [&] { return f && (f->IsNull ? !v : (v && f->AsFloat == *v)); },
                     v ? Variant(*v) : Variant());
  if (r != 0) sent_ = ShownText();  // the browser shows what was typed: no echo of it
  return r >= 0;
}

void TUnimDBNumberEdit::RenderProps(json& p) const {
  TUnimNumberEdit::RenderProps(p);
  // Keeps exactly the text the create op carried, read back from the props the base class filled.
  sent_ = p["value"].get<std::string>();
}

void TUnimDBNumberEdit::RenderDirty() {
  std::string t = ShownText();
  if (t == sent_) return;
  sent_ = t;
  SendText();
}

// ---------------------------------------------------------------- memo

TUnimDBMemo::TUnimDBMemo(TUniControl* AOwner) : TUnimMemo(AOwner), bind_([this] { MarkDirty(); }) {}

void TUnimDBMemo::SetDataSource(TDataSource* ds) {
  bind_.SetDataSource(ds);
  MarkDirty();
}
void TUnimDBMemo::SetDataField(const std::string& name) {
  bind_.SetDataField(name);
  MarkDirty();
}

std::string TUnimDBMemo::ShownText() const {
  TField* f = bind_.Field();
  return f ? f->AsString() : std::string();
}

bool TUnimDBMemo::TakeText(const std::string& text) {
  TField* f = bind_.Field();
  // A null field matches only empty text; non-empty text on a null field is always stored.
  int r = StoreTyped(this, bind_, [&] { return f && f->AsString() == text && !(f->IsNull && !text.empty()); },
                     Variant(text));
  if (r != 0) sent_ = ShownText();
  return r >= 0;
}

void TUnimDBMemo::RenderProps(json& p) const {
  TUnimMemo::RenderProps(p);
  sent_ = p["text"].get<std::string>();
}

void TUnimDBMemo::RenderDirty() {
  std::string t = ShownText();
  if (t == sent_) return;
  sent_ = t;
  SendText();
}

// ---------------------------------------------------------------- date picker

TUnimDBDatePicker::TUnimDBDatePicker(TUniControl* AOwner)
    : TUnimDatePicker(AOwner), bind_([this] { MarkDirty(); }) {}

void TUnimDBDatePicker::SetDataSource(TDataSource* ds) {
  bind_.SetDataSource(ds);
  MarkDirty();
}
void TUnimDBDatePicker::SetDataField(const std::string& name) {
  bind_.SetDataField(name);
  MarkDirty();
}

std::string TUnimDBDatePicker::ShownText() const {
  TField* f = bind_.Field();
  if (!f || f->IsNull) return {};
  // The picker's DateFormat shapes the text, not the field's own format.
  return FormatPickerDate(DateFormat(), f->AsDateTime);
}

bool TUnimDBDatePicker::TakeDate(std::optional<rtl::TDateTime> d) {
  TField* f = bind_.Field();
  int r = StoreTyped(
      this, bind_,
      [&] { return f && (f->IsNull ? !d : (d && std::floor(double(f->AsDateTime)) == *d)); },
      d ? Variant::Date(*d) : Variant());
  if (r != 0) sent_ = ShownText();
  return r >= 0;
}

void TUnimDBDatePicker::RenderProps(json& p) const {
  TUnimDatePicker::RenderProps(p);
  sent_ = p["text"].get<std::string>();
}

void TUnimDBDatePicker::RenderDirty() {
  std::string t = ShownText();
  if (t == sent_) return;
  sent_ = t;
  SendText();
}

// ---------------------------------------------------------------- look-up box

TUnimDBLookupSelect::TUnimDBLookupSelect(TUniControl* AOwner)
    : TUniFormField(AOwner), bind_([this] { MarkDirty(); }), list_([this](TUniDataChange) { MarkDirty(); }) {}

void TUnimDBLookupSelect::SetDataSource(TDataSource* ds) {
  bind_.SetDataSource(ds);
  MarkDirty();
}
void TUnimDBLookupSelect::SetDataField(const std::string& name) {
  bind_.SetDataField(name);
  MarkDirty();
}
void TUnimDBLookupSelect::SetListSource(TDataSource* ds) {
  if (list_.Source()) list_.Source()->RemoveLink(&list_);
  if (ds) ds->AddLink(&list_);
  MarkDirty();
}
void TUnimDBLookupSelect::SetClearButton(bool v) {
  clearButton_ = v;
  Changed("clearButton", v);
}

// Each shown row of the list dataset becomes an item. Rows with a null key are skipped, and
// without a ListField match the key's text is also the caption. A closed list or a missing key
// field gives no items.
std::vector<TUnimDBLookupSelect::Item> TUnimDBLookupSelect::Items() const {
  std::vector<Item> out;
  TpFIBDataSet* ds = list_.Source() ? list_.Source()->DataSet() : nullptr;
  if (!ds || !ds->Active()) return out;
  TField* k = ds->FindField(KeyField);
  TField* t = ds->FindField(ListField);
  if (!k) return out;
  int n = ds->ShownRowCount();
  out.reserve(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r)
    ds->WithShownRow(r, [&] {
      if (k->IsNull) return;
      Variant v = k->Value;
      out.push_back({v.AsString(), v, t ? t->AsString() : v.AsString()});
    });
  return out;
}

json TUnimDBLookupSelect::ItemsJson(const std::vector<Item>& items) const {
  json a = json::array();
  for (const auto& i : items) a.push_back({{"key", i.key}, {"text", i.text}});
  return a;
}

// Keys go out as AsString text, the same form the items carry, so the browser's choice can be
// matched against Items().
json TUnimDBLookupSelect::KeyJson() const {
  TField* f = bind_.Field();
  if (!f || f->IsNull) return nullptr;
  return f->AsString();
}

// Null clears the field only when the clear button is on. A string must equal the key of a current
// item, and that item's Variant is stored rather than the string. Input refused in these checks
// returns false without a log line.
bool TUnimDBLookupSelect::ApplyValue(const json& value) {
  if (ReadOnly()) return false;
  std::string why;
  try {
    Variant v;
    if (value.is_null()) {
      if (!clearButton_) return false;
    } else if (value.is_string()) {
      const std::string key = value.get<std::string>();
      bool found = false;
      for (const auto& i : Items())
        if (i.key == key) {
          v = i.value;
          found = true;
          break;
        }
      if (!found) return false;
    } else {
      return false;
    }
    TField* f = bind_.Field();
    // Equality is by AsString, so the same value is not stored again.
    if (f && ((f->IsNull && v.IsNull()) || (!f->IsNull && !v.IsNull() && f->AsString() == v.AsString()))) return true;
    if (bind_.Store(v, why)) {
      sentKey_ = KeyJson();
      return true;
    }
  } catch (const std::exception& e) {
    why = e.what();
  }
  LogRefusal(this, why);
  MarkDirty();
  sentKey_ = json("\x01");  // whatever the browser shows now, the next answer sets it right
  return false;
}

void TUnimDBLookupSelect::RenderProps(json& p) const {
  TUniFormField::RenderProps(p);
  // The items and key are kept as sent, so RenderDirty sends each only when it differs.
  sentItems_ = ItemsJson(Items());
  sentKey_ = KeyJson();
  p["items"] = sentItems_;
  p["key"] = sentKey_;
  p["clearButton"] = clearButton_;
}

void TUnimDBLookupSelect::RenderDirty() {
  json items = ItemsJson(Items());
  if (items != sentItems_) {
    sentItems_ = items;
    Changed("items", std::move(items));
  }
  json key = KeyJson();
  if (key != sentKey_) {
    sentKey_ = key;
    Changed("key", key);
  }
}

// ---------------------------------------------------------------- grid columns

TUniDBGridColumn* TUniDBGridColumns::Add() {
  cols_.push_back(std::make_unique<TUniDBGridColumn>());
  return cols_.back().get();
}

TUniDBGridColumn* TUniDBGridColumns::Items(int i) const {
  return i >= 0 && i < Count() ? cols_[static_cast<size_t>(i)].get() : nullptr;
}

void TUniDBGridColumns::Delete(int i) {
  if (i >= 0 && i < Count()) cols_.erase(cols_.begin() + i);
}

// ---------------------------------------------------------------- grid

TUnimDBListGrid::TUnimDBListGrid(TUniControl* AOwner)
    : TUniControl(AOwner), link_([this](TUniDataChange c) { DataChanged(c); }) {}

// Each change implies the ones below it: Active sets forceRows_, rowsChanged_ and dataChanged_;
// Rows sets the last two; Record sets only dataChanged_. Scroll and State set none, so RenderDirty
// sends at most the current row.
void TUnimDBListGrid::DataChanged(TUniDataChange c) {
  switch (c) {
    case TUniDataChange::Active:
      // Closed or opened: whatever the rows are now, the browser's tokens belong to the old ones.
      forceRows_ = true;
      [[fallthrough]];
    case TUniDataChange::Rows:
      rowsChanged_ = true;
      [[fallthrough]];
    case TUniDataChange::Record:
      dataChanged_ = true;
      break;
    case TUniDataChange::Scroll:
    case TUniDataChange::State: break;  // only the current row may differ
  }
  MarkDirty();
}

// Tokens are row indexes from the last send. They hold when nothing changed the row set, or when a
// keyed grid still shows the same keys in the same order. Example: keys 7, 9, 12 reloaded as 7, 9,
// 12 keep their tokens, but 7, 12 does not.
bool TUnimDBListGrid::TokensValid() const {
  if (forceRows_) return false;
  if (!rowsChanged_) return true;
  if (!keyed_) return false;
  TpFIBDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->ShownRowCount() != static_cast<int>(keys_.size())) return false;
  TField* key = ds->FindField(ds->KeyField);
  if (!key) return false;
  bool same = true;
  for (int r = 0; r < static_cast<int>(keys_.size()) && same; ++r)
    ds->WithShownRow(r, [&] { same = key->Value() == keys_[static_cast<size_t>(r)]; });
  return same;
}

void TUnimDBListGrid::SetDataSource(TDataSource* ds) {
  if (link_.Source()) link_.Source()->RemoveLink(&link_);
  if (ds) ds->AddLink(&link_);
  // A new source counts as a reopen, so the next send replaces all rows and tokens.
  DataChanged(TUniDataChange::Active);
}

void TUnimDBListGrid::Refresh() { DataChanged(TUniDataChange::Active); }

TpFIBDataSet* TUnimDBListGrid::DataSet() const { return link_.Source() ? link_.Source()->DataSet() : nullptr; }

// Non-const access marks the grid dirty, since the caller may change columns or options;
// RenderDirty then sends only what differs.
TUniDBGridColumns& TUnimDBListGrid::Columns() {
  MarkDirty();
  return columns_;
}

TUniGridOptions& TUnimDBListGrid::Options() {
  MarkDirty();
  return options_;
}

void TUnimDBListGrid::SetStriped(bool v) {
  striped_ = v;
  Changed("striped", v);
}
void TUnimDBListGrid::SetRowHeight(int v) {
  rowHeight_ = v;
  Changed("rowHeight", v > 0 ? json(v) : json(nullptr));
}
void TUnimDBListGrid::SetShowDisclosure(bool v) {
  disclosure_ = v;
  Changed("disclosure", v);
  // Disclosure adds the disclose event kind, so the event list goes again.
  EventsChanged();
}
void TUnimDBListGrid::SetDisclosureHint(const std::string& v) {
  disclosureHint_ = v;
  Changed("disclosureHint", v);
}

json TUnimDBListGrid::ColumnsJson() const {
  json a = json::array();
  for (int i = 0; i < columns_.Count(); ++i) {
    const TUniDBGridColumn* c = columns_.Items(i);
    a.push_back({{"title", c->Title.Caption},
                 {"width", c->Width >= 0 ? json(c->Width) : json(nullptr)},
                 {"align", AlignmentName(c->Alignment)}});
  }
  return a;
}

// Fills one text per column for each shown row, plus each row's key when the dataset's KeyField is
// found. Fields named with the html_ prefix go as their display text; others are HTML-escaped. A
// column with no such field stays empty.
void TUnimDBListGrid::Collect(std::vector<Cells>& cells, std::vector<Variant>& keys, bool& keyed) const {
  cells.clear();
  keys.clear();
  keyed = false;
  TpFIBDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  struct Col {
    TField* field;
    bool html;
  };
  std::vector<Col> cols;
  cols.reserve(static_cast<size_t>(columns_.Count()));
  for (int i = 0; i < columns_.Count(); ++i) {
    const std::string& name = columns_.Items(i)->FieldName;
    cols.push_back({ds->FindField(name), IsHtmlField(name)});
  }
  TField* key = ds->FindField(ds->KeyField);
  keyed = key != nullptr;
  const int n = ds->ShownRowCount();
  cells.resize(static_cast<size_t>(n));
  if (keyed) keys.resize(static_cast<size_t>(n));
  std::string text;
  for (int r = 0; r < n; ++r) {
    Cells& row = cells[static_cast<size_t>(r)];
    row.resize(cols.size());
    ds->WithShownRow(r, [&] {
      for (size_t c = 0; c < cols.size(); ++c) {
        if (!cols[c].field) continue;
        if (cols[c].html) row[c] = cols[c].field->DisplayText();
        else {
          row[c].clear();
          AppendHtmlEscaped(cols[c].field->DisplayText(), row[c]);
        }
      }
      if (keyed) keys[static_cast<size_t>(r)] = key->Value;
    });
  }
}

json TUnimDBListGrid::RowsJson() const {
  json a = json::array();
  for (size_t r = 0; r < cells_.size(); ++r) a.push_back({{"t", r}, {"c", cells_[r]}});
  return a;
}

json TUnimDBListGrid::CurrentJson() const { return current_ >= 0 ? json(current_) : json(nullptr); }

// A full render collects the rows afresh, clears all change flags and bumps gen_, so a tap the
// browser sends for an older list fails the gen check.
void TUnimDBListGrid::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["measure"] = true;
  sentColumns_ = ColumnsJson();
  sentTitles_ = options_.Contains(dgTitles);
  p["columns"] = sentColumns_;
  p["titles"] = sentTitles_;
  p["striped"] = striped_;
  p["rowHeight"] = rowHeight_ > 0 ? json(rowHeight_) : json(nullptr);
  p["disclosure"] = disclosure_;
  if (!disclosureHint_.empty()) p["disclosureHint"] = disclosureHint_;
  Collect(cells_, keys_, keyed_);
  dataChanged_ = rowsChanged_ = forceRows_ = false;  // what changed before is in these rows
  ++gen_;
  TpFIBDataSet* ds = DataSet();
  current_ = ds ? ds->ShownCurrentRow() : -1;
  p["rows"] = RowsJson();
  p["gen"] = gen_;
  p["current"] = CurrentJson();
}

// Sends the whole list under a new generation, which makes the browser's older tokens stale.
void TUnimDBListGrid::SendAll() {
  ++gen_;
  Changed("rows", RowsJson());
  Changed("gen", gen_);
  Changed("current", CurrentJson());
}

// With no data or column change, at most the current row is sent. New rows or new columns resend
// everything under a new gen, and the same rows send only those whose cells differ. Example: 3
// changed rows go as 3 row calls, while 20 go as one rows list with gen unchanged.
void TUnimDBListGrid::RenderDirty() {
  json cols = ColumnsJson();
  bool colsChanged = cols != sentColumns_;
  if (colsChanged) {
    sentColumns_ = cols;
    Changed("columns", std::move(cols));
  }
  bool titles = options_.Contains(dgTitles);
  if (titles != sentTitles_) {
    sentTitles_ = titles;
    Changed("titles", titles);
  }
  TpFIBDataSet* ds = DataSet();
  int current = ds ? ds->ShownCurrentRow() : -1;
  if (!dataChanged_ && !colsChanged && !forceRows_) {
    if (current != current_) {
      current_ = current;
      Changed("current", CurrentJson());
    }
    return;
  }
  std::vector<Cells> cells;
  std::vector<Variant> keys;
  bool keyed = false;
  Collect(cells, keys, keyed);
  // The same rows in the same places keep their tokens; without a key column a change that may
  // have touched the row set counts as a new one.
  bool sameRows = !forceRows_ && cells.size() == cells_.size() && keyed == keyed_ &&
                  (keyed ? keys == keys_ : !rowsChanged_);
  bool cellsOnly = sameRows && !colsChanged;
  std::vector<size_t> changed;
  if (cellsOnly)
    for (size_t r = 0; r < cells.size(); ++r)
      if (cells[r] != cells_[r]) changed.push_back(r);
  cells_ = std::move(cells);
  keys_ = std::move(keys);
  keyed_ = keyed;
  dataChanged_ = rowsChanged_ = forceRows_ = false;
  if (!cellsOnly) {
    current_ = current;
    SendAll();
    return;
  }
  if (changed.size() > 16) {
    // Many changed rows go as one list, with the tokens kept.
    Changed("rows", RowsJson());
  } else {
    for (size_t r : changed)
      Ui().AddOp({{"op", "call"}, {"id", Id()}, {"method", "row"}, {"args", {{"t", r}, {"c", cells_[r]}}}});
  }
  if (current != current_) {
    current_ = current;
    Changed("current", CurrentJson());
  }
}

// A tap counts only when its gen matches the last full send, the tokens are valid and t names a
// row of cells_; a null t passes only for an empty grid. Example: with gen 5 and 10 rows, {t: 3,
// gen: 5} moves the dataset to record 4 unless row 3 is already current, then runs OnClick.
bool TUnimDBListGrid::HandleEvent(const std::string& kind, const json& args) {
  if (kind != "rowTap" && kind != "disclose") return false;
  if (kind == "disclose" && !disclosure_) return false;
  const json t = args.value("t", json());
  const json g = args.value("gen", json());
  bool stale = !g.is_number_unsigned() || g.get<uint64_t>() != gen_ || !TokensValid();
  if (!stale) {
    if (t.is_null()) stale = !cells_.empty();
    else stale = !t.is_number_unsigned() || t.get<uint64_t>() >= cells_.size();
  }
  TpFIBDataSet* ds = DataSet();
  if (!stale && !t.is_null() && ds && ds->Active()) {
    int row = static_cast<int>(t.get<uint64_t>());
    if (ds->ShownCurrentRow() != row) {
      // Leaving edit mode may post the record and change the row count. If it does, the indexes no
      // longer match and the tap counts as stale.
      if (ds->IsEditing()) {
        int before = ds->ShownRowCount();
        ds->CheckBrowseMode();
        stale = ds->ShownRowCount() != before;
      }
      if (!stale) ds->SetRecNo(row + 1);
    }
  }
  if (stale) {
    // The browser showed rows that are gone or moved: show it the rows as they are, run nothing.
    if (Session* s = CurrentSession()) s->Log("Grid " + Name() + ": tap on a stale row list, rows sent again");
    forceRows_ = true;
    MarkDirty();
    return true;
  }
  const TNotifyEvent& handler = kind == "rowTap" ? OnClick : OnDisclose;
  if (handler) handler(this);
  return true;
}

// rowTap is always requested, even without OnClick, since a tap also moves the dataset's current
// record.
void TUnimDBListGrid::EventKinds(std::vector<std::string>& kinds) const {
  kinds.push_back("rowTap");
  if (disclosure_) kinds.push_back("disclose");
}

}  // namespace uni
