// explore-preview FOLDER [options]: the Explore workspace over a real scan of FOLDER, in one window, for screenshots
// (tools/screenshot). The store uses throw-away preferences and support folders under the temporary folder.
// Options: --size WIDTHxHEIGHT (default 1280x860), --table (the Files table instead of the map), --search TEXT,
// --kind LABEL, --pick NAME (picks that child of the scanned folder), --scope TITLE (the table's scope),
// --filters / --options (opens that popover), --no-sidebar, --no-inspector, --high-contrast.

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/StatusOrb.h"
#include "previewkit/PreviewKit.h"
#include "screens/explore/ExploreWidgets.h"
#include "screens/explore/ExploreWorkspace.h"
#include "screens/explore/FilesView.h"
#include "screens/explore/FilterPanels.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&args](const QString& name) { return preview::optionValue(args, name); };
    if (args.size() < 2 || args[1].startsWith("--")) {
        qWarning("usage: explore-preview FOLDER [--size WxH] [--table] [--search TEXT] [--kind LABEL] [--pick NAME] "
                 "[--scope TITLE] [--filters] [--options] [--no-sidebar] [--no-inspector] [--high-contrast]");
        return 2;
    }
    KitEnvironment* env = preview::environment(app, args.contains("--high-contrast"));

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    AppStore store(std::move(options));
    store.inspector.set(!args.contains("--no-inspector"));
    store.scanSidebar.set(!args.contains("--no-sidebar"));
    if (args.contains("--table")) store.mode.set(corvand::ChartMode::table);

    QSize size(1280, 860);
    if (const QStringList parts = value("--size").split('x'); parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());

    auto* window = preview::window(*env, "Explore preview");
    auto* workspace = new ExploreWorkspace(store, *env, window);
    // The sidebar of the main window is built elsewhere; the preview stands in with the embedded filter panel.
    workspace->setSidebarFactory([&store, env](QWidget* parent) {
        auto* column = new QWidget(parent);
        column->setFixedWidth(242);
        auto* inner = new QVBoxLayout(column);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(new ScanFilters(store, *env, 242, false, column));
        inner->addStretch(1);
        return column;
    });
    preview::column(window)->addWidget(workspace);
    window->resize(size);
    window->show();

    store.scanRoot(args[1].toStdString());
    bool applied = false;
    QObject::connect(&store, &StoreAnnouncer::changed, workspace, [&](StoreField field) {
        if (applied || field != StoreField::summary || !store.summary->complete || *store.scanning) return;
        applied = true;
        if (const QString kind = value("--kind"); !kind.isEmpty())
            store.category.set(corvand::fileKindFromLabel(kind.toStdString()));
        if (const QString search = value("--search"); !search.isEmpty()) store.search.set(search.toStdString());
        if (const QString name = value("--pick"); !name.isEmpty() && *store.focus)
            for (corvand::FileNode* child : (*store.focus)->children())
                if (child->name() == name.toStdString()) store.pick(child, false);
        if (const QString scope = value("--scope"); !scope.isEmpty() && workspace->filesView())
            if (auto s = scopeFromTitle(scope.toStdString())) workspace->filesView()->setScope(*s);
        if (args.contains("--filters")) QTimer::singleShot(300, workspace, [workspace] { workspace->toggleFilters(); });
        if (args.contains("--options")) QTimer::singleShot(300, workspace, [workspace] { workspace->toggleOptions(); });
    });
    return app.exec();
}
