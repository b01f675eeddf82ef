// The scanner against a simulated reader: refusals, failing listings, missing metadata, foreign mounts, the batch cut
// and absurd sizes, none of which a test running as root can produce on a real disk.

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <system_error>
#include <thread>
#include "common/Format.h"
#include "common/testing/ThreadsCannotStart.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "common/StorageSum.h"
#include "scan/Scanner.h"
#include "scan/tests/ScanFixtures.h"

using namespace corvand;
using namespace corvand::scantest;

namespace {

// One name that a fake listing delivers, with the record that the reader's callback gets for it.
// An empty record reaches the callback as a null pointer with ENOENT.
struct FakeEntry {
    std::string name;
    std::optional<corvand_entry> record; // none: the metadata could not be read
};

// The script for one folder's listing. With the defaults it delivers its entries and reports
// success. With an error and a `deliver` of 2, two entries arrive first and then the error, in
// both modes unless plainWorks is set.
struct FakeFolder {
    std::vector<FakeEntry> entries;
    int error = 0;      // returned after the entries (at once when `deliver` is 0)
    size_t deliver = SIZE_MAX; // entries delivered before `error`
    bool plainWorks = false;   // a plain listing delivers everything without error
};

// Serves folders by path; a path it does not know is an empty folder. Records every listing asked for.
class FakeDisk {
public:
    // The metadata of the real root serves as the template for the fake records, so files and
    // folders made from it lie on the same mount and device as the folder the scan starts from.
    explicit FakeDisk(const std::string& root) {
        corvand_describe(AT_FDCWD, root.c_str(), &rootRecord_);
    }

    // Makes a regular file's record. Blocks count 512 bytes, and a negative value derives them
    // from the size rounded up to 4 KiB: 1000 bytes give (1000 + 4095) / 4096 = 1 unit, so 8
    // blocks or 4096 bytes. A size close to the int64_t maximum needs explicit blocks, because
    // adding 4095 to it would overflow.
    corvand_entry file(int64_t size, uint64_t inode, uint64_t links = 1, int64_t blocks = -1) const {
        corvand_entry e = rootRecord_;
        e.mode = S_IFREG | 0644;
        e.size = size;
        e.blocks = blocks >= 0 ? blocks : (size + 4095) / 4096 * 8;
        e.inode = inode;
        e.links = links;
        return e;
    }
    corvand_entry folder(uint64_t inode) const {
        corvand_entry e = rootRecord_;
        e.inode = inode;
        // The template may itself be the root of a mount, as "/" is. The flag is cleared so that
        // an ordinary subfolder does not pass for another volume.
        e.flags &= ~uint32_t{CORVAND_ENTRY_MOUNT_ROOT};
        return e;
    }
    // Differs from folder() in mount id, device and flag together, the way a folder with another
    // file system mounted on it does.
    corvand_entry mountPoint(uint64_t inode) const {
        corvand_entry e = folder(inode);
        e.mount_id = rootRecord_.mount_id + 1;
        e.device = rootRecord_.device + 1;
        e.flags |= CORVAND_ENTRY_MOUNT_ROOT;
        return e;
    }

    // Creates the folder's script on first use. It takes no lock, so tests fill the disk before a
    // scan starts and leave it alone while workers run.
    FakeFolder& operator[](const std::string& path) { return folders_[path]; }

    // Opens stand in with descriptors of /dev/null, each remembering the path it was opened for; listings serve the
    // folders by that path.
    void use(Scanner::ScanOptions& o) {
        // Both functions capture this disk by pointer, so it must outlive the options and the
        // scans that use them.
        o.opener = [this](int dirfd, const char* name) {
            std::lock_guard lock(mutex_);
            // A path that comes with AT_FDCWD is taken as it stands. Another name is joined to the
            // path remembered for the parent's descriptor, and at() throws if that descriptor was
            // not opened here.
            const std::string path = dirfd == AT_FDCWD ? std::string(name) : childPath(paths_.at(dirfd), name);
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            // The kernel hands out closed descriptor numbers again, so an assignment is needed
            // here: a reused number must forget its old path and take the new one.
            if (fd >= 0) paths_[fd] = path;
            return fd;
        };
        o.reader = [this](int fd, int bulk, corvand_entry_callback callback, void* context) {
            std::unique_lock lock(mutex_);
            const std::string path = paths_.at(fd);
            // Noted before anything is delivered, so refused and failing listings are recorded
            // too. The tests count retries and look for folders that should not be read from this
            // list.
            listings_.emplace_back(path, bulk);
            // A copy taken under the lock lets the entries be delivered without holding it, so
            // workers can list folders side by side and the callback may open others. An unknown
            // path gets an empty script here.
            const FakeFolder folder = folders_[path];
            lock.unlock();
            const bool whole = !bulk && folder.plainWorks;
            // The default `deliver` is larger than a folder can be, so the minimum is the full
            // entry count. A smaller value cuts the delivery short, unless this is a plain listing
            // of a folder with plainWorks.
            const size_t count = whole ? folder.entries.size() : std::min(folder.deliver, folder.entries.size());
            for (size_t i = 0; i < count; ++i) {
                const auto& e = folder.entries[i];
                // A zero from the callback means that the scanner wants no more entries. The
                // listing then ends with success, so a cut is not mistaken for a read error and
                // the scripted error is not reported.
                if (!callback(e.name.c_str(), e.record ? &*e.record : nullptr, e.record ? 0 : ENOENT, context))
                    return 0;
            }
            return whole ? 0 : folder.error;
        };
    }

    // Returns a copy made under the lock, so the caller can walk it freely.
    std::vector<std::pair<std::string, int>> listings() {
        std::lock_guard lock(mutex_);
        return listings_;
    }

private:
    corvand_entry rootRecord_{};
    // Guards the descriptor paths, the listing record and the lookup of scripts, which several
    // workers reach at once.
    std::mutex mutex_;
    std::map<std::string, FakeFolder> folders_;
    std::map<int, std::string> paths_; // by descriptor
    std::vector<std::pair<std::string, int>> listings_;
};

// Scans the temporary folder's path with the fake opener and reader. The real folder stays empty,
// so what appears below the root comes from the disk's scripts. The control is not cancelled
// during the scan.
ScanResult scanFake(const TempFolder& t, FakeDisk& disk, int64_t batchMaximum = Scanner::kBatchMaximum,
                    int workers = 3) {
    Scanner::ScanOptions o;
    o.workers = workers;
    disk.use(o);
    o.batchMaximum = batchMaximum;
    const ScanControl control;
    return Scanner::scan(t.path(), control, o);
}

// Builds the scanner's warning text for an unreadable folder with the system's own wording of the
// error, so the expectation holds in other locales and C libraries.
std::string cannotRead(const std::string& path, int error) {
    return "Cannot read " + path + ": " + std::strerror(error);
}

} // namespace

// The first part refuses the root itself, the second mixes failures below a readable root. A
// refused folder stays in the tree, marked as denied, and the scan goes on with the others.
TEST(ScannerFaults, UnreadableFoldersAreMarkedCountedAndPassed) {
    TempFolder t;
    {
        FakeDisk disk(t.path());
        // The script has no entries, so the error comes at once in bulk mode and again in the
        // plain retry.
        disk[t.path()].error = EACCES;
        const ScanResult r = scanFake(t, disk);
        EXPECT_TRUE(r.root->denied());
        EXPECT_TRUE(r.root->children().empty());
        EXPECT_EQ(r.warningCounts.at(kWarningUnreadableDirectories), 1);
        EXPECT_EQ(r.warnings, std::vector<std::string>{cannotRead(t.path(), EACCES)});
        EXPECT_TRUE(r.partial());
    }
    {
        // Below the root: one folder refuses, one fails after two entries in both modes, one fails only in bulk mode.
        FakeDisk disk(t.path());
        disk[t.path()].entries = {{"locked", disk.folder(10)}, {"flaky", disk.folder(11)},
                                  {"bulkOnly", disk.folder(12)}, {"fine.txt", disk.file(1000, 13)}};
        disk[t / "locked"].error = EACCES;
        // Delivers a and b and then fails in both modes, so the folder is denied but keeps 10 + 20
        // = 30 bytes. The third file, c, is not delivered.
        disk[t / "flaky"] = {{{"a", disk.file(10, 20)}, {"b", disk.file(20, 21)}, {"c", disk.file(30, 22)}}, EIO, 2};
        // Bulk mode gives only x and then fails, while the plain retry gives x and y. Finding
        // exactly two children shows that the retry replaces the first delivery: adding to it
        // would leave x in the tree twice.
        disk[t / "bulkOnly"] = {{{"x", disk.file(5, 30)}, {"y", disk.file(6, 31)}}, EIO, 1, true};
        const ScanResult r = scanFake(t, disk);
        const auto byPath = r.index();
        EXPECT_FALSE(r.root->denied());
        EXPECT_TRUE(byPath.at(t / "locked")->denied());
        const FileNode* flaky = byPath.at(t / "flaky");
        EXPECT_TRUE(flaky->denied());
        EXPECT_EQ(flaky->children().size(), 2u); // what the last (plain) listing delivered
        EXPECT_EQ(flaky->logical(), 30);
        EXPECT_FALSE(byPath.at(t / "bulkOnly")->denied());
        EXPECT_EQ(byPath.at(t / "bulkOnly")->children().size(), 2u);
        EXPECT_EQ(byPath.at(t / "fine.txt")->logical(), 1000);
        // Only "locked" and "flaky" count. The folder whose plain retry succeeded leaves no trace
        // in the counts or the texts.
        EXPECT_EQ(r.warningCounts.at(kWarningUnreadableDirectories), 2);
        EXPECT_EQ(r.warningCounts.at(kWarningUnavailableMetadata), 0);
        // Compared as a set, because with three workers the order in which the two folders fail is
        // not fixed.
        const std::set<std::string> texts(r.warnings.begin(), r.warnings.end());
        EXPECT_EQ(texts, (std::set<std::string>{cannotRead(t / "locked", EACCES), cannotRead(t / "flaky", EIO)}));
        // Every failed bulk listing was tried once more in plain mode.
        int plainRetries = 0;
        // The retries are those of "locked", "flaky" and "bulkOnly". The root succeeds in bulk
        // mode and is listed once.
        for (const auto& [path, bulk] : disk.listings()) plainRetries += bulk == 0;
        EXPECT_EQ(plainRetries, 3);
    }
}

TEST(ScannerFaults, EntriesWithoutMetadataAreLeftOutAndListedUpTo500Texts) {
    TempFolder t;
    FakeDisk disk(t.path());
    auto& root = disk[t.path()];
    // With 600 entries the cap on the texts is passed, while the count must keep going beyond it.
    for (int i = 0; i < 600; ++i) root.entries.push_back({"gone" + std::to_string(i), std::nullopt});
    root.entries.push_back({"kept.txt", disk.file(100, 7)});
    // The failure comes after the last entry in both modes, so the 600 nameless records are
    // delivered twice. The expected count of 600 rather than 1200 shows that the failed bulk
    // listing's warnings are dropped before the retry.
    root.error = EIO;
    root.deliver = root.entries.size();
    const ScanResult r = scanFake(t, disk);
    EXPECT_EQ(r.root->children().size(), 1u);
    EXPECT_EQ(r.warningCounts.at(kWarningUnavailableMetadata), 600);
    EXPECT_EQ(r.warningCounts.at(kWarningUnreadableDirectories), 1);
    ASSERT_EQ(r.warnings.size(), 500u); // the folder's own "Cannot read" text no longer fits
    EXPECT_EQ(r.warnings.front(), "Unavailable: " + t / "gone0");
    EXPECT_EQ(r.warnings.back(), "Unavailable: " + t / "gone499");
}

// Two neighbours of a file look foreign in different ways: "mnt" has another mount id, "subvolume"
// only another device number. The mount id decides, so the first is left unread and the second is
// entered.
TEST(ScannerFaults, AnotherMountStaysAnUnreadEmptyFolder) {
    TempFolder t;
    FakeDisk disk(t.path());
    corvand_entry subvolume = disk.folder(41); // same mount, another device number: a btrfs subvolume
    subvolume.device += 7;
    disk[t.path()].entries = {{"mnt", disk.mountPoint(40)}, {"subvolume", subvolume}, {"a", disk.file(50, 42)}};
    // This file would add one byte to the root's 110 and one more listing if the scanner went into
    // the mount.
    disk[t / "mnt"].entries = {{"never", disk.file(1, 43)}};
    disk[t / "subvolume"].entries = {{"inside", disk.file(60, 44)}};
    const ScanResult r = scanFake(t, disk);
    const auto byPath = r.index();
    const FileNode* mnt = byPath.at(t / "mnt");
    EXPECT_TRUE(mnt->isDirectory());
    EXPECT_TRUE(mnt->children().empty());
    EXPECT_FALSE(mnt->denied());
    EXPECT_EQ(byPath.at(t / "subvolume")->children().size(), 1u);
    // The tree knows the unread folder for what it is: another volume, not an empty folder.
    EXPECT_TRUE(r.tree->separateVolume(mnt));
    EXPECT_FALSE(r.tree->separateVolume(byPath.at(t / "subvolume")));
    EXPECT_FALSE(r.tree->separateVolume(r.root));
    // The unread mount still counts as a folder, next to the subvolume.
    EXPECT_EQ(r.root->folders(), 2);
    // 50 bytes from "a" and 60 from the file in the subvolume.
    EXPECT_EQ(r.root->logical(), 110);
    EXPECT_EQ(r.warningCounts.at(kWarningSeparateVolumes), 1);
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Separate volume skipped: " + t / "mnt"});
    // An empty "mnt" in the tree would not prove that it was left alone, so the listings are
    // checked as well.
    for (const auto& [path, bulk] : disk.listings()) EXPECT_NE(path, t / "mnt");
}

TEST(ScannerFaults, AFolderBeyondTheBatchMaximumKeepsItsFirstEntriesAndIsDenied) {
    TempFolder t;
    FakeDisk disk(t.path());
    for (int i = 0; i < 5; ++i)
        disk[t.path()].entries.push_back({"f" + std::to_string(i), disk.file(10 * (i + 1), 100 + i)});
    // The batch holds three of the five files, so the fourth entry stops the listing. What was
    // taken stays: 10 + 20 + 30 bytes.
    const ScanResult r = scanFake(t, disk, 3);
    ASSERT_EQ(r.root->children().size(), 3u);
    EXPECT_EQ(r.root->logical(), 10 + 20 + 30);
    EXPECT_TRUE(r.root->denied());
    EXPECT_EQ(r.warnings, std::vector<std::string>{cannotRead(t.path(), EOVERFLOW)});
    EXPECT_EQ(disk.listings().size(), 1u); // a cut is not a failure: no second listing
}

// Two bounds meet here. The node limit counts the root, so a limit of 3 leaves room for two
// children, while the batch may hold three entries. Only a batch that overflows makes the folder
// denied; running out of nodes alone gives just the "Stopped" text.
TEST(ScannerFaults, ASmallNodeLimitAlsoBoundsTheBatchSoTheCutFolderIsDenied) {
    TempFolder t;
    auto stopped = [](int64_t limit) {
        return "Stopped after " + std::to_string(limit) +
               " items to stay within this computer’s memory. Totals cover only what was scanned; scan a smaller "
               "folder for complete results.";
    };
    struct Case {
        int64_t limit;
        int entries;
        size_t kept;
        bool denied;
        std::vector<std::string> warnings;
    };
    // In the first case the batch takes three of five entries and is cut, then two of the three
    // fit beside the root, so both warnings come. In the second the batch holds the three entries
    // and one is dropped by the node limit. With a limit of 1 and two entries, the batch is cut
    // after one and the root has no room for it.
    const Case cases[] = {
        {3, 5, 2, true, {stopped(3), cannotRead(t.path(), EOVERFLOW)}}, // more entries than the limit: a cut batch
        {3, 3, 2, false, {stopped(3)}},  // the batch holds them all; only the node limit cuts
        {3, 2, 2, false, {}},            // everything fits
        {1, 1, 0, false, {stopped(1)}},  // the root alone
        {1, 2, 0, true, {stopped(1), cannotRead(t.path(), EOVERFLOW)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", entries " + std::to_string(c.entries));
        FakeDisk disk(t.path());
        for (int i = 0; i < c.entries; ++i)
            disk[t.path()].entries.push_back({"f" + std::to_string(i), disk.file(100, 50 + static_cast<uint64_t>(i))});
        Scanner::ScanOptions o;
        disk.use(o);
        o.maximumNodes = c.limit;
        const ScanControl control;
        const ScanResult r = Scanner::scan(t.path(), control, o);
        EXPECT_EQ(r.root->children().size(), c.kept);
        EXPECT_EQ(r.root->denied(), c.denied);
        EXPECT_EQ(r.warnings, c.warnings);
        // The key for unreadable folders is absent when none was denied, which is why this asks
        // for its presence and not for a zero.
        EXPECT_EQ(r.warningCounts.contains(kWarningUnreadableDirectories), c.denied);
        EXPECT_EQ(r.partial(), !c.warnings.empty());
    }
}

// The totals are signed 64-bit sums that must not overflow. Each case gives the files of one
// folder, the totals expected for the root and the files that had to be left out for the sums to
// fit.
TEST(ScannerFaults, AFileIsLeftOutOfTheTotalsOnlyWhenItWouldTakeThemOutOfRange) {
    TempFolder t;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t k2e53 = int64_t{1} << 53, k2e60 = int64_t{1} << 60, k2e62 = int64_t{1} << 62;
    struct File {
        std::string name;
        int64_t size, blocks;
    };
    struct Case {
        const char* what;
        std::vector<File> files; // in the root; blocks -1: the size rounded up to 4 KiB
        int64_t logical, allocated;
        std::vector<std::string> leftOut; // in the order of their warnings
    };
    // In the second case 2^62 + (2^62 - 1) is exactly the largest value. In the third one byte
    // more would pass it; without x the sum is (2^62 - 1) + 1 = 2^62. In the last, "sparse" breaks
    // the logical sum and "swollen" the allocated one, since its blocks come to 2^63 - 512 bytes
    // and a and b need 8192 more.
    const Case cases[] = {
        {"a large but representable size counts", {{"huge", k2e60, 0}, {"a", 1000, -1}}, k2e60 + 1000, 4096, {}},
        {"sizes that sum to exactly the largest value count", {{"x", k2e62, 0}, {"y", k2e62 - 1, 0}}, kMax, 0, {}},
        {"one byte more: the largest file is left out",
         {{"x", k2e62, 0}, {"y", k2e62 - 1, 0}, {"z", 1, 0}}, k2e62, 0, {"x"}},
        {"absurd logical and allocated sizes",
         {{"sparse", kMax, 0}, {"swollen", 10, kMax / 512}, {"a", 1000, -1}, {"b", 2000, -1}}, 3000, 8192,
         {"swollen", "sparse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk(t.path());
        uint64_t inode = 100;
        // Each file gets an inode of its own and a link count of 1, so hard link handling cannot
        // take bytes out of the totals.
        for (const File& f : c.files) disk[t.path()].entries.push_back({f.name, disk.file(f.size, ++inode, 1, f.blocks)});
        const ScanResult r = scanFake(t, disk);
        EXPECT_EQ(r.root->logical(), c.logical);
        EXPECT_EQ(r.root->allocated(), c.allocated);
        // A file left out of the sizes is still counted as a file.
        EXPECT_EQ(r.root->files(), static_cast<int64_t>(c.files.size()));
        std::vector<std::string> warnings;
        for (const std::string& name : c.leftOut) warnings.push_back(Scanner::kImplausibleSizePrefix + t / name);
        EXPECT_EQ(r.warnings, warnings);
        EXPECT_EQ(r.warningCounts.at(kWarningUnavailableMetadata), static_cast<int64_t>(c.leftOut.size()));
        const auto byPath = r.index();
        for (const std::string& name : c.leftOut) {
            const FileNode* n = byPath.at(t / name);
            EXPECT_EQ(n->logical(), 0);
            EXPECT_EQ(n->allocated(), 0);
            EXPECT_TRUE(n->ownLogical() > 0 || n->ownAllocated() > 0); // its own sizes are kept for display
        }
    }

    // Many equal sizes: added in path order, so the last path is the one that no longer fits.
    FakeDisk big(t.path());
    // 1024 files of 2^53 bytes make 2^63, one more than the largest total, so just one must go.
    // Byte order puts "big999" behind "big1023", which makes it the last path although its number
    // is not the highest.
    for (int i = 0; i < 1024; ++i)
        big[t.path()].entries.push_back({"big" + std::to_string(i), big.file(k2e53, 10 + static_cast<uint64_t>(i), 1, 0)});
    // The file left out must depend on the paths and not on which worker came first, so one and
    // four workers share the expectation.
    for (const int workers : {1, 4}) {
        const ScanResult r = scanFake(t, big, Scanner::kBatchMaximum, workers);
        EXPECT_EQ(r.root->logical(), 1023 * k2e53);
        EXPECT_EQ(r.warnings, std::vector<std::string>{Scanner::kImplausibleSizePrefix + t / "big999"});
    }
}

TEST(ScannerFaults, HardLinksAcrossFoldersCountOnceWhicheverWorkerMeetsThem) {
    TempFolder t;
    FakeDisk disk(t.path());
    auto& root = disk[t.path()];
    for (int i = 0; i < 20; ++i) {
        const std::string name = "d" + std::to_string(i);
        root.entries.push_back({name, disk.folder(1000 + i)});
        // Inode 77 appears in each of the 20 folders with a link count of 20, while the "own"
        // files have inodes of their own.
        disk[t / name].entries = {{"shared", disk.file(8192, 77, 20)}, {"own", disk.file(4096, 2000 + i)}};
    }
    for (const int workers : {1, 4}) {
        const ScanResult r = scanFake(t, disk, Scanner::kBatchMaximum, workers);
        // The shared file adds its 8192 bytes once, the 20 own files add 4096 each.
        EXPECT_EQ(r.root->logical(), 8192 + 20 * 4096);
        int shared = 0;
        for (const FileNode* n : r.root->flattened(false)) shared += n->sharedLink();
        // One of the 20 links carries the bytes and the other 19 are marked as shared. The file
        // count below still takes each link: 20 shared and 20 own.
        EXPECT_EQ(shared, 19);
        EXPECT_EQ(r.root->files(), 40);
    }
}

// Helpers that cannot start (no room for their stacks) leave the walk to the calling thread: the same tree.
TEST(ScannerFaults, HelpersThatCannotStartLeaveTheWalkToTheCallingThread) {
    TempFolder t;
    FakeDisk disk(t.path());
    auto& root = disk[t.path()];
    for (int i = 0; i < 20; ++i) {
        const std::string name = "d" + std::to_string(i);
        root.entries.push_back({name, disk.folder(1000 + i)});
        disk[t / name].entries = {{"shared", disk.file(8192, 77, 20)}, {"own", disk.file(4096, 2000 + i)}};
    }
    // The reference scan runs before the next line makes thread creation fail.
    const ScanResult alone = scanFake(t, disk, Scanner::kBatchMaximum, 1);
    // Stays in force until the end of the test, so the scan with four workers below gets no helper
    // threads.
    corvand::testing::ThreadsCannotStart noThreads;
    ASSERT_THROW(std::jthread([] {}), std::system_error); // the failure is real
    const ScanResult r = scanFake(t, disk, Scanner::kBatchMaximum, 4);
    EXPECT_EQ(r.root->logical(), alone.root->logical());
    EXPECT_EQ(r.root->files(), alone.root->files());
    EXPECT_EQ(r.root->folders(), alone.root->folders());
    EXPECT_FALSE(r.cancelled);
}

TEST(ScannerFaults, AWalkThatRunsOutOfMemoryKeepsAConsistentPartialTree) {
    // 40 folders of 1,500 files, each file linked from every folder: more nodes than the tree's memory may take.
    TempFolder t;
    FakeDisk disk(t.path());
    auto& root = disk[t.path()];
    for (int d = 0; d < 40; ++d) {
        const std::string name = "d" + std::to_string(d);
        root.entries.push_back({name, disk.folder(1000 + static_cast<uint64_t>(d))});
        for (int f = 0; f < 1500; ++f)
            disk[t / name].entries.push_back({"f" + std::to_string(f), disk.file(100, 5000 + static_cast<uint64_t>(f), 40)});
    }
    for (const int workers : {1, 4}) {
        // Different numbers of granted chunks make the memory run out at different points of the
        // walk, from soon after the start to later on.
        for (const int chunks : {1, 2, 5, 9}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(chunks) + " chunks");
            Scanner::ScanOptions o;
            disk.use(o);
            o.workers = workers;
            // Shared ownership keeps the counter valid for copies of the function that the scanner
            // may hold, and lets the test read it after the scan.
            auto given = std::make_shared<std::atomic<int>>(0);
            o.treeChunks = [given, chunks](size_t bytes) {
                // fetch_add returns the count before the call. With two chunks the calls that see
                // 0 and 1 succeed, and the third one throws.
                if (given->fetch_add(1) >= chunks) throw std::bad_alloc();
                return std::make_unique<std::byte[]>(bytes);
            };
            const ScanControl control;
            const ScanResult r = Scanner::scan(t.path(), control, o);
            // More requests than grants proves that memory was really refused, so the checks below
            // do not pass on a complete scan.
            ASSERT_GT(given->load(), chunks);
            EXPECT_FALSE(r.cancelled);
            EXPECT_EQ(r.warningCounts.at(kWarningOutOfMemory), 1);
            EXPECT_FALSE(r.warningCounts.contains(kWarningScanLimit));
            const auto nodes = r.root->flattened(false);
            // A full tree has 40 folders with 1500 files each, or 60,040 nodes below the root. The
            // root is not in this list, hence the + 1 in the warning's number.
            ASSERT_LT(nodes.size(), 40u * 1501u);
            ASSERT_FALSE(r.warnings.empty());
            EXPECT_EQ(r.warnings.back(), "Stopped after " + formatInteger(int64_t(nodes.size()) + 1) +
                                             " items because this computer ran out of memory for the scan. Totals "
                                             "cover only what was scanned; close other apps or scan a smaller folder "
                                             "for complete results.");
            // Every file identity kept counts once: each linked file is charged at one link, the others are shared.
            std::set<uint64_t> identities;
            int64_t files = 0;
            for (const FileNode* n : nodes) {
                if (n->isDirectory()) continue;
                ++files;
                identities.insert(n->inode());
            }
            // The files are 100 bytes each, so the total must be 100 for each distinct inode that
            // made it into the tree, however many of its links were kept.
            EXPECT_EQ(r.root->logical(), 100 * int64_t(identities.size()));
            EXPECT_EQ(r.root->files(), files);
        }
    }
}

TEST(ScannerFaults, AHardLinkIsChargedToItsSmallestPathWhateverTheReadingOrder) {
    // With one worker the folder pushed last is read first, so the order of the root's entries decides which link the
    // walk meets first; the folder sizes must not depend on it.
    TempFolder t;
    // Builds the same folders and files for both runs. Only the order of the root's entries
    // changes, since the path lookups do not depend on it.
    auto makeDisk = [&](bool reversed) {
        auto disk = std::make_unique<FakeDisk>(t.path());
        std::vector<FakeEntry> top = {{"a", disk->folder(2)}, {"b", disk->folder(3)}, {"c", disk->folder(4)}};
        if (reversed) std::reverse(top.begin(), top.end());
        (*disk)[t.path()].entries = top;
        (*disk)[t / "a"].entries = {{"two", disk->file(40'000, 90, 2)}, {"own", disk->file(100, 10)}};
        (*disk)[t / "b"].entries = {{"two", disk->file(40'000, 90, 2)}, {"three", disk->file(8000, 91, 3)}};
        (*disk)[t / "c"].entries = {{"three", disk->file(8000, 91, 3)}, {"three-again", disk->file(8000, 91, 3)}};
        return disk;
    };
    struct Expected {
        const char* path;
        int64_t logical;
        bool shared;
    };
    // Inode 90 is charged to a/two, so "a" holds 40,000 + 100 bytes and b/two is shared. Inode 91
    // is charged to b/three, which leaves "c" with two shared links and no bytes.
    const Expected expected[] = {
        {"a", 40'100, false}, {"a/two", 40'000, false}, {"b", 8000, false}, {"b/two", 0, true},
        {"b/three", 8000, false}, {"c", 0, false}, {"c/three", 0, true}, {"c/three-again", 0, true},
    };
    for (const bool reversed : {false, true})
        for (const int workers : {1, 4}) {
            SCOPED_TRACE(std::string(reversed ? "reversed" : "listed") + " order, workers " + std::to_string(workers));
            auto disk = makeDisk(reversed);
            const ScanResult r = scanFake(t, *disk, Scanner::kBatchMaximum, workers);
            const auto byPath = r.index();
            for (const Expected& e : expected) {
                EXPECT_EQ(byPath.at(t / e.path)->logical(), e.logical) << e.path;
                EXPECT_EQ(byPath.at(t / e.path)->sharedLink(), e.shared) << e.path;
            }
            // 40,000 + 100 + 8000 bytes, while the file count takes in the six names.
            EXPECT_EQ(r.root->logical(), 48'100);
            EXPECT_EQ(r.root->files(), 6);
        }
}

TEST(ScannerFaults, TheSmallestPathIsTakenInByteOrderWhereNamesArePrefixesOfEachOther) {
    // '-' < '/' < '0': "d-/x" < "d/x" < "d0/x", and "d/x" < "d/x-y"; a file directly in a folder ("e") against one
    // further down ("e/f/g") compares its name against the folder's.
    TempFolder t;
    struct Case {
        std::vector<std::string> links; // folder/name of every link, folders below the root
        std::string carrier;
    };
    // In the last case the paths first differ at their second character, where '/' sorts before
    // 'b', so a/b/c wins although the name "a" is only a prefix of "ab". In the fourth, "e/f" ends
    // where the other path goes on, and the shorter one comes first.
    const Case cases[] = {
        {{"d/x", "d0/x", "d-/x"}, "d-/x"},
        {{"d0/x", "d/x"}, "d/x"},
        {{"d/x-y", "d/x"}, "d/x"},
        {{"e/f", "e/f-/g"}, "e/f"},
        {{"e/f-/g", "e/f0"}, "e/f-/g"},
        {{"ab/c", "a/b/c"}, "a/b/c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrier);
        FakeDisk disk(t.path());
        uint64_t inode = 10;
        std::set<std::string> made;
        for (const std::string& link : c.links) {
            std::string folder = t.path();
            size_t at = 0;
            // Walks the folders in front of the last name. For "e/f-/g" it takes "e" and then
            // "f-", and leaves `at` on "g" for the file entry after the loop.
            for (size_t slash = link.find('/'); slash != std::string::npos; slash = link.find('/', at)) {
                const std::string name = link.substr(at, slash - at);
                // Links may share a folder, as d/x-y and d/x do. The set makes sure that the
                // folder is listed only once by its parent.
                if (made.insert(folder + "/" + name).second) disk[folder].entries.push_back({name, disk.folder(++inode)});
                folder += "/" + name;
                at = slash + 1;
            }
            // The links have inode 5 in common. Folder inodes start at 11, so they cannot collide
            // with it.
            disk[folder].entries.push_back({link.substr(at), disk.file(3000, 5, c.links.size())});
        }
        const ScanResult r = scanFake(t, disk);
        const auto byPath = r.index();
        for (const std::string& link : c.links)
            EXPECT_EQ(byPath.at(t / link)->sharedLink(), link != c.carrier) << link;
        EXPECT_EQ(r.root->logical(), 3000);
    }
}

TEST(ScannerFaults, AWholeComputerScanEntersLocalDisksOnceAndPassesPseudoMountsQuietly) {
    // Only "/" itself is looked at on the real disk (its metadata); every listing comes from the fake.
    FakeDisk disk("/");
    const corvand_entry root = disk.folder(2);
    // The table must use the mount id and device that the scanner will see on the real "/", so its
    // first line is built from them and the other ids count up from there.
    const uint64_t own = root.mount_id;
    const std::string device = std::to_string(major(root.device)) + ":" + std::to_string(minor(root.device));
    // Lines in the form of /proc/self/mountinfo: the root, a bind mount of /home on the same
    // device, a pseudo file system, a network share and a second local disk.
    const MountTable mounts = MountTable::parse(
        std::to_string(own) + " 1 " + device + " / / rw - ext4 /dev/vda rw\n" +
        std::to_string(own + 1) + " 1 " + device + " /home /mnt/bind rw - ext4 /dev/vda rw\n" +
        std::to_string(own + 2) + " 1 0:20 / /proc rw - proc proc rw\n" +
        std::to_string(own + 3) + " 1 0:50 / /net rw - nfs4 server:/ rw\n" +
        std::to_string(own + 4) + " 1 8:1 / /data rw - xfs /dev/sda1 rw\n");
    // Only the mount id changes here, so what the scanner knows of the mount's type and place must
    // come from the table.
    auto onMount = [&](uint64_t inode, uint64_t mount) {
        corvand_entry e = disk.folder(inode);
        e.mount_id = mount;
        return e;
    };
    disk["/"].entries = {{"home", disk.folder(50)}, {"mnt", disk.folder(60)}, {"proc", onMount(70, own + 2)},
                         {"net", onMount(80, own + 3)}, {"data", onMount(90, own + 4)}};
    disk["/mnt"].entries = {{"bind", onMount(50, own + 1)}}; // the same folder as /home, through a bind mount
    disk["/home"].entries = {{"notes.txt", disk.file(4096, 51)}};
    disk["/mnt/bind"].entries = {{"notes.txt", disk.file(4096, 51)}};
    disk["/data"].entries = {{"big.iso", disk.file(8192, 91)}};

    for (const int workers : {1, 4}) {
        Scanner::ScanOptions o;
        o.workers = workers;
        disk.use(o);
        o.mounts = &mounts;
        const ScanControl control;
        const ScanResult r = Scanner::scan("/", control, o);
        const auto byPath = r.index();
        // The two paths have the same device and inode, so one of them is read and the other stays
        // empty. Which one may depend on the workers, and only the sum is fixed.
        EXPECT_EQ(byPath.at("/home")->children().size() + byPath.at("/mnt/bind")->children().size(), 1u);
        EXPECT_EQ(byPath.at("/data")->children().size(), 1u);
        EXPECT_TRUE(byPath.at("/proc")->children().empty());
        EXPECT_TRUE(byPath.at("/net")->children().empty());
        // Both are mounts left unread, passed over quietly or with a warning: neither is an empty folder.
        EXPECT_TRUE(r.tree->separateVolume(byPath.at("/proc")));
        EXPECT_TRUE(r.tree->separateVolume(byPath.at("/net")));
        EXPECT_FALSE(r.tree->separateVolume(byPath.at("/data")));
        EXPECT_FALSE(r.tree->separateVolume(byPath.at("/mnt/bind")));
        EXPECT_EQ(r.root->logical(), 4096 + 8192);
        // The pseudo file system is passed without a text, while the network share is reported.
        // The local disk is entered and needs no warning.
        EXPECT_EQ(r.warnings, std::vector<std::string>{"Separate volume skipped: /net"});
        EXPECT_EQ(r.warningCounts.at(kWarningSeparateVolumes), 1);
    }
}
