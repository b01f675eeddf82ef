#pragma once
// The places the toolkit looks at on its own while the program starts, kept off mounts that do not answer.
//
// Before any of the program's code runs, the toolkit reads the XDG base folders on the window's thread: fontconfig
// reads its settings in XDG_CONFIG_HOME/fontconfig, the fonts of XDG_DATA_HOME and of each folder of XDG_DATA_DIRS,
// and its cache in XDG_CACHE_HOME/fontconfig; Qt reads its logging rules and the desktop's settings in
// XDG_CONFIG_HOME and XDG_CONFIG_DIRS, and icon themes and file types in XDG_DATA_HOME and XDG_DATA_DIRS. One of them
// on a share that does not answer keeps the window from ever appearing. So, before the application object is made,
// each of these places (as the variable names it, else its default) is looked at through the map of mounts, which
// asks a mount at most once and for a bounded time, and never calls into one that does not answer. For each place
// on a silent mount the variable is changed for this process: a home is pointed at its default below the home when
// that answers, else at a folder of the user's own on this computer; a list loses the folders on silent mounts (one
// left with none takes the folders of its default that answer). The home itself (fontconfig's ~/.fonts) is not
// looked at here.
//
// The program's own judgement of places (the table of places) keeps the login environment's values: the values
// changed here are kept and loginVariable gives them back. Programs started from this one inherit the environment
// the toolkit sees.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/PlaceTable.h"

namespace corvand {

class MountMap;

struct ToolkitPlaces {
    // A variable changed for the toolkit.
    struct Change {
        std::string variable;             // "XDG_CACHE_HOME"
        std::optional<std::string> login; // its value in the login environment; none: unset
        std::string toolkit;              // its value for the toolkit from now on
        bool operator==(const Change&) const = default;
    };
    // In the order XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_DIRS; empty when every
    // place answers.
    std::vector<Change> changes;
    // What the user is told once the window is up: each place on a mount that does not answer, its share, and what
    // is looked up without it, in one notice. Empty when nothing changed.
    std::string notice;

    // The changes for the login variables read through `variable` and the home `home` (absolute, as $HOME gives it),
    // each place looked at through `mounts`. `privateFolder` gives a folder of this user's own on this computer,
    // asked only when a home and its default are both on silent mounts; a home then goes below it.
    static ToolkitPlaces forEnvironment(const PlaceTable::Variable& variable, const std::string& home,
                                        const MountMap& mounts, const std::function<std::string()>& privateFolder);

    // The changes for this process's environment and mounts now, made with setenv; the login values of the variables
    // changed are kept for loginVariable. Called once, before the application object is made and before any other
    // thread runs. A home whose default is silent too goes below $XDG_RUNTIME_DIR when that answers, else below a
    // folder made for the purpose in /tmp.
    static ToolkitPlaces applyToProcess();
};

// The login environment's value of the variable `name`: the value it had before applyToProcess changed it for the
// toolkit, else the process environment's; none when unset. PlaceTable::processVariable reads through it.
std::optional<std::string> loginVariable(const char* name);

} // namespace corvand
