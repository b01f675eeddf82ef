#pragma once
// The systemd control of the daemon: systemd's manager (org.freedesktop.systemd1) over a bus connection of its own.

#include <chrono>
#include <memory>
#include <string>

#include "quarantine/LaunchJobStop.h"

namespace corvand {

// Connects to `address` (empty: the system bus). Every bus call is limited to `limit`; a stop waits for the unit to
// leave its active states, polling every 20 ms, for at most `limit` too. Failures throw std::system_error.
std::unique_ptr<SystemdControl> makeSystemdManager(const std::string& address,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace corvand
