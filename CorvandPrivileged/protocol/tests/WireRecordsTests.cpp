/*
 * Pins the JSON that requests, results, system items, scan replies and quarantined path lists take
 * on the wire. Most tests encode a value and decode it again, or decode a fixed body, then compare
 * with the expected value or with no value at all. Exact text is compared where key order or an
 * absent key matters, so a change of layout fails here even if both sides still agree with each
 * other. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "protocol/HelperInput.h"
#include "protocol/WireRecords.h"

namespace corvand {
namespace {

TEST(WireRecords, AbsentOptionalsHaveNoKey) {
    EXPECT_EQ(encode(PrivilegedRequest{.path = "/a", .device = 1, .inode = 2}), R"({"path":"/a","device":1,"inode":2})");
    // An empty detail is still written as "", because it is a required string; an optional without
    // a value leaves out its key instead.
    PrivilegedResult result{.path = "/a", .status = PrivilegedResult::Status::removed, .detail = "", .bytes = 4096};
    EXPECT_EQ(encode(result), R"({"path":"/a","status":"removed","detail":"","bytes":4096})");
    // Setting the optional adds its key after bytes and leaves the text before it unchanged.
    result.location = "/q/x";
    EXPECT_EQ(encode(result), R"({"path":"/a","status":"removed","detail":"","bytes":4096,"location":"/q/x"})");
}

TEST(WireRecords, RoundTripsEveryRecord) {
    // The values sit where a lossy path would show. UINT64_MAX does not fit a double exactly, -1
    // needs a signed size, the fraction needs enough digits to give the same double again, and the
    // quotes in the path need escaping.
    const PrivilegedRequest request{.path = "/etc/systemd/system/a \"b\".service", .device = 0xfffffffeULL,
                                    .inode = UINT64_MAX, .size = -1, .modified = 1765786372.123456789,
                                    .changed = 0.5};
    EXPECT_EQ(decodeRequest(encode(request)), request);
    const SystemItem item{.path = "/var/cache/x\n", .category = SystemCategory::rotatedLogs, .allocated = 8192,
                          .reclaimable = 4096, .device = 2049, .inode = 12, .modified = 1765786372};
    EXPECT_EQ(decodeSystemItems(encode(std::vector{item, item})), (std::vector{item, item}));
    // With a device key present, both searches give the same index just when that first key is
    // followed directly by the bare number 2049, not by a quoted string.
    EXPECT_EQ(encode(item).find("\"device\":2049"), encode(item).find("\"device\""));
    const PrivilegedResult result{.path = "p", .status = PrivilegedResult::Status::failed, .detail = "d", .bytes = 1,
                                  .location = "l"};
    EXPECT_EQ(decodeResults(encode(std::vector{result})), std::vector{result});
}

// Found by fuzzing: a time of 2^64 (given as 18446744073709551615) was written back as plain digits that no reader
// accepts, so an accepted request did not read back.
TEST(WireRecords, TimesPastTheIntegerRangeReadBack) {
    // As a double, 18446744073709551615 rounds up to 2^64, one past the largest uint64_t. The
    // changed field is a double and accepts it, while device and inode stay exact integers.
    const std::string body = R"([{"path":"/tmp/\u00e9","device":1844551615,"changed":18446744073709551615,"inode":0,"size":-1}])";
    const auto requests = decodeRequests(body);
    // Stops the test here on a refusal, since the next line dereferences the optional.
    ASSERT_TRUE(requests);
    EXPECT_EQ(decodeRequests(encode(*requests)), requests);
    // 2^64, -2^64 and plus or minus 1e300 are whole numbers that neither int64_t nor uint64_t can
    // hold, so the encoder has to write them in a form that the decoder takes as a double.
    for (const double time : {18446744073709551616.0, -9223372036854775808.0 * 2, 1e300, -1e300}) {
        const PrivilegedRequest request{.path = "/a", .device = 1, .inode = 2, .modified = time};
        EXPECT_EQ(decodeRequest(encode(request)), request) << encode(request);
    }
}

TEST(WireRecords, NullOptionalIsAbsentAndUnknownKeysAreIgnored) {
    // The unknown key z holds an array, so ignoring it means skipping a nested value and not just
    // a scalar.
    const auto result = decodeResult(R"({"path":"/a","status":"refused","detail":"x","bytes":0,"location":null,"z":[1]})");
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->location);
    const auto request = decodeRequest(R"({"path":"/a","device":1,"inode":2,"size":null,"extra":"y"})");
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->size);
}

// Every body here must fail as a whole.
TEST(WireRecords, StrictDecodingRefuses) {
    // The two long integers are one past their type: 18446744073709551616 is UINT64_MAX + 1 and
    // 9223372036854775808 is INT64_MAX + 1. The UTF-8 case is an ordinary literal because a raw
    // string would keep \xff as four characters instead of one byte.
    const char* requests[] = {
        R"({"device":1,"inode":2})",                               // no path
        R"({"path":null,"device":1,"inode":2})",                   // required null
        R"({"path":"/a","device":"1","inode":2})",                 // string for a number
        R"({"path":"/a","device":1.5,"inode":2})",                 // fraction
        R"({"path":"/a","device":1.0,"inode":2})",                 // integer written with a fraction
        R"({"path":"/a","device":1e3,"inode":2})",                 // exponent
        R"({"path":"/a","device":-1,"inode":2})",                  // negative unsigned
        R"({"path":"/a","device":18446744073709551616,"inode":2})", // too large
        R"({"path":"/a","device":1,"inode":2,"size":9223372036854775808})",
        R"({"path":"/a","device":1,"inode":2,"size":1.25})",
        R"({"path":"/a","device":1,"inode":2,"modified":"now"})",
        R"({"path":7,"device":1,"inode":2})",
        R"({"path":"/a","path":"/b","device":1,"inode":2})",       // a key twice
        R"(["/a",1,2])",
        R"({"path":"/a","device":1,"inode":2)",                    // cut short
        "{\"path\":\"\xff\",\"device\":1,\"inode\":2}",            // not UTF-8
        "",
    };
    for (const char* body : requests) EXPECT_FALSE(decodeRequest(body)) << body;
    // A status name outside the known set is an error and is not mapped to a default; the same
    // holds for the category below.
    EXPECT_FALSE(decodeResult(R"({"path":"/a","status":"skipped","detail":"","bytes":0})"));
    EXPECT_FALSE(decodeResult(R"({"path":"/a","status":"removed","detail":"","bytes":0.5})"));
    EXPECT_FALSE(decodeSystemItems(
        R"([{"path":"/a","category":"user-caches","allocated":1,"reclaimable":1,"device":1,"inode":1,"modified":0}])"));
    // One bad element spoils the whole array.
    EXPECT_FALSE(decodeRequests(R"([{"path":"/a","device":1,"inode":2},{"path":"/b","device":1}])"));
    // A single valid object is not taken as an array of one.
    EXPECT_FALSE(decodeRequests(R"({"path":"/a","device":1,"inode":2})"));
}

// A finished scan is still the bare array every reader of items takes; only a stopped one says so, in an object.
TEST(WireRecords, AScanReplySaysWhetherItStopped) {
    const SystemItem item{.path = "/var/cache/x", .category = SystemCategory::systemCaches, .allocated = 8192,
                          .reclaimable = 4096, .device = 1, .inode = 2, .modified = 3};
    const SystemScanReply finished{.items = {item}};
    // Equal text is what lets decodeSystemItems, which knows nothing of the stopped flag, read a
    // finished reply.
    EXPECT_EQ(encode(finished), encode(std::vector{item}));
    EXPECT_EQ(decodeSystemItems(encode(finished)), std::vector{item});
    const SystemScanReply stopped{.items = {item}, .stopped = true};
    EXPECT_EQ(encode(stopped), R"({"items":)" + encode(std::vector{item}) + R"(,"stopped":true})");
    // A scan stopped before it found anything still writes its items key, because the decoder
    // refuses an object without one.
    EXPECT_EQ(encode(SystemScanReply{.stopped = true}), R"({"items":[],"stopped":true})");

    // The accepted objects show that key order is free and that a missing or null stopped means
    // false. The items key has no such default: missing or null, it refuses the body.
    const struct {
        const char* body;
        std::optional<SystemScanReply> reply;
    } cases[] = {
        {"[]", SystemScanReply{}},
        {R"({"items":[],"stopped":true})", SystemScanReply{.stopped = true}},
        {R"({"stopped":false,"items":[]})", SystemScanReply{}},
        {R"({"items":[],"stopped":null,"later":{"x":1}})", SystemScanReply{}},
        {R"({"items":[]})", SystemScanReply{}},
        {R"({"stopped":true})", std::nullopt},                     // no items
        {R"({"items":null,"stopped":true})", std::nullopt},
        {R"({"items":[],"stopped":1})", std::nullopt},             // not a boolean
        {R"({"items":[],"stopped":"true"})", std::nullopt},
        {R"({"items":[],"items":[],"stopped":true})", std::nullopt}, // a key twice
        {R"({"items":[{"path":"/a"}],"stopped":true})", std::nullopt},
        {R"([{"path":"/a"}])", std::nullopt},
        {"true", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeSystemScan(c.body), c.reply) << c.body;
    EXPECT_EQ(decodeSystemScan(encode(stopped)), stopped);
    // Two equal items both survive, so item lists are not reduced to distinct entries as
    // quarantined paths are.
    EXPECT_EQ(decodeSystemScan(encode(std::vector{item, item})), (SystemScanReply{.items = {item, item}}));
}

TEST(WireRecords, EqualityAndHashCoverEveryField) {
    const PrivilegedRequest a{.path = "/a", .device = 1, .inode = 2};
    PrivilegedRequest b = a;
    // A size of 0 is a value and differs from no size, so both equality and the hash must take
    // presence into account.
    b.size = 0;
    EXPECT_NE(a, b);
    EXPECT_NE(hashValue(a), hashValue(b));
    b = a;
    EXPECT_EQ(hashValue(a), hashValue(b));
    // 0.0 and -0.0 compare equal but differ in their sign bit. A hash over the raw bits would give
    // equal requests different hashes and break lookup in hashed containers.
    b.modified = 0.0;
    PrivilegedRequest c = a;
    c.modified = -0.0;
    EXPECT_EQ(b, c);
    EXPECT_EQ(hashValue(b), hashValue(c));
    // The same distinction for a string: an empty location is not a missing one.
    PrivilegedResult r1{.path = "/a"}, r2{.path = "/a", .location = ""};
    EXPECT_NE(r1, r2);
    EXPECT_NE(hashValue(r1), hashValue(r2));
}

TEST(WireRecords, NulAndControlCharactersSurviveTheRoundTrip) {
    // The length is passed because construction from a plain C string would end at the NUL and
    // keep just "/a". The five bytes are '/', 'a', NUL, 'b' and 0x01.
    const std::string path("/a\0b\x01", 5);
    const auto decoded = decodeRequest(encode(PrivilegedRequest{.path = path, .device = 1, .inode = 1}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->path, path);
}

} // namespace
} // namespace corvand

namespace corvand {

// The listing of what the helper holds in quarantine: absolute paths within the protocol's limits, each once, at most
// the limit; anything else is no answer, and the writer leaves out what the reader would refuse.
TEST(WireRecords, QuarantinedPathsAreReadStrictly) {
    // The slash plus kMaximumPathBytes - 1 letters is exactly the limit and is accepted; the case
    // with one more "a" is refused.
    const std::string longest = "/" + std::string(HelperInput::kMaximumPathBytes - 1, 'a');
    // A repeated path is merged and the list still accepted, while one relative, empty,
    // NUL-bearing or non-string entry refuses the whole list.
    const struct {
        std::string bytes;
        std::optional<std::vector<std::string>> paths;
    } cases[] = {
        {"[]", std::vector<std::string>{}},
        {R"(["/q/j/a.service","/q/j/b.service"])", std::vector<std::string>{"/q/j/a.service", "/q/j/b.service"}},
        {R"(["/q/a","/q/a"])", std::vector<std::string>{"/q/a"}},
        {"[\"" + longest + "\"]", std::vector<std::string>{longest}},
        {"[\"" + longest + "a\"]", std::nullopt},
        {R"(["q/a"])", std::nullopt},
        {R"([""])", std::nullopt},
        {R"(["/q/a\u0000b"])", std::nullopt},
        {R"([1])", std::nullopt},
        {R"({"paths":[]})", std::nullopt},
        {"[", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeQuarantinedPaths(c.bytes), c.paths) << c.bytes;
    std::string many = "[";
    // The loop includes its upper bound, so it writes kMaximumQuarantinedPaths + 1 paths. They are
    // all different, so merging duplicates cannot bring the count back under the limit.
    for (size_t i = 0; i <= kMaximumQuarantinedPaths; ++i) many += (i ? ",\"/q/" : "\"/q/") + std::to_string(i) + "\"";
    EXPECT_EQ(decodeQuarantinedPaths(many + "]"), std::nullopt);
    // The writer drops the unacceptable entries and keeps the order of the rest, so one bad path
    // does not cost the reader the whole list.
    EXPECT_EQ(encodeQuarantinedPaths({"/q/a", "relative", "", "/q/b"}), R"(["/q/a","/q/b"])");
}

} // namespace corvand
