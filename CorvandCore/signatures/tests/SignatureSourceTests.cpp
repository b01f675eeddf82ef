// Finding and loading the rule text and its version, on temporary rule folders.

#include "signatures/SignatureSource.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/StorageError.h"
#include "common/testing/TempFolder.h"

namespace corvand {
namespace {

using testing::TempFolder;

// Replaces whatever the file held; the temporary stream is closed when the statement ends, so a
// load right after it sees all the bytes.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Hands the thrown error back so a test can compare it whole or by kind. Exceptions of other types
// pass through and fail the calling test.
StorageError loadError(const std::vector<std::string>& roots) {
    try {
        SignatureSource::installed(roots);
    } catch (const StorageError& error) {
        return error;
    }
    // This records the failure without leaving the function, so a value must still be returned.
    ADD_FAILURE() << "no StorageError";
    return StorageError::invalid("");
}

TEST(SignatureSource, FirstRootHoldingTheRulesWinsWithItsOwnMeta) {
    TempFolder tmp("signatures");
    const std::string first = tmp.path("first"), second = tmp.path("second"), none = tmp.path("none");
    ::mkdir(first.c_str(), 0700);
    ::mkdir(second.c_str(), 0700);
    writeFile(first + "/signatures.yara", "rule a { condition: true }");
    writeFile(second + "/signatures.yara", "rule b { condition: true }");
    // Only the second folder gets a meta file, so a 12 reported for the first would show that the
    // folders had been mixed.
    writeFile(second + "/signatures.meta.json", R"({"Version": 12})");

    // The folder "none" is never created: a missing root is passed over, not an error.
    auto loaded = SignatureSource::installed({none, first, second});
    EXPECT_EQ(loaded.source, "rule a { condition: true }");
    EXPECT_EQ(loaded.path, first + "/signatures.yara");
    EXPECT_EQ(loaded.version, "Installed") << "the meta file is read beside the chosen rules only";
    // Must stop the test here, as the next line dereferences the optional.
    ASSERT_TRUE(loaded.modified);
    EXPECT_GT(*loaded.modified, 1.6e9);

    loaded = SignatureSource::installed({none, second});
    EXPECT_EQ(loaded.version, "12");
}

// The steps share one folder and one rule path, each replacing what the step before left there, so
// their order matters.
TEST(SignatureSource, Failures) {
    TempFolder tmp("signatures");
    const std::string root = tmp.root();
    EXPECT_EQ(loadError({root}), StorageError::unavailable(kSignaturesUnavailable));

    // 8,000,000 bytes still load and one more is refused. The text is no valid rule, so this also
    // shows that loading does not compile it.
    writeFile(root + "/signatures.yara", std::string(8'000'000, 'a'));
    EXPECT_NO_THROW(SignatureSource::installed({root}));
    writeFile(root + "/signatures.yara", std::string(8'000'001, 'a'));
    EXPECT_EQ(loadError({root}), StorageError::unavailable(kSignaturesTooLarge));

    // The byte FF never occurs in UTF-8. It stands in a rule comment, so the encoding check has to
    // cover the whole text, not just the rules.
    writeFile(root + "/signatures.yara", "rule a { condition: true } // \xff");
    EXPECT_EQ(loadError({root}), StorageError::invalid(kSignaturesEncoding));

    // A link passes the existence test and is refused by the bounded read.
    writeFile(tmp.path("real.yara"), "rule a { condition: true }");
    ::unlink((root + "/signatures.yara").c_str());
    // Asserted because without the link the folder would hold no rules, which is unavailable as
    // well, and the check below would pass for the wrong reason.
    ASSERT_EQ(::symlink(tmp.path("real.yara").c_str(), (root + "/signatures.yara").c_str()), 0);
    EXPECT_EQ(loadError({root}).kind(), StorageError::Kind::unavailable);

    // A FIFO is not a rule file.
    ::unlink((root + "/signatures.yara").c_str());
    // Opening a FIFO for plain reading waits for a writer, so the load has to fail instead of
    // hanging.
    ASSERT_EQ(::mkfifo((root + "/signatures.yara").c_str(), 0600), 0);
    EXPECT_THROW(SignatureSource::installed({root}), StorageError);
}

TEST(SignatureSource, VersionFromMeta) {
    // Only a JSON number under the exact key "Version" counts, and 1.5 keeps its fraction;
    // everything else falls back to "Installed" without an error.
    struct Case {
        std::string meta;
        std::string version;
    } cases[] = {
        {R"({"Version": 5290})", "5290"},
        {R"({"Version": 5290, "Other": "x"})", "5290"},
        {R"({"Version": 1.5})", "1.5"},
        {R"({"Version": "5290"})", "Installed"},
        {R"({"Version": true})", "Installed"},
        {R"({"version": 5290})", "Installed"},
        {R"([5290])", "Installed"},
        {"not json", "Installed"},
        {"", "Installed"},
    };
    for (const auto& c : cases) EXPECT_EQ(signatureVersion(c.meta), c.version) << c.meta;

    TempFolder tmp("signatures");
    writeFile(tmp.path("signatures.yara"), "rule a { condition: true }");
    // Trailing spaces leave the JSON valid, so only its size, 14 + 65,536 bytes, can cause the
    // fallback.
    writeFile(tmp.path("signatures.meta.json"), R"({"Version": 7})" + std::string(65'536, ' '));
    EXPECT_EQ(SignatureSource::installed({tmp.root()}).version, "Installed") << "over 64 KiB";
}

} // namespace
} // namespace corvand
