#pragma once
// Making sure systemd no longer runs a system service before its unit file is moved into quarantine.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/DurableRecord.h"

namespace corvand {

// What the stop needs of systemd. The helper's implementation talks to systemd's manager over the system bus; tests
// pass fakes. Every call has a hard time limit and throws std::system_error(ETIMEDOUT) when it passes; any other
// failure throws too.
class SystemdControl {
public:
    enum class UnitState { notLoaded, inactive, active };

    virtual ~SystemdControl() = default;
    // Whether the unit is loaded and, when it is, whether it is inactive ("inactive" or "failed") or anything else.
    virtual UnitState state(const std::string& unit) = 0;
    // Asks systemd to stop the unit and returns once the stop job has finished.
    virtual void stop(const std::string& unit) = 0;
    // Removes the unit's enablement links (DisableUnitFiles, not runtime) and returns the paths of the links removed.
    virtual std::vector<std::string> disable(const std::string& unit) = 0;
    // The units that start the loaded unit when they fire: its sockets, timers and paths (its TriggeredBy property).
    virtual std::vector<std::string> triggeredBy(const std::string& unit) = 0;
    // The file the loaded unit was read from (its FragmentPath property).
    virtual std::string fragmentPath(const std::string& unit) = 0;
    // Makes systemd read every unit file again (Reload), so it forgets a unit whose file is gone or sees one put back.
    virtual void reload() = 0;
};

// An enablement link that disabling removed: where it was and what it pointed to.
struct UnitLink {
    std::string link;
    std::string target;
    bool operator==(const UnitLink&) const = default;
};

// What stopping a service changed besides its running state, so a restore can put it back: the units that triggered
// it (stopped and disabled too) and the links removed from the unit and from them.
struct StopRecord {
    std::vector<std::string> triggers;
    std::vector<UnitLink> links;
};

// The links as one text, one "<link>\t<target>\n" per link (the form kept in the quarantine manifest), and back.
// The reading takes at most 256 links whose link paths are absolute and whose targets are not empty (a link may hold a
// relative target), each at most 4,096 bytes and free of control characters; anything else reads as nothing.
std::string formatUnitLinks(const std::vector<UnitLink>& links);
std::optional<std::vector<UnitLink>> parseUnitLinks(std::string_view text);

// The units a unit file's "Also=" lines name (disabling the unit disables them too), in order: each a unit link name
// (isUnitLinkName), at most 256 of them; anything else on those lines is passed over.
std::vector<std::string> alsoUnitNames(std::string_view contents);

// A failure to stop, with the text the quarantine shows after its own prefix. `changedNothing` tells a refusal made
// before systemd was asked anything (an autostart entry, an unsafe name, a file that cannot be read safely) from a
// stop that systemd did not confirm.
class LaunchJobStopError : public std::runtime_error {
public:
    LaunchJobStopError(const std::string& text, bool changedNothing)
        : std::runtime_error(text), changedNothing_(changedNothing) {}
    bool changedNothing() const noexcept { return changedNothing_; }

private:
    bool changedNothing_;
};

// The description of any error of the operations: the plain system message for a std::system_error, else what().
std::string describeError(const std::exception& error);

// True for a name of 1 to 255 ASCII letters, digits, ".", "_" or "-" that begins with a letter or digit.
bool isSafeUnitName(std::string_view name);
// True for the name of an enablement link or of the folder holding it: 1 to 255 bytes of ASCII letters, digits, ".",
// "_", "-", "@" (template instances such as "getty@tty1.service.wants"), ":" and "\\" (systemd's escapes), not
// beginning with "." or "-".
bool isUnitLinkName(std::string_view name);

namespace SystemJunk {

// Stops the system service whose unit file is `path` and the units that trigger it (first the triggers, so none
// starts it again meanwhile), disables them all, and returns once systemd confirms that none of them runs. Only units
// of the system folder (a parent folder named "system", extension ".service") are stopped: an autostart entry runs in
// each user's session and is refused. The file is read bounded (1 MiB, owned by the effective user, not writable by
// others) before systemd is asked anything; its name is the unit's name. Returns the triggers and the removed links,
// each with the file it pointed to (the unit's own `path`, a trigger's fragment path).
// `beforeStop`, when given, runs once before systemd is asked to stop or disable anything, with the triggers and every
// link of the unit's folder that disabling may remove, each with the target it holds now: the links named after the
// unit, a trigger or a unit its "Also=" lines name (a template's instances included), or pointing at one of them. What
// the stop returns is then a subset of it, links outside the folder aside. The caller records it, so a failure after
// the links are gone still leaves a record of them; when it throws, stopJob throws LaunchJobStopError (changedNothing)
// with its reason.
// Throws LaunchJobStopError with the text to show (changedNothing for everything found before anything was stopped,
// the bounded read's failure and an unsafe trigger name included), or the control's errors unchanged.
using BeforeStop = std::function<void(const StopRecord& planned)>;
StopRecord stopJob(const std::string& path, SystemdControl& systemd, const RecordSeams& seams = {},
                   const BeforeStop& beforeStop = {});

} // namespace SystemJunk
} // namespace corvand
