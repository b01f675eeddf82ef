#pragma once
// The root helper's D-Bus service: one object with the protocol methods on a bus name, an event loop on the main
// thread, the work of the calls on a small pool of threads made at start-up, and the exit after a minute without calls.
//
// Every call goes through the same stations. (1) Its argument is checked against the protocol's limits on the loop
// thread; invalid input gets the fixed invalid reply at once, is not logged and takes no gate. (2) polkit authorises
// the caller's bus name for the method's action; a refusal or a polkit failure gets a refused reply (Version: an
// empty text, ScanSystemJunk, ListLocalSnapshots and ListQuarantinedLaunchJobs: "[]", every other method: a refused result per item). (3) The
// work runs on the pool: the scan and the snapshot listing without the gate, every change inside the mutation gate, which refuses at once with the busy text when
// another change holds it; the version needs no work and is answered on the loop thread. Tools and systemd calls have
// hard time limits, and scans and removals stop at the call limit and never step into another mount below a catalog
// folder (openat2 with RESOLVE_NO_XDEV at every step, so a dead mount is never asked anything), so no call holds a
// worker or the gate for ever. (4) The reply is sent from the loop thread.
//
// The daemon takes a bounded number of calls: beyond a fixed count of calls under way, or when the pool's queue is
// full, a call is answered at once as too busy (the changes: a refused result per item; the reads: a LimitsExceeded
// bus error), with HelperInput::kOverloadedDetail. No call ever creates a thread, and nothing thrown while handling a
// call leaves the bus callbacks, so no caller can end the daemon while someone else's change is under way.
//
// Idle exit: a timer every `idleCheck` finds the daemon idle when no call is in progress, the gate is free and more
// than `idleAfter` has passed since the last call arrived or finished. It then releases the bus name first, so a new
// caller is sent to a new helper instead of to this one, answers the calls that reached it before that, and ends the
// loop with status 0 once none is left.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "catalog/SystemCatalog.h"
#include "protocol/HelperLimits.h"
#include "quarantine/LaunchJobStop.h"
#include "service/Authoriser.h"
#include "service/HelperLog.h"
#include "snapshots/LocalSnapshots.h"

namespace corvand {

struct HelperConfig {
    std::string serviceName;             // the bus name to own
    std::string busAddress;              // empty: the system bus (always so in the daemon)
    SystemCatalog catalog;
    std::string lockFile;                // the mutation gate's lock file
    std::shared_ptr<Authoriser> authoriser;
    std::function<std::unique_ptr<SystemdControl>()> systemd; // one per quarantine
    SnapperTool snapper;
    // How long a scan or a removal may take once polkit allowed it, its wait for a worker included; past it the scan
    // answers what it found, says in its reply that it stopped (and logs it), and a removal refuses what it had not
    // begun. The application's wait covers it (HelperLimits).
    std::chrono::milliseconds callLimit{HelperLimits::work};
    HelperLog* log = nullptr;
    std::chrono::milliseconds idleCheck{15'000};
    std::chrono::milliseconds idleAfter{60'000};
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
    std::function<void()> onIdle; // runs on the loop thread when the daemon finds itself idle, before anything else (tests)
};

// True when the daemon may end: nothing in progress, the gate free, and more than `idleAfter` since `lastActivity`.
bool helperIsIdle(int callsInProgress, bool gateBusy, std::chrono::steady_clock::time_point lastActivity,
                  std::chrono::steady_clock::time_point now, std::chrono::milliseconds idleAfter);

// Serves until the idle exit (0) or a failure to set up the bus (1, logged).
int runHelperService(const HelperConfig& config);

// The value after the first "--service" among the arguments, or "" when there is none or it is the last argument.
std::string serviceNameArgument(int argc, const char* const* argv);

} // namespace corvand
