#pragma once
// The twelve screens of the main window and the two modes of the Deep Clean screen.

#include <array>
#include <optional>
#include <string_view>

namespace vellumin {

enum class Workspace {
    overview, explore, clean, largeFiles, similar, duplicates, applications, monitor, startup, snapshots, privacy,
    guardCheck,
};

inline constexpr std::array<Workspace, 12> kAllWorkspaces = {
    Workspace::overview,     Workspace::explore, Workspace::clean,   Workspace::largeFiles,
    Workspace::similar,      Workspace::duplicates, Workspace::applications, Workspace::monitor,
    Workspace::startup,      Workspace::snapshots, Workspace::privacy, Workspace::guardCheck,
};

// The raw value: the workspace's identity, title and the "workspace" value of notifications ("Clean Up", "Guard" …).
std::string_view rawValue(Workspace workspace) noexcept;
// The symbol name of its icon.
std::string_view symbol(Workspace workspace) noexcept;
// The name of its artwork picture ("largefiles", "guard" …).
std::string_view artwork(Workspace workspace) noexcept;
// The name in the navigation sidebar and on the overview's task cards ("Deep Clean", "Apps" …).
std::string_view navigationTitle(Workspace workspace) noexcept;
// The workspace whose raw value is exactly `text` (case-sensitive, no trimming).
std::optional<Workspace> workspaceFromRawValue(std::string_view text) noexcept;

enum class CleanupMode { general, developer };

inline constexpr std::array<CleanupMode, 2> kAllCleanupModes = {CleanupMode::general, CleanupMode::developer};

// "All categories" or "Developer Cleanup".
std::string_view rawValue(CleanupMode mode) noexcept;
std::optional<CleanupMode> cleanupModeFromRawValue(std::string_view text) noexcept;

} // namespace vellumin
