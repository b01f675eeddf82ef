// settings-preview [options]: the Settings window open on its Access tab, for screenshots (tools/screenshot). The store
// uses throw-away preferences and support folders and reads the helper's real status from the system bus.
// Options: --registered (shows the helper as registered once the real status has been read), --issue TEXT (with
// --registered: the last compatibility check failed with TEXT).

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "kit/KitEnvironment.h"
#include "previewkit/PreviewKit.h"
#include "settings/SettingsWindow.h"
#include "updates/UpdateController.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString issue = preview::optionValue(args, "--issue");
    KitEnvironment* env = preview::environment(app);

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    AppStore store(std::move(options));
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(store, *env, updates);
    window.tabs()->setCurrentIndex(1);
    window.show();
    if (args.contains("--registered")) {
        QTimer::singleShot(800, &store, [&store, issue] {
            store.helperStatus.set(HelperStatus::enabled);
            if (!issue.isEmpty())
                store.helperConnectionIssue.set(issue.toStdString());
        });
    }
    return app.exec();
}
