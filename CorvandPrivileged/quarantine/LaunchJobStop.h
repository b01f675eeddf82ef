#pragma once
// Making sure systemd no longer runs a system service before its unit file is moved into quarantine.

#include <stdexcept>
#include <string>
#include <string_view>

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
    // Removes the unit's enablement links (DisableUnitFiles, not runtime).
    virtual void disable(const std::string& unit) = 0;
};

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

namespace SystemJunk {

// Stops the system service whose unit file is `path` and disables it; returns once systemd confirms the unit is not
// running. Only units of the system folder (a parent folder named "system", extension ".service") are stopped: an
// autostart entry runs in each user's session and is refused. The file is read bounded (1 MiB, owned by the
// effective user, not writable by others) before systemd is asked anything; its name is the unit's name.
// Throws LaunchJobStopError with the text to show (changedNothing for everything found before systemd was asked,
// the bounded read's failure included), or the control's errors unchanged.
void stopJob(const std::string& path, SystemdControl& systemd, const RecordSeams& seams = {});

} // namespace SystemJunk
} // namespace corvand
