// DurableRecord over real temporary folders: whole replacement, links in the path and at the target, failed flushes,
// and reads of files that are too large, foreign, shared, or changed while read.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/testing/TempFolder.h"

#include "records/DurableRecord.h"

using corvand::DurableRecord;
using corvand::RecordNotFlushed;
using corvand::RecordSeams;

using corvand::testing::TempFolder;

namespace {

// A missing file reads as empty, and a link is followed to its target.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << bytes;
    // The mode a new file gets is cut by the umask, so the write bits for group and others are set
    // afterwards.
    chmod(path.c_str(), mode);
}

// The order of entries is unspecified, so the tests compare with lists of one name or none.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// The errno of the std::system_error `action` throws; 0 when it throws nothing.
template <class Action> int errorOf(Action&& action) {
    try {
        action();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

TEST(DurableRecordWrite, CreatesFoldersAndReplacesWhole) {
    TempFolder temp("records");
    const std::string target = temp.path("a/b/journal.json");
    DurableRecord::write("[{\"status\":\"pending\"}]", target);
    EXPECT_EQ(contents(target), "[{\"status\":\"pending\"}]");
    struct stat s {};
    ASSERT_EQ(lstat(target.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);

    // Each text is shorter than the one before, so writing over the old bytes in place without
    // truncating would leave a tail.
    DurableRecord::write("[]", target);
    EXPECT_EQ(contents(target), "[]");
    DurableRecord::write("", target);
    EXPECT_EQ(contents(target), "");
    EXPECT_EQ(namesIn(temp.path("a/b")), std::vector<std::string>{"journal.json"});
}

TEST(DurableRecordWrite, LinksInThePathRefuseAndLinksAtTheTargetAreReplaced) {
    TempFolder temp("records");
    std::filesystem::create_directories(temp.path("real"));
    std::filesystem::create_directory_symlink(temp.path("real"), temp.path("linked"));
    EXPECT_EQ(errorOf([&] { DurableRecord::write("x", temp.path("linked/journal.json")); }), ELOOP);
    // Here the link stands above a missing folder: the walk has to stop at "linked" before it
    // creates "new", or the folder would appear inside "real".
    EXPECT_EQ(errorOf([&] { DurableRecord::write("x", temp.path("linked/new/journal.json")); }), ELOOP);
    EXPECT_TRUE(namesIn(temp.path("real")).empty());

    put(temp.path("destination"), "untouched");
    std::filesystem::create_symlink(temp.path("destination"), temp.path("real/journal.json"));
    DurableRecord::write("new", temp.path("real/journal.json"));
    // symlink_status looks at the name itself; status would follow a link and report its regular
    // target.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(temp.path("real/journal.json"))));
    EXPECT_EQ(contents(temp.path("real/journal.json")), "new");
    EXPECT_EQ(contents(temp.path("destination")), "untouched");
}

TEST(DurableRecordWrite, AFailedFlushTellsWhetherTheNewBytesAreInPlace) {
    TempFolder temp("records");
    const std::string target = temp.path("journal.json");
    put(target, "old");
    // Flushes come file first, then folder; fail the one numbered `failing`.
    for (const int failing : {1, 2}) {
        int calls = 0;
        RecordSeams seams;
        // Call 1 is the temporary file's flush, before the rename, so the old text stays; call 2
        // is the folder's, after it, so the new text stands.
        seams.flush = [&](int) { return ++calls == failing ? EIO : 0; };
        bool notFlushed = false;
        int error = 0;
        try {
            DurableRecord::write("new", target, seams);
        } catch (const RecordNotFlushed& e) {
            // This handler comes first because RecordNotFlushed derives from system_error, whose
            // handler would otherwise take it.
            notFlushed = true;
            error = e.code().value();
        } catch (const std::system_error& e) {
            error = e.code().value();
        }
        EXPECT_EQ(error, EIO) << failing;
        EXPECT_EQ(notFlushed, failing == 2) << failing;
        EXPECT_EQ(contents(target), failing == 2 ? "new" : "old") << failing;
        EXPECT_EQ(namesIn(temp.root()), std::vector<std::string>{"journal.json"}) << failing;
        put(target, "old");
    }
}

TEST(DurableRecordRead, AcceptsOnlyOwnBoundedRegularFiles) {
    TempFolder temp("records");
    put(temp.path("exact"), "12345");
    // One write bit for the group or for others is enough to refuse the file.
    put(temp.path("shared"), "12345", 0620);
    put(temp.path("public"), "12345", 0602);
    put(temp.path("empty"), "");
    // Opening a FIFO for reading normally waits for a writer, so this case also shows that read()
    // returns instead of hanging.
    ASSERT_EQ(mkfifo(temp.path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(temp.path("folder"));
    std::filesystem::create_symlink(temp.path("exact"), temp.path("link"));

    // The limit itself is allowed: 5 bytes pass with maximum 5 and fail below with 4.
    EXPECT_EQ(DurableRecord::read(temp.path("exact"), 5), "12345");
    EXPECT_EQ(DurableRecord::read(temp.path("empty"), 0), "");
    const struct {
        std::string path;
        int64_t maximum;
        int error;
    } cases[] = {
        {temp.path("exact"), 4, EPERM},   {temp.path("shared"), 10, EPERM}, {temp.path("public"), 10, EPERM},
        {temp.path("fifo"), 10, EPERM},   {temp.path("folder"), 10, EPERM}, {temp.path("link"), 10, ELOOP},
        {temp.path("missing"), 10, ELOOP}, {temp.path("exact"), -1, EINVAL},
        {temp.path("exact"), INT64_MAX, EINVAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { DurableRecord::read(c.path, c.maximum); }), c.error) << c.path << " " << c.maximum;

    RecordSeams foreign;
    // Changing a file's owner takes privileges, so the test moves the owner that read() expects.
    foreign.owner = geteuid() + 1000;
    EXPECT_EQ(errorOf([&] { DurableRecord::read(temp.path("exact"), 10, foreign); }), EPERM);
}

TEST(DurableRecordRead, AFileChangedWhileReadIsStale) {
    TempFolder temp("records");
    const std::string path = temp.path("journal.json");
    // The same five bytes, so neither size nor contents give the replacement away; the inode does.
    put(temp.path("other"), "12345");
    // The first change makes the open file 9 bytes long against 5 at first; the rename leaves the
    // descriptor on the old file while the name leads to another.
    const std::vector<std::function<void()>> changes = {
        [&] { std::ofstream(path, std::ios::app) << "more"; },                  // grows
        [&] { ASSERT_EQ(rename(temp.path("other").c_str(), path.c_str()), 0); }, // replaced by another file
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Restores five bytes after the round that appended; the rename uses up "other", so it can
        // run once.
        put(path, "12345");
        RecordSeams seams;
        seams.afterRead = changes[i];
        EXPECT_EQ(errorOf([&] { DurableRecord::read(path, 100, seams); }), ESTALE) << i;
    }
}

} // namespace
