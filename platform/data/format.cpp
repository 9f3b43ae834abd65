/*
 * Turns a value into display text: null gives empty text, numbers and dates use the pattern with
 * the process-wide separators, and every other kind falls back to its plain text.
 */
#include "platform/data/format.h"

#include "platform/rtl/sysutils.h"

namespace fbdata {

std::string FormatValue(const Variant& v, std::string_view pattern) {
  if (v.IsNull()) return {};
  if (pattern.empty()) return v.AsString();
  switch (v.Type()) {
    case VarType::Int:
    case VarType::Decimal:
    case VarType::Float:
      return rtl::FormatFloat(pattern, v.AsFloat(), rtl::ProcessFormats());
    case VarType::Date:
    case VarType::Time:
    case VarType::DateTime:
      return rtl::FormatDateTime(pattern, v.AsDateTime(), rtl::ProcessFormats());
    default:
      return v.AsString();
  }
}

}  // namespace fbdata
