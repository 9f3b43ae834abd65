// What a waiter is told when a step on the database fails. The engine's and the libraries' own
// texts are for the log: a waiter reads either that another device holds the bill or one short
// message of ours, and the same text for the same failure on every form.
#pragma once

#include <exception>
#include <string>
#include <string_view>

// Another device (of this server, another server or the back office) holds the bill, or the bill
// is no longer open to be held.
extern const char* const kBillLockedMessage;
// Any other failure of a save: nothing of it was stored.
extern const char* const kSaveFailedMessage;
// A line, a cancellation or a header change is stored, but the bill's total could not follow it:
// the next change or the next opening of the bill recalculates it.
extern const char* const kLineStoredTotalLater;
extern const char* const kLineCancelledTotalLater;
extern const char* const kChangeStoredTotalLater;

// The waiter's text for `e`: kBillLockedMessage for a lock conflict or a deadlock, otherwise
// kSaveFailedMessage. The exception's own text goes to the log, after `context` when given.
std::string WaiterMessage(const std::exception& e, std::string_view context = {});
