// The one exception type for failures reported by the engine (and for text the connection's
// character set cannot carry): the message text and the engine's GDS codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/value.h"

namespace fbdata {

class EFIBError : public EDatabaseError {
 public:
  EFIBError(const std::string& message, std::vector<intptr_t> gdsCodes)
      : EDatabaseError(message), gds_(std::move(gdsCodes)) {}
  const std::vector<intptr_t>& GDSCodes() const { return gds_; }
  // The first code (the one the engine reports as the error), 0 when none.
  intptr_t IBErrorCode() const { return gds_.empty() ? 0 : gds_.front(); }
  bool HasCode(intptr_t code) const;

 private:
  std::vector<intptr_t> gds_;
};

// Well-known codes (values of the engine's isc_* constants).
namespace gds {
constexpr intptr_t deadlock = 335544336;
constexpr intptr_t update_conflict = 335544451;
constexpr intptr_t concurrent_transaction = 335544878;
constexpr intptr_t lock_conflict = 335544345;
constexpr intptr_t lock_timeout = 335544510;
constexpr intptr_t arith_except = 335544321;
constexpr intptr_t transliteration_failed = 335544565;
}  // namespace gds

// A write that met another transaction's lock on the row. The engine reports it under several
// codes (deadlock, update conflict, concurrent transaction, lock conflict or time-out), so this
// checks all of them.
bool IsLockConflict(const std::exception& e);

}  // namespace fbdata
