#pragma once
// The menu commands of the main window as data: which menus exist, which commands they hold in which order, each
// command's title and shortcut, when it is enabled and what it does. Nothing here keeps state: every enabling rule
// reads the store (and which hooks exist) when it is asked, and every action calls the store or a hook.
//
// Menus, in order: "File" (the scan commands, then Settings and Quit), "Explore", "Selection", "Window" and "Help".

#include <optional>
#include <span>
#include <string>

#include <QKeySequence>

#include "shell/ShellHooks.h"

class QMenu;
class QMenuBar;

namespace corvand {
class FileNode;
}

namespace vellumin {

class AppStore;
class KitEnvironment;

enum class Command {
    // File
    smartScan, scanComputer, scanHome, scanDeveloperFiles, chooseFolder, stopScan, settings, quit,
    // Explore
    showMap, showFiles, backToParent, backToScanRoot, showLabels, measureOnDisk,
    // Selection
    showInFiles, quickLook, copyPath, addToCleanup, clearCleanupQueue,
    // Window
    systemHealth,
    // Help
    welcome, guide,
};

struct CommandInfo {
    Command command;
    const char* title;
    QKeySequence shortcut; // empty: none
    bool checkable = false;
};

// One menu: its title and its lines; std::nullopt is a separator.
struct MenuInfo {
    const char* title;
    std::span<const std::optional<Command>> lines;
};

std::span<const MenuInfo> menuTable();
const CommandInfo& commandInfo(Command command);

// The folder "Scan Computer" and the scan menu's "Computer" scan.
inline constexpr const char* kComputerRoot = "/";

// The item the Selection menu acts on: the selected node, else the node in focus, else none.
corvand::FileNode* currentItem(const AppStore& store);

// Whether the command can run now.
bool commandEnabled(Command command, const AppStore& store, const ShellHooks& hooks);
// The checked state of a toggle (false for any other command).
bool commandChecked(Command command, const AppStore& store);

// The help page, "Guide.html" in ../share/vellumin/help from `executableFolder` (the same place in the build tree and
// in an installed tree), as an absolute path; "" when it is not there.
std::string locateGuide(const QString& executableFolder);

// Runs the command; does nothing when it is not enabled at the moment it runs. `guidePath` is the help page ("" or a
// missing file: "Vellumin Guide" does nothing).
void runCommand(Command command, AppStore& store, const ShellHooks& hooks, const std::string& guidePath,
                KitEnvironment* environment = nullptr);

// Fills `bar` with the menus and keeps their enabled and checked states in step with the store. The actions live as
// long as the bar.
void installMenus(QMenuBar& bar, AppStore& store, const ShellHooks& hooks, const std::string& guidePath,
                  KitEnvironment* environment = nullptr);

// The scan menu of the toolbar (and of the Deep Clean screen): "Smart Scan", a separator, "Home folder", "Computer",
// "Choose folder…", the submenu "Other volumes" and, while there are recent locations, a separator and the submenu
// "Recent locations" (each path shown as names are, shortened in the middle when long, the whole path its tip; a
// volume's name likewise). Built from the store when called; none of its items is
// disabled by the store's state, but a volume that did not answer is listed disabled, its title followed by " — " and
// why ("Not responding").
void fillScanMenu(QMenu& menu, AppStore& store, const ShellHooks& hooks);

} // namespace vellumin
