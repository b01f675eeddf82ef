// Keeper suggestion, savings and shrinking of duplicate groups, on in-memory trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "duplicates/DuplicateGroup.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using corvand::testing::TreeBuilder;
using corvand::testing::fileStat;

namespace {

// Adds a file at `relative` below the builder's root, creating the folders on the way.
FileNode* put(TreeBuilder& tree, const std::string& relative, int64_t created = 0, int64_t blocks = -1) {
    FileNode* parent = tree.root();
    size_t start = 0;
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
        const std::string part = relative.substr(start, slash - start);
        FileNode* found = nullptr;
        // Looking for an existing child first lets "home/x" and "home/y" share one folder; adding
        // blindly would create two folders called home.
        for (FileNode* child : parent->children())
            if (child->name() == part) found = child;
        parent = found ? found : tree.folder(parent, part);
        start = slash + 1;
    }
    NodeStat s = fileStat(10'000, 1'700'000'000, blocks);
    // Set after fileStat so that each copy can have its own creation time while size and
    // modification time stay equal across a group.
    s.birthSeconds = created;
    return tree.add(parent, relative.substr(start), s);
}

// The group's nodes belong to the tree, so the two travel together and a test that holds one holds
// both.
struct Built {
    FileTreePtr tree;
    DuplicateGroup group;
};

struct Copy {
    std::string path;
    // Zero plays the part of an unknown date, as the last case of the keeper rules test shows.
    int64_t created = 0;
};

// Builds one tree from all the copies and groups every file in it. Copies may be listed in any
// order, because the nodes are sorted by path before the group is returned.
Built groupOf(const std::vector<Copy>& copies) {
    TreeBuilder builder("/r");
    std::vector<FileNode*> nodes;
    for (const Copy& c : copies) nodes.push_back(put(builder, c.path, c.created));
    // The node pointers were collected before finish() and are used after it, so this relies on
    // finishing the tree leaving nodes at their addresses.
    Built built{builder.finish(), {}};
    built.group.id = std::string(64, 'a');
    for (FileNode* n : nodes) built.group.nodes.push_back(n);
    // Tests index into nodes and depend on this order: "one/f", "two/f", "three/f" come out as
    // one, three, two.
    std::sort(built.group.nodes.begin(), built.group.nodes.end(),
              [](const FileNode* a, const FileNode* b) { return a->path() < b->path(); });
    return built;
}

} // namespace

TEST(DuplicateGroup, CopyNamesAreRecognisedOnTheStem) {
    struct Case {
        const char* name;
        bool copy;
    };
    // The negative cases mark the edges. "copycat" merely begins with the word, "Notes(3)" lacks
    // the space before the bracket, "copy of" has no name after it, and only the last extension is
    // cut, so "Notes copy.tar.gz" has the stem "Notes copy.tar". The leading dot of ".profile
    // copy" does not start an extension.
    const Case cases[] = {
        {"Copy of Notes.txt", true},  {"Notes copy 2.txt", true},   {"Notes (3).txt", true},
        {"Notes - Kopie.txt", true},  {"notes - COPIE.txt", true},  {"Report copy.pdf", true},
        {"copycat.txt", false},       {"Notes(3).txt", false},      {"Notes copy.tar.gz", false},
        {"Report.pdf", false},        {".profile copy", true},      {"copy of", false},
    };
    for (const Case& c : cases) {
        TreeBuilder builder("/r");
        FileNode* node = put(builder, c.name);
        // Held in a variable because keeperRank reads the node, which must still exist on the next
        // line.
        const auto tree = builder.finish();
        EXPECT_EQ(DuplicateGroup::keeperRank(*node).copyName, c.copy) << c.name;
    }
}

TEST(DuplicateGroup, TransientFoldersAndDepth) {
    TreeBuilder builder("/r");
    // Upper case checks that folder names match whatever their case; the next path puts a further
    // folder between Caches and the file, so the match is not limited to the direct parent.
    FileNode* a = put(builder, "x/DOWNLOADS/f");
    FileNode* b = put(builder, "Library/Caches/app/f");
    FileNode* c = put(builder, "Documents/f");
    FileNode* d = put(builder, "Temporary Items/f");
    const auto tree = builder.finish();
    EXPECT_TRUE(DuplicateGroup::keeperRank(*a).transient);
    EXPECT_TRUE(DuplicateGroup::keeperRank(*b).transient);
    EXPECT_FALSE(DuplicateGroup::keeperRank(*c).transient);
    EXPECT_TRUE(DuplicateGroup::keeperRank(*d).transient);
    EXPECT_EQ(DuplicateGroup::keeperRank(*c).depth, 2); // "r", "Documents"
    // Four folders stand above the file: r, Library, Caches and app. The file itself is not
    // counted.
    EXPECT_EQ(DuplicateGroup::keeperRank(*b).depth, 4);
}

TEST(DuplicateGroup, SuggestedKeeperFollowsTheRulesInOrder) {
    struct Case {
        const char* what;
        std::vector<Copy> copies;
        std::string expected;
    };
    // Several cases set two rules against each other. "a/b/c/f" is three folders deeper than "f"
    // but wins with date 100 against 200. In the first case the path order alone would pick
    // "Report copy.pdf", since a space sorts before a dot, so the name rule has to decide. In the
    // last, a date of 0 would win if it were read as the earliest time.
    const std::vector<Case> cases = {
        {"copy name loses", {{"Report copy.pdf"}, {"Report.pdf"}}, "/r/Report.pdf"},
        {"transient folder loses", {{"Downloads/Report.pdf"}, {"Documents/Report.pdf"}}, "/r/Documents/Report.pdf"},
        {"both copy names, one in caches",
         {{"Library/Caches/Notes copy.txt"}, {"Notes copy.txt"}},
         "/r/Notes copy.txt"},
        {"earlier creation beats shallower", {{"a/b/c/f", 100}, {"f", 200}}, "/r/a/b/c/f"},
        {"equal dates: shallower", {{"a/b/f", 100}, {"z", 100}}, "/r/z"},
        {"equal depth: first path", {{"b", 100}, {"a", 100}}, "/r/a"},
        {"unknown date does not win", {{"a/b/f", 0}, {"z", 500}}, "/r/z"},
    };
    for (const Case& c : cases) {
        const Built built = groupOf(c.copies);
        // Stops the test before the next line would follow a null pointer.
        ASSERT_NE(built.group.suggestedKeeper(), nullptr) << c.what;
        EXPECT_EQ(built.group.suggestedKeeper()->path(), c.expected) << c.what;
    }
    // A group without nodes has nothing to suggest, so callers have to expect null.
    EXPECT_EQ(DuplicateGroup{}.suggestedKeeper(), nullptr);
}

TEST(DuplicateGroup, ACopyInATrashFolderIsNeverSuggestedWhileAnotherExists) {
    struct Case {
        const char* what;
        std::vector<Copy> copies;
        std::vector<std::string> trash; // the user's Trash folders, as the junk scanner lists them
        std::string expected;
    };
    // The Trash copy has the earlier date wherever a live copy exists, so date alone would choose
    // it. In the third case the live copy has both a copy name and a Downloads folder against it
    // and still wins. In the last case no live copy is left, and the plain name beats the earlier
    // date.
    const std::vector<Case> cases = {
        {"home Trash: older, plain name, against a live copy name",
         {{"home/.local/share/Trash/files/Report.pdf", 100}, {"home/Documents/Report copy.pdf", 200}},
         {"/r/home/.local/share/Trash"},
         "/r/home/Documents/Report copy.pdf"},
        {"per-mount .Trash-<uid>",
         {{"mnt/.Trash-1000/files/Report.pdf", 100}, {"mnt/Report (2).pdf", 200}},
         {"/r/home/.local/share/Trash", "/r/mnt/.Trash-1000"},
         "/r/mnt/Report (2).pdf"},
        {"per-mount .Trash/<uid>",
         {{"mnt/.Trash/1000/files/a/Report.pdf", 100}, {"Downloads/Copy of Report.pdf", 200}},
         {"/r/mnt/.Trash/1000"},
         "/r/Downloads/Copy of Report.pdf"},
        {"Trash names are transient even where the Trash folders are unknown",
         {{"home/.local/share/Trash/files/Report.pdf", 100}, {"home/Documents/Report.pdf", 200}},
         {},
         "/r/home/Documents/Report.pdf"},
        {"every copy in the Trash: the usual rules choose",
         {{"home/.local/share/Trash/files/Report copy.pdf", 100}, {"home/.local/share/Trash/files/Report.pdf", 200}},
         {"/r/home/.local/share/Trash"},
         "/r/home/.local/share/Trash/files/Report.pdf"},
    };
    for (const Case& c : cases) {
        Built built = groupOf(c.copies);
        // For the case without known folders this is a pointer to an empty list, not a null
        // pointer.
        built.group.trashFolders = std::make_shared<const std::vector<std::string>>(c.trash);
        ASSERT_NE(built.group.suggestedKeeper(), nullptr) << c.what;
        EXPECT_EQ(built.group.suggestedKeeper()->path(), c.expected) << c.what;
        // Shrinking keeps the rule.
        const auto same = built.group.removing(RemovedPaths(std::vector<std::string>{"/elsewhere"}));
        // Nothing lies under /elsewhere, so both copies stay. The returned group has to carry the
        // Trash folders along, because its suggestion is worked out again from its own fields.
        ASSERT_TRUE(same) << c.what;
        EXPECT_EQ(same->suggestedKeeper()->path(), c.expected) << c.what;
    }
}

TEST(DuplicateGroup, CandidateBytesKeeperAndSaturation) {
    const Built built = groupOf({{"a"}, {"b"}, {"c"}});
    const int64_t each = built.group.nodes[0]->allocated();
    // With no keeper named, the suggested /r/a is left out and the other two copies count.
    EXPECT_EQ(built.group.candidateBytes(), 2 * each);
    EXPECT_EQ(built.group.candidateBytes("/r/b"), 2 * each);
    // A path outside the group spares no copy, so all three count. keeperPath treats the same path
    // differently and falls back to the suggestion, /r/a.
    EXPECT_EQ(built.group.candidateBytes("/elsewhere"), 3 * each);
    EXPECT_EQ(built.group.keeperPath("/elsewhere"), "/r/a");
    EXPECT_EQ(built.group.keeperPath("/r/c"), "/r/c");
    EXPECT_EQ(built.group.keeperPath(std::nullopt), "/r/a");

    // One tree cannot hold totals beyond the range, so each huge file lives in a tree of its own.
    const int64_t huge = (int64_t{1} << 54) - 1; // the largest block count a node keeps
    // Keeps every tree alive after its loop pass ends, since big.nodes points into all three.
    std::vector<FileTreePtr> trees;
    DuplicateGroup big{"id", {}};
    for (int i = 0; i < 3; ++i) {
        TreeBuilder builder("/r" + std::to_string(i));
        FileNode* node = put(builder, "x", 0, huge);
        trees.push_back(builder.finish());
        big.nodes.push_back(node);
    }
    // One copy must take more than half the range, so that two already exceed it. Without this the
    // saturation check below could pass or fail for the wrong reason.
    ASSERT_GT(big.nodes[0]->allocated(), std::numeric_limits<int64_t>::max() / 2);
    // /none is not a member, so all three sizes are added; the sum has to stop at the maximum
    // instead of wrapping to a negative number.
    EXPECT_EQ(big.candidateBytes("/none"), std::numeric_limits<int64_t>::max());
}

TEST(DuplicateGroup, RemovingShrinksOrDropsTheGroup) {
    const Built built = groupOf({{"one/f"}, {"two/f"}, {"three/f"}});
    EXPECT_EQ(built.group.removing(RemovedPaths{}), built.group);
    // Naming a folder removes the copies below it: /r/two takes /r/two/f with it.
    const auto two = built.group.removing(RemovedPaths({"/r/two"}));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->id, built.group.id);
    ASSERT_EQ(two->nodes.size(), 2u);
    EXPECT_EQ(two->nodes[0]->path(), "/r/one/f");
    EXPECT_EQ(two->nodes[1]->path(), "/r/three/f");
    // Only /r/three/f would remain, and a single file has no duplicate, so the result is empty.
    // The two entries also mix a file path with a folder path.
    EXPECT_FALSE(built.group.removing(RemovedPaths({"/r/two/f", "/r/one"})));
    EXPECT_TRUE(built.group.removing(RemovedPaths({"/r/tw"})).has_value()); // a prefix is not an ancestor
}

// A copy in the Trash is on its way out: it is neither kept nor an extra copy, and a group is worth showing only
// while two copies stand outside every Trash.
TEST(DuplicateGroup, ACopyInTheTrashIsNeitherKeptNorAnExtraCopy) {
    const std::string trash = "/r/home/.local/share/Trash";
    struct Case {
        const char* what;
        std::vector<Copy> copies;
        int extraCopies;     // copies counted by candidateBytes() with the suggested keeper
        bool hasExtraCopies; // two copies outside the Trash
    };
    // In the first case one live copy is kept, one is extra and the Trash copy counts as neither,
    // which gives 1. Only what lies under the files folder of a listed Trash is an item in it, so
    // a copy under info, or under an unlisted home/Trash, counts as live.
    const std::vector<Case> cases = {
        {"two live copies and one in the Trash",
         {{"home/Documents/r.bin"}, {"home/Work/r.bin"}, {"home/.local/share/Trash/files/r.bin"}},
         1,
         true},
        {"the only extra copy is in the Trash",
         {{"home/Documents/r.bin"}, {"home/.local/share/Trash/files/r.bin"}},
         0,
         false},
        {"a folder in the Trash holding a copy", {{"home/r.bin"}, {"home/.local/share/Trash/files/old/r.bin"}}, 0,
         false},
        {"every copy in the Trash",
         {{"home/.local/share/Trash/files/a.bin"}, {"home/.local/share/Trash/files/b.bin"}},
         0,
         false},
        {"the Trash's records are not its items", {{"home/r.bin"}, {"home/.local/share/Trash/info/r.bin"}}, 1, true},
        {"a folder merely named Trash", {{"home/r.bin"}, {"home/Trash/files/r.bin"}}, 1, true},
    };
    for (const Case& c : cases) {
        Built built = groupOf(c.copies);
        built.group.trashFolders = std::make_shared<const std::vector<std::string>>(std::vector{trash});
        // Every copy is created with the same size, so the first node's bytes serve as the unit
        // for the whole group.
        const int64_t each = built.group.nodes[0]->allocated();
        EXPECT_EQ(built.group.candidateBytes(), c.extraCopies * each) << c.what;
        EXPECT_EQ(built.group.hasExtraCopies(), c.hasExtraCopies) << c.what;
        for (const FileNode* node : built.group.nodes) {
            const std::string path = node->path();
            // The trailing slash limits the match to paths inside the files folder, which leaves
            // the info folder out.
            const bool trashed = path.starts_with(trash + "/files/");
            EXPECT_EQ(built.group.inTrash(path), trashed) << c.what << ": " << path;
            // A Trash copy asked for as the keeper gives way to the suggestion while a copy outside exists.
            if (trashed && c.hasExtraCopies) {
                // Only the first case gets here, as it alone has both a trashed copy and two live
                // ones.
                EXPECT_EQ(built.group.keeperPath(path), built.group.suggestedKeeper()->path()) << c.what;
            }
            if (!trashed) {
                // A live copy is kept as asked even when it is not the suggestion, as with either
                // live copy of the first case.
                EXPECT_EQ(built.group.keeperPath(path), path) << c.what;
            }
        }
    }
}

TEST(DuplicateGroup, TheSuggestionPassesOverTheCopiesItIsTold) {
    // The rising dates fix the ranking as a, b, c, so each further skipped path moves the
    // suggestion on by one.
    const Built built = groupOf({{"a/f", 100}, {"b/f", 200}, {"c/f", 300}});
    const auto skip = [](std::vector<std::string> paths) {
        // Captures the paths by copy, because the parameter is gone once the outer lambda has
        // returned.
        return [paths](const FileNode& node) {
            return std::find(paths.begin(), paths.end(), node.path()) != paths.end();
        };
    };
    EXPECT_EQ(built.group.suggestedKeeper(skip({}))->path(), "/r/a/f");
    EXPECT_EQ(built.group.suggestedKeeper(skip({"/r/a/f"}))->path(), "/r/b/f");
    EXPECT_EQ(built.group.suggestedKeeper(skip({"/r/a/f", "/r/b/f"}))->path(), "/r/c/f");
    // With every copy passed over the answer is null; it does not fall back to a skipped one.
    EXPECT_EQ(built.group.suggestedKeeper(skip({"/r/a/f", "/r/b/f", "/r/c/f"})), nullptr);
}
