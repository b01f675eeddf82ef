/*
 * Checks directory listing against real folders, in a bulk and a plain mode that must deliver the
 * same entries. A test typically builds a temporary folder, hands its path to the reader and lets
 * the collect callback store each delivery by name in a map, which is then compared with what
 * lstat and statx report. The callback's return value steers the reader: 1 goes on, 0 stops. Two
 * tests work on open folder descriptors instead, and one of these lists the root folder from a
 * child process that does not own it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <filewalk/readdir.h>

namespace {

class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so pattern holds the real path
        // afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "readdir-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A failed ASSERT leaves this helper, not the calling test. With 0 bytes the file is created empty
// and write returns 0, which still matches.
void writeFile(const std::string& path, size_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(bytes, 'x');
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
}

struct Delivered {
    bool hasRecord = false;
    corvand_entry entry{};
    int error = 0;
    int calls = 0;
};

using Listing = std::map<std::string, Delivered>;

// Copies the record, so the map does not depend on the reader's memory once the callback has
// returned. calls rises above 1 when a name is delivered twice, which the map alone would hide.
// Returning 1 asks for the next entry.
int collect(const char* name, const corvand_entry* entry, int error, void* context) {
    auto& listing = *static_cast<Listing*>(context);
    Delivered& d = listing[name];
    ++d.calls;
    d.hasRecord = entry != nullptr;
    if (entry) d.entry = *entry;
    d.error = error;
    return 1;
}

constexpr int kModes[] = {1, 0};

} // namespace

TEST(ReadDirectory, DeliversEveryEntryOnceWithItsOwnMetadataInBothModes) {
    TempFolder t;
    writeFile(t / "file.txt", 5000);
    ASSERT_EQ(link((t / "file.txt").c_str(), (t / "second link").c_str()), 0);
    ASSERT_EQ(mkdir((t / "sub").c_str(), 0755), 0);
    writeFile(t / "sub/inside", 10);
    ASSERT_EQ(symlink("sub", (t / "to-sub").c_str()), 0);
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
    // Enough long names that one 256 KiB buffer cannot hold the folder.
    const std::string longName(200, 'n');
    // 1,500 names of at least 201 characters take over 300,000 bytes, more than the 262,144 of the
    // buffer, so the bulk reader has to fill it more than once.
    for (int i = 0; i < 1500; ++i) writeFile(t / (longName + std::to_string(i)), 0);

    struct statx own {};
    ASSERT_EQ(statx(AT_FDCWD, t.path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &own), 0);

    for (const int bulk : kModes) {
        SCOPED_TRACE(bulk ? "bulk" : "plain");
        Listing listing;
        ASSERT_EQ(corvand_read_directory(t.path().c_str(), bulk, collect, &listing), 0);
        // file.txt, second link, sub, to-sub and pipe make 5, plus the 1,500 long names.
        // sub/inside is a level lower and must not appear.
        EXPECT_EQ(listing.size(), 1505u);
        EXPECT_FALSE(listing.contains(".") || listing.contains(".."));
        for (const auto& [name, d] : listing) {
            SCOPED_TRACE(name);
            EXPECT_EQ(d.calls, 1);
            ASSERT_TRUE(d.hasRecord);
            EXPECT_EQ(d.error, 0);
            struct stat s {};
            ASSERT_EQ(lstat((t / name).c_str(), &s), 0);
            EXPECT_EQ(d.entry.mode, s.st_mode);
            EXPECT_EQ(d.entry.device, s.st_dev);
            EXPECT_EQ(d.entry.inode, s.st_ino);
            EXPECT_EQ(d.entry.size, s.st_size);
            EXPECT_EQ(d.entry.blocks, s.st_blocks);
            EXPECT_EQ(d.entry.links, s.st_nlink);
            EXPECT_EQ(d.entry.modified_seconds, s.st_mtim.tv_sec);
            EXPECT_EQ(d.entry.modified_nanoseconds, s.st_mtim.tv_nsec);
            EXPECT_EQ(d.entry.changed_seconds, s.st_ctim.tv_sec);
            EXPECT_EQ(d.entry.flags & CORVAND_ENTRY_MOUNT_ROOT, 0u);
            // In plain mode the mount id is required for folders only.
            if (bulk || S_ISDIR(s.st_mode)) {
                ASSERT_TRUE(d.entry.flags & CORVAND_ENTRY_MOUNT_ID);
                EXPECT_EQ(d.entry.mount_id, own.stx_mnt_id);
            }
            struct statx x {};
            ASSERT_EQ(statx(AT_FDCWD, (t / name).c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &x), 0);
            // Plain mode is expected to report a birth time of 0, and so is bulk mode where the
            // file system supplies none.
            const int64_t birth = (bulk && (x.stx_mask & STATX_BTIME)) ? x.stx_btime.tv_sec : 0;
            EXPECT_EQ(d.entry.birth_seconds, birth);
        }
        EXPECT_TRUE(S_ISLNK(listing["to-sub"].entry.mode));
        EXPECT_TRUE(S_ISFIFO(listing["pipe"].entry.mode));
        EXPECT_EQ(listing["file.txt"].entry.links, 2u);
    }
}

TEST(ReadDirectory, StopsAtOnceWhenTheCallbackSaysSo) {
    TempFolder t;
    for (int i = 0; i < 5; ++i) writeFile(t / std::to_string(i), 1);
    for (const int bulk : kModes) {
        int calls = 0;
        auto stop = [](const char*, const corvand_entry*, int, void* context) {
            ++*static_cast<int*>(context);
            return 0;
        };
        // Stopping is the caller's wish and not a failure, so the result is 0 after a single
        // delivery.
        EXPECT_EQ(corvand_read_directory(t.path().c_str(), bulk, stop, &calls), 0);
        EXPECT_EQ(calls, 1);
    }
}

TEST(ReadDirectory, RefusesLinksFilesAndMissingPaths) {
    TempFolder t;
    ASSERT_EQ(mkdir((t / "real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", (t / "link").c_str()), 0);
    writeFile(t / "file", 3);
    struct Case {
        std::string path;
        // Opening a link without following it can fail with ELOOP or, when a folder is demanded as
        // well, with ENOTDIR; either is accepted.
        std::vector<int> errors;
    };
    const Case cases[] = {
        {t / "link", {ELOOP, ENOTDIR}},
        {t / "file", {ENOTDIR}},
        {t / "missing", {ENOENT}},
    };
    for (const auto& c : cases)
        for (const int bulk : kModes) {
            SCOPED_TRACE(c.path);
            Listing listing;
            const int result = corvand_read_directory(c.path.c_str(), bulk, collect, &listing);
            EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), result), c.errors.end()) << result;
            EXPECT_TRUE(listing.empty());
        }

    corvand_entry entry{};
    ASSERT_EQ(corvand_describe(AT_FDCWD, (t / "link").c_str(), &entry), 0);
    EXPECT_TRUE(S_ISLNK(entry.mode)); // the link itself, never its target
    EXPECT_EQ(corvand_describe(AT_FDCWD, (t / "missing").c_str(), &entry), ENOENT);
}

TEST(ReadDirectory, AnEntryThatVanishesAfterListingComesWithoutARecord) {
    for (const int bulk : kModes) {
        TempFolder t;
        for (int i = 0; i < 8; ++i) writeFile(t / ("f" + std::to_string(i)), 1);
        struct State {
            std::string folder;
            Listing listing;
        } state{t.path(), {}};
        // The first entry delivered removes every other one: they were listed already, so their stat fails.
        auto removeOthers = [](const char* name, const corvand_entry* entry, int error, void* context) {
            auto& s = *static_cast<State*>(context);
            // The listing is still empty at the first delivery because collect runs after this
            // check; later deliveries skip the removal.
            if (s.listing.empty())
                for (int i = 0; i < 8; ++i) {
                    const std::string other = "f" + std::to_string(i);
                    if (other != name) unlink((s.folder + "/" + other).c_str());
                }
            return collect(name, entry, error, &s.listing);
        };
        ASSERT_EQ(corvand_read_directory(t.path().c_str(), bulk, removeOthers, &state), 0);
        // All eight names still arrive: the first with its record, the other seven with a null
        // record and ENOENT.
        ASSERT_EQ(state.listing.size(), 8u);
        int vanished = 0;
        for (const auto& [name, d] : state.listing)
            if (!d.hasRecord) {
                EXPECT_EQ(d.error, ENOENT);
                ++vanished;
            }
        EXPECT_EQ(vanished, 7);
    }
}

TEST(ReadDirectory, AnOpenFolderIsListedFromItsStartEachTimeAndStaysOpen) {
    TempFolder t;
    ASSERT_EQ(mkdir((t / "sub").c_str(), 0755), 0);
    for (int i = 0; i < 40; ++i) writeFile(t / ("sub/f" + std::to_string(i)), static_cast<size_t>(i));
    writeFile(t / "file", 1);
    ASSERT_EQ(symlink("sub", (t / "to-sub").c_str()), 0);

    const int top = corvand_open_folder_at(AT_FDCWD, t.path().c_str());
    ASSERT_GE(top, 0);
    const int sub = corvand_open_folder_at(top, "sub");
    ASSERT_GE(sub, 0);
    // Bulk, plain, bulk again on one descriptor: every listing starts at the first entry.
    for (const int bulk : {1, 0, 1}) {
        SCOPED_TRACE(bulk ? "bulk" : "plain");
        Listing listing;
        ASSERT_EQ(corvand_list_directory(sub, bulk, collect, &listing), 0);
        EXPECT_EQ(listing.size(), 40u);
        EXPECT_EQ(listing["f7"].entry.size, 7);
    }
    // F_GETFD fails with -1 on a closed descriptor, so one comparison covers both points.
    EXPECT_EQ(fcntl(sub, F_GETFD), FD_CLOEXEC); // still open, close-on-exec

    // Neither a link to a folder nor a file opens as a folder; a missing name fails with its errno.
    struct Case {
        const char* name;
        int error;
    };
    for (const Case& c : {Case{"to-sub", ELOOP}, Case{"file", ENOTDIR}, Case{"missing", ENOENT}}) {
        // Clears the value left by the previous case, which could otherwise pass for the expected
        // error.
        errno = 0;
        EXPECT_EQ(corvand_open_folder_at(top, c.name), -1) << c.name;
        EXPECT_TRUE(errno == c.error || (c.error == ELOOP && errno == ENOTDIR)) << c.name << ": " << errno;
    }
    close(sub);
    close(top);
}

// Listing must not mark a folder as used: on a mount that records access dates, reading a folder whose access date is
// not newer than its modification date would set it to now.
TEST(ReadDirectory, ListingLeavesTheFolderAccessDateAlone) {
    TempFolder folder;
    struct statvfs volume {};
    ASSERT_EQ(statvfs(folder.path().c_str(), &volume), 0);
    if (volume.f_flag & ST_NOATIME) GTEST_SKIP() << "this mount records no access dates";
    writeFile(folder / "file", 100);
    // Both dates lie 100 days, or 8,640,000 seconds, in the past. Being equal, they put the folder
    // in the state in which a relatime mount would update the access date on a read.
    const timespec old[2] = {{time(nullptr) - 100 * 86'400, 0}, {time(nullptr) - 100 * 86'400, 0}};
    for (int bulk : kModes) {
        // Set anew for each mode, and after writeFile, since creating the file changes the
        // folder's modification date.
        ASSERT_EQ(utimensat(AT_FDCWD, folder.path().c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
        Listing listing;
        ASSERT_EQ(corvand_read_directory(folder.path().c_str(), bulk, collect, &listing), 0);
        EXPECT_EQ(listing.size(), 1u);
        struct stat after {};
        ASSERT_EQ(lstat(folder.path().c_str(), &after), 0);
        EXPECT_EQ(after.st_atim.tv_sec, old[0].tv_sec) << "bulk " << bulk;
    }
}

// A folder of another owner, where the kernel refuses to leave its access date alone, is still opened and listed.
// As root the child drops to an unprivileged user, since root may act as any owner.
TEST(ReadDirectory, AFolderOfAnotherOwnerIsStillOpened) {
    struct stat root {};
    ASSERT_EQ(lstat("/", &root), 0);
    if (root.st_uid == geteuid() && geteuid() != 0) GTEST_SKIP() << "this user owns /";
    // The rights are dropped in a child because root cannot be regained after setuid, and the
    // tests that follow would run without it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        if (geteuid() == root.st_uid) _exit(3);
        const int fd = corvand_open_folder_at(AT_FDCWD, "/");
        Listing listing;
        const int listed = fd < 0 ? errno : corvand_list_directory(fd, 1, collect, &listing);
        // Exit code 0 means listed, 1 means failed, and 2 or 3 that no other user could be had,
        // which the parent turns into a skip. _exit leaves out the exit handlers and stream
        // buffers inherited from the test process.
        _exit(fd >= 0 && listed == 0 && !listing.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
