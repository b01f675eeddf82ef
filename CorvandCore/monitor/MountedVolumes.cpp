#include "monitor/MountedVolumes.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <sys/statvfs.h>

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

// Mount points whose statvfs call has not returned yet. Process-wide: a call stuck in the kernel outlives any one
// listing.
std::mutex stuckLock;
std::set<std::string> stuck;

struct Pending {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int result = -1;
    struct statvfs figures{};
};

// statvfs on a helper thread, waited for until `deadline`. False when it failed, timed out or is still stuck.
bool timedStatfs(const std::string& path, const std::function<int(const char*, struct statvfs*)>& call,
                 std::chrono::steady_clock::time_point deadline, struct statvfs& out) {
    {
        std::lock_guard guard(stuckLock);
        if (stuck.contains(path)) return false;
        stuck.insert(path);
    }
    auto pending = std::make_shared<Pending>();
    std::thread([pending, path, call] {
        struct statvfs figures{};
        const int result = call(path.c_str(), &figures);
        {
            std::lock_guard guard(stuckLock);
            stuck.erase(path);
        }
        std::lock_guard guard(pending->lock);
        pending->figures = figures;
        pending->result = result;
        pending->finished = true;
        pending->done.notify_all();
    }).detach();
    std::unique_lock wait(pending->lock);
    if (!pending->done.wait_until(wait, deadline, [&] { return pending->finished; })) return false;
    out = pending->figures;
    return pending->result == 0;
}

} // namespace

VolumeInfo volumeFromFigures(const std::string& mountPoint, const struct statvfs& s) {
    VolumeInfo v;
    v.path = mountPoint;
    v.name = mountPoint == "/" ? "Computer" : std::string(lastPathComponent(mountPoint));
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
    std::set<std::string> seen;
    const MountTable table = MountTable::parse(*text);
    for (const MountInfo& m : table.mounts()) {
        const MountKind kind = MountTable::kindOf(m.fileSystem);
        const bool disk = kind == MountKind::localDisk;
        const bool userDrive = kind == MountKind::other && userDriveMount(m.mountPoint) && !networkFileSystem(m.fileSystem);
        if ((!disk && !userDrive) || !seen.insert(m.mountPoint).second) continue;
        struct statvfs s{};
        const bool answered = disk ? call(m.mountPoint.c_str(), &s) == 0 : timedStatfs(m.mountPoint, call, std::chrono::steady_clock::now() + source.limit, s);
        if (!answered || s.f_blocks == 0) continue;
        volumes.push_back(volumeFromFigures(m.mountPoint, s));
    }
    return volumes;
}

} // namespace corvand
