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

#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/thread.h>

#include "common/Paths.h"

namespace corvand {

namespace {

// One mount's probe: started once, done when its stat returned (whatever it answered).
struct Probe {
    std::chrono::steady_clock::time_point deadline;
    bool done = false;
};

// The verdicts of this process. Kept for its whole life (a probe thread stuck in the kernel may outlive everything
// else), so never destroyed.
struct Registry {
    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::string, std::shared_ptr<Probe>> probes; // by key()
    std::string lastText;                                 // the mountinfo text last read by current()
};

Registry& registry() {
    static Registry* const shared = new Registry;
    return *shared;
}

std::string key(const MountInfo& mount) {
    return std::to_string(mount.id) + ' ' + std::to_string(mount.device) + ' ' + mount.fileSystem + ' ' +
           mount.mountPoint;
}

bool probeNeeded(const MountInfo& mount) { return !MountTable::answersAlways(mount.fileSystem); }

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
        std::erase_if(shared.probes, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
    return MountMap(std::move(table));
}

bool MountMap::answers(const MountInfo& mount) const {
    if (!probeNeeded(mount)) return true;
    Registry& shared = registry();
    std::unique_lock lock(shared.mutex);
    std::shared_ptr<Probe>& slot = shared.probes[key(mount)];
    if (!slot) {
        auto probe = std::make_shared<Probe>();
        probe->deadline = std::chrono::steady_clock::now() + limit_;
        try {
            startThread([probe, point = mount.mountPoint] {
                struct stat status {};
                (void)::stat(point.c_str(), &status);
                Registry& own = registry();
                const std::lock_guard done(own.mutex);
                probe->done = true;
                own.answered.notify_all();
            }).detach();
        } catch (const std::exception&) {
            shared.probes.erase(key(mount));
            return false;
        }
        slot = probe;
    }
    const std::shared_ptr<Probe> probe = slot;
    shared.answered.wait_until(lock, probe->deadline, [&] { return probe->done; });
    return probe->done;
}

const MountInfo* MountMap::silentHolderOf(std::string_view path) const {
    const MountInfo* holder = holderOf(path);
    return holder && !answers(*holder) ? holder : nullptr;
}

MountMap::Resolved MountMap::resolve(std::string_view path) const {
    const std::string whole = normalizedPath(path);
    if (whole.empty() || whole.front() != '/') return {whole, nullptr};
    if (const MountInfo* silent = silentHolderOf("/")) return {whole, silent};
    // What is left to follow, the next component last.
    std::vector<std::string> rest = componentsOf(whole);
    std::reverse(rest.begin(), rest.end());
    std::string done = "/";
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            done = std::string(parentPath(done));
            continue;
        }
        const std::string next = childPath(done, name);
        if (const MountInfo* silent = silentHolderOf(next)) {
            std::string reached = next;
            for (auto part = rest.rbegin(); part != rest.rend(); ++part) reached = childPath(reached, *part);
            return {normalizedPath(reached), silent};
        }
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) break; // the rest does not exist: resolvedRoot keeps it as spelt
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
            if (n <= 0 || static_cast<size_t>(n) >= sizeof target || ++links > 40) break;
            const std::string_view text(target, static_cast<size_t>(n));
            if (text.front() == '/') done = "/";
            std::vector<std::string> hop = componentsOf(text);
            rest.insert(rest.end(), hop.rbegin(), hop.rend());
            continue;
        }
        done = next;
    }
    // Every component on the way is on a mount that answers: the system resolves it as it always does.
    return {resolvedRoot(whole), nullptr};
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
