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
// The bill a phone shows was closed (saved or cancelled) or changed (moved to another table or
// chair, or taken) at another terminal meanwhile: the order screen leaves it, and nothing more is
// written to it from this phone.
extern const char* const kBillClosedElsewhereMessage;
// Any other failure of a save: nothing of it was stored.
extern const char* const kSaveFailedMessage;
// Any other failure of the database that no step caught: mostly a read (a screen's data, a
// probe, a reopened list); on the waiter's way every save is caught and worded on its own.
extern const char* const kDatabaseFailedMessage;
// A line, a cancellation or a header change is stored, but the bill's total could not follow it:
// the next change or the next opening of the bill recalculates it.
extern const char* const kLineStoredTotalLater;
extern const char* const kLineCancelledTotalLater;
extern const char* const kChangeStoredTotalLater;

// The waiter's text for `e`: kBillLockedMessage for a lock conflict or a deadlock, otherwise
// kSaveFailedMessage. The exception's own text goes to the log, after `context` when given.
std::string WaiterMessage(const std::exception& e, std::string_view context = {});

// The alert's text for an exception that escaped every handler of a session: a database failure
// (the engine's or the data layer's) gives kBillLockedMessage for a lock conflict or a deadlock,
// otherwise kDatabaseFailedMessage; any other exception its own text. Logs nothing: the web layer
// logs the exception's text with where it escaped.
std::string UncaughtErrorText(const std::exception& e);
