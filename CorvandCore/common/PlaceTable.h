#pragma once
// The table of places: the user's home and XDG base folders, each taken once from the environment as the XDG
// base-directory rules give it and resolved once, so that every feature, the safety policy and the program's own
// files name the same real folders. Made once where the program starts (the store's construction) and passed down;
// tests make their own for a temporary home. Below these folders links are never followed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

class MountMap;

struct PlaceTable {
    // An environment variable by name, nothing when it is unset.
    using Variable = std::function<std::optional<std::string>(const char*)>;

    std::string home;                    // $HOME, else the passwd entry
    // The config and data homes are places the session reads (its startup folders, user-dirs.dirs, the Trash): they
    // are followed as the environment names them, like every other program of the session does, and passed over only
    // where no session can use them (the root, a folder above the home, one all users share, a system folder).
    std::string configHome;              // $XDG_CONFIG_HOME, default home/.config
    // Every configuration home a reader of the session reads startup folders from: configHome first, then the folder
    // the variable names where it was passed over, then home/.config (resolved), since systemd's user manager and the
    // desktop may read another environment and `systemctl --user mask` writes where that says. Never empty.
    std::vector<std::string> configHomes;
    std::string dataHome;                // $XDG_DATA_HOME, default home/.local/share
    // The cache and state homes are places the program deletes from (app caches outright, logs): a folder named there
    // is taken only when it holds nothing else (fitToDeleteFrom), else the default is, when that is fit.
    std::string cacheHome;               // $XDG_CACHE_HOME, default home/.cache
    std::string stateHome;               // $XDG_STATE_HOME, default home/.local/state
    // False when neither the folder the variable names nor the default is fit to delete from: cacheHome and stateHome
    // then name the default, which is still the program's and other programs' place, but nothing in it is cleaned.
    bool cacheHomeCleaned = true;
    bool stateHomeCleaned = true;
    std::vector<std::string> configDirs; // $XDG_CONFIG_DIRS, default /etc/xdg; the all-users configuration folders
    std::vector<std::string> dataDirs;   // $XDG_DATA_DIRS, default /usr/local/share:/usr/share
    std::string trash;                   // the home Trash, dataHome/Trash
    // The root below which the system's own folders (/etc/systemd/…) are read: empty for this machine; tests and
    // previews give a prepared tree. configDirs and dataDirs already lie below it.
    std::string systemRoot;

    // A base folder the program deletes from or the session reads, and what it is, for the texts that name it.
    struct BaseFolder {
        std::string path; // resolved
        std::string what; // "your settings folder ~/.config", "the data folder /usr/share of all users" …
        // The kind of home it is (a config, data, cache or state home, named or default), so a candidate is not
        // judged against its own kind; other for the program folders and the all-users lists.
        enum class Kind : uint8_t { config, data, cache, state, other } kind = Kind::other;
        bool insideIsFit = false; // a folder inside it may be deleted from (~/.local holds ~/.local/state)
        bool operator==(const BaseFolder&) const = default;
    };
    // Every base folder of the session: the config, data, cache and state homes both as the environment names them and
    // as their defaults, ~/.local, ~/.local/bin, ~/bin, and the folders of XDG_CONFIG_DIRS and XDG_DATA_DIRS.
    std::vector<BaseFolder> baseFolders;
    // The identities (device and inode) of every base folder and of every folder holding one, sorted: a candidate of
    // any clean-up whose identity is here is a base folder or holds one, under whatever spelling it was reached.
    std::vector<std::pair<uint64_t, uint64_t>> baseFolderIdentities;

    // A base-directory variable whose folder was not taken: what it named, why, and the default used instead.
    struct PassedOver {
        std::string variable; // "XDG_CACHE_HOME"
        std::string value;    // the folder as the variable gave it; empty: unset, and the default is no fit
        std::string reason;   // "is your home folder", "holds a Documents folder" … (of value, else of the default)
        std::string used;     // the default folder taken instead
        // Why the default is no fit either (then nothing is cleaned in it); empty when the default is taken.
        std::string defaultReason;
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
    // True when `path` (standardised) is one of baseFolders or holds one, by spelling, or by identity (the folder the
    // path reaches, links followed, against baseFolderIdentities) so a link, a bind mount or a second spelling is
    // seen: no clean-up may take it. One stat; a path that does not exist is judged by its spelling.
    bool isOrHoldsBaseFolder(std::string_view path) const;
    // The three judgements below never ask a mount that does not answer (in `mounts`, by default this process's mounts
    // now): a folder there, or above or inside one there, is judged by its path alone.
    // Why the resolved folder `folder` may not be deleted from as a home of `kind` (a cache or state home): what
    // unsuitableBaseFolder says, or it is, holds or lies inside another of baseFolders (by path and by identity; only
    // "is" and "holds" for ~/.local, and nothing is inside a base folder that is the home or holds it). Nothing when
    // it is fit.
    std::optional<std::string> unfitToDeleteFrom(std::string_view folder, BaseFolder::Kind kind,
                                                 const MountMap* mounts = nullptr) const;
    // Why the resolved folder `folder` cannot be a cache, state, data or config home of the user whose home is
    // `home` (resolved) and whose own folders are `userFolders` (standardised): it is the root or the home, lies above
    // the home, is a shared folder (/tmp, /var/tmp, /dev/shm) or one holding the homes or drives of all users (/home,
    // /mnt, /media …), is or lies in a system folder (/etc, /usr, /var …) other than inside the home or a folder of
    // the users there (/var/tmp/…, /run/user/…), or is or holds one of the user's folders (by path, by an account
    // folder name inside it, and by device and inode for the home and the folders above it, so a second spelling or a
    // bind mount is seen). Nothing when it may be used.
    static std::optional<std::string> unsuitableBaseFolder(std::string_view folder, std::string_view home,
                                                           const std::vector<std::string>& userFolders,
                                                           const MountMap* mounts = nullptr);
    // Why the resolved folder `folder` cannot be a config or data home, a place every program of the session reads and
    // writes, for the user whose home is `home`: it is the root, lies above the home, is a folder all users share or
    // one holding the homes or drives of all users, or is or lies in a system folder. Nothing when a session can use
    // it (the home itself, or a folder holding the user's Documents, may be one).
    static std::optional<std::string> unusableSessionFolder(std::string_view folder, std::string_view home,
                                                            const MountMap* mounts = nullptr);

    // Where a place named as the XDG defaults name it relative to the home lies in this table: a path at or below
    // ".config", ".local/share", ".local/state" or ".cache" lies at or below the config, data, state or cache home
    // (which the variables may have moved); anything else below the home. Standardised, not resolved further.
    std::string locate(std::string_view relative) const;

    // The places of the user whose home is `home`, the XDG variables read through `variable` (an empty `variable`:
    // none set, so every folder takes its default). A variable that is unset, empty or relative is ignored, as the XDG
    // rules say, and so is each relative entry of a list (an empty list takes its default). A config or data home that
    // unusableSessionFolder refuses, and a cache or state home that unfitToDeleteFrom refuses, is passed over for its
    // default and recorded in passedOver (a default that is no fit to delete from either is recorded too, and nothing
    // is cleaned there). Every folder, the home too, is resolved (resolvedRoot: realpath of its deepest existing
    // part), so a linked home or ~/.config names the real folder a scan reports; it is resolved through the map of
    // mounts, so a folder on a mount that does not answer is kept by its path as far as it was followed, never waited
    // for; `systemRoot` is put before the default all-users lists only.
    static PlaceTable forHome(std::string_view home, const Variable& variable = {}, std::string_view systemRoot = {});
    // The places of this process: the home from $HOME (absolute), else the passwd entry, and the variables of
    // `variable` (default: the login environment, processVariable). Called once at start.
    static PlaceTable current(const Variable& variable = {});
    // The login environment as a Variable: the process environment, but for the variables start-up changed for the
    // toolkit only (ToolkitPlaces), which give their login values (loginVariable).
    static Variable processVariable();
};

} // namespace corvand
