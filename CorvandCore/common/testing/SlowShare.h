#pragma once
// A share over a network, for tests: a real FUSE mount of a folder whose daemon (a thread of the test's own) answers
// each request after a delay, and which can stop answering while the program runs and answer again later.
//
// The daemon speaks the kernel's FUSE protocol itself: it serves a real folder node by node, and tells the kernel to
// keep nothing (no entry or attribute is cached), so every look-up, status, read and write of the share is a request
// that waits its delay, as over a network, and waits without end while the share does not answer. Besides reading, it
// serves the few requests that put a file in place whole (create, write, set the mode or size, flush, fsync, rename
// and unlink), each against the backing folder; nothing else is written (no folders, links or extended attributes).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvand::testing {

// A FUSE share of the folder `backing`, mounted at `point` with type `type`, whose daemon answers each request after
// `delay`, one request at a time, until it is told to stop answering (a laptop leaving the network), and
// again when told to answer. Only inside the test's own namespace; unmounted when it goes, which ends every request
// still waiting in it.
class SlowShare {
public:
    SlowShare(std::filesystem::path backing, const std::filesystem::path& point, std::chrono::microseconds delay,
              const std::string& type = "fuse.slow")
        : backing_(std::move(backing)), point_(point), delay_(delay.count()) {
        std::filesystem::create_directories(point);
        device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (device_ < 0) return;
        const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=0,group_id=0";
        paths_.push_back("");      // node 0: none
        paths_.push_back("");      // node 1: the root
        mounted_ = mount("slow", point.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (mounted_) serving_ = std::thread([this] { serve(); });
    }
    ~SlowShare() {
        if (mounted_) umount2(point_.c_str(), MNT_DETACH);
        stop_ = true;
        if (serving_.joinable()) serving_.join();
        if (device_ >= 0) close(device_);
    }
    SlowShare(const SlowShare&) = delete;
    SlowShare& operator=(const SlowShare&) = delete;

    bool mounted() const noexcept { return mounted_; }
    // From now on each request waits `delay` before its answer.
    void setDelay(std::chrono::microseconds delay) noexcept { delay_ = delay.count(); }
    // Requests answered so far.
    long answered() const noexcept { return answered_.load(); }
    // From its return on, no request is answered: each waits in the kernel, as over a network that went away, until
    // answerAgain() (or the share goes).
    void stopAnswering() {
        const std::lock_guard lock(servingMutex_);
        silent_ = true;
    }
    // The requests that waited are answered, in order, and so is every later one.
    void answerAgain() {
        const std::lock_guard lock(servingMutex_);
        silent_ = false;
    }

private:
    std::string pathOf(uint64_t node) const { return backing_.string() + paths_[node]; }

    uint64_t nodeFor(const std::string& relative) {
        if (relative.empty()) return FUSE_ROOT_ID;
        const auto [at, added] = nodes_.try_emplace(relative, paths_.size());
        if (added) paths_.push_back(relative);
        return at->second;
    }

    // The relative path `from` (and everything below it) is now `to`; a node that stood at `to` is gone.
    void moved(const std::string& from, const std::string& to) {
        forgotten(to);
        std::vector<std::pair<std::string, uint64_t>> renamed;
        for (const auto& [path, node] : nodes_)
            if (path == from || path.starts_with(from + "/")) renamed.emplace_back(path, node);
        for (const auto& [path, node] : renamed) {
            nodes_.erase(path);
            paths_[node] = to + path.substr(from.size());
            nodes_[paths_[node]] = node;
        }
    }

    // The relative path `relative` names nothing any more: a node that stood there finds nothing from now on.
    void forgotten(const std::string& relative) {
        if (const auto at = nodes_.find(relative); at != nodes_.end()) {
            paths_[at->second] = "/\x01gone"; // no such folder in the backing one
            nodes_.erase(at);
        }
    }

    static void fill(fuse_attr& attr, const struct stat& s) {
        attr = {};
        attr.ino = s.st_ino;
        attr.size = static_cast<uint64_t>(s.st_size);
        attr.blocks = static_cast<uint64_t>(s.st_blocks);
        attr.atime = static_cast<uint64_t>(s.st_atim.tv_sec);
        attr.mtime = static_cast<uint64_t>(s.st_mtim.tv_sec);
        attr.ctime = static_cast<uint64_t>(s.st_ctim.tv_sec);
        attr.atimensec = static_cast<uint32_t>(s.st_atim.tv_nsec);
        attr.mtimensec = static_cast<uint32_t>(s.st_mtim.tv_nsec);
        attr.ctimensec = static_cast<uint32_t>(s.st_ctim.tv_nsec);
        attr.mode = s.st_mode;
        attr.nlink = static_cast<uint32_t>(s.st_nlink);
        attr.uid = s.st_uid;
        attr.gid = s.st_gid;
        attr.blksize = 4096;
    }

    void reply(uint64_t unique, int error, const void* body = nullptr, size_t size = 0) {
        if (const long delay = delay_.load()) std::this_thread::sleep_for(std::chrono::microseconds(delay));
        fuse_out_header header{};
        header.unique = unique;
        header.error = error;
        header.len = static_cast<uint32_t>(sizeof header + (error ? 0 : size));
        std::vector<char> out(header.len);
        std::memcpy(out.data(), &header, sizeof header);
        if (!error && size) std::memcpy(out.data() + sizeof header, body, size);
        (void)!write(device_, out.data(), out.size());
        ++answered_;
    }

    void serve() {
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
        while (!stop_) {
            // stopAnswering takes the lock: a request read before it returns is answered, none after.
            std::unique_lock lock(servingMutex_);
            if (silent_) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            pollfd ready{device_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            const ssize_t got = read(device_, buffer.data(), buffer.size());
            if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) {
                if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
                if (got < 0) return; // the connection ended
                continue;
            }
            const auto* in = reinterpret_cast<const fuse_in_header*>(buffer.data());
            handle(*in, buffer.data() + sizeof(fuse_in_header));
        }
    }

    void handle(const fuse_in_header& in, const char* body) {
        switch (in.opcode) {
        case FUSE_INIT: {
            const auto* init = reinterpret_cast<const fuse_init_in*>(body);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = std::min<uint32_t>(init->minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init->max_readahead;
            out.max_write = 1 << 16;
            out.flags = FUSE_BIG_WRITES; // a write of 64 KiB is one request, as over a network, not sixteen
            out.max_background = 1;
            out.congestion_threshold = 1;
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_LOOKUP: {
            const std::string relative = paths_[in.nodeid] + "/" + body;
            struct stat s {};
            if (lstat((backing_.string() + relative).c_str(), &s) != 0) return reply(in.unique, -errno);
            fuse_entry_out out{};
            out.nodeid = nodeFor(relative);
            fill(out.attr, s);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_GETATTR: {
            struct stat s {};
            if (lstat(pathOf(in.nodeid).c_str(), &s) != 0) return reply(in.unique, -errno);
            fuse_attr_out out{};
            fill(out.attr, s);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_READLINK: {
            char target[4096];
            const ssize_t length = readlink(pathOf(in.nodeid).c_str(), target, sizeof target);
            if (length < 0) return reply(in.unique, -errno);
            return reply(in.unique, 0, target, static_cast<size_t>(length));
        }
        case FUSE_OPEN: {
            const auto* opening = reinterpret_cast<const fuse_open_in*>(body);
            const int fd = open(pathOf(in.nodeid).c_str(), (opening->flags & O_ACCMODE) | O_CLOEXEC);
            if (fd < 0) return reply(in.unique, -errno);
            fuse_open_out out{};
            out.fh = static_cast<uint64_t>(fd);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_READ: {
            const auto* read = reinterpret_cast<const fuse_read_in*>(body);
            std::vector<char> data(read->size);
            const ssize_t got = pread(static_cast<int>(read->fh), data.data(), data.size(), static_cast<off_t>(read->offset));
            if (got < 0) return reply(in.unique, -errno);
            return reply(in.unique, 0, data.data(), static_cast<size_t>(got));
        }
        case FUSE_READDIR: {
            const auto* read = reinterpret_cast<const fuse_read_in*>(body);
            DIR* folder = opendir(pathOf(in.nodeid).c_str());
            if (!folder) return reply(in.unique, -errno);
            std::vector<char> out;
            uint64_t index = 0;
            while (const dirent* entry = readdir(folder)) {
                if (index++ < read->offset) continue;
                const size_t length = std::strlen(entry->d_name);
                const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + length);
                if (out.size() + size > read->size) break;
                const size_t at = out.size();
                out.resize(at + size, 0);
                auto* dirent = reinterpret_cast<fuse_dirent*>(out.data() + at);
                dirent->ino = entry->d_ino;
                dirent->off = index;
                dirent->namelen = static_cast<uint32_t>(length);
                dirent->type = entry->d_type;
                std::memcpy(out.data() + at + FUSE_NAME_OFFSET, entry->d_name, length);
            }
            closedir(folder);
            return reply(in.unique, 0, out.data(), out.size());
        }
        case FUSE_RELEASE: {
            const auto* release = reinterpret_cast<const fuse_release_in*>(body);
            close(static_cast<int>(release->fh));
            return reply(in.unique, 0);
        }
        case FUSE_CREATE: {
            const auto* create = reinterpret_cast<const fuse_create_in*>(body);
            const std::string relative = paths_[in.nodeid] + "/" + (body + sizeof(fuse_create_in));
            const int allowed = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND | O_NOFOLLOW;
            const int fd = open((backing_.string() + relative).c_str(),
                                (static_cast<int>(create->flags) & allowed) | O_CLOEXEC, create->mode & 07777);
            if (fd < 0) return reply(in.unique, -errno);
            struct stat s {};
            fstat(fd, &s);
            struct {
                fuse_entry_out entry;
                fuse_open_out open;
            } out{};
            out.entry.nodeid = nodeFor(relative);
            fill(out.entry.attr, s);
            out.open.fh = static_cast<uint64_t>(fd);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_WRITE: {
            const auto* write = reinterpret_cast<const fuse_write_in*>(body);
            const ssize_t put = pwrite(static_cast<int>(write->fh), body + sizeof(fuse_write_in), write->size,
                                       static_cast<off_t>(write->offset));
            if (put < 0) return reply(in.unique, -errno);
            fuse_write_out out{};
            out.size = static_cast<uint32_t>(put);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_SETATTR: {
            const auto* set = reinterpret_cast<const fuse_setattr_in*>(body);
            const std::string path = pathOf(in.nodeid);
            if ((set->valid & FATTR_MODE) && chmod(path.c_str(), set->mode & 07777) != 0)
                return reply(in.unique, -errno);
            if ((set->valid & FATTR_SIZE) && truncate(path.c_str(), static_cast<off_t>(set->size)) != 0)
                return reply(in.unique, -errno);
            struct stat s {};
            if (lstat(path.c_str(), &s) != 0) return reply(in.unique, -errno);
            fuse_attr_out out{};
            fill(out.attr, s);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_FSYNC: {
            const auto* sync = reinterpret_cast<const fuse_fsync_in*>(body);
            return reply(in.unique, fsync(static_cast<int>(sync->fh)) == 0 ? 0 : -errno);
        }
        case FUSE_RENAME: {
            const auto* moving = reinterpret_cast<const fuse_rename_in*>(body);
            const char* from = body + sizeof(fuse_rename_in);
            const char* to = from + std::strlen(from) + 1;
            const std::string source = paths_[in.nodeid] + "/" + from, target = paths_[moving->newdir] + "/" + to;
            if (rename((backing_.string() + source).c_str(), (backing_.string() + target).c_str()) != 0)
                return reply(in.unique, -errno);
            moved(source, target);
            return reply(in.unique, 0);
        }
        case FUSE_UNLINK: {
            const std::string relative = paths_[in.nodeid] + "/" + body;
            if (unlink((backing_.string() + relative).c_str()) != 0) return reply(in.unique, -errno);
            forgotten(relative);
            return reply(in.unique, 0);
        }
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_ACCESS:
            return reply(in.unique, 0);
        case FUSE_STATFS: {
            struct statvfs v {};
            if (statvfs(backing_.c_str(), &v) != 0) return reply(in.unique, -errno);
            fuse_statfs_out out{};
            out.st.blocks = v.f_blocks;
            out.st.bfree = v.f_bfree;
            out.st.bavail = v.f_bavail;
            out.st.files = v.f_files;
            out.st.ffree = v.f_ffree;
            out.st.bsize = static_cast<uint32_t>(v.f_bsize);
            out.st.frsize = static_cast<uint32_t>(v.f_frsize);
            out.st.namelen = 255;
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
        case FUSE_DESTROY:
            return; // no answer is expected
        default:
            return reply(in.unique, -ENOSYS);
        }
    }

    std::filesystem::path backing_;
    std::filesystem::path point_;
    std::atomic<long> delay_; // microseconds
    int device_ = -1;
    bool mounted_ = false;
    std::atomic<bool> stop_{false};
    std::mutex servingMutex_;
    bool silent_ = false; // under servingMutex_
    std::atomic<long> answered_{0};
    // The daemon's own: the path (below the backing folder, "" for the root) of each node, by node id.
    std::vector<std::string> paths_;
    std::unordered_map<std::string, uint64_t> nodes_;
    std::thread serving_;
};

} // namespace corvand::testing
