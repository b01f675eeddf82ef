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
#include "kit/KitStyle.h"
#include "kit/StatusOrb.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

namespace {

QString optionValue(const QStringList& args, const QString& name) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    auto* env = new KitEnvironment(KitAssets::forApplication(), &app);
    applyKitStyle(app, *env);

    QTemporaryDir scratch;
    AppStore::Options options;
    options.supportPath = (scratch.path() + "/support").toStdString();
    options.preferences = AppPreferences::isolated((scratch.path() + "/config").toStdString());
    options.fullDiskAccessCheck = [] { return FullDiskAccessStatus::available; };
    options.applicationsRoot = QDir(args[1]).absolutePath().toStdString();
    options.homePath = QDir(args[2]).absolutePath().toStdString();
    AppStore store(std::move(options));

    auto* window = new CelestialBackground(*env);
    window->setWindowTitle("Applications preview");
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new ApplicationsWorkspace(store, *env, window);
    layout->addWidget(screen);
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
