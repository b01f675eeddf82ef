// overview-preview: shows one of the Overview, scan, inspector, report, onboarding and Settings screens over a real
// store, for screenshots (tools/screenshot). The store uses a throw-away preferences domain and support folder.
//   overview-preview SCREEN [FOLDER] [--size WxH] [--access available|restricted|unknown] [--step N]
//                    [--high-contrast] [--tab N] [--smart-scan] [--junk-progress CHECKED,TOTAL,BYTES,CURRENT]
// SCREEN: overview, welcome, progress, sidebar, inspector, report, access, onboarding, settings. With FOLDER the
// store scans it first (the progress screen shows the scan while it runs; the others wait for its end). With
// --smart-scan the store runs the junk scan of the home folder and loads the startup items first, and the screen waits
// for both to end. --junk-progress is a still picture of a Smart Scan under way: the store's junk scan is marked busy
// with that progress and no scan runs, so the picture does not depend on how fast this machine scans.

#include <filesystem>

#include <QApplication>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QTimer>

#include "inspector/InspectorView.h"
#include "kit/KitEnvironment.h"
#include "kit/KitStyle.h"
#include "kit/StatusOrb.h"
#include "onboarding/IntroductionView.h"
#include "overview/OverviewScreen.h"
#include "report/ScanReportView.h"
#include "scan/ScanAccess.h"
#include "scan/ScanViews.h"
#include "settings/SettingsWindow.h"
#include "updates/UpdateController.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

namespace {

QString option(const QStringList& args, const QString& name, const QString& fallback = {}) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

FullDiskAccessStatus accessFrom(const QString& text) {
    if (text == "restricted") return FullDiskAccessStatus::restricted;
    if (text == "unknown") return FullDiskAccessStatus::unknown;
    return FullDiskAccessStatus::available;
}

// A window that paints the backdrop behind one screen.
QWidget* backdrop(KitEnvironment& env, QWidget* screen, bool withInspector = false, QWidget* inspector = nullptr) {
    auto* window = new CelestialBackground(env);
    auto* row = new QHBoxLayout(window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(screen, 1);
    if (withInspector && inspector) row->addWidget(inspector);
    return window;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto* env = new KitEnvironment(KitAssets::forApplication(), &app);
    env->setHighContrast(args.contains("--high-contrast"));
    applyKitStyle(app, *env);

    QStringList positional;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i].startsWith("--")) {
            if (args[i] != "--high-contrast" && args[i] != "--smart-scan") ++i;
            continue;
        }
        positional << args[i];
    }
    const QString screen = positional.value(0, "overview");
    const QString folder = positional.value(1);
    QSize size(1280, 900);
    if (const QStringList parts = option(args, "--size").split('x'); parts.size() == 2)
        size = QSize(parts[0].toInt(), parts[1].toInt());
    const FullDiskAccessStatus access = accessFrom(option(args, "--access", "available"));

    const auto temp = std::filesystem::temp_directory_path() / ("overview-preview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(temp / "config");
    AppStore::Options options;
    options.supportPath = (temp / "support").string();
    options.preferences = AppPreferences::isolated((temp / "config").string());
    options.fullDiskAccessCheck = [access] { return access; };
    AppStore store(std::move(options));
    if (const QString step = option(args, "--step"); !step.isEmpty())
        store.preferences().defaults().set(kIntroductionStepKey, PreferenceValue(int64_t{step.toInt()}));
    UpdateController updates(UpdateController::forThisBuild(false));

    auto show = [&]() {
        QWidget* window = nullptr;
        if (screen == "overview") {
            window = backdrop(*env, new OverviewScreen(store, *env));
        } else if (screen == "welcome" || screen == "progress") {
            window = backdrop(*env, new WelcomeView(store, *env));
        } else if (screen == "sidebar") {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new ExploreScanSidebar(store, *env));
            layout->addStretch(1);
            window = backdrop(*env, row);
        } else if (screen == "inspector") {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addStretch(1);
            window = backdrop(*env, row, true, new InspectorView(store, *env));
        } else if (screen == "report") {
            window = new ScanReportView(store, *env);
        } else if (screen == "access") {
            store.scanRoot(folder.isEmpty() ? store.homePath() : folder.toStdString());
            window = store.pendingScan->has_value() ? static_cast<QWidget*>(new ScanAccessSheet(store, *env, **store.pendingScan))
                                                    : new ScanAccessSetup(store, *env);
        } else if (screen == "onboarding") {
            window = new IntroductionView(store, *env);
        } else if (screen == "settings") {
            auto* settings = new SettingsWindow(store, *env, updates);
            settings->tabs()->setCurrentIndex(option(args, "--tab", "0").toInt());
            window = settings;
        } else {
            qWarning("unknown screen");
            QCoreApplication::exit(2);
            return;
        }
        window->setWindowTitle("Vellumin preview");
        if (screen != "report" && screen != "settings" && screen != "access") window->resize(size);
        window->show();
    };

    if (const QStringList parts = option(args, "--junk-progress").split(','); parts.size() == 4) {
        store.junkBusy.set(true);
        store.junkProgress.set({parts[0].toInt(), parts[1].toInt(), parts[2].toLongLong(), parts[3].toStdString()});
        show();
    } else if (args.contains("--smart-scan")) {
        store.scanJunk();
        store.loadStartupItems();
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [&store, poll, show] {
            if (*store.junkBusy || *store.startupBusy) return;
            poll->stop();
            show();
        });
        poll->start(50);
    } else if (!folder.isEmpty() && screen != "access") {
        store.scanRoot(folder.toStdString());
        if (screen == "progress") {
            show();
        } else {
            auto* poll = new QTimer(&app);
            QObject::connect(poll, &QTimer::timeout, [&store, poll, show] {
                if (*store.scanning) return;
                poll->stop();
                show();
            });
            poll->start(50);
        }
    } else {
        show();
    }
    const int result = app.exec();
    std::filesystem::remove_all(temp);
    return result;
}
