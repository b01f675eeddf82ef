// The general presets: the table as it stands, how a rule matches one node, and the hits of a built tree.

#include <limits>

#include <gtest/gtest.h>

#include "developer/CleanupRule.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

// Keeps the order of the hits, so comparing the result with a list checks how findPresets sorts as
// well as what it finds.
std::vector<std::string> idsOf(const std::vector<PresetHit>& hits) {
    std::vector<std::string> ids;
    for (const auto& hit : hits)
        ids.push_back(hit.id());
    return ids;
}

// The paths come in the order the hit holds its nodes, and each carries the path of the tree's
// root as its prefix.
std::vector<std::string> pathsOf(const PresetHit& hit) {
    std::vector<std::string> paths;
    for (const FileNode* node : hit.nodes)
        paths.push_back(node->path());
    return paths;
}

// The result points into `hits`, so it holds only while that vector lives unchanged. It is null
// when no hit has the id, and a caller that dereferences it must know the id is there.
const PresetHit* hitOf(const std::vector<PresetHit>& hits, const std::string& id) {
    for (const auto& hit : hits)
        if (hit.id() == id)
            return &hit;
    return nullptr;
}

// Pins the table row by row. The position of a rule counts too: it settles the order of hits of
// equal size, as FindPresetsInATree shows.
TEST(CleanupRule, PresetTable) {
    const struct {
        const char* id;
        const char* title;
        const char* symbol;
        const char* detail;
    } rows[] = {
        {"dependencies", "Dependencies", "shippingbox.fill",
         "Dependency folders. Review before removing; reinstall may be required."},
        {"xcode", "Xcode build data", "hammer.fill", "Derived data, module caches, and archives. Archives may be valuable."},
        {"simulators", "Simulator data", "iphone", "Device images and simulator data."},
        {"build", "Build artifacts", "wrench.and.screwdriver.fill", "Generated build folders; inspect paths before staging."},
        {"virtual", "Virtual machines", "cube.transparent.fill",
         "Container images and virtual machines can contain important data."},
        {"android", "Android tooling", "cpu", "SDK, emulator and Gradle data."},
        {"cache", "Caches & logs", "archivebox.fill", "Application caches, logs, and diagnostic reports."},
        {"media", "Large media", "film.fill", "Video and audio files. Size is not evidence that content is disposable."},
        {"images", "Disk images & installers", "externaldrive.fill", "Installers and mountable disk images."},
        {"downloads", "Downloads", "arrow.down.circle.fill", "Downloaded files. Review personal documents before removing."},
        {"mail", "Local attachments", "envelope.fill",
         "Local mail data and attachments. Removing stores may affect offline access."},
    };
    const auto& all = CleanupRule::all();
    // An assertion that ends the test, because the loop below indexes `rows` by the size of the
    // real table.
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].title, rows[i].title) << rows[i].id;
        EXPECT_EQ(all[i].symbol, rows[i].symbol) << rows[i].id;
        EXPECT_EQ(all[i].detail, rows[i].detail) << rows[i].id;
        // These three hold for every preset: it is review-only, is not marked regenerable, and
        // matches without path fragments, so by folder name or extension alone.
        EXPECT_TRUE(all[i].reviewOnly) << rows[i].id;
        EXPECT_FALSE(all[i].regenerable) << rows[i].id;
        EXPECT_TRUE(all[i].pathFragments.empty()) << rows[i].id;
    }
    // The names are stored in lower case, which is why a folder called "PODS" can match "pods"
    // below.
    EXPECT_EQ(all[0].directories, (std::unordered_set<std::string>{"node_modules", "pods", ".dart_tool"}));
    EXPECT_EQ(all[4].directories, (std::unordered_set<std::string>{"com.docker.docker", "virtual machines.localized",
                                                                   ".colima", ".orbstack", "orbstack"}));
    EXPECT_EQ(all[4].extensions, (std::unordered_set<std::string>{"vmdk", "qcow2", "vhdx"}));
    // Only the number of media extensions is pinned, so swapping one for another passes here.
    EXPECT_EQ(all[7].extensions.size(), 12u);
    EXPECT_TRUE(all[7].directories.empty());
    EXPECT_EQ(all[8].extensions,
              (std::unordered_set<std::string>{"dmg", "iso", "pkg", "sparseimage", "sparsebundle"}));
    EXPECT_EQ(&CleanupRule::all(), &all); // built once
}

// Folder names and fragments may be given in any letter case, as the constructor folds them.
// Extensions are stored untouched, so whoever writes a rule decides their spelling.
TEST(CleanupRule, ConstructorLowerCasesNamesAndFragmentsOnly) {
    const CleanupRule rule("r", "R", "s", "d", {"Build", "DIST"}, {"/Library/Caches/", "Tmp"}, {"MOV", "log"}, true,
                           false);
    EXPECT_EQ(rule.directories, (std::unordered_set<std::string>{"build", "dist"}));
    // Fragments stay in the order given and keep their slashes; one given without slashes gets
    // none added.
    EXPECT_EQ(rule.pathFragments, (std::vector<std::string>{"/library/caches/", "tmp"}));
    EXPECT_EQ(rule.extensions, (std::unordered_set<std::string>{"MOV", "log"})); // as given
}

// Each node is tried against the whole table and the matching ids are collected, so a row states
// which preset must match and also that no other does.
TEST(CleanupRule, MatchingOneNode) {
    TreeBuilder b("/home/a");
    FileNode* h = b.root();
    FileNode* pods = b.folder(h, "PODS");
    // A file and a link that bear the names of dependency folders: neither may match, since a
    // directory name counts only for a real folder.
    FileNode* podsFile = b.file(h, "Pods", 10);
    FileNode* linked = b.link(h, "node_modules");
    FileNode* clip = b.file(h, "Clip.MOV", 10);
    FileNode* readme = b.file(h, "README", 10);
    // A name that is nothing but a dot and "mov" still has that extension, while "movie." ends in
    // an empty one and matches nothing.
    FileNode* hidden = b.file(h, ".mov", 10);
    FileNode* dotted = b.file(h, "movie.", 10);
    // Directory names are compared whole, so beginning with "build" is not enough.
    FileNode* noindex = b.folder(h, "build.noindex");
    FileNode* buildFile = b.file(h, "build", 10);
    FileNode* tmpFile = b.file(b.folder(h, "Tmp"), "notes.txt", 10);
    // The node pointers taken above belong to this tree, so it is held to the end of the test
    // although it is not read again.
    const FileTreePtr tree = b.finish();

    const auto& all = CleanupRule::all();
    // With no directories and no extensions, this rule can match through the path alone. "/TMP/"
    // is folded to "/tmp/" and found in "/home/a/Tmp/notes.txt" despite the capital.
    const CleanupRule fragments("f", "F", "s", "d", {}, {"/TMP/"}, {}, false, false);
    const struct {
        const FileNode* node;
        std::vector<std::string> rules;
    } cases[] = {
        {pods, {"dependencies"}}, {podsFile, {}},     {linked, {}},   {clip, {"media"}}, {readme, {}},
        {hidden, {"media"}},      {dotted, {}},       {noindex, {}},  {buildFile, {}},
    };
    for (const auto& row : cases) {
        std::vector<std::string> matched;
        for (const auto& rule : all)
            if (rule.matches(*row.node))
                matched.push_back(rule.id);
        EXPECT_EQ(matched, row.rules) << row.node->path();
    }
    EXPECT_TRUE(fragments.matches(*tmpFile)); // a fragment matches files as well as folders, in any letter case
    EXPECT_FALSE(fragments.matches(*clip));
}

TEST(CleanupRule, FindPresetsInATree) {
    TreeBuilder b("/home/a/node_modules"); // the scanned root matches a name, yet is never a candidate
    FileNode* h = b.root();
    FileNode* app = b.folder(h, "app");
    FileNode* outer = b.folder(app, "node_modules");
    b.file(outer, "index.js", 100'000);
    b.file(b.folder(outer, "node_modules"), "inner.js", 4096); // nested: only the outer one is listed
    NodeStat bare = folderStat();
    bare.blocks = 0;
    b.add(app, "dist", bare); // allocated 0: in no hit
    FileNode* downloads = b.folder(h, "Downloads");
    b.file(b.folder(downloads, "build"), "out.o", 8192); // in "build" and in "downloads" alike
    b.file(downloads, "paper.pdf", 40'000);
    b.file(b.folder(h, "DerivedData"), "x", 8192);       // same size as the "build" hit: table order
    const FileTreePtr tree = b.finish();

    const auto hits = findPresets(tree, tree->root());
    // By file contents, dependencies hold 100,000 + 4,096 bytes, downloads 8,192 + 40,000, and
    // xcode and build 8,192 each. Larger comes first, and the tie falls to the table, where xcode
    // precedes build.
    EXPECT_EQ(idsOf(hits), (std::vector<std::string>{"dependencies", "downloads", "xcode", "build"}));
    EXPECT_EQ(pathsOf(*hitOf(hits, "dependencies")), (std::vector<std::string>{"/home/a/node_modules/app/node_modules"}));
    // Nesting is resolved within one preset only: this folder is also counted inside the downloads
    // hit, so adding up the hits would count its bytes twice.
    EXPECT_EQ(pathsOf(*hitOf(hits, "build")), (std::vector<std::string>{"/home/a/node_modules/Downloads/build"}));
    EXPECT_EQ(pathsOf(*hitOf(hits, "downloads")), (std::vector<std::string>{"/home/a/node_modules/Downloads"}));
    EXPECT_EQ(hitOf(hits, "xcode")->bytes(), hitOf(hits, "build")->bytes());

    TreeBuilder empty("/e");
    const FileTreePtr none = empty.finish();
    EXPECT_TRUE(findPresets(none, none->root()).empty());
}

// With 512-byte blocks, each file takes (2^54 - 1) * 512 = 2^63 - 512 bytes, just 511 below the
// largest int64_t. One fits, and the sum of two would overflow.
TEST(CleanupRule, HitBytesSaturate) {
    // No one tree may hold more than the largest size, so the two nodes come from two trees.
    const int64_t blocks = (int64_t{1} << 54) - 1;
    TreeBuilder first("/r1"), second("/r2");
    FileNode* x = first.add(first.root(), "x.mov", fileStat(1, 1'700'000'000, blocks));
    FileNode* y = second.add(second.root(), "y.mov", fileStat(1, 1'700'000'000, blocks));
    const FileTreePtr one = first.finish(), two = second.finish();
    // The hit is given only the first tree; `y` belongs to the second, which the local `two` keeps
    // until the test ends.
    const PresetHit hit{CleanupRule::all()[7], {x, y}, one};
    EXPECT_EQ(hit.bytes(), std::numeric_limits<int64_t>::max());
    // A single node stays at its exact size, so the limit applies only when the sum would pass it.
    EXPECT_EQ(PresetHit({CleanupRule::all()[7], {x}, one}).bytes(), x->allocated());
}

} // namespace
