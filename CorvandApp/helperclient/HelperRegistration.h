#pragma once
// Turning the root helper on and off with systemd, and reading whether it is on: systemd's manager
// (org.freedesktop.systemd1) on the same bus as the helper, every call asynchronous.
//
// The helper's unit is "com.ferolt.corvand.helper.service"; the bus starts it only through its "dbus-" alias, which
// exists while the unit is enabled. Registering unmasks and enables the unit file, then has systemd reload; removing
// disables and masks it, then reloads, so neither the bus nor anyone else can start it. Each change is guarded by
// polkit in systemd, which may ask the user for an administrator password: the calls allow that interaction and wait
// up to two minutes.

#include <functional>
#include <optional>
#include <string>

#include "helperclient/HelperClient.h"

class QObject;

namespace vellumin {

// notFound: no unit file (or no systemd to ask); notRegistered: masked, disabled or any state but enabled.
enum class HelperStatus { notRegistered, enabled, notFound };

// The status for systemd's unit-file state text ("enabled", "enabled-runtime" → enabled; anything else →
// notRegistered).
HelperStatus helperStatusFromUnitFileState(const QString& state);

// The helper's unit file name.
QString helperUnitName();

// Reads the unit file's state; `done` runs once on the GUI thread (not when `context` was destroyed first).
void readHelperStatus(const HelperEndpoint& endpoint, QObject* context, std::function<void(HelperStatus)> done);

// Unmask, enable, reload (register) or disable, mask, reload (unregister), stopping at the first failure; `done` gets
// none on success, else the bus error's message.
void registerHelper(const HelperEndpoint& endpoint, QObject* context,
                    std::function<void(std::optional<std::string>)> done);
void unregisterHelper(const HelperEndpoint& endpoint, QObject* context,
                      std::function<void(std::optional<std::string>)> done);

} // namespace vellumin
