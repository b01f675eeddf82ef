// duplicates-preview [FOLDER] [options]: the Duplicates workspace in a window, for screenshots (tools/screenshot).
// With FOLDER the folder is scanned first; --search starts a search after the scan, --open opens every group's card,
// --stop stops the search at once (the "stopped" state after a completed one), --minimum MB sets the minimum size.
// The store uses throw-away preferences and support folders.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "duplicates/DuplicatesWorkspace.h"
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
    AppStore store(std::move(options));
    if (const qsizetype i = args.indexOf("--minimum"); i >= 0 && i + 1 < args.size())
        store.minimumMB.set(args[i + 1].toDouble());

    auto* window = preview::window(*env, "Duplicates preview");
    auto* screen = new DuplicatesWorkspace(store, *env, window);
    preview::column(window)->addWidget(screen);
    window->resize(1100, 800);
    store.setMainWindow(window);

    if (args.size() >= 2 && !args[1].startsWith("--")) {
        store.scanRoot(QDir(args[1]).absolutePath().toStdString());
        auto* poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [&store, screen, args, poll, searched = false]() mutable {
            if (*store.scanning || !*store.scan) return;
            if (!searched && args.contains("--search")) {
                searched = true;
                store.startDuplicates();
                return;
            }
            if (*store.duplicateBusy) return;
            poll->stop();
            if (args.contains("--open"))
                for (const auto& group : *store.duplicateGroups) screen->toggle(group.id);
            if (args.contains("--stop")) {
                store.startDuplicates();
                store.stopDuplicates();
            }
        });
        poll->start(50);
    }
    window->show();
    return app.exec();
}
