#pragma once
// What a workspace shows while its screen is not part of the application: the kit's empty state with the workspace's
// symbol and the screen's own heading (its title and the line that says what it is for). It shows no figures and
// offers no action, so nothing looks like a result. The Explore placeholder also follows a running scan: its detail is
// the store's progress text while a scan runs.

#include <QWidget>

#include "viewmodel/Workspace.h"

namespace vellumin {

class AppStore;
class EmptyState;
class KitEnvironment;

struct PlaceholderText {
    const char* title;
    const char* detail;
};

// The empty state of each workspace.
PlaceholderText placeholderText(Workspace workspace);

class WorkspacePlaceholder : public QWidget {
public:
    WorkspacePlaceholder(AppStore& store, KitEnvironment& environment, Workspace workspace, QWidget* parent = nullptr);

    Workspace workspace() const { return workspace_; }
    EmptyState* emptyState() const { return state_; }

private:
    void refresh();

    AppStore& store_;
    Workspace workspace_;
    EmptyState* state_;
};

} // namespace vellumin
