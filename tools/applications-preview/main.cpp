// applications-preview ROOT HOME [options]: the Applications workspace in a window, for screenshots
// (tools/screenshot), with ROOT as the system root the inventory reads and HOME as the home folder. Without --load
// the screen shows its hero; --busy shows a running first measurement; --load measures and then --select NAME opens
// that application's detail, --search TEXT types a search, --system shows the system's applications, --rescan shows
// a rescan in progress. The store uses throw-away preferences and support folders.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "applications/ApplicationsWorkspace.h"
#include "kit/KitEnvironment.h"
#include "kit/StatusOrb.h"
#include "previewkit/PreviewKit.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

using preview::optionValue;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    KitEnvironment* env = preview::environment(app);

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    options.applicationsRoot = QDir(args[1]).absolutePath().toStdString();
    options.homePath = QDir(args[2]).absolutePath().toStdString();
    AppStore store(std::move(options));

    auto* window = preview::window(*env, "Applications preview");
    auto* screen = new ApplicationsWorkspace(store, *env, window);
    preview::column(window)->addWidget(screen);
    window->resize(1100, 800);
    store.setMainWindow(window);

    if (args.contains("--busy")) {
        store.appBusy.set(true);
        store.appProgress.set("Measuring org.example.Notes");
    }
    if (args.contains("--load")) {
        store.loadApps();
        auto* poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [&store, screen, args, poll] {
            if (*store.appBusy) return;
            poll->stop();
            if (args.contains("--system")) screen->setShowSystem(true);
            if (const QString name = optionValue(args, "--select"); !name.isEmpty())
                for (const auto& a : (*store.inventory)->apps)
                    if (QString::fromStdString(a.name) == name) screen->select(a.path);
            if (const QString text = optionValue(args, "--search"); !text.isEmpty()) screen->setSearch(text);
            if (args.contains("--rescan")) {
                store.appBusy.set(true);
                store.appProgress.set("Measuring Bench App 12");
            }
        });
        poll->start(50);
    }
    window->show();
    return app.exec();
}
