/*
 * Holds a fixed table of workspace names and offers it whole, in table order, or one row at a time
 * by raw value.
 */
#include "kit/WorkspaceDecor.h"

#include <array>

namespace vellumin {
namespace {

constexpr std::array<WorkspaceDecor, 12> kDecor = {{
    {"Overview", "overview", "Overview"},
    {"Explore", "explore", "Explore"},
    {"Clean Up", "clean", "Deep Clean"},
    {"Large Files", "largefiles", "Large Files"},
    {"Similar Photos", "similar", "Similar Photos"},
    {"Duplicates", "duplicates", "Duplicates"},
    {"Applications", "applications", "Apps"},
    {"Monitor", "monitor", "Monitor"},
    {"Startup Items", "startup", "Startup Items"},
    {"Snapshots", "snapshots", "Snapshots"},
    {"Privacy", "privacy", "Privacy"},
    {"Guard", "guard", "Guard"},
}};

} // namespace

std::span<const WorkspaceDecor> workspaceDecor() { return kDecor; }

// Compares row by row and returns a copy. Its string views point at literals, so they stay valid
// after the call, whatever happens to the text passed in.
std::optional<WorkspaceDecor> workspaceDecor(std::string_view rawValue) {
    for (const WorkspaceDecor& row : kDecor) {
        if (row.rawValue == rawValue) return row;
    }
    return std::nullopt;
}

} // namespace vellumin
