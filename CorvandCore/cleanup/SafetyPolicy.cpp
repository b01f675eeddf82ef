#include "cleanup/SafetyPolicy.h"

#include <algorithm>
#include <array>
#include <memory>

#include "cleanup/JournalFolder.h"
#include "cleanup/ProtectedPlaces.h"
#include "common/OwnFiles.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "scan/MountTable.h"
#include "trash/TrashFolder.h"

namespace corvand {

namespace {

constexpr std::array<std::string_view, 3> kSystemTrees = {"/proc", "/sys", "/dev"};

// The components of a path, empty ones skipped.
template <typename F> void forEachComponent(std::string_view path, F&& visit) {
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            visit(path.substr(start, end - start), end == path.size());
        start = end + 1;
    }
}

// A per-mount Trash folder is named ".Trash-<uid>" at the top of its mount; the same name anywhere else is an
// ordinary folder. ".Trash" and ".Trashes" are a Trash's names wherever they stand.
bool isTrashComponent(std::string_view part) {
    return part == ".Trash" || part == ".Trashes";
}

bool isMountTopTrash(std::string_view p, const CleanupContext& context) {
    bool candidate = false;
    forEachComponent(p, [&](std::string_view part, bool) { candidate = candidate || part.starts_with(".Trash-"); });
    if (!candidate)
        return false;
    const std::shared_ptr<const MountTable> mounts =
        context.mounts ? context.mounts : std::make_shared<const MountTable>(MountTable::read());
    for (const MountInfo& mount : mounts->mounts()) {
        if (!coversPath(mount.mountPoint, p))
            continue;
        std::string_view rest = p.substr(mount.mountPoint == "/" ? 1 : mount.mountPoint.size());
        if (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        if (rest.substr(0, rest.find('/')).starts_with(".Trash-"))
            return true;
    }
    return false;
}

// True for a path inside the snapshot library `library` that is one of the user's saved snapshots (or lies in a
// visible entry of it): the library lists and reports every visible entry directly in it, and the user removes them.
// Its hidden entries are the program's: the lock ".mutation.lock" and the staging files ".snapshot-<UUID>".
bool isSavedSnapshotEntry(std::string_view p, std::string_view library) {
    std::string_view rest = p.substr(library == "/" ? 1 : library.size() + 1);
    return !rest.empty() && rest.front() != '.';
}

std::string homeJoin(std::string_view home, std::string_view relative) {
    return childPath(home, relative);
}

} // namespace

std::string_view rawValue(RemovalMethod method) noexcept {
    return method == RemovalMethod::trash ? "trash" : "delete";
}

std::optional<RemovalMethod> removalMethodFrom(std::string_view raw) noexcept {
    if (raw == "trash")
        return RemovalMethod::trash;
    if (raw == "delete")
        return RemovalMethod::deletion;
    return std::nullopt;
}

bool isTrashItem(std::string_view path, const CleanupContext& context) {
    const std::string p = cleanupComparisonPath(path);
    const std::string homeTrash = context.homeTrash.empty() ? context.placeTable().trash : context.homeTrash;
    // Only a name in a real Trash's files/ is an item in the Trash; a folder that merely carries a Trash's name
    // elsewhere is not, and neither are the Trash's own records.
    if (!mayBeInTrashFiles(p, homeTrash, context.uid))
        return false;
    const std::shared_ptr<const MountTable> mounts =
        context.mounts ? context.mounts : std::make_shared<const MountTable>(MountTable::read());
    return isInTrashFiles(p, trashFolderPaths(context.home, homeTrash, context.uid, *mounts));
}

bool isProtectedCleanupTarget(std::string_view path, const CleanupContext& context) {
    const std::string p = cleanupComparisonPath(path);
    if (std::find(kSystemFolders.begin(), kSystemFolders.end(), p) != kSystemFolders.end())
        return true;
    if (p == cleanupComparisonPath(context.home))
        return true;
    for (auto tree : kSystemTrees)
        if (coversPath(tree, p))
            return true;
    bool trashComponent = false;
    forEachComponent(p,
                     [&](std::string_view part, bool) { trashComponent = trashComponent || isTrashComponent(part); });
    if (trashComponent || isMountTopTrash(p, context))
        return true;
    if (!context.homeTrash.empty() && coversPath(cleanupComparisonPath(context.homeTrash), p))
        return true;
    if (context.application && !context.application->empty() &&
        coversPath(p, cleanupComparisonPath(*context.application)))
        return true;
    // Vellumin's own settings, support folders and caches, whichever feature staged them. The support folder in use is
    // also the journal folder: everything in it is the program's (journals, their progress logs and locks, the
    // history), except the saved snapshots, which the program itself moves from there to the Trash and the rules below
    // judge.
    const std::string support =
        context.supportFolder.empty() ? std::string() : cleanupComparisonPath(context.supportFolder);
    const std::string snapshots = support.empty() ? std::string() : childPath(support, kSnapshotsFolder);
    if (!snapshots.empty() && p != snapshots && coversPath(snapshots, p) && isSavedSnapshotEntry(p, snapshots))
        return false;
    if (context.ownFiles ? context.ownFiles->isOwn(p) : OwnFiles::forPlaces(context.placeTable()).isOwn(p))
        return true;
    if (!support.empty() && (coversPath(p, support) || coversPath(support, p)))
        return true; // the folder, all in it, and every folder holding it
    return false;
}


namespace SafetyPolicy {

const std::vector<std::string_view> homeContainers = {
    "Desktop", "Documents", "Downloads", "Music",        "Pictures",     "Public", "Templates",
    "Videos",  ".config",   ".local",    ".local/share", ".local/state", ".cache",
};

const std::vector<StoreRow> personalStores = {
    {".ssh", "Your SSH keys are managed with SSH."},
    {".gnupg", "Your encryption keys are managed with GnuPG."},
    {".local/share/keyrings", "Passwords and keys are managed in Passwords and Keys."},
    {".password-store", "Your passwords are managed with pass."},
    {".pki", "Certificates are managed in your browser’s settings."},
    {".thunderbird", "Your mail is managed in Thunderbird."},
    {".local/share/evolution", "Your mail, contacts and calendars are managed in Evolution."},
    {".local/share/geary", "Your mail is managed in Geary."},
    {"Maildir", "Your mail is managed by your mail program."},
    {".mozilla/firefox", "Firefox data is managed in Firefox.", true},
    {".config/google-chrome", "Google Chrome data is managed in Google Chrome.", true},
    {".config/chromium", "Chromium data is managed in Chromium.", true},
    {".config/BraveSoftware/Brave-Browser", "Brave data is managed in Brave.", true},
    {".config/microsoft-edge", "Microsoft Edge data is managed in Microsoft Edge.", true},
    {".config/vivaldi", "Vivaldi data is managed in Vivaldi.", true},
};

const std::vector<CloudRow> cloudRoots = {
    {"Dropbox", "Dropbox"},   {"OneDrive", "OneDrive"},        {"Nextcloud", "Nextcloud"},
    {"ownCloud", "ownCloud"}, {"pCloudDrive", "pCloud Drive"}, {"MEGA", "MEGA"},
};

std::optional<std::string> cloudService(std::string_view path, std::string_view home) {
    const std::string p = cleanupComparisonPath(path);
    const std::string h = cleanupComparisonPath(home);
    for (const auto& row : cloudRoots)
        if (coversPath(homeJoin(h, row.path), p))
            return std::string(row.service);
    return std::nullopt;
}

SafetyVerdict evaluate(std::string_view path, RemovalMethod method, const CleanupContext& context) {
    // 1. A plain absolute path.
    bool plain = path.starts_with('/') && path.find('\0') == std::string_view::npos && path.size() <= 4096;
    forEachComponent(path, [&](std::string_view part, bool) { plain = plain && part != "." && part != ".."; });
    if (!plain)
        return SafetyVerdict::denied("The location isn’t a plain absolute path.");

    const std::string s = normalizedPath(path);
    const std::string p = cleanupComparisonPath(s);
    const std::string h = cleanupComparisonPath(context.home);
    const std::shared_ptr<const PlaceTable> table =
        context.places ? context.places : std::make_shared<const PlaceTable>(context.placeTable());
    const PlaceTable& places = *table;
    // The protected places by identity: the item, all its link leads to, and the folders that really hold them.
    const std::shared_ptr<const ProtectedPlaces> guarded =
        context.protectedPlaces ? context.protectedPlaces : ProtectedPlaces::shared(context);
    const std::optional<ProtectedPlaces::Refusal> found = guarded->judge(s, method == RemovalMethod::trash);
    const auto decided = [&](ProtectedPlaces::Rank rank) { return found && found->rank == rank; };

    // 2. Already in a Trash: deleting it is emptying the Trash.
    if (isTrashItem(p, context)) {
        if (method == RemovalMethod::trash)
            return SafetyVerdict::denied(kAlreadyInTrashText);
        return SafetyVerdict::allowed();
    }
    if (decided(ProtectedPlaces::Rank::trashItem))
        return SafetyVerdict::denied(kAlreadyInTrashText);
    // 3. Protected locations, and the files that keep a startup item off.
    if (isProtectedCleanupTarget(s, context) || decided(ProtectedPlaces::Rank::vellumin))
        return SafetyVerdict::denied(kProtectedLocationText);
    if (decided(ProtectedPlaces::Rank::startupSwitch))
        return SafetyVerdict::denied(std::string(found->text));
    // 4. Folders of the account.
    bool container = std::any_of(homeContainers.begin(), homeContainers.end(), [&](std::string_view relative) {
        return p == homeJoin(h, relative) || p == cleanupComparisonPath(places.locate(relative));
    });
    container = container || std::any_of(context.userFolders.begin(), context.userFolders.end(),
                                         [&](const std::string& folder) { return p == cleanupComparisonPath(folder); });
    if (container || decided(ProtectedPlaces::Rank::accountFolder))
        return SafetyVerdict::denied(kAccountFolderText);
    if (decided(ProtectedPlaces::Rank::holdsVellumin))
        return SafetyVerdict::denied(kProtectedLocationText);
    // 5. Data another program manages.
    for (const auto& row : personalStores) {
        for (const std::string& store : {homeJoin(h, row.path), cleanupComparisonPath(places.locate(row.path))}) {
            if (!coversPath(store, p))
                continue;
            if (!row.browser || p == store || parentPath(p) == store)
                return SafetyVerdict::denied(std::string(row.message));
        }
    }
    if (decided(ProtectedPlaces::Rank::personalStore))
        return SafetyVerdict::denied(std::string(found->text));
    bool photos = false;
    forEachComponent(p, [&](std::string_view part, bool) {
        std::string lower(part);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        photos = photos || lower.ends_with(".photoslibrary");
    });
    if (photos)
        return SafetyVerdict::denied("Photos libraries are managed in Photos.");
    // 6. Inside a version-control folder (the folder itself may go).
    bool versionControl = false;
    forEachComponent(p, [&](std::string_view part, bool last) {
        versionControl = versionControl || (!last && (part == ".git" || part == ".svn" || part == ".hg"));
    });
    if (versionControl)
        return SafetyVerdict::denied("This is part of a version-control repository. Remove the whole project instead.");
    // 7. Cloud sync and junk.
    const auto service = cloudService(p, h);
    if (method == RemovalMethod::trash) {
        if (!service)
            return SafetyVerdict::allowed();
        return SafetyVerdict::allowed(
            {"Synced with " + *service + ". Moving it to the Trash also removes it from your other devices."});
    }
    const bool junk = context.isJunkPath ? context.isJunkPath(p) : false; // Trash items were decided by rule 2
    if (junk && !service)
        return SafetyVerdict::allowed();
    return SafetyVerdict::denied("Only caches, logs and other regenerable junk can be removed without the Trash.");
}


} // namespace SafetyPolicy

} // namespace corvand
