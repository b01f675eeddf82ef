// The store's junk scan, selection and clean-up over a temporary home, with alerts answered by the test and the
// running applications injected; and the developer candidates published after a disk scan.

#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QThreadPool>

#include "cleanup/JournalFolder.h"
#include "common/Format.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'j');
}

class JunkStoreTest : public StoreTest {
protected:
    fs::path home;
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        home = folder / "home";
        writeFile(home / ".cache/org.plain/blob", 20'000);
        writeFile(home / ".cache/app.busy/blob", 30'000);
        writeFile(home / "Downloads/tool.deb", 40'000);
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString() + "|" + alert->informativeText().toStdString());
            delete alert;
            done(answer);
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    std::string at(const std::string& relative) const { return (home / relative).string(); }
    bool scanned(AppStore& s) {
        s.scanJunk();
        return waitUntil([&] { return !*s.junkBusy; });
    }
    bool cleaned(AppStore& s) {
        s.cleanJunk();
        return waitUntil([&] { return !*s.junkCleaning && !s.cleanupBusy(); });
    }
    const corvand::JunkItem* item(AppStore& s, const std::string& relative) {
        if (!*s.junk)
            return nullptr;
        for (const auto& group : (*s.junk)->groups)
            for (const auto& one : group.items)
                if (one.path == at(relative))
                    return &one;
        return nullptr;
    }
    std::vector<std::string> journals() const {
        std::vector<std::string> names;
        if (fs::exists(folder / "support"))
            for (const auto& entry : fs::recursive_directory_iterator(folder / "support"))
                if (entry.path().filename().string().rfind("junk-", 0) == 0)
                    names.push_back(entry.path().filename().string());
        return names;
    }
    std::vector<std::string> alerts;
    int answer = DialogResponse::firstButton;
};

} // namespace

TEST_F(JunkStoreTest, SelectionStartsFromDefaultsAndSurvivesRescans) {
    runningApplications = {"app.busy"};
    AppStore& s = makeStore();
    ASSERT_TRUE(scanned(s));
    ASSERT_TRUE(*s.junk);
    EXPECT_EQ(*s.junkSelection, (std::set<std::string>{at(".cache/org.plain")})); // in use and installers: not
    ASSERT_NE(item(s, ".cache/app.busy"), nullptr);
    EXPECT_TRUE(item(s, ".cache/app.busy")->inUse);

    // The user's choices stay; an item whose application started since comes back deselected; new items default.
    s.toggleJunk(*item(s, "Downloads/tool.deb"));
    s.toggleJunk(*item(s, ".cache/app.busy"));
    writeFile(home / ".cache/org.newer/blob", 5'000);
    writeFile(home / ".cache/org.started/blob", 5'000);
    ASSERT_TRUE(scanned(s));
    s.toggleJunk(*item(s, ".cache/org.plain")); // deselected by the user
    runningApplications = {"app.busy", "org.started"};
    QCoreApplication::processEvents(); // the running list is read once per event-loop turn
    ASSERT_TRUE(scanned(s));
    EXPECT_EQ(*s.junkSelection, (std::set<std::string>{at(".cache/app.busy"), at(".cache/org.newer"),
                                                        at("Downloads/tool.deb")}));
    EXPECT_EQ(s.selectedJunkBytes(), item(s, ".cache/app.busy")->bytes + item(s, ".cache/org.newer")->bytes +
                                         item(s, "Downloads/tool.deb")->bytes);
}

// XDG_CACHE_HOME set to the home (a slip in a login profile): the default cache home is used, the user's folders
// are never listed, and the banner says so once, at the first junk scan.
TEST_F(JunkStoreTest, ACacheHomeThatIsTheHomeIsPassedOverAndToldOnce) {
    writeFile(home / "Projects/site/index.html", 20'000);
    writeFile(home / "notes.txt", 20'000);
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
    AppStore& s = makeStore();
    unsetenv("XDG_CACHE_HOME");
    EXPECT_FALSE(*s.banner); // nothing at start: the settings and the support folder are where they belong
    ASSERT_TRUE(scanned(s));
    const std::string told = "XDG_CACHE_HOME is set to " + home.string() +
                             ", which is your home folder, so Vellumin ignores it and uses the default folder, "
                             "~/.cache.";
    EXPECT_EQ(*s.banner, told);
    EXPECT_NE(item(s, ".cache/org.plain"), nullptr);
    EXPECT_EQ(item(s, "Projects"), nullptr);
    EXPECT_EQ(item(s, "notes.txt"), nullptr);
    EXPECT_EQ(item(s, "Downloads"), nullptr);
    s.banner.set(std::nullopt); // dismissed
    ASSERT_TRUE(scanned(s));
    s.scanLargeFiles(1);
    ASSERT_TRUE(waitUntil([&] { return !*s.largeBusy; }));
    EXPECT_FALSE(*s.banner);
}

// Every file below `root` with its kind, size and a checksum of its bytes (a link with where it leads).
std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string relative = fs::relative(path, root).string();
        if (it->is_symlink()) {
            out[relative] = "link " + fs::read_symlink(path).string();
        } else if (it->is_directory()) {
            out[relative] = "folder";
        } else {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(in), {});
            out[relative] = std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return out;
}

// XDG_CACHE_HOME naming a folder that holds more than caches (a slip in a login profile): Smart Scan lists only the
// real caches of the default folder, Clean deletes only those, and one banner says which folder is used and why. Each
// environment is tried on a fresh home of settings, programs, data, state and caches, checksummed before and after.
TEST_F(JunkStoreTest, ACacheHomeHoldingOtherBaseFoldersIsPassedOverAndOnlyRealCachesAreCleaned) {
    struct Environment {
        const char* value; // below the home
        std::string banner;
        std::vector<std::string> deleted; // what Clean deletes, below the home
    };
    const std::string named = "XDG_CACHE_HOME is set to " + home.string();
    const std::string defaultUsed = ", so Vellumin ignores it and uses the default folder, ~/.cache.";
    const std::vector<std::string> caches{".cache/app.busy", ".cache/org.plain"};
    const std::vector<std::string> cachesAndLogs{".cache/app.busy", ".cache/org.plain", ".local/state/editor/log"};
    const Environment environments[] = {
        {".config", named + "/.config, which is your settings folder ~/.config" + defaultUsed, cachesAndLogs},
        {".config/", named + "/.config/, which is your settings folder ~/.config" + defaultUsed, cachesAndLogs},
        {".local/share", named + "/.local/share, which is your data folder ~/.local/share" + defaultUsed,
         cachesAndLogs},
        // ~/.local holds the state home too: its logs lie in the folder other programs now take for caches.
        {".local",
         named + "/.local, which holds your data folder ~/.local/share" + defaultUsed +
             " The default folder of XDG_STATE_HOME, ~/.local/state, lies inside your cache folder ~/.local, so "
             "Vellumin cleans nothing there.",
         caches},
        {"", named + ", which is your home folder" + defaultUsed, cachesAndLogs},
    };
    for (const Environment& environment : environments) {
        SCOPED_TRACE(environment.value);
        store.reset();
        fs::remove_all(home);
        fs::remove_all(folder / "support");
        writeFile(home / ".cache/org.plain/blob", 20'000);
        writeFile(home / ".cache/app.busy/blob", 30'000);
        writeFile(home / ".config/editor/settings.json", 3'000);
        writeFile(home / ".config/editor/state.db", 9'000);
        writeFile(home / ".config/chat/Cache/blob", 4'000);
        writeFile(home / ".local/bin/tool", 8'000);
        writeFile(home / ".local/share/app/library.db", 7'000);
        writeFile(home / ".local/state/editor/history", 2'000);
        writeFile(home / ".local/state/editor/log", 2'000);
        writeFile(home / "Documents/report.odt", 5'000);
        const auto before = listing(home);
        const std::string value = *environment.value ? home.string() + "/" + environment.value : home.string();
        setenv("XDG_CACHE_HOME", value.c_str(), 1);
        AppStore& s = makeStore();
        unsetenv("XDG_CACHE_HOME");
        ASSERT_TRUE(scanned(s));
        EXPECT_EQ(s.banner->value_or(""), environment.banner);
        for (const char* kept : {".config/editor", ".config/chat", ".local/bin", ".local/share/app", ".local/bin/tool"})
            EXPECT_EQ(item(s, kept), nullptr) << kept;
        ASSERT_TRUE(cleaned(s));
        auto expected = before;
        for (const std::string& gone : environment.deleted)
            std::erase_if(expected, [&](const auto& entry) {
                return entry.first == gone || entry.first.starts_with(gone + "/");
            });
        EXPECT_EQ(listing(home), expected);
    }
}

TEST_F(JunkStoreTest, AStoppedScanNeverPublishesAndBusyStatesRefuse) {
    AppStore& s = makeStore();
    s.scanJunk();
    EXPECT_TRUE(*s.junkBusy);
    s.cleanJunk(); // nothing selected yet, and a scan runs: refused without a word
    EXPECT_FALSE(*s.junkCleaning);
    s.stopJunkScan();
    EXPECT_FALSE(*s.junkBusy);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(*s.junk);
    EXPECT_EQ(*s.junkProgress, (corvand::JunkProgress{0, 0, 0, "Listing locations"}));

    ASSERT_TRUE(scanned(s));
    s.junkCleaning.set(true);
    const auto before = (*s.junk)->date;
    s.scanJunk();
    EXPECT_FALSE(*s.junkBusy);
    EXPECT_EQ((*s.junk)->date, before);
}

TEST_F(JunkStoreTest, CleansThroughTheEngineWithAJunkJournalAndReportsWhatWasMeasured) {
    AppStore& s = makeStore();
    ASSERT_TRUE(scanned(s));
    s.toggleJunk(*item(s, "Downloads/tool.deb"));
    const int64_t cacheBytes = item(s, ".cache/org.plain")->bytes + item(s, ".cache/app.busy")->bytes;
    const int64_t debBytes = item(s, "Downloads/tool.deb")->bytes;
    ASSERT_TRUE(cleaned(s));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Clean " + corvand::formatBytes(cacheBytes + debBytes) + "?|\u2022 " +
                             corvand::formatBytes(cacheBytes) +
                             " of caches, logs and developer files will be removed. Apps recreate them as needed.\n"
                             "\u2022 1 item (" + corvand::formatBytes(debBytes) +
                             ") will move to the Trash.\n\nQuit apps you\u2019re cleaning first for the best result.");
    EXPECT_FALSE(fs::exists(home / ".cache/org.plain"));
    EXPECT_FALSE(fs::exists(home / "Downloads/tool.deb"));
    EXPECT_TRUE(fs::exists(folder / "data/Trash/files/tool.deb"));
    EXPECT_EQ(item(s, ".cache/org.plain"), nullptr);
    EXPECT_EQ(item(s, "Downloads/tool.deb"), nullptr);
    EXPECT_EQ(journals().size(), 1u);
    EXPECT_TRUE(*s.lastCleanup);
    // The freed figure is what the deletes measured, never the change of free space on "/".
    EXPECT_EQ(*s.banner, "Freed " + corvand::formatBytes(cacheBytes) + ". " + corvand::formatBytes(debBytes) +
                             " is in the Trash until you empty it.");
    EXPECT_TRUE(*s.bannerTransient);
    EXPECT_FALSE(s.cleanupBusy());
}

// A cache this very process has mapped into memory (as the program maps the graphics driver's shader cache) is in
// use: listed so and not selected. Ticked anyway, it is cleaned; the confirmation names it, and its bytes, still held
// by the mapping, are not counted as freed.
TEST_F(JunkStoreTest, AMappedCacheIsInUseNamedInTheConfirmationAndNotCountedAsFreed) {
    writeFile(home / ".cache/mesa_shader_cache/index", 16'384);
    const int fd = ::open((home / ".cache/mesa_shader_cache/index").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, 16'384, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);

    AppStore& s = makeStore();
    ASSERT_TRUE(scanned(s));
    ASSERT_NE(item(s, ".cache/mesa_shader_cache"), nullptr);
    EXPECT_TRUE(item(s, ".cache/mesa_shader_cache")->inUse);
    EXPECT_FALSE(s.junkSelection->contains(at(".cache/mesa_shader_cache")));
    s.toggleJunk(*item(s, ".cache/mesa_shader_cache"));
    const int64_t plainBytes = item(s, ".cache/org.plain")->bytes + item(s, ".cache/app.busy")->bytes;
    const int64_t mappedBytes = item(s, ".cache/mesa_shader_cache")->bytes;
    ASSERT_TRUE(cleaned(s));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("\u2022 In use by a running app: \u201Cmesa_shader_cache\u201D. Space an app still "
                             "holds is freed only when it quits.\n\nQuit apps you\u2019re cleaning first"),
              std::string::npos)
        << alerts[0];
    EXPECT_FALSE(fs::exists(home / ".cache/mesa_shader_cache"));
    EXPECT_EQ(*s.banner, "Freed " + corvand::formatBytes(plainBytes) + ". " + corvand::formatBytes(mappedBytes) +
                             " is freed when the apps using it quit.");
    // The journal tells the same: the held cache freed nothing yet, its bytes are recorded as held.
    std::optional<std::vector<corvand::JournalRow>> rows;
    if (fs::exists(folder / "support"))
        for (const auto& entry : fs::recursive_directory_iterator(folder / "support"))
            if (entry.path().filename().string().starts_with("junk-") && entry.path().extension() == ".json")
                rows = corvand::readJournalRows(entry.path().string());
    ASSERT_TRUE(rows);
    int64_t freedInJournal = 0;
    bool sawHeld = false;
    for (const corvand::JournalRow& row : *rows) {
        if (row.contains("freedBytes")) freedInJournal += std::stoll(row.at("freedBytes"));
        if (row.at("original").ends_with("/mesa_shader_cache")) {
            sawHeld = true;
            EXPECT_EQ(row.at("status"), "deleted");
            EXPECT_EQ(row.at("freedBytes"), "0");
            ASSERT_TRUE(row.contains("heldBytes"));
            EXPECT_EQ(corvand::formatBytes(std::stoll(row.at("heldBytes"))), corvand::formatBytes(mappedBytes));
        }
    }
    EXPECT_TRUE(sawHeld);
    EXPECT_EQ(corvand::formatBytes(freedInJournal), corvand::formatBytes(plainBytes));
    ::munmap(mapped, 16'384);
}

// A clean is over when its journal is where it stays: at the moment the action token goes, the finished journal has
// already been filed in the history folder, so whatever waits for the end (a test, the Settings window, the next
// action) never finds the journal between two places.
TEST_F(JunkStoreTest, ACleanEndsOnlyOnceItsJournalIsFiled) {
    AppStore& s = makeStore();
    ASSERT_TRUE(scanned(s));
    const auto atEnd = watchJournalsAtCleanupEnd("junk-");
    ASSERT_TRUE(cleaned(s));
    ASSERT_TRUE(*atEnd);
    EXPECT_EQ((*atEnd)->inSupport, 0);
    EXPECT_EQ((*atEnd)->inHistory, 1);
}

TEST_F(JunkStoreTest, HeldItemsAreLeftOutAndACancelChangesNothing) {
    AppStore& s = makeStore();
    ASSERT_TRUE(scanned(s));
    s.toggleJunk(*item(s, "Downloads/tool.deb"));
    writeFile(home / "Downloads/tool.deb", 41'000); // changed since the scan
    answer = DialogResponse::secondButton;
    ASSERT_TRUE(cleaned(s));
    const std::string note = "1 item changed since the scan. They\u2019re updated in the list and not selected.";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("\u2022 Not included: " + note), std::string::npos);
    EXPECT_EQ(*s.banner, note);
    EXPECT_TRUE(fs::exists(home / ".cache/org.plain"));
    EXPECT_TRUE(journals().empty());
    EXPECT_FALSE(s.junkSelection->contains(at("Downloads/tool.deb"))); // re-measured and deselected
    EXPECT_TRUE(s.junkSelection->contains(at(".cache/org.plain")));
    EXPECT_GE(item(s, "Downloads/tool.deb")->bytes, 41'000);
    EXPECT_FALSE(*s.lastCleanup);
}

TEST_F(JunkStoreTest, GoneSelectionsAndAFailedJournal) {
    removalJournalWriter = [](std::string_view, const std::string&) { throw std::runtime_error("disk full"); };
    AppStore& s = makeStore();
    ASSERT_TRUE(scanned(s));
    ASSERT_TRUE(cleaned(s));
    EXPECT_EQ(*s.banner, "Cleaning didn\u2019t start because its record couldn\u2019t be saved. Nothing was changed.");
    EXPECT_TRUE(fs::exists(home / ".cache/org.plain"));
    EXPECT_FALSE(*s.lastCleanup);

    fs::remove_all(home / ".cache/org.plain");
    fs::remove_all(home / ".cache/app.busy");
    ASSERT_TRUE(cleaned(s));
    EXPECT_EQ(*s.banner, "Everything selected was already gone. The list is up to date.");
    EXPECT_EQ(item(s, ".cache/org.plain"), nullptr);
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(JunkStoreTest, DeveloperCandidatesArePublishedAfterADiskScan) {
    writeFile(home / "code/web/package.json", 10);
    writeFile(home / "code/web/node_modules/left/index.js", 9'000);
    AppStore& s = makeStore();
    s.scanDeveloperFiles();
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning && !*s.preparingCleanup && !s.developerHits->empty(); }));
    ASSERT_EQ(s.developerHits->size(), 1u);
    EXPECT_EQ(s.developerHits->front().id(), "dev-projects");
    EXPECT_EQ(s.developerHits->front().nodes.front()->path(), at("code/web/node_modules"));
    s.forgetRemoved({at("code/web")});
    EXPECT_TRUE(s.developerHits->empty());
}
