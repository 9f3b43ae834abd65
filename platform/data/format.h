// Display and edit texts of values: numbers through FormatFloat patterns ("##0.00", "###.##",
// "##0.#####", "#,##0."), dates and times through FormatDateTime patterns ("dd.mm.yyyy HH:mm",
// "HH:mm"), always with the process-wide separators.
#pragma once

#include <string>
#include <string_view>

#include "platform/data/value.h"

namespace fbdata {

// Null gives an empty text; an empty pattern gives the value's plain text (AsString).
std::string FormatValue(const Variant& v, std::string_view pattern);

}  // namespace fbdata
