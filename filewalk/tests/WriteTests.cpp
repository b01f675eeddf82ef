// corvand_replace_* over real folders: what stands at the name (nothing, a file, links of every kind, a folder) is
// replaced and never written through; a failure at any step leaves the old file and no temporary file; modes.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filewalk/write.h>

#include "TempTree.h"

using filewalk_testing::asNobody;
using filewalk_testing::exists;
using filewalk_testing::lstatOf;
using filewalk_testing::TempTree;

namespace {

// A path that cannot be opened reads as an empty string, just like an empty file; names() is what
// tells the two apart. Links are followed.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream dies at the end of the statement, so the bytes are in the file before the caller's
// next line. An existing file is truncated and keeps its mode.
void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The whole listing without "." and "..", as a set because readdir gives no fixed order. Comparing
// it with the expected names exposes a leftover temporary file whatever it is called. A folder
// that cannot be opened gives an empty set.
std::set<std::string> names(const std::string& folder) {
    std::set<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
    closedir(d);
    return out;
}

// The umask of the test, restored when it ends.
struct Umask {
    // umask sets the new mask and returns the former one in a single call. The mask belongs to the
    // whole process, so it also shapes what put() and Scene create while this object lives.
    explicit Umask(mode_t mask) : old(umask(mask)) {}
    ~Umask() { umask(old); }
    mode_t old;
};

// What stands at the destination's name before the write.
enum class Standing { nothing, file, linkToFile, linkToFolder, danglingLink };

const char* label(Standing s) {
    switch (s) {
    case Standing::nothing: return "new name";
    case Standing::file: return "existing file";
    case Standing::linkToFile: return "link to a file";
    case Standing::linkToFolder: return "link to a folder";
    case Standing::danglingLink: return "dangling link";
    }
    return "";
}

// A value added to Standing has to be added here by hand, or the tests that loop over every kind
// pass it by.
constexpr Standing kEveryStanding[] = {Standing::nothing, Standing::file, Standing::linkToFile, Standing::linkToFolder,
                                       Standing::danglingLink};

// A folder "out" holding (or not) the destination "out/name", and beside it "other" with a file and a folder that the
// links point to. Everything under "other" must be byte for byte the same after any write.
struct Scene {
    explicit Scene(Standing s) {
        tree.folder("out");
        tree.folder("other/folder");
        put(tree.path("other/target.txt"), "the target's own text");
        put(tree.path("other/folder/inside.txt"), "inside");
        switch (s) {
        case Standing::nothing: break;
        case Standing::file: put(destination(), "old contents"); break;
        // A relative target is resolved from the folder that holds the link, so
        // "../other/target.txt" seen from "out" is the file made above.
        case Standing::linkToFile: tree.link("../other/target.txt", "out/name"); break;
        case Standing::linkToFolder: tree.link("../other/folder", "out/name"); break;
        case Standing::danglingLink: tree.link("../other/missing.txt", "out/name"); break;
        }
    }
    std::string destination() const { return tree.path("out/name"); }
    // The target, the folder and the missing name are as they were.
    void expectOtherUntouched() const {
        EXPECT_EQ(contents(tree.path("other/target.txt")), "the target's own text");
        // Listing the names also catches a write through the dangling link, which would have
        // created "missing.txt" here.
        EXPECT_EQ(names(tree.path("other")), (std::set<std::string>{"folder", "target.txt"}));
        EXPECT_EQ(names(tree.path("other/folder")), std::set<std::string>{"inside.txt"});
        EXPECT_EQ(contents(tree.path("other/folder/inside.txt")), "inside");
    }
    TempTree tree;
};

// Fails the step `failing` with `error`; counts the flushes.
struct Faults {
    corvand_write_step failing;
    // With 0 no step fails, and the seam does nothing but count flushes.
    int error;
    int flushes = 0;
};

// The seam holds a pointer to `faults`, so that object must outlive every replacement that uses
// the seam. The lambdas capture nothing, which lets them turn into plain function pointers; their
// state arrives through `context`.
corvand_write_seam seamOf(Faults& faults) {
    corvand_write_seam seam{};
    seam.fault = [](void* context, corvand_write_step step) {
        auto* f = static_cast<Faults*>(context);
        return step == f->failing ? f->error : 0;
    };
    seam.flush = [](void* context, int fd) {
        ++static_cast<Faults*>(context)->flushes;
        // The real fsync still runs and its own error is passed on, so counting does not change
        // what reaches the disk.
        return fsync(fd) == 0 ? 0 : errno;
    };
    seam.context = &faults;
    return seam;
}

} // namespace

TEST(ReplaceWrite, EveryKindOfNameEndsAsANewRegularFileAndNoLinkTargetChanges) {
    for (const Standing s : kEveryStanding) {
        SCOPED_TRACE(label(s));
        for (const bool byPath : {true, false}) {
            SCOPED_TRACE(byPath ? "by path" : "relative to the folder");
            Scene scene(s);
            const std::string text = "path,name\n\"/a\",\"a\"\n";
            // -1 is neither of the values the tests expect, so a call that leaves `renamed` unset
            // fails the check below.
            int renamed = -1;
            int error = 0;
            if (byPath) {
                error = corvand_write_replacing(scene.destination().c_str(), text.data(), text.size(), 0644, 0,
                                                &renamed);
            } else {
                const int folder = open(scene.tree.path("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(folder, 0);
                error = corvand_write_replacing_at(folder, "name", text.data(), text.size(), 0644, 0, &renamed);
                close(folder);
            }
            ASSERT_EQ(error, 0) << std::strerror(error);
            EXPECT_EQ(renamed, 1);
            // lstat looks at the name itself: a link left in place would show as a link, even if
            // its target were a regular file.
            EXPECT_TRUE(S_ISREG(lstatOf(scene.destination()).st_mode));
            EXPECT_EQ(contents(scene.destination()), text);
            EXPECT_EQ(names(scene.tree.path("out")), std::set<std::string>{"name"}); // no temporary file left
            scene.expectOtherUntouched();
        }
    }
}

TEST(ReplaceWrite, StreamedPiecesAndAnAbandonedWrite) {
    Scene scene(Standing::linkToFile);
    corvand_replacement r;
    ASSERT_EQ(corvand_replace_begin(scene.destination().c_str(), 0644, 0, nullptr, nullptr, &r), 0);
    // While it is written, the name still holds the link and the temporary file is private to the writer.
    EXPECT_TRUE(S_ISLNK(lstatOf(scene.destination()).st_mode));
    // 0644 was asked for, yet the temporary file has 0600 until the commit.
    EXPECT_EQ(lstatOf(scene.tree.path("out/") + r.temporary).st_mode & 0777, 0600u);
    EXPECT_EQ(std::string(r.temporary).rfind(".vellumin-", 0), 0u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(corvand_replace_write(&r, "piece\n", 6), 0);
    ASSERT_EQ(corvand_replace_commit(&r), 0);
    EXPECT_EQ(r.fd, -1);
    EXPECT_EQ(contents(scene.destination()), "piece\npiece\npiece\n");
    scene.expectOtherUntouched();

    // The same `r` serves again, as begin sets it up anew. The name now holds the regular file
    // from the first half, so an abandoned write has to leave its three pieces as they are.
    ASSERT_EQ(corvand_replace_begin(scene.destination().c_str(), 0644, 0, nullptr, nullptr, &r), 0);
    ASSERT_EQ(corvand_replace_write(&r, "never", 5), 0);
    corvand_replace_abandon(&r);
    corvand_replace_abandon(&r); // twice is harmless
    EXPECT_EQ(contents(scene.destination()), "piece\npiece\npiece\n");
    EXPECT_EQ(names(scene.tree.path("out")), std::set<std::string>{"name"});
}

TEST(ReplaceWrite, AFailureAtAnyStepBeforeTheRenameLeavesTheOldFileAndNoTemporaryFile) {
    const struct {
        corvand_write_step step;
        int error;
    } cases[] = {
        {CORVAND_WRITE_OPEN_FOLDER, EACCES}, {CORVAND_WRITE_CREATE, EACCES}, {CORVAND_WRITE_CREATE, EDQUOT},
        {CORVAND_WRITE_DATA, ENOSPC},        {CORVAND_WRITE_FLUSH, EIO},     {CORVAND_WRITE_RENAME, EXDEV},
    };
    // Two kinds of old name against six faults give twelve runs, each in a new Scene so that none
    // inherits another's files. Creation appears with two different errors to show that the code
    // is handed on as it came.
    for (const Standing s : {Standing::file, Standing::linkToFile}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(label(s)) + ", step " + std::to_string(c.step) + ": " + std::strerror(c.error));
            Scene scene(s);
            Faults faults{c.step, c.error};
            const corvand_write_seam seam = seamOf(faults);
            corvand_replacement r;
            // The fault may surface in begin, write or commit, and the first error ends the run.
            // Only a failed write is followed by an abandon here; after a failed begin or commit
            // nothing more is called, so the listing below also proves that those two clean up
            // after themselves.
            int error = corvand_replace_begin(scene.destination().c_str(), 0644, 0, nullptr, &seam, &r);
            if (error == 0) {
                error = corvand_replace_write(&r, "new contents", 12);
                if (error == 0) error = corvand_replace_commit(&r);
                else corvand_replace_abandon(&r);
            }
            EXPECT_EQ(error, c.error);
            // The failed step tells the two EACCES cases apart, which the error code alone cannot.
            EXPECT_EQ(r.failed_step, c.step);
            EXPECT_EQ(r.renamed, 0);
            if (s == Standing::file) EXPECT_EQ(contents(scene.destination()), "old contents");
            else EXPECT_TRUE(S_ISLNK(lstatOf(scene.destination()).st_mode));
            EXPECT_EQ(names(scene.tree.path("out")), std::set<std::string>{"name"});
            scene.expectOtherUntouched();
        }
    }
}

TEST(ReplaceWrite, AFailedFolderFlushTellsThatTheNewFileIsInPlace) {
    Scene scene(Standing::file);
    Faults faults{CORVAND_WRITE_FLUSH_FOLDER, EIO};
    const corvand_write_seam seam = seamOf(faults);
    corvand_replacement r;
    ASSERT_EQ(corvand_replace_begin(scene.destination().c_str(), 0644, 0, nullptr, &seam, &r), 0);
    ASSERT_EQ(corvand_replace_write(&r, "new contents", 12), 0);
    // The folder is flushed after the rename, so this error does not mean that the old file
    // survived. `renamed` is 1 here and 0 for the earlier steps, and that is how a caller tells
    // the two outcomes apart.
    EXPECT_EQ(corvand_replace_commit(&r), EIO);
    EXPECT_EQ(r.renamed, 1);
    EXPECT_EQ(r.failed_step, CORVAND_WRITE_FLUSH_FOLDER);
    EXPECT_EQ(contents(scene.destination()), "new contents");
    EXPECT_EQ(names(scene.tree.path("out")), std::set<std::string>{"name"});

    // Without a fault both the file and then its folder are flushed.
    Faults none{CORVAND_WRITE_OPEN_FOLDER, 0};
    // The error in `none` is 0, so the fault hook answers 0 at the step it names as well.
    const corvand_write_seam counting = seamOf(none);
    ASSERT_EQ(corvand_replace_begin(scene.destination().c_str(), 0644, 0, nullptr, &counting, &r), 0);
    ASSERT_EQ(corvand_replace_commit(&r), 0);
    EXPECT_EQ(none.flushes, 2);
    // Nothing was written between begin and commit, which makes a valid replacement with an empty
    // file.
    EXPECT_EQ(contents(scene.destination()), "");
}

TEST(ReplaceWrite, ARealRefusalLeavesTheOldFileAndNoTemporaryFile) {
    // The folder may be written by root only; the write runs as "nobody", so the refusal is the kernel's own.
    TempTree tree;
    tree.folder("locked");
    put(tree.path("locked/name"), "old contents");
    chmod(tree.path("locked/name").c_str(), 0666); // the file alone would accept a write in place
    chmod(tree.path("locked").c_str(), 0755);
    // mkdtemp makes the root with mode 0700. Without this the child could not even reach "locked",
    // and the EACCES would come from the path lookup instead of the refused write.
    chmod(tree.root().c_str(), 0755);
    const auto outcome = asNobody([&] {
        int renamed = -1;
        const int error = corvand_write_replacing(tree.path("locked/name").c_str(), "new", 3, 0644, 0, &renamed);
        // The child works on its own copy of memory, so both numbers travel back inside the text;
        // "13 0" would mean error 13 and no rename.
        return std::to_string(error) + " " + std::to_string(renamed);
    });
    if (!outcome) GTEST_SKIP() << "privileges cannot be dropped here";
    EXPECT_EQ(*outcome, std::to_string(EACCES) + " 0");
    EXPECT_EQ(contents(tree.path("locked/name")), "old contents");
    EXPECT_EQ(names(tree.path("locked")), std::set<std::string>{"name"});
}

TEST(ReplaceWrite, AFolderAtTheNameOrABadNameIsRefusedBeforeAnythingIsWritten) {
    Scene scene(Standing::nothing);
    scene.tree.folder("out/name");
    int renamed = -1;
    // The name is taken by a folder, and the call has to say so rather than move the new file into
    // it, which the empty listing below confirms.
    EXPECT_EQ(corvand_write_replacing(scene.destination().c_str(), "x", 1, 0644, 0, &renamed), EISDIR);
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(names(scene.tree.path("out")), std::set<std::string>{"name"});
    EXPECT_TRUE(names(scene.destination()).empty());

    // No file name at all, the root, a trailing slash, "." and ".." as last part, and a parent
    // folder that does not exist.
    const std::string bad[] = {"", "/", scene.tree.path("out/"), scene.tree.path("out/."), scene.tree.path("out/.."),
                               scene.tree.path("missing/name")};
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        // Only the refusal is checked, as the error code may differ from one bad path to the next.
        EXPECT_NE(corvand_write_replacing(path.c_str(), "x", 1, 0644, 0, &renamed), 0);
        EXPECT_EQ(renamed, 0);
    }
    const int folder = open(scene.tree.path("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // The form relative to a folder takes a single name, so a slash in it is refused even before
    // "a" is looked for.
    EXPECT_EQ(corvand_write_replacing_at(folder, "a/b", "x", 1, 0644, 0, &renamed), EINVAL);
    close(folder);
    EXPECT_EQ(names(scene.tree.path("out")), std::set<std::string>{"name"});
}

TEST(ReplaceWrite, ModesFollowTheUmaskOrTheReplacedFile) {
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        Umask set(mask);
        Scene scene(Standing::nothing);
        ASSERT_EQ(corvand_write_replacing(scene.destination().c_str(), "x", 1, 0644, 0, nullptr), 0);
        // 0644 stays 0644 under the masks 022 and 0, and becomes 0600 under 077.
        EXPECT_EQ(lstatOf(scene.destination()).st_mode & 07777, 0644u & ~mask);
    }
    // A fixed mask keeps the modes below independent of the shell that runs the tests; 022 takes
    // nothing away from 0600.
    Umask set(022);
    for (const Standing s : kEveryStanding) {
        SCOPED_TRACE(label(s));
        Scene scene(s);
        if (s == Standing::file) chmod(scene.destination().c_str(), 0640);
        // 0604 differs from both the requested 0600 and the old file's 0640, so a mode taken from
        // the link's target would be seen at once.
        chmod(scene.tree.path("other/target.txt").c_str(), 0604);
        ASSERT_EQ(corvand_write_replacing(scene.destination().c_str(), "x", 1, 0600, CORVAND_REPLACE_KEEP_MODE,
                                          nullptr),
                  0);
        // A replaced file passes its mode on; a link passes nothing, not even its target's mode.
        EXPECT_EQ(lstatOf(scene.destination()).st_mode & 07777, s == Standing::file ? 0640u : 0600u);
        EXPECT_EQ(lstatOf(scene.tree.path("other/target.txt")).st_mode & 07777, 0604u);
        // Without the flag the replaced file's mode is not kept.
        ASSERT_EQ(corvand_write_replacing(scene.destination().c_str(), "y", 1, 0600, 0, nullptr), 0);
        // By now a regular file stands at the name in every case. The one that kept 0640 is the
        // telling case: it has to fall back to the requested 0600.
        EXPECT_EQ(lstatOf(scene.destination()).st_mode & 07777, 0600u);
    }
}

TEST(ReplaceWrite, TheCallersPrefixNamesTheTemporaryFile) {
    Scene scene(Standing::nothing);
    const int folder = open(scene.tree.path("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    corvand_replacement r;
    ASSERT_EQ(corvand_replace_begin_at(folder, "name", 0600, 0, ".record-", nullptr, &r), 0);
    EXPECT_EQ(std::string(r.temporary).rfind(".record-", 0), 0u);
    // Exactly 36 characters follow the prefix: ".record-" has 8, so the whole name has 44.
    EXPECT_EQ(std::string(r.temporary).size(), std::string(".record-").size() + 36);
    EXPECT_TRUE(exists(scene.tree.path("out/") + r.temporary));
    corvand_replace_abandon(&r);
    // A slash in the prefix would put the temporary file in another folder, so begin refuses it.
    EXPECT_EQ(corvand_replace_begin_at(folder, "name", 0600, 0, "a/b", nullptr, &r), EINVAL);
    close(folder);
    // Nothing stood at "name" and neither begin was committed, so the folder ends as empty as it
    // started.
    EXPECT_TRUE(names(scene.tree.path("out")).empty());
}
