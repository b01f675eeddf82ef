// The duplicate finder on real temporary trees: sizes and samples that must split, files that change between the
// scan and the read, hard links, unreadable files, cancellation, and one worker against many.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/StorageError.h"
#include "common/testing/AccessTime.h"
#include "common/testing/TempFolder.h"
#include "duplicates/DuplicateFinder.h"
#include "scan/Scanner.h"

using namespace corvand;
using corvand::testing::TempFolder;

namespace {

std::string pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

void write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The groups as sorted lists of paths relative to `root`, in the finder's order.
std::vector<std::vector<std::string>> relative(const std::vector<DuplicateGroup>& groups, const std::string& root) {
    std::vector<std::vector<std::string>> out;
    for (const DuplicateGroup& g : groups) {
        std::vector<std::string> paths;
        for (const FileNode* n : g.nodes) paths.push_back(n->path().substr(root.size() + 1));
        out.push_back(paths);
    }
    return out;
}

struct Search {
    ScanResult scan;
    std::vector<DuplicateGroup> groups;
};

Search search(const std::string& root, int workers = 4, int64_t minimum = 1,
              const std::unordered_set<std::string>& excluding = {}) {
    ScanControl control;
    Search s{Scanner::scan(root, control), {}};
    s.groups = DuplicateFinder::find(*s.scan.root, minimum, control, excluding, {}, workers);
    return s;
}

const FileNode* nodeAt(const ScanResult& scan, const std::string& path) { return scan.root->descendant(path); }

} // namespace

TEST(DuplicateFinder, GroupsOnlyIdenticalContents) {
    TempFolder temp("dups");
    const std::string same = pattern(200'000, 1);
    write(temp.path("a/one.bin"), same);
    write(temp.path("b/deep/two.bin"), same);
    write(temp.path("c/three.bin"), same);
    // 100,000 bytes sampled whole: a difference after the first 64 KiB splits the sample.
    std::string head = pattern(100'000, 2), other = head;
    other[90'000] ^= 1;
    write(temp.path("h1"), head);
    write(temp.path("h2"), other);
    // 10 MB with equal first and last 64 KiB and a different middle: same sample, different contents.
    std::string big = pattern(10'000'000, 3), bigOther = big;
    bigOther[5'000'000] ^= 1;
    write(temp.path("m1"), big);
    write(temp.path("m2"), bigOther);
    // Same size, different heads.
    write(temp.path("s1"), pattern(5'000, 4));
    write(temp.path("s2"), pattern(5'000, 5));
    // Empty files and a lone size.
    write(temp.path("e1"), "");
    write(temp.path("e2"), "");
    write(temp.path("lone"), pattern(7'777, 6));
    // A smaller identical pair, listed after the larger group.
    write(temp.path("p/x"), pattern(3'000, 7));
    write(temp.path("q/x"), pattern(3'000, 7));

    const Search s = search(temp.root());
    const std::vector<std::vector<std::string>> expected = {{"a/one.bin", "b/deep/two.bin", "c/three.bin"},
                                                           {"p/x", "q/x"}};
    EXPECT_EQ(relative(s.groups, temp.root()), expected);
    EXPECT_EQ(s.groups[0].id, DuplicateFinder::hash(*s.groups[0].nodes[0], false, ScanControl()));
    EXPECT_EQ(s.groups[0].id.size(), 64u);
    // A small file's id, taken from its whole-file sample, is the SHA-256 of its contents all the same.
    EXPECT_EQ(s.groups[1].id, DuplicateFinder::hash(*s.groups[1].nodes[0], false, ScanControl()));
    // The same contents give the same id in another run.
    EXPECT_EQ(search(temp.root()).groups[0].id, s.groups[0].id);
}

// Hashing reads contents without moving access times: a search never makes a download look recently used.
TEST(DuplicateFinder, HashingLeavesAccessTimesAlone) {
    TempFolder temp("dups");
    if (!corvand::testing::readsMarkFilesUsed(temp.root())) GTEST_SKIP() << "reads do not mark files on this mount";
    const std::string bytes = pattern(300'000, 7);
    for (const char* name : {"a/one.bin", "b/two.bin", "c/three.bin"}) write(temp.path(name), bytes);
    for (const char* name : {"a/one.bin", "b/two.bin", "c/three.bin"})
        ASSERT_TRUE(corvand::testing::ageAccessTime(temp.path(name)));
    ScanControl control;
    const ScanResult scan = Scanner::scan(temp.root(), control);
    const auto groups = DuplicateFinder::find(*scan.root, 1, control, {}, {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].nodes.size(), 3u);
    for (const char* name : {"a/one.bin", "b/two.bin", "c/three.bin"})
        EXPECT_EQ(corvand::testing::accessSeconds(temp.path(name)), corvand::testing::kOldAccessSeconds) << name;
}

TEST(DuplicateFinder, SampleBoundaries) {
    // At each size two files differ in one byte only; the sample must catch what it reads, and the full hash the rest.
    for (const size_t size : {size_t{65'536}, size_t{65'537}, size_t{131'072}, size_t{131'073}}) {
        for (const size_t at : {size_t{0}, size / 2, size - 1}) {
            TempFolder temp("dups");
            std::string a = pattern(size, 9), b = a;
            b[at] ^= 0x40;
            write(temp.path("a"), a);
            write(temp.path("b"), b);
            write(temp.path("c"), a);
            const Search s = search(temp.root());
            const std::vector<std::vector<std::string>> expected = {{"a", "c"}};
            EXPECT_EQ(relative(s.groups, temp.root()), expected) << size << " at " << at;
        }
    }
}

TEST(DuplicateFinder, MinimumExclusionsHardLinksAndSymlinksAreNeverCompared) {
    TempFolder temp("dups");
    const std::string bytes = pattern(50'000, 11);
    write(temp.path("one"), bytes);
    ASSERT_EQ(::link(temp.path("one").c_str(), temp.path("one-link").c_str()), 0);
    write(temp.path("two"), pattern(50'000, 12));
    ASSERT_EQ(::link(temp.path("two").c_str(), temp.path("two-link").c_str()), 0);
    ASSERT_EQ(::symlink(temp.path("one").c_str(), temp.path("sym").c_str()), 0);
    write(temp.path("small1"), pattern(999, 13));
    write(temp.path("small2"), pattern(999, 13));
    write(temp.path("skip/x"), pattern(2'000, 14));
    write(temp.path("keep/x"), pattern(2'000, 14));
    const Search s = search(temp.root(), 4, 1'000, {temp.path("skip")});
    EXPECT_TRUE(s.groups.empty()) << relative(s.groups, temp.root()).size();
    const Search all = search(temp.root(), 4, 1);
    const std::vector<std::vector<std::string>> expected = {{"keep/x", "skip/x"}, {"small1", "small2"}};
    EXPECT_EQ(relative(all.groups, temp.root()), expected);
}

TEST(DuplicateFinder, FileChangedSinceTheScanIsLeftOut) {
    TempFolder temp("dups");
    const std::string bytes = pattern(30'000, 21);
    for (const char* name : {"a", "b", "c"}) write(temp.path(name), bytes);
    ScanControl control;
    const ScanResult scan = Scanner::scan(temp.root(), control);
    // Same contents, new modification time: the stamp no longer matches.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, temp.path("b").c_str(), times, 0), 0);
    const auto groups = DuplicateFinder::find(*scan.root, 1, control, {}, {});
    const std::vector<std::vector<std::string>> expected = {{"a", "c"}};
    EXPECT_EQ(relative(groups, temp.root()), expected);
    try {
        DuplicateFinder::hash(*nodeAt(scan, temp.path("b")), true, control);
        ADD_FAILURE() << "a changed file was hashed";
    } catch (const StorageError& e) {
        EXPECT_EQ(e, StorageError::changed("File changed or operation canceled: b"));
    }
}

TEST(DuplicateFinder, HooksCatchReplacementsSwapsAndShrinking) {
    // Each case gets a fresh tree, scanned, then changed by a hook at the moment the finder is most exposed.
    using Change = std::function<void(const TempFolder&)>;
    struct Case {
        const char* what;
        Change beforeOpen, afterRead;
        StorageError expected;
    };
    const std::vector<Case> cases = {
        {"replaced between the check and the open",
         [](const TempFolder& t) { std::filesystem::rename(t.path("other"), t.path("f")); }, {},
         StorageError::changed("File was replaced before reading: f")},
        {"a link swapped into the path",
         [](const TempFolder& t) {
             std::filesystem::rename(t.path("f"), t.path("saved"));
             std::filesystem::create_symlink(t.path("saved"), t.path("f"));
         },
         {}, StorageError::unavailable("File could not be safely opened: f")},
        {"truncated while read", {},
         [](const TempFolder& t) { std::filesystem::resize_file(t.path("f"), 100'000); },
         StorageError::changed("File shrank during reading.")},
        {"appended while read", {}, [](const TempFolder& t) { std::ofstream(t.path("f"), std::ios::app) << "more"; },
         StorageError::changed("File changed or operation canceled")},
    };
    for (const Case& c : cases) {
        TempFolder temp("dups");
        // Larger than one read chunk, so a truncation after the first read leaves a read that comes back empty.
        write(temp.path("f"), pattern(5'000'000, 31));
        write(temp.path("other"), pattern(5'000'000, 32));
        ScanControl control;
        const ScanResult scan = Scanner::scan(temp.root(), control);
        const FileNode& node = *nodeAt(scan, temp.path("f"));
        std::function<void()> before, after;
        if (c.beforeOpen) before = [&] { c.beforeOpen(temp); };
        if (c.afterRead) after = [&, done = false]() mutable {
            if (!done) c.afterRead(temp);
            done = true;
        };
        try {
            DuplicateFinder::hash(node, false, control, before, after);
            ADD_FAILURE() << c.what;
        } catch (const StorageError& e) {
            EXPECT_EQ(e, c.expected) << c.what << ": " << e.what();
        }
    }
}

TEST(DuplicateFinder, AFolderSwappedForALinkAfterTheScanIsNeverRead) {
    // The files themselves stay untouched (same inode, same stamp through the link); only a folder above them is
    // moved aside and replaced by a link to it, at each level of the path.
    struct Case {
        const char* swapped; // folder replaced by a link, relative to the root
        const char* aside;
    };
    for (const Case& c : {Case{"top/mid", "top/mid-moved"}, Case{"top", "top-moved"}}) {
        TempFolder temp("dups");
        const std::string bytes = pattern(20'000, 71);
        write(temp.path("top/mid/a"), bytes);
        write(temp.path("top/mid/b"), bytes);
        write(temp.path("other/c"), pattern(9'000, 72));
        write(temp.path("other/d"), pattern(9'000, 72));
        ScanControl control;
        const ScanResult scan = Scanner::scan(temp.root(), control);
        std::filesystem::rename(temp.path(c.swapped), temp.path(c.aside));
        std::filesystem::create_directory_symlink(temp.path(c.aside), temp.path(c.swapped));
        for (const int workers : {1, 4}) {
            const auto groups = DuplicateFinder::find(*scan.root, 1, control, {}, {}, workers);
            const std::vector<std::vector<std::string>> expected = {{"other/c", "other/d"}};
            EXPECT_EQ(relative(groups, temp.root()), expected) << c.swapped << " " << workers;
        }
        try {
            DuplicateFinder::hash(*nodeAt(scan, temp.path("top/mid/a")), true, control);
            ADD_FAILURE() << "read through a link: " << c.swapped;
        } catch (const StorageError& e) {
            EXPECT_EQ(e, StorageError::unavailable("File could not be safely opened: a")) << c.swapped;
        }
    }
}

TEST(DuplicateFinder, UnreadableFilesDropOutAndTheRestGroups) {
    TempFolder temp("dups");
    ASSERT_EQ(::chmod(temp.root().c_str(), 0755), 0);
    const std::string bytes = pattern(40'000, 41);
    for (const char* name : {"a", "b", "c"}) write(temp.path(name), bytes);
    ASSERT_EQ(::chmod(temp.path("b").c_str(), 0), 0);
    for (const char* name : {"a", "c"}) ASSERT_EQ(::chmod(temp.path(name).c_str(), 0644), 0);
    ScanControl control;
    const ScanResult scan = Scanner::scan(temp.root(), control);
    // Root reads every file; the refusal is proved by an unprivileged child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const auto one = DuplicateFinder::find(*scan.root, 1, control, {}, {}, 1);
        const auto many = DuplicateFinder::find(*scan.root, 1, control, {}, {}, 8);
        const bool ok = one.size() == 1 && one == many && one[0].nodes.size() == 2 &&
                        one[0].nodes[0]->path() == temp.path("a") && one[0].nodes[1]->path() == temp.path("c");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DuplicateFinder, CancellationAtEachStage) {
    TempFolder temp("dups");
    for (int i = 0; i < 6; ++i) {
        // Above two samples, so every file is read in both passes.
        write(temp.path("g" + std::to_string(i) + "/a"), pattern(140'000 + i, 50 + i));
        write(temp.path("g" + std::to_string(i) + "/b"), pattern(140'000 + i, 50 + i));
    }
    ScanControl scanControl;
    const ScanResult scan = Scanner::scan(temp.root(), scanControl);
    // Stop before the search, at the first sample, and at the first full read: never a false group, never a throw.
    for (const std::string stopAt : {"", "Checking ", "Verifying "}) {
        for (const int workers : {1, 4}) {
            ScanControl control;
            if (stopAt.empty()) control.cancel();
            std::atomic<int> reports{0};
            const auto groups = DuplicateFinder::find(
                *scan.root, 1, control, {},
                [&](const std::string& text) {
                    ++reports;
                    if (!stopAt.empty() && text.rfind(stopAt, 0) == 0) control.cancel();
                },
                workers);
            EXPECT_LE(groups.size(), 1u) << stopAt << workers;
            for (const DuplicateGroup& g : groups)
                EXPECT_EQ(g.id, DuplicateFinder::hash(*g.nodes[0], false, scanControl));
            if (stopAt.empty()) {
                EXPECT_EQ(reports.load(), 0);
            }
        }
    }
    ScanControl stopped;
    stopped.cancel();
    EXPECT_THROW(DuplicateFinder::hash(*scan.root->descendant(temp.path("g0/a")), true, stopped), StorageError);
    ScanControl midway;
    EXPECT_THROW(DuplicateFinder::hash(*scan.root->descendant(temp.path("g0/a")), false, midway,
                                       [&] { midway.cancel(); }),
                 Cancelled);
}

TEST(DuplicateFinder, OneWorkerAndManyGiveTheSameResultAndProgress) {
    TempFolder temp("dups");
    for (int g = 0; g < 12; ++g)
        for (int c = 0; c <= g % 3 + 1; ++c)
            write(temp.path("d" + std::to_string(c) + "/f" + std::to_string(g)), pattern(4'096 * (g % 4 + 1), 60 + g));
    for (int i = 0; i < 8; ++i) write(temp.path("noise/n" + std::to_string(i)), pattern(8'192, 200 + i));
    ScanControl control;
    const ScanResult scan = Scanner::scan(temp.root(), control);
    std::mutex lock;
    auto run = [&](int workers) {
        std::multiset<std::string> texts;
        auto groups = DuplicateFinder::find(
            *scan.root, 1, control, {},
            [&](const std::string& t) {
                std::lock_guard guard(lock);
                texts.insert(t);
            },
            workers);
        return std::make_pair(groups, texts);
    };
    const auto one = run(1);
    EXPECT_EQ(one.first.size(), 12u);
    for (const int workers : {2, 8, 16}) {
        const auto many = run(workers);
        EXPECT_EQ(many.first, one.first) << workers;
        EXPECT_EQ(many.second, one.second) << workers;
    }
    for (size_t i = 1; i < one.first.size(); ++i)
        EXPECT_GE(one.first[i - 1].candidateBytes(), one.first[i].candidateBytes());
}

TEST(DuplicateFinder, FilesComparedSideBySideSplitWhereTheyDiffer) {
    // Sets of same-size files compared byte for byte: differences at the first byte, in the middle (past the first
    // read chunk) and at the last byte, and a set that splits part way through, whose groups must still carry the
    // SHA-256 of their own contents.
    for (const size_t size : {size_t{1'000}, size_t{131'072}, size_t{3'000'000}}) {
        TempFolder temp("dups");
        const std::string base = pattern(size, 81);
        const auto changed = [&](size_t at) {
            std::string bytes = base;
            bytes[at] ^= 0x01;
            return bytes;
        };
        write(temp.path("a"), base);
        write(temp.path("b"), base);
        write(temp.path("c-last"), changed(size - 1));
        write(temp.path("d-middle"), changed(size * 5 / 6));
        write(temp.path("e-middle"), changed(size * 5 / 6));
        write(temp.path("f-first"), changed(0));
        // A pair of another size that differs only at its last byte.
        std::string pair = pattern(size + 1, 82);
        write(temp.path("p1"), pair);
        pair.back() ^= 0x01;
        write(temp.path("p2"), pair);
        for (const int workers : {1, 4}) {
            const Search s = search(temp.root(), workers);
            const std::vector<std::vector<std::string>> expected = {{"a", "b"}, {"d-middle", "e-middle"}};
            auto found = relative(s.groups, temp.root());
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected) << size << " " << workers;
            for (const DuplicateGroup& g : s.groups)
                EXPECT_EQ(g.id, DuplicateFinder::hash(*g.nodes[1], false, ScanControl())) << size;
        }
    }
}

TEST(DuplicateFinder, LargeBucketsTakeTheDigestRoute) {
    // Too many files of one size, or samples too large, to hold side by side: the same groups all the same.
    struct Case {
        size_t files, size;
    };
    for (const Case c : {Case{70, 2'000}, Case{40, 200'000}}) {
        TempFolder temp("dups");
        for (size_t i = 0; i < c.files; ++i) {
            // Files 0 and 1 are equal, 2 and 3 differ at their last byte; the rest are unique.
            std::string bytes = pattern(c.size, static_cast<uint32_t>(i < 4 ? i / 2 : 100 + i));
            if (i == 3) bytes.back() ^= 0x01;
            write(temp.path("d" + std::to_string(i % 7) + "/f" + std::to_string(i)), bytes);
        }
        for (const int workers : {1, 4}) {
            const Search s = search(temp.root(), workers);
            const std::vector<std::vector<std::string>> expected = {{"d0/f0", "d1/f1"}};
            EXPECT_EQ(relative(s.groups, temp.root()), expected) << c.files << " " << workers;
            ASSERT_EQ(s.groups.size(), 1u);
            EXPECT_EQ(s.groups[0].id, DuplicateFinder::hash(*s.groups[0].nodes[0], false, ScanControl()));
        }
    }
}

TEST(DuplicateFinder, FewFreeDescriptorsOrNoOpenat2GiveTheSameGroups) {
    // With a low descriptor limit the folders are not held open and files are reached by their path below the top;
    // without openat2 every worker walks its own chain of folders. A folder swapped for a link is refused either way.
    TempFolder temp("dups");
    for (int g = 0; g < 40; ++g)
        for (int c = 0; c < 2; ++c)
            write(temp.path("d" + std::to_string(g) + "-" + std::to_string(c) + "/f"), pattern(1'000 + g, 90 + g));
    write(temp.path("top/mid/a"), pattern(20'000, 71));
    write(temp.path("top/mid/b"), pattern(20'000, 71));
    write(temp.path("big/a"), pattern(300'000, 73));
    write(temp.path("big/b"), pattern(300'000, 73));
    ScanControl control;
    const ScanResult scan = Scanner::scan(temp.root(), control);
    std::filesystem::rename(temp.path("top/mid"), temp.path("top/mid-moved"));
    std::filesystem::create_directory_symlink(temp.path("top/mid-moved"), temp.path("top/mid"));
    const auto plenty = DuplicateFinder::find(*scan.root, 1, control, {}, {}, 4);
    ASSERT_EQ(plenty.size(), 41u);
    const auto restricted = [&](const char* what, const std::function<bool()>& restrict) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!restrict()) ::_exit(3);
            const auto found = DuplicateFinder::find(*scan.root, 1, control, {}, {}, 4);
            ::_exit(found == plenty ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << what;
    };
    restricted("few descriptors", [] {
        const struct rlimit low = {256, 256};
        return ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    });
    restricted("no openat2", [] {
        // The call fails as on a kernel that lacks it.
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    });
}
