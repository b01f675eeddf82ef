#include "quarantine/LaunchJobStop.h"

#include <system_error>

#include "catalog/SystemCatalog.h"

namespace corvand {

std::string describeError(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
    return error.what();
}

bool isSafeUnitName(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    const auto alphanumeric = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (!alphanumeric(name.front())) return false;
    for (const char c : name)
        if (!alphanumeric(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

namespace SystemJunk {

namespace {

constexpr const char* kSessionItem = "All-user autostart entries need session-specific removal. This item was kept; "
                                     "disable it in Startup Applications or use its vendor’s uninstaller.";
constexpr const char* kUnsafeName = "The startup item has no safe service name.";
constexpr const char* kNotConfirmed = "systemd did not confirm that the startup item stopped. Its file was preserved.";

} // namespace

void stopJob(const std::string& path, SystemdControl& systemd, const RecordSeams& seams) {
    const PathParts parts = splitPath(path);
    const std::string folderName = splitPath(parts.parent).name;
    constexpr std::string_view extension = ".service";
    if (folderName != "system" || parts.name.size() <= extension.size() ||
        parts.name.compare(parts.name.size() - extension.size(), extension.size(), extension) != 0)
        throw LaunchJobStopError(kSessionItem, true);

    try {
        DurableRecord::read(path, 1'048'576, seams);
    } catch (const std::system_error& error) {
        throw LaunchJobStopError(describeError(error), true);
    }
    const std::string& unit = parts.name;
    if (!isSafeUnitName(unit)) throw LaunchJobStopError(kUnsafeName, true);

    if (systemd.state(unit) != SystemdControl::UnitState::notLoaded) systemd.stop(unit);
    systemd.disable(unit);
    if (systemd.state(unit) == SystemdControl::UnitState::active) throw LaunchJobStopError(kNotConfirmed, false);
}

} // namespace SystemJunk
} // namespace corvand
