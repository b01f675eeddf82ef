#include "monitor/MountedVolumes.h"

#include <algorithm>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include <sys/statvfs.h>

#include <filewalk/thread.h>

#include "common/Paths.h"
#include "monitor/ProcText.h"
#include "scan/MountTable.h"

namespace corvand {
namespace {

bool userDriveMount(std::string_view mountPoint) {
    for (std::string_view prefix : {"/media/", "/run/media/", "/mnt/"})
        if (mountPoint.starts_with(prefix)) return true;
    return false;
}

bool networkFileSystem(std::string_view fs) {
    return fs.starts_with("nfs") || fs.starts_with("cifs") || fs.starts_with("smb") || fs == "fuse.sshfs" ||
           fs == "9p" || fs == "ceph" || fs == "afs";
}

struct Pending {
    std::chrono::steady_clock::time_point started;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int result = -1;
    bool refused = false; // no thread could start to ask: never registered, never finished
    struct statvfs figures{};
};

// The statvfs calls that have not returned yet, by mount point. Process-wide: a call stuck in the kernel outlives
// any one listing, and two listings at once (the monitor's and the store's) share one call.
std::mutex inFlightLock;
std::map<std::string, std::shared_ptr<Pending>> inFlight;

// statvfs on a helper thread, or the call already running for `path`; nothing when that call has been running for
// longer than `limit` (it is stuck, and waiting again would only cost the limit once more). A call whose thread the
// system refused comes back marked `refused` and is not kept, so the next listing asks again.
std::shared_ptr<Pending> startStatfs(const std::string& path, const std::function<int(const char*, struct statvfs*)>& call,
                                     std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard registry(inFlightLock);
    if (auto running = inFlight.find(path); running != inFlight.end())
        return now - running->second->started > limit ? nullptr : running->second;
    auto pending = std::make_shared<Pending>();
    pending->started = now;
    try {
        // The registry stays locked until the thread has started, so its own removal of the entry comes after this.
        startThread([pending, path, call] {
            struct statvfs figures{};
            const int result = call(path.c_str(), &figures);
            {
                std::lock_guard done(inFlightLock);
                inFlight.erase(path);
            }
            std::lock_guard guard(pending->lock);
            pending->figures = figures;
            pending->result = result;
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const ThreadRefused&) {
        pending->refused = true;
        return pending;
    }
    inFlight.emplace(path, pending);
    return pending;
}

// Whether the call answered by `deadline`.
bool awaitStatfs(Pending& pending, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock wait(pending.lock);
    return pending.done.wait_until(wait, deadline, [&] { return pending.finished; });
}

std::string volumeName(const std::string& mountPoint) {
    return mountPoint == "/" ? "Computer" : std::string(lastPathComponent(mountPoint));
}

} // namespace

VolumeInfo volumeFromFigures(const std::string& mountPoint, const struct statvfs& s) {
    VolumeInfo v;
    v.path = mountPoint;
    v.name = volumeName(mountPoint);
    const auto unit = static_cast<int64_t>(s.f_frsize ? s.f_frsize : s.f_bsize);
    const auto blocks = [unit](fsblkcnt_t count) {
        int64_t bytes = 0;
        if (__builtin_mul_overflow(count, unit, &bytes)) return INT64_MAX;
        return bytes;
    };
    v.total = blocks(s.f_blocks);
    v.free = std::min(v.total, blocks(std::min(s.f_bavail, s.f_bfree)));
    v.physicalFree = std::min(v.total, blocks(s.f_bfree));
    v.reserved = v.physicalFree - v.free;
    v.readOnly = (s.f_flag & ST_RDONLY) != 0;
    return v;
}

int64_t usedBytes(const VolumeInfo& v) noexcept {
    return std::clamp<int64_t>(v.total - v.free - v.reserved, 0, std::max<int64_t>(v.total, 0));
}

namespace {
// Of the space that is either used or available (root's reserve is neither), the share `part` takes.
double shareOfUsable(double part, const VolumeInfo& v) noexcept {
    const double whole = static_cast<double>(usedBytes(v)) + static_cast<double>(std::max<int64_t>(v.free, 0));
    if (whole < 1) return 0;
    return std::clamp(part / whole, 0.0, 1.0);
}
} // namespace

double usedShare(const VolumeInfo& v) noexcept { return shareOfUsable(static_cast<double>(usedBytes(v)), v); }

double availableShare(const VolumeInfo& v) noexcept {
    return shareOfUsable(static_cast<double>(std::max<int64_t>(v.free, 0)), v);
}

std::vector<VolumeInfo> mountedVolumes(const VolumeSource& source) {
    std::vector<VolumeInfo> volumes;
    const auto text = readSmallFile(source.mountinfo, 4 << 20);
    if (!text) return volumes;
    std::function<int(const char*, struct statvfs*)> call = source.statfs;
    if (!call) call = [](const char* path, struct statvfs* figures) { return ::statvfs(path, figures); };
    // The mounts to ask, one a file system: btrfs subvolumes and bind mounts share the device of their file system.
    std::vector<const MountInfo*> chosen;
    std::map<uint64_t, size_t> byDevice;
    std::set<std::string> points;
    const MountTable table = MountTable::parse(*text);
    for (const MountInfo& m : table.mounts()) {
        const MountKind kind = MountTable::kindOf(m.fileSystem);
        const bool disk = kind == MountKind::localDisk;
        const bool userDrive = kind == MountKind::other && userDriveMount(m.mountPoint) && !networkFileSystem(m.fileSystem);
        if ((!disk && !userDrive) || !points.insert(m.mountPoint).second) continue;
        const auto [slot, fresh] = byDevice.try_emplace(m.device, chosen.size());
        if (fresh) chosen.push_back(&m);
        else if (m.mountPoint == "/") chosen[slot->second] = &m; // the startup volume is known by its mount point
    }
    // Every mount is asked at once and waited for against one deadline, so the listing takes at most about the
    // limit however many mounts hang.
    std::vector<std::shared_ptr<Pending>> calls;
    calls.reserve(chosen.size());
    for (const MountInfo* m : chosen) calls.push_back(startStatfs(m->mountPoint, call, source.limit));
    const auto deadline = std::chrono::steady_clock::now() + source.limit;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const std::string& mountPoint = chosen[i]->mountPoint;
        const bool refused = calls[i] && calls[i]->refused;
        if (refused || !calls[i] || !awaitStatfs(*calls[i], deadline)) {
            VolumeInfo unavailable;
            unavailable.path = mountPoint;
            unavailable.name = volumeName(mountPoint);
            unavailable.available = false;
            unavailable.note = refused ? corvand_thread_refused_text : kNotAnswering;
            volumes.push_back(std::move(unavailable));
            continue;
        }
        std::lock_guard guard(calls[i]->lock);
        if (calls[i]->result != 0 || calls[i]->figures.f_blocks == 0) continue;
        volumes.push_back(volumeFromFigures(mountPoint, calls[i]->figures));
    }
    return volumes;
}

} // namespace corvand
