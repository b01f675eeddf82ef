#pragma once
// The rules that decide whether one path may be moved to the Trash or deleted outright, and why not.
//
// Every removal is judged twice: when the item is staged and again by the removal engine just before it is touched.
// Everything here is a function of its arguments, the tables below and the state of the file system: the protected
// places by identity (ProtectedPlaces), which a batch finds once and carries in its context (found at the call when it
// does not), the item itself and what its link leads to, and for the convenience forms the XDG user folders and the
// Trash folders read at the call.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/CleanupContext.h"

namespace corvand {

// How an item leaves the disk. Raw values "delete" (remove permanently) and "trash" (move to the user's Trash).
enum class RemovalMethod : uint8_t { deletion, trash };

std::string_view rawValue(RemovalMethod method) noexcept;
std::optional<RemovalMethod> removalMethodFrom(std::string_view raw) noexcept;

// The answer of the policy: allowed with texts to show beside the item (possibly none), or denied with one text.
class SafetyVerdict {
public:
    static SafetyVerdict allowed(std::vector<std::string> warnings = {}) { return {true, std::move(warnings), {}}; }
    static SafetyVerdict denied(std::string reason) { return {false, {}, std::move(reason)}; }

    bool isAllowed() const noexcept { return allowed_; }
    // The warnings of an allowed verdict; empty for a denied one.
    const std::vector<std::string>& warnings() const noexcept { return warnings_; }
    // The refusal text of a denied verdict; empty for an allowed one.
    const std::string& reason() const noexcept { return reason_; }

    bool operator==(const SafetyVerdict&) const = default;

private:
    SafetyVerdict(bool allowed, std::vector<std::string> warnings, std::string reason)
        : allowed_(allowed), warnings_(std::move(warnings)), reason_(std::move(reason)) {}
    bool allowed_;
    std::vector<std::string> warnings_;
    std::string reason_;
};

// True for locations that are never cleanup targets, whatever the method: the system's own folders ("/", "/home",
// "/root", "/boot", "/etc", "/usr", "/var", "/opt", "/srv", "/media", "/mnt", "/run", "/tmp", "/snap", "/bin", "/sbin",
// "/lib", "/lib32", "/lib64", "/libx32", exactly), everything at or below "/proc", "/sys" and "/dev", the home folder
// itself, every path with a component ".Trash" or ".Trashes", a ".Trash-…" folder at the top of a mount and all in it,
// the home Trash folder with all in it, the support folder (the journal folder) with everything in it but its saved
// snapshots (the visible entries of its "Snapshots" library; the library's lock and staging files are hidden and the
// program's), and every folder that holds it, Vellumin's own files (OwnFiles: its settings, support folders and caches,
// and the entries named for its identifier where it puts such files), and the application's install prefix and every
// folder that holds it. Paths are compared in their cleanup comparison form; they are resolved paths, and the home and
// Trash folders of `context` are resolved once where they are found.
bool isProtectedCleanupTarget(std::string_view path, const CleanupContext& context);

// True when the comparison form of `path` names an item in one of the user's real Trash folders (trashFolderPaths:
// the home Trash, and the per-mount "<top>/.Trash/<uid>" or "<top>/.Trash-<uid>" that pass the freedesktop checks):
// strictly inside its "files" folder. The records in "info" and everything else of a Trash are not items, and a
// folder elsewhere that merely carries a Trash's name makes nothing an item. Reads the mounts (context.mounts when
// set) only for paths that could be inside such a folder.
bool isTrashItem(std::string_view path, const CleanupContext& context);

namespace SafetyPolicy {

struct StoreRow {
    std::string_view path;    // relative to the home folder
    std::string_view message; // the refusal text for it and everything below it
    // A browser's data folder: refused itself and for the entries directly in it (its profile folders, "Local
    // State", "profiles.ini"), but not for the files inside a profile, which the privacy feature moves to the Trash.
    bool browser = false;
};
struct CloudRow {
    std::string_view path;    // relative to the home folder
    std::string_view service; // the sync service's display name
};

// Folders of the account that are never removed themselves (their contents may be), relative to home: the XDG user
// folders by their default names plus ".config", ".local", ".local/share", ".local/state", ".cache". The configured
// XDG user folders (CleanupContext::userFolders) are added to them, and so are the config, data, state and cache
// homes of the table of places wherever the XDG variables put them. The personal stores below ".config" and
// ".local/share" are refused below the table's config and data homes as well as below the home.
extern const std::vector<std::string_view> homeContainers;
// Locations whose data another program manages, in table order.
extern const std::vector<StoreRow> personalStores;
// Locations kept in sync by a cloud service, in table order.
extern const std::vector<CloudRow> cloudRoots;

// The verdict for removing one path with one method: the rules "plain absolute path", "already in the Trash",
// "protected location", "startup switch", "account folder", "personal store", "version control" and "cloud / junk", in
// that order; the first that decides returns. The rules from "already in the Trash" to "personal store" judge the path
// as spelt and, by identity, the item and everything its link leads to (context.protectedPlaces, or a set found for
// this call): a link, a bind mount or a second spelling of a protected place meets that place's verdict, and a link
// that leads into or onto one is refused with its reason. The startup switches are known only by identity. Texts:
//   "The location isn’t a plain absolute path."
//   "This item is already in the Trash."                       (trash method, item inside a Trash)
//   "This is a system, account or Vellumin location."
//   StartupScanner::kMaskKeepsItemOff or kEntryKeepsItemOff    (a mask or a turned-off autostart entry in a startup
//                                                              folder: moving it would let the item start again)
//   StartupScanner::kFolderHoldsMask or kFolderHoldsOffEntry   (a folder holding one of them or a file one leads to)
//   "This folder is part of your account. Choose items inside it instead."
//   a personal store's message, or "Photos libraries are managed in Photos."
//   "This is part of a version-control repository. Remove the whole project instead."
//   "Only caches, logs and other regenerable junk can be removed without the Trash."
// and the warning "Synced with <service>. Moving it to the Trash also removes it from your other devices.".
SafetyVerdict evaluate(std::string_view path, RemovalMethod method, const CleanupContext& context);

// The display name of the sync service whose folder holds `path` (at or inside a cloud root), or nothing.
std::optional<std::string> cloudService(std::string_view path, std::string_view home);

} // namespace SafetyPolicy

} // namespace corvand
