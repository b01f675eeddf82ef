// The folder scanner.
//
// The walk. Workers share one stack of folders still to read (last in, first out, so the walk runs depth-first along
// the newest folders and the stack stays small) under one mutex. A worker takes a folder, lists it without the lock,
// making the nodes of its entries straight away in its own arena (the reader's name buffer is reused, the node keeps
// a copy), and then takes the lock once to attach the folder: node limit, warning counts, hard links, and the pushing
// of the subfolders it found. The walk ends when the stack is empty and no worker is reading, since only a reading
// worker can push; a cancelled control, the node limit or a failing worker end it early. Every worker waits on one
// condition variable that is signalled after each attached folder.
//
// Opening folders. A folder is never opened by its full path: each pending folder carries the handle of its parent's
// open descriptor (OpenFolders), and the worker opens it by its name alone relative to that. The kernel then walks one
// component per folder instead of the whole path, and a folder at any depth is read, however far its path runs past
// the system's limit. A folder keeps its descriptor only while subfolders of it are pending, and the scan holds at most
// a fixed budget of them; a deep tree costs a few reopenings, never a descriptor per level.
//
// Hard links. A regular file with two or more links must count its bytes once, and the folder it counts in must not
// depend on which worker happened to meet a link first, or two scans of an untouched tree would give different folder
// sizes. So each identity (device, inode) met at two or more links keeps one entry in a table: the link charged so far,
// the one with the smallest path in byte order among those met. A further link is compared with it when its folder is
// attached; the one with the greater path becomes a shared link of 0 bytes, for good, since the charged link only ever
// moves to a smaller path. When the walk ends, the charged link of each identity is its smallest path in the tree,
// whatever the order of the meetings, so one worker or four give the same sizes for every folder; a link outside the
// scanned tree is never seen and changes nothing. Paths are compared without being built, and the table costs about 34
// bytes per linked identity (not per link: a tree of hard-linked copies pays once per file, not once per copy), none
// for the rest. The running byte count of the progress reports counts each identity at its first link.
//
// Folders. On Linux a folder cannot be reached twice within one mount (there are no folder hard links), and a scan
// reads one mount, so no set of folders is needed. A whole-computer scan enters further mounts; when two of them show
// the same file system (a bind mount), their folders are remembered by identity and each is read once.
//
// Totals. The finishing pass (FileTree::finish) adds sizes bottom-up with checked sums. Each file's bytes are added to
// the running sums during the walk; only when those sums leave the signed 64-bit range (a sparse file claiming 2^63 − 1
// bytes) does a further pass add the files smallest first and leave out, with a warning, each file that would take a
// total out of the range. Every folder total is then at most the root's, so the bottom-up pass cannot fail.
//
// Memory. The node limit follows the computer's memory and the process's address-space limit, but a scan can still
// run out (other programs, a limit set lower than the estimate): a worker whose allocation fails stops the walk as the
// node limit does. A folder is attached whole or not at all: the shared tables are grown before anything of it is
// changed, so the tree and the hard-link table stay consistent and the scan ends with what it had, marked as cut
// short for lack of memory. What the finishing pass and the index will need (32 bytes a node and 8 MiB) is held back
// as address space while the walk grows the tree, reserved but never touched, and given back before the pass: a walk
// that ran out of memory still has room to finish what it read. Nothing per node outside the tree: no list of all nodes (the finishing pass walks the tree
// with its own stack), per-worker vectors reused from folder to folder, the hard-link table only for linked
// identities, and a small handle only for each folder whose subfolders are still pending.

#include "scan/Scanner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/thread.h>

#include "common/Format.h"
#include "common/Paths.h"
#include "common/ScanLocation.h"
#include "common/StorageError.h"
#include "common/StorageSum.h"

namespace corvand::Scanner {
namespace {

// (device, inode) pairs in one open-addressing table, each with a node: 24 bytes a slot, at most 70 % full.
class IdentityTable {
public:
    // The node slot of the identity, and whether the identity was added now (its slot then holds nullptr). The
    // reference holds until the next call.
    FileNode*& find(uint64_t device, uint64_t inode, bool& added) {
        if (device == 0 && inode == 0) {
            added = !std::exchange(zeroSeen_, true);
            return zero_;
        }
        if ((count_ + 1) * 10 > slots_.size() * 7) grow();
        Slot& s = place(slots_, device, inode);
        added = s.empty();
        if (added) {
            s.device = device;
            s.inode = inode;
            ++count_;
        }
        return s.node;
    }

    // Grows the table so that `more` identities can be added without growing it again (find then allocates nothing).
    void reserve(size_t more) {
        while ((count_ + more + 1) * 10 > slots_.size() * 7) grow();
    }

    // Adds the identity; true when it was not there yet.
    bool insert(uint64_t device, uint64_t inode) {
        bool added = false;
        find(device, inode, added);
        return added;
    }

private:
    struct Slot {
        uint64_t device = 0, inode = 0;
        FileNode* node = nullptr;
        bool empty() const noexcept { return device == 0 && inode == 0; }
    };

    static size_t hash(uint64_t device, uint64_t inode) noexcept {
        uint64_t x = inode ^ (device * 0x9E3779B97F4A7C15ull);
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return static_cast<size_t>(x);
    }

    // The slot holding the identity, or the empty slot where it belongs.
    static Slot& place(std::vector<Slot>& slots, uint64_t device, uint64_t inode) {
        const size_t mask = slots.size() - 1;
        for (size_t i = hash(device, inode) & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.empty() || (s.device == device && s.inode == inode)) return s;
        }
    }

    void grow() {
        std::vector<Slot> bigger(slots_.empty() ? 1024 : slots_.size() * 2);
        for (const Slot& s : slots_)
            if (!s.empty()) place(bigger, s.device, s.inode) = s;
        slots_.swap(bigger);
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    bool zeroSeen_ = false;
    FileNode* zero_ = nullptr;
};

bool pathBefore(const FileNode* a, const FileNode* b);

// Address space held back for the finishing pass: a mapping nothing may touch, so it takes no memory, only room
// under the address-space limit.
class Headroom {
public:
    static constexpr size_t kBase = size_t{8} << 20;
    static constexpr size_t kPerNode = 32;

    Headroom() = default;
    Headroom(const Headroom&) = delete;
    Headroom& operator=(const Headroom&) = delete;
    ~Headroom() { release(); }

    // Holds room for the finishing pass of `nodes` nodes, growing by at least half; throws std::bad_alloc when the
    // room cannot be had (what was held stays held).
    void cover(int64_t nodes) {
        const size_t bytes = kBase + static_cast<size_t>(std::max<int64_t>(nodes, 0)) * kPerNode;
        if (bytes <= size_) return;
        const size_t size = std::max(bytes, size_ + size_ / 2);
        void* grown = base_ ? mremap(base_, size_, size, MREMAP_MAYMOVE)
                            : mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (grown == MAP_FAILED) throw std::bad_alloc();
        base_ = grown;
        size_ = size;
    }

    void release() noexcept {
        if (base_) munmap(base_, size_);
        base_ = nullptr;
        size_ = 0;
    }

private:
    void* base_ = nullptr;
    size_t size_ = 0;
};

NodeStat nodeStat(const corvand_entry& e) noexcept {
    NodeStat s;
    s.mode = e.mode;
    s.device = e.device;
    s.inode = e.inode;
    s.size = e.size;
    s.blocks = e.blocks;
    s.modifiedSeconds = e.modified_seconds;
    s.modifiedNanoseconds = e.modified_nanoseconds;
    s.changedSeconds = e.changed_seconds;
    s.changedNanoseconds = e.changed_nanoseconds;
    s.birthSeconds = e.birth_seconds;
    s.birthNanoseconds = e.birth_nanoseconds;
    s.links = e.links;
    return s;
}

std::string errorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer); // the GNU form returns the text
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the attach step does with a node beyond making it a child.
struct Special {
    // quietVolume: a mount the scan passes over without a warning (proc, sysfs …); it is still no empty folder.
    enum What : uint8_t { enterFolder, enterFolderOnce, separateVolume, quietVolume, hardLink };
    uint32_t index; // position among the folder's new nodes
    What what;
    uint64_t device, inode;
};

// A folder waiting to be read, with the handle of the open folder it is to be opened from.
struct Pending {
    FileNode* folder;
    OpenFolders::Handle* base;
};

// The state of one walk, shared by its workers. Everything below `mutex` is guarded by it, except the constants and
// `open`, which guards itself.
struct Walk {
    Walk(const ScanControl& c, const ScanOptions& o, FileTree& t, const ScanBoundary& b, OpenFolders& f)
        : control(c), options(o), tree(t), boundary(b), open(f) {}

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Pending> pending;
    IdentityTable linked;      // per identity of an attached regular file with two or more links: its charged link
    IdentityTable seenFolders; // folders of mounts that may show one file system twice
    Headroom headroom;         // for the finishing pass of the nodes attached
    std::vector<std::string> warnings;
    std::map<std::string, int64_t> counts;
    int active = 0;
    int64_t nodes = 1; // the root
    int64_t files = 0;
    int64_t folders = 0;
    int64_t bytes = 0;
    int64_t logicalSum = 0, allocatedSum = 0; // of every file once, hard links once
    bool sumsOverflow = false;                 // a tree total would leave the signed 64-bit range
    bool limited = false;
    bool outOfMemory = false; // an allocation failed: the walk ends as at the node limit
    // Warnings counted during the walk, by category (the map is filled after it: counting allocates nothing).
    int64_t cut = 0, unreadable = 0, unavailable = 0, separate = 0;
    double last = 0;
    std::exception_ptr failure;

    const ScanControl& control;
    const ScanOptions& options;
    FileTree& tree;
    const ScanBoundary& boundary;
    OpenFolders& open;
    // Entries kept of one folder: never more than the node limit, so a folder cut by a small limit is also reported
    // as cut (denied, with the overflow text) and not only by the limit's warning.
    const int64_t batchMaximum = std::min(options.batchMaximum, options.maximumNodes);
    DirectoryReader reader;
    std::function<double()> clock;

    bool stopped() const { return control.cancelled() || limited || outOfMemory || failure; }

    void addWarning(std::string text) {
        if (warnings.size() < kMaximumWarningTexts) warnings.push_back(std::move(text));
    }
};

// One worker: reads folders until the walk ends. Its buffers live from folder to folder.
class Worker {
public:
    explicit Worker(Walk& walk) : walk_(walk), arena_(walk.tree.arena()) {}

    void run() {
        while (const std::optional<Pending> next = take()) {
            try {
                read(*next);
            } catch (const std::bad_alloc&) {
                // Out of memory before the folder was attached (attach itself never lets it escape).
                if (fd_ >= 0) ::close(fd_);
                fd_ = -1;
                {
                    std::lock_guard lock(walk_.mutex);
                    walk_.outOfMemory = true;
                    --walk_.active;
                }
                walk_.wake.notify_all();
            }
        }
    }

private:
    std::optional<Pending> take() {
        std::unique_lock lock(walk_.mutex);
        walk_.wake.wait(lock, [&] { return !walk_.pending.empty() || walk_.active == 0 || walk_.stopped(); });
        if (walk_.stopped() || walk_.pending.empty()) return std::nullopt;
        const Pending next = walk_.pending.back();
        walk_.pending.pop_back();
        ++walk_.active;
        return next;
    }

    void reset() {
        nodes_.clear();
        specials_.clear();
        texts_.clear();
        entries_ = 0;
        unavailable_ = 0;
    }

    // The folder's path, built only when a warning or a progress report needs it.
    const std::string& path() {
        if (path_.empty()) path_ = folder_->parent() ? folder_->path() : walk_.tree.rootPath();
        return path_;
    }

    void read(const Pending& next) {
        folder_ = next.folder;
        base_ = next.base;
        path_.clear();
        reset();
        limitedBatch_ = false;
        outOfMemory_ = false;
        const bool bulk = walk_.options.bulkMetadata;
        fd_ = walk_.open.open(folder_, base_);
        int error = fd_ < 0 ? errno : walk_.reader(fd_, bulk ? 1 : 0, &Worker::onEntry, this);
        if (fd_ >= 0 && error != 0 && bulk && !walk_.control.cancelled() && !outOfMemory_) {
            reset(); // the plain listing starts over; the nodes already made stay unused in the arena
            error = walk_.reader(fd_, 0, &Worker::onEntry, this);
        }
        if (limitedBatch_) error = EOVERFLOW;
        attach(error);
    }

    // The reader is C: nothing may be thrown through it. A node that could not be made ends the listing.
    static int onEntry(const char* name, const corvand_entry* entry, int, void* context) {
        auto* worker = static_cast<Worker*>(context);
        const size_t nodes = worker->nodes_.size(), specials = worker->specials_.size();
        try {
            return worker->add(name, entry);
        } catch (const std::bad_alloc&) {
            worker->nodes_.resize(nodes); // an entry is kept with its special or not at all
            worker->specials_.resize(specials);
            worker->outOfMemory_ = true;
            return 0;
        }
    }

    int add(const char* name, const corvand_entry* entry) {
        if (walk_.control.cancelled()) return 0;
        if (entries_ >= walk_.batchMaximum) {
            limitedBatch_ = true;
            return 0;
        }
        ++entries_;
        if (!entry) {
            noteUnavailable(name);
            return 1;
        }
        const uint32_t type = entry->mode & S_IFMT;
        if (type != S_IFDIR && type != S_IFREG && type != S_IFLNK) return 1; // FIFOs, sockets, devices
        FileNode* node = arena_.makeNode(folder_, name, nodeStat(*entry));
        const auto index = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(node);
        if (type == S_IFREG) {
            if (entry->links >= 2) specials_.push_back({index, Special::hardLink, entry->device, entry->inode});
        } else if (type == S_IFDIR) {
            switch (walk_.boundary.crossing(*entry)) {
            case ScanBoundary::Crossing::enter:
                specials_.push_back({index, walk_.boundary.mayRepeat(*entry) ? Special::enterFolderOnce
                                                                             : Special::enterFolder,
                                     entry->device, entry->inode});
                break;
            case ScanBoundary::Crossing::separate:
                specials_.push_back({index, Special::separateVolume, entry->device, entry->inode});
                break;
            case ScanBoundary::Crossing::quiet:
                specials_.push_back({index, Special::quietVolume, entry->device, entry->inode});
                break;
            }
        }
        return 1;
    }

    // Adds a file's bytes to the running counters (under the lock; a linked file only at its first link).
    void count(const FileNode* node) {
        walk_.bytes = saturatingAdd(walk_.bytes, node->allocated());
        // Both sums always advance: no short-circuit between them.
        const bool logicalOverflow = __builtin_add_overflow(walk_.logicalSum, node->logical(), &walk_.logicalSum);
        const bool allocatedOverflow =
            __builtin_add_overflow(walk_.allocatedSum, node->allocated(), &walk_.allocatedSum);
        walk_.sumsOverflow = walk_.sumsOverflow || logicalOverflow || allocatedOverflow;
    }

    void noteUnavailable(const char* name) {
        ++unavailable_;
        if (texts_.size() < kMaximumWarningTexts) texts_.push_back("Unavailable: " + childPath(path(), name));
    }

    void attach(int error) {
        std::optional<ScanProgress> report;
        bool attached = false;
        {
            std::lock_guard lock(walk_.mutex);
            try {
                attached = attachLocked(error, report);
            } catch (const std::bad_alloc&) {
                // Nothing of the folder was attached: it stays an empty folder and the walk ends here.
                walk_.outOfMemory = true;
                if (fd_ >= 0) walk_.open.keep(folder_, base_, fd_, 0); // closes it
                fd_ = -1;
                --walk_.active;
            }
            if (outOfMemory_) walk_.outOfMemory = true;
        }
        walk_.wake.notify_all();
        walk_.open.release(base_);
        if (report && attached) {
            try {
                walk_.options.progress(*report);
            } catch (const std::bad_alloc&) {
            }
        }
    }

    // Attaches the folder's first nodes within the node limit; false when it ran out of memory before anything of
    // the folder was changed (then nothing was). Everything that allocates comes before the first change.
    bool attachLocked(int error, std::optional<ScanProgress>& report) {
        size_t keep = 0;
        {
            const int64_t room = std::max<int64_t>(0, walk_.options.maximumNodes - walk_.nodes);
            keep = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(nodes_.size())));
            size_t links = 0, once = 0, folders = 0;
            for (const Special& s : specials_) {
                if (s.index >= keep) break;
                links += s.what == Special::hardLink;
                once += s.what == Special::enterFolderOnce;
                folders += s.what == Special::enterFolder || s.what == Special::enterFolderOnce;
            }
            walk_.headroom.cover(walk_.nodes + static_cast<int64_t>(keep));
            walk_.linked.reserve(links);
            walk_.seenFolders.reserve(once);
            entered_.clear();
            makeRoom(entered_, folders);
            makeRoom(walk_.pending, folders);
            OpenFolders::Handle* handle = nullptr;
            if (fd_ >= 0) {
                // Kept for every subfolder to enter; one that the table then finds already entered gives its share
                // back below.
                handle = walk_.open.keep(folder_, base_, fd_, static_cast<int>(folders));
                fd_ = -1;
            }
            arena_.setChildren(folder_, std::span<FileNode* const>(nodes_.data(), keep));
            // From here on nothing allocates but the warnings, which are left out when they cannot be kept.
            if (keep < nodes_.size()) {
                walk_.limited = true;
                note(&walk_.cut, [&] {
                    return "Stopped after " + formatInteger(walk_.options.maximumNodes) +
                           " items to stay within this computer’s memory. Totals cover only what was scanned; "
                           "scan a smaller folder for complete results.";
                });
            }
            walk_.unavailable += unavailable_;
            for (auto& text : texts_) note(nullptr, [&] { return std::move(text); });
            if (error != 0) {
                folder_->setDenied();
                note(&walk_.unreadable, [&] { return "Cannot read " + path() + ": " + errorText(error); });
            }
            walk_.nodes += static_cast<int64_t>(keep);

            for (const Special& s : specials_) {
                if (s.index >= keep) break;
                FileNode* node = nodes_[s.index];
                switch (s.what) {
                case Special::enterFolderOnce:
                    if (!walk_.seenFolders.insert(s.device, s.inode)) {
                        walk_.open.release(handle); // kept for a folder that is not entered
                        break;
                    }
                    [[fallthrough]];
                case Special::enterFolder: entered_.push_back(node); break;
                case Special::separateVolume:
                    note(&walk_.separate, [&] { return "Separate volume skipped: " + childPath(path(), node->name()); });
                    [[fallthrough]];
                case Special::quietVolume:
                    try {
                        walk_.tree.markSeparateVolume(node); // the map calls it what it is, not an empty folder
                    } catch (const std::bad_alloc&) {
                    }
                    break;
                case Special::hardLink: {
                    bool first = false;
                    FileNode*& charged = walk_.linked.find(s.device, s.inode, first);
                    if (first) {
                        charged = node;
                        count(node);
                    } else if (pathBefore(node, charged)) {
                        charged->markSharedLink();
                        charged = node;
                    } else {
                        node->markSharedLink();
                    }
                    break;
                }
                }
            }
            if (handle)
                for (FileNode* node : entered_) walk_.pending.push_back({node, handle});
            for (size_t i = 0; i < keep; ++i) {
                const FileNode* node = nodes_[i];
                if (node->isDirectory()) {
                    ++walk_.folders;
                } else {
                    ++walk_.files;
                    if (node->links() < 2 || node->isSymlink()) count(node);
                }
            }

            --walk_.active;
            const double now = walk_.clock();
            if (walk_.options.progress && now - walk_.last > kProgressInterval) {
                try {
                    report = ScanProgress{walk_.files, walk_.folders, walk_.bytes, path()};
                } catch (const std::bad_alloc&) {
                }
                walk_.last = now;
            }
        }
        return true;
    }

    // Makes room for `more` elements at the end of `v`, growing it by at least half when it must grow.
    template <class T> static void makeRoom(std::vector<T>& v, size_t more) {
        if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, v.capacity() + v.capacity() / 2));
    }

    // Counts a warning in `counter` (none: counted already) and keeps its text while there is room and memory.
    template <class Text> void note(int64_t* counter, Text&& text) noexcept {
        if (counter) ++*counter;
        try {
            walk_.addWarning(text());
        } catch (const std::bad_alloc&) {
        }
    }

    Walk& walk_;
    NodeArena& arena_;
    FileNode* folder_ = nullptr;
    OpenFolders::Handle* base_ = nullptr;
    int fd_ = -1;
    std::string path_;
    std::vector<FileNode*> entered_;
    std::vector<FileNode*> nodes_;
    std::vector<Special> specials_;
    std::vector<std::string> texts_;
    int64_t entries_ = 0;
    int64_t unavailable_ = 0;
    bool limitedBatch_ = false;
    bool outOfMemory_ = false; // a node of the folder could not be made: its listing ended there
};

// True when `a`'s path comes before `b`'s in byte order (two nodes of one tree), without building either path: below
// their nearest common folder the paths go on with different names, and those names, followed by "/" or by the end,
// decide.
bool pathBefore(const FileNode* a, const FileNode* b) {
    auto depth = [](const FileNode* n) {
        int d = 0;
        for (; n->parent(); n = n->parent()) ++d;
        return d;
    };
    const int da = depth(a), db = depth(b);
    const FileNode* x = a;
    const FileNode* y = b;
    for (int d = da; d > db; --d) x = x->parent();
    for (int d = db; d > da; --d) y = y->parent();
    if (x == y) return da < db; // one lies inside the other: the folder's path is a prefix of the other's
    while (x->parent() != y->parent()) {
        x = x->parent();
        y = y->parent();
    }
    const std::string_view nx = x->name(), ny = y->name();
    const size_t common = std::min(nx.size(), ny.size());
    if (const int c = std::memcmp(nx.data(), ny.data(), common); c != 0) return c < 0;
    if (nx.size() == ny.size()) return false; // one name twice in a folder: only a broken listing delivers that
    // Siblings' names differ, so one is a prefix of the other; after it, its own path has "/" or ends there.
    if (nx.size() < ny.size()) return x == a || '/' < static_cast<unsigned char>(ny[common]);
    return y != b && static_cast<unsigned char>(nx[common]) < '/';
}

// The finishing pass for sizes, needed only when the sizes of all files together leave the signed 64-bit range (broken or hostile
// metadata, such as sparse files claiming 2^62 bytes). The files are added smallest first, equal sizes in path order;
// a file whose bytes would take either total out of the range is left out of every total with a warning that says
// why. What stays then sums within the range, so no folder total of the bottom-up pass can overflow.
void leaveOutWhatLeavesTheRange(Walk& walk) {
    struct Sized {
        uint64_t bytes; // logical + allocated, each below 2^63
        FileNode* node;
    };
    std::vector<Sized> files;
    for (FileNode* n : walk.tree.root()->flattened(false))
        if (!n->isDirectory() && (n->logical() > 0 || n->allocated() > 0))
            files.push_back({static_cast<uint64_t>(n->logical()) + static_cast<uint64_t>(n->allocated()), n});
    std::sort(files.begin(), files.end(), [](const Sized& a, const Sized& b) {
        return a.bytes != b.bytes ? a.bytes < b.bytes : pathBefore(a.node, b.node);
    });
    int64_t logical = 0, allocated = 0, ignored = 0;
    for (const Sized& f : files) {
        if (__builtin_add_overflow(logical, f.node->logical(), &ignored) ||
            __builtin_add_overflow(allocated, f.node->allocated(), &ignored)) {
            f.node->clampContribution();
            ++walk.counts[kWarningUnavailableMetadata];
            walk.addWarning(kImplausibleSizePrefix + f.node->path());
            continue;
        }
        logical += f.node->logical();
        allocated += f.node->allocated();
    }
}

void runWorker(Walk& walk) {
    try {
        Worker(walk).run();
    } catch (...) {
        {
            std::lock_guard lock(walk.mutex);
            if (!walk.failure) walk.failure = std::current_exception();
        }
        walk.wake.notify_all();
    }
}

} // namespace

ScanResult scan(std::string_view root, const ScanControl& control, bool bulkMetadata, int workers,
                int64_t maximumNodes, const ProgressFn& progress) {
    ScanOptions options;
    options.bulkMetadata = bulkMetadata;
    options.workers = workers;
    options.maximumNodes = maximumNodes;
    options.progress = progress;
    return scan(root, control, options);
}

ScanResult scan(std::string_view root, const ScanControl& control, const ScanOptions& options) {
    if (options.maximumNodes < 1) throw StorageError::invalid(kInvalidLimitMessage);
    if (options.batchMaximum < 1) throw StorageError::invalid(kInvalidLimitMessage);
    const std::function<double()> clock = options.clock ? options.clock : monotonicSeconds;
    const double start = clock();
    const std::string rootPath = ScanLocation::validateFolder(root);

    corvand_entry rootEntry{};
    if (corvand_describe(AT_FDCWD, rootPath.c_str(), &rootEntry) != 0 || !S_ISDIR(rootEntry.mode))
        throw StorageError::unavailable(kCannotOpenPrefix + rootPath);

    const bool wholeComputer = rootPath == "/";
    MountTable ownTable;
    if (wholeComputer && !options.mounts) ownTable = MountTable::read();
    const ScanBoundary boundary(rootEntry, wholeComputer, options.mounts ? *options.mounts : ownTable);

    auto tree = std::make_shared<FileTree>();
    if (options.treeChunks) tree->setChunkSource(options.treeChunks);
    FileNode* rootNode = tree->makeRoot(rootPath, nodeStat(rootEntry));

    OpenFolders folders(rootPath, options.opener ? options.opener : FolderOpener(corvand_open_folder_at),
                        options.openFolderBudget);
    Walk walk(control, options, *tree, boundary, folders);
    walk.reader = options.reader ? options.reader : DirectoryReader(corvand_list_directory);
    walk.clock = clock;
    walk.last = start;
    walk.pending.push_back({rootNode, nullptr});
    walk.headroom.cover(walk.nodes);
    if (boundary.mayRepeat(rootEntry)) walk.seenFolders.insert(rootEntry.device, rootEntry.inode);

    const int threads = std::clamp(options.workers, 1, 4);
    {
        // A helper that cannot start (no room for its stack, too many threads) leaves the walk to those that did.
        const std::vector<Thread> helpers =
            startThreads(static_cast<size_t>(threads - 1), [&walk] { runWorker(walk); });
        runWorker(walk);
    }
    if (walk.failure) std::rethrow_exception(walk.failure);

    // The walk's tables are done with: their memory goes before the tree's index is built.
    walk.linked = {};
    walk.seenFolders = {};
    walk.pending = {};
    walk.headroom.release();
    if (walk.outOfMemory) {
        walk.addWarning(outOfMemoryWarning(walk.nodes, addressSpaceLimited()));
        walk.counts[kWarningOutOfMemory] = 1;
    }
    if (walk.cut > 0) walk.counts[kWarningScanLimit] += walk.cut;
    if (walk.unreadable > 0) walk.counts[kWarningUnreadableDirectories] += walk.unreadable;
    if (walk.separate > 0) walk.counts[kWarningSeparateVolumes] += walk.separate;
    walk.counts[kWarningUnavailableMetadata] += walk.unavailable;
    if (walk.sumsOverflow) leaveOutWhatLeavesTheRange(walk);
    tree->finish();
    tree->buildIndex();
    if (options.progress) options.progress(ScanProgress{walk.files, walk.folders, walk.bytes, rootPath});
    return ScanResult::make(tree, rootNode, clock() - start, std::move(walk.warnings), control.cancelled(),
                            std::move(walk.counts));
}

int64_t nodeLimitForMemory(double memoryBytes) noexcept {
    const double v = memoryBytes * 0.4 / 600;
    if (!(v > 1'200'000)) return 1'200'000;
    return static_cast<int64_t>(std::min(v, 24'000'000.0));
}

int64_t nodeLimit(double memoryBytes, std::optional<double> addressSpaceRoom) noexcept {
    const int64_t byMemory = nodeLimitForMemory(memoryBytes);
    if (!addressSpaceRoom) return byMemory;
    const double v = *addressSpaceRoom * 0.4 / 600;
    if (!(v > 1)) return 1;
    return static_cast<int64_t>(std::min(v, static_cast<double>(byMemory)));
}

std::optional<double> addressSpaceRoom(uint64_t softLimit, int64_t used) noexcept {
    if (softLimit == RLIM_INFINITY) return std::nullopt;
    return std::max(0.0, static_cast<double>(softLimit) - static_cast<double>(std::max<int64_t>(used, 0)));
}

int64_t boundedByControlGroups(int64_t physical, std::string_view procSelfCgroup,
                               const std::function<std::optional<std::string>(const std::string&)>& readFile) {
    int64_t bound = physical;
    auto consider = [&](std::string base, std::string_view group, const char* file) {
        std::string folder = base + std::string(group);
        while (true) {
            while (folder.size() > base.size() && folder.back() == '/') folder.pop_back();
            if (const auto text = readFile(folder + "/" + file)) {
                char* end = nullptr;
                errno = 0;
                const long long value = std::strtoll(text->c_str(), &end, 10);
                if (end != text->c_str() && errno == 0 && value > 0) bound = std::min<int64_t>(bound, value);
            }
            if (folder.size() <= base.size()) break;
            folder.resize(folder.rfind('/'));
            if (folder.size() < base.size()) folder = base;
        }
    };
    size_t at = 0;
    while (at < procSelfCgroup.size()) {
        const size_t end = std::min(procSelfCgroup.find('\n', at), procSelfCgroup.size());
        const std::string_view line = procSelfCgroup.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view hierarchy = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (!group.starts_with('/')) continue; // names nothing inside the group tree
        if (hierarchy == "0" && controllers.empty()) {
            consider("/sys/fs/cgroup", group, "memory.max");
        } else {
            size_t c = 0;
            while (c <= controllers.size()) {
                const size_t comma = std::min(controllers.find(',', c), controllers.size());
                if (controllers.substr(c, comma - c) == "memory")
                    consider("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes");
                c = comma + 1;
            }
        }
    }
    return bound;
}

int64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    int64_t physical = pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
    auto readFile = [](const std::string& path) -> std::optional<std::string> {
        std::ifstream in(path);
        if (!in) return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto cgroups = readFile("/proc/self/cgroup");
    return cgroups ? boundedByControlGroups(physical, *cgroups, readFile) : physical;
}

std::optional<double> addressSpaceRoomNow() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // The address space taken now: the first field of /proc/self/statm, in pages.
    int64_t used = 0;
    if (std::ifstream statm("/proc/self/statm"); statm >> used) used *= sysconf(_SC_PAGESIZE);
    return addressSpaceRoom(static_cast<uint64_t>(limit.rlim_cur), used);
}

bool addressSpaceLimited() {
    struct rlimit limit {};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

std::string outOfMemoryWarning(int64_t nodes, bool limited) {
    if (limited)
        return "Stopped after " + formatInteger(nodes) +
               " items because the memory limit set for Vellumin (ulimit -v) left the scan too little room. Totals "
               "cover only what was scanned; start Vellumin with a higher limit or none, or scan a smaller folder for "
               "complete results.";
    return "Stopped after " + formatInteger(nodes) +
           " items because this computer ran out of memory for the scan. Totals cover only what was scanned; close "
           "other apps or scan a smaller folder for complete results.";
}

int64_t defaultNodeLimit() {
    static const double memory = static_cast<double>(physicalMemoryBytes());
    return nodeLimit(memory, addressSpaceRoomNow());
}

} // namespace corvand::Scanner
