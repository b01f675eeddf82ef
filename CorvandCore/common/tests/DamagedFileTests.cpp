// Keeping a damaged file aside: its name, and that nothing existing is ever replaced.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/DamagedFile.h"
#include "common/testing/LinkScene.h"
#include "common/testing/TempFolder.h"

using namespace corvand;
namespace fs = std::filesystem;

TEST(DamagedFile, MovedAsideUnderADatedNameWithoutReplacingAnything) {
    // 1'767'225'600 is 2026-01-01 00:00:00 UTC, and the 97'445 seconds left are one day, 3 h, 4
    // min and 5 s. The expected name is therefore in UTC; one made from local time would fail in
    // other zones.
    EXPECT_EQ(damagedCopyName("a.json", 1'767'323'045), "a.json.damaged-20260102-030405");
    EXPECT_EQ(damagedCopyName("a.json", 1'767'323'045, 3), "a.json.damaged-20260102-030405-3");

    corvand::testing::TempFolder temp("damaged");
    const std::string file = temp.path("a.json");
    // Occupies the plain dated name, so the move has to go on to a numbered one, and numbering
    // starts at 2.
    std::ofstream(temp.path("a.json.damaged-20260102-030405")) << "earlier copy";
    std::ofstream(file) << "{\"trunc";
    const auto kept = setAsideDamagedFile(file, 1'767'323'045);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, temp.path("a.json.damaged-20260102-030405-2"));
    EXPECT_FALSE(fs::exists(file));
    std::ifstream in(*kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"trunc");
    std::ifstream earlier(temp.path("a.json.damaged-20260102-030405"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier copy");
    EXPECT_FALSE(setAsideDamagedFile(temp.path("missing.json"), 0).has_value());
}

TEST(DamagedFile, ALinkIsMovedAsItselfAndItsTargetKeepsItsBytes) {
    using namespace corvand::testing;
    for (const Standing s : {Standing::linkToFile, Standing::linkToFolder, Standing::danglingLink}) {
        SCOPED_TRACE(standingLabel(s));
        LinkScene scene(s, "a.json", "damaged");
        const auto kept = setAsideDamagedFile(scene.destination(), 1'767'323'045);
        ASSERT_TRUE(kept.has_value());
        // is_symlink looks at the name itself, so this holds for the dangling link too, where
        // fs::exists would say false.
        EXPECT_TRUE(fs::is_symlink(*kept));
        // One name only: the link has left its old place and nothing else stays beside it.
        EXPECT_EQ(scene.outNames(), std::set<std::string>{"a.json.damaged-20260102-030405"});
        EXPECT_EQ(scene.otherChanges(), "");
    }
}
