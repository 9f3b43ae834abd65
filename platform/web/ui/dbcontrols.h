// Data-aware controls: edits, number edits, memos, date pickers and look-up boxes bound to a field
// of a data source, and the list grid that shows every row of one.
//
// A bound control observes its data source and only marks itself dirty; just before the next
// answer it sends what differs from what the browser shows, so a loop over a thousand rows or a
// reopen inside a nested handler costs one update, and every bound control on every open form is
// up to date in that answer. A value typed in the browser goes into the field before the event
// of its request runs; a value that really differs puts a browsing dataset into edit first.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/inputs.h"

namespace uni {

using fbdata::TDataSource;
using fbdata::TField;
using fbdata::TpFIBDataSet;

// What a data source reported.
enum class TUniDataChange {
  Active,  // opened or closed
  Rows,    // rows re-read, posted, deleted, inserted, cancelled
  Record,  // a field of the row being edited
  Scroll,  // another current row
  State    // browse / edit / insert
};

// The observer a control registers with its data source.
class TUniDataLink : public fbdata::TDataLink {
 public:
  explicit TUniDataLink(std::function<void(TUniDataChange)> changed) : changed_(std::move(changed)) {}
  void ActiveChanged() override { changed_(TUniDataChange::Active); }
  void DataSetChanged() override { changed_(TUniDataChange::Rows); }
  void DataSetScrolled() override { changed_(TUniDataChange::Scroll); }
  void RecordChanged(TField*) override { changed_(TUniDataChange::Record); }
  void StateChanged() override { changed_(TUniDataChange::State); }

 private:
  std::function<void(TUniDataChange)> changed_;
};

// A data source and a field name (matched without regard to case).
class TUniFieldBinding {
 public:
  explicit TUniFieldBinding(std::function<void()> changed)
      : link_([changed = std::move(changed)](TUniDataChange) { changed(); }) {}
  TDataSource* DataSource() const { return link_.Source(); }
  void SetDataSource(TDataSource* ds);
  const std::string& DataField() const { return field_; }
  void SetDataField(const std::string& name) { field_ = name; }
  TpFIBDataSet* DataSet() const;
  // The field on the open dataset; null when closed or not found.
  TField* Field() const;
  // Puts the dataset into edit (when browsing) and stores `v`; false when the field cannot take
  // it now (closed, empty, read-only). Errors of the dataset pass on.
  bool Store(const fbdata::Variant& v, std::string& why) const;

 private:
  TUniDataLink link_;
  std::string field_;
};

class TUnimDBEdit : public TUnimEdit {
 public:
  explicit TUnimDBEdit(TUniControl* AOwner);
  TDataSource* DataSource() const { return bind_.DataSource(); }
  void SetDataSource(TDataSource* ds);
  const std::string& DataField() const { return bind_.DataField(); }
  void SetDataField(const std::string& name);
  TField* Field() const { return bind_.Field(); }

  bool ApplyValue(const json& value) override;
  void RenderProps(json& props) const override;
  void RenderDirty() override;

 private:
  std::string FieldText() const;
  TUniFieldBinding bind_;
};

class TUnimDBNumberEdit : public TUnimNumberEdit {
 public:
  explicit TUnimDBNumberEdit(TUniControl* AOwner);
  TDataSource* DataSource() const { return bind_.DataSource(); }
  void SetDataSource(TDataSource* ds);
  const std::string& DataField() const { return bind_.DataField(); }
  void SetDataField(const std::string& name);
  TField* Field() const { return bind_.Field(); }

  void RenderProps(json& props) const override;
  void RenderDirty() override;

 protected:
  std::string ShownText() const override;
  bool TakeValue(std::optional<double> v) override;

 private:
  TUniFieldBinding bind_;
  mutable std::string sent_;
};

class TUnimDBMemo : public TUnimMemo {
 public:
  explicit TUnimDBMemo(TUniControl* AOwner);
  TDataSource* DataSource() const { return bind_.DataSource(); }
  void SetDataSource(TDataSource* ds);
  const std::string& DataField() const { return bind_.DataField(); }
  void SetDataField(const std::string& name);
  TField* Field() const { return bind_.Field(); }

  void RenderProps(json& props) const override;
  void RenderDirty() override;

 protected:
  std::string ShownText() const override;
  bool TakeText(const std::string& text) override;

 private:
  TUniFieldBinding bind_;
  mutable std::string sent_;
};

class TUnimDBDatePicker : public TUnimDatePicker {
 public:
  explicit TUnimDBDatePicker(TUniControl* AOwner);
  TDataSource* DataSource() const { return bind_.DataSource(); }
  void SetDataSource(TDataSource* ds);
  const std::string& DataField() const { return bind_.DataField(); }
  void SetDataField(const std::string& name);
  TField* Field() const { return bind_.Field(); }

  void RenderProps(json& props) const override;
  void RenderDirty() override;

 protected:
  std::string ShownText() const override;
  bool TakeDate(std::optional<rtl::TDateTime> d) override;

 private:
  TUniFieldBinding bind_;
  mutable std::string sent_;
};

// A look-up box: shows ListField of the rows of ListSource, stores the KeyField of the one picked.
class TUnimDBLookupSelect : public TUniFormField {
 public:
  explicit TUnimDBLookupSelect(TUniControl* AOwner);
  const char* Kind() const override { return "lookup"; }
  TDataSource* DataSource() const { return bind_.DataSource(); }
  void SetDataSource(TDataSource* ds);
  const std::string& DataField() const { return bind_.DataField(); }
  void SetDataField(const std::string& name);
  TDataSource* ListSource() const { return list_.Source(); }
  void SetListSource(TDataSource* ds);
  std::string KeyField = "IDKEY";
  std::string ListField = "TEXT";
  bool ClearButton() const { return clearButton_; }
  void SetClearButton(bool v);

  bool ApplyValue(const json& value) override;
  void RenderProps(json& props) const override;
  void RenderDirty() override;

 private:
  struct Item {
    std::string key;
    fbdata::Variant value;
    std::string text;
  };
  std::vector<Item> Items() const;
  json ItemsJson(const std::vector<Item>& items) const;
  json KeyJson() const;
  TUniFieldBinding bind_;
  TUniDataLink list_;
  bool clearButton_ = false;
  mutable json sentItems_;
  mutable json sentKey_;
};

struct TUniDBGridColumnTitle {
  std::string Caption;
};

class TUniDBGridColumn {
 public:
  std::string FieldName;
  TUniDBGridColumnTitle Title;
  int Width = -1;  // pixels; -1: shares the rest
  TAlignment Alignment = taLeftJustify;
};

class TUniDBGridColumns {
 public:
  TUniDBGridColumn* Add();
  int Count() const { return static_cast<int>(cols_.size()); }
  TUniDBGridColumn* Items(int i) const;
  TUniDBGridColumn* operator[](int i) const { return Items(i); }
  void Delete(int i);
  void Clear() { cols_.clear(); }

 private:
  std::vector<std::unique_ptr<TUniDBGridColumn>> cols_;
};

enum TUniGridOption { dgTitles, dgRowSelect };

class TUniGridOptions {
 public:
  bool Contains(TUniGridOption o) const { return (bits_ >> o) & 1u; }
  void Include(TUniGridOption o) { bits_ |= 1u << o; }
  void Exclude(TUniGridOption o) { bits_ &= ~(1u << o); }

 private:
  unsigned bits_ = 1u << dgTitles;
};

// Paging settings kept for the forms that set them; the grid always sends every row.
struct TUniGridWebOptions {
  bool Paged = false;
  int PageSize = 25;
  bool FetchAll = true;
};

class TUnimDBListGrid : public TUniControl {
 public:
  explicit TUnimDBListGrid(TUniControl* AOwner);
  const char* Kind() const override { return "grid"; }
  TDataSource* DataSource() const { return link_.Source(); }
  void SetDataSource(TDataSource* ds);
  TpFIBDataSet* DataSet() const;

  // Taking the columns, options or look for changes marks the grid: what differs goes out with
  // the next answer.
  TUniDBGridColumns& Columns();
  TUniGridOptions& Options();
  TUniGridWebOptions WebOptions;
  bool Striped() const { return striped_; }
  void SetStriped(bool v);
  int RowHeight() const { return rowHeight_; }
  void SetRowHeight(int v);  // <= 0: the theme's
  bool ShowDisclosure() const { return disclosure_; }
  void SetShowDisclosure(bool v);
  // What the disclosure button of a row does, for a screen reader (it shows only its icon).
  const std::string& DisclosureHint() const { return disclosureHint_; }
  void SetDisclosureHint(const std::string& v);

  TNotifyEvent OnClick;
  TNotifyEvent OnDisclose;

  // Shows the dataset's rows again, whatever changed.
  void Refresh();

  // The render generation the browser's row tokens belong to.
  uint64_t Generation() const { return gen_; }

  bool HandleEvent(const std::string& kind, const json& args) override;
  void RenderProps(json& props) const override;
  void RenderDirty() override;
  void EventKinds(std::vector<std::string>& kinds) const override;

 private:
  using Cells = std::vector<std::string>;
  void DataChanged(TUniDataChange c);
  // Whether the browser's row tokens still name the rows they named when sent.
  bool TokensValid() const;
  json ColumnsJson() const;
  // Every shown row's cells and the key column values identifying the rows.
  void Collect(std::vector<Cells>& cells, std::vector<fbdata::Variant>& keys, bool& keyed) const;
  json RowsJson() const;
  json CurrentJson() const;
  void SendAll();

  TUniDataLink link_;
  TUniDBGridColumns columns_;
  TUniGridOptions options_;
  bool striped_ = false;
  int rowHeight_ = 0;
  bool disclosure_ = false;
  std::string disclosureHint_;

  // What the browser shows.
  mutable uint64_t gen_ = 0;
  mutable std::vector<Cells> cells_;
  mutable std::vector<fbdata::Variant> keys_;
  mutable bool keyed_ = false;
  mutable int current_ = -1;
  mutable json sentColumns_;
  mutable bool sentTitles_ = true;
  mutable bool rowsChanged_ = false;  // a change that may have changed the row set
  mutable bool dataChanged_ = false;  // a change of rows or cells since the last render
  mutable bool forceRows_ = false;    // send every row with a new generation
};

}  // namespace uni
