#pragma once
// systemd's manager of this user's own units (org.freedesktop.systemd1 on the session bus): which units are loaded,
// and stopping one for good. Unit names travel as D-Bus string arguments, never through a shell.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>

class QObject;

namespace vellumin {

// Where the user's manager is: a connection opened with QDBusConnection::connectToBus (tests: a private bus), or the
// session bus when empty.
QDBusConnection userManagerConnection(const QString& connectionName);

// One row of the manager's ListUnits answer (D-Bus signature "(ssssssouso)").
struct UnitListEntry {
    QString name, description, loadState, activeState, subState, following;
    QDBusObjectPath path;
    uint jobId = 0;
    QString jobType;
    QDBusObjectPath jobPath;
};
QDBusArgument& operator<<(QDBusArgument& out, const UnitListEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& in, UnitListEntry& entry);
// Registers UnitListEntry and its list with QtDBus (idempotent).
void registerUnitListTypes();

// The units the manager lists as `systemctl --user list-units` does: loaded and not inactive, or with a job pending.
// Blocking (at most 5 s): call it off the GUI thread. Nothing when the manager cannot be asked or its answer is not a
// unit list.
std::optional<std::set<std::string>> listLoadedUserUnits(const QString& connectionName);

// The file the manager loaded `unit` from: its FragmentPath (GetUnit, then the unit's property). Blocking (at most
// 5 s a call): call it off the GUI thread. Nothing when the unit is not loaded, the manager cannot be asked, or its
// answer names no absolute path.
std::optional<std::string> userUnitFragment(const QString& connectionName, const std::string& unit);

// How a stop ended: `error` is the manager's text when a call failed; `changed` tells whether the manager had
// accepted the stop before that (a refused StopUnit changed nothing).
struct UnitStopResult {
    std::optional<std::string> error;
    bool changed = false;
};

// Stops `unit` (StopUnit, mode "replace"). It is not disabled: its enablement links stay, so a unit file that leaves
// for the Trash starts again at login once it is put back (the manager passes over links to a missing file meanwhile).
// `done` runs once on the GUI thread; not when `context` is gone first.
void stopUserUnit(const QString& connectionName, const std::string& unit, QObject* context,
                  std::function<void(UnitStopResult)> done);

} // namespace vellumin

Q_DECLARE_METATYPE(vellumin::UnitListEntry)

namespace vellumin {

// The desktop's own settings program for startup applications: for the first desktop of `desktops` (the
// colon-separated $XDG_CURRENT_DESKTOP, letter case ignored) that has one for which `installed` answers true, its
// command (program, then arguments); nothing for an unknown desktop or when none is installed.
std::optional<std::vector<std::string>> startupSettingsCommand(const std::string& desktops,
                                                               const std::function<bool(const std::string&)>& installed);

} // namespace vellumin
