/*
 * Checks how key files are parsed into groups of keys and values, once by the rules for unit files
 * and once by those for desktop entries, and how each kind splits a command line into words. The
 * same text can give different results in the two.
 */
#include "startup/KeyFile.h"

#include <gtest/gtest.h>

namespace corvand {
namespace {

using Words = std::vector<std::string>;

TEST(KeyFile, UnitFilesJoinContinuationsAndSkipComments) {
    // The line without an equals sign, the one with an empty key and the unclosed header are
    // passed over. The unclosed header does not end the group before it, so Key lands in Service.
    const auto file = KeyFile::parseUnit("# comment\n[Unit]\nDescription = Sync  \n; other\n[Service]\n"
                                         "ExecStart=/usr/bin/sync \\\n  --daemon\nRestart=always\nRestart=no\n"
                                         "no equals sign\n=empty key\n[Broken\nKey=kept in Service\n");
    EXPECT_EQ(file.value("Unit", "Description"), "Sync");
    EXPECT_EQ(file.value("Service", "ExecStart"), "/usr/bin/sync  --daemon");
    // For a repeated key, value gives the last one and values gives them all in file order.
    EXPECT_EQ(file.value("Service", "Restart"), "no");
    EXPECT_EQ(file.values("Service", "Restart"), (Words{"always", "no"}));
    EXPECT_EQ(file.value("Service", "Key"), "kept in Service");
    EXPECT_FALSE(file.value("Unit", "Missing"));
}

TEST(KeyFile, DesktopEntriesKeepLocalisedKeysAndHaveNoContinuation) {
    const auto file = KeyFile::parseDesktop("[Desktop Entry]\nName=Sync\nName[de]=Abgleich\nExec=sync \\\nHidden=true\n"
                                            "; not a comment here=1\n");
    EXPECT_EQ(file.value("Desktop Entry", "Name"), "Sync");
    EXPECT_EQ(file.value("Desktop Entry", "Name[de]"), "Abgleich");
    EXPECT_EQ(file.value("Desktop Entry", "Exec"), "sync \\");
    EXPECT_EQ(file.value("Desktop Entry", "Hidden"), "true");
    EXPECT_EQ(file.value("Desktop Entry", "; not a comment here"), "1");
}

TEST(KeyFile, CommandLinesTable) {
    struct Case {
        const char* text;
        Words unit;
        Words desktop;
    };
    // Units drop the prefixes - + ! : and @, and @ also drops the word after the program. Desktop
    // commands keep those but drop field codes such as %U and turn %% into %. In both, an unclosed
    // quote runs to the end of the text.
    const Case cases[] = {
        {"", {}, {}},
        {"/usr/bin/app --flag", {"/usr/bin/app", "--flag"}, {"/usr/bin/app", "--flag"}},
        {"-/usr/bin/app", {"/usr/bin/app"}, {"-/usr/bin/app"}},
        {"@/usr/bin/app argv0 x", {"/usr/bin/app", "x"}, {"@/usr/bin/app", "argv0", "x"}},
        {"+!:/bin/a", {"/bin/a"}, {"+!:/bin/a"}},
        {"\"/opt/My App/run\" %U", {"/opt/My App/run", "%U"}, {"/opt/My App/run"}},
        {"app --percent=100%%", {"app", "--percent=100%%"}, {"app", "--percent=100%"}},
        {"'single quoted' \"unclosed", {"single quoted", "unclosed"}, {"single quoted", "unclosed"}},
        {"a\\ b\tc", {"a b", "c"}, {"a b", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unitCommand(c.text), c.unit) << c.text;
        EXPECT_EQ(desktopCommand(c.text), c.desktop) << c.text;
    }
}

} // namespace
} // namespace corvand
