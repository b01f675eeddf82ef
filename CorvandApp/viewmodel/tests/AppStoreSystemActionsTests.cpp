// The store's system actions against a fake helper on a private bus: what is sent, which answers are believed, the
// journals and the quarantine list afterwards.

#include <sys/stat.h>

#include <QDBusMessage>
#include <QMessageBox>
#include <QStringList>

#include "FakeHelperBus.h"
#include "PrivateBus.h"
#include "cleanup/JournalFolder.h"
#include "common/testing/TempFolder.h"
#include "journal/JournaledSystemCleanup.h"
#include "common/Format.h"
#include "helperclient/HelperRegistration.h"
#include "viewmodel/AppStoreHelper.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Status = corvand::PrivilegedResult::Status;

// Reads the whole file. A file that cannot be opened gives an empty string and no error, so a
// missing journal shows up as a search that finds nothing.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wires a store to a fake helper on its own bus. A test sets bus.helper.reply for a fixed answer,
// or bus.helper.respond for one computed from the message, calls one store action, and then looks
// at bus.helper.calls, the store's fields and the journals under the support folder.
class SystemActionsTest : public StoreTest {
protected:
    // The order matters: the services and the unit's state are in place before makeStore, so the
    // store finds an enabled helper from its first look. A derived SetUp that needs hooks in place
    // when the store is made must set them before calling this one.
    void SetUp() override {
        StoreTest::SetUp();
        // Skipping returns from this function only. A derived SetUp that called it still runs to
        // its end, so what follows there must not need a store.
        if (!bus.ready())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(bus.serveSystemd());
        ASSERT_TRUE(bus.serveHelper());
        bus.manager.states[helperUnitName()] = "enabled";
        helperEndpoint = bus.endpoint();
        makeStore();
        // The status arrives asynchronously. A test that began before it would meet an
        // unregistered helper, which is not asked for anything.
        ASSERT_TRUE(waitUntil([&] { return *store->helperStatus == HelperStatus::enabled; }));
    }
    // The journals of one kind in the support folder.
    std::vector<fs::path> journals(const std::string& prefix) const {
        // Searched recursively, in whatever order the directory gives, so front() is meaningful
        // only where one journal is expected. A progress log carries its journal's name plus
        // ".log" and matches the prefix as well, so a count of one also shows that no log was left
        // behind.
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "support"))
            if (entry.path().filename().string().starts_with(prefix))
                found.push_back(entry.path());
        return found;
    }
    // The helper's calls after its version probes.
    std::vector<QString> requests() const {
        // A recorded call is the method name, followed by a space and more text when there is any;
        // only the part before the first space is kept.
        std::vector<QString> sent;
        for (const QString& call : bus.helper.calls)
            if (call != "Version")
                sent.push_back(call.section(' ', 0, 0));
        return sent;
    }
    // Waits for a callback to fill the slot. The check is an EXPECT because ASSERT cannot be used
    // in a function that returns a value. On a timeout the test is already marked as failed and
    // goes on with a default T, so nothing reads an empty optional.
    template <class T> T await(std::optional<T>& slot) {
        EXPECT_TRUE(waitUntil([&] { return slot.has_value(); }));
        return slot.value_or(T{});
    }
    // GoogleTest builds a new fixture for each test, so recorded calls, replies and unit states do
    // not carry over from one test to the next.
    FakeHelperBus bus;
};

// ---- Listing

TEST_F(SystemActionsTest, ListingDecodesTheItemsAndClearsAnEarlierIssue) {
    // Planted so that the last check means something: without it the issue would be empty whether
    // or not a good listing clears it.
    store->helperConnectionIssue.set(std::string("old trouble"));
    // The numbers all differ, so two fields swapped between encoding and decoding would break the
    // comparison below.
    const corvand::SystemItem item{"/var/cache/app", corvand::SystemCategory::systemCaches, 8192, 4096, 7, 9, 1.0e9};
    bus.helper.reply = QString::fromStdString(corvand::encode(std::vector<corvand::SystemItem>{item}));
    std::optional<std::vector<corvand::SystemItem>> items;
    fetchSystemJunk(*store, [&](std::vector<corvand::SystemItem> i) { items = std::move(i); });
    EXPECT_EQ(await(items), std::vector<corvand::SystemItem>{item});
    EXPECT_FALSE(store->helperConnectionIssue->has_value());
}

TEST_F(SystemActionsTest, AFailedListingIsRecordedAndExplained) {
    // The first case answers with a well-formed empty list, so only the version can be the cause.
    // The second has the current version, so it gets past that check and fails on the body.
    const struct {
        const char* name;
        QString version, reply;
        std::string reason;
    } cases[] = {
        {"olderHelper", "1", "[]", HelperTexts::needsUpdate},
        {"unreadable", QString::fromLatin1(corvand::HelperIdentity::version),
         R"([{"path":"/var/cache/x","category":"user-caches"}])",
         "The system helper’s answer could not be read."},
    };
    // Both cases share one store. The second can reach its own reason only if the helper's version
    // is looked at again for each listing and the earlier issue is replaced.
    for (const auto& c : cases) {
        bus.helper.version = c.version;
        bus.helper.reply = c.reply;
        std::optional<std::vector<corvand::SystemItem>> items;
        fetchSystemJunk(*store, [&](std::vector<corvand::SystemItem> i) { items = std::move(i); });
        // The callback runs on failure too, with an empty list; a caller waiting for the items is
        // not left hanging.
        EXPECT_TRUE(await(items).empty()) << c.name;
        EXPECT_EQ(*store->helperConnectionIssue, c.reason) << c.name;
        EXPECT_EQ(**store->banner, "System items were not included: " + c.reason) << c.name;
        // A failure stays on screen and does not fade like a passing message.
        EXPECT_FALSE(*store->bannerTransient);
    }
}

TEST_F(SystemActionsTest, AnUnregisteredHelperIsNotAskedForItems) {
    // Set after SetUp has seen the helper enabled, so the bus would still answer: what holds the
    // call back is the store's status alone.
    store->helperStatus.set(HelperStatus::notRegistered);
    std::optional<std::vector<corvand::SystemItem>> items;
    fetchSystemJunk(*store, [&](std::vector<corvand::SystemItem> i) { items = std::move(i); });
    EXPECT_TRUE(await(items).empty());
    // Checks the raw calls and not requests(), so even a version probe would fail here.
    EXPECT_TRUE(bus.helper.calls.empty());
}

// ---- Removal

// Answers every request of a body: "keep" is refused, "elsewhere" is answered for another path, the rest removed.
QString answerRemoval(const QDBusMessage& message) {
    // value(0) gives an empty value when the message has no argument, which then goes through the
    // decoder like any other text.
    const auto sent = corvand::decodeRequests(message.arguments().value(0).toString().toStdString());
    if (!sent)
        return QStringLiteral("[]");
    std::vector<corvand::PrivilegedResult> results;
    for (const corvand::PrivilegedRequest& request : *sent) {
        // The default outcome: removed, with 100 bytes and no location. The two special names
        // below change it.
        corvand::PrivilegedResult result{request.path, Status::removed, "", 100, std::nullopt};
        if (result.path.ends_with("/keep"))
            result = {result.path, Status::refused, "It changed since it was found.", 0, {}};
        // Only the path changes. The status stays "removed" and the number of results still
        // matches the request, so nothing but a comparison of paths can notice it.
        if (result.path.ends_with("/elsewhere"))
            result.path = "/var/cache/other";
        results.push_back(result);
    }
    return QString::fromStdString(corvand::encode(results));
}

// Device 1 and inode 2 for every name. The size and the two times are filled in so that the
// removal test can show that they are left out of what is sent.
corvand::PrivilegedRequest junk(const std::string& name) {
    return {"/var/cache/" + name, 1, 2, int64_t{5}, 1.5, 2.5};
}

// One item is removed and one refused in the same call. The refusal must not spoil the removal,
// and each outcome must reach both the report and the journal.
TEST_F(SystemActionsTest, RemovalReportsRemovedPathsAndOneSentencePerRefusal) {
    bus.helper.respond = answerRemoval;
    std::optional<SystemJunkRemoval> removal;
    removeSystemJunk(*store, {junk("gone"), junk("keep")}, [&](SystemJunkRemoval r) { removal = std::move(r); });
    const SystemJunkRemoval r = await(removal);
    EXPECT_EQ(r.cleaned, std::vector<std::string>{"/var/cache/gone"});
    // The sentence is built from the last part of the path and the helper's detail:
    // "/var/cache/keep" becomes "keep: " and then the helper's words.
    EXPECT_EQ(r.failures, std::vector<std::string>{"keep: It changed since it was found."});
    // Both travel in one call, with only path, device and inode.
    ASSERT_EQ(requests(), std::vector<QString>{"RemoveSystemJunk"});
    EXPECT_EQ(bus.helper.arguments.back().value(0).toString().toStdString(),
              corvand::encode(std::vector<corvand::PrivilegedRequest>{{"/var/cache/gone", 1, 2}, {"/var/cache/keep", 1, 2}}));
    const auto written = journals("system-");
    ASSERT_EQ(written.size(), 1u);
    const std::string journal = readText(written.front());
    // Matches the journal's text with its spaces around the colon, so a change of JSON layout
    // breaks this check even when the content is the same.
    EXPECT_NE(journal.find("\"status\" : \"removed\""), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"status\" : \"refused\""), std::string::npos) << journal;
}

TEST_F(SystemActionsTest, AnAnswerForAnotherPathStopsTheRunAsUnknown) {
    bus.helper.respond = answerRemoval;
    std::optional<SystemJunkRemoval> removal;
    // The wrong answer comes first and a correct one for "gone" second. "gone" is still not
    // reported as cleaned, because one mismatch discards the whole answer.
    removeSystemJunk(*store, {junk("elsewhere"), junk("gone")}, [&](SystemJunkRemoval r) { removal = std::move(r); });
    const SystemJunkRemoval r = await(removal);
    EXPECT_TRUE(r.cleaned.empty());
    ASSERT_EQ(r.failures.size(), 1u);
    // Both items count as unconfirmed, hence "2 items", and the first of them is named so that the
    // user knows where to look.
    EXPECT_TRUE(r.failures[0].starts_with("System cleanup stopped without a confirmed result for 2 items, starting "
                                          "with elsewhere."))
        << r.failures[0];
    // The call is not repeated: after an unclear answer the items may or may not be gone.
    EXPECT_EQ(requests().size(), 1u);
    // The answer cannot be trusted for any item of its call.
    const auto rows = corvand::readJournalRows(journals("system-").front().string());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->at(0).at("status"), "unknown");
    EXPECT_EQ(rows->at(1).at("status"), "unknown");
}

// A system clean-up stopped at any send leaves a journal and progress log that the recovery records read as it stood:
// earlier batches with their outcomes, the batch under way "attempting", later ones "pending".
TEST(SystemCleanupRecord, TheRecoveryReaderSeesEveryBatchAsItStoodAtEachSend) {
    corvand::testing::TempFolder temp("system-record");
    // Enough for two full batches and a shorter last one. The index doubles as the inode.
    std::vector<corvand::PrivilegedRequest> requests;
    for (int i = 0; i < 300; ++i)
        requests.push_back({"/var/cache/apt/archives/p" + std::to_string(i) + ".deb", 1, uint64_t(i)});
    const std::string journal = temp.path("system-1.json");
    std::vector<std::vector<corvand::JournalRow>> seen;
    // Stands in for the helper. It is called once per batch, after the journal for that batch has
    // been written and before any outcome is known, which is the moment this test is about.
    const auto send = [&](const std::string& body) {
        // What a crash at this instant would leave: the journal and its log as they are on disk.
        const std::string copy = temp.path("system-copy-" + std::to_string(seen.size()) + ".json");
        fs::copy_file(journal, copy);
        // The reader finds the log by the journal's name, so the copy's log must be named after
        // the copy. copy_file throws when the source is missing, so a log not yet on disk at a
        // send fails the test there.
        fs::copy_file(journal + ".log", copy + ".log");
        // The copy is read, not the original, so reading cannot disturb the files of the run in
        // progress. An unreadable copy becomes an empty list, which the row count below then
        // rejects.
        seen.push_back(corvand::readJournalRows(copy).value_or(std::vector<corvand::JournalRow>{}));
        std::vector<corvand::PrivilegedResult> results;
        for (const auto& request : corvand::decodeRequests(body).value_or(std::vector<corvand::PrivilegedRequest>{}))
            results.push_back({request.path, Status::removed, "", 7, std::nullopt});
        return corvand::encode(results);
    };
    const auto report = corvand::JournaledSystemCleanup::perform(requests, journal, send);
    EXPECT_FALSE(report.interruption);
    ASSERT_EQ(seen.size(), 3u); // 128 + 128 + 44
    for (size_t call = 0; call < seen.size(); ++call) {
        // Every snapshot must already hold all 300 rows, the first one included: the journal names
        // all the work before any of it is sent.
        ASSERT_EQ(seen[call].size(), requests.size()) << call;
        for (size_t i = 0; i < requests.size(); ++i) {
            // Rows 0 to 127 are batch 0, 128 to 255 batch 1 and 256 to 299 batch 2. At call 1, for
            // example, row 127 must be "removed", row 128 "attempting" and row 256 "pending".
            const size_t batch = i / 128;
            const char* expected = batch < call ? "removed" : batch == call ? "attempting" : "pending";
            ASSERT_EQ(seen[call][i].at("status"), expected) << "call " << call << " row " << i;
        }
    }
    const auto finished = corvand::readJournalRows(journal);
    ASSERT_TRUE(finished);
    EXPECT_EQ(corvand::classifyJournalRows(*finished), corvand::JournalState::finished);
    // Once the run has ended the journal alone holds the outcomes, and the progress log is
    // removed.
    EXPECT_FALSE(fs::exists(journal + ".log"));
}

TEST_F(SystemActionsTest, NothingIsSentWithoutAJournal) {
    std::optional<SystemJunkRemoval> removal;
    // The last argument takes the place of the function that writes the journal. It throws on the
    // first write, so the run must end before anything is sent, and the exception must turn into a
    // failure sentence instead of reaching the caller.
    removeSystemJunk(
        *store, {junk("gone")}, [&](SystemJunkRemoval r) { removal = std::move(r); },
        [](const std::string&, const std::string&) { throw std::runtime_error("disk full"); });
    const SystemJunkRemoval r = await(removal);
    EXPECT_TRUE(r.cleaned.empty());
    EXPECT_EQ(r.failures,
              std::vector<std::string>{"System cleanup did not start because its record could not be saved."});
    // Not even the version is asked for when the record cannot be saved.
    EXPECT_TRUE(bus.helper.calls.empty());
}

// ---- Startup items

class QuarantineTest : public SystemActionsTest {
protected:
    // A unit file and the request that describes it as it is now.
    corvand::PrivilegedRequest unitFile() {
        // Lives in the test's own folder, as a real file, because the store compares the request
        // with what is on disk before it sends anything.
        const fs::path unit = folder / "etc" / "demo.service";
        fs::create_directories(unit.parent_path());
        // The stream is a temporary and closes at the end of this statement. The content is
        // therefore on disk before lstat reads the size and times; a stream still open could
        // change them afterwards.
        std::ofstream(unit) << "[Service]\nExecStart=/usr/bin/true\n";
        struct stat s {};
        EXPECT_EQ(lstat(unit.c_str(), &s), 0);
        // A double of this magnitude resolves about a quarter of a microsecond, so the last digits
        // of tv_nsec are rounded away. An exact comparison needs the same conversion on both
        // sides.
        auto seconds = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
        return {unit.string(),      uint64_t(s.st_dev), uint64_t(s.st_ino),
                int64_t(s.st_size), seconds(s.st_mtim), seconds(s.st_ctim)};
    }
    // Two levels of optional: the outer one says whether the callback ran, the inner one is empty
    // on success and holds the message on failure. A timeout returns "no answer", so it cannot
    // pass for a success.
    std::optional<std::string> quarantine(const corvand::PrivilegedRequest& request) {
        std::optional<std::optional<std::string>> outcome;
        quarantineSystemStartupItem(*store, request, [&](std::optional<std::string> o) { outcome = std::move(o); });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or("no answer");
    }
    // Encodes a single result, not a list: quarantine and restore are answered with one record,
    // removal and snapshot deletion with a list.
    QString result(const std::string& path, Status status, const std::string& detail,
                   std::optional<std::string> location) {
        return QString::fromStdString(corvand::encode(corvand::PrivilegedResult{path, status, detail, 40, location}));
    }
};

TEST_F(QuarantineTest, AFileChangedSinceTheScanIsNotSent) {
    corvand::PrivilegedRequest request = unitFile();
    // One byte more than the file has is enough to stop the request; path, device, inode and times
    // still match.
    request.size = *request.size + 1;
    EXPECT_EQ(quarantine(request), "The startup item changed after the scan. Scan again before removing it.");
    // A request without a size cannot be checked against the file, so it is treated like a changed
    // one.
    request.size.reset();
    EXPECT_EQ(quarantine(request), "The startup item changed after the scan. Scan again before removing it.");
    EXPECT_TRUE(bus.helper.calls.empty());
}

TEST_F(QuarantineTest, ASuccessKeepsTheWayBack) {
    const corvand::PrivilegedRequest request = unitFile();
    bus.helper.reply = result(request.path, Status::quarantined, "", "/var/lib/Vellumin/Quarantine/1/demo.service");
    EXPECT_EQ(quarantine(request), std::nullopt);
    const std::vector<std::string> expected{"/var/lib/Vellumin/Quarantine/1/demo.service"};
    // The location is needed for a later restore, so it must be in the store's list and also in
    // the preferences, which outlast this store.
    EXPECT_EQ(*store->quarantinedStartupItems, expected);
    EXPECT_EQ(store->preferences().paths("quarantinedStartupItems"), expected);
    // The complete request is sent here, with size and times, unlike junk removal, which sends
    // only path, device and inode.
    EXPECT_EQ(bus.helper.arguments.back().value(0).toString().toStdString(), corvand::encode(request));
    const std::string journal = readText(journals("action-").front());
    // The journal holds the location too, so the way back can be found there as well.
    EXPECT_NE(journal.find("Quarantined at /var/lib/Vellumin/Quarantine/1/demo.service"), std::string::npos);
}

TEST_F(QuarantineTest, OnlyAnAnswerForThisFileCounts) {
    const corvand::PrivilegedRequest request = unitFile();
    // A success needs three things together: the path that was asked for, the status "quarantined"
    // and a location. When one is missing, the helper's detail is shown if it gave one, even for
    // another path, and a general sentence otherwise. Without a location the file could not be
    // restored, so that is no success either.
    const struct {
        const char* name;
        QString reply;
        std::string contains;
    } cases[] = {
        {"refused", result(request.path, Status::refused, "Not a system service.", {}), "Not a system service."},
        {"otherPath", result("/etc/systemd/system/x.service", Status::quarantined, "", "/q/x"),
         "No matching quarantine result was received."},
        {"otherPathWithDetail", result("/x", Status::failed, "Stopping failed.", {}), "Stopping failed."},
        {"noLocation", result(request.path, Status::quarantined, "", {}),
         "No matching quarantine result was received."},
    };
    for (const auto& c : cases) {
        bus.helper.reply = c.reply;
        const std::optional<std::string> outcome = quarantine(request);
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_NE(outcome->find(c.contains), std::string::npos) << c.name << ": " << *outcome;
    }
    // Checked once after the loop: none of the four answers may have added an entry.
    EXPECT_TRUE(store->quarantinedStartupItems->empty());
}

TEST_F(QuarantineTest, RestoringRemovesEveryEntryOfTheLocation) {
    const std::string location = "/var/lib/Vellumin/Quarantine/1/demo.service";
    // The same location is listed twice with another between them, so removing just the first
    // match would leave one behind.
    store->quarantinedStartupItems.set({location, "/var/lib/Vellumin/Quarantine/2/b.service", location});
    // A successful restore is answered with the status "removed" and the file's original path, not
    // its quarantine location. The detail "Restored" selects the application's own sentence; a
    // different detail is shown as it is.
    bus.helper.reply = result("/etc/systemd/system/demo.service", Status::removed, "Restored", {});
    restoreStartupItem(*store, location);
    // Waits for the banner and for the end of the clean-up, since either one alone could be seen
    // before the action has finished.
    ASSERT_TRUE(waitUntil([&] { return store->banner->has_value() && !store->cleanupBusy(); }));
    EXPECT_EQ(*store->quarantinedStartupItems, std::vector<std::string>{"/var/lib/Vellumin/Quarantine/2/b.service"});
    EXPECT_EQ(**store->banner,
              "Restored as it was before. It isn’t running now and starts again when the system next starts it.");
    EXPECT_TRUE(*store->bannerTransient);

    // The file is back but not all of its state: the helper's own words stay on screen.
    const std::string partly = "Restored, but systemd could not reload its units (Connection timed out).";
    store->quarantinedStartupItems.set({location});
    bus.helper.reply = result("/etc/systemd/system/demo.service", Status::removed, partly, {});
    restoreStartupItem(*store, location);
    // The banner of the first restore may still be set, so the wait is for this text and not
    // merely for some banner.
    ASSERT_TRUE(waitUntil([&] { return **store->banner == partly && !store->cleanupBusy(); }));
    EXPECT_FALSE(*store->bannerTransient);
    // The file is back in place, so its entry goes although the restore was only partial.
    EXPECT_TRUE(store->quarantinedStartupItems->empty());
    store->quarantinedStartupItems.set({"/var/lib/Vellumin/Quarantine/2/b.service"});

    bus.helper.reply = result(location, Status::refused, "Nothing is quarantined there.", {});
    restoreStartupItem(*store, "/var/lib/Vellumin/Quarantine/2/b.service");
    ASSERT_TRUE(waitUntil([&] { return !store->cleanupBusy() && (**store->banner).starts_with("Couldn’t"); }));
    EXPECT_EQ(**store->banner, "Couldn’t restore it: Nothing is quarantined there.");
    // A refused restore keeps its entry, so the user can try again.
    EXPECT_EQ(store->quarantinedStartupItems->size(), 1u);
}

// ---- Snapshots

TEST_F(SystemActionsTest, ASnapshotDeletionCountsOnlyWhenExactlyThatNameIsConfirmed) {
    // A name is year, month and day with dashes, then six digits of time: this one is 1 December
    // 2026, 08:00:05.
    const std::string name = "2026-12-01-080005";
    auto results = [](std::vector<corvand::PrivilegedResult> r) { return QString::fromStdString(corvand::encode(r)); };
    const corvand::PrivilegedResult removed{name, Status::removed, "", 0, {}};
    // The first four cases reach the helper and differ in its answer: exactly one result, with
    // this name and the status "removed", counts. Two identical confirmations do not, nor does a
    // name one second later. The last three names are stopped before any call. The Arabic-Indic
    // ones are digits in Unicode, so the check has to accept ASCII digits only.
    const struct {
        const char* name;
        std::string snapshot;
        QString reply;
        std::optional<std::string> outcome;
        bool sent;
    } cases[] = {
        {"confirmed", name, results({removed}), std::nullopt, true},
        {"twoResults", name, results({removed, removed}), "No matching successful snapshot deletion was confirmed.",
         true},
        {"otherName", name, results({{"2026-12-01-080006", Status::removed, "", 0, {}}}),
         "No matching successful snapshot deletion was confirmed.", true},
        {"failed", name, results({{name, Status::failed, "snapper exited with 1", 0, {}}}),
         "No matching successful snapshot deletion was confirmed.", true},
        {"oneDigitMonth",
         "2026-1-01-080005",
         {},
         "The snapshot helper is unavailable or the snapshot date is invalid.",
         false},
        {"lettersAfter", name + "x", {}, "The snapshot helper is unavailable or the snapshot date is invalid.", false},
        {"arabicIndicDigits",
         "٢٠٢٦-١٢-٠١-٠٨٠٠٠٥",
         {},
         "The snapshot helper is unavailable or the snapshot date is invalid.",
         false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, because `sent` is judged by whether any call was recorded during
        // it.
        bus.helper.calls.clear();
        bus.helper.reply = c.reply;
        std::optional<std::optional<std::string>> outcome;
        deleteSnapshotWithHelper(*store, c.snapshot, [&](std::optional<std::string> o) { outcome = std::move(o); });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); })) << c.name;
        EXPECT_EQ(*outcome, c.outcome) << c.name;
        EXPECT_EQ(!bus.helper.calls.empty(), c.sent) << c.name;
    }
    // The argument list is not cleared in the loop, and the last three cases send nothing, so the
    // last entry belongs to the "failed" case. The name travels as a list of strings, not as an
    // encoded record.
    EXPECT_EQ(bus.helper.arguments.back().value(0).toStringList(), QStringList{QString::fromStdString(name)});

    // A known problem with the helper blocks the deletion even for a valid name, with the same
    // sentence as an invalid one.
    store->helperConnectionIssue.set(std::string(HelperTexts::needsUpdate));
    bus.helper.calls.clear();
    std::optional<std::optional<std::string>> outcome;
    deleteSnapshotWithHelper(*store, name, [&](std::optional<std::string> o) { outcome = std::move(o); });
    // Read without waiting: this refusal is given before deleteSnapshotWithHelper returns.
    EXPECT_EQ(*outcome, "The snapshot helper is unavailable or the snapshot date is invalid.");
    EXPECT_TRUE(bus.helper.calls.empty());
}

// ---- Local snapshot deletion

class SnapshotDeletionTest : public SystemActionsTest {
protected:
    // The alert presenter and the volume list are replaced before the base SetUp makes the store.
    // The responder comes after it, since no deletion is requested until a test runs one.
    void SetUp() override {
        // Takes the place of the dialog: notes the text, deletes the alert, which it owns, and
        // answers at once. `answer` is read at each call, so a test can change it between runs.
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString());
            delete alert;
            done(answer);
        };
        volumeList = {volume(1000)};
        SystemActionsTest::SetUp();
        // Confirms every name it is sent, except `failing`; the free space of "/" grows by 500 per deletion.
        bus.helper.respond = [this](const QDBusMessage& message) {
            const std::string name = message.arguments().value(0).toStringList().value(0).toStdString();
            // Changed before the reply goes out, so a measurement taken after the answer already
            // sees the growth. It happens for a failed deletion too.
            volumeList = {volume(volumeList.front().physicalFree + 500)};
            const Status status = name == failing ? Status::failed : Status::removed;
            return QString::fromStdString(corvand::encode(std::vector<corvand::PrivilegedResult>{
                {name, status, status == Status::failed ? "snapper exited with 1" : "", 0, std::nullopt}}));
        };
    }
    // Both free-space figures get the same value, so the result does not depend on which of them
    // is used.
    static VolumeInfo volume(int64_t free) {
        VolumeInfo v;
        v.path = "/";
        v.total = 100000;
        v.free = free;
        v.physicalFree = free;
        return v;
    }
    // Runs a deletion to its end and returns the names listed afterwards (none when nothing was listed).
    std::optional<std::vector<std::string>> run(std::vector<std::string> names) {
        std::optional<std::vector<std::string>> relisted;
        // Collects the banners because a later one replaces an earlier one in the store. Every run
        // adds another connection, so after a second run in the same test each banner would be
        // recorded twice; `banners` is to be read after a single run.
        QObject::connect(store.get(), &StoreAnnouncer::changed, store.get(), [this](StoreField f) {
            if (f == StoreField::banner && store->banner->has_value())
                banners.push_back(**store->banner);
        });
        // The last argument supplies the list read after the deletion. Its one name is not among
        // those deleted, so finding it in the result shows that the list was read anew.
        deleteLocalSnapshots(
            *store, std::move(names), [&](std::vector<std::string> n) { relisted = std::move(n); },
            [] { return std::vector<std::string>{"2026-12-03-000000"}; });
        // A run that was declined or refused is not busy, so this returns at once.
        waitUntil([&] { return !store->cleanupBusy(); });
        // Lets announcements and callbacks that are still queued arrive. The callback writes to a
        // local variable, so it has to run before this function returns.
        spin(50ms);
        return relisted;
    }
    // Compares the start of the recorded text, because arguments may follow the method name.
    // Version probes are not counted.
    size_t deletions() const {
        return size_t(std::count_if(bus.helper.calls.begin(), bus.helper.calls.end(),
                                    [](const QString& c) { return c.startsWith("DeleteLocalSnapshots"); }));
    }
    int answer = DialogResponse::firstButton;
    std::vector<std::string> alerts;
    std::string failing;
    // Every banner posted, in order (an unconfirmed deletion's record is announced by the recovery banner after it).
    std::vector<std::string> banners;
};

const std::vector<std::string> kThree{"2026-12-01-080005", "2026-12-02-080005", "2026-12-03-080005"};

TEST_F(SnapshotDeletionTest, DeletesEachInItsOwnJournalAndSaysWhatWasMeasured) {
    EXPECT_EQ(run(kThree), std::vector<std::string>{"2026-12-03-000000"});
    EXPECT_EQ(alerts, std::vector<std::string>{"Delete 3 local snapshots?"});
    EXPECT_EQ(deletions(), 3u);
    EXPECT_EQ(journals("action-").size(), 3u);
    // Free space goes from 1000 to 2500, three deletions of 500 each, and the difference of 1500
    // is what the banner reports.
    EXPECT_EQ(**store->banner, "Confirmed deletion of 3 local snapshots. Free space grew by " +
                                   corvand::formatBytes(1500) + " meanwhile.");
    EXPECT_TRUE(*store->bannerTransient);
}

TEST_F(SnapshotDeletionTest, StopsAtTheFirstFailureAndKeepsTheLineOnScreen) {
    failing = kThree[0];
    // The list is read again after a failure as well, since earlier deletions of the same run may
    // have succeeded.
    EXPECT_TRUE(run(kThree).has_value());
    // The first of three fails, so the other two are not requested.
    EXPECT_EQ(deletions(), 1u);
    ASSERT_FALSE(banners.empty());
    // The first banner is the run's own line; the store may show another one by now.
    const std::string line = banners.front();
    EXPECT_TRUE(line.starts_with("Confirmed deletion of 0 local snapshots.")) << line;
    EXPECT_NE(line.find("No matching successful snapshot deletion was confirmed."), std::string::npos) << line;
    EXPECT_FALSE(*store->bannerTransient);
}

TEST_F(SnapshotDeletionTest, OneSnapshotIsSingularAndNoGrowthIsNotClaimed) {
    // Replaces the fixture's responder with one that leaves the volume list alone. The free space
    // then stays at 1000 and the sentence about growth is left out.
    bus.helper.respond = [](const QDBusMessage& message) {
        const std::string name = message.arguments().value(0).toStringList().value(0).toStdString();
        return QString::fromStdString(
            corvand::encode(std::vector<corvand::PrivilegedResult>{{name, Status::removed, "", 0, std::nullopt}}));
    };
    run({kThree[0]});
    EXPECT_EQ(alerts, std::vector<std::string>{"Delete 1 local snapshot?"});
    EXPECT_EQ(**store->banner, "Confirmed deletion of 1 local snapshot.");
}

TEST_F(SnapshotDeletionTest, AnInvalidNameOrACancelChangesNothing) {
    // One badly formed name rejects the whole list, the valid name included, and does so before
    // the user is asked.
    EXPECT_FALSE(run({kThree[0], "2026-12-1-080005"}).has_value());
    EXPECT_TRUE(alerts.empty());
    answer = DialogResponse::secondButton;
    EXPECT_FALSE(run(kThree).has_value());
    // The single alert comes from the second run, where the user was asked and cancelled.
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(deletions(), 0u);
    EXPECT_FALSE(store->cleanupBusy());
}

// ---- The real helper's service

// The application's side against the helper's own service (its catalog in a temporary folder, every authorisation
// allowed, a systemd with no unit loaded), started on the private bus under the helper's real name: the wire records,
// method names and signatures of both sides meet here.
class RealHelperTest : public StoreTest {
protected:
    // The folders come first, then beforeHelper, then the process, and the store last, once the
    // helper's name is on the bus. A store made earlier could look for a helper that is not there
    // yet.
    void SetUp() override {
        StoreTest::SetUp();
        if (!bus.ready())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(bus.serveSystemd());
        bus.manager.states[helperUnitName()] = "enabled";
        fs::permissions(folder, fs::perms(0755));
        root = (folder / "root").string();
        for (const char* sub : {"cache", "crash", "coredump", "log", "system", "autostart", "dpkg"})
            fs::create_directories(folder / "root" / sub);
        beforeHelper();
        std::vector<std::string> argv{VELLUMIN_TEST_HELPER, "--service", "com.ferolt.corvand.helper", "--address",
                                      bus.address(), "--root", root, "--authoriser", "allow"};
        // Appended last, so a derived fixture must fill helperOptions by the time beforeHelper
        // returns; later changes do not reach the running process.
        argv.insert(argv.end(), helperOptions.begin(), helperOptions.end());
        helper = std::make_unique<corvand::testing::Process>(argv, (folder / "helper.log").string());
        ASSERT_TRUE(corvand::testing::BusClient(bus.address()).waitForName("com.ferolt.corvand.helper", kHangLimit));
        helperEndpoint = bus.endpoint();
        makeStore();
        ASSERT_TRUE(waitUntil([&] { return *store->helperStatus == HelperStatus::enabled; }));
        // The refresh clears the check's flag, the check sets it and its result clears it again.
        const int before = announcements[StoreField::helperChecking];
        // Waiting for the flag to be false would end too early, as it is also false before the
        // check starts. Counting three announcements waits for the check's result.
        store->refreshHelperStatus();
        ASSERT_TRUE(waitUntil([&] { return announcements[StoreField::helperChecking] == before + 3; }));
        ASSERT_TRUE(store->helperEnabled()) << store->helperStatusDescription();
    }
    // Declared before `helper`, so the process object is destroyed first, while the bus it is
    // connected to still exists.
    FakeHelperBus bus;
    std::string root;
    // Runs once the test's folders exist, before the helper starts with `helperOptions` added to its own.
    virtual void beforeHelper() {}
    std::vector<std::string> helperOptions;
    std::unique_ptr<corvand::testing::Process> helper;
};

TEST_F(RealHelperTest, ListsRemovesQuarantinesAndRestores) {
    const fs::path cache = fs::path(root) / "cache" / "com.example.app";
    std::ofstream(cache) << std::string(20000, 'x');
    std::optional<std::vector<corvand::SystemItem>> items;
    fetchSystemJunk(*store, [&](std::vector<corvand::SystemItem> i) { items = std::move(i); });
    ASSERT_TRUE(waitUntil([&] { return items.has_value(); }));
    // The helper's other folders are empty, so this file must be the one item found.
    ASSERT_EQ(items->size(), 1u) << store->banner->value_or("");
    const corvand::SystemItem item = items->front();
    EXPECT_EQ(item.path, cache.string());

    std::optional<SystemJunkRemoval> removal;
    // Built from the item just listed: device and inode tie the removal to the file that was
    // found, not just to its path.
    removeSystemJunk(*store, {{item.path, item.device, item.inode}}, [&](SystemJunkRemoval r) { removal = r; });
    ASSERT_TRUE(waitUntil([&] { return removal.has_value(); }));
    EXPECT_EQ(removal->cleaned, std::vector<std::string>{cache.string()});
    EXPECT_TRUE(removal->failures.empty());
    EXPECT_FALSE(fs::exists(cache));

    const fs::path unit = fs::path(root) / "system" / "vendor.service";
    std::ofstream(unit) << "[Service]\nExecStart=/usr/bin/true\n";
    struct stat s {};
    // Describes the unit as it is on disk now; both the application and the helper compare against
    // the real file in this test.
    ASSERT_EQ(lstat(unit.c_str(), &s), 0);
    auto seconds = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
    const corvand::PrivilegedRequest request{unit.string(),      uint64_t(s.st_dev), uint64_t(s.st_ino),
                                             int64_t(s.st_size), seconds(s.st_mtim), seconds(s.st_ctim)};
    std::optional<std::optional<std::string>> quarantined;
    quarantineSystemStartupItem(*store, request, [&](std::optional<std::string> o) { quarantined = o; });
    ASSERT_TRUE(waitUntil([&] { return quarantined.has_value(); }));
    EXPECT_EQ(*quarantined, std::nullopt);
    ASSERT_EQ(store->quarantinedStartupItems->size(), 1u);
    EXPECT_FALSE(fs::exists(unit));

    restoreStartupItem(*store, store->quarantinedStartupItems->front());
    // The list empties when the restore is confirmed, but the action is over only once the store
    // is no longer busy.
    ASSERT_TRUE(waitUntil([&] { return store->quarantinedStartupItems->empty() && !store->cleanupBusy(); }))
        << store->banner->value_or("");
    EXPECT_TRUE(fs::exists(unit));
}

// The junk flows against the real helper: a junk scan lists the helper's system cache, and a confirmed clean-up
// removes it through the helper under a "system-" journal.
class RealHelperJunkTest : public RealHelperTest {
protected:
    void SetUp() override {
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
        // Nothing of this machine's own home or Trash is scanned.
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        // Set before the base SetUp, so that the store and the helper process start with these
        // folders.
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        fs::create_directories(folder / "home");
        RealHelperTest::SetUp();
    }
    // The variables belong to the whole process, so they are removed again for the tests that
    // follow, and only after the base class has finished its own clean-up.
    void TearDown() override {
        RealHelperTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
};

TEST_F(RealHelperJunkTest, AJunkScanListsAndACleanupRemovesSystemJunk) {
    const fs::path cache = fs::path(root) / "cache" / "com.example.app";
    std::ofstream(cache) << std::string(40000, 'x');
    store->scanJunk();
    // Not being busy is also true before a scan begins, so a result is required as well.
    ASSERT_TRUE(waitUntil([&] { return !*store->junkBusy && store->junk->has_value(); }));
    const std::vector<corvand::JunkItem> items = (*store->junk)->items();
    const auto listed =
        std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.path == cache.string(); });
    ASSERT_NE(listed, items.end()) << store->banner->value_or("");
    EXPECT_EQ(listed->category, "system-caches");
    // System junk is selected by the scan itself, which is why cleanJunk below needs no selection
    // made by the test.
    EXPECT_EQ(*store->junkSelection, std::set<std::string>{cache.string()});

    store->cleanJunk();
    ASSERT_TRUE(waitUntil([&] { return !*store->junkCleaning && !store->cleanupBusy(); }));
    EXPECT_FALSE(fs::exists(cache));
    const auto systemJournals =
        std::count_if(fs::recursive_directory_iterator(folder / "support"), fs::recursive_directory_iterator(),
                      [](const auto& e) { return e.path().filename().string().starts_with("system-"); });
    // The clean-up of this one item must leave one journal, and no progress log beside it, since
    // that would match the prefix too.
    EXPECT_EQ(systemJournals, 1);
    EXPECT_TRUE(store->junkSelection->empty());
    EXPECT_TRUE(store->banner->value_or("").starts_with("Freed ")) << store->banner->value_or("");
}

// The helper's own service run with a call limit it cannot meet, and a snapper that lists for root only: the
// application shows the snapshots the user may not list, and the system scan as partial.
class RealHelperLimitsTest : public RealHelperTest {
protected:
    // The options are changed before the base SetUp makes the store. The user's own snapper then
    // fails with exit code 1, which leaves the helper as the source of the names.
    void SetUp() override {
        configure = [](AppStore::Options& options) {
            SnapshotTools tools;
            tools.snapper.run = [](const std::vector<std::string>&, const corvand::ChildOptions&) {
                return corvand::ChildOutcome{corvand::ChildOutcome::Kind::exited, 1, "No permissions.\n"};
            };
            options.snapshotTools = tools;
        };
        RealHelperTest::SetUp();
    }
    void beforeHelper() override {
        const fs::path snapper = folder / "snapper";
        std::ofstream(snapper) << "#!/bin/sh\nif [ \"$4\" = list ]; then echo number,date; echo 0,; "
                                  "echo 7,2026-12-15 08:12:52; echo 8,2026-12-16 09:00:00; exit 0; fi\nexit 1\n";
        fs::permissions(snapper, fs::perms(0755));
        // A limit of 0 ms has run out as soon as a scan starts. Listing snapshots still has to
        // work under it.
        helperOptions = {"--snapper", snapper.string(), "--call-limit-ms", "0"};
    }
};

TEST_F(RealHelperLimitsTest, SnapshotsComeFromTheHelperAndAStoppedScanIsPartial) {
    std::optional<std::vector<std::string>> names;
    listLocalSnapshots(*store, [&](std::vector<std::string> n) { names = std::move(n); });
    ASSERT_TRUE(waitUntil([&] { return names.has_value(); }));
    // The date and time become a name by dropping the colons and joining with a dash: "2026-12-15
    // 08:12:52" gives "2026-12-15-081252". Row 0 has no date and so gives no name.
    EXPECT_EQ(names, (std::vector<std::string>{"2026-12-15-081252", "2026-12-16-090000"}));

    // The same kind of file is listed when the helper runs without this limit, so the empty result
    // below comes from the stopped scan and not from an empty folder.
    std::ofstream(fs::path(root) / "cache" / "com.example.app") << std::string(20000, 'x');
    std::optional<std::vector<corvand::SystemItem>> items;
    fetchSystemJunk(*store, [&](std::vector<corvand::SystemItem> i) { items = std::move(i); });
    ASSERT_TRUE(waitUntil([&] { return items.has_value(); }));
    EXPECT_TRUE(items->empty());
    EXPECT_EQ(store->banner->value_or(""),
              "The system helper stopped its scan at its time limit. System items are partial.");
    EXPECT_FALSE(*store->bannerTransient);
    // A partial scan is still a valid answer: it is explained in the banner but is not recorded as
    // a problem with the helper's connection.
    EXPECT_FALSE(store->helperConnectionIssue->has_value());
}

} // namespace
