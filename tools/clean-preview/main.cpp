// clean-preview HOME [options]: the Deep Clean screen in a window, for screenshots (tools/screenshot), with HOME as the
// home folder. --junk runs a junk scan; --developer switches to the developer mode and scans HOME (--developer-mode
// only switches); --busy shows a junk scan under way (fixed progress figures); --empty shows a junk report with
// nothing in it; --cleaning shows the finished report while a cleanup runs; --snapshots lists two local snapshots;
// --access-unknown leaves full file access unknown; --running ID reports an application of that identifier as
// running. The store uses throw-away preferences and support folders.

#include <unordered_set>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "clean/CleanWorkspace.h"
#include "kit/KitEnvironment.h"
#include "kit/StatusOrb.h"
#include "previewkit/PreviewKit.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    KitEnvironment* env = preview::environment(app);

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    const bool accessUnknown = args.contains("--access-unknown");
    options.fullDiskAccessCheck = [accessUnknown] {
        return accessUnknown ? FullDiskAccessStatus::unknown : FullDiskAccessStatus::available;
    };
    if (const qsizetype i = args.indexOf("--running"); i >= 0 && i + 1 < args.size()) {
        const std::string running = args[i + 1].toStdString();
        options.runningApplications = [running] { return std::unordered_set<std::string>{running}; };
    }
    const bool hasHome = args.size() >= 2 && !args[1].startsWith("--");
    options.homePath = (hasHome ? QDir(args[1]).absolutePath() : QDir::homePath()).toStdString();
    AppStore store(std::move(options));

    auto* window = preview::window(*env, "Deep Clean preview");
    preview::column(window)->addWidget(new CleanWorkspace(store, *env, window));
    window->resize(1100, 800);
    store.setMainWindow(window);

    if (args.contains("--snapshots"))
        store.localSnapshots.set({"2026-10-02-030405", "2026-11-20-120000"});
    if (args.contains("--developer"))
        store.scanDeveloperFiles();
    if (args.contains("--developer-mode"))
        store.cleanupMode.set(CleanupMode::developer);
    if (args.contains("--empty"))
        store.junk.set(corvand::JunkReport{});
    if (args.contains("--busy")) {
        store.junkBusy.set(true);
        store.junkProgress.set({412, 1234, 1'250'000'000, "Firefox"});
    }
    if (args.contains("--junk")) {
        store.scanJunk();
        if (args.contains("--cleaning")) {
            auto* poll = new QTimer(window);
            QObject::connect(poll, &QTimer::timeout, window, [&store, poll] {
                if (*store.junkBusy)
                    return;
                poll->stop();
                store.junkCleaning.set(true);
            });
            poll->start(50);
        }
    }
    window->show();
    return app.exec();
}
