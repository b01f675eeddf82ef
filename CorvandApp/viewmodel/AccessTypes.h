#pragma once
// Full file access: whether the application can read the user's protected data, the scan parked while it is missing,
// and the scope choices of the scan start card.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellumin {

enum class FullDiskAccessStatus { available, restricted, unknown };

// A scan waiting for the access decision; a new id for every parked scan.
struct PendingScan {
    std::string id;   // UUID text
    std::string path; // the root as given to scanRoot
};

enum class ScanScope { fullMac, home, folder };

inline constexpr std::array<ScanScope, 3> kAllScanScopes = {ScanScope::fullMac, ScanScope::home, ScanScope::folder};

// "Computer", "Home" or "Folder".
std::string_view rawValue(ScanScope scope) noexcept;
std::optional<ScanScope> scanScopeFromRawValue(std::string_view text) noexcept;

using FullDiskAccessCheck = std::function<FullDiskAccessStatus()>;

// The native probe. Outside a sandbox every file the user may read is reachable: `available`. Inside a Flatpak
// sandbox (its info file exists) access is `available` when the sandbox shares the host's or the home's file system,
// `restricted` when it shares neither, and `unknown` when the info file cannot be read.
FullDiskAccessStatus probeFullDiskAccess(const std::string& sandboxInfoPath = "/.flatpak-info");

// What the text of a sandbox info file (a key file) says: `available` when its [Context] group's "filesystems=" line
// lists "host" or "home" (with or without a suffix such as ":ro"), otherwise `restricted`.
FullDiskAccessStatus fullDiskAccessFromSandboxInfo(std::string_view text);

// The command that gives the sandboxed application the host's files:
// "flatpak override --user --filesystem=host " and `flatpakId` ("FLATPAK_ID" of the environment when empty, else the
// desktop-file id "vellumin").
std::string sandboxAccessCommand(std::string flatpakId = {});

} // namespace vellumin
