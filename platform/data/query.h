// A single statement with parameters: DML, EXECUTE BLOCK, or a select read row by row.
//   TpFIBQuery LockDocument{"LockDocument"};
//   LockDocument.Database = &webdatabase;  LockDocument.Transaction = &LockTransaction;
//   LockDocument.SQL = "Update Invoice03  set IDKey=IDKey where IDKey=?IDKey";
//   LockDocument.ParamByName("IDKey").AsInteger = key;
//   LockDocument.ExecQuery();   // starts LockTransaction when it is not active
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/command.h"
#include "platform/data/components.h"
#include "platform/data/database.h"
#include "platform/data/field.h"

namespace fbdata {

namespace fb {
class Statement;
}

class TpFIBQuery : public TFieldOwner {
 public:
  explicit TpFIBQuery(std::string name = {});
  // Joins `owner` for its whole life.
  TpFIBQuery(TComponentList& owner, std::string name);
  ~TpFIBQuery() override;
  TpFIBQuery(const TpFIBQuery&) = delete;
  TpFIBQuery& operator=(const TpFIBQuery&) = delete;

  std::string Name;
  TpFIBDatabase* Database = nullptr;
  TpFIBTransaction* Transaction = nullptr;  // default: Database->DefaultTransaction
  TSQLText SQL;                             // macros and named parameters as in datasets
  // Commit the transaction after a successful ExecQuery when the query started it.
  bool AutoCommit = false;

  TParam& ParamByName(std::string_view name);
  TParam* FindParam(std::string_view name);
  TParams& Params();

  // Runs the statement, starting the transaction when it is not active. A select reads its
  // rows and stands on the first; other statements expose their output row (RETURNING,
  // EXECUTE BLOCK without SUSPEND) as the current row. When the statement fails and the query
  // started the transaction, the transaction is rolled back before the error goes on.
  void ExecQuery();
  void Close();
  bool Open() const { return open_; }
  bool Eof() const { return !open_ || cur_ >= rows_.size(); }
  void Next();
  uint64_t RowsAffected() const { return affected_; }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int i) const;
  TField* FindField(std::string_view name) const;
  TField& FieldByName(std::string_view name) const;
  TField& FN(std::string_view name) const { return FieldByName(name); }

  Variant GetFieldValue(const TField& f) const override;
  void SetFieldValue(TField& f, const Variant& v) override;
  Variant GetOldFieldValue(const TField& f) const override { return GetFieldValue(f); }
  const std::string& OwnerName() const override { return Name; }

 private:
  friend class TComponentList;
  TComponentList* owner_ = nullptr;
  TpFIBTransaction& Tr() const;
  TParams params_;
  CommandText text_;
  std::unique_ptr<fb::Statement> stmt_;
  std::vector<std::unique_ptr<TField>> fields_, retired_;
  std::vector<std::vector<Variant>> rows_;
  size_t cur_ = 0;
  bool open_ = false;
  uint64_t affected_ = 0;
};

}  // namespace fbdata
