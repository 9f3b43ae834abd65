// Fields of a dataset or query result, parameters of statements, and the SQL text holder.
// Values are read and written through property-like members:
//   DocInside.ParamByName("IDKey").AsInteger = 5;
//   int key = Doctitle.FieldByName("IDKEY").AsInteger;   // null reads as 0
//   if (Doctitle.FieldByName("IDKEY").IsNull) ...
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/decimal.h"
#include "platform/data/value.h"

namespace fbdata {

class TParams;
class TField;

// What a field reads from and writes to: a dataset's current row or a query's result row.
class TFieldOwner {
 public:
  virtual ~TFieldOwner() = default;
  virtual Variant GetFieldValue(const TField& f) const = 0;
  virtual void SetFieldValue(TField& f, const Variant& v) = 0;
  virtual Variant GetOldFieldValue(const TField& f) const = 0;
  virtual const std::string& OwnerName() const = 0;
};

// A read/write property of an owner object: reads through a getter, assignment through a setter.
template <class Owner, class T, T (Owner::*Get)() const, void (Owner::*Set)(const T&)>
class TProperty {
 public:
  explicit TProperty(Owner* o) : o_(o) {}
  TProperty(const TProperty&) = delete;
  operator T() const { return (o_->*Get)(); }
  T operator()() const { return (o_->*Get)(); }
  TProperty& operator=(const T& v) {
    (o_->*Set)(v);
    return *this;
  }
  template <class P, class = decltype(static_cast<T>(std::declval<const P&>()()))>
  TProperty& operator=(const P& other) {
    (o_->*Set)(static_cast<T>(other()));
    return *this;
  }
  TProperty& operator=(const TProperty& other) { return *this = other(); }

  // So that text properties compare and concatenate like the text they hold.
  friend bool operator==(const TProperty& p, const T& v) { return p() == v; }
  friend auto operator+(const TProperty& p, const T& v) { return p() + v; }
  friend auto operator+(const T& v, const TProperty& p) { return v + p(); }

 private:
  Owner* o_;
};

template <class Owner, class T, T (Owner::*Get)() const>
class TReadOnlyProperty {
 public:
  explicit TReadOnlyProperty(Owner* o) : o_(o) {}
  TReadOnlyProperty(const TReadOnlyProperty&) = delete;
  TReadOnlyProperty& operator=(const TReadOnlyProperty&) = delete;
  operator T() const { return (o_->*Get)(); }
  T operator()() const { return (o_->*Get)(); }

 private:
  Owner* o_;
};

// Value properties shared by fields and parameters (declared after the accessors they use).
#define FBDATA_VALUE_PROPERTIES(Self)                                                  \
  TProperty<Self, int32_t, &Self::GetAsInteger, &Self::SetAsInteger> AsInteger{this};  \
  TProperty<Self, int64_t, &Self::GetAsInt64, &Self::SetAsInt64> AsInt64{this};        \
  TProperty<Self, int64_t, &Self::GetAsInt64, &Self::SetAsInt64> AsLargeInt{this};     \
  TProperty<Self, double, &Self::GetAsFloat, &Self::SetAsFloat> AsFloat{this};         \
  TProperty<Self, double, &Self::GetAsFloat, &Self::SetAsFloat> AsCurrency{this};      \
  TProperty<Self, std::string, &Self::GetAsString, &Self::SetAsString> AsString{this}; \
  TProperty<Self, double, &Self::GetAsDateTime, &Self::SetAsDateTime> AsDateTime{this}; \
  TProperty<Self, bool, &Self::GetAsBoolean, &Self::SetAsBoolean> AsBoolean{this};     \
  TProperty<Self, Variant, &Self::GetValue, &Self::SetValue> AsVariant{this};          \
  TProperty<Self, Variant, &Self::GetValue, &Self::SetValue> Value{this};              \
  TReadOnlyProperty<Self, bool, &Self::GetIsNull> IsNull{this};

enum class TFieldType {
  ftUnknown, ftSmallint, ftInteger, ftLargeint, ftBCD, ftFloat, ftString, ftMemo, ftBlob, ftDate,
  ftTime, ftDateTime, ftBoolean
};

enum class TFieldKind { fkData, fkCalculated };

class TField {
 public:
  TField(TFieldOwner* owner, int index);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  std::string FieldName;
  TFieldType DataType = TFieldType::ftUnknown;
  TFieldKind FieldKind = TFieldKind::fkData;
  int Size = 0;        // characters for text fields
  int Scale = 0;       // digits after the point of exact decimals (positive)
  bool Required = false;
  bool ReadOnly = false;
  std::string Origin;  // "RELATION.FIELD" when the column comes from a table
  std::string DisplayFormat;
  std::string EditFormat;

  int Index() const { return index_; }
  bool Calculated() const { return FieldKind == TFieldKind::fkCalculated; }
  TFieldOwner& Owner() const { return *owner_; }
  void Clear() { SetValue(Variant()); }
  Variant OldValue() const;
  // The value formatted with DisplayFormat (numbers: FormatFloat, dates: FormatDateTime);
  // null gives an empty text.
  std::string DisplayText() const;
  // The value formatted with EditFormat (falling back to DisplayFormat for numbers' editing).
  std::string EditText() const;
  // The value as an exact decimal (null reads as 0); raises EVariantError for no number.
  ExactDecimal AsExact() const { return ExactDecimal::From(GetValue()); }
  // Stores an exact result as the field's column keeps it: an exact decimal rounded to the
  // field's scale away from zero at a tie, a whole number for integer fields. A value the scale
  // cannot hold in 64 bits goes as a plain number, for the database to refuse.
  void SetExact(const ExactDecimal& v);

  // Accessor implementations (used by the properties).
  int32_t GetAsInteger() const { return GetValue().AsInteger(); }
  void SetAsInteger(const int32_t& v) { SetValue(Variant(v)); }
  int64_t GetAsInt64() const { return GetValue().AsInt64(); }
  void SetAsInt64(const int64_t& v) { SetValue(Variant(static_cast<long long>(v))); }
  double GetAsFloat() const { return GetValue().AsFloat(); }
  void SetAsFloat(const double& v) { SetValue(Variant(v)); }
  std::string GetAsString() const { return GetValue().AsString(); }
  void SetAsString(const std::string& v) { SetValue(Variant(v)); }
  double GetAsDateTime() const { return GetValue().AsDateTime(); }
  void SetAsDateTime(const double& v);
  bool GetAsBoolean() const { return GetValue().AsBoolean(); }
  void SetAsBoolean(const bool& v) { SetValue(Variant(v)); }
  bool GetIsNull() const { return GetValue().IsNull(); }
  Variant GetValue() const;
  void SetValue(const Variant& v);

  FBDATA_VALUE_PROPERTIES(TField)

 private:
  friend class TpFIBDataSet;
  friend class TpFIBQuery;
  TFieldOwner* owner_;
  int index_;
};

// A statement parameter or macro, kept by name: its value survives changes of the SQL text.
class TParam {
 public:
  TParam(TParams* owner, std::string name);
  TParam(const TParam&) = delete;
  TParam& operator=(const TParam&) = delete;

  const std::string& Name() const { return name_; }
  bool IsMacro() const { return isMacro_; }
  // The macro's default text (for a macro).
  const std::string& DefaultValue() const { return default_; }
  void Clear() { SetValue(Variant()); }
  // The value as set (null for a macro left at its default).
  const Variant& RawValue() const { return value_; }

  int32_t GetAsInteger() const { return value_.AsInteger(); }
  void SetAsInteger(const int32_t& v) { SetValue(Variant(v)); }
  int64_t GetAsInt64() const { return value_.AsInt64(); }
  void SetAsInt64(const int64_t& v) { SetValue(Variant(static_cast<long long>(v))); }
  double GetAsFloat() const { return value_.AsFloat(); }
  void SetAsFloat(const double& v) { SetValue(Variant(v)); }
  std::string GetAsString() const;
  void SetAsString(const std::string& v) { SetValue(Variant(v)); }
  double GetAsDateTime() const { return value_.AsDateTime(); }
  void SetAsDateTime(const double& v) { SetValue(Variant::DateTime(v)); }
  bool GetAsBoolean() const { return value_.AsBoolean(); }
  void SetAsBoolean(const bool& v) { SetValue(Variant(v)); }
  bool GetIsNull() const { return value_.IsNull(); }
  Variant GetValue() const;
  void SetValue(const Variant& v);

  FBDATA_VALUE_PROPERTIES(TParam)

 private:
  friend class TParams;
  TParams* owner_;
  std::string name_;
  Variant value_;
  bool isMacro_ = false;
  bool present_ = false;
  std::string default_;
};

// The parameters of one statement text: every name ever seen keeps its value; only the names
// present in the current text (after macro expansion) are found.
class TParams {
 public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  // Present parameters and macros, in order of first appearance.
  int Count() const;
  TParam& operator[](int i) const;
  TParam* FindParam(std::string_view name) const;
  TParam& ParamByName(std::string_view name) const;

  // Called by the owners when the text changes: `macros` then `params` become the present names.
  void Sync(const std::vector<std::pair<std::string, std::string>>& macros,
            const std::vector<std::string>& params);
  // The value of a macro when one was set, else nothing (its default applies).
  const TParam* Find(std::string_view name) const;  // present or not
  uint64_t MacroVersion() const { return macroVersion_; }

 private:
  friend class TParam;
  TParam& Ensure(std::string_view name);
  std::vector<std::unique_ptr<TParam>> all_;
  std::vector<TParam*> present_;
  uint64_t macroVersion_ = 0;
};

// SQL text as a list of lines (SelectSQL, InsertSQL, ...): assign a whole text, or Clear/Add.
class TSQLText {
 public:
  TSQLText() = default;
  TSQLText(const TSQLText&) = delete;
  TSQLText& operator=(const std::string& text) {
    text_ = text;
    ++version_;
    return *this;
  }
  TSQLText& operator=(const char* text) { return *this = std::string(text); }
  void Clear() {
    text_.clear();
    ++version_;
  }
  void Add(const std::string& line) {
    if (!text_.empty()) text_ += '\n';
    text_ += line;
    ++version_;
  }
  const std::string& Text() const { return text_; }
  operator const std::string&() const { return text_; }
  bool Empty() const { return text_.find_first_not_of(" \t\r\n") == std::string::npos; }
  uint64_t Version() const { return version_; }

 private:
  std::string text_;
  uint64_t version_ = 1;
};

}  // namespace fbdata
