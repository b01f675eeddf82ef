#pragma once
// What the Explore screen shows, worked out from the store without any widget: the header's texts, the filter chips,
// the scan notice, which visualization applies, the selection bar's two forms and the Files table's caption, share
// bars and keyboard moves. The widgets only lay these out, so the texts and enable states are tested here against
// store states.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ChartMode.h"
#include "common/FileKind.h"
#include "projection/ModifiedFilter.h"
#include "tree/FileNode.h"
#include "tree/ScanResult.h"

namespace vellumin {

class AppStore;

// ---- Workspace

// The two mode tiles, in order.
struct ModeTile {
    corvand::ChartMode mode;
    const char* title;
    const char* symbol;
    const char* help;
};
inline constexpr std::array<ModeTile, 2> kModeTiles = {{
    {corvand::ChartMode::treemap, "Map", "square.grid.2x2.fill", "Every file as a rectangle, sized by bytes"},
    {corvand::ChartMode::table, "Files", "list.bullet.rectangle", "Sortable columns, keyboard friendly"},
}};

// The colour modes of the picker, which are also the stored values.
inline constexpr std::array<const char*, 3> kColorModes = {"By type", "By folder", "By age"};

// The sidebar shows when it is wanted and the workspace is wider than 980 points (980 itself hides it).
bool sidebarShown(bool wanted, int workspaceWidth) noexcept;

// "1 file   ·   2 folders", counts with the locale's grouping.
std::string countsLine(int64_t files, int64_t folders);
// The files and folders of the focus as the header counts them: the projection's, else 0 while filtering, else the
// focus's own totals.
std::pair<int64_t, int64_t> focusCounts(const AppStore& store);
// "size on disk" / "logical size", preceded by "Matching · " while filtering.
std::string sizeLabel(bool filtering, bool onDisk);
// The chips: the kind's label, the date filter's title, "Name: " and the search text, joined by " · ".
std::string filterChips(std::optional<corvand::FileKind> category, corvand::ModifiedFilter modified,
                        std::string_view search);
// "Partial scan · stopped early" for a cancelled scan, "Some locations couldn’t be read" for warnings, else nothing.
std::optional<std::string> scanNotice(const corvand::ScanResult* scan);

enum class Visualization { welcome, preparing, noMatches, content };
Visualization visualization(const AppStore& store);

// ---- Selection bar

struct BarButton {
    bool shown = false;
    bool enabled = false;
    std::string title;
    std::string help;
};

struct SelectionBarState {
    bool picked = false;        // the picked form (else idle)
    std::string hint;           // idle: the usage hint
    BarButton addMatching;      // idle: "Add N matching files to Cleanup"
    // picked form
    std::string symbol;         // the kind's symbol for one pick, a stack for several
    std::string title;          // name, or "N items selected"
    std::string size;           // formatBytes(total of fullBytes)
    BarButton goInside;
    bool singleActions = false; // Quick Look and Reveal
    BarButton addMatches;       // "Add N matches only"
    BarButton addToCleanup;     // "Add to Cleanup", "Add Whole Folder", "Add N to Cleanup"
};
SelectionBarState selectionBarState(const AppStore& store, const corvand::FileNode* focus);

// ---- Files table

enum class FilesScope { here, files, folders, old };
inline constexpr std::array<FilesScope, 4> kFilesScopes = {FilesScope::here, FilesScope::files, FilesScope::folders,
                                                           FilesScope::old};
// "In This Folder", "Largest Files", "Largest Folders", "Old & Large".
const char* scopeTitle(FilesScope scope) noexcept;
std::optional<FilesScope> scopeFromTitle(std::string_view title) noexcept;

// The text beside the scope picker. `rows` the rows shown, `fileCount`/`folderCount` the summary's counts.
std::string filesCaption(FilesScope scope, bool ready, int64_t rows, int64_t fileCount, int64_t folderCount);
// The texts of an empty list: for a folder whose listing failed in the scan and that holds nothing, that it could not
// be read (no filter can be the reason); otherwise the scope's own texts.
struct FilesEmptyTexts {
    std::string_view symbol;
    std::string_view title;
    std::string_view detail;
    bool operator==(const FilesEmptyTexts&) const = default;
};
FilesEmptyTexts filesEmptyTexts(FilesScope scope, const corvand::FileNode* focus);
// The share bar's width: max(2, size × width ÷ largest) when largest ≥ 1, else 0.
double shareBarWidth(int64_t size, double width, int64_t largest) noexcept;
// A header press on `title`: the new (sort, ascending). Another column starts ascending for "Name" only; the same
// column flips the direction.
std::pair<std::string, bool> headerPress(std::string_view current, bool ascending, std::string_view title);

enum class ArrowKey { up, down, left, right };
// The row an up or down arrow selects: `selected` is the selection's row or -1. -1 when there are no rows.
int arrowTarget(ArrowKey key, int selected, int count) noexcept;

} // namespace vellumin
