// cleanup-preview FOLDER [options]: the cleanup bar at the bottom of a window, with every item directly inside FOLDER
// staged, for screenshots (tools/screenshot). The store uses throw-away preferences and support folders.
// Options: --size WIDTHxHEIGHT (default 1100x760), --review (opens the review sheet), --busy (holds the action token,
// as while a cleanup runs), --banner TEXT (a notice), --warning (the first item carries the cloud warning),
// --high-contrast.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "cleanup/CleanupBar.h"
#include "cleanup/CleanupReview.h"
#include "kit/KitEnvironment.h"
#include "kit/StatusOrb.h"
#include "previewkit/PreviewKit.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&args](const QString& name) { return preview::optionValue(args, name); };
    if (args.size() < 2 || args[1].startsWith("--")) {
        qWarning("usage: cleanup-preview FOLDER [--size WxH] [--review] [--busy] [--banner TEXT] [--warning] "
                 "[--high-contrast]");
        return 2;
    }
    KitEnvironment* env = preview::environment(app, args.contains("--high-contrast"));

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    AppStore store(std::move(options));

    std::vector<std::pair<std::string, int64_t>> items;
    const QDir folder(args[1]);
    for (const QFileInfo& info : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        items.emplace_back(info.absoluteFilePath().toStdString(), info.isDir() ? 48'000'000 : info.size());
    store.stagePaths(items, false, "Selected in Explore");
    if (args.contains("--warning") && !store.queue->empty()) {
        std::vector<QueueItem> queue = *store.queue;
        queue.front().warnings = {
            "Synced with Dropbox. Moving it to the Trash also removes it from your other devices."};
        store.queue.set(queue);
    }
    store.banner.set(std::nullopt);
    if (const QString text = value("--banner"); !text.isEmpty())
        store.notify(text.toStdString(), false);

    QSize size(1100, 760);
    if (const QStringList parts = value("--size").split('x'); parts.size() == 2)
        size = QSize(parts[0].toInt(), parts[1].toInt());
    auto* window = preview::window(*env, "Cleanup preview");
    QVBoxLayout* layout = preview::column(window);
    layout->addStretch(1);
    layout->addWidget(new CleanupBar(store, *env, window));
    window->resize(size);
    window->show();
    store.setMainWindow(window);

    if (args.contains("--review")) {
        QTimer::singleShot(200, window, [&store, env, window, busy = args.contains("--busy")] {
            auto* review = new CleanupReview(store, *env, window);
            review->setWindowModality(Qt::WindowModal);
            review->open();
            if (busy)
                store.beginCleanup();
        });
    }
    return app.exec();
}
