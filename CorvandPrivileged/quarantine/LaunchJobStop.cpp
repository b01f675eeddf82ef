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

namespace {

constexpr size_t kMaximumLinks = 256;
constexpr size_t kMaximumLinkPath = 4096;

bool isLinkPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > kMaximumLinkPath) return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

} // namespace

std::string formatUnitLinks(const std::vector<UnitLink>& links) {
    std::string text;
    for (const auto& link : links) text += link.link + "\t" + link.target + "\n";
    return text;
}

std::optional<std::vector<UnitLink>> parseUnitLinks(std::string_view text) {
    std::vector<UnitLink> links;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos || links.size() == kMaximumLinks) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        const std::string_view link = line.substr(0, tab), target = line.substr(tab + 1);
        if (!isLinkPath(link) || !isLinkPath(target)) return std::nullopt;
        links.push_back({std::string(link), std::string(target)});
    }
    return links;
}

namespace SystemJunk {

namespace {

constexpr const char* kSessionItem = "All-user autostart entries need session-specific removal. This item was kept; "
                                     "disable it in Startup Applications or use its vendor’s uninstaller.";
constexpr const char* kUnsafeName = "The startup item has no safe service name.";
constexpr const char* kNotConfirmed = "systemd did not confirm that the startup item stopped. Its file was preserved.";
constexpr const char* kUnsafeTrigger = "A unit that starts this startup item has no safe name. Nothing was changed.";

} // namespace

StopRecord stopJob(const std::string& path, SystemdControl& systemd, const RecordSeams& seams) {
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

    using State = SystemdControl::UnitState;
    StopRecord record;
    std::vector<std::string> triggerFiles;
    const bool loaded = systemd.state(unit) != State::notLoaded;
    if (loaded) {
        record.triggers = systemd.triggeredBy(unit);
        for (const auto& trigger : record.triggers) {
            if (!isSafeUnitName(trigger) || trigger == unit) throw LaunchJobStopError(kUnsafeTrigger, true);
            triggerFiles.push_back(systemd.fragmentPath(trigger));
        }
        for (const auto& trigger : record.triggers)
            if (systemd.state(trigger) != State::notLoaded) systemd.stop(trigger);
        systemd.stop(unit);
    }
    const auto disable = [&](const std::string& name, const std::string& file) {
        auto removed = systemd.disable(name);
        if (file.empty()) return; // a unit without a file of its own (a transient one) has no links to keep
        for (auto& link : removed) record.links.push_back({std::move(link), file});
    };
    disable(unit, path);
    for (size_t i = 0; i < record.triggers.size(); ++i) disable(record.triggers[i], triggerFiles[i]);
    if (systemd.state(unit) == State::active) throw LaunchJobStopError(kNotConfirmed, false);
    for (const auto& trigger : record.triggers)
        if (systemd.state(trigger) == State::active) throw LaunchJobStopError(kNotConfirmed, false);
    return record;
}

} // namespace SystemJunk
} // namespace corvand
