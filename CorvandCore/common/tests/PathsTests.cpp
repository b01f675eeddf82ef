/*
 * Checks the path helpers on literal strings, with coversPath as the relation the others build on:
 * a path covers itself and whatever lies below it, split at whole components. PathSet is compared
 * with coversPath over many pairs, so its expected answers are only as good as the CoversPath
 * test's own. The remaining tests fix how lists are reduced and how the root is treated.
 */
#include <gtest/gtest.h>

#include "common/Paths.h"

using namespace corvand;

TEST(Paths, NormalizedPathTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"}, {"/a/", "/a"}, {"/a//b/./c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/..", "/"}, {"//x", "/x"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(normalizedPath(in), out) << in;
    EXPECT_EQ(normalizedPath("rel").front(), '/');
}

// Paths are compared as given. "/a/" doesn't cover "/a/b", so a folder with a trailing slash must
// be normalized first; the root is the exception. "/ab" shares letters with "/a" but not a
// component.
TEST(Paths, CoversPath) {
    EXPECT_TRUE(coversPath("/a", "/a"));
    EXPECT_TRUE(coversPath("/a", "/a/b"));
    EXPECT_TRUE(coversPath("/", "/x"));
    EXPECT_FALSE(coversPath("/a", "/ab"));
    EXPECT_FALSE(coversPath("/a/", "/a/b"));
    EXPECT_TRUE(coversPath("/a/", "/a/"));
}

// PathSet answers exactly what coversPath answers pair by pair, over a set with neighbours that sort between a folder
// and its contents ("/a-b", "/a.b" come between "/a" and "/a/").
TEST(Paths, PathSetAgreesWithCoversPathPairByPair) {
    // "/x/y/z" is listed twice on purpose to show that a duplicate changes no answer.
    const std::vector<std::string> members = {"/a/b", "/a-b", "/a.b/c", "/x/y/z", "/x/y/z", "/q"};
    const std::vector<std::string> probes = {"/",     "/a",     "/a/b",   "/a/b/c", "/a/bc", "/a-b", "/a-b/c",
                                             "/a.b",  "/a.b/c", "/a.b/cd", "/x",    "/x/y", "/x/y/z/w", "/q",
                                             "/qq",   "/p"};
    const PathSet set(members);
    for (const std::string& probe : probes) {
        // The two questions run in opposite directions. For the probe "/a", no member covers it,
        // but "/a/b" lies inside it; for "/a/bc" both are false.
        bool covers = false, inside = false;
        for (const std::string& m : members) {
            covers = covers || coversPath(m, probe);
            inside = inside || coversPath(probe, m);
        }
        EXPECT_EQ(set.coversAny(probe), covers) << probe;
        EXPECT_EQ(set.anyInside(probe), inside) << probe;
    }
    EXPECT_EQ(set.coverOf("/x/y/z/w/v"), std::optional<std::string_view>("/x/y/z"));
    EXPECT_TRUE(PathSet({"/"}).coversAny("/any/thing"));
    EXPECT_FALSE(PathSet().anyInside("/"));
    EXPECT_TRUE(PathSet({"/k"}).anyInside("/"));
}

// Only the topmost paths stay, and "/a/" and "/a" merge into one. The result follows neither input
// nor alphabetical order: in the last case "/b" comes before "/a/c", the shorter first.
TEST(Paths, ReducePaths) {
    using V = std::vector<std::string>;
    EXPECT_EQ(reducePaths({"/a/b", "/a", "/a/b/c", "/ab"}), (V{"/a", "/ab"}));
    EXPECT_EQ(reducePaths({"/x/y", "/", "/z"}), (V{"/"}));
    EXPECT_EQ(reducePaths({"/a/", "/a"}), (V{"/a"}));
    EXPECT_EQ(reducePaths({}), V{});
    EXPECT_EQ(reducePaths({"/b/c", "/a/c", "/b"}), (V{"/b", "/a/c"}));
}

// The prefix is dropped only as whole components, so "DataX" is left alone, and the bare prefix
// becomes "/" instead of an empty string.
TEST(Paths, CleanupComparisonPathDropsTheDataVolumePrefix) {
    EXPECT_EQ(cleanupComparisonPath("/System/Volumes/Data"), "/");
    EXPECT_EQ(cleanupComparisonPath("/System/Volumes/Data/Users"), "/Users");
    EXPECT_EQ(cleanupComparisonPath("/System/Volumes/DataX"), "/System/Volumes/DataX");
    EXPECT_EQ(cleanupComparisonPath("/home/u/"), "/home/u");
}

TEST(Paths, Components) {
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent("/a/b"), "b");
    EXPECT_EQ(parentPath("/a"), "/");
    EXPECT_EQ(parentPath("/a/b"), "/a");
    EXPECT_EQ(childPath("/", "a"), "/a");
    EXPECT_EQ(childPath("/a", "b"), "/a/b");
}
