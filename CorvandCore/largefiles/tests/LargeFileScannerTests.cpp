/*
 * Builds small folder trees on disk, scans them and compares the report with what each tree must
 * give. writeFile fills files with real bytes because items are judged by allocated size, and
 * allocatedOf reads that size back for tests that need the exact figure. scanAll runs a scan with
 * a control that stays uncancelled and no progress callback; tests about cancelling, progress or
 * Trash folders call LargeFileScanner::scan directly. A tree has to be complete before its scan
 * starts. The last two tests scan nothing and work on LargeFile values built by hand.
 */
#include "largefiles/LargeFileScanner.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/PlaceTable.h"
#include "common/testing/TempFolder.h"

namespace corvand {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// st_blocks counts units of 512 bytes, whatever block size the file system itself uses.
constexpr int64_t kBlock = 512;

// Writes `bytes` of real data, so the file's allocated size is at least that.
void writeFile(const std::string& path, int64_t bytes) {
    // Parents are created first, so a test can name a nested path straight away. A failed ASSERT
    // in here returns from this helper only; the calling test carries on with an incomplete tree.
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::string chunk(64 * 1024, 'x');
    // At most 64 KiB goes out per write: 10 bytes take one short write, 256 KiB takes four full
    // ones. The fsync afterwards makes the file system settle blocks it may allocate late, so
    // st_blocks is final before anything measures the file.
    for (int64_t left = bytes; left > 0;) {
        const auto n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
        ASSERT_EQ(::write(fd, chunk.data(), n), static_cast<ssize_t>(n));
        left -= static_cast<int64_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
}

int64_t allocatedOf(const std::string& path) {
    // lstat measures a link itself, not its target. If it fails, the test is marked failed and the
    // zeroed struct yields 0.
    struct stat s {};
    EXPECT_EQ(::lstat(path.c_str(), &s), 0);
    return static_cast<int64_t>(s.st_blocks) * kBlock;
}

std::set<std::string> names(const LargeFileReport& report) {
    // A set drops order and folds equal names, so tests comparing through it need distinct file
    // names.
    std::set<std::string> out;
    for (const auto& file : report.files) out.insert(file.name);
    return out;
}

LargeFileReport scanAll(const std::string& root, int64_t minimum, int workers = 4,
                        std::optional<std::vector<std::string>> excluding = std::nullopt) {
    ScanControl control;
    // The home folder and Trash list keep their empty defaults, so here only the exclusions and
    // the built-in folder rules keep folders out.
    return LargeFileScanner::scan(root, minimum, excluding, control, {}, workers);
}

TEST(LargeFileScanner, EmptyRootMissingRootAndFileRoot) {
    TempFolder tmp("large");
    auto empty = scanAll(tmp.root(), 1);
    EXPECT_TRUE(empty.files.empty());
    // The root counts as a folder, so an empty tree still gives 1.
    EXPECT_EQ(empty.folders, 1);
    EXPECT_EQ(empty.examined, 0);
    EXPECT_TRUE(empty.unreadable.empty());
    EXPECT_FALSE(empty.cancelled);

    // A root that cannot be opened ends the scan before any folder is taken, hence 0 folders and a
    // duration of exactly 0.
    auto missing = scanAll(tmp.path("nothing"), 1);
    EXPECT_EQ(missing.folders, 0);
    EXPECT_EQ(missing.duration, 0);
    EXPECT_EQ(missing.unreadable, std::vector<std::string>{"Couldn’t open " + tmp.path("nothing")});

    writeFile(tmp.path("plain"), 10);
    auto file = scanAll(tmp.path("plain"), 1);
    // A plain file does open, so it is taken as a folder and fails only when read. That is why the
    // count is 1 and the message says "read", not "open".
    EXPECT_EQ(file.folders, 1);
    EXPECT_EQ(file.unreadable,
              std::vector<std::string>{"Couldn’t read " + tmp.path("plain") + ": " + std::strerror(ENOTDIR)});
}

TEST(LargeFileScanner, CancelledBeforeTheScanReadsNothing) {
    TempFolder tmp("large");
    writeFile(tmp.path("a/big"), 64 * 1024);
    ScanControl control;
    control.cancel();
    auto report = LargeFileScanner::scan(tmp.root(), 1, std::nullopt, control, {});
    EXPECT_TRUE(report.files.empty());
    // Not even the root is taken once the flag is set.
    EXPECT_EQ(report.folders, 0);
    EXPECT_TRUE(report.cancelled);
}

TEST(LargeFileScanner, MinimumIsInclusiveOnAllocatedBytes) {
    TempFolder tmp("large");
    writeFile(tmp.path("exact"), 256 * 1024);
    // The minimum is measured, not assumed to be 256 KiB, because a file system may allocate more
    // than the bytes written.
    const int64_t minimum = allocatedOf(tmp.path("exact"));
    writeFile(tmp.path("smaller"), 64 * 1024);
    ASSERT_LT(allocatedOf(tmp.path("smaller")), minimum);
    // A sparse file claims a large size but allocates nothing.
    {
        const int fd = ::open(tmp.path("holes").c_str(), O_WRONLY | O_CREAT, 0644);
        // The length becomes 4 GiB with no data behind it, so a scanner comparing st_size would
        // wrongly list this file.
        ASSERT_EQ(::ftruncate(fd, 1LL << 32), 0);
        ::close(fd);
    }
    auto report = scanAll(tmp.root(), minimum);
    EXPECT_EQ(names(report), std::set<std::string>{"exact"});
    // Files below the minimum still count as examined.
    EXPECT_EQ(report.examined, 3);
    ASSERT_EQ(report.files.size(), 1u);
    const auto& file = report.files[0];
    EXPECT_EQ(file.path, tmp.path("exact"));
    EXPECT_EQ(file.allocated, minimum);
    EXPECT_EQ(file.reclaimable, minimum);
    EXPECT_FALSE(file.isPackage);
    EXPECT_FALSE(file.evictable);
    EXPECT_EQ(file.modified, file.stamp.modified);

    // One 512-byte unit above the file's own size is enough to drop it, which pins the comparison
    // as "at least".
    auto oneBlockMore = scanAll(tmp.root(), minimum + kBlock);
    EXPECT_TRUE(oneBlockMore.files.empty());
    EXPECT_EQ(oneBlockMore.examined, 3);
}

// Which folders are walked, skipped, excluded or taken as packages.
TEST(LargeFileScanner, FolderRulesTable) {
    struct Case {
        const char* path;
        bool listed;
    };
    const Case cases[] = {
        {"plain/deep/file.bin", true},
        {"node_modules/file.bin", false},
        {"a/b/node_modules/file.bin", false},
        {"a/.git/objects/file.bin", false},
        {"Node_Modules/file.bin", true},         // names compare exactly
        {"Pictures.PhotosLibrary/file.bin", false}, // extensions are lower-cased
        {"Tool.app/file.bin", false},
        {".cache/file.bin", false},              // default exclusion and managed folder
        {".local/share/Trash/files/file.bin", false},
        {"deeper/.local/share/Trash/file.bin", true}, // only the root's own exclusion
        {"Library/file.bin", true},
        {"x/.hidden.bundle", false}, // a package is listed as one item, not its contents
    };
    TempFolder tmp("large");
    for (const auto& c : cases) writeFile(tmp.path(c.path), 64 * 1024);
    // Each part is below the 48 KiB minimum used below, but together they hold 80 KiB, so the
    // package is listed only if its contents are summed.
    writeFile(tmp.path("Report.pages/Data/one"), 40 * 1024);
    writeFile(tmp.path("Report.pages/Data/two"), 40 * 1024);
    // Being a package does not exempt a folder from the minimum: 4 KiB stays out.
    writeFile(tmp.path("Tiny.key/one"), 4 * 1024);

    auto report = scanAll(tmp.root(), 48 * 1024);
    std::set<std::string> paths;
    for (const auto& f : report.files) paths.insert(f.path);
    for (const auto& c : cases) {
        if (std::string(c.path) != "x/.hidden.bundle") {
            EXPECT_EQ(paths.count(tmp.path(c.path)), c.listed ? 1u : 0u) << c.path;
        }
    }
    // The bundle folder "x/.hidden.bundle" is a package holding the file; it is measured whole.
    EXPECT_EQ(paths.count(tmp.path("x/.hidden.bundle")), 1u);

    const auto pages = std::find_if(report.files.begin(), report.files.end(),
                                    [&](const LargeFile& f) { return f.path == tmp.path("Report.pages"); });
    // Must stop the test here, since the next lines dereference the iterator.
    ASSERT_NE(pages, report.files.end());
    EXPECT_TRUE(pages->isPackage);
    EXPECT_EQ(pages->kind, FileKind::document);
    EXPECT_EQ(paths.count(tmp.path("Tiny.key")), 0u);
    EXPECT_EQ(paths.count(tmp.path("Report.pages/Data/one")), 0u);

    // An empty exclusion list walks the root's cache folder too (it is still a managed folder).
    auto none = scanAll(tmp.root(), 48 * 1024, 4, std::vector<std::string>{});
    std::set<std::string> nonePaths;
    for (const auto& f : none.files) nonePaths.insert(f.path);
    // Only the default exclusion kept this file out of the first scan: the folder is named
    // "Trash", not ".Trash", and no Trash folders are passed.
    EXPECT_EQ(nonePaths.count(tmp.path(".local/share/Trash/files/file.bin")), 1u);
    EXPECT_EQ(nonePaths.count(tmp.path(".cache/file.bin")), 0u);
}

// The Trash is never listed: the table's Trash wherever the data home put it (here ~/data, as XDG_DATA_HOME names
// it), and every Trash folder of a mount below the root.
TEST(LargeFileScanner, NoTrashFolderBelowTheRootIsListed) {
    TempFolder tmp("large");
    const std::string home = tmp.path("home");
    const char* trashed[] = {"data/Trash/files/movie.mkv", "data/Trash/files/folder/disk.img",
                             ".Trash-1000/files/a.iso", "drive/.Trash-1000/files/b.iso",
                             "drive/.Trash/1000/files/c.iso"};
    for (const char* path : trashed) writeFile(home + "/" + path, 64 * 1024);
    writeFile(home + "/data/kept.bin", 64 * 1024);
    writeFile(home + "/Videos/Trash/own.mkv", 64 * 1024); // a folder of the user's that is merely named so
    // The lookup stands in for the environment, so the variables of the machine running the test
    // have no influence.
    const PlaceTable places = PlaceTable::forHome(home, [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return home + "/data";
        return std::nullopt;
    });
    // If the table placed the Trash elsewhere, the scan below would test the wrong folder.
    ASSERT_EQ(places.trash, home + "/data/Trash");
    ScanControl control;
    const auto report = LargeFileScanner::scan(home, 48 * 1024, std::nullopt, control, {}, 4, home, {places.trash});
    std::set<std::string> paths;
    for (const auto& file : report.files) paths.insert(file.path);
    // Comparing the whole set checks both sides at once: the five trashed files are absent and the
    // two others are still found.
    EXPECT_EQ(paths, (std::set<std::string>{home + "/data/kept.bin", home + "/Videos/Trash/own.mkv"}));
}

TEST(LargeFileScanner, LinksHardLinksAndKinds) {
    TempFolder tmp("large");
    writeFile(tmp.path("movie.MKV"), 64 * 1024);
    ASSERT_EQ(::link(tmp.path("movie.MKV").c_str(), tmp.path("second.iso").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.path("movie.MKV").c_str(), tmp.path("alias.mkv").c_str()), 0);
    ASSERT_EQ(::mkfifo(tmp.path("pipe").c_str(), 0600), 0);
    auto report = scanAll(tmp.root(), 32 * 1024);
    EXPECT_EQ(names(report), (std::set<std::string>{"movie.MKV", "second.iso"}));
    // The symbolic link and the pipe are not regular files, so only the two hard links count.
    EXPECT_EQ(report.examined, 2);
    for (const auto& f : report.files) {
        // Two links of one inode: removing either frees nothing.
        EXPECT_EQ(f.reclaimable, 0);
        EXPECT_GT(f.allocated, 0);
        // Both names share one inode, so the kind can only come from the extension, matched
        // without regard to case.
        EXPECT_EQ(f.kind, f.name == "movie.MKV" ? FileKind::video : FileKind::diskImage);
    }
}

TEST(LargeFileScanner, EqualSizesKeepTheirOrderAndLargestComesFirst) {
    TempFolder tmp("large");
    writeFile(tmp.path("one/a"), 64 * 1024);
    writeFile(tmp.path("one/b"), 64 * 1024);
    writeFile(tmp.path("two/c"), 256 * 1024);
    auto report = scanAll(tmp.root(), 32 * 1024, 1);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.files[0].name, "c");
    // Only sizes are compared for these two, because the order in which a folder yields "a" and
    // "b" is up to the file system.
    EXPECT_GE(report.files[1].reclaimable, report.files[2].reclaimable);
}

TEST(LargeFileScanner, FourWorkersEqualOne) {
    TempFolder tmp("large");
    // Sizes cycle through 16, 32, 48 and 64 KiB, so the 30 KiB minimum splits the files. For
    // example, i = 39 gives d4/s0/f39 with 64 KiB.
    for (int i = 0; i < 40; ++i)
        writeFile(tmp.path("d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i)),
                  (i % 4 + 1) * 16 * 1024);
    auto one = scanAll(tmp.root(), 30 * 1024, 1);
    auto four = scanAll(tmp.root(), 30 * 1024, 4);
    EXPECT_EQ(one.folders, four.folders);
    EXPECT_EQ(one.examined, four.examined);
    // Compared as sets, since several workers may find items of equal size in a different order.
    EXPECT_EQ(names(one), names(four));
    EXPECT_EQ(one.examined, 40);
}

TEST(LargeFileScanner, RootLinkIsResolvedAndPathsKeepTheGivenRoot) {
    TempFolder tmp("large");
    writeFile(tmp.path("real/home/big"), 64 * 1024);
    ASSERT_EQ(::symlink(tmp.path("real/home").c_str(), tmp.path("home").c_str()), 0);
    // A link below the root is never followed.
    ASSERT_EQ(::symlink(tmp.path("real").c_str(), tmp.path("real/home/loop").c_str()), 0);
    auto report = scanAll(tmp.path("home"), 32 * 1024);
    ASSERT_EQ(report.files.size(), 1u);
    // The path starts with the link that was passed in, not with the "real/home" it resolves to.
    EXPECT_EQ(report.files[0].path, tmp.path("home/big"));
    EXPECT_TRUE(report.unreadable.empty());
}

TEST(LargeFileScanner, FolderOverTheEntryCutIsReportedAndItsEntriesUsed) {
    TempFolder tmp("large");
    const std::string crowd = tmp.path("crowd");
    fs::create_directories(crowd);
    // Creating files relative to an open folder saves resolving the full path 250,010 times.
    const int dir = ::open(crowd.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int64_t i = 0; i < LargeFileScanner::kFolderEntryLimit + 10; ++i) {
        const int fd = ::openat(dir, ("e" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ::close(dir);
    auto report = scanAll(tmp.root(), 1);
    // The ten entries past the limit are not counted; the files are empty, so they matter here
    // only for the count.
    EXPECT_EQ(report.examined, LargeFileScanner::kFolderEntryLimit);
    EXPECT_EQ(report.unreadable, std::vector<std::string>{"Couldn’t read " + crowd + ": " + std::strerror(EOVERFLOW)});
}

TEST(LargeFileScanner, ProgressIsReportedAndCoalesced) {
    TempFolder tmp("large");
    for (int i = 0; i < 30; ++i) writeFile(tmp.path("f" + std::to_string(i) + "/x"), 64 * 1024);
    std::mutex lock;
    std::vector<LargeFileProgress> seen;
    ScanControl control;
    auto report = LargeFileScanner::scan(tmp.root(), 32 * 1024, std::nullopt, control, [&](const LargeFileProgress& p) {
        // The four workers may call this at the same time, so the vector needs the lock. After
        // scan returns they have finished, and it is read without one.
        std::lock_guard guard(lock);
        seen.push_back(p);
    });
    ASSERT_FALSE(seen.empty()); // the first finished folder always reports
    // The root and 30 subfolders make 31 finished folders; fewer reports than that shows that some
    // were merged.
    EXPECT_LT(seen.size(), 31u);
    for (const auto& p : seen) {
        EXPECT_LE(p.found, static_cast<int64_t>(report.files.size()));
        EXPECT_LE(p.folders, report.folders);
    }
}

TEST(LargeFileScanner, CancelDuringTheWalkStopsHandingOutFolders) {
    TempFolder tmp("large");
    for (int i = 0; i < 50; ++i) writeFile(tmp.path("f" + std::to_string(i) + "/x"), 64 * 1024);
    ScanControl control;
    auto report = LargeFileScanner::scan(tmp.root(), 32 * 1024, std::nullopt, control,
                                         [&](const LargeFileProgress&) { control.cancel(); }, 1);
    EXPECT_TRUE(report.cancelled);
    EXPECT_LT(report.folders, 51);
    // Every file here is above the minimum, so listed and examined agree wherever the walk stops,
    // and what was found before the cancel is kept.
    EXPECT_EQ(static_cast<int64_t>(report.files.size()), report.examined);
}

TEST(LargeFileReport, RemovingDropsItemsAtOrBelowRemovedPaths) {
    LargeFileReport report;
    for (const char* p : {"/h/a/one", "/h/a/two", "/h/b", "/h/ab"}) report.files.push_back({.path = p});
    report.examined = 9;
    EXPECT_EQ(report.removing(RemovedPaths{}), report);
    // "/h/a" takes both files below it but not "/h/ab", since matching goes by whole path
    // components. The second entry shows that the macOS data volume prefix is ignored, so it
    // matches "/h/b".
    auto pruned = report.removing(RemovedPaths({"/h/a", "/System/Volumes/Data/h/b"}));
    ASSERT_EQ(pruned.files.size(), 1u);
    EXPECT_EQ(pruned.files[0].path, "/h/ab");
    // The scan's counts describe the walk and do not shrink with the list.
    EXPECT_EQ(pruned.examined, 9);
}

TEST(LargeFile, LastUsedIsTheLaterDate) {
    LargeFile f{.modified = 100};
    EXPECT_EQ(f.lastUsed(), 100);
    // An access older than the change must not pull the date back: 50 against 100 stays 100, while
    // 150 wins.
    f.lastOpened = 50;
    EXPECT_EQ(f.lastUsed(), 100);
    f.lastOpened = 150;
    EXPECT_EQ(f.lastUsed(), 150);
}

} // namespace
} // namespace corvand
