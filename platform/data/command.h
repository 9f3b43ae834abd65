// Internal: the statement text of a dataset or query after macro expansion and parameter
// parsing, redone only when the text or a macro value changed.
#pragma once

#include "platform/data/field.h"
#include "platform/data/sql.h"

namespace fbdata {

struct CommandText {
  uint64_t sqlVersion = 0;
  uint64_t macroVersion = ~uint64_t{0};
  std::string expanded;
  sql::Parsed parsed;

  void Update(const TSQLText& text, TParams& params) {
    if (text.Version() == sqlVersion && params.MacroVersion() == macroVersion) return;
    auto macros = sql::FindMacros(text.Text());
    expanded = sql::ExpandMacros(text.Text(), [&](std::string_view name) -> std::optional<std::string> {
      const TParam* p = params.Find(name);
      if (p && !p->RawValue().IsNull()) return p->RawValue().AsString();
      return std::nullopt;
    });
    parsed = sql::ParseParams(expanded);
    std::vector<std::pair<std::string, std::string>> m;
    for (auto& x : macros) m.emplace_back(x.name, x.defaultText);
    params.Sync(m, parsed.params);
    sqlVersion = text.Version();
    macroVersion = params.MacroVersion();
  }

  // One value per marker, taken from the parameters by name (null when a name has no value).
  std::vector<const Variant*> Values(const TParams& params) const {
    std::vector<const Variant*> v;
    v.reserve(parsed.params.size());
    for (auto& name : parsed.params) {
      const TParam* p = name.empty() ? nullptr : params.FindParam(name);
      v.push_back(p ? &p->RawValue() : nullptr);
    }
    return v;
  }
};

}  // namespace fbdata
