// store-cleanup <folder> [--items N] [--folders F]: N files of a home staged through the store in one call, as
// Duplicates › "Add All Extra Copies" stages them, then cleaned through Move to Trash: the checks before the alert, the
// alert answered at once, and the run into the home's Trash. The whole way the window's store takes: each item judged
// on the thread of its mount, a batch bounded by silence rather than by time, the queue's identity step, the journal.
//
// stage_s is the time from the call until the queue holds every item (stage_us per item); clean_s from Move to Trash
// until the run has ended (clean_us per item), trashed the items found in the Trash afterwards. The exit status is 1
// when any item was refused or left behind.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>

#include <stdlib.h>

#include "common/PlaceTable.h"
#include "preferences/AppPreferences.h"
#include "viewmodel/AppStore.h"

#include "Commands.h"

namespace vellumin::bench {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the event loop until `done`, at most `limit`; false when the limit passed.
bool runUntil(const std::function<bool()>& done, std::chrono::minutes limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

size_t entriesIn(const std::filesystem::path& folder) {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
}

} // namespace

int storeCleanup(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench store-cleanup <folder> [--items N] [--folders F]\n");
        return 2;
    }
    const int items = std::max(1, std::atoi(std::string(option(args, "--items", "100000")).c_str()));
    const int folders = std::max(1, std::atoi(std::string(option(args, "--folders", "100")).c_str()));
    std::string pattern = std::string(args[0]) + "/vellumin-bench-store-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = pattern;
    const std::filesystem::path home = root / "home";
    std::filesystem::create_directories(home / ".local/share/Trash/files");
    std::filesystem::create_directories(home / ".local/share/Trash/info");
    std::filesystem::create_directories(home / ".config");
    std::vector<std::pair<std::string, int64_t>> staged;
    staged.reserve(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i) {
        const std::filesystem::path path =
            home / "Pictures" / ("album-" + std::to_string(i % folders)) / ("copy-" + std::to_string(i) + ".jpg");
        if (i < folders) std::filesystem::create_directories(path.parent_path());
        const std::string text = "an extra copy " + std::to_string(i);
        std::ofstream(path, std::ios::binary) << text;
        staged.emplace_back(path.string(), static_cast<int64_t>(text.size()));
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "vellumin-bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    int code = 1;
    {
        std::ofstream(root / "domain.json") << "{}";
        AppStore::Options options;
        options.supportPath = (root / "support").string();
        options.preferences = std::make_unique<AppPreferences>(
            std::make_shared<DefaultsDomain>((root / "domain.json").string()), std::nullopt);
        options.fullDiskAccessCheck = [] { return FullDiskAccessStatus::available; };
        options.homePath = home.string();
        options.places = corvand::PlaceTable::forHome(home.string(), [&](const char* variable) -> std::optional<std::string> {
            if (std::string_view(variable) == "XDG_DATA_HOME") return (home / ".local/share").string();
            if (std::string_view(variable) == "XDG_CONFIG_HOME") return (home / ".config").string();
            return std::nullopt;
        });
        options.volumeSource = [] { return std::vector<VolumeInfo>{}; };
        options.alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
        options.startup.userManager = QStringLiteral("no-manager");
        options.startup.systemRoot = (root / "system").string();
        options.startup.packageLists = (root / "dpkg").string();
        options.startup.applicationFolders = std::vector<std::string>{};
        options.runningApplications = [] { return std::unordered_set<std::string>{}; };
        AppStore store(std::move(options));

        const auto stageStart = Clock::now();
        store.stagePaths(staged, false, "Extra copy");
        // Every item queued, or a notice that says what was not.
        runUntil(
            [&] {
                return store.queue->size() == staged.size() ||
                       store.banner->value_or("").find("can’t be added") != std::string::npos;
            },
            std::chrono::minutes(30));
        const bool stagedAll = store.queue->size() == staged.size();
        const double stageSeconds = since(stageStart);
        const size_t queued = store.queue->size();

        const auto cleanStart = Clock::now();
        store.confirmCleanup();
        runUntil([&] { return store.cleanupBusy(); }, std::chrono::minutes(1));
        const bool ended = runUntil([&] { return !store.cleanupBusy(); }, std::chrono::minutes(60));
        const double cleanSeconds = since(cleanStart);
        const size_t trashed = entriesIn(home / ".local/share/Trash/files");
        const std::string banner = store.banner->value_or("");
        std::printf("{\"items\":%d,\"queued\":%zu,\"stage_s\":%.3f,\"stage_us\":%.1f,\"trashed\":%zu,\"clean_s\":%.3f,"
                    "\"clean_us\":%.1f}\n",
                    items, queued, stageSeconds, 1e6 * stageSeconds / items, trashed, cleanSeconds,
                    1e6 * cleanSeconds / items);
        if (!stagedAll || !ended || trashed != staged.size())
            std::fprintf(stderr, "store-cleanup: %s\n", banner.c_str());
        code = stagedAll && ended && trashed == staged.size() ? 0 : 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return code;
}

} // namespace vellumin::bench
