#pragma once
// The protected places of one batch (one staging call, one removal run), known by what they are: the device and
// inode of each protected folder and file, found once from the table of places, so that a link, a bind mount or a
// second spelling of a path meets the same verdict as the path the table names.
//
// Made with forContext, which reads the file system once (the startup folders and their entries, the program's
// places, the Trash, the account folders and the personal stores); judge then costs a few system calls per item and
// reads no folder listing. A place made or replaced after forContext is not in the set: the safety policy's rules by
// path still judge it, and the removal engine makes its own set for each run.
//
// A place reached through a mount that does not answer its probe (MountMap: a Music folder on a NAS that went away,
// a startup entry linked onto it) is never examined, so no batch waits for it: it is kept by its path (as spelt and
// as far as it was followed) and its mount's device, and judged by them, conservatively: an item spelt as the place
// or lying inside a place whose inside is protected is refused, and so is a folder on that mount's device, which could
// be the place under another spelling. Places on answering mounts keep their protection by identity. An item that is a
// link leading onto a mount that does not answer is judged itself, and what it leads to only by that spelling and
// mount, the same way: judge never waits for such a mount.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace corvand {

struct CleanupContext;

inline constexpr const char* kProtectedLocationText = "This is a system, account or Vellumin location.";
inline constexpr const char* kAccountFolderText = "This folder is part of your account. Choose items inside it instead.";
inline constexpr const char* kAlreadyInTrashText = "This item is already in the Trash.";

// The system's own folders, never cleanup targets themselves.
inline constexpr std::array<std::string_view, 20> kSystemFolders = {
    "/",    "/home", "/root", "/boot", "/etc", "/usr",  "/var", "/opt",   "/srv",   "/media",
    "/mnt", "/run",  "/tmp",  "/snap", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
};

class ProtectedPlaces {
public:
    // What protects a place, in the order the safety policy's rules decide between them (the first wins):
    //   trashItem       an item in the files of the table's Trash (refused for the trash method only)
    //   vellumin        the program's own places (settings, support folder, journals, snapshot library's own files,
    //                   caches, the Trash), the home and the system folders, the application's install prefix, and
    //                   every folder holding the support folder or the install prefix
    //   startupSwitch   a mask or a turned-off entry of a startup folder, every file its link leads to, and every
    //                   folder holding one (with the folder texts)
    //   accountFolder   the account's folders and the config, data, cache and state homes, themselves
    //   holdsVellumin   a folder holding another of the program's places
    //   personalStore   data another program manages (and, for a browser, its entries directly in it)
    enum class Rank : uint8_t { trashItem, vellumin, startupSwitch, accountFolder, holdsVellumin, personalStore };
    struct Refusal {
        Rank rank;
        std::string_view text; // a text of static storage
        bool operator==(const Refusal&) const = default;
    };

    // The places of `context` (its table of places, home Trash, support folder, application, user folders and own
    // files), resolved and examined once. `step`, when given, is called as each place is come to (the one before it
    // has been looked at), so a caller bounding the work by silence knows it goes on.
    static ProtectedPlaces forContext(const CleanupContext& context, const std::function<void()>& step = {});
    // The same, shared, as CleanupContext::protectedPlaces holds it. With `rememberFolders` the verdict on the folders
    // containing an item is kept for the set's life by the containing folder's identity, so the many items of one
    // folder in a staging batch walk its folders once; the removal engine's own set, which judges each item at its
    // move, walks them every time.
    static std::shared_ptr<const ProtectedPlaces> shared(const CleanupContext& context, bool rememberFolders = false,
                                                         const std::function<void()>& step = {});

    // The refusal for the item at `path` (absolute), the first in rank order, or nothing: the item itself (lstat),
    // and when it is a link every hop it leads to up to its final target, compared with the protected places and the
    // folders holding them; then the folders that really contain the item and each hop (as the system reaches them,
    // so through a second mount too) for a place whose inside is protected. A link leads into or onto a place: it is
    // refused with that place's reason (except "already in the Trash", which is said only of the item itself, and
    // the system folders and the home, which are judged only as the item itself). `trashMethod`: the item would go to
    // the Trash (an item already in it is refused); otherwise it would be deleted, which for an item in the Trash is
    // left to the other rules. Nothing for an item that cannot be examined.
    std::optional<Refusal> judge(std::string_view path, bool trashMethod) const;

    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity&) const = default;
    };

private:
    // What lies inside a folder that is a place.
    enum class Inside : uint8_t {
        nothing,       // only the folder itself is protected
        everything,    // all inside, at any depth
        directEntries, // the entries directly in it (a browser's data folder)
        trashItems,    // the items of a Trash's files folder
        userEntries,   // the user's own (the snapshot library): the places above decide nothing inside it
    };
    struct Place {
        Rank rank;
        std::string_view text;
        Inside inside = Inside::nothing;
    };
    struct IdentityHash {
        size_t operator()(const Identity& id) const noexcept {
            return std::hash<uint64_t>()(static_cast<uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                         static_cast<uint64_t>(id.device));
        }
    };
    using Map = std::unordered_map<Identity, Place, IdentityHash>;

    class Builder;
    friend class Builder;
    struct Found;

    void consider(std::optional<Refusal>& best, const Identity& id, bool item) const;
    // The places that could not be examined, by the item's spelling and, for a folder, its device.
    void judgeSilent(std::optional<Refusal>& best, const std::string& item) const;
    void considerSilent(std::optional<Refusal>& best, const struct stat& status) const;
    // What a link leads to on a mount that does not answer (device `device`), reached as far as `target`: by that
    // spelling, and as any place kept on that mount, since it may be one of them under another spelling.
    void judgeSilentTarget(std::optional<Refusal>& best, const std::string& target, uint64_t device) const;
    // The folders containing the entry of the open folder `folder` (which it closes), from `folder` up to "/".
    void walkUp(int folder, std::optional<Refusal>& best, bool item, bool trashMethod) const;
    // walkUp, answered from the remembered verdicts where the set keeps them.
    void walkUpRemembered(int folder, std::optional<Refusal>& best, bool item, bool trashMethod) const;

    // The remembered verdicts on containing folders, by the folder's identity and walkUp's two flags.
    struct FolderKey {
        Identity folder;
        bool item = false;
        bool trashMethod = false;
        bool operator==(const FolderKey&) const = default;
    };
    struct FolderKeyHash {
        size_t operator()(const FolderKey& key) const noexcept {
            return IdentityHash()(key.folder) ^ (key.item ? 0x5bd1e995u : 0u) ^ (key.trashMethod ? 0x27d4eb2du : 0u);
        }
    };
    struct Memo {
        std::mutex mutex;
        std::unordered_map<FolderKey, std::optional<Refusal>, FolderKeyHash> verdicts;
    };

    // A place reached through a mount that did not answer its probe (MountMap): never examined, judged by its path
    // (as spelt and as far as it was resolved) and its mount's device.
    struct Silent {
        std::string spelt;
        std::string reached;
        uint64_t device = 0;
        Place place;
    };
    std::vector<Silent> silent_;

    Map self_;     // protected items themselves: places and the folders holding them
    Map inside_;   // folders whose inside is protected (or left to the user)
    Map system_;   // the system folders and the home: judged only as the item itself
    Identity root_;
    std::shared_ptr<Memo> memo_; // set only for a set that remembers folders
};

} // namespace corvand
