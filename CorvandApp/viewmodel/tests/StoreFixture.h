#pragma once
// A store over a throw-away preferences domain and support folder, with helpers to drive its event loop.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include <QThreadPool>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cleanup/JournalFolder.h"
#include "testing/EventLoop.h"
#include "viewmodel/AppStore.h"

namespace vellumin::testing {

// Writes `size` bytes of `fill` at `path`, making the folders above it.
inline void writeBytes(const std::filesystem::path& path, size_t size, char fill) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("store-" + std::to_string(getpid()) + "-" + newUuid());
        std::filesystem::create_directories(folder / "config");
    }
    void TearDown() override {
        // A volume listing reads this fixture's list on the store's worker, and a guard report is written below the
        // folder on one: both end before the fixture does.
        if (store) waitUntil([this] { return !store->listingVolumes() && !store->writingGuardReport(); });
        store.reset();
        // Work the store left on the shared pool (a finished journal moving into the cleanup history, say) may
        // still write below the folder.
        QThreadPool::globalInstance()->waitForDone(static_cast<int>(std::chrono::milliseconds(kHangLimit).count()));
        std::filesystem::remove_all(folder);
    }

    // A store whose preferences domain file holds `json` before start-up.
    AppStore& makeStore(const std::string& json = "{}",
                        FullDiskAccessStatus access = FullDiskAccessStatus::available) {
        const auto file = folder / "config" / "domain.json";
        std::ofstream(file) << json;
        AppStore::Options options;
        options.supportPath = (folder / "support").string();
        options.preferences =
            std::make_unique<AppPreferences>(std::make_shared<DefaultsDomain>(file.string()), std::nullopt);
        options.fullDiskAccessCheck = [this, access] { return accessOverride.value_or(access); };
        options.homePath = (folder / "home").string();
        options.volumeSource = [this] { return volumeList; };
        options.alertPresenter = alertPresenter;
        options.removalJournalWriter = removalJournalWriter;
        options.signatureRoots = signatureRoots;
        options.panelPresenter = panelPresenter;
        // Startup items come from the test's own folders only; no user manager answers.
        options.startup.userManager = QStringLiteral("no-manager");
        options.startup.systemRoot = (folder / "root").string();
        options.startup.packageLists = (folder / "dpkg").string();
        options.startup.applicationFolders = std::vector<std::string>{};
        // The test's volume source is the store's only list of volumes: the machine's own neither stand in for it in
        // the monitor's readings nor, by a mount another test makes, read as volumes it lost. A test that watches the
        // mount table or the monitor's volumes sets them in `configure`.
        options.samplerSource.emplace();
        options.samplerSource->listVolumes = false;
        options.mountTable = (folder / "no-mountinfo").string();
        if (configure) configure(options);
        options.helperEndpoint = helperEndpoint;
        options.runningApplications = [this] { return runningApplications; };
        store = std::make_unique<AppStore>(std::move(options));
        QObject::connect(store.get(), &StoreAnnouncer::changed, [this](StoreField f) { ++announcements[f]; });
        // The volumes are listed on a worker: the tests begin with the list shown (unless they watch it come).
        if (awaitFirstListing) waitUntil([this] { return store->volumeListings() > 0 && !store->listingVolumes(); });
        return *store;
    }

    // Lists the volumes again (volumeList) and waits until that listing is shown.
    void relistVolumes() {
        bool listed = false;
        store->refreshVolumes([&listed] { listed = true; });
        EXPECT_TRUE(waitUntil([&listed] { return listed; }));
    }
    // Waits until no volume listing runs or is asked for (one a mount change or a finished scan asked for).
    bool volumesSettled() {
        return waitUntil([this] { return !store->listingVolumes(); });
    }

    // How many journals named `prefix`….json lay in the support folder and how many in its cleanup history at the
    // moment the store's cleanup ended (once it was seen busy); empty until then.
    struct JournalsAtEnd {
        int inSupport = -1, inHistory = -1;
    };
    std::shared_ptr<std::optional<JournalsAtEnd>> watchJournalsAtCleanupEnd(const std::string& prefix) {
        auto atEnd = std::make_shared<std::optional<JournalsAtEnd>>();
        const auto count = [prefix](const std::filesystem::path& where) {
            int found = 0;
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(where, error))
                if (entry.path().filename().string().starts_with(prefix) && entry.path().extension() == ".json")
                    ++found;
            return found;
        };
        auto wasBusy = std::make_shared<bool>(false);
        QObject::connect(store.get(), &StoreAnnouncer::changed, store.get(), [=, this](StoreField field) {
            if (field != StoreField::activeCleanup) return;
            if (store->cleanupBusy()) {
                *wasBusy = true;
                return;
            }
            if (*wasBusy && !*atEnd)
                *atEnd = JournalsAtEnd{count(folder / "support"),
                                       count(folder / "support" / corvand::kCleanupHistoryFolder)};
        });
        return atEnd;
    }

    std::string domainText() {
        std::ifstream in(folder / "config" / "domain.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Makes a small tree of folders and files under folder/name and returns its path.
    std::string makeTree(const std::string& name, int folders = 3, int filesPerFolder = 4) {
        const auto root = folder / name;
        for (int d = 0; d < folders; ++d) {
            std::filesystem::create_directories(root / ("dir" + std::to_string(d)));
            for (int f = 0; f < filesPerFolder; ++f)
                std::ofstream(root / ("dir" + std::to_string(d)) / ("file" + std::to_string(f) + ".txt"))
                    << std::string(static_cast<size_t>(100 * (f + 1)), 'x');
        }
        return root.string();
    }

    bool waitForScan() {
        return waitUntil([this] { return !*store->scanning && *store->projection && !*store->projecting; });
    }
    // Until a staging call or the checks before Move to Trash are over: on a loaded computer they may go on from a
    // timer after the call returned.
    bool waitForChecks() {
        return waitUntil([this] { return !store->checkingItems(); });
    }

    std::filesystem::path folder;
    std::unique_ptr<AppStore> store;
    std::map<StoreField, int> announcements;
    std::optional<FullDiskAccessStatus> accessOverride;
    std::vector<VolumeInfo> volumeList; // what the store lists as mounted volumes
    bool awaitFirstListing = true;      // makeStore returns once the store's first volume listing is shown
    // Answers the store's native alerts; empty: alerts are shown on the main window (none in these tests).
    std::function<void(QMessageBox*, std::function<void(int)>)> alertPresenter;
    // Writes the removal journals of queue cleanups; empty: the durable writer.
    std::function<void(std::string_view, const std::string&)> removalJournalWriter;
    // The folders tried for the signature rules; none: the store's defaults.
    std::optional<std::vector<std::string>> signatureRoots;
    // Answers open and save panels; empty: panels are shown.
    std::function<void(QFileDialog*, std::function<void(int)>)> panelPresenter;
    // Sets further options before the store is made (the keep-watch tests' fakes).
    std::function<void(AppStore::Options&)> configure;
    // Where the helper and systemd are; empty: the system bus.
    std::optional<HelperEndpoint> helperEndpoint;
    // The identifiers of running applications the store sees (lower case).
    std::unordered_set<std::string> runningApplications;
};

} // namespace vellumin::testing
