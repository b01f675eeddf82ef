// ReplacingFile and DurableRecord::write over real folders: every kind of name is replaced by a regular file and no
// link's target changes; a failure in the middle leaves the old file and no temporary file.

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/testing/LinkScene.h"
#include "records/DurableRecord.h"
#include "records/ReplacingFile.h"

using corvand::ReplaceOptions;
using corvand::ReplacingFile;
using corvand::testing::kEveryStanding;
using corvand::testing::LinkScene;
using corvand::testing::Standing;
using corvand::testing::standingLabel;

namespace {

// Fails the step `failing` with `error`.
struct Fault {
    corvand_write_step failing;
    int error;
};

// The seam keeps a pointer to `fault`, so the Fault must outlive every replacement that uses the
// seam.
corvand_write_seam seamOf(Fault& fault) {
    corvand_write_seam seam{};
    // A lambda without captures fits the C callback; 0 lets a step go on, and a nonzero value is
    // taken as that step's errno.
    seam.fault = [](void* context, corvand_write_step step) {
        const auto* f = static_cast<Fault*>(context);
        return step == f->failing ? f->error : 0;
    };
    seam.context = &fault;
    return seam;
}

} // namespace

TEST(ReplacingFile, WholeFilesAndRecordsReplaceWhatStandsAtTheName) {
    for (const Standing s : kEveryStanding) {
        SCOPED_TRACE(standingLabel(s));
        {
            // A fresh scene for each half, because the first replacement turns whatever stood at
            // the name into a regular file.
            LinkScene scene(s);
            corvand::writeReplacing(scene.destination(), "one whole text", {.mode = 0644});
            EXPECT_EQ(scene.written(), "one whole text");
            EXPECT_EQ(scene.outNames(), std::set<std::string>{"name"});
            EXPECT_EQ(scene.otherChanges(), "");
        }
        {
            LinkScene scene(s, "journal.json");
            corvand::DurableRecord::write("[{\"status\":\"pending\"}]", scene.destination());
            EXPECT_EQ(scene.written(), "[{\"status\":\"pending\"}]");
            EXPECT_EQ(scene.outNames(), std::set<std::string>{"journal.json"});
            EXPECT_EQ(scene.otherChanges(), "");
            struct stat st {};
            ASSERT_EQ(lstat(scene.destination().c_str(), &st), 0);
            // Without keepMode the mode of what stood at the name has no effect on the record.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}

TEST(ReplacingFile, StreamsThroughItsDescriptorInAnOpenFolder) {
    LinkScene scene(Standing::linkToFile);
    const int folder = open(scene.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    {
        // The inner scope ends the replacement before `folder` is closed, since the temporary file
        // is created and renamed relative to it.
        ReplacingFile file(folder, "name", {.mode = 0644, .prefix = ".export-"});
        // Bytes written straight to fd() and through write() land in the same temporary file one
        // after the other, giving "through the descriptor".
        ASSERT_EQ(::write(file.fd(), "through ", 8), 8);
        file.write("the descriptor");
        EXPECT_EQ(scene.outNames().size(), 2u); // the link and ".export-<UUID>"
        file.commit();
    }
    close(folder);
    EXPECT_EQ(scene.written(), "through the descriptor");
    EXPECT_EQ(scene.outNames(), std::set<std::string>{"name"});
    EXPECT_EQ(scene.otherChanges(), "");
}

TEST(ReplacingFile, AFailureInTheMiddleLeavesTheOldFileAndNoTemporaryFile) {
    // These steps come before the name changes hands; the folder's flush follows the rename and is
    // tested at the end.
    for (const corvand_write_step step : {CORVAND_WRITE_CREATE, CORVAND_WRITE_DATA, CORVAND_WRITE_FLUSH,
                                          CORVAND_WRITE_RENAME}) {
        SCOPED_TRACE(corvand::replaceStepText(step));
        LinkScene scene(Standing::file);
        Fault fault{step, ENOSPC};
        const corvand_write_seam seam = seamOf(fault);
        int error = 0;
        std::string what;
        try {
            // The fault surfaces at different calls: CREATE in the constructor, DATA in write(),
            // FLUSH and RENAME in commit().
            ReplacingFile file(scene.destination(), {.mode = 0644, .seam = &seam});
            file.write("new ");
            file.write("contents");
            file.commit();
        } catch (const corvand::RecordNotFlushed&) {
            ADD_FAILURE() << "the rename did not happen";
        } catch (const std::system_error& e) {
            error = e.code().value();
            what = e.what();
        }
        EXPECT_EQ(error, ENOSPC);
        // what() joins the step's text with the error's message, so the text is searched for.
        EXPECT_NE(what.find(corvand::replaceStepText(step)), std::string::npos) << what;
        EXPECT_EQ(scene.written(), "old contents");
        EXPECT_EQ(scene.outNames(), std::set<std::string>{"name"});
    }
    // Given up before the commit (an exception in the caller's encoder): the same.
    LinkScene scene(Standing::file);
    {
        ReplacingFile file(scene.destination(), {.mode = 0644});
        // No commit() follows: the destructor at the end of the scope removes the temporary file.
        file.write("half");
    }
    EXPECT_EQ(scene.written(), "old contents");
    EXPECT_EQ(scene.outNames(), std::set<std::string>{"name"});

    // Only the folder's flush failed: the new file stands, and the caller learns it.
    Fault late{CORVAND_WRITE_FLUSH_FOLDER, EIO};
    const corvand_write_seam seam = seamOf(late);
    // The scene still holds "old contents", so reading "new" below proves the rename took place
    // before the exception.
    EXPECT_THROW(corvand::writeReplacing(scene.destination(), "new", {.mode = 0644, .seam = &seam}),
                 corvand::RecordNotFlushed);
    EXPECT_EQ(scene.written(), "new");
}
