#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CatalogFixture.h"
#include "catalog/SystemJunk.h"

namespace corvand {
namespace {

using testing::CatalogFixture;
using Status = PrivilegedResult::Status;

PrivilegedRequest requestFor(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return {.path = path, .device = st.st_dev, .inode = st.st_ino};
}

TEST(SystemJunkScan, ListsFolderByFolderInNameOrder) {
    CatalogFixture f;
    f.folder("cache/man/b-lang");
    f.file("cache/man/b-lang/index.db", 20000);
    f.file("cache/man/a-index.db", 5000);
    f.file("cache/man/.hidden", 5000);
    f.file("cache/apt/pkgcache.bin", 5000);
    f.file("cache/apt/archives/tool.deb", 5000);
    f.file("cache/apt/archives/partial/next.deb", 5000);
    f.file("cache/fontconfig/x.cache-8", 5000);
    f.folder("cache/bind");
    f.file("cache/bind/zone.db", 5000);
    f.file("cache/a-app", 5000);
    f.file("cache/debconf", 5000);
    f.file("crash/z.crash", 5000);
    f.file("coredump/core.1.zst", 5000);
    f.file("log/syslog.2.gz", 5000);
    f.file("log/syslog", 5000);
    f.file("cache/man/" + std::string("bad\xff"), 5000);
    f.folder("cache/man/empty");
    // A file whose other link lies outside the catalog gives nothing back when removed: not listed.
    const std::string shared = f.file("cache/man/shared", 5000);
    link(shared.c_str(), f.temp.path("outside-link").c_str());

    const auto items = SystemJunk::scan(f.catalog);
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.path);
    EXPECT_EQ(paths, (std::vector<std::string>{
                         f.temp.path("cache/apt/pkgcache.bin"), f.temp.path("cache/apt/archives/tool.deb"),
                         f.temp.path("cache/apt/archives/partial/next.deb"), f.temp.path("cache/fontconfig/x.cache-8"),
                         f.temp.path("cache/man/a-index.db"), f.temp.path("cache/man/b-lang"),
                         f.temp.path("crash/z.crash"), f.temp.path("coredump/core.1.zst"),
                         f.temp.path("log/syslog.2.gz")}));
    ASSERT_EQ(items.size(), 9u);
    const auto expected = requestFor(f.temp.path("cache/man/b-lang"));
    EXPECT_EQ(items[5].category, SystemCategory::systemCaches);
    EXPECT_EQ(items[5].device, expected.device);
    EXPECT_EQ(items[5].inode, expected.inode);
    EXPECT_GE(items[5].allocated, 20000);
    EXPECT_EQ(items[5].reclaimable, items[5].allocated);
    EXPECT_EQ(items[5].modified, static_cast<double>(static_cast<int64_t>(items[5].modified)));
    EXPECT_EQ(items[6].category, SystemCategory::systemLogs);
    EXPECT_EQ(items[8].category, SystemCategory::rotatedLogs);
}

TEST(SystemJunkScan, MissingFoldersContributeNothing) {
    CatalogFixture f;
    f.file("log/x.1", 5000);
    auto catalog = f.catalog;
    catalog.caches = f.temp.path("no-such-cache");
    catalog.logs = {};
    const auto items = SystemJunk::scan(catalog);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, f.temp.path("log/x.1"));
}

TEST(SystemJunkRemove, ResultsPerRequest) {
    CatalogFixture f;
    const std::string tree = f.folder("cache/man/tree");
    f.file("cache/man/tree/a", 9000);
    const std::string replaced = f.file("cache/man/replaced", 100);
    const auto stale = requestFor(replaced);
    rename(f.file("cache/man/newer", 100).c_str(), replaced.c_str()); // a new inode while the old one still exists
    const std::string hidden = f.file("cache/man/.hidden", 100);
    const std::string deeper = f.temp.path("cache/man/tree/a");

    const auto results = SystemJunk::remove(
        {requestFor(tree), stale, requestFor(hidden), requestFor(deeper), requestFor(f.catalog.caches)}, f.catalog);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].status, Status::removed);
    EXPECT_GE(results[0].bytes, 9000);
    EXPECT_EQ(results[0].detail, "");
    EXPECT_FALSE(results[0].location);
    EXPECT_EQ(access(tree.c_str(), F_OK), -1);
    EXPECT_EQ(results[1].status, Status::refused);
    EXPECT_EQ(results[1].detail, "It changed or was replaced after it was reviewed.");
    EXPECT_EQ(access(replaced.c_str(), F_OK), 0);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(results[i].status, Status::refused) << i;
        EXPECT_EQ(results[i].detail, "Not in the system cleanup catalog.") << i;
    }
    EXPECT_EQ(access(hidden.c_str(), F_OK), 0);
}

TEST(SystemJunkRemove, OnlyTheFirstTenThousandRequestsAreAnswered) {
    CatalogFixture f;
    const std::vector<PrivilegedRequest> requests(10'001, PrivilegedRequest{.path = "relative", .device = 1, .inode = 1});
    EXPECT_EQ(SystemJunk::remove(requests, f.catalog).size(), 10'000u);
}

// A folder where some entries cannot be removed: the removal counts what went and says it was partial. As root the
// refusal needs a user without rights, so the removal runs in a child that dropped to "nobody".
TEST(SystemJunkRemove, PartialRemovalFailsWithTheFreedBytes) {
    CatalogFixture f;
    const std::string tree = f.folder("cache/man/tree");
    f.file("cache/man/tree/mine", 9000);
    f.folder("cache/man/tree/locked");
    f.file("cache/man/tree/locked/theirs", 100);
    if (geteuid() == 0) {
        for (const char* p : {"cache/man", "cache/man/tree", "cache/man/tree/mine"})
            chown(f.temp.path(p).c_str(), 65534, 65534);
    } else {
        chmod(f.temp.path("cache/man/tree/locked").c_str(), 0555);
    }
    const auto request = requestFor(tree);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const auto results = SystemJunk::remove({request}, f.catalog);
        const std::string encoded = encode(results);
        (void)!write(fds[1], encoded.data(), encoded.size());
        _exit(0);
    }
    close(fds[1]);
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto results = decodeResults(reply);
    ASSERT_TRUE(results && results->size() == 1);
    EXPECT_EQ((*results)[0].status, Status::failed);
    EXPECT_EQ((*results)[0].detail, "Partly removed: Permission denied");
    EXPECT_GE((*results)[0].bytes, 9000);
    EXPECT_EQ(access(f.temp.path("cache/man/tree/mine").c_str(), F_OK), -1);
    EXPECT_EQ(access(f.temp.path("cache/man/tree/locked/theirs").c_str(), F_OK), 0);
    chmod(f.temp.path("cache/man/tree/locked").c_str(), 0755);
}

// A scan past its limit answers the items it finished, in order, and says it stopped; a removal past it refuses
// what it had not begun and touches nothing.
TEST(SystemJunkLimit, AScanOrRemovalPastItsLimitStopsWithWhatItHas) {
    CatalogFixture f;
    std::vector<std::string> files;
    for (const char* name : {"crash/a.crash", "crash/b.crash", "crash/c.crash", "crash/d.crash", "crash/e.crash"})
        files.push_back(f.file(name, 5000));
    const auto full = SystemJunk::scan(f.catalog);
    ASSERT_EQ(full.size(), 5u);

    // A clock that passes the deadline at its third reading.
    auto readings = std::make_shared<int>(0);
    const auto start = std::chrono::steady_clock::now();
    SystemJunk::CallLimit limit;
    limit.deadline = start + std::chrono::seconds(1);
    limit.now = [readings, start] { return start + std::chrono::seconds(++*readings >= 3 ? 2 : 0); };
    const auto stopped = SystemJunk::scan(f.catalog, limit);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_LT(stopped.items.size(), full.size());
    EXPECT_TRUE(std::equal(stopped.items.begin(), stopped.items.end(), full.begin()));

    const auto unlimited = SystemJunk::scan(f.catalog, SystemJunk::CallLimit{});
    EXPECT_FALSE(unlimited.stopped);
    EXPECT_EQ(unlimited.items, full);

    *readings = 0;
    std::vector<PrivilegedRequest> requests;
    for (const auto& file : files) requests.push_back(requestFor(file));
    const auto results = SystemJunk::remove(requests, f.catalog, limit);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].status, Status::removed);
    EXPECT_EQ(results[1].status, Status::removed);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(results[i].status, Status::refused);
        EXPECT_EQ(results[i].detail, "Not attempted: the helper's time limit for this request passed.");
        EXPECT_EQ(access(files[i].c_str(), F_OK), 0);
    }
}

// Mounts at `path` a FUSE file system whose daemon never answers: every request into it (a status, an open) waits
// until the connection ends. 0, or the errno of the failing step.
int mountDeadFuse(const std::string& path) {
    const int fd = open("/dev/fuse", O_RDWR); // kept open, unread, until the process ends
    if (fd < 0) return errno;
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
    return mount("dead", path.c_str(), "fuse.dead", MS_NOSUID | MS_NODEV, options.c_str()) == 0 ? 0 : errno;
}

// A dead mount below a catalog folder never holds a helper call: inside an item (the scan measures the rest, the
// removal removes the rest and leaves the mount point), as an item itself whose name qualifies it only if it is a
// regular file, and as a rebuilt cache folder. The calls run in a child with a mount namespace of its own; the test
// only guards against a hang, and ends the child (and with it its mounts) when it does.
TEST(SystemJunkMounts, ADeadMountBelowACatalogFolderNeverHoldsTheCall) {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "mounting FUSE needs root and /dev/fuse";
    CatalogFixture f;
    const std::string item = f.folder("cache/man/item");
    f.file("cache/man/item/data", 9000);
    const std::string nested = f.folder("cache/man/item/nested");
    const std::string rotated = f.folder("log/old.1");
    const std::string partial = f.temp.path("cache/apt/archives/partial");
    const std::string hidden = f.file("cache/apt/archives/partial/next.deb", 5000); // below the dead cache folder
    f.file("crash/a.crash", 5000);
    const std::vector<PrivilegedRequest> requests = {requestFor(item), requestFor(rotated), requestFor(hidden),
                                                     requestFor(f.temp.path("crash/a.crash"))};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        for (const auto& point : {nested, rotated, partial})
            if (mountDeadFuse(point) != 0) _exit(77);
        std::string summary;
        const auto scanned = SystemJunk::scan(f.catalog, SystemJunk::CallLimit{});
        for (const auto& found : scanned.items)
            summary += "found " + found.path.substr(f.temp.root().size()) +
                       (found.allocated >= 9000 ? " (measured)" : "") + "\n";
        if (scanned.stopped) summary += "stopped\n";
        for (const auto& result : SystemJunk::remove(requests, f.catalog, SystemJunk::CallLimit{}))
            summary += std::string(rawValue(result.status)) + " " + result.path.substr(f.temp.root().size()) + ": " +
                       result.detail + "\n";
        (void)!write(fds[1], summary.data(), summary.size());
        _exit(0);
    }
    close(fds[1]);
    std::string summary;
    bool ended = false;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < guard) {
        pollfd wait{.fd = fds[0], .events = POLLIN, .revents = 0};
        if (poll(&wait, 1, 1000) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) summary.append(buffer, static_cast<size_t>(n));
        else ended = true;
    }
    close(fds[0]);
    if (!ended) kill(child, SIGKILL); // a request into the dead mount waits killably
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(ended) << "a helper call stayed blocked on the dead mount; so far:\n" << summary;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no FUSE mount can be made here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(summary, "found /cache/man/item (measured)\n"
                       "found /crash/a.crash\n"
                       "failed /cache/man/item: Partly removed: It contains a mounted volume.\n"
                       "refused /log/old.1: Not in the system cleanup catalog.\n"
                       "refused /cache/apt/archives/partial/next.deb: Not in the system cleanup catalog.\n"
                       "removed /crash/a.crash: \n");
    EXPECT_EQ(access(f.temp.path("cache/man/item/data").c_str(), F_OK), -1);
    EXPECT_EQ(access(nested.c_str(), F_OK), 0);
}

} // namespace
} // namespace corvand
