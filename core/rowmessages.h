// Fixed texts the line forms show when a line could not be saved as the user meant, or was saved
// with something left to do. They are no captions: the stock and waiter forms show them in
// Ukrainian whatever the session's language, like the bill-lock message.
#pragma once

#include <string>

#include "platform/data/value.h"

// A save or delete met a line that another user deleted (or cancelled, or changed so that it no
// longer qualifies) since it was read: nothing was written.
inline constexpr const char* kLineGoneMessage =
    "Рядок більше не існує: його видалив або змінив інший користувач. Список оновлено.";

// The line is stored (or deleted) and committed; only the document's total after it failed.
inline constexpr const char* kLineStoredTotalPendingMessage =
    "Рядок збережено. Суму документа не вдалося оновити: її буде перераховано, коли документ відкриють "
    "наступного разу.";
inline constexpr const char* kLineDeletedTotalPendingMessage =
    "Рядок видалено. Суму документа не вдалося оновити: її буде перераховано, коли документ відкриють "
    "наступного разу.";

// A receipt line of goods kept in another currency, with no rate of that currency on the
// receipt's date: no line is added.
inline std::string MissingRateMessage(const std::string& currency, const fbdata::Variant& date) {
  return "Немає курсу валюти " + currency + " на " + date.AsString() + ". Рядок не додано.";
}
