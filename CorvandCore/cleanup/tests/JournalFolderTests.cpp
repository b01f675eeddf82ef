// The journal folder: classification of journal contents as a table, the listing and its limits, archiving into
// "Cleanup History" with pruning, marking reviewed, the action journal's file form, and the store's texts.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/ActionJournal.h"
#include "cleanup/JournalFolder.h"
#include "common/testing/LinkScene.h"
#include "common/testing/TempFolder.h"
#include "records/DurableLog.h"

#include "CleanupTesting.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

// Follows a cleanup journal from its bytes to its place on disk. The statuses of its rows make it
// empty, finished, unfinished or unreadable; archiving moves finished journals into "Cleanup
// History", while unfinished and unreadable ones are listed for the recovery banner until they are
// marked reviewed. ActionJournal writes such a file for a single action, saving it again at each
// step. The later tests cover the sentences built from journal rows and what the writers do when
// something already stands at their path.
TEST(JournalFolder, ClassifiesJournalContents) {
    struct Case {
        const char* bytes;
        JournalState state;
    };
    // One row with a pending, attempting, unknown or missing status makes the whole journal
    // unfinished; other status texts count as finished. Row values have to be strings, so the
    // number in "device" makes a journal unreadable although its status is "trashed". Zero bytes
    // are unreadable, not empty, because an empty journal still holds an array.
    const std::vector<Case> cases = {
        {"[]", JournalState::empty},
        {"[\n\n]", JournalState::empty},
        {"[{\"status\":\"trashed\"},{\"status\":\"skipped\"}]", JournalState::finished},
        {"[{\"status\":\"completed\",\"detail\":\"x\"}]", JournalState::finished},
        {"[{\"status\":\"whatever the writer says\"}]", JournalState::finished},
        {"[{\"status\":\"trashed\"},{\"status\":\"pending\"}]", JournalState::unfinished},
        {"[{\"status\":\"attempting\"}]", JournalState::unfinished},
        {"[{\"status\":\"unknown\"}]", JournalState::unfinished},
        {"[{\"original\":\"/a\"}]", JournalState::unfinished},
        {"[{}]", JournalState::unfinished},
        {"[{\"status\":\"trashed\",\"device\":5}]", JournalState::unreadable},
        {"[{\"status\":null}]", JournalState::unreadable},
        {"[\"status\"]", JournalState::unreadable},
        {"[[]]", JournalState::unreadable},
        {"{\"status\":\"trashed\"}", JournalState::unreadable},
        {"[{\"status\":\"trashed\"}", JournalState::unreadable},
        {"", JournalState::unreadable},
        {"\xff\xfe", JournalState::unreadable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyJournal(c.bytes), c.state) << c.bytes;
}

// The support folder is the temporary root itself, and the history lies inside it. `temp` must
// stay the first member, since the initializers of the other two read it.
class Folder : public ::testing::Test {
protected:
    TempFolder temp{"journals"};
    std::string support = temp.root();
    std::string history = temp.path("Cleanup History");
};

TEST_F(Folder, ListsUnfinishedAndArchivesFinished) {
    put(temp.path("trash-B.json"), "[{\"status\":\"pending\"}]");
    put(temp.path("action-A.json"), "[{\"status\":\"completed\"}]");
    put(temp.path("junk-C.json"), "[{\"status\":\"deleted\",\"n\":1}]");
    put(temp.path("system-D.json"), "[]");
    put(temp.path("startup-E.json"), "not json");
    // This file and the next two are passed over although their bytes say "pending": a wrong
    // extension, a name without a journal prefix, and a hidden name.
    put(temp.path("trash-F.txt"), "[{\"status\":\"pending\"}]");
    put(temp.path("other.json"), "[{\"status\":\"pending\"}]");
    put(temp.path(".record-1234"), "[{\"status\":\"pending\"}]");
    std::filesystem::create_directory(temp.path("trash-dir.json"));

    EXPECT_EQ(archiveResolvedCleanupJournals(support), 1);
    EXPECT_TRUE(std::filesystem::exists(history + "/action-A.json"));
    EXPECT_TRUE(std::filesystem::exists(temp.path("system-D.json")));
    // Sorted by path. Unreadable journals are listed beside the unfinished one, and so is a folder
    // with a journal's name; the empty system-D.json is neither listed nor archived.
    const std::vector<std::string> expected = {temp.path("junk-C.json"), temp.path("startup-E.json"),
                                               temp.path("trash-B.json"), temp.path("trash-dir.json")};
    EXPECT_EQ(unfinishedCleanupJournals(support), expected);
    EXPECT_EQ(recoveryBanner(expected, support), std::string(kRecoveryBanner));

    std::vector<std::string> marked = expected;
    // A listing cut short puts the support folder's own path first, so callers may pass it back
    // here. Neither that marker nor a path outside the folder keeps the real entries from being
    // marked.
    marked.insert(marked.begin(), support);
    marked.push_back("/elsewhere/trash-X.json");
    markCleanupJournalsReviewed(marked, support);
    EXPECT_TRUE(unfinishedCleanupJournals(support).empty());
    EXPECT_TRUE(std::filesystem::exists(history + "/trash-B.json"));
    EXPECT_EQ(recoveryBanner({}, support), nullptr);
}

TEST_F(Folder, ListingStopsAtItsLimitsWithTheMarkerFirst) {
    for (int i = 0; i < 129; ++i)
        put(temp.path("trash-" + std::to_string(1000 + i) + ".json"), "[{}]");
    const auto listed = unfinishedCleanupJournals(support);
    // At most 128 journals are listed, so 129 files give the marker plus 128 paths. The marker in
    // front switches the banner to its limit text.
    ASSERT_EQ(listed.size(), 129u);
    EXPECT_EQ(listed.front(), support);
    EXPECT_EQ(recoveryBanner(listed, support), std::string(kRecoveryLimitBanner));

    TempFolder many{"entries"};
    // The second limit counts entries of any name, not just journals: 4,096 still give an empty
    // list, and one more gives the marker alone, so a folder that wasn't read to its end is never
    // mistaken for one with nothing to recover.
    for (int i = 0; i < 4096; ++i)
        put(many.path("n" + std::to_string(i)));
    EXPECT_TRUE(unfinishedCleanupJournals(many.root()).empty());
    put(many.path("one-more"));
    EXPECT_EQ(unfinishedCleanupJournals(many.root()), std::vector<std::string>{many.root()});
}

TEST_F(Folder, HistoryKeepsTheNewestByModificationTime) {
    std::filesystem::create_directory(history);
    for (int i = 0; i < 201; ++i) {
        const std::string path = history + "/trash-" + std::to_string(i) + ".json";
        put(path, "[]");
        // Files made in a quick loop could share a time, so each gets its own second, with trash-0
        // the oldest. The array holds the access time, then the modification time.
        const timespec times[2] = {{1'000'000 + i, 0}, {1'000'000 + i, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    put(temp.path("trash-new.json"), "[{\"status\":\"trashed\"}]");
    // The 201 old journals and the new one make 202, so keeping 200 drops the two oldest, 0 and 1.
    // The result counts the journal archived, not those pruned.
    EXPECT_EQ(archiveResolvedCleanupJournals(support, 200), 1);
    EXPECT_FALSE(std::filesystem::exists(history + "/trash-0.json"));
    EXPECT_FALSE(std::filesystem::exists(history + "/trash-1.json"));
    EXPECT_TRUE(std::filesystem::exists(history + "/trash-2.json"));
    EXPECT_TRUE(std::filesystem::exists(history + "/trash-new.json"));
}

TEST(JournalTexts, InterruptedSentenceIsSingularForOne) {
    EXPECT_EQ(interruptedCleanupSentence(1),
              "1 cleanup record did not finish. Review the saved records and affected files, startup items or "
              "snapshots before trying again. Nothing is retried automatically.");
    EXPECT_EQ(interruptedCleanupSentence(2).substr(0, 37), "2 cleanup records did not finish. Rev");
    EXPECT_EQ(newJournalPath("/s", "trash-").size(), std::string("/s/trash-").size() + 36 + 5);
}

TEST(ActionJournal, WritesPendingAttemptingAndOneClosingStatus) {
    TempFolder temp{"action"};
    std::vector<std::string> writes;
    const std::string path = temp.path("action-1.json");
    // The constructor already saves the "pending" row, before the action starts; begin and
    // complete then rewrite the whole file, which gives the three writes counted below.
    ActionJournal journal(
        "Restore startup item", "/etc/systemd/system/x.service", path,
        [&](std::string_view bytes, const std::string& to) {
            writes.emplace_back(bytes);
            ActionJournal::atomicWrite(bytes, to);
        },
        [] { return int64_t{1'800'000'000}; });
    journal.begin();
    journal.complete("Restored \"x\".");
    ASSERT_EQ(writes.size(), 3u);
    // Keys are in alphabetical order, and 1,800,000,000 seconds after the epoch is 08:00 UTC on 15
    // January 2027.
    EXPECT_EQ(writes[0],
              "[\n  {\n    \"date\" : \"2027-01-15T08:00:00Z\",\n    \"method\" : \"Restore startup item\",\n"
              "    \"original\" : \"/etc/systemd/system/x.service\",\n    \"status\" : \"pending\"\n  }\n]");
    EXPECT_EQ(writes[2],
              "[\n  {\n    \"date\" : \"2027-01-15T08:00:00Z\",\n    \"detail\" : \"Restored \\\"x\\\".\",\n"
              "    \"method\" : \"Restore startup item\",\n    \"original\" : \"/etc/systemd/system/x.service\",\n"
              "    \"status\" : \"completed\"\n  }\n]");
    // If the program stops after either of the first two writes, the record left behind still
    // counts as unfinished.
    EXPECT_EQ(classifyJournal(writes[0]), JournalState::unfinished);
    EXPECT_EQ(classifyJournal(writes[1]), JournalState::unfinished);
    EXPECT_EQ(classifyJournal(slurp(path)), JournalState::finished);

    // A failing write keeps the new row in memory and passes the error on.
    int calls = 0;
    ActionJournal failing("Stop startup item", "x", temp.path("action-2.json"),
                          [&](std::string_view, const std::string&) {
                              // The constructor makes the first call, so the second is the one
                              // begin makes for "attempting".
                              if (++calls == 2)
                                  throw std::system_error(EIO, std::generic_category(), "write");
                          });
    EXPECT_THROW(failing.begin(), std::system_error);
    EXPECT_EQ(failing.row().at("status"), "attempting");
    // The failed write doesn't block later ones: this third call goes through, and the row closes
    // as "unknown", which still classifies as unfinished.
    failing.uncertain("The system helper didn’t respond.");
    EXPECT_EQ(failing.row().at("status"), "unknown");
}

TEST(ActionJournal, StoreSentences) {
    EXPECT_EQ(actionDidNotStartText("Restore startup item"),
              "Restore startup item did not start because its recovery record could not be saved.");
    EXPECT_EQ(actionUncertainText("Delete local snapshot", "Timed out."),
              "Delete local snapshot stopped without a saved confirmation. The item may already have changed. Review "
              "its current state before retrying. Timed out.");
    EXPECT_EQ(actionRecordNotSavedText("Remove download"),
              "Remove download finished, but its record could not be saved. Review its current state before retrying.");
}

} // namespace

namespace {

// What an interrupted record says about its items, counted and in words.
TEST(JournalSummary, CountsEveryStateAndSaysWhatHappened) {
    std::vector<JournalRow> rows;
    for (int i = 0; i < 301; ++i)
        rows.push_back({{"original", "/a/" + std::to_string(i)}, {"status", "trashed"}});
    for (int i = 0; i < 1699; ++i)
        rows.push_back({{"original", "/b/" + std::to_string(i)}, {"status", "pending"}});
    // Pending rows count as not touched, and 301 + 1,699 gives the 2,000 items. States with a
    // count of zero are left out of the sentence.
    EXPECT_EQ(journalSummarySentence(summarizeJournal(rows)),
              "301 of 2,000 items were moved to the Trash; 1,699 were not touched.");

    const std::vector<JournalRow> mixed = {
        {{"status", "deleted"}},
        {{"status", "skipped"}, {"detail", "It’s no longer there."}},
        {{"status", "failed"}, {"detail", "Permission denied"}},
        {{"status", "attempting"}},
        {{"status", "unknown"}, {"detail", "Partly removed"}},
        {},
        {{"status", "completed"}},
    };
    // The total comes first, then the counts in the sentence's order with trashed in front: 0 + 1
    // + 1 + 2 + 1 + 2 = 7. Skipped and failed share the "not touched" 2; the row without a status
    // joins "unknown" in the last 2, as an item that may have changed.
    EXPECT_EQ(summarizeJournal(mixed), (JournalSummary{7, 0, 1, 1, 2, 1, 2}));
    EXPECT_EQ(journalSummarySentence(summarizeJournal(mixed)),
              "1 of 7 items was deleted; 1 finished; 2 were not touched; 1 was being handled when the cleanup stopped; "
              "2 may have changed.");
    const std::vector<std::string> states = {"Deleted", "Skipped: It’s no longer there.",
                                             "Failed, unchanged: Permission denied",
                                             "Being handled when the cleanup stopped", "Unknown: Partly removed",
                                             "Unknown", "Finished"};
    for (size_t i = 0; i < mixed.size(); ++i)
        EXPECT_EQ(journalRowState(mixed[i]), states[i]);
    EXPECT_EQ(journalRowItem({{"target", "/t"}, {"path", "/p"}}), "/t");
}

} // namespace

// Runs three writers against every kind of thing that may already stand at their path. Each
// answers differently: the record replaces it, the log refuses it, and the lock refuses links but
// accepts a plain file.
TEST(JournalWriters, ARecordItsLogAndItsLockNeverGoThroughALink) {
    for (const Standing s : kEveryStanding) {
        SCOPED_TRACE(standingLabel(s));
        {
            // The record is replaced whole: whatever stood at its name gives way to a regular file.
            LinkScene scene(s, "action-1.json", "journal");
            ActionJournal journal("Stop startup item", "/home/u/.config/autostart/x.desktop", scene.destination());
            EXPECT_EQ(scene.written(), ActionJournal::encode(journal.row()));
            EXPECT_EQ(scene.otherChanges(), "");
            // Beside it only its run's lock, no temporary file.
            EXPECT_EQ(scene.outNames(), (std::set<std::string>{"action-1.json", "action-1.json.lock"}));
        }
        {
            // The progress log is appended to, so it is only ever a file of its own making (O_EXCL | O_NOFOLLOW):
            // anything already at its name refuses the run's log and is left as it was.
            LinkScene scene(s, "trash-1.json.log", "journal");
            const std::string before = scene.written();
            if (s == Standing::nothing) {
                DurableLog log(scene.destination());
                log.append("line\n");
                EXPECT_EQ(scene.written(), "line\n");
            } else {
                EXPECT_THROW(DurableLog log(scene.destination()), std::system_error);
                EXPECT_EQ(scene.written(), before);
                EXPECT_EQ(std::filesystem::is_symlink(scene.destination()), s != Standing::file);
            }
            EXPECT_EQ(scene.otherChanges(), "");
        }
        {
            // The run's lock is opened without following a link and never written.
            LinkScene scene(s, "trash-2.json.lock", "journal");
            // A lock is named after its journal with ".lock" added, so this is the journal whose
            // lock path the scene occupies.
            const std::string journal = scene.folder() + "/trash-2.json";
            const bool link = s != Standing::nothing && s != Standing::file;
            if (link) {
                // storageErrorOf returns an empty text when nothing is thrown and lets other
                // exception types escape, so a non-empty text proves a StorageError.
                EXPECT_FALSE(storageErrorOf([&] { JournalRunLock lock(journal); }).empty());
                EXPECT_TRUE(std::filesystem::is_symlink(scene.destination()));
            } else {
                JournalRunLock lock(journal);
                // Asked while `lock` is still in scope, because the run counts as in progress
                // while its lock is held.
                EXPECT_TRUE(journalRunInProgress(journal));
            }
            EXPECT_EQ(scene.otherChanges(), "");
        }
    }
}
