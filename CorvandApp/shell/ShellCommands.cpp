/*
 * Builds the menu bar and the scan menu, and decides when each command may run and what it does.
 * Constant tables give titles, shortcuts and menu order. commandEnabled holds the rules:
 * installMenus greys out actions by them, and runCommand checks them again before acting. Features
 * supplied from elsewhere arrive as functions in ShellHooks, and a command whose required hook is
 * empty is disabled. The store is the shared state that commands read and change; its change
 * signal refreshes the menu bar, while the scan menu is a snapshot taken at each fillScanMenu
 * call.
 */
#include "shell/ShellCommands.h"

#include <array>
#include <filesystem>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>

#include "kit/ShownName.h"
#include "kit/store/DesktopActions.h"
#include "tree/FileNode.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

using Line = std::optional<Command>;
// An empty optional in a menu's list of lines stands for a separator.
constexpr std::nullopt_t separator = std::nullopt;

// commandInfo uses the enumerator's value as the index, so the entries must stand in the order of
// Command's values. A new command needs its entry at the matching position and a larger array
// size; an entry out of place would give its neighbours the wrong title and shortcut. Empty braces
// mean no shortcut, and the trailing true marks a command that carries a check mark.
const std::array<CommandInfo, 22> kCommands = {{
    {Command::smartScan, "Smart Scan", {}},
    {Command::scanComputer, "Scan Computer", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
    {Command::scanHome, "Scan Home Folder", {}},
    {Command::scanDeveloperFiles, "Scan Developer Files", {}},
    {Command::chooseFolder, "Choose Folder…", QKeySequence(Qt::CTRL | Qt::Key_O)},
    {Command::stopScan, "Stop Scan", QKeySequence(Qt::CTRL | Qt::Key_Period)},
    {Command::settings, "Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
    {Command::quit, "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    {Command::showMap, "Map", {}},
    {Command::showFiles, "Files", {}},
    {Command::backToParent, "Back to Parent", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)},
    {Command::backToScanRoot, "Back to Scan Root", {}},
    {Command::showLabels, "Show Labels", {}, true},
    {Command::measureOnDisk, "Measure Size on Disk", {}, true},
    {Command::showInFiles, "Show in Files", {}},
    {Command::quickLook, "Quick Look", {}},
    {Command::copyPath, "Copy Path", {}},
    {Command::addToCleanup, "Add to Cleanup", {}},
    {Command::clearCleanupQueue, "Clear Cleanup Queue", {}},
    {Command::systemHealth, "System Health", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
    {Command::welcome, "Welcome to Vellumin…", {}},
    {Command::guide, "Vellumin Guide", {}},
}};

// The five lists together name each of the 22 commands once. A command left out of them would get
// no action in the menu bar, so its shortcut would not work either.
const Line kFile[] = {Command::smartScan,    separator,         Command::scanComputer, Command::scanHome,
                      Command::scanDeveloperFiles, Command::chooseFolder, Command::stopScan, separator,
                      Command::settings,     separator,         Command::quit};
const Line kExplore[] = {Command::showMap,        Command::showFiles,  separator,
                         Command::backToParent,   Command::backToScanRoot, Command::showLabels,
                         Command::measureOnDisk};
const Line kSelection[] = {Command::showInFiles, Command::quickLook, Command::copyPath, Command::addToCleanup,
                           separator, Command::clearCleanupQueue};
const Line kWindow[] = {Command::systemHealth};
const Line kHelp[] = {Command::welcome, Command::guide};

const MenuInfo kMenus[] = {
    {"File", kFile}, {"Explore", kExplore}, {"Selection", kSelection}, {"Window", kWindow}, {"Help", kHelp},
};

void scanFolder(AppStore& store, const std::string& path) { store.scanRoot(path); }

// The widest a location's title may be in the scan menu's submenus: a deep path keeps its start and its last folders
// and loses its middle, as the welcome card's rows do, so a submenu never grows wider than a screen.
constexpr int kLocationTitleWidth = 560;

// A location (a path or a volume's name) as a menu item's title: shown as every screen shows names, shortened in the
// middle to kLocationTitleWidth in the menu's font, then each "&" doubled (after the shortening, so no pair is split).
QString locationTitle(const QMenu& menu, std::string_view location) {
    QString title = QFontMetrics(menu.font()).elidedText(shownName(location), Qt::ElideMiddle, kLocationTitleWidth);
    // Qt takes a single "&" in a menu title as the mark of an access key and does not draw it, so
    // a folder named "R&D" would otherwise read "RD".
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return title;
}

} // namespace

// The span points at constant data that lives as long as the program, so callers may keep it.
std::span<const MenuInfo> menuTable() { return kMenus; }

const CommandInfo& commandInfo(Command command) { return kCommands[static_cast<size_t>(command)]; }

// The guide is looked up relative to the program's own folder, not the working directory: from
// /opt/app/bin the result is /opt/app/share/vellumin/help/Guide.html. The path is returned
// absolute, without the "..", in the file system's encoding, or as an empty string when there is
// no such file.
std::string locateGuide(const QString& executableFolder) {
    const QFileInfo guide(QDir(executableFolder).filePath(QStringLiteral("../share/vellumin/help/Guide.html")));
    return guide.isFile() ? QFile::encodeName(QDir::cleanPath(guide.absoluteFilePath())).toStdString() : std::string();
}

// A selected item wins over the focused one. The result is null when there is neither, so callers
// must test it or rely on commandEnabled having done so.
corvand::FileNode* currentItem(const AppStore& store) {
    if (*store.selection) return *store.selection;
    return *store.focus;
}

// Only reads the store and hooks, so it can be called as often as the menus need. runCommand
// dereferences pointers, optionals and hooks on the strength of these rules; loosening one means
// adding the check there.
bool commandEnabled(Command command, const AppStore& store, const ShellHooks& hooks) {
    const bool scanning = *store.scanning;
    switch (command) {
    // The busy hook is optional: without it, Smart Scan counts as not busy.
    case Command::smartScan: return hooks.smartScan && !(hooks.smartScanBusy && hooks.smartScanBusy(store));
    case Command::scanComputer:
    case Command::scanHome:
    case Command::chooseFolder: return !scanning;
    // Unlike the other folder scans, this one also waits until no cleanup is running.
    case Command::scanDeveloperFiles: return !scanning && !store.cleanupBusy();
    case Command::stopScan: return scanning;
    case Command::settings: return static_cast<bool>(hooks.openSettings);
    case Command::quit:
    case Command::showMap:
    case Command::showFiles:
    case Command::showLabels:
    case Command::measureOnDisk:
    case Command::guide: return true;
    // The focus is tested before its parent is asked for. At an item without a parent the command
    // is disabled, which is what lets runCommand drill to the parent unchecked.
    case Command::backToParent: return *store.focus && (*store.focus)->parent();
    case Command::backToScanRoot: return store.scan->has_value();
    case Command::showInFiles:
    case Command::quickLook:
    case Command::copyPath: return currentItem(store) != nullptr;
    case Command::addToCleanup:
        return hooks.stage && currentItem(store) && !store.cleanupBusy() && !scanning;
    case Command::clearCleanupQueue: return !store.queue->empty() && !store.cleanupBusy();
    case Command::systemHealth: return hooks.toggleHealthPanel && *store.showMenuBar;
    // Without the onboarding screen there is nothing to show again.
    case Command::welcome: return static_cast<bool>(hooks.introduction);
    }
    // Reached only for a value outside the enumerators handled above.
    return false;
}

// The check marks mirror the store's two flags; for other commands the answer is false.
bool commandChecked(Command command, const AppStore& store) {
    if (command == Command::showLabels) return *store.labels;
    if (command == Command::measureOnDisk) return *store.onDisk;
    return false;
}

void runCommand(Command command, AppStore& store, const ShellHooks& hooks, const std::string& guidePath,
                KitEnvironment* environment) {
    // An action can be triggered after the state that enabled it has changed, and callers other
    // than the menus may pass any command. The cases below depend on this check: for example,
    // backToScanRoot reads the scan without testing that there is one.
    if (!commandEnabled(command, store, hooks)) return;
    switch (command) {
    case Command::smartScan:
        store.navigate(Workspace::overview);
        hooks.smartScan(store);
        break;
    case Command::scanComputer: scanFolder(store, kComputerRoot); break;
    case Command::scanHome: scanFolder(store, store.homePath()); break;
    case Command::scanDeveloperFiles: store.scanDeveloperFiles(); break;
    case Command::chooseFolder: store.chooseFolder(); break;
    case Command::stopScan: store.scanControl->cancel(); break;
    case Command::settings:
        // commandEnabled knows only the hook, so a caller that passed no environment gets no
        // settings window even though the command is enabled.
        if (environment) hooks.openSettings(store, *environment);
        break;
    case Command::quit: QApplication::quit(); break;
    case Command::showMap:
    case Command::showFiles:
        store.navigate(Workspace::explore);
        store.mode.set(command == Command::showMap ? corvand::ChartMode::treemap : corvand::ChartMode::table);
        break;
    case Command::backToParent: store.drill((*store.focus)->parent()); break;
    case Command::backToScanRoot: store.drill((*store.scan)->root); break;
    // The flag is flipped from the store's value, not taken from the action's own check mark; the
    // refresh that follows the store change then sets the mark to match.
    case Command::showLabels: store.labels.set(!*store.labels); break;
    case Command::measureOnDisk: store.onDisk.set(!*store.onDisk); break;
    case Command::showInFiles: revealInFiles(store, currentItem(store)->path()); break;
    case Command::quickLook: store.preview(currentItem(store)->path()); break;
    case Command::copyPath:
        copyPathToClipboard(currentItem(store)->path());
        store.notify("Path copied", true);
        break;
    case Command::addToCleanup: hooks.stage(store, *currentItem(store), "Selected in Explore"); break;
    case Command::clearCleanupQueue: store.queue.set({}); break;
    case Command::systemHealth: hooks.toggleHealthPanel(store); break;
    case Command::welcome: store.showIntroduction.set(true); break;
    // The form of is_regular_file that takes an error code reports an unreadable path as false
    // instead of throwing out of the menu handler.
    case Command::guide:
        // A missing help page does nothing and shows nothing.
        if (std::error_code error; std::filesystem::is_regular_file(guidePath, error)) openItem(store, guidePath);
        break;
    }
}

// The actions keep references to the store and hooks and the bare environment pointer, so all of
// these must outlive the menu bar's use; the guide's path is copied.
void installMenus(QMenuBar& bar, AppStore& store, const ShellHooks& hooks, const std::string& guidePath,
                  KitEnvironment* environment) {
    std::vector<std::pair<Command, QAction*>> actions;
    for (const MenuInfo& menuInfo : menuTable()) {
        QMenu* menu = bar.addMenu(QString::fromUtf8(menuInfo.title));
        for (const Line& line : menuInfo.lines) {
            if (!line) {
                menu->addSeparator();
                continue;
            }
            const CommandInfo& info = commandInfo(*line);
            QAction* action = menu->addAction(QString::fromUtf8(info.title));
            action->setObjectName(QString::fromUtf8(info.title));
            action->setShortcut(info.shortcut);
            action->setCheckable(info.checkable);
            const Command command = *line;
            // The store is the connection's context, so the handler is disconnected when the store
            // is destroyed.
            QObject::connect(action, &QAction::triggered, &store,
                             [&store, &hooks, guidePath, command, environment] { runCommand(command, store, hooks, guidePath, environment); });
            actions.emplace_back(command, action);
        }
    }
    // Takes its own copy of the action list, because it goes on running from the signal connection
    // after this function has returned.
    auto refresh = [&store, &hooks, actions] {
        for (const auto& [command, action] : actions) {
            action->setEnabled(commandEnabled(command, store, hooks));
            // setChecked does not emit triggered, so updating a mark here cannot run its command
            // and flip the flag back.
            if (action->isCheckable()) action->setChecked(commandChecked(command, store));
        }
    };
    // Sets the initial state; the connection below reacts only to later changes.
    refresh();
    // Every change of the store can change an enabling rule; the check is a handful of comparisons.
    QObject::connect(&store, &StoreAnnouncer::changed, &bar, [refresh](StoreField) { refresh(); });
}

// Clearing first lets the same menu be filled again. Nothing here listens to the store, so changed
// volumes or recent locations appear only after another call.
void fillScanMenu(QMenu& menu, AppStore& store, const ShellHooks& hooks) {
    menu.clear();
    QAction* smart = menu.addAction(QStringLiteral("Smart Scan"));
    // Smart Scan needs the junk feature; without it the item cannot do anything.
    smart->setEnabled(static_cast<bool>(hooks.smartScan));
    QObject::connect(smart, &QAction::triggered, &store, [&store, &hooks] {
        // The hooks are held by reference and could have changed since the menu was filled, so the
        // hook is tested again before it is called.
        if (!hooks.smartScan) return;
        store.navigate(Workspace::overview);
        hooks.smartScan(store);
    });
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Home folder")), &QAction::triggered, &store,
                     [&store] { scanFolder(store, store.homePath()); });
    QObject::connect(menu.addAction(QStringLiteral("Computer")), &QAction::triggered, &store,
                     [&store] { scanFolder(store, kComputerRoot); });
    QObject::connect(menu.addAction(QStringLiteral("Choose folder…")), &QAction::triggered, &store,
                     [&store] { store.chooseFolder(); });
    // One item per volume of the store's list, in its order; the submenu stays (disabled) when the list is empty. A
    // volume that did not answer is shown, disabled, with the reason: scanning it would only hold the scan worker.
    QMenu* volumes = menu.addMenu(QStringLiteral("Other volumes"));
    // QMenu does not show its actions' tips unless this is turned on, and the tip is where the
    // volume's path can be read.
    volumes->setToolTipsVisible(true);
    for (const VolumeInfo& volume : *store.volumes) {
        QString title = locationTitle(*volumes, volume.name);
        // The reason follows the name, so the item explains why it is disabled. A volume without a
        // note of its own gets the general wording.
        if (!volume.available)
            title += QStringLiteral(" — ") +
                     QString::fromStdString(volume.note.empty() ? std::string(corvand::kNotAnswering) : volume.note);
        QAction* item = volumes->addAction(title);
        item->setEnabled(volume.available);
        item->setToolTip(shownName(volume.path));
        // The handler needs its own copy of the path, since the store's volume list may be
        // replaced before the item is clicked.
        const std::string path = volume.path;
        QObject::connect(item, &QAction::triggered, &store, [&store, path] { scanFolder(store, path); });
    }
    volumes->setEnabled(!store.volumes->empty());
    // Unlike the volumes submenu, this one is left out altogether, with its separator, when there
    // is nothing to list.
    if (!store.recents->empty()) {
        menu.addSeparator();
        QMenu* recents = menu.addMenu(QStringLiteral("Recent locations"));
        recents->setToolTipsVisible(true);
        for (const std::string& path : *store.recents) {
            // A long path is shortened in the middle; its whole text is the item's tip.
            QAction* item = recents->addAction(locationTitle(*recents, path));
            item->setToolTip(shownName(path));
            // Capturing by value copies the string out of the store's list, which may have changed
            // by the time of the click.
            QObject::connect(item, &QAction::triggered, &store, [&store, path] { scanFolder(store, path); });
        }
    }
}

} // namespace vellumin
