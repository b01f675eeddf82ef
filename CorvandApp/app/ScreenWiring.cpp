// Where the screens and features built beside the window are wired into it. Each entry is one line, for example:
//   hooks.screens[index(Workspace::explore)] = make<ExploreWorkspace>();
//   hooks.introduction = make<IntroductionView>();
//   hooks.scanReport = [](AppStore& s, KitEnvironment& e, QWidget* p) { return new ScanReportView(s, e, p); };
// A screen class is constructed as Screen(AppStore&, KitEnvironment&, QWidget* parent).

#include "shell/ShellHooks.h"

#include "screens/explore/ExploreWorkspace.h"

#include <QWidget>

namespace vellumin {

namespace {

[[maybe_unused]] constexpr size_t index(Workspace workspace) { return static_cast<size_t>(workspace); }

template <class Screen>
[[maybe_unused]] ScreenFactory make() {
    return [](AppStore& store, KitEnvironment& environment, QWidget* parent) -> QWidget* {
        return new Screen(store, environment, parent);
    };
}

} // namespace

ShellHooks applicationHooks() {
    ShellHooks hooks;
    hooks.screens[index(Workspace::explore)] = make<ExploreWorkspace>();
    return hooks;
}

} // namespace vellumin
