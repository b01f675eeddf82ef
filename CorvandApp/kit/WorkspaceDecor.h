#pragma once
// The per-workspace picture names and navigation titles, keyed by the workspace's raw value ("Overview", "Clean Up",
// "Applications" …), for the view model's Workspace to answer `artwork` and `navigationTitle` from.

#include <optional>
#include <span>
#include <string_view>

namespace vellumin {

struct WorkspaceDecor {
    std::string_view rawValue;        // the workspace's identity and title
    std::string_view artwork;         // its picture name (only some have a picture; the rest draw the fallback tile)
    std::string_view navigationTitle; // its name in the sidebar and on the overview's task cards
};

// The twelve workspaces in their declaration order.
std::span<const WorkspaceDecor> workspaceDecor();

// The row of a raw value; nothing for any other text (exact, case-sensitive).
std::optional<WorkspaceDecor> workspaceDecor(std::string_view rawValue);

} // namespace vellumin
