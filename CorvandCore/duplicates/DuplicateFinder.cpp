// Duplicate grouping.
//
// The method is a narrowing funnel: exact logical size, then a SHA-256 of a sample, then a SHA-256 of the whole file.
// Two files land in one group only when their full digests are equal, so the sample never decides on its own; it
// only spares the full read of files that already differ in their first or last 64 KiB. Files of up to 128 KiB are
// sampled whole and in order, so their sample digest is the SHA-256 of the whole contents: it serves as their full
// digest and they are not read a second time.
//
// Identity. The scan took a stamp of every file (device, inode, size, both times, link count). Before opening, the
// path is stamped again; after opening, the descriptor is; after the last read, both are. Any difference drops the
// file, so a file edited, replaced or swapped for a link since the scan never joins a group, and the digest always
// belongs to the object the scan saw. Files with more than one link are not candidates at all: two names of one inode
// are not two copies, and removing one frees nothing.
//
// Parallel hashing with the same result. Each stage (samples, then full digests) is one list of files in a fixed
// order: size buckets largest size first, files in the scan's pre-order within a bucket. Workers take the next index
// from an atomic counter and write the digest into that index's slot; grouping then reads the slots in list order on
// the calling thread. Which thread hashed a file therefore changes nothing: the groups, their members, their ids and
// their order are those of a one-worker run. The workers are joined before a stage is read, so the slots need no lock.
//
// Opening. A file is opened by its name relative to its already-open folder, with O_NOFOLLOW, so no link is followed
// anywhere on the way. Each worker keeps the chain of folders from the scan's top down to the folder it reads, one
// descriptor each: the top is opened component by component from "/" (corvand_open_nofollow), every folder below it
// by name from its parent with O_NOFOLLOW | O_DIRECTORY, and each must be the folder the scan saw (same device and
// inode) or its files are not read. Within a stage the workers take whole folders at a time, in the scan's pre-order,
// so a folder is opened once per stage and each step down the tree costs one open. The stamp checks stay per file and
// by path, so a folder swapped for a link after it was opened still fails the check after the read. Reads use
// O_NOATIME where the owner allows it and advise the kernel of a sequential read; sorting by inode or physical offset
// would only pay on spinning disks and is not done.

#include "duplicates/DuplicateFinder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <filewalk/open.h>

#include "common/FileStamp.h"
#include "common/StorageError.h"

namespace corvand::DuplicateFinder {

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct Digest {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    Digest() {
        // Fetched once: naming the algorithm at every start would look it up again for every file.
        static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (!context || !kSha256 || EVP_DigestInit_ex(context, kSha256, nullptr) != 1)
            throw StorageError::unavailable("The file digest could not be started.");
    }
    ~Digest() { EVP_MD_CTX_free(context); }
    void add(const unsigned char* bytes, size_t count) {
        if (count > 0 && EVP_DigestUpdate(context, bytes, count) != 1)
            throw StorageError::unavailable("The file digest failed.");
    }
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context, out, &length) != 1)
            throw StorageError::unavailable("The file digest failed.");
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        text.reserve(length * 2);
        for (unsigned int i = 0; i < length; ++i) {
            text.push_back(kDigits[out[i] >> 4]);
            text.push_back(kDigits[out[i] & 15]);
        }
        return text;
    }
};

bool sameAsScanned(const struct stat& s, const FileStamp& stamp) {
    return FileStamp::fromStat(s) == stamp;
}

// Opens `name` inside the open folder `folder` for reading, never following a link. O_NONBLOCK keeps a FIFO swapped
// in from blocking the open; the caller checks the type.
int openForReading(int folder, const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // O_NOATIME is refused (EPERM) on files the caller does not own; read those the ordinary way.
    int fd = ::openat(folder, name.c_str(), kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::openat(folder, name.c_str(), kFlags);
    return fd;
}

bool isScannedFolder(int fd, const FileNode& folder) {
    struct stat s {};
    return ::fstat(fd, &s) == 0 && S_ISDIR(s.st_mode) && static_cast<uint64_t>(s.st_dev) == folder.device() &&
           static_cast<uint64_t>(s.st_ino) == folder.inode();
}

// Opens the top of the scanned tree by its absolute path without following links; "/" itself has no component.
int openTop(const FileNode& top) {
    const std::string path = top.path();
    return path == "/" ? ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : corvand_open_nofollow(path.c_str(), O_RDONLY | O_DIRECTORY);
}

// The open folders from the scan's top down to the folder last asked for, each checked against the scan. One per
// worker; moving to another folder closes the folders it leaves and opens only those it enters.
class FolderChain {
public:
    FolderChain() = default;
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;
    ~FolderChain() { popTo(0); }

    // A descriptor of `folder`, owned by the chain and valid until the next call, or -1 when it (or a folder above
    // it) cannot be opened or is no longer the folder the scan saw.
    int open(const FileNode& folder) {
        std::vector<const FileNode*> entering;
        size_t keep = 0;
        for (const FileNode* n = &folder; n; n = n->parent()) {
            const auto held = std::find_if(open_.begin(), open_.end(), [&](const Entry& e) { return e.folder == n; });
            if (held != open_.end()) {
                keep = static_cast<size_t>(held - open_.begin()) + 1;
                break;
            }
            entering.push_back(n);
        }
        popTo(keep);
        for (auto it = entering.rbegin(); it != entering.rend(); ++it) {
            const FileNode& next = **it;
            const int fd = open_.empty() ? openTop(next)
                                         : ::openat(open_.back().fd, std::string(next.name()).c_str(),
                                                    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return -1;
            open_.push_back({&next, fd});
            if (!isScannedFolder(fd, next)) {
                popTo(open_.size() - 1);
                return -1;
            }
        }
        return open_.empty() ? -1 : open_.back().fd;
    }

private:
    struct Entry {
        const FileNode* folder;
        int fd;
    };
    void popTo(size_t size) {
        while (open_.size() > size) {
            ::close(open_.back().fd);
            open_.pop_back();
        }
    }
    std::vector<Entry> open_;
};

// Reads `count` bytes at `offset`, fewer only at the end of the file; retries interrupted and short reads. Throws on
// an error.
size_t readSome(int fd, unsigned char* buffer, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (got == 0) break;
        if (got > 0) {
            done += static_cast<size_t>(got);
            continue;
        }
        if (errno == EINTR) continue;
        throw StorageError::unavailable(std::string("File could not be read: ") + std::strerror(errno));
    }
    return done;
}

// One read buffer per hashing thread, reused for every file it reads.
std::vector<unsigned char>& readBuffer() {
    thread_local std::vector<unsigned char> buffer(static_cast<size_t>(kChunkBytes));
    return buffer;
}

void checkCancelled(const ScanControl& control) {
    if (control.cancelled()) throw Cancelled();
}

// The stamp of `name` inside the open folder, taken without following a link; nothing when there is no such entry.
std::optional<FileStamp> stampIn(int folder, const std::string& name) {
    struct stat s {};
    if (folder < 0 || ::fstatat(folder, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FileStamp::fromStat(s);
}

// The digest of one file, checked and opened by name inside `folder`, the open descriptor of its scanned folder (-1
// when that folder could not be opened); hash() below describes the checks.
std::string hashIn(int folder, const FileNode& node, bool sample, const ScanControl& control, const Hook& beforeOpen,
                   const Hook& afterRead) {
    const std::string name(node.name());
    const FileStamp scanned = node.stamp();
    const auto changedBefore = [&] { return StorageError::changed("File changed or operation canceled: " + name); };
    if (control.cancelled() || node.isDataless() || node.isSymlink()) throw changedBefore();
    if (folder < 0) throw StorageError::unavailable("File could not be safely opened: " + name);
    const auto fresh = stampIn(folder, name);
    if (!fresh || !(*fresh == scanned)) throw changedBefore();

    if (beforeOpen) beforeOpen();
    Descriptor file;
    file.fd = openForReading(folder, name);
    if (file.fd < 0) throw StorageError::unavailable("File could not be safely opened: " + name);
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !sameAsScanned(opened, scanned))
        throw StorageError::changed("File was replaced before reading: " + name);
    const int64_t size = node.ownLogical();

    // The descriptor matched the scan's size, so every read below asks for exactly the bytes due and a small file
    // takes one read; a file that changes meanwhile fails the checks after the reads.
    Digest digest;
    unsigned char* buffer = readBuffer().data();
    if (sample) {
        checkCancelled(control);
        size_t got = readSome(file.fd, buffer, static_cast<size_t>(std::min(size, kSampleBytes)), 0);
        if (afterRead) afterRead();
        digest.add(buffer, got);
        if (size > kSampleBytes) {
            const int64_t offset = size >= 2 * kSampleBytes + 1 ? size - kSampleBytes : kSampleBytes;
            checkCancelled(control);
            got = readSome(file.fd, buffer, static_cast<size_t>(size - offset), static_cast<off_t>(offset));
            if (afterRead) afterRead();
            digest.add(buffer, got);
        }
    } else {
        ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        int64_t done = 0;
        while (done < size) {
            checkCancelled(control);
            const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, kChunkBytes));
            const size_t got = readSome(file.fd, buffer, want, static_cast<off_t>(done));
            if (afterRead) afterRead();
            if (got == 0) throw StorageError::changed("File shrank during reading.");
            digest.add(buffer, got);
            done += static_cast<int64_t>(got);
        }
    }

    struct stat after {};
    const auto again = stampIn(folder, name);
    if (control.cancelled() || ::fstat(file.fd, &after) != 0 || !sameAsScanned(after, scanned) || !again ||
        !(*again == scanned))
        throw StorageError::changed("File changed or operation canceled");
    return digest.hex();
}

// Runs `work(chain, i)` for every i in [0, count) on up to `workers` threads, each with its own FolderChain; `work`
// must not throw.
template <class Work> void forEachIndex(size_t count, int workers, const ScanControl& control, Work work) {
    const size_t threads = std::min<size_t>(count, static_cast<size_t>(std::clamp(workers, 1, 16)));
    std::atomic<size_t> next{0};
    auto loop = [&] {
        FolderChain chain;
        for (size_t i = next.fetch_add(1); i < count && !control.cancelled(); i = next.fetch_add(1)) work(chain, i);
    };
    if (threads <= 1) {
        loop();
        return;
    }
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(loop);
    loop();
}

// One hashing stage over `files`: the digest of each, or nothing for a file that dropped out. The digests land in
// list order whatever order the files are read in; they are read folder by folder, in the scan's pre-order.
std::vector<std::optional<std::string>> hashAll(const std::vector<const FileNode*>& files, bool sample,
                                                const ScanControl& control, const ProgressFn& progress, int workers) {
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int32_t left = files[a]->parent()->ordinal(), right = files[b]->parent()->ordinal();
        return left != right ? left < right : a < b;
    });
    // Runs of files that share a folder, so one worker opens each folder once; a crowded folder is cut into runs of
    // at most 32 files so that it does not keep one worker busy while the others wait.
    constexpr size_t kRunFiles = 32;
    std::vector<size_t> runStarts;
    for (size_t k = 0; k < order.size(); ++k)
        if (k == 0 || files[order[k]]->parent() != files[order[k - 1]]->parent() || k - runStarts.back() == kRunFiles)
            runStarts.push_back(k);
    runStarts.push_back(order.size());

    std::vector<std::optional<std::string>> digests(files.size());
    const char* verb = sample ? "Checking " : "Verifying ";
    forEachIndex(runStarts.size() - 1, workers, control, [&](FolderChain& chain, size_t run) {
        const int folder = chain.open(*files[order[runStarts[run]]]->parent());
        for (size_t k = runStarts[run]; k < runStarts[run + 1] && !control.cancelled(); ++k) {
            const size_t i = order[k];
            const FileNode& node = *files[i];
            if (progress) progress(verb + std::string(node.name()));
            try {
                digests[i] = hashIn(folder, node, sample, control, {}, {});
            } catch (...) {
                // A file that cannot be hashed simply takes no part in the comparison.
            }
        }
    });
    return digests;
}

// Splits `files` by digest, keeping list order inside each part and the order in which parts first appear.
std::vector<std::pair<std::string, std::vector<const FileNode*>>>
split(const std::vector<const FileNode*>& files, const std::vector<std::optional<std::string>>& digests) {
    std::vector<std::pair<std::string, std::vector<const FileNode*>>> parts;
    std::unordered_map<std::string, size_t> where;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!digests[i]) continue;
        auto [it, added] = where.emplace(*digests[i], parts.size());
        if (added) parts.push_back({*digests[i], {}});
        parts[it->second].second.push_back(files[i]);
    }
    return parts;
}

} // namespace

std::string hash(const FileNode& node, bool sample, const ScanControl& control, const Hook& beforeOpen,
                 const Hook& afterRead) {
    FolderChain chain;
    return hashIn(node.parent() ? chain.open(*node.parent()) : -1, node, sample, control, beforeOpen, afterRead);
}

std::vector<DuplicateGroup> find(const FileNode& root, int64_t minimum, const ScanControl& control,
                                 const std::unordered_set<std::string>& excluding, const ProgressFn& progress,
                                 int workers, const std::vector<std::string>& trashFolders) {
    // The calling thread hashes too. It is often a pooled thread that lives until the program ends, so OpenSSL's
    // state for this thread is released when the search returns instead of being left behind at exit.
    struct ThreadStateRelease {
        ~ThreadStateRelease() { OPENSSL_thread_stop(); }
    } release;
    // Candidates by exact size, largest size first; buckets of one are never read.
    std::map<int64_t, std::vector<const FileNode*>, std::greater<>> bySize;
    for (const FileNode* node : root.flattened(false, nullptr, excluding)) {
        if (node->isDirectory() || node->isSymlink() || node->isDataless() || node->sharedLink()) continue;
        if (node->links() != 1 || node->ownLogical() < minimum || node->ownAllocated() < 1) continue;
        bySize[node->ownLogical()].push_back(node);
    }
    std::vector<const FileNode*> sampled;
    std::vector<size_t> bucketEnds;
    for (auto& [size, files] : bySize) {
        if (files.size() < 2) continue;
        sampled.insert(sampled.end(), files.begin(), files.end());
        bucketEnds.push_back(sampled.size());
    }

    // Samples, then whole files of every sample part of two or more, each stage spread over the workers.
    const auto sampleDigests = hashAll(sampled, true, control, progress, workers);
    std::vector<const FileNode*> verified;
    std::vector<size_t> partEnds;
    // A file of up to two samples is sampled whole and in order, so its sample digest is its full digest, taken
    // between the same identity checks: reading it again would prove nothing new.
    std::vector<std::pair<std::string, std::vector<const FileNode*>>> whole;
    size_t begin = 0;
    for (size_t end : bucketEnds) {
        const std::vector<const FileNode*> bucket(sampled.begin() + static_cast<ptrdiff_t>(begin),
                                                  sampled.begin() + static_cast<ptrdiff_t>(end));
        const std::vector<std::optional<std::string>> digests(sampleDigests.begin() + static_cast<ptrdiff_t>(begin),
                                                              sampleDigests.begin() + static_cast<ptrdiff_t>(end));
        for (auto& [digest, files] : split(bucket, digests)) {
            if (files.size() < 2) continue;
            if (files.front()->ownLogical() <= 2 * kSampleBytes) {
                whole.emplace_back(digest, std::move(files));
                continue;
            }
            verified.insert(verified.end(), files.begin(), files.end());
            partEnds.push_back(verified.size());
        }
        begin = end;
    }
    const auto fullDigests = hashAll(verified, false, control, progress, workers);

    std::vector<std::pair<int64_t, DuplicateGroup>> groups;
    const auto trash = std::make_shared<const std::vector<std::string>>(trashFolders);
    const auto addGroup = [&](const std::string& digest, const std::vector<const FileNode*>& files) {
        DuplicateGroup group{digest, files, trash};
        std::vector<std::pair<std::string, const FileNode*>> byPath;
        for (const FileNode* node : group.nodes) byPath.emplace_back(node->path(), node);
        std::sort(byPath.begin(), byPath.end());
        for (size_t i = 0; i < byPath.size(); ++i) group.nodes[i] = byPath[i].second;
        const int64_t saving = group.candidateBytes();
        groups.emplace_back(saving, std::move(group));
    };
    for (const auto& [digest, files] : whole) addGroup(digest, files);
    begin = 0;
    for (size_t end : partEnds) {
        const std::vector<const FileNode*> part(verified.begin() + static_cast<ptrdiff_t>(begin),
                                                verified.begin() + static_cast<ptrdiff_t>(end));
        const std::vector<std::optional<std::string>> digests(fullDigests.begin() + static_cast<ptrdiff_t>(begin),
                                                              fullDigests.begin() + static_cast<ptrdiff_t>(end));
        for (auto& [digest, files] : split(part, digests))
            if (files.size() >= 2) addGroup(digest, files);
        begin = end;
    }
    // Largest saving first; equal savings by the first member's path, which no two groups share.
    std::vector<std::pair<std::string, size_t>> firstPaths;
    for (size_t i = 0; i < groups.size(); ++i) firstPaths.emplace_back(groups[i].second.nodes.front()->path(), i);
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (groups[a].first != groups[b].first) return groups[a].first > groups[b].first;
        return firstPaths[a].first < firstPaths[b].first;
    });
    std::vector<DuplicateGroup> result;
    result.reserve(groups.size());
    for (size_t i : order) result.push_back(std::move(groups[i].second));
    return result;
}

} // namespace corvand::DuplicateFinder
