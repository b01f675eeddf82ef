/*
 * Keeps the fixed texts of the screens and cleanup modes, and turns raw values back into
 * enumerators. The screen texts come from one table indexed by the enumerator's number. The
 * reverse lookups compare against the same raw value functions, so the two directions cannot drift
 * apart.
 */
#include "viewmodel/Workspace.h"

namespace vellumin {
namespace {

struct WorkspaceInfo {
    std::string_view raw, symbol, artwork, title;
};

// Rows must stand in the order of the Workspace enumerators: clean is number 2, so it reads the
// third row, "Clean Up". A swapped row still compiles but gives two screens each other's texts.
constexpr std::array<WorkspaceInfo, 12> kWorkspaces = {{
    {"Overview", "square.grid.2x2", "overview", "Overview"},
    {"Explore", "internaldrive", "explore", "Explore"},
    {"Clean Up", "sparkles", "clean", "Deep Clean"},
    {"Large Files", "doc.text.magnifyingglass", "largefiles", "Large Files"},
    {"Similar Photos", "photo.on.rectangle.angled", "similar", "Similar Photos"},
    {"Duplicates", "doc.on.doc", "duplicates", "Duplicates"},
    {"Applications", "app", "applications", "Apps"},
    {"Monitor", "waveform.path.ecg", "monitor", "Monitor"},
    {"Startup Items", "power", "startup", "Startup Items"},
    {"Snapshots", "clock.arrow.circlepath", "snapshots", "Snapshots"},
    {"Privacy", "hand.raised", "privacy", "Privacy"},
    {"Guard", "checkmark.shield", "guard", "Guard"},
}};

// The index is not checked, so the value must be one of the declared enumerators.
const WorkspaceInfo& info(Workspace w) noexcept { return kWorkspaces[static_cast<size_t>(w)]; }

} // namespace

std::string_view rawValue(Workspace w) noexcept { return info(w).raw; }
std::string_view symbol(Workspace w) noexcept { return info(w).symbol; }
std::string_view artwork(Workspace w) noexcept { return info(w).artwork; }
std::string_view navigationTitle(Workspace w) noexcept { return info(w).title; }

std::optional<Workspace> workspaceFromRawValue(std::string_view text) noexcept {
    for (Workspace w : kAllWorkspaces)
        if (rawValue(w) == text) return w;
    return std::nullopt;
}

std::string_view rawValue(CleanupMode mode) noexcept {
    return mode == CleanupMode::general ? "All categories" : "Developer Cleanup";
}

std::optional<CleanupMode> cleanupModeFromRawValue(std::string_view text) noexcept {
    for (CleanupMode m : kAllCleanupModes)
        if (rawValue(m) == text) return m;
    return std::nullopt;
}

} // namespace vellumin
