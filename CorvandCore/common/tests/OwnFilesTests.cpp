// Which paths are Vellumin's own: its settings, support folder, caches and anything named for its identifier.

#include <gtest/gtest.h>

#include "common/OwnFiles.h"

using namespace corvand;

TEST(OwnFiles, SettingsSupportCachesAndNamesAreOwn) {
    const OwnFiles own = OwnFiles::forHome("/home/u/", [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return "/data";
        if (std::string_view(name) == "XDG_CACHE_HOME") return "relative/cache"; // ignored
        return std::nullopt;
    });
    const std::pair<const char*, bool> cases[] = {
        {"/home/u/.config/com.ferolt.corvand.json", true},
        {"/home/u/.config/com.ferolt.corvand.json.damaged-20260102-030405", true},
        {"/home/u/.config/com.ferolt.corvand.preview.qa.ab12.json", true},
        {"/home/u/.local/share/Corvand", true},
        {"/home/u/.local/share/Corvand/Snapshots/x.json", true},
        {"/home/u/.local/share/Corvand-Preview", true},
        {"/data/Corvand/junk-1.json", true},
        {"/home/u/.cache/Vellumin/qtshadercache", true},
        {"/home/u/.cache/com.ferolt.corvand", true},
        {"/etc/com.ferolt.corvand.helper.conf", true},
        {"/home/u/.config//com.ferolt.corvand.json/", true}, // standardised first
        {"/home/u/.config/com.ferolt.corvandx.json", false},
        {"/home/u/.config/com.ferolt.json", false},
        {"/home/u/.config/COM.FEROLT.CORVAND.json", false},
        {"/home/u/.local/share/CorvandTools", false},
        {"/home/u/.local/share", false},
        {"/home/u/.config/org.example.Notes", false},
        {"relative/cache/Vellumin", false},
    };
    for (auto [path, expected] : cases) EXPECT_EQ(own.isOwn(path), expected) << path;
    EXPECT_TRUE(own.holdsOwn("/home/u/.local/share"));
    EXPECT_TRUE(own.holdsOwn("/home/u"));
    EXPECT_FALSE(own.holdsOwn("/home/u/.local/share/Corvand"));
    EXPECT_FALSE(own.holdsOwn("/home/u/.config/org.example.Notes"));

    OwnFiles extra;
    extra.add("/qa/Support/");
    EXPECT_TRUE(extra.isOwn("/qa/Support/journal.json"));
    EXPECT_FALSE(extra.isOwn("/qa/Other"));
}
