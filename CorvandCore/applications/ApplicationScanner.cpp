#include "applications/ApplicationScanner.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <map>
#include <set>
#include <optional>
#include <unordered_set>
#include <unordered_map>

#include <climits>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <filewalk/thread.h>

#include "cleanup/ItemSize.h"
#include "common/MountMap.h"
#include "common/FileStamp.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/ScanLocation.h"
#include "common/Text.h"
#include "startup/KeyFile.h"

namespace corvand {

namespace {

constexpr size_t kIssueLimit = 100;
constexpr size_t kEntryLimit = 1u << 20; // a desktop entry is read only up to 1 MiB
constexpr const char* kCanceled = "Application scan canceled.";
constexpr const char* kUnknownVersion = "Unknown";

int64_t saturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    return a + b;
}

bool isShared(std::string_view kind) { return kind == "Shared Container" || kind.ends_with("(System)"); }

// An identifier usable in a path: no "/", not "." or "..", not empty, not hidden.
bool usableIdentifier(std::string_view id) {
    return !id.empty() && id.front() != '.' && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

std::string joined(const std::string& root, std::string_view path) {
    if (root.empty() || root == "/") return std::string(path);
    std::string out = root;
    if (out.back() == '/') out.pop_back();
    out += path;
    return out;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

// Programs that only start another one: an entry running them says nothing about which application it is.
bool isLauncher(std::string_view program) {
    static const std::unordered_set<std::string_view> launchers{
        "env", "sh", "bash", "dash", "zsh", "python", "python3", "perl", "ruby", "node", "java", "gjs", "wine",
        "flatpak", "snap", "sudo", "pkexec", "xdg-open", "gtk-launch", "gio", "exo-open", "kioclient5", "electron"};
    return launchers.count(program) != 0;
}

// The program an Exec= line runs: the first word after "env" and its VAR=value words.
std::string programOf(std::string_view exec) {
    const std::vector<std::string> words = desktopCommand(exec);
    size_t i = 0;
    if (i < words.size() && lastPathComponent(words[i]) == "env") {
        ++i;
        while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].starts_with("-"))) ++i;
    }
    return i < words.size() ? words[i] : std::string();
}

// Full Unicode case folding: two names are equal ignoring case when their folded forms are equal.
std::string folded(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    unicode.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(out);
    return out;
}

// An entry name in the forms the claim rule compares.
struct EntryName {
    std::string name;
    std::string folded;  // for the name rule
    std::string lowered; // for the family rule
    explicit EntryName(std::string_view n) : name(n), folded(corvand::folded(n)), lowered(asciiLowered(n)) {}
};

// An application's names prepared once for the claim rule.
struct Claimant {
    std::vector<std::string> exact;      // exactNames of the identifier, none without one
    std::string name, executable;         // folded; an empty executable never matches
    std::string family;                   // the lower-cased identifier when it can match by family, else empty
    std::vector<std::string> familyExact; // the exact names of the lower-cased identifier, lower-cased

    explicit Claimant(const InstalledApplication& app) : name(folded(app.name)) {
        if (!app.executable.empty()) executable = folded(app.executable);
        if (app.bundleID.empty()) return;
        for (const std::string& e : ApplicationScanner::exactNames(app.bundleID)) exact.push_back(e);
        if (ApplicationScanner::familyMatch(app.bundleID + ".x", app.bundleID)) { // three parts, last of four
            family = asciiLowered(app.bundleID);
            for (const std::string& e : ApplicationScanner::exactNames(family)) familyExact.push_back(asciiLowered(e));
        }
    }

    ApplicationScanner::Claim claim(const EntryName& entry) const {
        using Claim = ApplicationScanner::Claim;
        if (std::find(exact.begin(), exact.end(), entry.name) != exact.end()) return Claim::exact;
        if (entry.folded == name || (!executable.empty() && entry.folded == executable)) return Claim::byName;
        if (!family.empty() && entry.lowered.starts_with(family) &&
            std::find(familyExact.begin(), familyExact.end(), entry.lowered) == familyExact.end())
            return Claim::family;
        return Claim::none;
    }
};

// One desktop entry or AppImage met by the walk.
struct Found {
    std::string path;
    AppRoot::Kind kind = AppRoot::Kind::system;
    std::string id;       // desktop-file id (entries) or empty (AppImages)
    bool appImage = false;
    bool shown = true;    // not NoDisplay, not Hidden
    bool deleted = false; // Hidden=true: the id is gone for every folder of lower precedence
    bool installed = true; // TryExec names an existing program
    std::string name, icon, exec, tryExec, flatpak, snapName;
};

class Scan {
public:
    Scan(const ScanControl& control, const std::function<void(const std::string&)>& progress,
         const AppScanPlaces& places, const PackageQueries& queries)
        : control_(control), progress_(progress), places_(places), queries_(queries) {}

    AppInventory run() {
        findApplications();
        std::vector<InstalledApplication> apps = identify();
        for (const InstalledApplication& app : apps) claimants_.emplace_back(app);
        for (const InstalledApplication& app : quiet_) quietClaimants_.emplace_back(app);
        findSupport();
        AppInventory inventory;
        inventory.apps = assemble(std::move(apps));
        inventory.orphans = orphans();
        std::stable_sort(inventory.apps.begin(), inventory.apps.end(),
                         [](const auto& a, const auto& b) { return a.total() > b.total(); });
        inventory.issues = std::move(issues_);
        inventory.partial = partial_ || control_.cancelled();
        inventory.notes = std::move(notes_);
        return inventory;
    }

private:
    void issue(std::string text) {
        partial_ = true;
        if (issues_.size() < kIssueLimit) issues_.push_back(std::move(text));
    }
    // Something passed over that leaves the rest of the inventory exact.
    void note(std::string text) {
        if (notes_.size() < kIssueLimit) notes_.push_back(std::move(text));
    }
    // ---- Looks into the file systems. The computer's own disks are asked directly; every other mount only through
    // the map of mounts, bounded every time, since a share that answered a moment ago may stop now. A place on (or
    // led onto) a mount that does not answer is passed over, never waited for, with one note for that mount.

    void passOver(const MountInfo& mount) {
        if (toldMounts_.insert(mount.mountPoint).second) note(MountMap::passedOverText("Application entries", mount));
    }
    // After a bounded call at `path` gave nothing: the mount holding it did not answer.
    void passOverHolderOf(const std::string& path) {
        if (const MountInfo* holder = mounts_.holderOf(path)) passOver(*holder);
    }
    // `path` with its links followed (resolvedRoot), or nothing when the way leads through a mount that does not
    // answer.
    std::optional<std::string> reach(const std::string& path) {
        MountMap::Resolved reached = mounts_.resolve(path);
        if (reached.silent) {
            passOver(*reached.silent);
            return std::nullopt;
        }
        return std::move(reached.path);
    }
    // `call(at)` for the place `at` that `path` leads to, made in the mount holding it; nothing when that mount does
    // not answer. `call` must own everything it reads.
    template <class F>
    auto onMount(const std::string& path, F call) -> std::optional<std::invoke_result_t<F, const std::string&>> {
        const std::optional<std::string> at = reach(path);
        if (!at) return std::nullopt;
        auto answer = mounts_.withinHolderOf(*at, [at = *at, call = std::move(call)] { return call(at); });
        if (!answer) passOverHolderOf(*at);
        return answer;
    }
    // The key of a place: its path with every link followed, as far as the mounts on the way answer.
    std::string resolved(const std::string& path) {
        MountMap::Resolved reached = mounts_.resolve(path);
        if (reached.silent) passOver(*reached.silent);
        return std::move(reached.path);
    }
    // Whether `path` leads to an executable file; nothing when the mount it reaches does not answer.
    std::optional<bool> executableAt(const std::string& path) {
        return onMount(path, [](const std::string& at) { return isExecutableFile(at); });
    }

    // measureStatus of `path` (a last link measures as nothing: the walk stays on the mount holding the entry itself).
    // On a mount that may stop answering the walk runs on a thread of its own and is waited for while it goes on,
    // each poll of its control a sign of life passed on to the job's own: a large folder on a share that answers takes
    // as long as it takes, one that keeps silent for the map's limit is given up (its mount marked silent, noted).
    // Nothing when it was given up, or the way to it does not answer.
    std::optional<std::pair<int64_t, bool>> measure(const std::string& path) {
        const std::optional<std::string> folder = reach(std::string(parentPath(path)));
        if (!folder) return std::nullopt;
        const std::string at = childPath(*folder, lastPathComponent(path));
        const MountInfo* holder = mounts_.holderOf(at);
        if (!holder || MountTable::answersAlways(holder->fileSystem))
            return ApplicationScanner::measureStatus(path, control_);
        if (MountMap::knownSilent(*holder)) {
            passOver(*holder);
            return std::nullopt;
        }
        struct Walk {
            ScanControl control;
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            std::pair<int64_t, bool> result;
        };
        auto walk = std::make_shared<Walk>();
        try {
            startThread([walk, at] {
                const auto result = ApplicationScanner::measureStatus(at, walk->control);
                const std::lock_guard lock(walk->mutex);
                walk->result = result;
                walk->done = true;
                walk->ended.notify_all();
            }).detach();
        } catch (const std::exception&) {
            return std::nullopt;
        }
        uint32_t seen = walk->control.looks();
        auto seenAt = std::chrono::steady_clock::now();
        std::unique_lock lock(walk->mutex);
        while (!walk->ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return walk->done; })) {
            if (control_.cancelAsked()) walk->control.cancel();
            const auto now = std::chrono::steady_clock::now();
            if (const uint32_t looks = walk->control.looks(); looks != seen) {
                seen = looks;
                seenAt = now;
                control_.alive();
            } else if (now - seenAt >= MountMap::kProbeLimit) {
                walk->control.cancel(); // it stops at its next poll, if it ever polls again
                lock.unlock();
                MountMap::markSilent(*holder);
                passOver(*holder);
                return std::nullopt;
            }
        }
        return walk->result;
    }
    void report(const std::string& text) {
        if (progress_) progress_(text);
    }

    // ---- Phase 1: desktop entries and AppImages in the roots
    void findApplications() {
        for (const AppRoot& root : places_.roots) {
            if (control_.cancelled()) {
                issue(kCanceled);
                return;
            }
            if (!ScanLocation::validPath(root.path)) {
                issue("Invalid application root.");
                continue;
            }
            const std::optional<bool> there = onMount(root.path, [](const std::string& at) {
                struct stat info {};
                return ::stat(at.c_str(), &info) == 0;
            });
            if (!there) continue;
            if (!*there) {
                if (!root.optional) issue("Application location unavailable: " + root.path);
                continue;
            }
            walk(root, root.path, "");
        }
    }

    // The visible names in the folder at `at`, sorted; nothing when it cannot be listed.
    static std::optional<std::vector<std::string>> listFolder(const std::string& at) {
        DIR* dir = ::opendir(at.c_str());
        if (!dir) return std::nullopt;
        std::vector<std::string> children;
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') children.emplace_back(entry->d_name); // hidden, "." and ".."
        ::closedir(dir);
        std::sort(children.begin(), children.end());
        return children;
    }

    void walk(const AppRoot& root, const std::string& folder, const std::string& prefix) {
        const std::optional<std::string> at = reach(folder);
        if (!at) return;
        const auto children = mounts_.withinHolderOf(*at, [at = *at] { return listFolder(at); });
        if (!children) return passOverHolderOf(*at);
        if (!*children) {
            issue("Could not enumerate: " + folder);
            return;
        }
        for (const std::string& name : **children) {
            if (control_.cancelled()) return;
            const std::string path = childPath(folder, name);
            // The entry itself, not what it leads to: asked of the mount holding it.
            const std::string own = childPath(*at, name);
            const auto mode = mounts_.withinHolderOf(own, [own] {
                struct stat status {};
                return ::lstat(own.c_str(), &status) == 0 ? std::optional<mode_t>(status.st_mode) : std::nullopt;
            });
            if (!mode) {
                passOverHolderOf(own);
                continue;
            }
            if (!*mode) {
                issue("Could not enumerate: " + path);
                continue;
            }
            if (S_ISDIR(**mode)) { // links to folders are not followed
                walk(root, path, prefix + name + "-");
                continue;
            }
            const bool entries = root.kind != AppRoot::Kind::appImages;
            const bool images = root.kind == AppRoot::Kind::appImages || root.kind == AppRoot::Kind::extra;
            if (entries && name.ends_with(".desktop") && name.size() > 8) {
                consider(root, path, prefix + name.substr(0, name.size() - 8), false);
            } else if (images && asciiLowered(name).ends_with(".appimage") && name.size() > 9) {
                consider(root, path, "", true);
            }
        }
    }

    void consider(const AppRoot& root, const std::string& path, const std::string& id, bool appImage) {
        const std::optional<std::string> key = reach(path); // nothing for an entry linked onto a silent share
        if (!key) return;
        if (!seen_.insert(*key).second) return; // the same file met again (a second root, a link)
        Found found{.path = path, .kind = root.kind, .id = id, .appImage = appImage};
        if (appImage) {
            const auto regular = mounts_.withinHolderOf(*key, [at = *key] {
                struct stat info {};
                return ::stat(at.c_str(), &info) == 0 && S_ISREG(info.st_mode);
            });
            if (!regular) passOverHolderOf(*key);
            if (!regular || !*regular) return;
            std::string_view file = lastPathComponent(path);
            found.name = std::string(file.substr(0, file.rfind('.')));
            found.exec = path;
            found_.push_back(std::move(found));
            return;
        }
        const auto read = mounts_.withinHolderOf(*key, [at = *key] { return readBoundedFile(at, kEntryLimit, true); });
        if (!read) passOverHolderOf(*key);
        const std::optional<std::string> text = read ? *read : std::nullopt;
        if (!text) {
            // A link left behind by an uninstall, say. Its id may still name someone's files, so it keeps them from
            // being offered as leftovers, but it hides nothing else.
            if (read) note("Skipped an application entry that could not be read: " + path);
            InstalledApplication unread;
            unread.name = id;
            if (usableIdentifier(id)) unread.bundleID = id;
            quiet_.push_back(std::move(unread));
            return;
        }
        const KeyFile file = KeyFile::parseDesktop(*text);
        constexpr std::string_view group = "Desktop Entry";
        if (file.value(group, "Type").value_or("") != "Application") return;
        found.name = file.value(group, "Name").value_or("");
        if (found.name.empty()) found.name = id;
        found.icon = file.value(group, "Icon").value_or("");
        found.exec = file.value(group, "Exec").value_or("");
        found.tryExec = file.value(group, "TryExec").value_or("");
        found.flatpak = file.value(group, "X-Flatpak").value_or("");
        found.snapName = file.value(group, "X-SnapInstanceName").value_or("");
        found.deleted = file.value(group, "Hidden").value_or("") == "true";
        found.shown = !found.deleted && file.value(group, "NoDisplay").value_or("") != "true";
        if (!found.tryExec.empty()) found.installed = !programPath(found.tryExec).empty();
        found_.push_back(std::move(found));
    }

    // Where a program named in an entry is on this system ("" when it is not there).
    std::string programPath(const std::string& program) {
        if (program.empty()) return {};
        // A program on a share that does not answer is not known to be missing: taken as there.
        if (program.front() == '/') {
            const std::string path = inHome(program) ? program : joined(places_.systemRoot, program);
            return executableAt(path).value_or(true) ? path : std::string();
        }
        if (program.find('/') != std::string::npos) return {};
        for (const std::string& folder : places_.searchPath)
            if (const std::string path = childPath(folder, program); executableAt(path).value_or(true)) return path;
        return {};
    }

    bool inHome(std::string_view path) const {
        return !places_.home.empty() && path.size() > places_.home.size() && path.starts_with(places_.home) &&
               path[places_.home.size()] == '/';
    }

    // The path as the real system names it (the system root taken off).
    std::string systemPath(const std::string& path) const {
        if (places_.systemRoot.empty() || places_.systemRoot == "/") return path;
        std::string root = places_.systemRoot;
        if (root.back() == '/') root.pop_back();
        if (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/')
            return path.substr(root.size());
        return path;
    }

    static bool managed(AppRoot::Kind kind) {
        return kind == AppRoot::Kind::system || kind == AppRoot::Kind::flatpakSystem ||
               kind == AppRoot::Kind::flatpakUser || kind == AppRoot::Kind::snap;
    }

    // ---- From the entries met to applications: one per identifier, the folder of highest precedence deciding
    // whether it shows, a packaged entry of the same identifier deciding what it is.
    std::vector<InstalledApplication> identify() {
        std::map<std::string, std::vector<const Found*>> byId;
        std::vector<const Found*> order;
        for (const Found& found : found_) {
            if (found.appImage) {
                order.push_back(&found);
                continue;
            }
            auto& list = byId[found.id];
            if (list.empty()) order.push_back(&found);
            list.push_back(&found);
        }
        std::vector<InstalledApplication> apps;
        std::vector<std::string> programs; // what each of apps runs, as a path ("" when unknown)
        for (const Found* first : order) {
            control_.alive(); // package queries and looks at programs, item by item
            if (first->appImage) {
                apps.push_back(describe(*first, *first));
                programs.push_back(first->path);
                continue;
            }
            const auto& list = byId[first->id];
            const Found* basis = first;
            for (const Found* other : list)
                if (managed(other->kind) && other->installed && !other->deleted) {
                    basis = other;
                    break;
                }
            InstalledApplication app = describe(*first, *basis);
            if (!first->installed && basis == first) continue; // TryExec names nothing: not installed
            // The same identifier installed a second way (a Flatpak for the user and one for all users) shares the
            // user's data with this one (~/.var/app/<id>, ~/.config/<id>): that copy claims it too, quietly, so the
            // data is never taken with an uninstall of this one.
            for (const Found* other : list)
                if (other != basis && other->kind != basis->kind && managed(other->kind) && other->installed &&
                    !other->deleted)
                    quiet_.push_back(describe(*other, *other));
            if (!first->shown) {
                quiet_.push_back(std::move(app)); // still someone's files, never a leftover
                continue;
            }
            apps.push_back(std::move(app));
            const std::string program = programOf(basis->exec);
            programs.push_back(program.empty() || program.front() == '/' ? program : programPath(program));
        }
        joinLaunchers(apps, programs);
        keepOwnProgramsOnly(apps);
        return apps;
    }

    // An AppImage and the user's launchers of it (entries in the home folder whose program is that AppImage) are one
    // application: listed under the first launcher, with its name and icon, and removed together, launchers first.
    // A further launcher leaves the list but still keeps its own files from being offered as leftovers.
    void joinLaunchers(std::vector<InstalledApplication>& apps, const std::vector<std::string>& programs) {
        std::unordered_map<std::string, size_t> images; // the AppImage, resolved, to its application
        for (size_t i = 0; i < apps.size(); ++i)
            if (apps[i].origin == AppOrigin::appImage && !apps[i].system) images.emplace(resolved(apps[i].path), i);
        if (images.empty()) return;
        std::vector<bool> gone(apps.size(), false);
        std::unordered_map<size_t, size_t> joined; // the AppImage's application to the launcher that took it
        for (size_t i = 0; i < apps.size(); ++i) {
            InstalledApplication& launcher = apps[i];
            if (launcher.origin != AppOrigin::localEntry || programs[i].empty()) continue;
            const auto image = images.find(resolved(programs[i]));
            if (image == images.end()) continue;
            if (const auto taken = joined.find(image->second); taken != joined.end()) {
                std::vector<std::string>& paths = apps[taken->second].installPaths;
                paths.insert(paths.end() - 1, launcher.path);
                quiet_.push_back(std::move(launcher));
                gone[i] = true;
                continue;
            }
            const InstalledApplication& appImage = apps[image->second];
            launcher.origin = AppOrigin::appImage;
            launcher.installPaths = {launcher.path, appImage.path};
            if (launcher.icon.empty()) launcher.icon = appImage.icon;
            joined.emplace(image->second, i);
            gone[image->second] = true;
        }
        size_t kept = 0;
        for (size_t i = 0; i < apps.size(); ++i) {
            if (gone[i]) continue;
            if (kept != i) apps[kept] = std::move(apps[i]);
            ++kept;
        }
        apps.resize(kept);
    }

    // A program that two applications name (two entries of one program, an entry that starts an AppImage) belongs
    // to neither alone: it leaves the uninstall plans, except as the application itself (the first path).
    void keepOwnProgramsOnly(std::vector<InstalledApplication>& apps) {
        std::unordered_map<std::string, int> uses;
        for (const InstalledApplication& app : apps)
            for (const std::string& path : app.installPaths) ++uses[resolved(path)];
        for (InstalledApplication& app : apps)
            for (size_t i = app.installPaths.size(); i-- > 1;)
                if (uses[resolved(app.installPaths[i])] > 1)
                    app.installPaths.erase(app.installPaths.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // The application `shown` presents (name and icon) and `basis` installs.
    InstalledApplication describe(const Found& shown, const Found& basis) {
        InstalledApplication app;
        app.path = basis.path;
        app.name = shown.name;
        app.icon = shown.icon.empty() ? basis.icon : shown.icon;
        app.version = kUnknownVersion;
        const std::string program = programOf(basis.exec);
        app.executable = std::string(lastPathComponent(program));
        if (isLauncher(app.executable)) app.executable.clear();
        if (basis.appImage) {
            app.origin = AppOrigin::appImage;
            app.executable = std::string(lastPathComponent(basis.path));
            app.system = !inHome(basis.path);
            if (!app.system) app.installPaths = {basis.path};
            return app;
        }
        app.bundleID = basis.id;
        switch (basis.kind) {
        case AppRoot::Kind::flatpakUser:
        case AppRoot::Kind::flatpakSystem: {
            if (usableIdentifier(basis.flatpak)) app.bundleID = basis.flatpak;
            const bool user = basis.kind == AppRoot::Kind::flatpakUser;
            app.origin = user ? AppOrigin::flatpakUser : AppOrigin::flatpakSystem;
            app.system = !user;
            app.executable.clear();
            app.package = app.bundleID;
            const std::string data = places_.dataHome.empty() ? places_.home + "/.local/share" : places_.dataHome;
            const std::string installation =
                user ? data + "/flatpak" : joined(places_.systemRoot, "/var/lib/flatpak");
            if (queries_.flatpakVersion && usableIdentifier(app.bundleID))
                if (std::string v = queries_.flatpakVersion(installation, app.bundleID); !v.empty()) app.version = v;
            // The deployment counts as this application's only when its own metadata names the identifier.
            const bool deployed = usableIdentifier(app.bundleID) && queries_.flatpakName &&
                                  queries_.flatpakName(installation, app.bundleID) == app.bundleID;
            if (deployed) deployment_[app.path] = installation + "/app/" + app.bundleID;
            if (user) {
                app.installPaths = {basis.path};
                if (deployed) app.installPaths.push_back(deployment_[app.path]);
            }
            return app;
        }
        case AppRoot::Kind::snap: {
            app.origin = AppOrigin::snap;
            app.system = true;
            std::string snap = basis.snapName.empty() ? basis.id.substr(0, basis.id.find('_')) : basis.snapName;
            if (!usableIdentifier(snap)) snap.clear();
            app.package = snap;
            if (queries_.snapVersion && !snap.empty())
                if (std::string v = queries_.snapVersion(snap); !v.empty()) app.version = v;
            return app;
        }
        default:
            break;
        }
        if (queries_.dpkgOwner) {
            auto owner = queries_.dpkgOwner(systemPath(basis.path));
            if (!owner) owner = queries_.dpkgOwner(systemPath(resolved(basis.path)));
            if (owner) {
                app.origin = AppOrigin::packaged;
                app.system = true;
                app.package = *owner;
                if (queries_.dpkgPackage) {
                    if (const auto package = queries_.dpkgPackage(*owner))
                        if (!package->version.empty()) app.version = package->version;
                    packagedBytes_[app.path] = packagedBytes(*owner, programOwner(program));
                }
                return app;
            }
        }
        app.system = !inHome(basis.path);
        app.origin = app.system ? AppOrigin::packaged : AppOrigin::localEntry;
        if (!app.system) {
            app.installPaths = {basis.path};
            const std::string programFile = programPath(program);
            // An interpreter or a shared launcher is not this application's to remove.
            if (!programFile.empty() && inHome(programFile) && !isLauncher(lastPathComponent(programFile)))
                app.installPaths.push_back(programFile);
        }
        return app;
    }

    // The dpkg package that installed the program an entry runs, found along the program's chain of links (an
    // alternatives link is nobody's; the file it leads to is), or nothing.
    std::optional<std::string> programOwner(const std::string& program) {
        if (program.empty() || isLauncher(lastPathComponent(program))) return std::nullopt;
        std::string path = programPath(program);
        if (path.empty() || inHome(path)) return std::nullopt;
        for (int step = 0; step < 8; ++step) {
            const std::string system = systemPath(path);
            std::vector<std::string> names{system};
            // A merged /usr: a list may name /bin/x for /usr/bin/x and the other way round.
            if (system.starts_with("/usr/bin/") || system.starts_with("/usr/sbin/"))
                names.push_back(system.substr(4));
            else if (system.starts_with("/bin/") || system.starts_with("/sbin/"))
                names.push_back("/usr" + system);
            for (const std::string& name : names)
                if (auto owner = queries_.dpkgOwner(name)) return owner;
            const auto read = onMount(std::string(parentPath(path)),
                                      [name = std::string(lastPathComponent(path))](const std::string& folder) {
                                          char target[PATH_MAX];
                                          const std::string at = childPath(folder, name);
                                          const ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
                                          return length > 0 ? std::string(target, static_cast<size_t>(length))
                                                            : std::string();
                                      });
            if (!read || read->empty()) return std::nullopt;
            const std::string_view link = *read;
            path = link.front() == '/' ? joined(places_.systemRoot, link)
                                       : normalizedPath(std::string(parentPath(path)) + "/" + std::string(link));
        }
        return std::nullopt;
    }

    // The installed size of what an entry owned by `entryOwner` runs: its package, the program's package, and the
    // packages these depend on that were built from the same sources (an editor's runtime files), each counted once.
    int64_t packagedBytes(const std::string& entryOwner, const std::optional<std::string>& program) const {
        auto sourceOf = [](const std::string& name, const DpkgPackage& package) {
            return package.source.empty() ? name : package.source;
        };
        std::vector<std::string> queue{entryOwner};
        if (program && *program != entryOwner) queue.push_back(*program);
        std::unordered_set<std::string> sources, seen(queue.begin(), queue.end());
        for (const std::string& name : queue)
            if (auto package = queries_.dpkgPackage(name)) sources.insert(sourceOf(name, *package));
        int64_t bytes = 0;
        for (size_t next = 0; next < queue.size() && next < 64; ++next) {
            const auto package = queries_.dpkgPackage(queue[next]);
            if (!package) continue;
            bytes = saturatingAdd(bytes, package->installedBytes);
            for (const std::string& dependency : package->depends) {
                if (seen.count(dependency)) continue;
                const auto other = queries_.dpkgPackage(dependency);
                if (!other || !sources.count(sourceOf(dependency, *other))) continue;
                seen.insert(dependency);
                queue.push_back(dependency);
            }
        }
        return bytes;
    }

    // ---- Phase 2: support entries
    struct Measured {
        SupportItem item;
        int exactOwners = 0;
    };

    void findSupport() {
        for (const SupportLocation& location : places_.support) {
            if (control_.cancelled()) {
                issue(kCanceled);
                return;
            }
            struct Listing {
                bool there = false;
                std::optional<std::vector<std::string>> names;
            };
            const auto listing = onMount(location.path, [](const std::string& at) {
                Listing listed;
                struct stat info {};
                listed.there = ::lstat(at.c_str(), &info) == 0;
                if (listed.there) listed.names = listFolder(at);
                return listed;
            });
            if (!listing || !listing->there) continue;
            if (!listing->names) {
                issue("Could not inspect support location: " + location.path);
                continue;
            }
            for (const std::string& name : *listing->names) {
                if (control_.cancelled()) break;
                if (places_.own.isOwn(childPath(location.path, name)) ||
                    places_.own.holdsOwn(childPath(location.path, name)))
                    continue; // Vellumin's own settings, support folder and caches belong to no other application
                EntryName entry(name);
                int exact = 0;
                bool claimed = false;
                for (const Claimant& claimant : claimants_) {
                    const ApplicationScanner::Claim how = claimant.claim(entry);
                    if (how == ApplicationScanner::Claim::exact) ++exact;
                    claimed = claimed || how != ApplicationScanner::Claim::none;
                }
                if (!claimed) {
                    if (quietlyClaimed(entry) || !ApplicationScanner::isLeftoverCandidate(name)) continue;
                }
                report("Measuring " + name);
                const std::string path = childPath(location.path, name);
                const std::optional<std::pair<int64_t, bool>> measured = measure(path);
                const auto [bytes, complete] = measured.value_or(std::pair<int64_t, bool>(0, false));
                if (!complete && measured) issue("Footprint unavailable or partial: " + path);
                const char* confidence = isShared(location.kind) ? kSharedSystem
                                         : exact == 1          ? kExactIdentifier
                                                               : kReviewOwnership;
                all_.push_back({path, bytes, location.kind, confidence, complete});
                names_.push_back(std::move(entry));
            }
        }
    }

    bool quietlyClaimed(const EntryName& entry) const {
        return std::any_of(quietClaimants_.begin(), quietClaimants_.end(), [&](const Claimant& claimant) {
            return claimant.claim(entry) != ApplicationScanner::Claim::none;
        });
    }

    // ---- Phase 3: applications with their support entries
    std::vector<InstalledApplication> assemble(std::vector<InstalledApplication> found) {
        std::vector<InstalledApplication> apps;
        for (size_t i = 0; i < found.size(); ++i) {
            if (control_.cancelled()) break;
            InstalledApplication app = std::move(found[i]);
            report("Measuring " + app.name);
            for (size_t e = 0; e < all_.size(); ++e) {
                const auto how = claimants_[i].claim(names_[e]);
                if (how == ApplicationScanner::Claim::none) continue;
                SupportItem item = all_[e];
                if (item.confidence == kExactIdentifier &&
                    (how != ApplicationScanner::Claim::exact || partial_ || !item.measured ||
                     claimedByAnother(i, names_[e])))
                    item.confidence = kReviewOwnership;
                claimed_.insert(item.path);
                app.support.push_back(std::move(item));
            }
            measureApplication(app);
            std::sort(app.support.begin(), app.support.end(), [](const SupportItem& a, const SupportItem& b) {
                return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
            });
            apps.push_back(std::move(app));
        }
        return apps;
    }

    // Whether any other application, shown or not, claims the name in any way: an entry is removed with an
    // application only when nothing else could be using it.
    bool claimedByAnother(size_t self, const EntryName& entry) const {
        for (size_t j = 0; j < claimants_.size(); ++j)
            if (j != self && claimants_[j].claim(entry) != ApplicationScanner::Claim::none) return true;
        return quietlyClaimed(entry);
    }

    void measureApplication(InstalledApplication& app) {
        if (const auto packaged = packagedBytes_.find(app.path); packaged != packagedBytes_.end()) {
            app.bytes = packaged->second;
            return;
        }
        std::vector<std::string> parts = app.installPaths;
        if (parts.empty()) {
            parts.push_back(app.path);
            if (const auto deployed = deployment_.find(app.path); deployed != deployment_.end())
                parts.push_back(deployed->second);
            else if (app.origin == AppOrigin::snap && !app.package.empty())
                for (std::string& file : snapFiles(app.package)) parts.push_back(std::move(file));
        }
        app.bytes = 0;
        app.installBytes.clear();
        for (const std::string& part : parts) {
            const std::optional<std::pair<int64_t, bool>> measured = measure(part);
            if (!measured) { // on a mount that does not answer: passed over with its note, not a gap in the inventory
                app.measured = false;
                if (!app.installPaths.empty()) app.installBytes.push_back(0);
                continue;
            }
            const auto [bytes, complete] = *measured;
            app.bytes = saturatingAdd(app.bytes, bytes);
            if (!app.installPaths.empty()) app.installBytes.push_back(bytes);
            if (!complete) {
                app.measured = false;
                issue("Footprint unavailable or partial: " + part);
            }
        }
    }

    // The downloaded revisions of a snap: <root>/var/lib/snapd/snaps/<name>_<revision>.snap.
    std::vector<std::string> snapFiles(const std::string& snap) {
        std::vector<std::string> files;
        const std::string folder = joined(places_.systemRoot, "/var/lib/snapd/snaps");
        const auto names = onMount(folder, [](const std::string& at) { return listFolder(at); });
        if (names && *names)
            for (const std::string& name : **names)
                if (name.starts_with(snap + "_") && name.ends_with(".snap")) files.push_back(childPath(folder, name));
        return files;
    }

    // ---- Phase 4: orphans
    std::vector<SupportItem> orphans() {
        std::vector<SupportItem> out;
        if (partial_) return out;
        for (const SupportItem& item : all_) {
            if (control_.cancelled()) break;
            if (!item.measured || claimed_.count(item.path) || item.bytes <= 0 || item.kind == "Shared Container" ||
                item.name().starts_with("com.apple."))
                continue;
            out.push_back(item);
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
        return out;
    }

    const ScanControl& control_;
    const std::function<void(const std::string&)>& progress_;
    const AppScanPlaces& places_;
    const PackageQueries& queries_;
    std::vector<Found> found_;
    std::unordered_set<std::string> seen_;
    MountMap mounts_ = MountMap::current();
    std::set<std::string> toldMounts_;
    std::vector<InstalledApplication> quiet_;
    std::unordered_map<std::string, int64_t> packagedBytes_;
    std::unordered_map<std::string, std::string> deployment_;
    std::vector<Claimant> claimants_, quietClaimants_;
    std::vector<SupportItem> all_;
    std::vector<EntryName> names_; // the names of all_, prepared
    std::unordered_set<std::string> claimed_;
    std::vector<std::string> issues_, notes_;
    bool partial_ = false;
};

} // namespace

// ---- Records

std::string_view SupportItem::name() const noexcept { return lastPathComponent(path); }

std::string SupportItem::sizeDescription() const { return measured ? formatBytes(bytes) : kUnavailablePartial; }

int64_t InstalledApplication::total() const noexcept {
    int64_t sum = bytes;
    for (const SupportItem& item : support) sum = saturatingAdd(sum, item.bytes);
    return sum;
}

std::string InstalledApplication::sizeDescription() const {
    const bool complete =
        measured && std::all_of(support.begin(), support.end(), [](const SupportItem& item) { return item.measured; });
    if (complete) return formatBytes(total());
    return "At least " + formatBytes(total()) + " \u00B7 partial";
}

std::string InstalledApplication::removalHint() const {
    if (!system) return {};
    switch (origin) {
    case AppOrigin::flatpakSystem:
        return "Installed with Flatpak for all users. Remove it in your software manager or with \u201Cflatpak "
               "uninstall --system " + package + "\u201D.";
    case AppOrigin::snap:
        return "Installed as a snap. Remove it in your software manager or with \u201Csnap remove " + package +
               "\u201D.";
    default:
        if (!package.empty())
            return "Installed by the package \u201C" + package +
                   "\u201D. Remove it in your software manager or with \u201Csudo apt remove " + package + "\u201D.";
        return "Installed for all users outside a package manager. Remove it the way it was installed.";
    }
}

AppInventory AppInventory::removing(const RemovedPaths& removed) const {
    if (removed.isEmpty()) return *this;
    AppInventory out;
    std::vector<SupportItem> freed;
    for (const InstalledApplication& app : apps) {
        InstalledApplication kept = app;
        kept.support.clear();
        for (const SupportItem& item : app.support)
            if (!removed.covers(item.path)) kept.support.push_back(item);
        if (removed.covers(app.path)) {
            freed.insert(freed.end(), kept.support.begin(), kept.support.end());
            continue;
        }
        out.apps.push_back(std::move(kept));
    }
    std::unordered_set<std::string> supportPaths;
    for (const InstalledApplication& app : out.apps)
        for (const SupportItem& item : app.support) supportPaths.insert(item.path);
    std::unordered_set<std::string> orphanPaths;
    for (const SupportItem& item : orphans)
        if (!removed.covers(item.path)) {
            out.orphans.push_back(item);
            orphanPaths.insert(item.path);
        }
    for (const SupportItem& item : freed) {
        if (partial || !item.measured || item.bytes <= 0 || item.kind == "Shared Container" ||
            item.kind.ends_with("(System)") || item.name().starts_with("com.apple.") || supportPaths.count(item.path) ||
            !orphanPaths.insert(item.path).second)
            continue;
        out.orphans.push_back(item);
    }
    std::stable_sort(out.apps.begin(), out.apps.end(), [](const auto& a, const auto& b) { return a.total() > b.total(); });
    std::stable_sort(out.orphans.begin(), out.orphans.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    out.issues = issues;
    out.partial = partial;
    return out;
}

// ---- Rules

namespace ApplicationScanner {

std::unordered_set<std::string> exactNames(const std::string& bundleID) {
    return {bundleID, bundleID + ".desktop", bundleID + ".conf", bundleID + ".json"};
}

bool familyMatch(std::string_view name, std::string_view bundleID) {
    const std::string id = asciiLowered(bundleID);
    const std::string lowered = asciiLowered(name);
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= id.size()) {
        size_t dot = id.find('.', start);
        if (dot == std::string::npos) dot = id.size();
        if (dot > start) parts.push_back(std::string_view(id).substr(start, dot - start));
        start = dot + 1;
    }
    if (parts.size() < 3 || parts.back().size() < 4) return false;
    if (!lowered.starts_with(id)) return false;
    for (const std::string& exact : exactNames(id))
        if (lowered == asciiLowered(exact)) return false;
    return true;
}

Claim claim(const InstalledApplication& app, std::string_view name) { return Claimant(app).claim(EntryName(name)); }

bool isLeftoverCandidate(std::string_view name) {
    return (name.starts_with("com.") || name.starts_with("io.") || name.starts_with("org.")) &&
           !name.starts_with("com.apple.");
}

std::pair<int64_t, bool> measureStatus(const std::string& path, const ScanControl& control) {
    if (!FileStamp::read(path)) return {0, false};
    if (control.cancelled()) return {0, false};
    const ItemSize size = measureReclaimable(path, control);
    if (size.unreadable != 0) return {size.allocated, false};
    return {size.allocated, !control.cancelled()};
}

AppScanPlaces standardPlaces(const std::string& systemRoot, const PlaceTable& table,
                             const std::vector<std::string>& extra, const std::vector<std::string>& searchPath) {
    using Kind = AppRoot::Kind;
    const std::string& home = table.home;
    AppScanPlaces places;
    places.systemRoot = systemRoot;
    places.home = home;
    places.dataHome = table.dataHome;
    // In the order of precedence of desktop-file ids: the user's own entries hide the system's.
    places.roots = {
        {table.dataHome + "/applications", Kind::local, true},
        {table.dataHome + "/flatpak/exports/share/applications", Kind::flatpakUser, true},
        {joined(systemRoot, "/var/lib/flatpak/exports/share/applications"), Kind::flatpakSystem, true},
        {joined(systemRoot, "/usr/local/share/applications"), Kind::system, true},
        {joined(systemRoot, "/usr/share/applications"), Kind::system, false},
        {joined(systemRoot, "/var/lib/snapd/desktop/applications"), Kind::snap, true},
        {home + "/Applications", Kind::appImages, true},
    };
    for (const std::string& folder : extra) places.roots.push_back({folder, Kind::extra, false});
    // Leftovers are moved out of these folders. The session follows a config or data home into the home itself or a
    // folder holding the user's own folders; there a folder of an application's name may be the user's, so the default
    // folder is searched instead. A cache or state home that holds more than caches or state is not searched.
    const auto leftovers = [&](const std::string& folder, const char* fallback) {
        return PlaceTable::unsuitableBaseFolder(folder, home, table.userFolders) ? resolvedRoot(childPath(home, fallback))
                                                                                 : folder;
    };
    places.support.push_back({leftovers(table.dataHome, ".local/share"), "Support"});
    if (table.cacheHomeCleaned) places.support.push_back({table.cacheHome, "Cache"});
    places.support.push_back({leftovers(table.configHome, ".config"), "Preferences"});
    if (table.stateHomeCleaned) places.support.push_back({table.stateHome, "Saved State"});
    places.support.push_back({home + "/.var/app", "Container"});
    places.support.push_back({home + "/snap", "Shared Container"});
    // The autostart folder of every config home the session reads.
    const std::vector<std::string> configHomes =
        table.configHomes.empty() ? std::vector{table.configHome} : table.configHomes;
    for (const std::string& config : configHomes) places.support.push_back({config + "/autostart", "Launch Agent"});
    places.support.push_back({joined(systemRoot, "/etc"), "Preferences (System)"});
    places.own = OwnFiles::forPlaces(table);
    for (const std::string& folder : searchPath) {
        if (folder.empty() || folder.front() != '/') continue;
        const bool own = folder == home || folder.starts_with(home + "/");
        places.searchPath.push_back(own ? folder : joined(systemRoot, folder));
    }
    return places;
}

AppInventory scan(const ScanControl& control, const std::function<void(const std::string&)>& progress,
                  const AppScanPlaces& places, const PackageQueries& queries) {
    return Scan(control, progress, places, queries).run();
}

} // namespace ApplicationScanner

} // namespace corvand
