/*
 * Turns an exception into the text a waiter or an alert shows. Lock conflicts and deadlocks get
 * one fixed message. Other database failures get a second fixed message, or a save-failed message
 * on the waiter's path. WaiterMessage also writes the exception's own text to the log, while
 * UncaughtErrorText logs nothing and returns the text of any non-database exception unchanged.
 */
#include "core/waitermessage.h"

#include "core/appfiles.h"
#include "platform/data/engine.h"
#include "platform/data/fberror.h"

const char* const kBillLockedMessage = "Помилка! Інший користувач редагує дані!";
const char* const kBillClosedElsewhereMessage = "Рахунок закрито або змінено на іншому терміналі.";
const char* const kSaveFailedMessage = "Помилка збереження. Спробуйте ще раз.";
const char* const kDatabaseFailedMessage = "Помилка бази даних. Спробуйте ще раз.";
const char* const kLineStoredTotalLater = "Рядок збережено. Суму рахунку буде перераховано.";
const char* const kLineCancelledTotalLater = "Рядок скасовано. Суму рахунку буде перераховано.";
const char* const kChangeStoredTotalLater = "Зміни збережено. Суму рахунку буде перераховано.";

std::string WaiterMessage(const std::exception& e, std::string_view context) {
  std::string line(context);
  // The space is added only when there is a context, so context "Save" and what() "x" log "Save
  // x", and no context logs just "x".
  if (!line.empty()) line += " ";
  WriteLogLine(line + e.what());
  return fbdata::IsLockConflict(e) ? kBillLockedMessage : kSaveFailedMessage;
}

std::string UncaughtErrorText(const std::exception& e) {
  // This comes before the type test, so a lock conflict gets its own message rather than the
  // general database one.
  if (fbdata::IsLockConflict(e)) return kBillLockedMessage;
  if (dynamic_cast<const fbdata::EDatabaseError*>(&e) || dynamic_cast<const fbdata::engine::EngineError*>(&e))
    return kDatabaseFailedMessage;
  // Any exception that is neither a data-layer nor an engine error reaches the user in its own
  // words.
  return e.what();
}
