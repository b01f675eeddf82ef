// Developer clean-up candidates in built trees: locations, project folders beside manifests, guarded areas, order,
// cancellation, totals and pruning after a clean-up.

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/PlaceTable.h"
#include "common/testing/TempFolder.h"
#include "developer/DeveloperCleanup.h"
#include "junk/JunkLocations.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

constexpr int64_t kGB = 1'000'000'000;

// The two lists run in parallel: paths[i] holds the node paths of the hit ids[i].
struct Found {
    std::vector<std::string> ids;
    std::vector<std::vector<std::string>> paths;
};

// Everything is copied into strings, so the result may outlive the hits; the tests rely on this
// when they pass in the temporary that find returns.
Found describe(const std::vector<PresetHit>& hits) {
    Found out;
    for (const auto& hit : hits) {
        out.ids.push_back(hit.id());
        std::vector<std::string> paths;
        for (const FileNode* node : hit.nodes)
            paths.push_back(node->path());
        out.paths.push_back(paths);
    }
    return out;
}

// Folders along `relative` below `from`, created as needed.
FileNode* folders(TreeBuilder& b, FileNode* from, std::string_view relative) {
    FileNode* node = from;
    size_t start = 0;
    while (start < relative.size()) {
        // For ".cache/pip" the first round finds the slash at 6, takes ".cache" and moves on to 7.
        // The second finds no slash, takes "pip" up to the length 10 and sets the start to 11,
        // which ends the loop.
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view name = relative.substr(start, end - start);
        FileNode* next = nullptr;
        // The comparison is exact, so "target" and "Target" become two separate folders, which the
        // project test needs.
        for (FileNode* child : node->children())
            if (child->name() == name)
                next = child;
        // Reusing a folder that exists keeps ".cache/Homebrew" and ".cache/pip" under one ".cache"
        // instead of making two siblings of the same name.
        node = next ? next : b.folder(node, name);
        start = end + 1;
    }
    return node;
}

// The places of all categories are checked as one list, because a repeated or nested place could
// offer the same folder twice and count its bytes twice.
TEST(DeveloperCleanup, LocationTableIsDistinctAndNotNested) {
    EXPECT_NO_THROW(JunkScanner::checkLocationTable(DeveloperCleanup::locations()));
}

TEST(DeveloperCleanup, LocationsOrderedByReviewSizeAndId) {
    TreeBuilder b("/home/a");
    FileNode* h = b.root();
    b.file(folders(b, h, ".cache/Homebrew"), "bottle", kGB);
    b.file(folders(b, h, ".cache/pip"), "wheel", kGB);
    b.file(folders(b, h, ".local/share/docker"), "disk", 5 * kGB);
    b.file(folders(b, h, ".codex/log"), "x.log", 3 * kGB);
    b.file(folders(b, h, ".codex/sessions"), "chat", 9 * kGB); // not a location: never listed
    folders(b, h, ".cache/uv");                                  // allocated 0: not listed
    const FileTreePtr tree = b.finish();
    ScanControl control;
    const auto hits = DeveloperCleanup::find(tree, tree->root(), "/home/a", control);
    const Found found = describe(hits);
    // Docker is the largest at 5 GB but comes last, being review-only. Codex leads the others with
    // 3 GB, and the two hits of 1 GB each are ordered by id, "dev-homebrew" before "dev-packages".
    EXPECT_EQ(found.ids, (std::vector<std::string>{"dev-codex", "dev-homebrew", "dev-packages", "dev-docker"}));
    EXPECT_EQ(found.paths[2], (std::vector<std::string>{"/home/a/.cache/pip"}));
    // About 3 + 1 + 1 GB; the review-only hit at index 3 adds nothing.
    EXPECT_EQ(DeveloperCleanup::candidateBytes(hits), hits[0].bytes() + hits[1].bytes() + hits[2].bytes());
    EXPECT_FALSE(hits[0].safe()); // neither regenerable nor review-only: counted, but listed for review
    EXPECT_TRUE(hits[1].safe());
    EXPECT_FALSE(hits[3].safe());

    // The same tree and arguments gave four hits a moment ago, so only the cancelled control can
    // empty the result. A cancelled search returns nothing rather than a partial list.
    control.cancel();
    EXPECT_TRUE(DeveloperCleanup::find(tree, tree->root(), "/home/a", control).empty());
}

// An IDE's local history and Poetry's virtual environments are the user's: only the rebuildable parts are offered.
TEST(DeveloperCleanup, ToolFoldersGiveOnlyTheirRebuildableParts) {
    TreeBuilder b("/home/a");
    FileNode* h = b.root();
    // "LocalHistory" and "tmp" hold as much as the other folders, so they can be left out only
    // because of their names, not their size.
    for (const char* part : {"caches", "index", "log", "LocalHistory", "tmp"})
        b.file(folders(b, h, ".cache/JetBrains/IntelliJIdea2024.1/" + std::string(part)), "f", kGB);
    // A second IDE folder with another name, to show that the "*" component of a location takes in
    // every such folder and not just the first.
    b.file(folders(b, h, ".cache/JetBrains/PyCharm2023.3/index"), "f", kGB);
    for (const char* part : {"cache", "artifacts", "virtualenvs"})
        b.file(folders(b, h, ".cache/pypoetry/" + std::string(part)), "f", kGB);
    const FileTreePtr tree = b.finish();
    ScanControl control;
    const Found found = describe(DeveloperCleanup::find(tree, tree->root(), "/home/a", control));
    // All the places of one category share a single hit. The assertion stops the test before
    // paths[0] is read from an empty list.
    ASSERT_EQ(found.ids, (std::vector<std::string>{"dev-packages"}));
    // Sorted by path and not by creation: "artifacts" comes before "cache" although it was made
    // after it.
    EXPECT_EQ(found.paths[0], (std::vector<std::string>{"/home/a/.cache/JetBrains/IntelliJIdea2024.1/caches",
                                                        "/home/a/.cache/JetBrains/IntelliJIdea2024.1/index",
                                                        "/home/a/.cache/JetBrains/IntelliJIdea2024.1/log",
                                                        "/home/a/.cache/JetBrains/PyCharm2023.3/index",
                                                        "/home/a/.cache/pypoetry/artifacts",
                                                        "/home/a/.cache/pypoetry/cache"}));
}

// Each project below sets up one case for the rule that a build folder counts only beside a
// manifest of its own kind. All that qualify end up in one hit.
TEST(DeveloperCleanup, ProjectFoldersBesideManifests) {
    TreeBuilder b("/home/a");
    FileNode* h = b.root();
    FileNode* web = folders(b, h, "code/web");
    b.file(web, "package.json", 10);
    b.file(folders(b, web, "node_modules/left/node_modules/x"), "i.js", 5000); // inside a hit: not listed
    FileNode* loose = folders(b, h, "code/loose");
    // The outer "node_modules" has no manifest beside it, so it is no hit and the search goes on
    // inside, where "dep" has both a manifest and a "node_modules" of its own.
    FileNode* nested = folders(b, loose, "node_modules/dep");                   // no manifest: walked
    b.file(nested, "package.json", 10);
    b.file(folders(b, nested, "node_modules/y"), "i.js", 5000);
    FileNode* rust = folders(b, h, "code/rust");
    b.file(rust, "Cargo.toml", 10);
    b.file(folders(b, rust, "target/debug"), "bin", 5000);
    // It stands beside the same Cargo.toml as "target", so only the capital letter keeps it out:
    // project folder names are matched exactly.
    b.file(folders(b, rust, "Target"), "other", 5000); // other case
    FileNode* fake = folders(b, h, "code/fake");
    // A link named like a manifest does not count as one, so the "node_modules" beside it is not a
    // hit.
    b.link(fake, "package.json");
    b.file(folders(b, fake, "node_modules"), "i.js", 5000);
    FileNode* py = folders(b, h, "code/py");
    b.file(py, "setup.py", 10);
    b.file(folders(b, py, ".pytest_cache"), "v", 5000);
    // Guarded areas: version control, data folder, bundles, Trash.
    for (const char* guardedPlace : {"code/web/.git/hooks", ".local/share/tool", "Apps/Editor.APP/res",
                                     ".local/share/Trash/files/old", "Drive/.Trash-1000/files/p"}) {
        // Every guarded place gets a manifest and a "node_modules" with contents, which would be a
        // hit elsewhere, so only the place itself can rule it out. "Editor.APP" also shows that a
        // bundle is known in any letter case.
        FileNode* place = folders(b, h, guardedPlace);
        b.file(place, "package.json", 10);
        b.file(folders(b, place, "node_modules"), "i.js", 5000);
    }
    const FileTreePtr tree = b.finish();
    ScanControl control;
    const Found found = describe(DeveloperCleanup::find(tree, tree->root(), "/home/a", control));
    EXPECT_EQ(found.ids, (std::vector<std::string>{"dev-projects"}));
    ASSERT_EQ(found.paths.size(), 1u);
    // Four folders in path order, though the projects were created in the order web, loose, rust,
    // fake, py.
    EXPECT_EQ(found.paths[0], (std::vector<std::string>{"/home/a/code/loose/node_modules/dep/node_modules",
                                                        "/home/a/code/py/.pytest_cache", "/home/a/code/rust/target",
                                                        "/home/a/code/web/node_modules"}));
}

// A user folder that looks like a build folder beside its manifest is never a hit, even when the scan reached it under
// another spelling (here through a link to the home): it is known by what it is, not only by its path.
TEST(DeveloperCleanup, AUserFolderReachedUnderAnotherSpellingIsNeverAHit) {
    namespace fs = std::filesystem;
    // This test needs real folders, since a folder's identity is asked of the disk; the tree built
    // further down only repeats their names.
    TempFolder temp("dev-own");
    const std::string home = temp.path("home"), alias = temp.path("alias");
    for (const char* folder : {".config", "code/rust/target", "code/other/target"})
        fs::create_directories(home + "/" + folder);
    // Makes the Rust project's "target" the user's public share folder. The stream is a temporary
    // that closes at the end of the statement, so the text is in the file before the table of
    // places is made.
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PUBLICSHARE_DIR=\"$HOME/code/rust/target\"\n";
    fs::create_directory_symlink(home, alias);
    // The table is made for the real home while the tree is rooted at the link, so comparing paths
    // alone would not recognise the shared folder.
    const PlaceTable places = PlaceTable::forHome(home);

    TreeBuilder b(alias);
    // The two projects are built alike, so "code/other/target" is the control: it must be found,
    // which shows that the other is dropped for its identity and not for its shape or spelling.
    for (const char* project : {"code/rust", "code/other"}) {
        FileNode* folder = folders(b, b.root(), project);
        b.file(folder, "Cargo.toml", 10);
        b.file(folders(b, folder, "target"), "shared.bin", 5000);
    }
    const FileTreePtr tree = b.finish();
    ScanControl control;
    const Found found = describe(DeveloperCleanup::find(tree, tree->root(), places, control));
    ASSERT_EQ(found.paths.size(), 1u);
    EXPECT_EQ(found.paths[0], (std::vector<std::string>{alias + "/code/other/target"}));
}

TEST(DeveloperCleanup, ScanRootsInsideAndOutsideTheHome) {
    // The scanned root is itself a location here and is a hit, unlike in the general presets,
    // where the root is never a candidate.
    TreeBuilder inside("/home/a/.cache/Homebrew");
    inside.file(inside.root(), "bottle", 5000);
    const FileTreePtr atLocation = inside.finish();
    ScanControl control;
    EXPECT_EQ(describe(DeveloperCleanup::find(atLocation, atLocation->root(), "/home/a", control)).ids,
              (std::vector<std::string>{"dev-homebrew"}));
    // The location lies above the scanned root and so is not in the tree. A scan of only part of a
    // location reports nothing, not that part.
    TreeBuilder below("/home/a/.cache/Homebrew/downloads");
    below.file(below.root(), "bottle", 5000);
    const FileTreePtr belowLocation = below.finish();
    EXPECT_TRUE(DeveloperCleanup::find(belowLocation, belowLocation->root(), "/home/a", control).empty());
}

TEST(DeveloperCleanup, RemovingPrunesCoveredNodes) {
    TreeBuilder b("/home/a");
    FileNode* one = folders(b, b.root(), "dev/app");
    b.file(one, "package.json", 10);
    b.file(folders(b, one, "node_modules"), "x", 5000);
    FileNode* two = folders(b, b.root(), "x");
    b.file(two, "package.json", 10);
    b.file(folders(b, two, "node_modules"), "y", 5000);
    const FileTreePtr tree = b.finish();
    ScanControl control;
    // With at(0) an empty result throws and fails the test instead of reading past the end. The
    // hit is copied out of the temporary list.
    const PresetHit hit = DeveloperCleanup::find(tree, tree->root(), "/home/a", control).at(0);
    ASSERT_EQ(hit.nodes.size(), 2u);
    // With no removed paths the hit comes back whole.
    EXPECT_EQ(hit.removing(RemovedPaths())->nodes.size(), 2u);
    // Removing a folder covers everything below it: "/home/a/dev" takes out
    // "/home/a/dev/app/node_modules" and leaves the node under "/home/a/x".
    const auto pruned = hit.removing(RemovedPaths({"/home/a/dev"}));
    ASSERT_TRUE(pruned.has_value());
    EXPECT_EQ(pruned->nodes.size(), 1u);
    EXPECT_EQ(pruned->nodes[0]->path(), "/home/a/x/node_modules");
    // The path under "/System/Volumes/Data" is taken as another spelling of "/home/a/x", so the
    // last node goes too. A hit left without nodes becomes nullopt, not an empty hit.
    EXPECT_EQ(pruned->removing(RemovedPaths({"/System/Volumes/Data/home/a/x"})), std::nullopt);
}

} // namespace
