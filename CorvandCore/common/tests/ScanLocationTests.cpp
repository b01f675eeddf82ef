/*
 * Checks how text becomes a folder path to scan: plain paths, file URLs and the program's own
 * links. Accepted input is compared with the path returned, which is percent-decoded and has no
 * trailing slash. Refused input is expected to throw, so those calls go through messageOf, which
 * turns the outcome into text to compare with the expected message.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/ScanLocation.h"
#include "common/StorageError.h"

using namespace corvand;
namespace SL = corvand::ScanLocation;

TEST(ScanLocation, ValidPathTable) {
    // The limit is 4,096 bytes with the leading slash: 1 + 4,095 passes, 1 + 4,096 does not. The
    // explicit length 4 keeps the NUL byte in the string, which would otherwise end at "/a".
    const std::pair<std::string, bool> cases[] = {
        {"/", true},          {"", false},         {"relative", false}, {"//server/x", false},
        {"/a/../b", false},   {"/a/.", false},     {std::string("/a\0b", 4), false},
        {"/a//b/", true},     {"/a/..b", true},    {"/a/.hidden", true},
        {"/" + std::string(4095, 'x'), true},      {"/" + std::string(4096, 'x'), false},
        {"/" + std::string(4094, 'x') + "\xC3\xA9", false}, // 4,097 bytes: the é counts two
    };
    for (const auto& [path, valid] : cases) EXPECT_EQ(SL::validPath(path), valid) << path.substr(0, 40);
}

// A call that throws nothing yields "no error", which then fails the caller's comparison.
// Exceptions of other types pass through.
std::string messageOf(auto&& f) {
    try {
        f();
    } catch (const StorageError& e) {
        EXPECT_EQ(e.kind(), StorageError::Kind::invalid);
        return e.message();
    }
    return "no error";
}

TEST(ScanLocation, ValidateFileUrls) {
    EXPECT_EQ(SL::validate(*Url::parse("file:///Users/name/")), "/Users/name");
    EXPECT_EQ(SL::validate(*Url::parse("file://localhost/Users/name")), "/Users/name");
    EXPECT_EQ(SL::validate(*Url::parse("file:///a%20b")), "/a b");
    const char* refused[] = {"file://other/Users", "file:///x?y=1", "file:///x#frag", "file:///a/../b",
                             "https://example.com/x", "file://user@localhost/x"};
    for (const char* url : refused)
        EXPECT_EQ(messageOf([&] { SL::validate(*Url::parse(url)); }), SL::kInvalidFolderMessage) << url;
    EXPECT_EQ(messageOf([] { SL::validateFolder(std::string("/a\0b", 4)); }), SL::kInvalidFolderMessage);
}

TEST(ScanLocation, ExternalLinks) {
    const char* accepted[] = {"vellumin://scan?path=/Users/name", "VELLUMIN://SCAN?path=/Users/name",
                              "vellumin://scan/?path=/Users/name", "corvand://scan?path=/Users/name"};
    for (const char* link : accepted) EXPECT_EQ(SL::external(link), "/Users/name") << link;
    EXPECT_EQ(SL::external("vellumin://scan?path=/My%20Files/x"), "/My Files/x");
    EXPECT_EQ(SL::external("vellumin://scan?path=/does/not/exist"), "/does/not/exist");
    EXPECT_EQ(SL::external("file:///tmp/"), "/tmp");

    // Near misses of the accepted forms. The parameter name is case-sensitive although scheme and
    // host are not, and a space must be written as %20.
    const char* refused[] = {
        "vellumin://scan?PATH=/x", "vellumin://scan?path=/x&y=1", "vellumin://scan?path",
        "vellumin://scan/other?path=/x", "vellumin://scan:8080?path=/x", "vellumin://open?path=/x",
        "vellumin://scan?path=relative", "vellumin://scan?path=/a/../b", "vellumin://u:p@scan?path=/x",
        "vellumin://scan?path=/x#top", "vellumin://scan", "scan?path=/x", "vellumin://scan?path=/a b",
        "vellumin://scan?path=/x%00y", "http://scan?path=/x", "vellumin:scan?path=/x", "",
    };
    for (const char* link : refused) EXPECT_EQ(messageOf([&] { SL::external(link); }), SL::kInvalidLinkMessage) << link;

    // 22 + 16,384 = 16,406 bytes. The path is also over its own limit, so the expected message
    // shows that the link's length is judged first.
    const std::string longLink = "vellumin://scan?path=/" + std::string(16384, 'a');
    EXPECT_EQ(messageOf([&] { SL::external(longLink); }), SL::kLinkTooLongMessage);
    const std::string longFile = "file:///" + std::string(16384, 'a');
    EXPECT_EQ(messageOf([&] { SL::external(longFile); }), SL::kLinkTooLongMessage);
}
