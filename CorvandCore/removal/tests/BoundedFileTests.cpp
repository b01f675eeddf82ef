// BoundedFile::read over real temporary files: limits, chunks, links, non-regular files, and files that grow or are
// replaced while they are read.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/testing/TempFolder.h"

#include "common/StorageError.h"
#include "removal/BoundedFile.h"

using corvand::BoundedFile;
using corvand::StorageError;

using corvand::testing::TempFolder;

namespace {

// The temporary stream is destroyed at the end of the statement, so the bytes are written out
// before the caller goes on. Opening truncates, so a second call for the same path starts the file
// afresh.
void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The StorageError `action` throws, or nothing.
std::optional<StorageError> errorOf(const std::function<void()>& action) {
    // Catches StorageError alone; any other exception passes through and fails the test that
    // called.
    try {
        action();
    } catch (const StorageError& e) {
        return e;
    }
    return std::nullopt;
}

const StorageError kInvalidLimit = StorageError::invalid("Invalid read limit.");
const StorageError kNotOpened = StorageError::unavailable("Saved file could not be safely opened.");
const StorageError kTooLarge = StorageError::invalid("Saved file exceeds the supported size.");
const StorageError kChanged = StorageError::changed("Saved file changed while reading.");

TEST(BoundedFile, ReadsWithinTheLimitInChunks) {
    TempFolder temp("bounded");
    put(temp.path("one"), "x");
    put(temp.path("empty"), "");
    // Three full chunks make 196,608 bytes, so 200,000 bytes need at least a fourth, shorter one.
    std::string big(200'000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    put(temp.path("big"), big);

    EXPECT_EQ(BoundedFile::read(temp.path("one"), 1), "x");
    EXPECT_EQ(BoundedFile::read(temp.path("empty"), 1), "");
    std::vector<int64_t> counts;
    EXPECT_EQ(BoundedFile::read(temp.path("big"), 200'000, nullptr, [&](int64_t n) { counts.push_back(n); }), big);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 200'000);
    // The callback reports running totals, so the size of a chunk is the difference from the total
    // before it, or from 0 for the first.
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_LE(counts[i] - (i ? counts[i - 1] : 0), 65536);
}

TEST(BoundedFile, RefusesBadLimitsLinksAndWhatIsNotARegularFile) {
    TempFolder temp("bounded");
    put(temp.path("exact"), "12345");
    std::filesystem::create_directories(temp.path("real"));
    put(temp.path("real/file"), "12345");
    std::filesystem::create_symlink(temp.path("exact"), temp.path("link"));
    std::filesystem::create_directory_symlink(temp.path("real"), temp.path("through"));
    // Nobody opens the writing end, so a blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_EQ(mkfifo(temp.path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(temp.path("folder"));
    // Creating a device node usually needs privileges, so its case joins the table only where this
    // succeeds.
    const bool device = mknod(temp.path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

    struct Case {
        std::string path;
        int64_t maximum;
        StorageError error;
    };
    // The first two cases pair a bad limit with a missing file: getting kInvalidLimit and not
    // kNotOpened shows that the limit is checked before the open. The file "exact" holds five
    // bytes, so a limit of 4 is one too few.
    std::vector<Case> cases = {
        {temp.path("missing"), 0, kInvalidLimit},
        {temp.path("missing"), std::numeric_limits<int64_t>::max(), kInvalidLimit},
        {temp.path("exact"), 4, kTooLarge},
        {temp.path("link"), 10, kNotOpened},
        {temp.path("through/file"), 10, kNotOpened},
        {temp.path("missing"), 10, kNotOpened},
        {temp.path("folder"), 10, kTooLarge},
        {temp.path("fifo"), 10, kTooLarge},
    };
    if (device) cases.push_back({temp.path("device"), 10, kTooLarge});
    for (const Case& c : cases) {
        const auto error = errorOf([&] { BoundedFile::read(c.path, c.maximum); });
        ASSERT_TRUE(error.has_value()) << c.path;
        EXPECT_EQ(*error, c.error) << c.path << ": " << error->what();
    }
    // The other side of that boundary: a file exactly as long as the limit is accepted.
    EXPECT_EQ(BoundedFile::read(temp.path("exact"), 5), "12345");
}

TEST(BoundedFile, AFileThatChangesWhileReadIsRefused) {
    TempFolder temp("bounded");
    const std::string path = temp.path("journal.json");
    // As long as the file it replaces, so the size cannot give the swap away. The rename uses it
    // up, so only one case can take it.
    put(temp.path("other"), std::string(70'000, 'b'));
    // Each change runs with 65,536 of 70,000 bytes read. Adding 4 bytes gives 70,004, below the
    // limit of 100,000, so only the later stamp comparison can notice. Adding 100,000 lets the
    // read reach 100,001 bytes, which trips the count check.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"appended, still below the limit", [&] { std::ofstream(path, std::ios::app) << "more"; }},
        {"appended past the limit", [&] { std::ofstream(path, std::ios::app) << std::string(100'000, 'c'); }},
        {"replaced", [&] { ASSERT_EQ(rename(temp.path("other").c_str(), path.c_str()), 0); }},
    };
    for (const auto& [what, change] : changes) {
        put(path, std::string(70'000, 'a'));
        bool changed = false;
        const auto error = errorOf([&] {
            BoundedFile::read(path, 100'000, nullptr, [&](int64_t) {
                // The exchange returns the old flag, so the change happens after the first chunk
                // and not again after later ones.
                if (!std::exchange(changed, true)) change();
            });
        });
        ASSERT_TRUE(error.has_value()) << what;
        EXPECT_EQ(*error, kChanged) << what << ": " << error->what();
    }
}

TEST(BoundedFile, ACancelledControlStopsTheRead) {
    TempFolder temp("bounded");
    put(temp.path("file"), std::string(200'000, 'a'));
    corvand::ScanControl control;
    // Cancelling after the first chunk leaves most of the 200,000 bytes unread; the check before
    // the next chunk then throws.
    EXPECT_THROW(BoundedFile::read(temp.path("file"), 1'000'000, &control, [&](int64_t) { control.cancel(); }),
                 corvand::Cancelled);
}

} // namespace
