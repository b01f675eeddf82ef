// The protected places by identity.
//
// Two kinds of lookup answer everything: an item's own identity (and that of each hop of a link) against the places
// and the folders holding them, and the identities of the folders that really contain it against the places whose
// inside is protected. The containing folders are reached by ".." from the folder the system opens for the item, so
// they are the folders the item lies in on whatever mount it was reached through, not the components of its spelling.

#include "cleanup/ProtectedPlaces.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cleanup/CleanupContext.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/SafetyPolicy.h"
#include "common/MountMap.h"
#include "common/OwnFiles.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "scan/MountTable.h"
#include "startup/StartupScanner.h"

namespace corvand {

namespace {

using Identity = ProtectedPlaces::Identity;

constexpr int kMaximumHops = 40; // as the system's own limit on links in one lookup
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

Identity identityOf(const struct stat& s) {
    return {s.st_dev, s.st_ino};
}

// The folder holding `path` as the system reaches it (links in the spelling followed), or -1.
int openContainer(std::string_view path) {
    const std::string folder(parentPath(path));
    return ::open(folder.c_str(), kFolderFlags);
}

// The entry `name` of the open folder `folder` (borrowed) and, while it is a link, every hop it leads to: calls
// visit(container, status, last) with the folder that really holds each one (open for the call only) and its lstat.
// `last` is true for the final target. Stops when visit returns false, at a hop that cannot be examined, or after
// kMaximumHops.
void followHops(int folder, std::string name,
                const std::function<bool(int container, const struct stat& status, bool last)>& visit) {
    int dir = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    for (int hop = 0; dir >= 0 && hop < kMaximumHops; ++hop) {
        struct stat status {};
        if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        const bool link = S_ISLNK(status.st_mode);
        if (!visit(dir, status, !link) || !link)
            break;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlinkat(dir, name.c_str(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
            break;
        std::string target(buffer, static_cast<size_t>(n));
        const size_t slash = target.rfind('/');
        std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
        if (last.empty() || last == "." || last == "..") {
            // A target named as a folder ("x/", "x/.."): the folder itself, held by its own "..".
            const int whole = ::openat(dir, target.c_str(), kFolderFlags);
            ::close(dir);
            dir = -1;
            struct stat reached {};
            if (whole < 0 || ::fstat(whole, &reached) != 0) {
                if (whole >= 0)
                    ::close(whole);
                break;
            }
            const int up = ::openat(whole, "..", kFolderFlags);
            ::close(whole);
            if (up >= 0) {
                visit(up, reached, true);
                ::close(up);
            }
            break;
        }
        const std::string within = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        const int next = ::openat(dir, within.c_str(), kFolderFlags);
        ::close(dir);
        dir = next;
        name = std::move(last);
    }
    if (dir >= 0)
        ::close(dir);
}

} // namespace

// What one bounded look at a place found: the identities to keep, added to the set once the look answered. A look given
// up on may go on filling its own, which nothing reads then.
struct ProtectedPlaces::Found {
    std::vector<std::pair<Identity, Place>> self;   // for self_
    std::vector<std::pair<Identity, Place>> inside; // for inside_
    std::vector<std::pair<Identity, Place>> system; // for system_
    std::optional<std::string_view> folderText;     // a startup folder's, when the entry looked at is a switch

    void mark(const Identity& id, const Place& place) {
        self.push_back({id, {place.rank, place.text, Inside::nothing}});
        if (place.inside != Inside::nothing)
            inside.push_back({id, place});
    }

    // Every folder from the open folder `folder` (borrowed) up to "/", or to the home or a system folder (`stops`),
    // which are protected themselves.
    void holders(int folder, const Place& holder, const Map& stops, const Identity& root) {
        int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        while (fd >= 0) {
            struct stat status {};
            if (::fstat(fd, &status) != 0)
                break;
            const Identity id = identityOf(status);
            if (stops.contains(id) || id == root)
                break;
            self.push_back({id, {holder.rank, holder.text, Inside::nothing}});
            const int up = ::openat(fd, "..", kFolderFlags);
            ::close(fd);
            fd = up;
        }
        if (fd >= 0)
            ::close(fd);
    }

    // The entry `name` of the open folder `folder` and every file its link leads to, each as `place` (a folder met
    // with all inside it when `folders`), and the folders holding each as `holder`. Only links, regular files and
    // (when `folders`) folders: a mask's /dev/null is no place.
    void entry(int folder, const std::string& name, const Place& place, const Place& holder, bool folders,
               const Map& stops, const Identity& root) {
        followHops(folder, name, [&](int container, const struct stat& status, bool) {
            const bool dir = S_ISDIR(status.st_mode);
            if (!S_ISLNK(status.st_mode) && !S_ISREG(status.st_mode) && !(folders && dir))
                return false;
            Place own = place;
            if (!dir)
                own.inside = Inside::nothing;
            mark(identityOf(status), own);
            holders(container, holder, stops, root);
            return true;
        });
    }
};

namespace {

// A folder open for the looks at its entries, shared with them: a look given up on keeps it open until it returns.
struct SharedFolder {
    int fd = -1;
    explicit SharedFolder(int opened) : fd(opened) {}
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    ~SharedFolder() {
        if (fd >= 0)
            ::close(fd);
    }
};

struct Listing {
    std::shared_ptr<SharedFolder> folder;
    std::vector<std::string> names;
};

// The folder at `path` opened and listed.
Listing listed(const std::string& path) {
    Listing listing;
    listing.folder = std::make_shared<SharedFolder>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (listing.folder->fd >= 0)
        listing.names = StartupScanner::folderEntries(listing.folder->fd);
    return listing;
}

} // namespace

// Builds the set. A place is resolved through the map of mounts, then looked at by a call bounded by the silence of
// the mount it reaches wherever that mount may stop answering: a share that answered when the place was resolved and
// stops before it is looked at is met as one that does not answer, and the place is kept by its path and mount.
class ProtectedPlaces::Builder {
public:
    Builder(ProtectedPlaces& out, const MountMap& mounts, const std::function<void()>& step)
        : out_(out), mounts_(mounts), step_(step) {}

    // Where a place was reached: its path as spelt and as the system resolves it.
    struct Reach {
        std::string spelt;
        std::string path;
    };

    // Nothing for a place reached through a mount that does not answer: it is kept by its path and mount instead
    // (judged by them, conservatively), and nothing more is asked of it. Every place is come to here: the caller's
    // step is told that the one before it was looked at.
    std::optional<Reach> answering(std::string_view path, const Place& place) {
        if (step_)
            step_();
        const std::string spelt = normalizedPath(path);
        MountMap::Resolved reached = mounts_.resolve(spelt);
        if (!reached.silent)
            return Reach{spelt, std::move(reached.path)};
        out_.silent_.push_back({spelt, reached.path, static_cast<uint64_t>(reached.silent->device), place});
        return std::nullopt;
    }

    // Calls `look` (which owns all it reads) into the mount `reach` leads to, or else the one it is spelt on, bounded
    // where that mount may stop answering. Nothing, and the place kept by its path and mount, when it did not answer.
    template <class F>
    auto bounded(const Reach& reach, const Place& place, F look) -> std::optional<std::invoke_result_t<F>> {
        const MountInfo* mount = mounts_.holderOf(reach.path);
        if (!mayStop(mount))
            mount = mounts_.holderOf(reach.spelt);
        if (!mayStop(mount))
            return look();
        auto answer = mounts_.within(*mount, std::move(look));
        if (!answer)
            out_.silent_.push_back({reach.spelt, reach.path, static_cast<uint64_t>(mount->device), place});
        return answer;
    }

    // Keeps what a look found.
    void keepAll(const std::optional<Found>& found) {
        if (!found)
            return;
        for (const auto& [id, place] : found->self)
            keep(out_.self_, id, place);
        for (const auto& [id, place] : found->inside)
            keep(out_.inside_, id, place);
        for (const auto& [id, place] : found->system)
            keep(out_.system_, id, place);
    }

    static void keep(Map& map, const Identity& id, const Place& place) {
        const auto [at, inserted] = map.emplace(id, place);
        if (!inserted && place.rank < at->second.rank)
            at->second = place;
    }

    // The system folder or home at `path`, itself only.
    void system(std::string_view path) {
        const Place place{Rank::vellumin, kProtectedLocationText, Inside::nothing};
        const std::optional<Reach> reach = answering(path, place);
        if (!reach)
            return;
        keepAll(bounded(*reach, place, [spelt = reach->spelt, place] {
            Found found;
            struct stat status {};
            if (::stat(spelt.c_str(), &status) == 0)
                found.system.push_back({identityOf(status), place});
            return found;
        }));
        stops_.reset(); // the folders holding a later place stop at this one too
    }

    // The place at `path` where the system finds it (links followed): itself, what is inside it as `place` says,
    // and the folders holding it as `holder`, when given.
    void place(std::string_view path, const Place& place, const std::optional<Place>& holder = std::nullopt) {
        const std::optional<Reach> reach = answering(path, place);
        if (!reach)
            return;
        keepAll(bounded(*reach, place, [spelt = reach->spelt, place, holder, stops = stops(), root = out_.root_] {
            Found found;
            const int container = openContainer(spelt);
            if (container < 0)
                return found;
            followHops(container, std::string(lastPathComponent(spelt)),
                       [&](int folder, const struct stat& status, bool last) {
                           if (!last)
                               return true;
                           found.mark(identityOf(status), place);
                           if (holder)
                               found.holders(folder, *holder, *stops, root);
                           return false;
                       });
            ::close(container);
            return found;
        }));
    }

    // Each startup folder, with the less important folders whose entries of the same name its own replace: its
    // switches and the files they lead to, and the folder with every folder holding it, told of as holding a switch.
    void startupFolder(const std::string& path, const std::vector<std::string>& overridden) {
        const Place place{Rank::startupSwitch, StartupScanner::kFolderHoldsMask, Inside::nothing};
        const std::optional<Reach> reach = answering(path, place);
        if (!reach)
            return;
        const std::optional<Listing> listing = bounded(*reach, place, [path] { return listed(path); });
        if (!listing || listing->folder->fd < 0)
            return;
        std::optional<std::string_view> folderText;
        for (const std::string& name : listing->names) {
            // An entry leading onto a mount that does not answer is kept by its path: it may be a switch.
            const Place switchPlace{Rank::startupSwitch, StartupScanner::kMaskKeepsItemOff, Inside::nothing};
            const std::optional<Reach> entry = answering(childPath(path, name), switchPlace);
            if (!entry)
                continue;
            std::optional<Found> looked = bounded(
                *entry, switchPlace,
                [folder = listing->folder, name, overridden, stops = stops(), root = out_.root_] {
                    Found found;
                    const std::optional<std::string_view> text =
                        StartupScanner::keepsItemOffText(folder->fd, name, overridden);
                    if (!text)
                        return found;
                    const std::string_view holds = *text == StartupScanner::kMaskKeepsItemOff
                                                       ? StartupScanner::kFolderHoldsMask
                                                       : StartupScanner::kFolderHoldsOffEntry;
                    found.folderText = holds;
                    found.entry(folder->fd, name, {Rank::startupSwitch, *text, Inside::nothing},
                                {Rank::startupSwitch, holds, Inside::nothing}, false, *stops, root);
                    return found;
                });
            if (looked && looked->folderText && !folderText)
                folderText = looked->folderText;
            keepAll(looked);
        }
        if (folderText)
            keepAll(bounded(*reach, place, [folder = listing->folder, text = *folderText, stops = stops(),
                                            root = out_.root_] {
                Found found;
                found.holders(folder->fd, {Rank::startupSwitch, text, Inside::nothing}, *stops, root);
                return found;
            }));
    }

    // The entries of the folder at `path` that `wanted` picks, each a place of the program with all inside it.
    void entriesOf(const std::string& path, const std::function<bool(std::string_view)>& wanted, const Place& holder) {
        const Place place{Rank::vellumin, kProtectedLocationText, Inside::everything};
        const std::optional<Reach> reach = answering(path, place);
        if (!reach)
            return;
        const std::optional<Listing> listing = bounded(*reach, place, [path] { return listed(path); });
        if (!listing || listing->folder->fd < 0)
            return;
        for (const std::string& name : listing->names) {
            if (!wanted(name))
                continue;
            const std::optional<Reach> entry = answering(childPath(path, name), place);
            if (!entry)
                continue;
            keepAll(bounded(*entry, place, [folder = listing->folder, name, place, holder, stops = stops(),
                                            root = out_.root_] {
                Found found;
                found.entry(folder->fd, name, place, holder, true, *stops, root);
                return found;
            }));
        }
    }

private:
    static bool mayStop(const MountInfo* mount) { return mount && !MountTable::answersAlways(mount->fileSystem); }

    // The system folders and the home kept so far: the folders holding a place stop there. Shared with the looks.
    std::shared_ptr<const Map> stops() {
        if (!stops_)
            stops_ = std::make_shared<const Map>(out_.system_);
        return stops_;
    }

    ProtectedPlaces& out_;
    const MountMap& mounts_;
    const std::function<void()>& step_;
    std::shared_ptr<const Map> stops_;
};

ProtectedPlaces ProtectedPlaces::forContext(const CleanupContext& context, const std::function<void()>& step) {
    ProtectedPlaces out;
    const MountMap mounts = MountMap::current();
    Builder build(out, mounts, step);
    const auto root = mounts.withinHolderOf("/", [] {
        struct stat status {};
        return ::stat("/", &status) == 0 ? std::optional<Identity>(identityOf(status)) : std::nullopt;
    });
    if (root && *root)
        out.root_ = **root;
    const PlaceTable table = context.placeTable();
    const std::string home = context.home.empty() ? table.home : context.home;
    const Place vellumin{Rank::vellumin, kProtectedLocationText, Inside::nothing};
    const Place holdsVellumin{Rank::holdsVellumin, kProtectedLocationText, Inside::nothing};

    // The system folders and the home, themselves.
    for (std::string_view folder : kSystemFolders)
        build.system(folder);
    build.system(home);
    build.system(table.home);

    // The application's install prefix and every folder holding it.
    if (context.application && !context.application->empty())
        build.place(*context.application, vellumin, vellumin);
    // The support folder, where the journals are, with all in it and every folder holding it; in its snapshot
    // library the user's snapshots are the user's, and the library's hidden entries (its lock, staging files) the
    // program's.
    if (!context.supportFolder.empty()) {
        build.place(context.supportFolder, {Rank::vellumin, kProtectedLocationText, Inside::everything}, vellumin);
        const std::string library = childPath(normalizedPath(context.supportFolder), kSnapshotsFolder);
        build.place(library, {Rank::vellumin, kProtectedLocationText, Inside::userEntries});
        build.entriesOf(library, [](std::string_view name) { return name.starts_with('.'); }, vellumin);
    }
    // The program's own folders, and the entries named for it where it puts such files (its settings among them).
    const std::shared_ptr<const OwnFiles> own =
        context.ownFiles ? context.ownFiles : std::make_shared<const OwnFiles>(OwnFiles::forPlaces(table));
    for (const std::string& folder : own->folders())
        build.place(folder, {Rank::vellumin, kProtectedLocationText, Inside::everything}, holdsVellumin);
    for (const std::string& folder : own->namePlaces())
        build.entriesOf(folder, isNamedForVellumin, holdsVellumin);
    // The Trash: the folder with all in it; the items of its files are the Trash's.
    const std::string trash = context.homeTrash.empty() ? table.trash : context.homeTrash;
    build.place(trash, {Rank::vellumin, kProtectedLocationText, Inside::everything}, holdsVellumin);
    build.place(childPath(normalizedPath(trash), "files"), {Rank::vellumin, kProtectedLocationText, Inside::trashItems});

    // The startup folders of every config home, of all users and of the system, each resolved through the map of
    // mounts: one on a mount that does not answer is kept by its path (startupFolder passes it over).
    const auto reached = [&](std::string_view path) { return mounts.resolve(path).path; };
    std::vector<std::string> allAutostart;
    for (const std::string& config : table.configDirs) {
        std::string folder = reached(childPath(config, "autostart"));
        if (std::find(allAutostart.begin(), allAutostart.end(), folder) == allAutostart.end())
            allAutostart.push_back(std::move(folder));
    }
    for (const std::string& config : table.configHomes) {
        build.startupFolder(reached(childPath(config, "systemd/user")), {});
        build.startupFolder(reached(childPath(config, "autostart")), allAutostart);
    }
    build.startupFolder(reached(table.systemRoot + "/etc/systemd/user"), {});
    for (size_t i = 0; i < allAutostart.size(); ++i)
        build.startupFolder(allAutostart[i],
                            std::vector<std::string>(allAutostart.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                     allAutostart.end()));
    build.startupFolder(reached(table.systemRoot + "/etc/systemd/system"), {});

    // The account's folders and homes, themselves.
    const Place account{Rank::accountFolder, kAccountFolderText, Inside::nothing};
    for (std::string_view relative : SafetyPolicy::homeContainers) {
        build.place(childPath(home, relative), account);
        build.place(table.locate(relative), account);
    }
    for (const std::string& folder : context.userFolders)
        build.place(folder, account);
    for (const std::string& folder : table.configHomes)
        build.place(folder, account);
    for (const std::string* folder : {&table.configHome, &table.dataHome, &table.cacheHome, &table.stateHome})
        build.place(*folder, account);
    // Every base folder of the session, as named and as its default, the program folders and the all-users lists.
    for (const PlaceTable::BaseFolder& base : table.baseFolders)
        build.place(base.path, account);
    // Data another program manages.
    for (const auto& row : SafetyPolicy::personalStores) {
        const Place store{Rank::personalStore, row.message, row.browser ? Inside::directEntries : Inside::everything};
        build.place(childPath(home, row.path), store);
        build.place(table.locate(row.path), store);
    }
    return out;
}

std::shared_ptr<const ProtectedPlaces> ProtectedPlaces::shared(const CleanupContext& context, bool rememberFolders,
                                                               const std::function<void()>& step) {
    ProtectedPlaces places = forContext(context, step);
    if (rememberFolders)
        places.memo_ = std::make_shared<Memo>();
    return std::make_shared<const ProtectedPlaces>(std::move(places));
}

void ProtectedPlaces::walkUpRemembered(int folder, std::optional<Refusal>& best, bool item, bool trashMethod) const {
    struct stat status {};
    if (!memo_ || ::fstat(folder, &status) != 0) {
        walkUp(folder, best, item, trashMethod);
        return;
    }
    const FolderKey key{identityOf(status), item, trashMethod};
    std::optional<Refusal> verdict;
    bool known = false;
    {
        const std::lock_guard lock(memo_->mutex);
        if (const auto found = memo_->verdicts.find(key); found != memo_->verdicts.end()) {
            verdict = found->second;
            known = true;
        }
    }
    if (!known) {
        walkUp(folder, verdict, item, trashMethod);
        const std::lock_guard lock(memo_->mutex);
        memo_->verdicts.emplace(key, verdict);
    }
    if (verdict && (!best || verdict->rank < best->rank))
        best = verdict;
}

void ProtectedPlaces::judgeSilent(std::optional<Refusal>& best, const std::string& item) const {
    for (const Silent& place : silent_) {
        const bool same = item == place.spelt || item == place.reached;
        const bool inside = place.place.inside != Inside::nothing && place.place.inside != Inside::userEntries &&
                            (coversPath(place.spelt, item) || coversPath(place.reached, item));
        if ((same || inside) && (!best || place.place.rank < best->rank))
            best = Refusal{place.place.rank, place.place.text};
    }
}

void ProtectedPlaces::judgeSilentTarget(std::optional<Refusal>& best, const std::string& target,
                                        uint64_t device) const {
    judgeSilent(best, target);
    // What it leads to is not known, so it may be any place kept on that mount under another spelling.
    for (const Silent& place : silent_)
        if (place.device == device && (!best || place.place.rank < best->rank))
            best = Refusal{place.place.rank, place.place.text};
}

void ProtectedPlaces::considerSilent(std::optional<Refusal>& best, const struct stat& status) const {
    // A folder on the mount of a place that could not be examined may be that place under another spelling (a bind
    // mount, a link): it is refused as that place would be.
    if (!S_ISDIR(status.st_mode))
        return;
    for (const Silent& place : silent_)
        if (static_cast<uint64_t>(status.st_dev) == place.device && (!best || place.place.rank < best->rank))
            best = Refusal{place.place.rank, place.place.text};
}

void ProtectedPlaces::consider(std::optional<Refusal>& best, const Identity& id, bool item) const {
    auto offer = [&](const Place& place) {
        if (!best || place.rank < best->rank)
            best = Refusal{place.rank, place.text};
    };
    if (const auto found = self_.find(id); found != self_.end())
        offer(found->second);
    if (item)
        if (const auto found = system_.find(id); found != system_.end())
            offer(found->second);
}

void ProtectedPlaces::walkUp(int folder, std::optional<Refusal>& best, bool item, bool trashMethod) const {
    auto offer = [&](Rank rank, std::string_view text) {
        if (!best || rank < best->rank)
            best = Refusal{rank, text};
    };
    int fd = folder;
    bool owned = false;
    std::optional<Identity> below;
    for (int depth = 1;; ++depth) {
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            break;
        const Identity id = identityOf(status);
        if (below && *below == id)
            break; // ".." of "/" is "/"
        bool stop = id == root_;
        if (const auto found = inside_.find(id); found != inside_.end()) {
            const Place& place = found->second;
            switch (place.inside) {
            case Inside::nothing:
                break;
            case Inside::everything:
                offer(place.rank, place.text);
                break;
            case Inside::directEntries:
                if (depth == 1)
                    offer(place.rank, place.text);
                break;
            case Inside::trashItems:
                // What lies in the Trash is decided here, for the item itself; a link into it is no Trash item.
                if (item && trashMethod)
                    offer(Rank::trashItem, kAlreadyInTrashText);
                stop = true;
                break;
            case Inside::userEntries:
                stop = true;
                break;
            }
        }
        if (stop)
            break;
        const int up = ::openat(fd, "..", kFolderFlags);
        if (owned)
            ::close(fd);
        owned = up >= 0;
        if (!owned)
            return;
        fd = up;
        below = id;
    }
    if (owned)
        ::close(fd);
}

std::optional<ProtectedPlaces::Refusal> ProtectedPlaces::judge(std::string_view path, bool trashMethod) const {
    const std::string item = normalizedPath(path);
    if (item == "/")
        return std::nullopt;
    std::optional<Refusal> best;
    judgeSilent(best, item);
    if (best)
        return best; // the item is (or lies in) a place on a mount that does not answer: refused without asking it
    const int container = openContainer(item);
    if (container < 0)
        return best;
    const std::string name(lastPathComponent(item));
    struct stat own {};
    if (::fstatat(container, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
        // A link is followed only while each hop lies on a mount that answers: one leading onto a mount that does not
        // answer is judged as itself, and what it leads to by its path and that mount, never waited for.
        const MountMap mounts = MountMap::current();
        const MountMap::Resolved reached = mounts.resolve(item);
        if (reached.silent) {
            consider(best, identityOf(own), true);
            walkUpRemembered(container, best, true, trashMethod);
            ::close(container);
            judgeSilentTarget(best, reached.path, static_cast<uint64_t>(reached.silent->device));
            return best;
        }
    }
    bool first = true;
    followHops(container, name, [&](int folder, const struct stat& status, bool) {
        consider(best, identityOf(status), first);
        considerSilent(best, status);
        walkUpRemembered(folder, best, first, trashMethod);
        first = false;
        return true;
    });
    ::close(container);
    return best;
}

} // namespace corvand
