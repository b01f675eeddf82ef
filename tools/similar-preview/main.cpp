// similar-preview [HOME] [options]: the Similar Photos workspace in a window, for screenshots (tools/screenshot).
// HOME is the home folder whose photo folders are searched (default: the user's). --search starts a search at once;
// --stop stops it after its first progress; --select selects all but the best photo of every group once the report is
// shown; --review then asks to review the selection in Cleanup. The store uses throw-away preferences and support
// folders.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/StatusOrb.h"
#include "previewkit/PreviewKit.h"
#include "similar/SimilarPhotosWorkspace.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    KitEnvironment* env = preview::environment(app);

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    const bool homeGiven = args.size() >= 2 && !args[1].startsWith("--");
    options.homePath = (homeGiven ? QDir(args[1]).absolutePath() : QDir::homePath()).toStdString();
    AppStore store(std::move(options));

    auto* window = preview::window(*env, "Similar Photos preview");
    preview::column(window)->addWidget(new SimilarPhotosWorkspace(store, *env, window));
    window->resize(1100, 800);
    store.setMainWindow(window);

    if (args.contains("--search")) {
        store.findSimilarPhotos();
        if (args.contains("--stop"))
            QObject::connect(&store, &StoreAnnouncer::changed, window, [&store](StoreField field) {
                if (field == StoreField::similarProgress && *store.similarProgress &&
                    (*store.similarProgress)->done > 0)
                    store.similarControl->cancel();
            });
        if (args.contains("--select"))
            QObject::connect(&store, &StoreAnnouncer::changed, window, [&store, &args](StoreField field) {
                if (field != StoreField::similarSelection || *store.similarBusy || !*store.similar ||
                    !store.similarSelection->empty())
                    return;
                QTimer::singleShot(0, [&store, &args] {
                    for (const corvand::SimilarGroup& group : (*store.similar)->groups)
                        store.selectAllButBest(group);
                    if (args.contains("--review"))
                        store.reviewSimilarPhotos();
                });
            });
    }
    window->show();
    return app.exec();
}
