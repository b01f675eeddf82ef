/*
 * Takes a service away from systemd before its unit file is moved, and gathers what is needed to
 * undo that. stopJob is the entry: it checks the path and reads the file, asks systemd for the
 * triggering units, snapshots the symbolic links on disk, hands the plan to the caller, and only
 * then stops, disables and checks again. The snapshot has to come before disabling, since systemd
 * reports which links it removed but not where they pointed. formatUnitLinks and parseUnitLinks
 * turn such links into text and back.
 */
#include "quarantine/LaunchJobStop.h"

#include <map>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>

#include "catalog/SystemCatalog.h"
#include "records/Descriptor.h"

namespace corvand {

// what() of a std::system_error may carry the thrower's own prefix, so only the message of its
// code is used: ENOSPC gives "No space left on device" and nothing more.
std::string describeError(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
    return error.what();
}

// A slash is not accepted, so a passing name is a single path component, and the ban on a leading
// dot also rules out "." and "..".
bool isUnitLinkName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.front() == '-') return false;
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain && c != '.' && c != '_' && c != '-' && c != '@' && c != ':' && c != '\\') return false;
    }
    return true;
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

// Tab and newline are below 0x20, so a path that passes cannot contain the separators of the link
// text. The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and being
// refused.
bool isLinkPath(std::string_view path, bool absolute = true) {
    if (path.empty() || (absolute && path.front() != '/') || path.size() > kMaximumLinkPath) return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

} // namespace

// An empty list gives an empty text, which parseUnitLinks reads back as an empty list and not as
// nullopt.
std::string formatUnitLinks(const std::vector<UnitLink>& links) {
    std::string text;
    for (const auto& link : links) text += link.link + "\t" + link.target + "\n";
    return text;
}

std::optional<std::vector<UnitLink>> parseUnitLinks(std::string_view text) {
    std::vector<UnitLink> links;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // The last line needs its newline too. The count is tested before a line is added, so 256
        // links pass and a 257th makes the whole text unreadable instead of being cut off.
        if (end == std::string_view::npos || links.size() == kMaximumLinks) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        // The line is split at its first tab. A second tab stays in the target, where isLinkPath
        // refuses it as a control character.
        const std::string_view link = line.substr(0, tab), target = line.substr(tab + 1);
        if (!isLinkPath(link) || !isLinkPath(target, false)) return std::nullopt;
        links.push_back({std::string(link), std::string(target)});
    }
    return links;
}

std::vector<std::string> alsoUnitNames(std::string_view contents) {
    std::vector<std::string> names;
    while (!contents.empty()) {
        const size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with("Also=")) continue;
        line.remove_prefix(5);
        while (!line.empty()) {
            // Two separators in a row yield an empty name, which isUnitLinkName drops: "a.socket
            // b.timer" is cut into "a.socket", "" and "b.timer". Counting the carriage return as a
            // separator keeps it out of the last name of a CRLF line.
            const size_t space = line.find_first_of(" \t\r");
            const std::string_view name = line.substr(0, space);
            if (isUnitLinkName(name) && names.size() < kMaximumLinks) names.emplace_back(name);
            line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
        }
    }
    return names;
}

namespace SystemJunk {

namespace {

constexpr const char* kSessionItem = "All-user autostart entries need session-specific removal. This item was kept; "
                                     "disable it in Startup Applications or use its vendor’s uninstaller.";
constexpr const char* kUnsafeName = "The startup item has no safe service name.";
constexpr const char* kNotConfirmed = "systemd did not confirm that the startup item stopped. Its file was preserved.";
constexpr const char* kUnsafeTrigger = "A unit that starts this startup item has no safe name. Nothing was changed.";
constexpr size_t kMaximumSeenLinks = 16'384;

// The symbolic links of `folder` and of the folders directly inside it (the ".wants", ".requires" … folders, template
// instance ones such as "getty@tty1.service.wants" too), each with the text it holds: what disabling may remove, read
// before it does, so every removed link is recorded with the target it really had. Links are read, never followed;
// the walk stops quietly at kMaximumSeenLinks.
std::map<std::string, std::string> linksIn(const std::string& folder) {
    std::map<std::string, std::string> links;
    const auto read = [&](int at, const std::string& path, const char* name) {
        char target[4097];
        // readlinkat adds no terminating zero, so the string is built from the returned length.
        const ssize_t length = readlinkat(at, name, target, sizeof target - 1);
        if (length > 0) links.emplace(path + "/" + name, std::string(target, static_cast<size_t>(length)));
    };
    // Takes ownership of fd: closedir closes it through the directory stream, and the explicit
    // close covers the case where no stream was made. The lambda receives itself as self because
    // it cannot name itself while it is being defined.
    const auto walk = [&](int fd, const std::string& path, bool descend, auto& self) -> void {
        DIR* directory = fdopendir(fd);
        if (!directory) {
            close(fd);
            return;
        }
        while (const dirent* entry = readdir(directory)) {
            // The map is shared by both levels, so the limit counts the links of the folder and
            // its subfolders together.
            if (links.size() >= kMaximumSeenLinks) break;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = entry->d_type;
            // Some file systems leave the entry type unknown. fstatat then decides, without
            // following a link, so that a link to a folder is still recorded as a link.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dirfd(directory), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_LNK) {
                read(dirfd(directory), path, entry->d_name);
            } else if (type == DT_DIR && descend) {
                // Passing false for descend ends the walk one level down. A subfolder that cannot
                // be opened is skipped and the others are still read.
                const int sub = openat(dirfd(directory), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) self(sub, path + "/" + entry->d_name, false, self);
            }
        }
        closedir(directory);
    };
    const int fd = corvand_open_nofollow(folder.c_str(), O_DIRECTORY);
    if (fd >= 0) walk(fd, folder, true, walk);
    return links;
}

// True when the link file name `name` belongs to one of `units`: the same name, or a template and one of its
// instances ("getty@.service" and "getty@tty1.service") either way.
bool namesOneOf(std::string_view name, const std::vector<std::string>& units) {
    const auto templateParts = [](std::string_view unit) -> std::pair<std::string_view, std::string_view> {
        const size_t at = unit.find('@'), dot = unit.rfind('.');
        if (at == std::string_view::npos || dot == std::string_view::npos || dot < at) return {};
        return {unit.substr(0, at + 1), unit.substr(dot)};
    };
    const auto parts = templateParts(name);
    for (const auto& unit : units) {
        if (name == unit) return true;
        // Without the test for empty parts, two unrelated plain names would both have empty pairs
        // and count as a match.
        if (!parts.first.empty() && templateParts(unit) == parts) return true;
    }
    return false;
}

// The links of `seen` that disabling `units` may remove: named after one of them, or pointing at one of them.
std::vector<UnitLink> linksOf(const std::map<std::string, std::string>& seen, const std::vector<std::string>& units) {
    // Only the last path component is compared, so the relative target "vendor.service" and the
    // absolute path of that file match the same unit.
    std::vector<UnitLink> links;
    for (const auto& [link, target] : seen)
        if (namesOneOf(splitPath(link).name, units) || namesOneOf(splitPath(target).name, units))
            links.push_back({link, target});
    return links;
}

} // namespace

StopRecord stopJob(const std::string& path, SystemdControl& systemd, const RecordSeams& seams,
                   const BeforeStop& beforeStop) {
    const PathParts parts = splitPath(path);
    const std::string folderName = splitPath(parts.parent).name;
    constexpr std::string_view extension = ".service";
    // The size test also refuses a file called just ".service", which would leave no unit name
    // before the extension.
    if (folderName != "system" || parts.name.size() <= extension.size() ||
        parts.name.compare(parts.name.size() - extension.size(), extension.size(), extension) != 0)
        throw LaunchJobStopError(kSessionItem, true);

    std::string contents;
    try {
        contents = DurableRecord::read(path, 1'048'576, seams);
    } catch (const std::system_error& error) {
        throw LaunchJobStopError(describeError(error), true);
    }
    const std::string& unit = parts.name;
    if (!isSafeUnitName(unit)) throw LaunchJobStopError(kUnsafeName, true);

    using State = SystemdControl::UnitState;
    StopRecord record;
    std::vector<std::string> triggerFiles;
    // A unit that is not loaded has no triggers to ask for and nothing to stop, but it is still
    // disabled below, because its links exist on disk regardless.
    const bool loaded = systemd.state(unit) != State::notLoaded;
    if (loaded) {
        record.triggers = systemd.triggeredBy(unit);
        for (const auto& trigger : record.triggers) {
            if (!isSafeUnitName(trigger) || trigger == unit) throw LaunchJobStopError(kUnsafeTrigger, true);
            // Stays index for index with record.triggers; the disabling loop pairs the two by
            // position.
            triggerFiles.push_back(systemd.fragmentPath(trigger));
        }
    }
    // Disabling a unit also removes the links of the units its "Also=" names and of its template instances; each
    // link is kept with the target it held, read before anything was disabled. A link that was not there to read
    // (a place outside the unit's folder) is kept as pointing at the unit's own file, when it has one.
    const std::map<std::string, std::string> before = linksIn(parts.parent);
    if (beforeStop) {
        std::vector<std::string> units = alsoUnitNames(contents);
        units.push_back(unit);
        units.insert(units.end(), record.triggers.begin(), record.triggers.end());
        // Nothing has been stopped or disabled yet, so whatever the caller throws, such as a
        // failed write of its record, becomes a refusal with changedNothing set.
        try {
            beforeStop({.triggers = record.triggers, .links = linksOf(before, units)});
        } catch (const std::exception& error) {
            throw LaunchJobStopError(describeError(error), true);
        }
    }
    if (loaded) {
        for (const auto& trigger : record.triggers)
            if (systemd.state(trigger) != State::notLoaded) systemd.stop(trigger);
        systemd.stop(unit);
    }
    const auto disable = [&](const std::string& name, const std::string& file) {
        auto removed = systemd.disable(name);
        for (auto& link : removed) {
            const auto seen = before.find(link);
            // The target read from disk wins over the unit's file, because an alias or a link of
            // an "Also=" unit may hold a relative path or point to another file.
            if (seen != before.end()) record.links.push_back({std::move(link), seen->second});
            else if (!file.empty()) record.links.push_back({std::move(link), file}); // a transient unit keeps none
        }
    };
    disable(unit, path);
    for (size_t i = 0; i < record.triggers.size(); ++i) disable(record.triggers[i], triggerFiles[i]);
    // Asked again only after everything is stopped and disabled. From here changedNothing is
    // false: the links may be gone even though the unit still runs.
    if (systemd.state(unit) == State::active) throw LaunchJobStopError(kNotConfirmed, false);
    for (const auto& trigger : record.triggers)
        if (systemd.state(trigger) == State::active) throw LaunchJobStopError(kNotConfirmed, false);
    return record;
}

} // namespace SystemJunk
} // namespace corvand
