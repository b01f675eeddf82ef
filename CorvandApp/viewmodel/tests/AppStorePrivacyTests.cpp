// The store's browser privacy actions over a temporary home with fake Chrome and Firefox profiles, a temporary home
// Trash and an injected list of running applications.

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QMessageBox>

#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;
using corvand::PrivacyItem;

namespace {

// Fixture for the store's privacy actions. Chrome's "Default" profile and Firefox's "x.default"
// live under the temporary folder, and alerts are answered at once inside the presenter. A test
// picks the answer through `answer` and can change files or running applications in the middle of
// the alert through `duringAlert`.
class PrivacyStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The last argument overwrites an existing value, so a developer's own setting can't leak
        // in. trashed() looks under the data home set here, and the Chrome profile under the
        // config home.
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        chrome = folder / "config/google-chrome"; // Chromium browsers keep their data in the config home
        firefox = folder / "home/.mozilla/firefox";
        // Links the folder name "Default" to the display name "Person 1", which the tests expect
        // in the item's profile and in the alert text.
        write(chrome / "Local State", R"({"profile":{"info_cache":{"Default":{"name":"Person 1"}}}})");
        // History, its -wal log and Visited Links belong to the browsing item; Cookies and its
        // -journal belong to the cookies item.
        for (const char* name : {"History", "History-wal", "Visited Links", "Cookies", "Cookies-journal"})
            write(chrome / "Default" / name);
        // IsRelative=1 makes Path count from the folder of profiles.ini, so the profile is
        // firefox/x.default. Name is what the alert shows in brackets.
        write(firefox / "profiles.ini", "[Profile0]\nName=default-release\nIsRelative=1\nPath=x.default\n");
        write(firefox / "x.default/cookies.sqlite");
        write(firefox / "x.default/places.sqlite"); // history and bookmarks together: never listed
        // Takes ownership of the alert and deletes it once its texts are copied. duringAlert runs
        // before done, so its change lands after the alert was built but before the store learns
        // the answer.
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString() + "\n" + alert->informativeText().toStdString());
            delete alert;
            if (duringAlert) duringAlert();
            done(answer);
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        // The environment belongs to the whole process, so values pointing into this test's folder
        // must not reach the next test.
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    // Creates missing parent folders and replaces the contents of an existing file.
    static void write(const fs::path& path, const std::string& text = "data") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Builds an id as browser, profile path and kind joined by "|". It has to equal
    // PrivacyItem::id() exactly, since selections and listings are compared as strings.
    std::string chromeId(const char* kind) const {
        return "Google Chrome|" + (chrome / "Default").string() + "|" + kind;
    }
    std::string firefoxId() const { return "Firefox|" + (firefox / "x.default").string() + "|Cookies & site data"; }
    // Looks up by bare file name, so it suits only names that occur once among the trashed files.
    fs::path trashed(const std::string& name) const { return folder / "data/Trash/files" / name; }

    // A store that has listed the items once.
    AppStore& loadedStore() {
        // The store is built here, so tests that replace the journal writer or the scanner do so
        // before calling this.
        AppStore& s = makeStore();
        s.navigate(Workspace::privacy);
        // The list is an optional that stays empty until the first load is published, which tells
        // "not loaded yet" from "nothing found".
        EXPECT_TRUE(waitUntil([&] { return s.privacyItems->has_value(); }));
        return s;
    }
    // Dereferences the property and then the optional, so a list must already be loaded. Listing
    // order is kept, and the tests compare it.
    std::vector<std::string> ids(const AppStore& s) const {
        std::vector<std::string> out;
        for (const PrivacyItem& item : **s.privacyItems) out.push_back(item.id());
        return out;
    }
    bool journalWritten() const {
        // The recursive iterator throws on a missing folder, and a missing folder simply means
        // that no journal was written.
        if (!fs::exists(folder / "support")) return false;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "support"))
            if (entry.path().filename().string().rfind("trash-", 0) == 0) return true;
        return false;
    }

    fs::path chrome, firefox;
    std::vector<std::string> alerts;
    // The first button confirms the clearing; the second is Cancel.
    int answer = DialogResponse::firstButton;
    std::function<void()> duringAlert;
};

TEST_F(PrivacyStoreTest, ShowingTheWorkspaceListsItemsAndKeepsOnlySurvivingSelections) {
    AppStore& s = loadedStore();
    EXPECT_EQ(ids(s), (std::vector<std::string>{chromeId("Browsing & download history"), chromeId("Cookies & site data"), firefoxId()}));
    EXPECT_EQ((**s.privacyItems)[0].profile, "Person 1");

    // One selection whose profile is about to vanish, one that survives and one that was never
    // listed. Only the middle one may remain after the next load.
    s.privacySelection.set({firefoxId(), chromeId("Cookies & site data"), "Arc|/nowhere|Cookies & site data"});
    fs::remove_all(firefox / "x.default");
    s.navigate(Workspace::overview);
    s.navigate(Workspace::privacy); // every visit lists again
    // The old list of three is still there while the new load runs, so has_value() would pass too
    // early; the size tells the lists apart.
    ASSERT_TRUE(waitUntil([&] { return (*s.privacyItems)->size() == 2; }));
    EXPECT_EQ(*s.privacySelection, std::set<std::string>{chromeId("Cookies & site data")});
}

TEST_F(PrivacyStoreTest, ClearingMovesDatabasesWithTheirSiblingsToTheTrash) {
    AppStore& s = loadedStore();
    s.privacySelection.set({chromeId("Browsing & download history"), chromeId("Cookies & site data")});
    s.clearPrivacyItems();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.banner->has_value(); }));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Clear 2 items?\n"
                         "• Google Chrome (Person 1): browsing & download history\n"
                         "• Google Chrome (Person 1): cookies & site data\n\n"
                         "Clearing cookies signs you out of websites.\n\n"
                         "Bookmarks, passwords and autofill aren’t affected. The files move to the Trash.");
    EXPECT_EQ(*s.banner, std::string("Cleared. The files are in the Trash if you need them back."));
    EXPECT_TRUE(*s.bannerTransient);
    for (const char* name : {"History", "History-wal", "Visited Links", "Cookies", "Cookies-journal"}) {
        EXPECT_FALSE(fs::exists(chrome / "Default" / name)) << name;
        EXPECT_TRUE(fs::exists(trashed(name))) << name;
    }
    // Local State lies outside the profile folder and Firefox wasn't selected, so both must stay.
    EXPECT_TRUE(fs::exists(chrome / "Local State"));
    EXPECT_TRUE(fs::exists(firefox / "x.default/cookies.sqlite"));
    EXPECT_TRUE(journalWritten());
    EXPECT_TRUE(s.privacySelection->empty());
    // The new listing arrives separately from the end of the cleanup and needs its own wait.
    ASSERT_TRUE(waitUntil([&] { return (*s.privacyItems)->size() == 1; })) << "listed again after clearing";
    EXPECT_EQ(ids(s), std::vector<std::string>{firefoxId()});
}

TEST_F(PrivacyStoreTest, ConfirmationTexts) {
    struct Case {
        std::vector<std::string> selected;
        std::string alert;
    };
    // The sentence about signing out belongs to cookies, so the history case must lack it.
    const std::vector<Case> cases = {
        {{chromeId("Browsing & download history")},
         "Clear 1 item?\n• Google Chrome (Person 1): browsing & download history\n\n"
         "Bookmarks, passwords and autofill aren’t affected. The files move to the Trash."},
        {{firefoxId()},
         "Clear 1 item?\n• Firefox (default-release): cookies & site data\n\n"
         "Clearing cookies signs you out of websites.\n\n"
         "Bookmarks, passwords and autofill aren’t affected. The files move to the Trash."},
    };
    AppStore& s = loadedStore();
    answer = DialogResponse::secondButton; // Cancel
    for (const Case& c : cases) {
        alerts.clear();
        // Both cases share one store, so the banner and the recorded alerts are reset to keep one
        // case from answering for the other.
        s.banner.set(std::nullopt);
        s.privacySelection.set(std::set<std::string>(c.selected.begin(), c.selected.end()));
        s.clearPrivacyItems();
        // Cancel sets no banner, so the end of the busy state is the only thing to wait for.
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], c.alert);
        // Cancel changes nothing and says nothing.
        EXPECT_FALSE(s.banner->has_value());
        EXPECT_EQ(*s.privacySelection, std::set<std::string>(c.selected.begin(), c.selected.end()));
        EXPECT_TRUE(fs::exists(chrome / "Default/History"));
        EXPECT_TRUE(fs::exists(firefox / "x.default/cookies.sqlite"));
    }
    EXPECT_FALSE(journalWritten());
}

TEST_F(PrivacyStoreTest, RunningBrowsersRefuseBeforeAndAfterTheAlert) {
    AppStore& s = loadedStore();
    s.privacySelection.set({chromeId("Browsing & download history"), firefoxId()});

    // Process names needn't equal the names asked for: "firefox-esr" counts as firefox and
    // "chrome" as google-chrome, while "bash" matches neither.
    runningApplications = {"bash", "firefox-esr", "chrome"};
    EXPECT_TRUE(s.isRunning("firefox"));
    EXPECT_TRUE(s.isRunning("google-chrome"));
    EXPECT_FALSE(s.isRunning("brave-browser"));
    s.clearPrivacyItems();
    // Checked without waiting, because the refusal happens within the call, before any alert.
    // Firefox is named first although Chrome is listed first.
    EXPECT_EQ(*s.banner, std::string("Quit Firefox and Google Chrome first. Browsers rewrite these files while open."));
    EXPECT_FALSE(*s.bannerTransient);
    EXPECT_FALSE(s.cleanupBusy());
    EXPECT_TRUE(alerts.empty());

    // Started while the alert was open (the Flatpak, named by its id).
    runningApplications.clear();
    spin(std::chrono::milliseconds(20)); // the running list is read once per turn of the event loop
    // The list is empty at the first check and filled only inside the alert, so it is the check
    // after confirmation that must refuse.
    duringAlert = [this] { runningApplications = {"org.mozilla.firefox"}; };
    s.clearPrivacyItems();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(*s.banner, std::string("A browser was opened. Quit it and try again."));
    EXPECT_TRUE(fs::exists(chrome / "Default/History"));
    EXPECT_TRUE(fs::exists(firefox / "x.default/cookies.sqlite"));
    // A refused clearing keeps the selection, ready for another try.
    EXPECT_EQ(s.privacySelection->size(), 2u);
    EXPECT_FALSE(journalWritten());
}

TEST_F(PrivacyStoreTest, AChangedDatabaseStaysWithItsSiblingsAndIsCounted) {
    AppStore& s = loadedStore();
    s.privacySelection.set({chromeId("Browsing & download history"), firefoxId()});
    // Appending alters the database after the store has prepared the clearing and before anything
    // moves.
    duringAlert = [this] { std::ofstream(chrome / "Default/History", std::ios::app) << " rewritten"; };
    s.clearPrivacyItems();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.banner->has_value(); }));
    // The two files are History and History-wal. Visited Links is in the same item but is judged
    // separately and still moves, as does the Firefox database.
    EXPECT_EQ(*s.banner,
              std::string("2 files couldn’t be cleared. Make sure the browser is quit and try again."));
    EXPECT_FALSE(*s.bannerTransient);
    EXPECT_TRUE(fs::exists(chrome / "Default/History"));
    EXPECT_TRUE(fs::exists(chrome / "Default/History-wal")) << "the log stays with its database";
    EXPECT_FALSE(fs::exists(chrome / "Default/Visited Links"));
    EXPECT_FALSE(fs::exists(firefox / "x.default/cookies.sqlite"));
    // Unlike a refusal, a clearing that ran resets the selection even when some files stayed
    // behind.
    EXPECT_TRUE(s.privacySelection->empty());
}

TEST_F(PrivacyStoreTest, AFileChangedJustBeforeItsMoveIsCountedToo) {
    // Shared, so that copies of the writer function count together instead of each starting from
    // zero.
    auto writes = std::make_shared<std::atomic<int>>(0);
    const fs::path cookies = firefox / "x.default/cookies.sqlite";
    removalJournalWriter = [writes, cookies](std::string_view bytes, const std::string& path) {
        // The second write marks the first file "attempting"; the engine compares its stamp right after it.
        if (++*writes == 2) std::ofstream(cookies, std::ios::app) << "late write";
        // The record is still really saved; a failure here would stop the clearing before the
        // stamp comparison under test.
        std::ofstream(path, std::ios::trunc) << bytes;
    };
    AppStore& s = loadedStore();
    s.privacySelection.set({firefoxId()});
    s.clearPrivacyItems();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.banner->has_value(); }));
    // The Firefox cookie database has no sibling files here, so only one file is counted.
    EXPECT_EQ(*s.banner, std::string("1 files couldn’t be cleared. Make sure the browser is quit and try again."));
    EXPECT_TRUE(fs::exists(cookies));
    EXPECT_TRUE(s.privacySelection->empty());
}

TEST_F(PrivacyStoreTest, WithoutItsRecordNothingMoves) {
    removalJournalWriter = [](std::string_view, const std::string&) {
        // Fails the very first write as a full disk would, before any file has been moved.
        throw std::system_error(ENOSPC, std::generic_category());
    };
    AppStore& s = loadedStore();
    s.privacySelection.set({chromeId("Browsing & download history")});
    s.clearPrivacyItems();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.banner->has_value(); }));
    EXPECT_EQ(*s.banner,
              std::string("Clearing didn’t start because its record couldn’t be saved. Nothing was changed."));
    EXPECT_FALSE(*s.bannerTransient);
    EXPECT_TRUE(fs::exists(chrome / "Default/History"));
    EXPECT_TRUE(fs::exists(chrome / "Default/History-wal"));
    // Nothing was cleared, so the selection is kept.
    EXPECT_EQ(*s.privacySelection, std::set<std::string>{chromeId("Browsing & download history")});
}

TEST_F(PrivacyStoreTest, NothingHappensWithoutASelectionOrWhileAnotherActionRuns) {
    AppStore& s = loadedStore();
    // First guard: the selection is still empty, so no alert may appear.
    s.clearPrivacyItems();
    s.privacySelection.set({chromeId("Browsing & download history")});
    // Second guard: holding the token makes the store busy, so a valid selection must be ignored
    // too.
    const auto token = s.beginCleanup();
    ASSERT_TRUE(token);
    s.clearPrivacyItems();
    // There is no event to wait for when nothing should happen, so queued work gets a short while
    // to show itself.
    spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(s.banner->has_value());
    // The ignored call must neither replace nor end the cleanup that was already running.
    EXPECT_EQ(*s.activeCleanup, token);
    EXPECT_TRUE(fs::exists(chrome / "Default/History"));
    s.endCleanup(*token);
}

// A scanner whose calls after the first wait for the test before they return what they read.
struct HeldScans {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> calls{0};
    std::atomic<int> waiting{0};

    std::vector<PrivacyItem> scan(const corvand::PlaceTable& places, bool hold) {
        // Reads before waiting, so a held call returns a snapshot that has gone stale by the time
        // it is released.
        std::vector<PrivacyItem> items = corvand::PrivacyScanner::scan(places);
        if (hold) {
            // Raised only after the read, so a test that sees 1 knows the old items are already in
            // hand.
            ++waiting;
            std::unique_lock lock(mutex);
            // The predicate covers a release that comes before the wait starts, and the limit
            // keeps a failed test from blocking this thread forever.
            released.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
        }
        return items;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

TEST_F(PrivacyStoreTest, AnOlderLoadNeverPublishesOverANewerOneOrAClearing) {
    auto held = std::make_shared<HeldScans>();
    configure = [held](AppStore::Options& options) {
        // The second load (the one the test starts by hand) is held after it has read the folders.
        options.privacyScanner = [held](const corvand::PlaceTable& places, std::vector<std::string>*) {
            // Call 1 is the load from navigating, call 2 the one started by hand and held, and
            // call 3 the listing after the clearing, which passes freely.
            return held->scan(places, ++held->calls == 2);
        };
    };
    AppStore& s = loadedStore();
    s.loadPrivacyItems(); // reads all three items, then waits
    ASSERT_TRUE(waitUntil([&] { return held->waiting == 1; }));

    s.privacySelection.set({chromeId("Browsing & download history"), chromeId("Cookies & site data")});
    s.clearPrivacyItems();
    // Requiring the third call shows that the single remaining item comes from the newer scan
    // while the second is still held.
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && held->calls == 3 && (*s.privacyItems)->size() == 1; }));
    EXPECT_EQ(*s.banner, std::string("Cleared. The files are in the Trash if you need them back."));

    held->release(); // the old load arrives last, with the cleared profile in it
    // Gives the late result time to arrive; if it were published, the list would be back to three
    // items.
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(ids(s), std::vector<std::string>{firefoxId()}) << "the cleared profile came back";
}

} // namespace
