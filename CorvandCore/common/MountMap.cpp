#include "common/MountMap.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/thread.h>

#include "common/Paths.h"

namespace corvand {

namespace {

// What the process knows of one mount that may stop answering.
struct MountState {
    std::string mountPoint;
    bool silent = false;  // a bounded call or probe into it did not return in time, and no probe has since
    bool learnt = false;  // a probe or bounded call into it returned
    bool probing = false; // a probe is under way (one at a time)
    std::chrono::steady_clock::time_point probeDeadline; // of the probe under way, for a question waiting on it
};

// The verdicts of this process. Kept for its whole life (a thread stuck in the kernel may outlive everything else),
// so never destroyed.
struct Registry {
    std::mutex mutex;
    std::condition_variable answered; // a probe or bounded call returned
    std::map<std::string, MountState> mounts; // by key()
    std::string lastText;                     // the mountinfo text last read by current()
};

Registry& registry() {
    static Registry* const shared = new Registry;
    return *shared;
}

std::string key(const MountInfo& mount) {
    return std::to_string(mount.id) + ' ' + std::to_string(mount.device) + ' ' + mount.fileSystem + ' ' +
           mount.mountPoint;
}

// A removable drive's file system may be of a kind the computer's own disks use; it can still go away with its drive.
bool mayStopAnswering(const MountInfo& mount) {
    return !MountTable::answersAlways(mount.fileSystem) || mount.removable;
}

// Starts a probe of `mount` unless one is under way: its mount point is listed (opened and its first entry read) on
// a thread of its own; when that returns, the mount answers again. Called with the registry locked. False when no
// thread could start.
bool startProbe(MountState& state, const MountInfo& mount, std::chrono::milliseconds limit) {
    if (state.probing) return true;
    try {
        startThread([name = key(mount), point = mount.mountPoint] {
            if (DIR* folder = ::opendir(point.c_str())) {
                (void)::readdir(folder);
                ::closedir(folder);
            }
            Registry& own = registry();
            const std::lock_guard done(own.mutex);
            if (const auto found = own.mounts.find(name); found != own.mounts.end()) {
                found->second.probing = false;
                found->second.silent = false;
                found->second.learnt = true;
            }
            own.answered.notify_all();
        }).detach();
    } catch (const std::exception&) {
        return false;
    }
    state.probing = true;
    state.probeDeadline = std::chrono::steady_clock::now() + limit;
    return true;
}

std::vector<std::string> componentsOf(std::string_view path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

} // namespace

MountMap::MountMap(std::shared_ptr<const MountTable> table, std::chrono::milliseconds probeLimit)
    : table_(table ? std::move(table) : std::make_shared<const MountTable>()), limit_(probeLimit) {}

MountMap MountMap::current() {
    std::string text;
    if (std::ifstream in("/proc/self/mountinfo"); in)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto table = std::make_shared<const MountTable>(MountTable::parse(text));
    Registry& shared = registry();
    const std::lock_guard lock(shared.mutex);
    if (text != shared.lastText) {
        shared.lastText = text;
        std::set<std::string> listed;
        for (const MountInfo& mount : table->mounts()) listed.insert(key(mount));
        // A probe under way finds its mount gone and leaves it so.
        std::erase_if(shared.mounts, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
    return MountMap(std::move(table));
}

bool MountMap::answers(const MountInfo& mount) const {
    if (!mayStopAnswering(mount)) return true;
    Registry& shared = registry();
    std::unique_lock lock(shared.mutex);
    MountState& state = shared.mounts[key(mount)];
    if (state.silent) {
        startProbe(state, mount, limit_);
        return false;
    }
    if (state.learnt) return true;
    // Never asked: the first probe decides, waited for at most the limit.
    if (!startProbe(state, mount, limit_)) return false;
    const std::string name = key(mount);
    const auto deadline = state.probeDeadline;
    const bool returned = shared.answered.wait_until(lock, deadline, [&] {
        const auto found = shared.mounts.find(name);
        return found == shared.mounts.end() || found->second.learnt || found->second.silent;
    });
    const auto found = shared.mounts.find(name);
    if (found == shared.mounts.end()) return false;
    if (!returned) { // the probe goes on in the background
        found->second.silent = true;
        found->second.mountPoint = mount.mountPoint;
    }
    return !found->second.silent && found->second.learnt;
}

void MountMap::markSilent(const MountInfo& mount) {
    if (!mayStopAnswering(mount)) return;
    Registry& shared = registry();
    const std::lock_guard lock(shared.mutex);
    MountState& state = shared.mounts[key(mount)];
    state.mountPoint = mount.mountPoint;
    state.silent = true;
    startProbe(state, mount, kProbeLimit);
}

bool MountMap::knownSilent(const MountInfo& mount) {
    if (!mayStopAnswering(mount)) return false;
    Registry& shared = registry();
    const std::lock_guard lock(shared.mutex);
    const auto found = shared.mounts.find(key(mount));
    return found != shared.mounts.end() && found->second.silent;
}

std::vector<std::string> MountMap::silentMountPoints() {
    Registry& shared = registry();
    const std::lock_guard lock(shared.mutex);
    std::vector<std::string> points;
    for (const auto& [name, state] : shared.mounts)
        if (state.silent && !state.mountPoint.empty()) points.push_back(state.mountPoint);
    std::sort(points.begin(), points.end());
    return points;
}

bool MountMap::runWithin(const MountInfo& mount, std::function<void()> run) const {
    if (!answers(mount)) return false;
    struct Call {
        bool done = false;
    };
    auto call = std::make_shared<Call>();
    try {
        startThread([call, run = std::move(run)] {
            run();
            Registry& own = registry();
            const std::lock_guard done(own.mutex);
            call->done = true;
            own.answered.notify_all();
        }).detach();
    } catch (const std::exception&) {
        return false;
    }
    Registry& shared = registry();
    std::unique_lock lock(shared.mutex);
    if (shared.answered.wait_for(lock, limit_, [&] { return call->done; })) return true;
    lock.unlock();
    markSilent(mount);
    return false;
}

const MountInfo* MountMap::silentHolderOf(std::string_view path) const {
    const MountInfo* holder = holderOf(path);
    return holder && !answers(*holder) ? holder : nullptr;
}

MountMap::Resolved MountMap::resolve(std::string_view path, Follow follow) const {
    const std::string whole = normalizedPath(path);
    if (whole.empty() || whole.front() != '/') return {whole, nullptr};
    if (const MountInfo* silent = silentHolderOf("/")) return {whole, silent};
    // What is left to follow, the next component last.
    std::vector<std::string> rest = componentsOf(whole);
    std::reverse(rest.begin(), rest.end());
    std::string done = "/";
    int links = 0;
    const MountInfo* crossed = nullptr; // the first mount on the way that may stop answering
    const auto silentAt = [&](const std::string& reached, const MountInfo* silent) {
        std::string spelt = reached;
        for (auto part = rest.rbegin(); part != rest.rend(); ++part) spelt = childPath(spelt, *part);
        return Resolved{normalizedPath(spelt), silent};
    };
    while (!rest.empty()) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            done = std::string(parentPath(done));
            continue;
        }
        const std::string next = childPath(done, name);
        const MountInfo* holder = holderOf(next);
        if (holder && mayStopAnswering(*holder)) {
            if (follow == Follow::untilShare) {
                Resolved reached = silentAt(next, nullptr);
                reached.share = holder;
                return reached;
            }
            if (!crossed) crossed = holder;
        }
        struct Looked {
            bool exists = false;
            std::optional<std::string> link; // the link's text when `next` is a link that could be read
        };
        const auto look = [next] {
            Looked looked;
            struct stat status {};
            if (::lstat(next.c_str(), &status) != 0) return looked;
            looked.exists = true;
            if (S_ISLNK(status.st_mode)) {
                char target[PATH_MAX];
                const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
                looked.link = n > 0 && static_cast<size_t>(n) < sizeof target
                                  ? std::string(target, static_cast<size_t>(n))
                                  : std::string();
            }
            return looked;
        };
        std::optional<Looked> looked = holder ? within(*holder, look) : look();
        if (!looked) return silentAt(next, holder);
        if (!looked->exists) break; // the rest does not exist: resolvedRoot keeps it as spelt
        if (looked->link) {
            if (looked->link->empty() || ++links > 40) break;
            const std::string_view text = *looked->link;
            if (text.front() == '/') done = "/";
            std::vector<std::string> hop = componentsOf(text);
            rest.insert(rest.end(), hop.rbegin(), hop.rend());
            continue;
        }
        done = next;
    }
    // Every component on the way answered: the system resolves the path as it always does, bounded when the way
    // crosses a mount that may stop answering.
    if (!crossed) return {resolvedRoot(whole), nullptr};
    std::optional<std::string> system = within(*crossed, [whole] { return resolvedRoot(whole); });
    if (!system) return {whole, crossed};
    return {std::move(*system), nullptr};
}

std::string MountMap::nameOf(const MountInfo& mount) {
    return std::string(lastPathComponent(mount.mountPoint));
}

std::string MountMap::passedOverText(std::string_view what, const MountInfo& mount) {
    return std::string(what) + " on \u201c" + nameOf(mount) + "\u201d weren\u2019t checked: it isn\u2019t responding.";
}

void MountMap::notePassedOver(std::vector<std::string>& notes, std::string_view what, const MountInfo& mount) {
    std::string note = passedOverText(what, mount);
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
}

} // namespace corvand
