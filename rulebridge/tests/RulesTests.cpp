// The rule bridge against real libyara: compiling, counting, the first-error message and scanning descriptors.

#include <rulebridge/rules.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Compiles short rule texts, writes byte strings to temporary files and checks what the bridge
// reports about them. Compiled and TempFile hold a handle and a descriptor for the length of a
// test and release them in their destructors. A scan passes collect as the callback and a vector
// as the context, so comparing that vector checks the order and number of matches as well as their
// names. A failed compile leaves a null handle, which must not be counted or scanned, and threads
// are joined before the handle they share is destroyed.
struct Compiled {
    cv_rules* rules = nullptr;
    std::string error;
    explicit Compiled(const char* source, size_t size = 256) {
        // Filled with 'x' so that an empty message proves the bridge wrote the terminator; the
        // extra byte keeps the vector non-empty when size is 0.
        std::vector<char> buffer(size + 1, 'x');
        rules = cv_rules_compile(source, buffer.data(), size);
        // With size 0 the bridge writes nothing, so the buffer has no terminator and must not be
        // read as a C string.
        error = size > 0 ? std::string(buffer.data()) : std::string();
    }
    ~Compiled() { cv_rules_destroy(rules); }
};

// A temporary file with the given bytes, open for reading.
struct TempFile {
    std::string path;
    int fd = -1;
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/rulebridge-XXXXXX";
        // mkstemp replaces the X's in place, so the name must be a writable array and is copied to
        // path only afterwards.
        int w = mkstemp(name);
        path = name;
        EXPECT_EQ(write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(w);
        // A fresh open starts at offset 0, while the writing descriptor stood at the end; the
        // offset checks in the scan tests rely on this.
        fd = open(name, O_RDONLY | O_CLOEXEC);
    }
    ~TempFile() {
        close(fd);
        unlink(path.c_str());
    }
};

void collect(const char* identifier, void* context) {
    // push_back builds a std::string, which copies the text before the engine's pointer expires.
    static_cast<std::vector<std::string>*>(context)->push_back(identifier);
}

// Without a result pointer, a non-zero code fails the test here; with one, the caller judges the
// code itself.
std::vector<std::string> scan(const cv_rules* rules, int fd, int32_t* result = nullptr) {
    std::vector<std::string> names;
    int32_t code = cv_rules_scan_fd(rules, fd, collect, &names);
    if (result) *result = code;
    else EXPECT_EQ(code, 0);
    return names;
}

// Counting looks at the rules, not at their outcome: in the third case p is private and skipped,
// while b counts although its condition is false, giving 2.
TEST(RuleCompile, CountsPublicRulesOnly) {
    struct Case {
        const char* source;
        uint32_t count;
    } cases[] = {
        {"", 0},
        {"private rule p { condition: true }", 0},
        {"private rule p { condition: true } rule a { condition: p } rule b { condition: false }", 2},
        {"global rule g { condition: true } rule a { condition: true }", 2},
    };
    for (const auto& c : cases) {
        Compiled compiled(c.source);
        ASSERT_NE(compiled.rules, nullptr) << c.source << ": " << compiled.error;
        EXPECT_EQ(compiled.error, "") << c.source;
        EXPECT_EQ(cv_rules_count(compiled.rules), c.count) << c.source;
    }
}

TEST(RuleCompile, KeepsTheFirstErrorWithItsLine) {
    Compiled compiled("rule a { condition: true }\n"
                      "rule b { condition: nothing_here }\n"
                      "rule c { condition: also_missing }\n");
    EXPECT_EQ(compiled.rules, nullptr);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(compiled.error.rfind("Line 2: ", 0), 0u) << compiled.error;
    EXPECT_NE(compiled.error.find("nothing_here"), std::string::npos) << compiled.error;
    EXPECT_EQ(compiled.error.find("also_missing"), std::string::npos) << compiled.error;
}

TEST(RuleCompile, SyntaxErrorFails) {
    Compiled compiled("rule broken { condition: }\n");
    EXPECT_EQ(compiled.rules, nullptr);
    EXPECT_EQ(compiled.error.rfind("Line 1: ", 0), 0u) << compiled.error;
}

TEST(RuleCompile, RefusesIncludes) {
    // The included file exists and holds a valid rule, so the compile can fail only because the
    // include is refused.
    TempFile other("rule other { condition: true }\n");
    const std::string source = "include \"" + other.path + "\"\nrule a { condition: true }\n";
    Compiled compiled(source.c_str());
    EXPECT_EQ(compiled.rules, nullptr);
    EXPECT_EQ(compiled.error.rfind("Line 1: ", 0), 0u) << compiled.error;
    EXPECT_NE(compiled.error.find("include"), std::string::npos) << compiled.error;
}

TEST(RuleCompile, WarningsNeitherFailNorReachTheBuffer) {
    // A one-byte string is slow to search: the engine warns and still compiles.
    Compiled compiled("rule slow { strings: $a = \"A\" condition: $a }");
    ASSERT_NE(compiled.rules, nullptr) << compiled.error;
    EXPECT_EQ(compiled.error, "");
    EXPECT_EQ(cv_rules_count(compiled.rules), 1u);
}

TEST(RuleCompile, ErrorBufferIsCutAndTerminated) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(cv_rules_compile("rule { }", buffer, sizeof buffer), nullptr);
    // Eight bytes hold seven characters and the terminator, so the space after the colon is
    // already cut off.
    EXPECT_STREQ(buffer, "Line 1:");

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(cv_rules_compile("rule { }", buffer, 0), nullptr);
    for (char c : buffer) EXPECT_EQ(c, 'x'); // size 0: never written
}

TEST(RuleCompile, ConcurrentFirstCompilesInitialiseOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element without a lock; a
    // failed compile leaves 0, which the final check catches.
    std::vector<uint32_t> counts(8, 0);
    for (size_t i = 0; i < counts.size(); ++i)
        threads.emplace_back([&counts, i] {
            Compiled compiled("rule a { condition: true }");
            if (compiled.rules) counts[i] = cv_rules_count(compiled.rules);
        });
    for (auto& t : threads) t.join();
    for (uint32_t count : counts) EXPECT_EQ(count, 1u);
}

// The marker occurs twice but "first" is reported once. "hidden" holds and lets "third" match, yet
// is not reported itself; 0x68 is the 'h' that opens the file.
TEST(RuleScan, ReportsEveryMatchingRuleInOrder) {
    Compiled compiled("rule first { strings: $m = \"needle-marker\" condition: $m }\n"
                      "rule second { condition: filesize > 3 }\n"
                      "private rule hidden { condition: true }\n"
                      "rule third { condition: hidden and uint8(0) == 0x68 }\n"
                      "rule never { strings: $n = \"absent-marker\" condition: $n }\n");
    ASSERT_NE(compiled.rules, nullptr) << compiled.error;
    TempFile file("haystack with a needle-marker and a needle-marker again");
    EXPECT_EQ(scan(compiled.rules, file.fd), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), 0) << "the bridge must not move the descriptor";
}

TEST(RuleScan, AScanWithinALimitReadsNoFurther) {
    Compiled compiled("rule tail { strings: $m = \"tail-marker\" condition: $m }\n"
                      "rule sized { condition: filesize == 10 }\n");
    ASSERT_NE(compiled.rules, nullptr) << compiled.error;
    TempFile file("0123456789tail-marker");
    struct Case {
        int64_t limit;
        std::vector<std::string> matches;
    };
    // The file has 21 bytes, ten digits and an 11-byte marker. Limit 10 copies the digits alone,
    // and filesize is the copy's length, so "sized" matches; -1 copies nothing; 1 << 20 is lowered
    // to the file's 21.
    const Case cases[] = {{10, {"sized"}}, {-1, {}}, {21, {"tail"}}, {1 << 20, {"tail"}}};
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(cv_rules_scan_fd_within(compiled.rules, file.fd, c.limit, collect, &names), 0) << c.limit;
        EXPECT_EQ(names, c.matches) << c.limit;
    }
}

TEST(RuleScan, EmptyFileMatchesNothing) {
    Compiled compiled("rule big { condition: filesize > 0 }");
    ASSERT_NE(compiled.rules, nullptr);
    TempFile file("");
    EXPECT_TRUE(scan(compiled.rules, file.fd).empty());
}

TEST(RuleScan, ScansFromTheStartWhateverTheOffset) {
    // uint16 reads little-endian: '#' (0x23) is the low byte and '!' (0x21) the high one.
    Compiled compiled("rule head { condition: uint16(0) == 0x2123 }"); // "#!"
    ASSERT_NE(compiled.rules, nullptr);
    TempFile file("#!/bin/sh\necho hi\n");
    ASSERT_EQ(lseek(file.fd, 5, SEEK_SET), 5);
    EXPECT_EQ(scan(compiled.rules, file.fd), (std::vector<std::string>{"head"}));
    EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), 5);
}

TEST(RuleScan, UnreadableDescriptorsGiveAnEngineCode) {
    // This rule matches any input, so an empty list shows that the failed read ended the call
    // before the engine scanned.
    Compiled compiled("rule anything { condition: true }");
    ASSERT_NE(compiled.rules, nullptr);
    const int folder = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    int32_t result = 0;
    EXPECT_TRUE(scan(compiled.rules, folder, &result).empty());
    EXPECT_NE(result, 0) << "a folder cannot be read";
    close(folder);

    TempFile file("x");
    // Closing a duplicate gives an invalid number while file.fd stays open for its own destructor.
    const int closed = dup(file.fd);
    close(closed);
    scan(compiled.rules, closed, &result);
    EXPECT_NE(result, 0);
}

TEST(RuleScan, ConcurrentScansOfOneHandleKeepTheirOwnMatches) {
    // Counts, offsets and regular expressions all live in a scan's own state: threads sharing the compiled rules
    // must each see exactly their own file's matches.
    Compiled compiled("rule twice { strings: $m = \"needle\" condition: #m == 2 }\n"
                      "rule thrice { strings: $m = \"needle\" condition: #m == 3 }\n"
                      "rule pattern { strings: $r = /ne+dle-[0-9]{3}/ condition: $r at 10 }\n"
                      "rule head { condition: uint8(0) == 0x7f }\n");
    ASSERT_NE(compiled.rules, nullptr) << compiled.error;
    // In the first text ten dots put "needle-123" at offset 10, and the word occurs twice. In the
    // last, "12x" lacks the third digit, so "pattern" fails while three needles satisfy "thrice".
    struct Case {
        std::string bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"..........needle-123 needle", {"twice", "pattern"}},
        {"\x7f" "needle needle needle" + std::string(200'000, 'z'), {"thrice", "head"}},
        {"no match in here at all", {}},
        {std::string(10, '.') + "needle-12x needle needle", {"thrice"}},
    };
    // Held by pointer so that a growing vector never copies a TempFile, whose destructor closes
    // the descriptor and deletes the file.
    std::vector<std::unique_ptr<TempFile>> files;
    for (const auto& c : cases) files.push_back(std::make_unique<TempFile>(c.bytes));

    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // Eight threads start staggered over four files, and 40 rounds give each thread
                // every file ten times. Threads may share a descriptor because positioned reads do
                // not use its offset.
                const size_t i = (t + static_cast<size_t>(round)) % std::size(cases);
                std::vector<std::string> names;
                if (cv_rules_scan_fd(compiled.rules, files[i]->fd, collect, &names) != 0 ||
                    names != cases[i].expected)
                    ++wrong[t];
            }
        });
    for (auto& thread : threads) thread.join();
    for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Compiled's destructor depends on this after a failed compile.
TEST(RuleScan, DestroyIgnoresNull) { cv_rules_destroy(nullptr); }

} // namespace
