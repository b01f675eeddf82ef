#pragma once
// The table of places: the user's home and XDG base folders, each taken once from the environment as the XDG
// base-directory rules give it and resolved once, so that every feature, the safety policy and the program's own
// files name the same real folders. Made once where the program starts (the store's construction) and passed down;
// tests make their own for a temporary home. Below these folders links are never followed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

struct PlaceTable {
    // An environment variable by name, nothing when it is unset.
    using Variable = std::function<std::optional<std::string>(const char*)>;

    std::string home;                    // $HOME, else the passwd entry
    std::string configHome;              // $XDG_CONFIG_HOME, default home/.config
    // The account's configuration homes whose startup folders count: configHome first, then home/.config (resolved)
    // where the variable moved configHome away from it, since systemd's user manager reads its own environment and
    // `systemctl --user mask` writes where that says. Never empty.
    std::vector<std::string> configHomes;
    std::string dataHome;                // $XDG_DATA_HOME, default home/.local/share
    std::string cacheHome;               // $XDG_CACHE_HOME, default home/.cache
    std::string stateHome;               // $XDG_STATE_HOME, default home/.local/state
    std::vector<std::string> configDirs; // $XDG_CONFIG_DIRS, default /etc/xdg; the all-users configuration folders
    std::vector<std::string> dataDirs;   // $XDG_DATA_DIRS, default /usr/local/share:/usr/share
    std::string trash;                   // the home Trash, dataHome/Trash
    // The root below which the system's own folders (/etc/systemd/…) are read: empty for this machine; tests and
    // previews give a prepared tree. configDirs and dataDirs already lie below it.
    std::string systemRoot;

    // A base-directory variable whose folder was not taken: what it named, why, and the default used instead.
    struct PassedOver {
        std::string variable; // "XDG_CACHE_HOME"
        std::string value;    // the folder as the variable gave it
        std::string reason;   // "is your home folder", "holds your Documents folder" …
        std::string used;     // the default folder taken instead
        bool operator==(const PassedOver&) const = default;
    };
    // The config, data, cache and state homes whose variable was passed over, in that order; empty when every
    // variable was taken (or unset).
    std::vector<PassedOver> passedOver;
    // The user's own folders: the account folders (home/Desktop, Documents, Downloads, Music, Pictures, Public,
    // Templates, Videos) and the XDG user folders of user-dirs.dirs in the config home and in ~/.config, standardised
    // and resolved. No feature offers one of them, or a folder holding one, as junk.
    std::vector<std::string> userFolders;

    // The account folder names that count as the user's own in every home.
    static const std::vector<std::string_view>& accountFolderNames();
    // True when `path` (standardised) is the home, lies above it, or is or holds one of userFolders: a place no
    // feature may offer as junk. Compares spellings only; callers that read the disk compare identities too.
    bool holdsUserFolder(std::string_view path) const;
    // Why the resolved folder `folder` cannot be a cache, state, data or config home of the user whose home is
    // `home` (resolved) and whose own folders are `userFolders` (standardised): it is the root or the home, lies above
    // the home, is a shared folder (/tmp, /var/tmp, /dev/shm) or one holding the homes or drives of all users (/home,
    // /mnt, /media …), is or lies in a system folder (/etc, /usr, /var …) other than inside the home or a folder of
    // the users there (/var/tmp/…, /run/user/…), or is or holds one of the user's folders (by path, by an account
    // folder name inside it, and by device and inode for the home and the folders above it, so a second spelling or a
    // bind mount is seen). Nothing when it may be used.
    static std::optional<std::string> unsuitableBaseFolder(std::string_view folder, std::string_view home,
                                                           const std::vector<std::string>& userFolders);

    // Where a place named as the XDG defaults name it relative to the home lies in this table: a path at or below
    // ".config", ".local/share", ".local/state" or ".cache" lies at or below the config, data, state or cache home
    // (which the variables may have moved); anything else below the home. Standardised, not resolved further.
    std::string locate(std::string_view relative) const;

    // The places of the user whose home is `home`, the XDG variables read through `variable` (an empty `variable`:
    // none set, so every folder takes its default). A variable that is unset, empty or relative is ignored, as the XDG
    // rules say, and so is each relative entry of a list (an empty list takes its default). A cache, state, data or
    // config home that unsuitableBaseFolder refuses is passed over for its default and recorded in passedOver (the
    // config home first, so the user folders its user-dirs.dirs names are known for the others). Every folder, the home
    // too, is resolved (resolvedRoot: realpath of its deepest existing part), so a linked home or ~/.config names the
    // real folder a scan reports; `systemRoot` is put before the default all-users lists only.
    static PlaceTable forHome(std::string_view home, const Variable& variable = {}, std::string_view systemRoot = {});
    // The places of this process: the home from $HOME (absolute), else the passwd entry, and the variables of
    // `variable` (default: the process environment). Called once at start.
    static PlaceTable current(const Variable& variable = {});
    // The process environment as a Variable.
    static Variable processVariable();
};

} // namespace corvand
