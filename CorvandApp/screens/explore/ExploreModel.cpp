/*
 * Turns store state and plain numbers into the texts, enable states and moves that the Explore
 * screen shows. The functions hold no state of their own: those given the store read its focus,
 * projection, picks and filters at the moment of the call, so a caller has to ask again after a
 * change. Several of them test their cases in a deliberate order, where the first match decides
 * and later cases rely on the earlier ones having been ruled out.
 */
#include "screens/explore/ExploreModel.h"

#include <algorithm>

#include "common/Format.h"
#include "common/StorageSum.h"
#include "kit/TextHelpers.h"
#include "tree/FileTree.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

// Only appends "s", so it suits words with a regular plural; a phrase works when its last word is
// the noun, as in "matching file". Zero takes the plural.
std::string noun(int64_t count, const char* singular) { return count == 1 ? singular : std::string(singular) + "s"; }

} // namespace

bool sidebarShown(bool wanted, int workspaceWidth) noexcept { return wanted && workspaceWidth > 980; }

std::string countsLine(int64_t files, int64_t folders) {
    return formatInteger(files) + " " + noun(files, "file") + "   ·   " + formatInteger(folders) + " " +
           noun(folders, "folder");
}

// The projection is asked before the filter state, because with one at hand its counts are right
// in both cases. Without one, the focus's own totals would count files the filter excludes, so a
// filtered view reports zeros instead.
std::pair<int64_t, int64_t> focusCounts(const AppStore& store) {
    const FileNode* focus = *store.focus;
    if (!focus) return {0, 0};
    if (*store.projection) return {(*store.projection)->files(focus), (*store.projection)->folders(focus)};
    if (store.filtering()) return {0, 0};
    return {focus->files(), focus->folders()};
}

std::string sizeLabel(bool filtering, bool onDisk) {
    return std::string(filtering ? "Matching · " : "") + (onDisk ? "size on disk" : "logical size");
}

std::string filterChips(std::optional<FileKind> category, ModifiedFilter modified, std::string_view search) {
    std::vector<std::string> parts;
    if (category) parts.emplace_back(label(*category));
    if (modified != ModifiedFilter::any) parts.emplace_back(label(modified));
    if (!search.empty()) parts.push_back("Name: " + std::string(search));
    std::string out;
    // The separator goes before each part but the first, so a search for "tax" alone gives "Name:
    // tax" with no stray dot.
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
    return out;
}

std::optional<std::string> scanNotice(const ScanResult* scan) {
    if (!scan) return std::nullopt;
    // Tested before the warnings: a scan that was cancelled and also has warnings shows only the
    // partial notice.
    if (scan->cancelled) return "Partial scan · stopped early";
    if (!scan->warnings.empty()) return "Some locations couldn\u2019t be read";
    return std::nullopt;
}

Visualization visualization(const AppStore& store) {
    if (!*store.focus) return Visualization::welcome;
    if (!*store.projection) return Visualization::preparing;
    // A count of zero is believed only when no projection is being prepared; until then the
    // content stays up. The two returns above guarantee that both the focus and the projection can
    // be dereferenced here.
    if (store.filtering() && !*store.projecting && (*store.projection)->files(*store.focus) == 0)
        return Visualization::noMatches;
    return Visualization::content;
}

SelectionBarState selectionBarState(const AppStore& store, const FileNode* focus) {
    SelectionBarState s;
    const std::vector<FileNode*>& picks = *store.picks;
    // Borrowed from the store's shared pointer, so it must not be kept beyond this call.
    const Projection* projection = store.projection->get();
    const bool filtering = store.filtering();
    // Staging refuses by itself while a cleanup runs (with its banner), so the add buttons stay enabled.
    if (picks.empty()) {
        s.hint = "Click to select · double-click to go inside · Ctrl-click to select several";
        const int64_t matching = projection && focus ? projection->files(focus) : 0;
        if (filtering && projection && matching >= 1) {
            s.addMatching = {true, true,
                             "Add " + formatInteger(matching) + " " + noun(matching, "matching file") + " to Cleanup",
                             "Adds only the files that match " + store.filterTitle() + ", for you to review"};
        }
        return s;
    }
    s.picked = true;
    const size_t count = picks.size();
    int64_t total = 0;
    // The sum stops at the limit of the type instead of overflowing, and follows the store's
    // current choice of size measure.
    for (const FileNode* pick : picks) total = saturatingAdd(total, store.fullBytes(*pick, *store.onDisk));
    s.size = formatBytes(total);
    s.addToCleanup.shown = true;
    s.addToCleanup.enabled = true;
    s.addToCleanup.help = "Adds to the cleanup list for review. Nothing is removed yet.";
    if (count == 1) {
        const FileNode* pick = picks.back();
        s.symbol = std::string(symbol(pick->kind()));
        s.title = visibleText(pick->name());
        s.singleActions = true;
        // The focus itself can be the pick, and going inside it would lead nowhere new.
        if (pick->isDirectory() && pick != focus) s.goInside = {true, true, "Go Inside", ""};
        const int64_t matches = projection ? projection->files(pick) : 0;
        if (filtering && pick->isDirectory() && projection && matches >= 1) {
            // "match" is spelled out here because noun() would give "matchs".
            s.addMatches = {true, true,
                            "Add " + formatInteger(matches) + " " + (matches == 1 ? "match" : "matches") + " only",
                            "Adds only the files inside that match " + store.filterTitle()};
        }
        // Under a filter the title says "Whole Folder" to set this button apart from the one that
        // adds matches only.
        s.addToCleanup.title = pick->isDirectory() && filtering ? "Add Whole Folder" : "Add to Cleanup";
    } else {
        s.symbol = "square.stack.3d.up.fill";
        s.title = std::to_string(count) + " items selected";
        s.addToCleanup.title = "Add " + std::to_string(count) + " to Cleanup";
    }
    return s;
}

const char* scopeTitle(FilesScope scope) noexcept {
    switch (scope) {
    case FilesScope::here: return "In This Folder";
    case FilesScope::files: return "Largest Files";
    case FilesScope::folders: return "Largest Folders";
    case FilesScope::old: return "Old & Large";
    }
    return "";
}

std::optional<FilesScope> scopeFromTitle(std::string_view title) noexcept {
    // Searching through scopeTitle keeps the two directions in step when a title changes. The
    // comparison is exact, including case.
    for (FilesScope scope : kFilesScopes)
        if (title == scopeTitle(scope)) return scope;
    return std::nullopt;
}

std::string filesCaption(FilesScope scope, bool ready, int64_t rows, int64_t fileCount, int64_t folderCount) {
    if (!ready) return scope == FilesScope::here ? "Sorting\u2026" : "Looking through everything below\u2026";
    switch (scope) {
    case FilesScope::here: return formatInteger(rows) + " " + noun(rows, "item");
    case FilesScope::files:
        // Fewer rows than the summary's count means the list was cut: 500 rows of 800 files read
        // "The 500 largest of 800 files", while 800 of 800 read "800 files".
        if (rows < fileCount)
            return "The " + formatInteger(rows) + " largest of " + formatInteger(fileCount) + " " + noun(fileCount, "file");
        return formatInteger(rows) + " " + noun(rows, "file");
    case FilesScope::folders:
        if (rows < folderCount)
            return "The " + formatInteger(rows) + " largest of " + formatInteger(folderCount) + " " +
                   noun(folderCount, "folder") + " · totals include what is inside, so they overlap";
        return "Totals include what is inside, so they overlap";
    case FilesScope::old:
        if (rows == 0) return "Nothing over 40 MB that has sat untouched for a year";
        return formatInteger(rows) + " " + noun(rows, "file") + " over 40 MB, not modified in a year";
    }
    return {};
}

FilesEmptyTexts filesEmptyTexts(FilesScope scope, const corvand::FileNode* focus) {
    // Tested first, so a mount point gets this explanation even if it was also marked as denied.
    if (focus && focus->owner().separateVolume(focus))
        return {"externaldrive", "Another volume, not scanned",
                "Another volume is mounted here, and the scan did not go into it. Scan it on its own to see what it "
                "holds."};
    // A denied folder that still has children falls through to the scope's texts.
    if (focus && focus->isDirectory() && focus->denied() && focus->children().empty())
        return {"tray", "This folder could not be read",
                "Vellumin was not able to read this folder during the scan, so its contents are unknown."};
    if (scope == FilesScope::old)
        return {"clock", "Nothing old and large here", "No file in this folder is both over 40 MB and untouched for a year."};
    return {"tray", "Nothing here", "This folder has nothing to show with the current filters."};
}

double shareBarWidth(int64_t size, double width, int64_t largest) noexcept {
    if (largest < 1) return 0;
    // With width 80 and largest 200, a size of 50 gives 20, while a size of 1 would give 0.4 and
    // is raised to 2 so the bar stays visible. Nothing caps the result, so largest must be at
    // least size for the bar to fit.
    return std::max(2.0, static_cast<double>(size) * width / static_cast<double>(largest));
}

std::pair<std::string, bool> headerPress(std::string_view current, bool ascending, std::string_view title) {
    if (current == title) return {std::string(current), !ascending};
    // The previous direction is dropped when the column changes: from "Name" ascending, a press on
    // any other title starts descending.
    return {std::string(title), title == "Name"};
}

int arrowTarget(ArrowKey key, int selected, int count) noexcept {
    if (count <= 0) return -1;
    // A selected row beyond the current count is treated as no selection. With 5 rows and none
    // selected, up picks row 4 and down picks row 0; at either end the selection stays put instead
    // of wrapping.
    const bool found = selected >= 0 && selected < count;
    if (key == ArrowKey::up) return found ? std::max(selected - 1, 0) : count - 1;
    // Every key other than up lands here, so callers have to handle left and right themselves.
    return found ? std::min(selected + 1, count - 1) : 0;
}

} // namespace vellumin
