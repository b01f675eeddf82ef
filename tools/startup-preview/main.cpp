// startup-preview ROOT [options]: the Startup Items workspace in a window, for screenshots (tools/screenshot).
// ROOT holds "home" (the user's folders) and the system's "etc" folders; "dpkg" there stands for dpkg's file lists.
// The list is loaded at start unless --reading is given (the state before the first load). --loaded NAMES marks the
// comma-separated items as loaded (no user manager is asked here), --system shows system services, --helper treats
// the helper as enabled, --quarantined PATHS lists quarantined records. Throw-away preferences and support folders.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/StatusOrb.h"
#include "previewkit/PreviewKit.h"
#include "startup/StartupWorkspace.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) return 2;
    const QString root = QDir(args[1]).absolutePath();
    auto value = [&args](const QString& name) { return preview::optionValue(args, name); };
    KitEnvironment* env = preview::environment(app);

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    options.homePath = (root + "/home").toStdString();
    options.runningApplications = [] { return std::unordered_set<std::string>{"org.example.chat"}; };
    options.startup.userManager = QStringLiteral("none"); // no manager: nothing is known to be loaded
    options.startup.systemRoot = root.toStdString();
    options.startup.applicationFolders = std::vector<std::string>{(root + "/applications").toStdString()};
    options.startup.packageLists = (root + "/dpkg").toStdString();
    options.startup.settingsCommand = [] { return std::optional(std::vector<std::string>{"true"}); };
    AppStore store(std::move(options));
    if (args.contains("--helper")) store.helperStatus.set(HelperStatus::enabled);
    if (const QString records = value("--quarantined"); !records.isEmpty()) {
        std::vector<std::string> list;
        for (const QString& r : records.split(',')) list.push_back(r.toStdString());
        store.quarantinedStartupItems.set(list);
    }

    auto* window = preview::window(*env, "Startup Items preview");
    auto* screen = new StartupWorkspace(store, *env, window);
    preview::column(window)->addWidget(screen);
    window->resize(1100, 800);
    store.setMainWindow(window);
    if (args.contains("--system")) screen->setShowSystem(true);

    if (!args.contains("--reading")) {
        store.loadStartupItems();
        const QStringList loaded = value("--loaded").split(',', Qt::SkipEmptyParts);
        auto* poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [&store, loaded, poll] {
            if (*store.startupBusy || !store.startupItems->has_value()) return;
            poll->stop();
            std::vector<corvand::StartupItem> items = **store.startupItems;
            for (auto& item : items)
                if (loaded.contains(QString::fromStdString(item.label))) item.loaded = true;
            store.startupItems.set(items);
        });
        poll->start(20);
    }
    window->show();
    return app.exec();
}
