// Open files as the marks of a cache in use: the snapshot's folder test, the descriptor texts the kernel gives, and
// the real /proc with a child process that holds a file open in a cache folder.

#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/tests/CleanupTesting.h"
#include "common/testing/TempFolder.h"
#include "junk/HeldFiles.h"
#include "junk/JunkLocations.h"
#include "junk/JunkScanner.h"
#include "junk/tests/FakeProcessTable.h"
#include "scan/MountTable.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

namespace {

TEST(HeldFiles, FolderTestAndLinkTexts) {
    const HeldFiles held({"/h/.cache/mozilla/firefox/p/cache2/entries/A1", "/h/.cache/go-build", "/h/work",
                          "/h/.cache/a-b/x"});
    const struct {
        const char* folder;
        bool held;
    } cases[] = {
        {"/h/.cache/mozilla", true},        {"/h/.cache/mozilla/firefox", true}, {"/h/.cache/go-build", true},
        {"/h/.cache/go", false},            {"/h/.cache/moz", false},            {"/h/.cache/a", false},
        {"/h/.cache/a-b", true},            {"/h/.cache/pip", false},            {"/h/work/sub", false},
        {"/", true},                        {"", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(held.holdsAtOrBelow(row.folder), row.held) << row.folder;
    EXPECT_FALSE(HeldFiles().holdsAtOrBelow("/"));

    EXPECT_EQ(ProcProcessTable::pathOfLink("/h/.cache/x/db (deleted)"), "/h/.cache/x/db");
    for (const char* none : {"socket:[123]", "pipe:[9]", "anon_inode:[eventfd]", "", "relative/x"})
        EXPECT_EQ(ProcProcessTable::pathOfLink(none), "") << none;
}

// A cache that an app of the user has a file open in is listed in use and left unselected, whatever its folder is
// called; one that becomes held after the scan is set aside by the preflight.
TEST(HeldFiles, HeldCachesAreInUse) {
    TempFolder temp{"junk-held"};
    const std::string home = temp.path("home");
    for (const char* file : {".cache/mozilla/firefox/p/cache2/entries/A1", ".cache/thumbnails/normal/t.png",
                             ".cache/go-build/00/x", ".cache/JetBrains/IntelliJIdea2024.1/index/i"}) {
        fs::create_directories(fs::path(home + "/" + file).parent_path());
        put(home + "/" + file, std::string(9'000, 'c'));
    }
    CleanupContext context = contextFor(home);
    context.mounts = std::make_shared<const MountTable>(MountTable::parse(""));
    JunkScanner::ScanOptions options;
    options.recent = {{"/nowhere", 0}};
    options.running = {"firefox"};
    options.processes = std::make_shared<FakeProcessTable>(std::vector<std::string>{
        home + "/.cache/mozilla/firefox/p/cache2/entries/A1", home + "/.cache/go-build",
        home + "/.cache/JetBrains/IntelliJIdea2024.1/index/i"});
    ScanControl control;
    std::map<std::string, JunkItem> items;
    for (const auto& item : JunkScanner::scan(context, options, control, nullptr).items())
        items[item.path.substr(home.size() + 1)] = item;
    for (const char* held : {".cache/mozilla", ".cache/go-build", ".cache/JetBrains/IntelliJIdea2024.1/index"}) {
        ASSERT_TRUE(items.count(held)) << held;
        EXPECT_TRUE(items[held].inUse) << held;
        EXPECT_FALSE(items[held].selectedByDefault) << held;
    }
    EXPECT_FALSE(items[".cache/thumbnails"].inUse);
    EXPECT_TRUE(items[".cache/thumbnails"].selectedByDefault);

    const JunkItem thumbnails = items[".cache/thumbnails"];
    const HeldFiles now({home + "/.cache/thumbnails/normal/t.png"});
    const JunkPreflight checked = JunkScanner::preflight({thumbnails}, {}, now);
    ASSERT_EQ(checked.inUse.size(), 1u);
    EXPECT_TRUE(checked.ready.empty());
    EXPECT_TRUE(JunkScanner::refreshed(thumbnails, {}, now, control)->inUse);
    EXPECT_EQ(JunkScanner::preflight({thumbnails}, {}, HeldFiles()).ready.size(), 1u);
}

// The real table: a child process opens a file in a temporary cache folder and waits; /proc shows it held.
TEST(HeldFiles, ProcShowsAFileAChildHoldsOpen) {
    TempFolder temp{"junk-proc"};
    const std::string cache = temp.path("cache/app");
    fs::create_directories(cache + "/deep");
    const std::string file = cache + "/deep/data.bin";
    put(file, "x");
    const std::string resolved = fs::canonical(cache).string();

    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(file.c_str(), O_RDONLY);
        char byte = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1); // until the parent closes its end
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');

    const HeldFiles held = HeldFiles::current();
    EXPECT_TRUE(held.holdsAtOrBelow(resolved));
    EXPECT_TRUE(held.holdsAtOrBelow(resolved + "/deep"));
    EXPECT_FALSE(held.holdsAtOrBelow(resolved + "/other"));

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The reading process's own descriptors are its work, never a mark of use.
    const int own = ::open(file.c_str(), O_RDONLY);
    EXPECT_FALSE(HeldFiles::current().holdsAtOrBelow(resolved));
    ::close(own);
}

// The files of a maps text: paths with spaces, the deletion mark, pieces of one mapping, pseudo and anonymous lines.
TEST(HeldFiles, MappedPathsFromAMapsText) {
    const std::string text =
        "55d5c1a4e000-55d5c1a50000 r--p 00000000 08:01 1311                       /usr/bin/cat\n"
        "55d5c1a50000-55d5c1a54000 r-xp 00002000 08:01 1311                       /usr/bin/cat\n"
        "7f1c2a000000-7f1c2a200000 r--s 00000000 08:01 4242 /h/.cache/mesa_shader_cache/index\n"
        "7f1c2a200000-7f1c2a210000 rw-p 00000000 00:00 0 \n"
        "7f1c2a210000-7f1c2a220000 rw-p 00000000 00:00 0\n"
        "7ffd5e1f0000-7ffd5e211000 rw-p 00000000 00:00 0                          [stack]\n"
        "7f1c2b000000-7f1c2b001000 r--p 00000000 08:01 99 /h/.cache/font cache/a b.cache (deleted)\n"
        "7f1c2b001000-7f1c2b002000 rw-s 00000000 00:05 7 /memfd:wayland-shm (deleted)\n"
        "7f1c2b002000 r--p 0 08:01 5 /no/fields\n"
        "7f1c2b003000-7f1c2b004000 r--p 00000000 08:01 6 /usr/bin/cat";
    EXPECT_EQ(ProcProcessTable::mappedPaths(text),
              (std::vector<std::string>{"/h/.cache/font cache/a b.cache", "/h/.cache/mesa_shader_cache/index",
                                        "/memfd:wayland-shm", "/usr/bin/cat"}));
    EXPECT_TRUE(ProcProcessTable::mappedPaths("").empty());
    EXPECT_TRUE(ProcProcessTable::mappedPaths("\n\n/x\n").empty());
}

// A cache a process has only mapped, its descriptor closed, is in use; this process's own mappings count too (the
// graphics driver's shader cache is mapped by the program itself), while its own open descriptors still do not.
TEST(HeldFiles, MappedFilesAreHeldAlsoByTheReadingProcess) {
    TempFolder temp{"junk-maps"};
    const std::string cache = fs::canonical(temp.root()).string();
    fs::create_directories(cache + "/mesa_shader_cache/0a");
    fs::create_directories(cache + "/child_cache");
    put(cache + "/mesa_shader_cache/0a/blob", std::string(8192, 's'));
    put(cache + "/child_cache/blob", std::string(8192, 'c'));
    const auto mapClosed = [](const std::string& file) -> void* {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return MAP_FAILED;
        void* mapped = ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        return mapped;
    };

    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        char byte = mapClosed(cache + "/child_cache/blob") != MAP_FAILED ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    void* own = mapClosed(cache + "/mesa_shader_cache/0a/blob");
    ASSERT_NE(own, MAP_FAILED);

    const HeldFiles held = HeldFiles::current();
    EXPECT_TRUE(held.holdsAtOrBelow(cache + "/child_cache"));
    EXPECT_TRUE(held.holdsAtOrBelow(cache + "/mesa_shader_cache"));

    ::munmap(own, 8192);
    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const HeldFiles after = HeldFiles::current();
    EXPECT_FALSE(after.holdsAtOrBelow(cache + "/child_cache"));
    EXPECT_FALSE(after.holdsAtOrBelow(cache + "/mesa_shader_cache"));
}

} // namespace
