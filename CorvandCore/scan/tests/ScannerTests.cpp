// The scanner over real folders made at test time.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "common/Format.h"
#include "common/ScanLocation.h"
#include "common/StorageError.h"
#include "scan/Scanner.h"
#include "scan/tests/ScanFixtures.h"

using namespace corvand;
using namespace corvand::scantest;

namespace {

void makeSocket(const std::string& path) {
    // A socket file comes into being through bind, and it stays in the folder after the descriptor
    // is closed.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating zero that the copy below brings along.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// root: a.txt, sparse, link-to-docs → docs, pipe, sock, docs/{b.bin, b-again.bin}, empty/, elsewhere/{c.txt, b-link.bin}
void makeMixedTree(const TempFolder& t) {
    writeFile(t / "a.txt", 5000);
    makeFolder(t / "docs");
    writeFile(t / "docs/b.bin", 100'000);
    // Together with the link in "elsewhere" this gives one inode three names in two folders. Its
    // 100,000 bytes must count once, its names as three files.
    ASSERT_EQ(link((t / "docs/b.bin").c_str(), (t / "docs/b-again.bin").c_str()), 0);
    makeFolder(t / "empty");
    makeFolder(t / "elsewhere");
    writeFile(t / "elsewhere/c.txt", 300);
    ASSERT_EQ(link((t / "docs/b.bin").c_str(), (t / "elsewhere/b-link.bin").c_str()), 0);
    // The target is relative to the link's own folder. A scanner that followed it would count the
    // contents of "docs" a second time.
    ASSERT_EQ(symlink("docs", (t / "link-to-docs").c_str()), 0);
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
    makeSocket(t / "sock");
    const int fd = open((t / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the logical size is far above the space used on
    // disk.
    ASSERT_EQ(ftruncate(fd, 10'000'000), 0);
    close(fd);
}

// Sums the way the scanner must: regular files only, each inode once, nothing followed.
struct Expected {
    int64_t logical = 0, allocated = 0, files = 0, folders = 0;
};

// An independent count to hold against the scanner's. The iterator does not enter symbolic links
// to folders by default and does not return the root itself, so the root is missing from the
// folder count.
Expected expectedTotals(const std::string& root) {
    Expected e;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat s {};
        // lstat describes a link itself and not its target. Links then count as files but add no
        // bytes below, and pipes and sockets match neither branch.
        if (lstat(entry.path().c_str(), &s) != 0) continue;
        if (S_ISDIR(s.st_mode)) ++e.folders;
        else if (S_ISREG(s.st_mode) || S_ISLNK(s.st_mode)) ++e.files;
        // An inode number is unique only within its device, so both make up the key. The first
        // name met adds the size and later ones add nothing.
        if (S_ISREG(s.st_mode) && seen.insert({s.st_dev, s.st_ino}).second) {
            e.logical += s.st_size;
            // st_blocks counts units of 512 bytes, whatever block size the file system uses.
            e.allocated += s.st_blocks * 512;
        }
    }
    return e;
}

// Options for a scan of real folders, with only the number of workers and the way metadata is read
// set by the test.
Scanner::ScanOptions withWorkers(int workers, bool bulk = true) {
    Scanner::ScanOptions o;
    o.workers = workers;
    o.bulkMetadata = bulk;
    return o;
}

// A few dozen folders, three levels deep, with files of many sizes, same-folder hard links and links.
void makeWideTree(const TempFolder& t) {
    // Each top folder holds two files and five middle folders with eight names, and three of the
    // five also get an empty "deeper". That is 51 nodes with the top folder itself, so 306 in the
    // tree below the root.
    for (int a = 0; a < 6; ++a) {
        const std::string top = t / ("top" + std::to_string(a));
        makeFolder(top);
        for (int b = 0; b < 5; ++b) {
            const std::string mid = top + "/mid" + std::to_string(b);
            makeFolder(mid);
            // The sizes run from 0 bytes to (35 + 12 + 5) * 997 = 51,844, so empty files are part
            // of the tree too.
            for (int f = 0; f < 6; ++f) writeFile(mid + "/f" + std::to_string(f) + ".dat", static_cast<size_t>((a * 7 + b * 3 + f) * 997));
            ASSERT_EQ(link((mid + "/f1.dat").c_str(), (mid + "/f1-linked.dat").c_str()), 0);
            ASSERT_EQ(symlink("f2.dat", (mid + "/to-f2").c_str()), 0);
            if (b % 2 == 0) makeFolder(mid + "/deeper");
        }
        writeFile(top + "/same-a.png", 4096);
        writeFile(top + "/same-b.png", 4096);
    }
}


// A chain of `depth` folders named kDeepName below `root`, each level also holding a folder "s" with a file "f" of 1 to
// 7 bytes. Made with mkdirat and openat relative to the level above, since the paths pass PATH_MAX.
constexpr const char* kDeepName = "level-below-the-last";

void makeDeepTree(const std::string& root, int depth) {
    // The descriptor of the current level is the only way to reach it once the full path is longer
    // than the system accepts, so the calls below use short relative names.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(mkdirat(fd, "s", 0755), 0);
        const int side = openat(fd, "s", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(side, 0);
        const int file = openat(side, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        // Level 0 writes 1 byte, level 6 writes 7 and level 7 starts again at 1, so neighbouring
        // levels differ in size.
        const std::string bytes(static_cast<size_t>(level % 7 + 1), 'v');
        ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(file);
        close(side);
        ASSERT_EQ(mkdirat(fd, kDeepName, 0755), 0);
        const int next = openat(fd, kDeepName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        // The upper level is closed only after the next one is open, so the number of descriptors
        // stays small at a depth of hundreds.
        close(fd);
        fd = next;
    }
    close(fd);
}

// Removes what makeDeepTree made, level by level from the bottom, relative to open descriptors.
void removeDeepTree(const std::string& root, int depth) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The first loop only goes down, to the empty folder at the bottom. Its `fd` turns negative if
    // a level is missing, and the second loop is then skipped.
    for (int level = 0; level < depth && fd >= 0; ++level) {
        const int next = openat(fd, kDeepName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    for (int level = 0; level < depth && fd >= 0; ++level) {
        // Goes up before removing: a folder can be removed only when it is empty, and the pass
        // before this one emptied the level just left.
        const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
        const int side = openat(fd, "s", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (side >= 0) {
            // The file goes first, then its folder "s", then the deeper level. Both removals of
            // folders would fail while something is still in them.
            unlinkat(side, "f", 0);
            close(side);
        }
        unlinkat(fd, "s", AT_REMOVEDIR);
        unlinkat(fd, kDeepName, AT_REMOVEDIR);
    }
    if (fd >= 0) close(fd);
}

// The totals of a tree walked with openat, one level at a time, going back up through "..": two descriptors at most,
// whatever the depth.
Expected openatTotals(const std::string& root) {
    Expected e;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::vector<std::string>> toVisit; // per level: the subfolders not entered yet
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Lists the level that `fd` stands on, adds its entries to the totals and pushes its
    // subfolders as a new entry of the stack.
    auto list = [&] {
        std::vector<std::string> folders;
        // fdopendir takes over the descriptor and closedir closes it, so it gets a duplicate and
        // `fd` stays usable for openat.
        DIR* dir = fdopendir(fcntl(fd, F_DUPFD_CLOEXEC, 0));
        // A duplicate shares its read position with the descriptor it came from, so reading starts
        // from the beginning explicitly.
        rewinddir(dir);
        while (const dirent* d = readdir(dir)) {
            const std::string name = d->d_name;
            if (name == "." || name == "..") continue;
            struct stat s {};
            if (fstatat(fd, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(s.st_mode)) {
                ++e.folders;
                folders.push_back(name);
            } else if (S_ISREG(s.st_mode) || S_ISLNK(s.st_mode)) {
                ++e.files;
            }
            if (S_ISREG(s.st_mode) && seen.insert({s.st_dev, s.st_ino}).second) {
                e.logical += s.st_size;
                e.allocated += s.st_blocks * 512;
            }
        }
        closedir(dir);
        // Pushed even when there are no subfolders, because the stack must have one entry for each
        // open level for the way back up to come out right.
        toVisit.push_back(std::move(folders));
    };
    list();
    while (!toVisit.empty()) {
        // Goes down into a pending subfolder if the level has one, otherwise up. The name is
        // copied before the pop because the string goes away with it.
        auto& level = toVisit.back();
        const bool down = !level.empty();
        const std::string name = down ? level.back() : "..";
        if (down) level.pop_back();
        else toVisit.pop_back();
        // The stack is empty once the root's own subfolders are done. Opening ".." then would
        // leave the tree.
        if (toVisit.empty()) break;
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) throw std::runtime_error("openat " + name);
        close(fd);
        fd = next;
        // A level reached from below was already listed on the way down, and listing it again
        // would count it twice.
        if (down) list();
    }
    close(fd);
    return e;
}

// The iterator's own descriptor is in the count too. It is there in each reading alike, so
// differences between two readings hold.
size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Keeps a real listing in memory, so that a test can deliver it to the scanner in another order.
struct Replayed {
    std::vector<std::pair<std::string, std::optional<corvand_entry>>> entries;
};

// Copies name and record, so nothing points into the listing's buffers after it ends. The non-zero
// result asks for the next entry.
int record(const char* name, const corvand_entry* entry, int, void* context) {
    auto& r = *static_cast<Replayed*>(context);
    r.entries.emplace_back(name, entry ? std::optional<corvand_entry>(*entry) : std::nullopt);
    return 1;
}
} // namespace

TEST(Scanner, RealTreeTotalsCountEachInodeOnceAndFollowNothing) {
    TempFolder t;
    makeMixedTree(t);
    // The expectation comes from the folder as it is on this file system, because allocated sizes
    // differ from one to another. The fixed numbers below check the parts that do not depend on
    // it.
    const Expected expected = expectedTotals(t.path());
    for (const bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bulk" : "plain");
        const ScanControl control;
        const ScanResult result = Scanner::scan(t.path(), control, withWorkers(3, bulk));
        const FileNode* root = result.root;
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->path(), t.path());
        EXPECT_EQ(root->logical(), expected.logical);
        EXPECT_EQ(root->allocated(), expected.allocated);
        EXPECT_EQ(root->files(), 7);   // a.txt, sparse, link-to-docs, b.bin, b-again.bin, c.txt, b-link.bin
        EXPECT_EQ(root->folders(), 3); // docs, empty, elsewhere; pipe and sock are left out
        EXPECT_EQ(root->files(), expected.files);
        EXPECT_EQ(root->folders(), expected.folders);
        // The map holds exactly this one key with a zero. The keys of other kinds are absent when
        // nothing happened, so comparing the whole map also proves that no other warning was
        // counted.
        EXPECT_EQ(result.warningCounts, (std::map<std::string, int64_t>{{kWarningUnavailableMetadata, 0}}));
        EXPECT_TRUE(result.warnings.empty());
        EXPECT_FALSE(result.partial());
        EXPECT_FALSE(result.cancelled);

        const auto byPath = result.index();
        EXPECT_FALSE(byPath.contains(t / "pipe"));
        EXPECT_FALSE(byPath.contains(t / "sock"));
        const FileNode* link = byPath.at(t / "link-to-docs");
        EXPECT_EQ(link->kind(), FileKind::link);
        // A link counts as a file but adds no bytes, not even the length of its target's name.
        EXPECT_EQ(link->allocated(), 0);
        EXPECT_EQ(link->logical(), 0);
        EXPECT_TRUE(link->children().empty());
        const FileNode* empty = byPath.at(t / "empty");
        EXPECT_TRUE(empty->children().empty());
        EXPECT_EQ(empty->height(), 0);
        const FileNode* sparse = byPath.at(t / "sparse");
        EXPECT_EQ(sparse->logical(), 10'000'000);
        // The file was lengthened and not written, so it must take less space than its length.
        EXPECT_LT(sparse->allocated(), 10'000'000);

        // The three names share one inode: exactly one must carry the bytes, and the other two
        // must be marked as shared with no space of their own.
        int carriers = 0, shared = 0;
        for (const char* name : {"docs/b.bin", "docs/b-again.bin", "elsewhere/b-link.bin"}) {
            const FileNode* n = byPath.at(t / name);
            EXPECT_EQ(n->files(), 1);
            if (n->sharedLink()) {
                ++shared;
                EXPECT_EQ(n->allocated(), 0);
            } else {
                ++carriers;
                EXPECT_EQ(n->logical(), 100'000);
            }
        }
        EXPECT_EQ(carriers, 1);
        EXPECT_EQ(shared, 2);

        ASSERT_NE(result.tree->index(), nullptr);
        // The root, seven files and links, and three folders. The pipe and the socket get no node.
        EXPECT_EQ(result.tree->index()->count(), 1 + 7 + 3);
        EXPECT_EQ(root->ordinal(), 0);
    }
}

TEST(Scanner, EmptyRootGivesACompleteEmptyResult) {
    TempFolder t;
    const ScanControl control;
    const ScanResult result = Scanner::scan(t.path(), control, withWorkers(4));
    EXPECT_TRUE(result.root->children().empty());
    EXPECT_EQ(result.root->files(), 0);
    EXPECT_EQ(result.root->folders(), 0);
    EXPECT_EQ(result.root->height(), 0);
    // With no files to decide it, the dominant kind falls back to that of the folder itself.
    EXPECT_EQ(result.root->dominantKind(), FileKind::folder);
    EXPECT_EQ(result.warningCounts, (std::map<std::string, int64_t>{{kWarningUnavailableMetadata, 0}}));
    EXPECT_FALSE(result.partial());
    EXPECT_GE(result.duration, 0);
}

TEST(Scanner, RefusesBadLimitsAndRootsThatAreNotFolders) {
    TempFolder t;
    writeFile(t / "file", 10);
    makeFolder(t / "real");
    ASSERT_EQ(symlink("real", (t / "link").c_str()), 0);
    const ScanControl control;
    struct Case {
        std::string root;
        int64_t limit;
        StorageError error;
    };
    // The root must be a folder in its own right: a link to one is refused with the same error as
    // a file or a missing path. The last case gives the length 4 so that the string keeps its zero
    // byte, where a plain literal would end at "/x".
    const Case cases[] = {
        {t.path(), 0, StorageError::invalid("Invalid scan item limit.")},
        {t / "missing", 10, StorageError::unavailable("Cannot open directory: " + t / "missing")},
        {t / "file", 10, StorageError::unavailable("Cannot open directory: " + t / "file")},
        {t / "link", 10, StorageError::unavailable("Cannot open directory: " + t / "link")},
        {t.path() + std::string("/x\0y", 4), 10, StorageError::invalid(ScanLocation::kInvalidFolderMessage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        try {
            (void)Scanner::scan(c.root, control, true, 3, c.limit);
            // A scan that returns normally is the failure here, since each case must end in an
            // exception.
            ADD_FAILURE() << "no error";
        } catch (const StorageError& e) {
            EXPECT_EQ(e, c.error) << e.what();
        }
    }
}

TEST(Scanner, OneThreeAndFourWorkersBuildTheSameTree) {
    TempFolder t;
    makeWideTree(t);
    const ScanControl control;
    // The description with one worker is the reference. It holds path, sizes, link marks and
    // ordinals in pre-order, so a difference in order shows up as well as one in size.
    const std::string one = describe(Scanner::scan(t.path(), control, withWorkers(1)).root);
    // The tree has 306 nodes and the root, one line each. This guards against comparing
    // descriptions that are equal only because little was scanned.
    EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 300);
    EXPECT_NE(one.find("shared=1"), std::string::npos);
    for (const int workers : {3, 4}) {
        SCOPED_TRACE(workers);
        // Repeated, because workers meet the folders in a different order from run to run and one
        // lucky round proves little.
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(describe(Scanner::scan(t.path(), control, withWorkers(workers)).root), one);
    }
    // Reading the metadata the plain way must give the same text as the bulk way.
    EXPECT_EQ(describe(Scanner::scan(t.path(), control, withWorkers(4, false)).root), one);
}

TEST(Scanner, FilesLinkedAcrossFoldersGiveTheSameFolderSizesInEveryScan) {
    TempFolder t;
    for (int f = 0; f < 12; ++f) {
        const std::string folder = t / ("f" + std::to_string(f));
        makeFolder(folder);
        writeFile(folder + "/own", static_cast<size_t>(1000 + f));
    }
    // Each shared file lives in one folder and is linked from the two folders after it.
    for (int f = 0; f < 12; ++f) {
        const std::string first = t / ("f" + std::to_string(f) + "/shared" + std::to_string(f));
        writeFile(first, static_cast<size_t>(5000 * (f + 1)));
        for (int k = 1; k <= 2; ++k) {
            // The remainder wraps around, so the last folders link into the first ones: the file
            // of f11 is linked from f0 and f1.
            const std::string other = t / ("f" + std::to_string((f + k) % 12) + "/link" + std::to_string(f));
            ASSERT_EQ(link(first.c_str(), other.c_str()), 0);
        }
    }
    const ScanControl control;
    const ScanResult reference = Scanner::scan(t.path(), control, withWorkers(1));
    const std::string one = describe(reference.root);
    // The link with the smallest path carries the bytes: for f11's file that is f0/link11, not f11/shared11.
    const auto byPath = reference.index();
    EXPECT_FALSE(byPath.at(t / "f0/link11")->sharedLink());
    EXPECT_TRUE(byPath.at(t / "f11/shared11")->sharedLink());
    EXPECT_EQ(reference.root->logical(), expectedTotals(t.path()).logical);
    // One worker is included again to show that even a single thread repeats its result from scan
    // to scan.
    for (const int workers : {1, 2, 4})
        for (int round = 0; round < 15; ++round) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", round " + std::to_string(round));
            EXPECT_EQ(describe(Scanner::scan(t.path(), control, withWorkers(workers)).root), one);
        }
}

TEST(Scanner, NodeLimitCutsTheFolderBeingAttachedAndStopsTheWalk) {
    TempFolder t;
    makeWideTree(t);
    const ScanControl control;
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        // A limit of 1 also bounds the root's batch to one entry: the root is cut, so it is denied as well.
        const ScanResult one = Scanner::scan(t.path(), control, true, workers, 1);
        EXPECT_TRUE(one.root->children().empty());
        EXPECT_TRUE(one.root->denied());
        EXPECT_EQ(one.warningCounts.at(kWarningScanLimit), 1);
        EXPECT_EQ(one.warningCounts.at(kWarningUnreadableDirectories), 1);
        ASSERT_EQ(one.warnings.size(), 2u);
        EXPECT_EQ(one.warnings[0], "Stopped after 1 items to stay within this computer’s memory. Totals cover only "
                                   "what was scanned; scan a smaller folder for complete results.");
        EXPECT_EQ(one.warnings[1], "Cannot read " + t.path() + ": " + std::strerror(EOVERFLOW));
        EXPECT_TRUE(one.partial());

        const ScanResult some = Scanner::scan(t.path(), control, true, workers, 40);
        // The limit counts the root, so the tree holds exactly 40 nodes and not 41.
        EXPECT_EQ(some.tree->index()->count(), 40);
        EXPECT_GE(some.warningCounts.at(kWarningScanLimit), 1);
        // More than one worker may run into the limit before the walk stops, but one worker
        // reports it at most once.
        EXPECT_LE(some.warningCounts.at(kWarningScanLimit), workers);
    }
    TempFolder empty;
    // An empty root is one node and fits into a limit of 1 exactly. Reaching the limit without
    // having to drop something is not reported.
    const ScanResult none = Scanner::scan(empty.path(), control, true, 3, 1);
    EXPECT_FALSE(none.warningCounts.contains(kWarningScanLimit));
    EXPECT_FALSE(none.partial());
}

TEST(Scanner, CancellationPartWayReturnsAConsistentPartialTree) {
    TempFolder t;
    makeWideTree(t);
    const Expected all = expectedTotals(t.path());
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        ScanControl control;
        std::atomic<int> folders{0};
        Scanner::ScanOptions o = withWorkers(workers);
        o.reader = [&](int fd, int bulk, corvand_entry_callback callback, void* context) {
            // The fourth listing cancels the scan and is still carried out, so the cancellation
            // arrives in the middle of a folder and not between two.
            if (++folders == 4) control.cancel();
            return corvand_list_directory(fd, bulk, callback, context);
        };
        const ScanResult result = Scanner::scan(t.path(), control, o);
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.partial());
        // Three listings came before the cancel. After it each worker can at most finish the one
        // it is on or about to start, which gives 4 with one worker and 6 with three.
        EXPECT_LE(folders.load(), 3 + workers);
        EXPECT_LT(result.root->folders(), all.folders);
        // The finishing pass ran: every folder holds the sum of its children.
        for (const FileNode* n : result.root->flattened(true)) {
            if (!n->isDirectory()) continue;
            int64_t sum = 0;
            for (const FileNode* c : n->children()) sum += c->allocated();
            EXPECT_EQ(n->allocated(), sum) << n->path();
            // Folders that were not reached because of the cancel are unread but not refused, so
            // none may be marked as denied.
            EXPECT_FALSE(n->denied());
        }
    }
    // A control cancelled before the start still gives a result with a root, just without
    // children.
    ScanControl early;
    early.cancel();
    const ScanResult none = Scanner::scan(t.path(), early, withWorkers(3));
    EXPECT_TRUE(none.cancelled);
    EXPECT_TRUE(none.root->children().empty());
}

TEST(Scanner, ProgressComesAtMostEvery120MillisecondsPlusAFinalReport) {
    TempFolder t;
    makeWideTree(t);
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        // Guards the time and the reports, because the workers may call the clock and the progress
        // function at once.
        std::mutex mutex;
        double now = 0;
        std::vector<std::pair<double, ScanProgress>> reports;
        Scanner::ScanOptions o = withWorkers(workers);
        o.clock = [&] {
            std::lock_guard lock(mutex);
            // The time depends only on the number of readings and not on the machine's speed. With
            // an interval of 0.12 seconds two steps (0.10) are too few for a report and three
            // (0.15) are enough.
            return now += 0.05; // every look at the clock moves it on
        };
        o.progress = [&](const ScanProgress& p) {
            std::lock_guard lock(mutex);
            reports.emplace_back(now, p);
        };
        const ScanControl control;
        const ScanResult result = Scanner::scan(t.path(), control, o);
        // The root is read too but is not part of its own folder count.
        const int64_t folders = result.root->folders() + 1;
        ASSERT_GE(reports.size(), 2u);
        EXPECT_LT(static_cast<int64_t>(reports.size()), folders); // throttled: fewer reports than folders read
        // The final report names the root and must agree with the finished tree, since a display
        // would otherwise stop at numbers that differ from the result.
        const ScanProgress& last = reports.back().second;
        EXPECT_EQ(last.path, t.path());
        EXPECT_EQ(last.files, result.root->files());
        EXPECT_EQ(last.folders, result.root->folders());
        EXPECT_EQ(last.bytes, result.root->allocated());
        const auto byPath = result.index();
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_TRUE(byPath.contains(reports[i].second.path));
            // Reports made during the walk may lag behind, but they must not show more files than
            // the end result.
            EXPECT_LE(reports[i].second.files, last.files);
        }
        if (workers == 1) { // one thread: each report is made at the clock reading that allowed it
            // The loop stops before the last report, which comes when the scan ends and does not
            // wait for the interval.
            for (size_t i = 1; i + 1 < reports.size(); ++i)
                EXPECT_GT(reports[i].first - reports[i - 1].first, Scanner::kProgressInterval);
        }
        // Without a progress function nothing is noted and nothing fails.
        o.progress = {};
        EXPECT_EQ(describe(Scanner::scan(t.path(), control, o).root), describe(result.root));
    }
}

TEST(Scanner, NodeLimitFollowsMemoryWithinItsBounds) {
    constexpr double kGiB = 1024.0 * 1024 * 1024;
    // 40 percent of the memory at 600 bytes a node: 0.4 * 8 GiB / 600 = 5,726,623. With 36 GiB the
    // same sum gives about 25.8 million and meets the ceiling, with 1 GiB it gives 715,827 and is
    // raised to the floor.
    EXPECT_EQ(Scanner::nodeLimitForMemory(8 * kGiB), 5'726'623);
    EXPECT_EQ(Scanner::nodeLimitForMemory(16 * kGiB), 11'453'246);
    EXPECT_EQ(Scanner::nodeLimitForMemory(36 * kGiB), 24'000'000);
    EXPECT_EQ(Scanner::nodeLimitForMemory(512 * kGiB), 24'000'000);
    EXPECT_EQ(Scanner::nodeLimitForMemory(1 * kGiB), 1'200'000);
    EXPECT_EQ(Scanner::nodeLimitForMemory(0), 1'200'000);
    EXPECT_GE(Scanner::defaultNodeLimit(), 1'200'000);
    EXPECT_LE(Scanner::defaultNodeLimit(), 24'000'000);

    const int64_t physical = int64_t{16} << 30;
    // Stands in for the control group files. The inner groups have no limit that matters, "max" in
    // one case and a number far above the physical memory in the other, so the bound must come
    // from their parents.
    const std::map<std::string, std::string> files = {
        {"/sys/fs/cgroup/user.slice/memory.max", "2147483648\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
        {"/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/docker/memory.limit_in_bytes", "4294967296\n"},
    };
    auto read = [&](const std::string& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    // app.scope sets nothing and user.slice allows 2 GiB, and the lowest limit on the way up
    // counts.
    EXPECT_EQ(Scanner::boundedByControlGroups(physical, "0::/user.slice/app.scope\n", read), int64_t{2} << 30);
    // Of the two lines only the one whose controller list contains "memory" matters. Its group has
    // a huge value and the parent "docker" has 4 GiB.
    EXPECT_EQ(Scanner::boundedByControlGroups(physical, "7:cpu:/x\n5:blkio,memory:/docker/abc\n", read),
              int64_t{4} << 30);
    // Neither the root group nor an empty list leads to a file with a limit, so the physical
    // memory stands.
    EXPECT_EQ(Scanner::boundedByControlGroups(physical, "0::/\n", read), physical);
    EXPECT_EQ(Scanner::boundedByControlGroups(physical, "", read), physical);

    // A group that does not start with "/" is passed over: "0::mory:/b" once read "/sys/fs/cgroupmory:/b/memory.max",
    // a file beside the group tree (found by fuzzing).
    std::vector<std::string> asked;
    // Answers one byte for whatever path it is asked, so a lookup would show twice: in the list of
    // paths and in a result of 1 instead of the physical memory.
    auto any = [&](const std::string& path) -> std::optional<std::string> {
        asked.push_back(path);
        return "1\n";
    };
    EXPECT_EQ(Scanner::boundedByControlGroups(physical, "0::mory:/b\n3:memory:docker\n", any), physical);
    EXPECT_EQ(asked, std::vector<std::string>{});
}

TEST(Scanner, AnAddressSpaceLimitBoundsTheNodeLimitWithoutItsFloor) {
    constexpr double kGiB = 1024.0 * 1024 * 1024;
    const int64_t used = int64_t{300} << 20;
    // Each case names the physical memory, the soft limit and the node limit that follows, with
    // 300 MiB already in use. In the second case 64 GiB less 300 MiB leaves more room than 8 GiB
    // of memory allows, so the memory decides. In the last nothing is left, and the result is one
    // node and not zero or a negative number.
    const struct {
        const char* name;
        double memory;
        uint64_t softLimit; // RLIMIT_AS
        int64_t limit;
    } cases[] = {
        {"no address-space limit", 8 * kGiB, RLIM_INFINITY, 5'726'623},
        {"a limit above what memory allows", 8 * kGiB, uint64_t{64} << 30, 5'726'623},
        // ulimit -v 1048576 with 300 MiB taken: 0.4 × 724 MiB at 600 bytes, below the memory's floor of 1,200,000.
        {"ulimit -v 1048576", 8 * kGiB, uint64_t{1} << 30, 506'112},
        {"a limit below what the process already takes", 8 * kGiB, uint64_t{200} << 20, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scanner::nodeLimit(c.memory, Scanner::addressSpaceRoom(c.softLimit, used)), c.limit) << c.name;
    }
    // No limit is told apart from a limit with no room left: the first gives no value at all.
    EXPECT_EQ(Scanner::addressSpaceRoom(RLIM_INFINITY, used), std::nullopt);
    EXPECT_EQ(Scanner::addressSpaceRoom(uint64_t{1} << 30, used), double((int64_t{1} << 30) - used));

    // The default follows this process's own limit: 1 GiB above what it takes now leaves room for fewer nodes than
    // the memory's floor.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    // The expectations below need a process without a limit to start from, so the test is skipped
    // where one is set.
    if (before.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the address space is limited already";
    int64_t pages = 0;
    // The first number in statm is the size of the process's address space in pages, which is what
    // RLIMIT_AS restricts.
    std::ifstream("/proc/self/statm") >> pages;
    ASSERT_GT(pages, 0);
    struct rlimit lowered = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    lowered.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (int64_t{1} << 30));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    // Only this call runs under the lowered limit. The result is stored and checked after the old
    // limit is back, so a failing check cannot leave the rest of the test program short of memory.
    const int64_t limited = Scanner::defaultNodeLimit();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_LE(limited, 715'827); // 0.4 of 1 GiB at 600 bytes a node
    EXPECT_GE(Scanner::defaultNodeLimit(), 1'200'000);
}

// A walk that ran out of memory says whose memory it was: the limit set for the program (ulimit -v), which closing
// other apps cannot help, or the computer's. The limit is read from this process as it stands.
TEST(Scanner, TheOutOfMemoryWarningNamesTheProgramsOwnLimit) {
    // The number in the text is formatted with the program's own function, so the expectation
    // follows its grouping of digits.
    const std::string count = formatInteger(1234567);
    EXPECT_EQ(Scanner::outOfMemoryWarning(1234567, false),
              "Stopped after " + count + " items because this computer ran out of memory for the scan. Totals cover only "
              "what was scanned; close other apps or scan a smaller folder for complete results.");
    EXPECT_EQ(Scanner::outOfMemoryWarning(1234567, true),
              "Stopped after " + count + " items because the memory limit set for Vellumin (ulimit -v) left the scan too "
              "little room. Totals cover only what was scanned; start Vellumin with a higher limit or none, or scan a "
              "smaller folder for complete results.");

    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    if (before.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the address space is limited already";
    EXPECT_FALSE(Scanner::addressSpaceLimited());
    struct rlimit limited = before;
    limited.rlim_cur = RLIM_INFINITY - 1; // a limit, though nothing here comes near it
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    // Kept in a variable so that the limit is restored before the check is made.
    const bool seen = Scanner::addressSpaceLimited();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_TRUE(seen);
}

TEST(Scanner, AFolderThePermissionsRefuseIsDeniedAndTheRestIsRead) {
    // Root reads everything, so the scan runs in a child that gives up its privileges first.
    TempFolder t;
    // mkdtemp makes the folder accessible to its owner only. The child runs under another user id
    // when started as root and must be able to enter it.
    ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
    makeFolder(t / "open");
    writeFile(t / "open/a.txt", 3000);
    makeFolder(t / "locked");
    writeFile(t / "locked/secret", 10);
    ASSERT_EQ(chmod((t / "locked").c_str(), 0), 0);
    // Privileges given up for good cannot be taken back, so this happens in a separate process and
    // the tests that follow keep theirs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group ids must change first, because after the user id is given up the process may
        // no longer change them. A child that is not root skips this, as the permissions already
        // bind it.
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(10);
        const ScanControl control;
        for (const bool bulk : {true, false}) {
            const ScanResult r = Scanner::scan(t.path(), control, bulk, 3, 1000);
            const auto byPath = r.index();
            // The child's checks end in different exit codes, so the parent's failure message
            // shows which one did not hold.
            if (!byPath.at(t / "locked")->denied() || byPath.at(t / "open")->denied()) _exit(11);
            if (r.warnings != std::vector<std::string>{"Cannot read " + t / "locked" + ": Permission denied"}) _exit(12);
            if (r.warningCounts.at(kWarningUnreadableDirectories) != 1 || !r.partial()) _exit(13);
            // Only the 3000 bytes in "open" may count. The 10 bytes of the file behind the refusal
            // stay out of the totals.
            if (r.root->files() != 1 || r.root->logical() != 3000) _exit(14);
        }
        // _exit ends the child without running destructors. A normal return would let the copy of
        // TempFolder remove the folder while the parent still needs it, and would go on with the
        // remaining tests a second time.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Given back before the checks that may end the test early, so that the folder can be listed
    // and removed at the end.
    chmod((t / "locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Scanner, ATreeDeeperThanThePathLimitIsScannedToTheBottomWithBoundedDescriptors) {
    // 400 levels of 21 bytes: the deepest paths hold about 8,500 bytes. Far more levels than descriptors allowed, so
    // the budget runs out on the way down and is met again on the way back up.
    constexpr int kDepth = 400;
    TempFolder t;
    makeDeepTree(t.path(), kDepth);
    const Expected expected = openatTotals(t.path());
    // Two folders for each level, "s" and the next level, and one file. This checks the fixture
    // and the independent walk before the scanner is held against them.
    ASSERT_EQ(expected.folders, 2 * kDepth);
    ASSERT_EQ(expected.files, kDepth);
    for (const size_t budget : {Scanner::kOpenFolderBudget, size_t{8}})
        for (const int workers : {1, 4}) {
            SCOPED_TRACE("budget " + std::to_string(budget) + ", workers " + std::to_string(workers));
            // Each folder delivers "s" before the next level, so the next level is read first and every level keeps
            // a folder pending: without a budget every level would hold its descriptor.
            const size_t before = openDescriptors();
            std::atomic<size_t> most{0};
            Scanner::ScanOptions o = withWorkers(workers);
            o.openFolderBudget = budget;
            o.reader = [&](int fd, int bulk, corvand_entry_callback callback, void* context) {
                Replayed r;
                const int error = corvand_list_directory(fd, bulk, record, &r);
                // Moves the next level behind the other entries and keeps their order otherwise.
                // The real order depends on the file system and might not put the budget to the
                // test.
                std::stable_partition(r.entries.begin(), r.entries.end(),
                                      [](const auto& e) { return e.first != kDeepName; });
                for (const auto& [name, entry] : r.entries)
                    if (!callback(name.c_str(), entry ? &*entry : nullptr, entry ? 0 : EIO, context)) break;
                // Measured inside the reader, while the folder being read is still open and the
                // scan holds its descriptors.
                size_t now = openDescriptors(), seen = most.load();
                // Raises the maximum without a lock. If another worker changed it in between, the
                // exchange fails and loads the newer value into `seen`, and the loop goes on only
                // while this reading is still higher.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                return error;
            };
            const ScanControl control;
            const ScanResult result = Scanner::scan(t.path(), control, o);
            EXPECT_EQ(result.warnings, std::vector<std::string>{});
            EXPECT_EQ(result.root->folders(), expected.folders);
            EXPECT_EQ(result.root->files(), expected.files);
            EXPECT_EQ(result.root->logical(), expected.logical);
            EXPECT_EQ(result.root->allocated(), expected.allocated);
            // The last level that holds something lies 399 folders below the root. Its "s" is at
            // 400 and the file in it at 401.
            EXPECT_EQ(result.root->height(), kDepth + 1); // the last "s" holds a file
            const FileNode* bottom = result.root;
            // Follows the chain by name, since the "s" folders stand beside it at each level.
            for (int level = 0; level < kDepth; ++level) {
                const auto kids = bottom->children();
                const auto next = std::find_if(kids.begin(), kids.end(),
                                               [](const FileNode* n) { return n->name() == kDeepName; });
                ASSERT_NE(next, kids.end()) << "level " << level;
                bottom = *next;
            }
            // Makes sure that the depth really passes the path limit, so the scan cannot have
            // reached the bottom by opening full paths.
            EXPECT_GT(bottom->path().size(), size_t{PATH_MAX});
            // The budget, or the depth if that is smaller, plus two descriptors for each worker on
            // top of what was open before.
            EXPECT_LE(most.load(), before + std::min<size_t>(budget, kDepth) + 2 * static_cast<size_t>(workers));
            EXPECT_EQ(openDescriptors(), before); // nothing is left open
        }
    // Done relative to descriptors before TempFolder cleans up, so the destructor does not have to
    // deal with the overlong paths.
    removeDeepTree(t.path(), kDepth);
}
