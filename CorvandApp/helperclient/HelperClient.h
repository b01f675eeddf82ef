#pragma once
// The application's only way to the root helper: one asynchronous call that checks who answers before it asks
// anything.
//
// A call, in order, each step a non-blocking bus call whose answer comes back on the GUI thread:
//   1. ask the bus to start the helper's name (D-Bus activation; "already running" is fine);
//   2. ask for the name's current owner (a unique name such as ":1.42");
//   3. ask the bus which uid that connection runs as; anything but the expected uid (0, root) ends the call with
//      "The system helper isn’t available." before a single byte reaches the owner;
//   4. send Version to that unique name; an empty answer (polkit refused this caller) ends the call with the
//      not-allowed text, any other answer than HelperIdentity::version with the needs-updating text, and the request
//      is never sent;
//   5. send the one request (a method and its arguments) to the same unique name and hand its string reply back.
// Steps 4 and 5 go to the unique name checked in step 3, so a name that changes owner meanwhile cannot be answered by
// another process.
//
// One time-out covers the whole call, armed before step 1 (5 s for the compatibility probe, 220 s for operations).
// Whatever comes first (an error of any step, a mismatch, the reply, the time-out) finishes the call exactly once;
// every pending bus call of it is then dropped, so a late reply finds nothing to answer. Bus errors reach the caller
// as their message, unchanged. Nothing is retried and nothing is kept between calls; any number may run at once.

#include <chrono>
#include <functional>
#include <string>

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariant>

#include "protocol/HelperLimits.h"

class QObject;

namespace vellumin {

// Where the helper is and who must own it. Production: the system bus and root. Tests name a connection they opened
// to a private bus and the uid their own fake runs as.
struct HelperEndpoint {
    QString connectionName; // a connection opened with QDBusConnection::connectToBus; empty: the system bus
    uint ownerUid = 0;
    QDBusConnection connection() const;
};

// The one message a call sends after the checks: a method of the helper's interface and its arguments.
struct HelperRequest {
    QString method;
    QList<QVariant> arguments;
};

// How a call ended: the helper's string reply, or the text to show.
struct HelperAnswer {
    bool ok = false;
    std::string reply;
    std::string error;
};

namespace HelperTexts {
inline constexpr const char* unavailable = "The system helper isn’t available.";
inline constexpr const char* needsUpdate =
    "The installed system helper needs updating. Turn system cleanup off and on again before retrying.";
inline constexpr const char* noResponse = "The system helper didn’t respond.";
// The helper answers an empty version when the system (polkit) did not let this session use it: a session that is not
// the active one at this computer, or a remote one.
inline constexpr const char* notAllowed =
    "The system did not allow this session to use the system helper. Use Vellumin in the active session at this "
    "computer and try again.";
} // namespace HelperTexts

// The time-outs the callers pass. An operation waits as long as the helper may take over it: polkit's prompt, the
// work and a margin (corvand::HelperLimits).
inline constexpr std::chrono::milliseconds helperProbeTimeout{5'000};
inline constexpr std::chrono::milliseconds helperOperationTimeout = corvand::HelperLimits::clientWait;

// Runs one call as described above; `done` runs once on the GUI thread, never when `context` was destroyed first.
// Returns at once.
void callHelper(const HelperEndpoint& endpoint, std::chrono::milliseconds timeout, HelperRequest request,
                QObject* context, std::function<void(HelperAnswer)> done);

} // namespace vellumin
