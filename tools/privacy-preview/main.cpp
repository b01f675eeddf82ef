// privacy-preview --home DIR [options]: the Privacy workspace with the notice banner in a window, for screenshots
// (tools/screenshot). The browser profiles are read from DIR as a home folder. --running NAMES (comma-separated
// executable or application ids, lower case) stands in for the running processes; --loading never lists (the state
// before the first list arrives); --select ticks every item that can be ticked; --ask then presses "Clear…" and shows
// the confirmation; --clear presses it and confirms, leaving the state after clearing. The store uses throw-away
// preferences and support folders; the Trash is the one of $XDG_DATA_HOME.

#include <unordered_set>

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/StatusOrb.h"
#include "previewkit/PreviewKit.h"
#include "privacy/PrivacyWorkspace.h"
#include "shell/NoticeBanner.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto value = [&args](const QString& name) { return preview::optionValue(args, name); };
    KitEnvironment* env = preview::environment(app);

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    options.homePath = value("--home").toStdString();
    std::unordered_set<std::string> running;
    for (const QString& name : value("--running").split(',', Qt::SkipEmptyParts)) running.insert(name.toStdString());
    options.runningApplications = [running] { return running; };
    const bool confirm = args.contains("--clear");
    if (confirm)
        options.alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
    AppStore store(std::move(options));

    auto* window = preview::window(*env, "Privacy preview");
    QVBoxLayout* layout = preview::column(window);
    auto* banner = new NoticeBanner(store, *env, window);
    banner->hide();
    layout->addWidget(banner);
    QObject::connect(&store, &StoreAnnouncer::changed, banner, [&store, banner](StoreField field) {
        if (field != StoreField::banner) return;
        banner->setMessage(QString::fromStdString(store.banner->value_or("")));
        banner->setVisible(store.banner->has_value());
    });
    auto* screen = new PrivacyWorkspace(store, *env, window);
    layout->addWidget(screen, 1);
    window->resize(1100, 760);
    store.setMainWindow(window);

    if (!args.contains("--loading")) {
        store.loadPrivacyItems();
        auto* poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [&store, screen, args, poll, confirm] {
            if (!store.privacyItems->has_value()) return;
            poll->stop();
            if (!args.contains("--select") && !args.contains("--ask") && !confirm) return;
            std::set<std::string> ticked;
            for (const PrivacyRow* row : screen->rows())
                if (row->isEnabled()) ticked.insert(row->itemId());
            store.privacySelection.set(ticked);
            if (args.contains("--ask") || confirm) store.clearPrivacyItems();
        });
        poll->start(50);
    }
    window->show();
    return app.exec();
}
