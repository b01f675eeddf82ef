// Open files as the marks of a cache in use: the snapshot's folder test, the descriptor texts the kernel gives, and
// the real /proc with a child process that holds a file open in a cache folder.

#include <filesystem>

#include <fcntl.h>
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

} // namespace
