/*
 * Converts scan scopes to and from text, and judges from a Flatpak info file whether the user's
 * files can be reached. probeFullDiskAccess() does the reading and leaves the verdict to
 * fullDiskAccessFromSandboxInfo(), which works on plain text and needs no file.
 */
#include "viewmodel/AccessTypes.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace vellumin {

std::string_view rawValue(ScanScope scope) noexcept {
    switch (scope) {
    case ScanScope::fullMac: return "Computer";
    case ScanScope::home: return "Home";
    case ScanScope::folder: return "Folder";
    }
    return "";
}

std::optional<ScanScope> scanScopeFromRawValue(std::string_view text) noexcept {
    // Searching through rawValue() keeps both directions in step; the match is exact, so "home"
    // finds nothing.
    for (ScanScope s : kAllScanScopes)
        if (rawValue(s) == text) return s;
    return std::nullopt;
}

std::string sandboxAccessCommand(std::string flatpakId) {
    if (flatpakId.empty())
        if (const char* id = std::getenv("FLATPAK_ID"); id && *id) flatpakId = id;
    // An argument wins over FLATPAK_ID, and this name is the last resort.
    if (flatpakId.empty()) flatpakId = "vellumin";
    return "flatpak override --user --filesystem=host " + flatpakId;
}

FullDiskAccessStatus probeFullDiskAccess(const std::string& sandboxInfoPath) {
    // O_NONBLOCK keeps a FIFO at this path from blocking the open, and O_NOFOLLOW refuses a
    // symbolic link.
    const int fd = ::open(sandboxInfoPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // No info file means no sandbox, hence access; other errors prove nothing.
    if (fd < 0) return errno == ENOENT ? FullDiskAccessStatus::available : FullDiskAccessStatus::unknown;
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while (text.size() < (1 << 20) && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // After a read error the partial text is not judged.
    if (n < 0) return FullDiskAccessStatus::unknown;
    return fullDiskAccessFromSandboxInfo(text);
}

FullDiskAccessStatus fullDiskAccessFromSandboxInfo(std::string_view text) {
    // The [Context] group's "filesystems=" line lists what the sandbox shares, separated by ";".
    std::istringstream lines{std::string(text)};
    std::string line;
    bool inContext = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '[') {
            inContext = line == "[Context]";
            continue;
        }
        if (!inContext || !line.starts_with("filesystems=")) continue;
        // 12 is the length of "filesystems=". From "xdg-download;home:ro" the second entry becomes
        // "home" and counts as available.
        std::istringstream entries(line.substr(12));
        std::string entry;
        while (std::getline(entries, entry, ';')) {
            if (const auto colon = entry.find(':'); colon != std::string::npos) entry.resize(colon); // drop ":ro" etc.
            if (entry == "host" || entry == "home") return FullDiskAccessStatus::available;
        }
    }
    return FullDiskAccessStatus::restricted;
}

} // namespace vellumin
