/*
 * Checks the input limits of HelperInput from both sides of each boundary. Bodies are built with
 * the real encoder, then joined, padded or spoiled by hand, so a refusal comes from the one
 * property a case changes. The helpers below build one request, a batch of equal requests and a
 * body of an exact length.
 */
#include <gtest/gtest.h>

#include "protocol/HelperInput.h"

namespace corvand {
namespace {

std::string requestWithPath(const std::string& path) {
    return encode(PrivilegedRequest{.path = path, .device = 1, .inode = 2});
}

std::string batch(size_t count, const std::string& path = "/var/cache/x") {
    return encode(std::vector<PrivilegedRequest>(count, PrivilegedRequest{.path = path, .device = 1, .inode = 2}));
}

// Pads a valid body with spaces to exactly `size` bytes.
std::string padded(std::string body, size_t size) {
    // `size` must be at least the body's length, or the unsigned subtraction wraps round. JSON
    // allows trailing spaces, so only the length changes.
    body.append(size - body.size(), ' ');
    return body;
}

TEST(HelperInput, RemovalLimits) {
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    };
    // The longest accepted path is one slash and 4095 letters. The string with a NUL needs its
    // length, 4, spelled out, or it would end at the NUL.
    const Case cases[] = {
        {"empty batch", "[]", true},
        {"128 requests", batch(128), true},
        {"129 requests", batch(129), false},
        {"path of 4096 bytes", batch(1, "/" + std::string(4095, 'a')), true},
        {"path of 4097 bytes", batch(1, "/" + std::string(4096, 'a')), false},
        {"NUL in a path", "[" + requestWithPath(std::string("/a\0b", 4)) + "]", false},
        {"one bad of two", "[" + requestWithPath("/a") + R"(,{"path":"/b","device":"1","inode":2}])", false},
        {"a single object", requestWithPath("/a"), false},
        {"3,999,999 bytes", padded(batch(2), HelperInput::kRemovalBodyLimit - 1), true},
        {"4,000,000 bytes", padded(batch(2), HelperInput::kRemovalBodyLimit), false},
        {"not JSON", "rm -rf /", false},
    };
    // has_value tells an accepted empty batch from a refused one.
    for (const auto& c : cases) EXPECT_EQ(HelperInput::removalRequests(c.body).has_value(), c.accepted) << c.name;
}

TEST(HelperInput, QuarantineLimits) {
    EXPECT_TRUE(HelperInput::quarantineRequest(padded(requestWithPath("/a"), HelperInput::kQuarantineBodyLimit)));
    // One byte over is refused; unlike the removal limit, the limit itself is still accepted.
    EXPECT_FALSE(HelperInput::quarantineRequest(padded(requestWithPath("/a"), HelperInput::kQuarantineBodyLimit + 1)));
    EXPECT_FALSE(HelperInput::quarantineRequest("[" + requestWithPath("/a") + "]"));
    EXPECT_FALSE(HelperInput::quarantineRequest(requestWithPath(std::string("/a\0", 3))));
    const auto reply = HelperInput::invalidQuarantineReply();
    EXPECT_EQ(encode(reply), R"({"path":"","status":"refused","detail":"Invalid request.","bytes":0})");
}

TEST(HelperInput, RestorePathAndSnapshotNames) {
    // The path has no leading slash and still passes: acceptablePath does not ask for an absolute
    // path.
    EXPECT_TRUE(HelperInput::acceptablePath(std::string(4096, 'a')));
    EXPECT_FALSE(HelperInput::acceptablePath(std::string(4097, 'a')));
    EXPECT_FALSE(HelperInput::acceptablePath(std::string("/a\0", 3)));
    EXPECT_TRUE(HelperInput::acceptableSnapshotNames(std::vector<std::string>(128, std::string(64, '1'))));
    EXPECT_FALSE(HelperInput::acceptableSnapshotNames(std::vector<std::string>(129, "x")));
    // One name of 65 bytes refuses the list, although the other is fine.
    EXPECT_FALSE(HelperInput::acceptableSnapshotNames({"2026-01-01-000000", std::string(65, '1')}));
}

} // namespace
} // namespace corvand
