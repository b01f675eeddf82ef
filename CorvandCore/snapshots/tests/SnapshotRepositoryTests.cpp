/*
 * Runs a snapshot library against real files in a temporary home: saving, listing, reading,
 * comparing, importing, exporting and removing snapshots. The usual path is a scan of a small
 * folder, a capture that writes it as a JSON file, and a summary that later calls take to find
 * that file again. The state lives in the library folder on disk, so tests prepare or damage it
 * directly and then look at what the repository reports. Refusals are checked by their exact
 * message, and mostly together with the files that must be left as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cleanup/tests/CleanupTesting.h"
#include "common/OwnFiles.h"
#include "common/StorageError.h"
#include "common/testing/LinkScene.h"
#include "common/testing/TempFolder.h"
#include "scan/Scanner.h"
#include "snapshots/SnapshotRepository.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

// The order of the fields matters: the three paths are computed from temp, so it must be declared
// before them. The test framework makes a new fixture for each test, so no library is carried over
// from one to the next.
class Repository : public ::testing::Test {
protected:
    TempFolder temp{"snapshots"};
    std::string home = temp.path("home");
    std::string folder = temp.path("home/support/Snapshots");
    std::string scanned = temp.path("home/scanned");

    // Two files of 100 and 10 bytes, the numbers the first test expects as a count of 2 and a
    // total of 110. The library folder is deliberately not made here, so a first save has to
    // create it, and a test can put a link in its place.
    void SetUp() override {
        std::filesystem::create_directories(scanned + "/sub");
        put(scanned + "/a.txt", std::string(100, 'a'));
        put(scanned + "/sub/b.txt", std::string(10, 'b'));
    }

    // Each call gives a repository over the same folder. A test can therefore fill the library
    // with one and open it again under other limits.
    SnapshotRepository make(SnapshotLimits limits = {}) {
        return SnapshotRepository(folder, limits, contextFor(home));
    }

    // Opening the stream empties an existing file, so this also replaces content. The stream is a
    // temporary and is closed at the end of the statement, so the bytes are on the file before the
    // next line reads it. The parent folder must exist already, as a failed open is not reported.
    static void put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that can't be opened gives an empty string rather than an error.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Reads the disk at the time of the call, so a test changes files first and scans afterwards.
    ScanResult scan() {
        ScanControl control;
        return corvand::Scanner::scan(scanned, control);
    }

    // Gives the message of the error the action throws; an action that succeeds gives an empty
    // string, which the table of size limits uses as its expected value.
    static std::string failure(const std::function<void()>& action) { return storageErrorOf(action); }

    // The total and the count agree with the single entry of 1 byte. A test that changes the
    // entries has to bring them in line itself if they matter to it.
    SavedScan sample(const std::string& id, double date) {
        SavedScan saved;
        saved.id = id;
        saved.date = date;
        saved.root = "/r";
        saved.entries = {{"/r/a", 1, false, std::nullopt}};
        saved.total = 1;
        saved.fileCount = 1;
        return saved;
    }
};

} // namespace

TEST_F(Repository, SavesListsAndReloads) {
    auto repository = make();
    EXPECT_TRUE(repository.library().snapshots.empty());
    EXPECT_FALSE(repository.library().limited);

    const SnapshotSummary summary = repository.capture(scan(), false, {});
    EXPECT_EQ(summary.entryCount, 2);
    EXPECT_EQ(summary.total, 110);
    EXPECT_EQ(summary.source, folder + "/" + summary.id + ".json");
    struct stat s {};
    ASSERT_EQ(::stat(folder.c_str(), &s), 0);
    // Folder and file are open to their owner alone, since a snapshot lists the paths of a user's
    // files.
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(summary.source.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    // A save writes to a staging name first; a name that begins with this prefix after the call
    // would mean the staging file was not renamed or removed.
    for (const auto& item : std::filesystem::directory_iterator(folder))
        EXPECT_NE(item.path().filename().string().rfind(".snapshot-", 0), 0u) << "staging file left behind";

    const SnapshotLibrary library = repository.library();
    ASSERT_EQ(library.snapshots.size(), 1u);
    EXPECT_EQ(library.snapshots[0], summary);
    const SavedScan saved = repository.contents(summary);
    EXPECT_EQ(saved.root, scanned);
    // Encoding the loaded scan again must give the same bytes as the file, which shows that
    // nothing is lost or reordered on the way in and out.
    EXPECT_EQ(encodeSavedScan(saved), slurp(summary.source));

    // A second save of the unchanged folder compares as no change.
    const SnapshotSummary later = repository.capture(scan(), false, {});
    EXPECT_TRUE(repository.compare(summary, later).changes.empty());
    put(scanned + "/a.txt", std::string(300, 'a'));
    const SnapshotSummary grown = repository.capture(scan(), false, {});
    const auto changes = repository.compare(later, grown).changes;
    // Only a.txt changed, from 100 to 300 bytes, so sub/b.txt must not appear.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].status(), "Grew");
}

// Two snapshots of a home that holds the program's own files, taken before and after the program saved a snapshot
// there, wrote its settings, cache, journals and history and left a staging file: only the user's changes are
// reported, whether the program's file appeared, grew or went.
TEST_F(Repository, ComparisonsLeaveOutTheProgramsOwnFiles) {
    namespace fs = std::filesystem;
    CleanupContext context = contextFor(home);
    // The library folder lies inside this support folder, and the support folder inside the
    // scanned home, so the program's files do turn up in both scans.
    context.supportFolder = home + "/support";
    // The lookup answers with nothing for each name, so the program's places are worked out from
    // this home and not from settings of the machine that runs the test.
    context.ownFiles = std::make_shared<const OwnFiles>(
        OwnFiles::forHome(home, [](const char*) { return std::optional<std::string>(); }));
    SnapshotRepository repository(folder, {}, context);
    for (const char* place : {"/.config", "/.cache/Vellumin", "/support/Cleanup History", "/Documents"})
        fs::create_directories(home + place);
    put(home + "/.config/com.ferolt.corvand.json", "{}");
    put(home + "/support/trash-1.json", "[]");
    ScanControl control;
    // The scan is finished before its snapshot is written, so the first snapshot does not contain
    // its own file. The second scan finds that file as new, which is one of the differences that
    // must not be reported.
    const SnapshotSummary first = repository.capture(Scanner::scan(home, control), false, {});

    // From here on the program's own files change in different ways: the settings grow from 2 to
    // 16 bytes, a cache file appears, one journal moves to the history, another is added and a
    // staging file is left in the library.
    put(home + "/.config/com.ferolt.corvand.json", "{\"onDisk\":false}");
    put(home + "/.cache/Vellumin/shader", std::string(40, 's'));
    fs::rename(home + "/support/trash-1.json", home + "/support/Cleanup History/trash-1.json");
    put(home + "/support/trash-2.json.log", "{}");
    put(folder + "/.snapshot-0F8E2A64-9B1C-4D3E-8F70-1A2B3C4D5E6F", "{");
    put(scanned + "/new.txt", std::string(7, 'n'));
    put(home + "/Documents/com.ferolt.corvand.notes.txt", "mine"); // the user's, whatever its name
    fs::remove(scanned + "/sub/b.txt");
    const SnapshotSummary second = repository.capture(Scanner::scan(home, control), false, {});
    // Makes sure there really is a lock file in the library; without one, its absence from the
    // report would show nothing.
    ASSERT_TRUE(fs::exists(folder + "/.mutation.lock"));

    std::vector<std::pair<std::string, std::string>> reported;
    for (const ScanChange& change : repository.compare(first, second).changes)
        reported.emplace_back(change.path, change.status());
    // The comparison orders by the size of the change, which here would be b.txt with 10 bytes,
    // new.txt with 7 and the notes with 4. Sorting by path keeps the expected list independent of
    // that.
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::pair<std::string, std::string>>{
                            {home + "/Documents/com.ferolt.corvand.notes.txt", "Added"},
                            {scanned + "/new.txt", "Added"},
                            {scanned + "/sub/b.txt", "Removed"},
                        }));
}

TEST_F(Repository, RefusesChangedFilesAndForeignSummaries) {
    auto repository = make();
    SnapshotSummary summary = repository.capture(scan(), true, {});
    SnapshotSummary foreign = summary;
    // Only the source differs, so the refusal rests on where the file lies and not on its id or
    // content.
    foreign.source = temp.path("elsewhere/x.json");
    EXPECT_EQ(failure([&] { repository.contents(foreign); }), "Snapshot does not belong to this library.");
    // One more space leaves the text valid JSON with the same content, so a refusal here shows
    // that the file itself is compared with what the summary recorded, not just parsed.
    put(summary.source, slurp(summary.source) + " ");
    EXPECT_EQ(failure([&] { repository.contents(summary); }), kSnapshotChanged);
    EXPECT_EQ(failure([&] { repository.exportTo(summary, temp.path("out.json")); }), kSnapshotChanged);
}

TEST_F(Repository, ListingBoundsAndIssues) {
    // The limit of 3 is met exactly by the first listing and exceeded at the end of the test.
    auto repository = make({.libraryFiles = 3});
    std::filesystem::create_directories(folder);
    const std::vector<std::string> ids = {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002"};
    for (size_t i = 0; i < ids.size(); ++i)
        put(folder + "/" + ids[i] + ".json", encodeSavedScan(sample(ids[i], 1000.0 + i)));
    // The extension is matched whatever its case, and the file name need not be the id: this file
    // is listed under the id it holds.
    put(folder + "/UPPER.JSON", encodeSavedScan(sample("00000000-0000-4000-8000-000000000003", 5000)));
    put(folder + "/notes.txt", "not read");
    put(folder + "/.hidden.json", "never listed");

    // Three files are listed although five were put there. The text file and the hidden one are
    // passed over without an issue and don't count towards the limit.
    SnapshotLibrary library = repository.library();
    ASSERT_EQ(library.snapshots.size(), 3u);
    EXPECT_EQ(library.snapshots[0].id, "00000000-0000-4000-8000-000000000003"); // newest saved date first
    EXPECT_TRUE(library.issues.empty());
    EXPECT_FALSE(library.limited);

    // A broken file named like a snapshot is an issue of its own; an unknown file that fails also limits the
    // library, and its file stays where it is.
    std::filesystem::remove(folder + "/UPPER.JSON");
    put(folder + "/00000000-0000-4000-8000-00000000000b.json", "{");
    library = repository.library();
    EXPECT_EQ(library.snapshots.size(), 2u);
    EXPECT_EQ(library.issues,
              std::vector<std::string>{"00000000-0000-4000-8000-00000000000b.json: This file is not a saved scan."});
    EXPECT_FALSE(library.limited);
    std::filesystem::remove(folder + "/00000000-0000-4000-8000-00000000000b.json");
    // The same broken content as before, but under a name that is not an id, which now adds the
    // second issue and sets the limited flag.
    put(folder + "/stray.json", "{");
    library = repository.library();
    EXPECT_EQ(library.snapshots.size(), 2u);
    EXPECT_EQ(library.issues,
              (std::vector<std::string>{"stray.json: This file is not a saved scan.", kSnapshotLimitedIssue}));
    EXPECT_TRUE(library.limited);
    EXPECT_TRUE(std::filesystem::exists(folder + "/stray.json"));
    std::filesystem::remove(folder + "/stray.json");

    // Beyond libraryFiles: the newest by modification time are kept, the listing is cut and saving refused.
    put(folder + "/00000000-0000-4000-8000-000000000009.json",
        encodeSavedScan(sample("00000000-0000-4000-8000-000000000009", 9)));
    put(folder + "/00000000-0000-4000-8000-00000000000A.json",
        encodeSavedScan(sample("00000000-0000-4000-8000-00000000000A", 10)));
    // Four snapshot files now stand against a limit of 3, so one is left out of the listing.
    library = repository.library();
    EXPECT_EQ(library.snapshots.size(), 3u);
    EXPECT_TRUE(library.limited);
    EXPECT_EQ(library.issues.back(), kSnapshotLimitedIssue);
    // Saving is refused while the library is limited, as the listing no longer shows all that is
    // there.
    EXPECT_EQ(failure([&] { repository.capture(scan(), false, {}); }),
              "The snapshot library is full or contains unreadable files. Review its saved files before adding another "
              "snapshot.");
}

TEST_F(Repository, RepeatedIdsAndOversizedFiles) {
    // The limit leaves room for a sample with a short path, while the one below has a path of 403
    // characters and so passes 400 bytes by that alone.
    auto repository = make({.fileBytes = 400});
    std::filesystem::create_directories(folder);
    const std::string id = "00000000-0000-4000-8000-000000000001";
    put(folder + "/" + id + ".json", encodeSavedScan(sample(id, 1)));
    // The same id under a second name: one of the two is listed and the other becomes an issue.
    put(folder + "/copy.json", encodeSavedScan(sample(id, 1)));
    SavedScan big = sample("00000000-0000-4000-8000-000000000002", 2);
    big.entries[0].path = "/r/" + std::string(400, 'x');
    put(folder + "/big.json", encodeSavedScan(big));
    const SnapshotLibrary library = repository.library();
    EXPECT_EQ(library.snapshots.size(), 1u);
    // Held as a set because the order of the issues is not part of what is tested.
    std::set<std::string> issues(library.issues.begin(), library.issues.end());
    EXPECT_TRUE(issues.count("big.json: Snapshot is not a regular file or exceeds the supported size limit."));
    // Which of the two equal files is met first is left open, so either may be the one named as
    // repeated.
    const bool repeated = issues.count("copy.json: Repeated snapshot identifier") ||
                          issues.count(id + ".json: Repeated snapshot identifier");
    EXPECT_TRUE(repeated);
}

TEST_F(Repository, ImportRefusesDuplicatesAndNeverReplaces) {
    auto repository = make();
    const SavedScan saved = sample("00000000-0000-4000-8000-000000000005", 5);
    put(temp.path("import.json"), encodeSavedScan(saved));
    const SnapshotSummary summary = repository.importFile(temp.path("import.json"));
    // An import keeps the id from the file, and that id is what makes a second import recognisable
    // as a duplicate.
    EXPECT_EQ(summary.id, saved.id);
    EXPECT_EQ(failure([&] { repository.importFile(temp.path("import.json")); }),
              "This snapshot is already saved. Existing files were not replaced.");
    // A broken file under the final name is not listed, and still never overwritten.
    const SavedScan other = sample("00000000-0000-4000-8000-000000000006", 6);
    put(folder + "/" + other.id + ".json", "broken");
    put(temp.path("other.json"), encodeSavedScan(other));
    // The broken file can't be read for its id, so the check for duplicates does not find it. The
    // refusal comes from the step that gives the new file its final name, which must fail when the
    // name is taken; the words in brackets are the system's own for that error.
    const std::string error = failure([&] { repository.importFile(temp.path("other.json")); });
    EXPECT_EQ(error, "Could not save a new snapshot without replacing an existing file (File exists).");
    EXPECT_EQ(slurp(folder + "/" + other.id + ".json"), "broken");
}

TEST_F(Repository, CaptureRefusesCancelledAndOversizedScans) {
    // The scanned folder has 2 files, one more than this limit.
    auto repository = make({.entries = 1});
    EXPECT_EQ(failure([&] { repository.capture(scan(), false, {}); }),
              "This scan is incomplete or exceeds the snapshot limit of 1 files. Scan a smaller folder to save it.");
    auto full = make();
    ScanResult stopped = scan();
    // With only 2 files the default limit is far away, so it is the cancelled flag alone that
    // leads to the refusal, under the same message.
    stopped.cancelled = true;
    EXPECT_EQ(failure([&] { full.capture(stopped, false, {}); }),
              "This scan is incomplete or exceeds the snapshot limit of 250,000 files. Scan a smaller folder to save "
              "it.");
    // The number of files is allowed here; the encoded text is what doesn't fit in 100 bytes.
    auto tiny = make({.fileBytes = 100});
    EXPECT_EQ(failure([&] { tiny.capture(scan(), false, {}); }), kSnapshotOverLimits);
}

TEST_F(Repository, LinkedLibraryFolderIsRefused) {
    std::filesystem::create_directories(temp.path("real"));
    std::filesystem::create_directories(home + "/support");
    // The link leads to a real folder, so a check that follows links would accept it. It has to be
    // in place before the first call, or the library would be created as an ordinary folder.
    std::filesystem::create_directory_symlink(temp.path("real"), folder);
    auto repository = make();
    EXPECT_EQ(failure([&] { repository.library(); }), kSnapshotNotDirectory);
    EXPECT_EQ(failure([&] { repository.capture(scan(), false, {}); }), kSnapshotNotDirectory);
}

TEST_F(Repository, ALockHeldByAnotherProcessRefusesChangesButNotListing) {
    auto repository = make();
    // Saved before the fork, since the child opens the lock file without creating it.
    const SnapshotSummary summary = repository.capture(scan(), false, {});
    // One pipe for each direction: the child tells on ready that it holds the lock, and waits on
    // release until the parent is done.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child opens the file for itself, as this kind of lock belongs to the open file and
        // not to the path. It then stands against the parent's attempts like the lock of another
        // program.
        const int fd = ::open((folder + "/.mutation.lock").c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            _exit(1);
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        // Leaves at once, without running destructors or exit handlers: the child has a copy of
        // the fixture and must not delete the temporary folder the parent still uses. The end of
        // the process also closes the file and so gives up the lock.
        _exit(0);
    }
    char byte = 0;
    // Waits until the child has the lock; without this the calls below could run before it is
    // taken and succeed.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(failure([&] { repository.capture(scan(), false, {}); }), kSnapshotGateBusy);
    EXPECT_EQ(failure([&] { repository.remove(summary, home + "/support/trash-1.json"); }), kSnapshotGateBusy);
    // Listing goes on while another process holds the lock, and it still shows one snapshot:
    // neither refused call added or removed anything.
    EXPECT_EQ(repository.library().snapshots.size(), 1u);
    (void)!::write(release[1], &byte, 1);
    // The child must have ended before the last save, because its end is what frees the lock.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NO_THROW(repository.capture(scan(), false, {}));
}

TEST_F(Repository, ExportOutsideOnly) {
    auto repository = make();
    const SnapshotSummary summary = repository.capture(scan(), false, {});
    std::filesystem::create_directories(folder + "/below");
    std::filesystem::create_directory_symlink(folder, temp.path("into"));
    // The four targets are a name directly in the library, one in a folder below it, one that
    // reaches it through a link from outside, and the library folder itself. The link's path
    // doesn't begin with the library's path, so comparing the texts of the paths would miss it.
    for (const std::string& target : {folder + "/copy.json", folder + "/below/copy.json", temp.path("into/copy.json"),
                                      folder}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(failure([&] { repository.exportTo(summary, target); }), kSnapshotExportInside);
    }
    // Outside the library an export may replace an existing file, unlike a save or an import into
    // the library.
    put(temp.path("out.json"), "old");
    repository.exportTo(summary, temp.path("out.json"));
    EXPECT_EQ(slurp(temp.path("out.json")), slurp(summary.source));
}

TEST_F(Repository, ExportReplacesWhatStandsAtTheNameAndNoLinksTargetChanges) {
    auto repository = make();
    const SnapshotSummary summary = repository.capture(scan(), false, {});
    // Runs the export once for each kind of thing that can stand at the destination. Each time the
    // name must hold the snapshot's bytes, nothing else in the scene may have changed, and no
    // temporary file may remain beside it.
    for (const Standing s : kEveryStanding) {
        SCOPED_TRACE(standingLabel(s));
        LinkScene scene(s, "export.json", "snapshot-export");
        repository.exportTo(summary, scene.destination());
        EXPECT_EQ(scene.written(), slurp(summary.source));
        EXPECT_EQ(scene.otherChanges(), "");
        EXPECT_EQ(scene.outNames(), std::set<std::string>{"export.json"});
    }
}

// A read or an export of a user's file tells each step: the file opened or created, then every piece of at most 64 KiB
// with the bytes done so far, up to the whole file. A caller that bounds the call by silence (the file may be on a
// share that answers slowly) sees a large file progress. An export whose control is cancelled while it is written, or
// after its last piece and its flush (its job was ended as silent), stops there: its temporary file is given up and
// what stood at the name is left as it was.
TEST_F(Repository, ReadsAndExportsTellEachPieceAndAnEndedExportLeavesTheNameAsItWas) {
    auto repository = make();
    SavedScan scan = sample("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", 1.7e9);
    scan.entries.clear();
    // Each path is over 100 characters, so 4000 of them give more than 400,000 bytes, well over
    // the four pieces of 65,536 bytes, together 262,144, that the cancelled export below depends
    // on.
    for (int i = 0; i < 4000; ++i)
        scan.entries.push_back({"/r/" + std::string(100, 'n') + std::to_string(i), 1, false, std::nullopt});
    scan.total = scan.fileCount = 4000;
    const std::string text = encodeSavedScan(scan);
    ASSERT_GT(text.size(), 4u * 0x10000);
    // Checks one run of reports. A text of 400,000 bytes holds 6 whole pieces, so at least 7
    // reports are needed. Two equal values in a row are allowed, because steps such as opening or
    // flushing add no bytes, but a value may not fall or rise by more than one piece.
    const auto piecewise = [&](const std::vector<int64_t>& told) {
        ASSERT_GT(told.size(), text.size() / 0x10000);
        for (size_t i = 1; i < told.size(); ++i) {
            EXPECT_GE(told[i], told[i - 1]);
            EXPECT_LE(told[i] - told[i - 1], 0x10000);
        }
        EXPECT_EQ(told.back(), static_cast<int64_t>(text.size()));
    };

    std::vector<int64_t> told;
    const std::string out = temp.path("out.json");
    repository.exportScan(scan, out, nullptr, [&](int64_t bytes) { told.push_back(bytes); });
    EXPECT_EQ(slurp(out), text);
    piecewise(told);

    // Cleared so that the reports of the read are not judged together with those of the export.
    told.clear();
    const auto read = repository.read(out, repository.limits().fileBytes, nullptr,
                                      [&](int64_t bytes) { told.push_back(bytes); });
    EXPECT_EQ(read.first.view(), text);
    piecewise(told);

    const std::string kept = temp.path("kept.json");
    // Counts temporary export files in the folder of the destination, where they are written
    // before the rename.
    const auto leftovers = [&] {
        int found = 0;
        for (const auto& item : std::filesystem::directory_iterator(temp.root()))
            found += item.path().filename().string().starts_with(".vellumin-export-");
        return found;
    };
    put(kept, "old");
    ScanControl midway;
    int steps = 0;
    EXPECT_THROW(repository.exportScan(scan, kept, &midway,
                                       [&](int64_t) {
                                           // Four reports stand for at most four pieces, and the
                                           // text is longer than that, so the cancel always falls
                                           // before the end of the writing.
                                           if (++steps == 4) midway.cancel();
                                       }),
                 Cancelled);
    EXPECT_EQ(slurp(kept), "old");
    EXPECT_EQ(leftovers(), 0);

    // Cancelled once the last piece is written and flushed: the last look before the rename.
    ScanControl atTheEnd;
    int whole = 0;
    EXPECT_THROW(repository.exportScan(scan, kept, &atTheEnd,
                                       [&](int64_t bytes) {
                                           // The full size is told twice, once after the last
                                           // piece and again after the flush. Cancelling at the
                                           // second report tests the last moment at which the
                                           // export can still be given up.
                                           if (bytes == static_cast<int64_t>(text.size()) && ++whole == 2)
                                               atTheEnd.cancel();
                                       }),
                 Cancelled);
    // Shows that the cancel really came at the second report and that the export wasn't stopped by
    // anything earlier.
    EXPECT_EQ(whole, 2);
    EXPECT_EQ(slurp(kept), "old");
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(Repository, RemoveMovesToTheTrashWithAJournal) {
    auto repository = make();
    const SnapshotSummary summary = repository.capture(scan(), false, {});
    std::filesystem::create_directories(home + "/support");
    const std::string journal = home + "/support/trash-1.json";
    const RemovalReport report = repository.remove(summary, journal);
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].result.kind, RemovalResult::Kind::trashed);
    EXPECT_FALSE(std::filesystem::exists(summary.source));
    // For a trashed item the result's text is its new path, so the file can be found again and was
    // not simply deleted.
    EXPECT_TRUE(std::filesystem::exists(report.outcomes[0].result.text));
    // The journal must name the action, so that the removal can be recognised later.
    EXPECT_NE(slurp(journal).find("Delete saved snapshot"), std::string::npos);
    EXPECT_TRUE(repository.library().snapshots.empty());
}

TEST_F(Repository, ALargeSaveStreamsWithinItsLimitsAndLeavesNothingWhenRefused) {
    // Enough files for the text to be written in several pieces.
    corvand::testing::TreeBuilder builder("/r");
    // 20 folders of 1000 files make 20,000 entries, with sizes from 0 to 999 bytes.
    for (int f = 0; f < 20; ++f) {
        auto* sub = builder.folder(builder.root(), "folder-" + std::to_string(f));
        for (int i = 0; i < 1000; ++i)
            builder.file(sub, "file-" + std::to_string(i) + ".dat", i);
    }
    auto tree = builder.finish();
    const ScanResult result = ScanResult::make(tree, tree->root(), 0, {}, false, std::nullopt);

    auto whole = make();
    const SnapshotSummary saved = whole.capture(result, false, {});
    const SavedScan loaded = whole.contents(saved);
    SavedScan expected = buildSavedScan(result, false);
    // The id and the date are given at the time of saving and can't be predicted, so they are
    // taken over before the two scans are compared as a whole.
    expected.id = loaded.id;
    expected.date = loaded.date;
    EXPECT_TRUE(loaded == expected);
    EXPECT_EQ(encodeSavedScan(loaded), slurp(saved.source));
    // The exact size of the saved file is the measure for the cases below, which lie one byte
    // below it or right at it.
    const int64_t size = saved.stamp.size;

    struct Case {
        const char* name;
        SnapshotLimits limits;
        std::string error;
    };
    // Both limits are inclusive: a file of exactly the allowed size is saved. When the file and
    // the library limit are both exceeded, the message about the file is the one given.
    const std::vector<Case> cases = {
        {"file one byte over", {.fileBytes = size - 1},
         "Snapshot exceeds the supported file-size limit. Save a scan of a smaller folder."},
        {"library one byte short", {.libraryBytes = size - 1},
         "The snapshot library has reached its storage limit. Export and remove older snapshots before adding "
         "another."},
        {"both", {.fileBytes = size - 1, .libraryBytes = size - 2},
         "Snapshot exceeds the supported file-size limit. Save a scan of a smaller folder."},
        {"exactly at both", {.fileBytes = size, .libraryBytes = size}, ""},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty library; a snapshot left from before would count towards
        // the library's bytes and make the last case fail.
        std::filesystem::remove_all(folder);
        auto limited = make(c.limits);
        EXPECT_EQ(failure([&] { limited.capture(result, false, {}); }), c.error) << c.name;
        size_t files = 0;
        // The lock file stays after a save or a refusal, so it is not counted. What remains must
        // be the one snapshot or, after a refusal, nothing, including any staging file.
        for (const auto& item : std::filesystem::directory_iterator(folder))
            files += item.path().filename() != ".mutation.lock";
        EXPECT_EQ(files, c.error.empty() ? 1u : 0u) << c.name;
    }
}
