/*
 * Implements field value access and a statement's name-keyed parameter list. A field holds no
 * value of its own: each read and write goes through its owner, a dataset row or a query result
 * row. Parameters stay in TParams::all_ for the life of the list, so a value survives changes of
 * the SQL text. Sync marks the names the current text uses and rebuilds present_, listing macros
 * first.
 */
#include "platform/data/field.h"

#include "platform/data/format.h"
#include "platform/data/sql.h"

namespace fbdata {

TField::TField(TFieldOwner* owner, int index) : owner_(owner), index_(index) {}

Variant TField::GetValue() const { return owner_->GetFieldValue(*this); }
void TField::SetValue(const Variant& v) { owner_->SetFieldValue(*this, v); }
Variant TField::OldValue() const { return owner_->GetOldFieldValue(*this); }

void TField::SetAsDateTime(const double& v) {
  // The stored Variant kind follows the field type; any type other than date or time stores a full
  // date-time.
  switch (DataType) {
    case TFieldType::ftDate: SetValue(Variant::Date(v)); break;
    case TFieldType::ftTime: SetValue(Variant::Time(v)); break;
    default: SetValue(Variant::DateTime(v)); break;
  }
}

void TField::SetExact(const ExactDecimal& v) {
  // -1 means the field has no exact form, so the value goes as a double.
  int places = -1;
  switch (DataType) {
    case TFieldType::ftBCD: places = Scale; break;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: places = 0; break;
    default: break;
  }
  Variant exact;
  // A BCD field rounds to its Scale and integer fields to 0 places; when TryToVariant fails, the
  // double is stored instead.
  if (places >= 0 && v.TryToVariant(places, exact)) SetValue(exact);
  else SetValue(Variant(v.ToDouble()));
}

std::string TField::DisplayText() const { return FormatValue(GetValue(), DisplayFormat); }

std::string TField::EditText() const {
  return FormatValue(GetValue(), EditFormat.empty() ? std::string_view() : EditFormat);
}

// ---------------------------------------------------------------------------------------------

TParam::TParam(TParams* owner, std::string name)
    : owner_(owner), name_(std::move(name)) {}

Variant TParam::GetValue() const {
  // A macro left null reads as its default text.
  if (isMacro_ && value_.IsNull()) return Variant(default_);
  return value_;
}

std::string TParam::GetAsString() const { return GetValue().AsString(); }

void TParam::SetValue(const Variant& v) {
  value_ = v;
  // Setting a macro bumps the list's MacroVersion, even when the value is unchanged.
  if (isMacro_) ++owner_->macroVersion_;
}

int TParams::Count() const { return static_cast<int>(present_.size()); }

TParam& TParams::operator[](int i) const { return *present_.at(static_cast<size_t>(i)); }

const TParam* TParams::Find(std::string_view name) const {
  // Searches all_, so names absent from the current text are found too, unlike FindParam.
  for (auto& p : all_)
    if (sql::SameName(p->name_, name)) return p.get();
  return nullptr;
}

TParam* TParams::FindParam(std::string_view name) const {
  for (TParam* p : present_)
    if (sql::SameName(p->name_, name)) return p;
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
  if (TParam* p = FindParam(name)) return *p;
  throw EDatabaseError("Parameter \"" + std::string(name) + "\" not found");
}

TParam& TParams::Ensure(std::string_view name) {
  for (auto& p : all_)
    if (sql::SameName(p->name_, name)) return *p;
  all_.push_back(std::make_unique<TParam>(this, std::string(name)));
  return *all_.back();
}

void TParams::Sync(const std::vector<std::pair<std::string, std::string>>& macros,
                   const std::vector<std::string>& params) {
  for (auto& p : all_) p->present_ = false;
  present_.clear();
  for (auto& [name, def] : macros) {
    TParam& p = Ensure(name);
    // A repeated name is listed once, and a name seen as a macro stays a macro when it also
    // appears as a parameter.
    if (p.present_) continue;
    p.isMacro_ = true;
    p.default_ = def;
    p.present_ = true;
    present_.push_back(&p);
  }
  for (auto& name : params) {
    if (name.empty()) continue;
    TParam& p = Ensure(name);
    if (p.present_) continue;
    p.isMacro_ = false;
    p.present_ = true;
    present_.push_back(&p);
  }
}

}  // namespace fbdata
