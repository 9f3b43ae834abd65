// Internal to the engine files: a status object that throws, and the one conversion of a Firebird
// status into EngineError (message text of the engine + GDS codes).
#pragma once

#include <firebird/Interface.h>
#include <ibase.h>

#include <string>
#include <vector>

#include "platform/data/engine.h"

namespace fbdata::engine {

// Called after every successful attach or create: arranges for Shutdown() at process exit.
void NoteEngineInUse();

struct StatusHolder {
  explicit StatusHolder(Firebird::IMaster* master) : status(master->getStatus()), wrapper(status) {}
  ~StatusHolder() { status->dispose(); }
  StatusHolder(const StatusHolder&) = delete;
  StatusHolder& operator=(const StatusHolder&) = delete;
  Firebird::IStatus* status;
  Firebird::ThrowStatusWrapper wrapper;
};

// EngineError with the engine's text of `status`, followed by " (" + context + ")" when a context
// is given.
inline EngineError MakeEngineError(Firebird::IMaster* master, const Firebird::IStatus* status,
                                   const std::string& context = {}) {
  char buf[2048];
  master->getUtilInterface()->formatStatus(buf, sizeof buf, const_cast<Firebird::IStatus*>(status));
  std::string text = buf;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::vector<intptr_t> codes;
  const intptr_t* v = const_cast<Firebird::IStatus*>(status)->getErrors();
  while (v && *v != isc_arg_end) {
    intptr_t kind = v[0];
    if (kind == isc_arg_gds) codes.push_back(v[1]);
    if (kind == isc_arg_cstring) {
      v += 3;
    } else {
      v += 2;
    }
  }
  if (!context.empty()) text += " (" + context + ")";
  return EngineError(text, std::move(codes));
}

[[noreturn]] inline void ThrowEngineError(Firebird::IMaster* master, const Firebird::IStatus* status,
                                          const std::string& context = {}) {
  throw MakeEngineError(master, status, context);
}

}  // namespace fbdata::engine
