#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/Paths.h"
#include "common/testing/LinkScene.h"
#include "preferences/AppPreferences.h"

using namespace vellumin;
namespace fs = std::filesystem;

namespace {

constexpr double kNow = 1'800'000'000;

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("prefs-" + std::to_string(getpid()) + "-" + newUuidString());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Preferences over a domain whose file holds exactly `json`.
    std::unique_ptr<AppPreferences> storedAs(const std::string& json) {
        const fs::path file = folder / "domain.json";
        std::ofstream(file) << json;
        return std::make_unique<AppPreferences>(std::make_shared<DefaultsDomain>(file.string()), std::nullopt,
                                                [] { return kNow; });
    }
    std::string fileText() {
        std::ifstream in(folder / "domain.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder;
};

std::string listOf(int n, const std::string& prefix = "/p") {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + prefix + std::to_string(i) + "\"";
    return out + "]";
}

} // namespace

TEST_F(PreferencesTest, ReadRules) {
    struct Case {
        const char* key;
        std::string stored; // JSON value
        std::optional<PreferenceValue> expected;
    } cases[] = {
        {"depth", "0.5", 1.0},
        {"depth", "4.5", 5.0},
        {"depth", "-3", 1.0},
        {"depth", "10.49", 10.0},
        {"depth", "1e400", std::nullopt},
        {"depth", "\"5\"", std::nullopt},
        {"allocated", "1", std::nullopt},
        {"allocated", "true", true},
        {"labels", "false", false},
        {"view", '"' + std::string(128, 'v') + '"', std::string(128, 'v')},
        {"view", '"' + std::string(129, 'v') + '"', std::nullopt},
        {"view", "3", std::nullopt},
        {"recents", listOf(300), std::nullopt},
        {"recents", listOf(10), std::vector<std::string>{"/p0", "/p1", "/p2", "/p3", "/p4", "/p5"}},
        {"recents", R"(["rel","/a/../b","/ok","/fine"])", std::vector<std::string>{"/ok", "/fine"}},
        {"recents", R"(["/a",3])", std::nullopt},
        {"extraAppRoots", listOf(257), std::nullopt},
        {"lastTrashCheck", R"({"date":1800172800})", std::nullopt},                   // two days ahead
        {"lastTrashCheck", R"({"date":1800082800})", PreferenceDate{1800082800}},    // 23 hours ahead
        {"lastTrashCheck", "1800000000", std::nullopt},
        {"lastLowSpaceAvailable", "-1", std::nullopt},
        {"lastLowSpaceAvailable", "0", int64_t{0}},
        {"lastLowSpaceAvailable", "2.5", std::nullopt},
        {"unknownKey", "true", std::nullopt},
    };
    for (const auto& c : cases) {
        auto prefs = storedAs(std::string("{\"") + c.key + "\":" + c.stored + "}");
        EXPECT_EQ(prefs->object(c.key), c.expected) << c.key << " = " << c.stored.substr(0, 40);
    }
    // A list of 70 valid paths is kept to its first 64.
    auto prefs = storedAs(std::string("{\"extraAppRoots\":") + listOf(70) + "}");
    EXPECT_EQ(prefs->paths("extraAppRoots")->size(), 64u);
    // Every quarantined startup item keeps its way back, however many there are.
    for (const int count : {65, 300}) {
        prefs = storedAs(std::string("{\"quarantinedStartupItems\":") + listOf(count) + "}");
        EXPECT_EQ(prefs->paths("quarantinedStartupItems")->size(), static_cast<size_t>(count));
    }
}

TEST_F(PreferencesTest, NewerSchemaFreezesReadsAndWrites) {
    for (const char* schema : {"2", "2.0"}) {
        auto prefs = storedAs(std::string(R"({"labels":true,"settingsSchema":)") + schema + "}");
        EXPECT_TRUE(prefs->futureSchema());
        EXPECT_FALSE(prefs->object("labels"));
        const std::string before = fileText();
        prefs->set(false, "labels");
        EXPECT_EQ(fileText(), before);
    }
    for (const char* schema : {"1", "\"2\""}) {
        auto prefs = storedAs(std::string(R"({"labels":true,"settingsSchema":)") + schema + "}");
        EXPECT_FALSE(prefs->futureSchema());
        EXPECT_EQ(prefs->boolean("labels"), true);
    }
}

TEST_F(PreferencesTest, WritesKeepTypesAndMarkTheSchemaButNotWhileLoading) {
    auto prefs = storedAs("{}");
    prefs->loading = true;
    prefs->set(true, "labels");
    EXPECT_EQ(fileText(), "{}");
    prefs->loading = false;
    prefs->set(true, "labels");
    prefs->set(5.0, "depth");
    prefs->set(PreferenceDate{1'700'000'000.5}, "lastTrashAlert");
    prefs->set(std::vector<std::string>{"/a", "/b"}, "recents");
    prefs->set(int64_t{42}, "lastLowSpaceAvailable");
    EXPECT_EQ(prefs->boolean("labels"), true);
    EXPECT_EQ(prefs->number("depth"), 5.0);
    EXPECT_EQ(prefs->date("lastTrashAlert"), 1'700'000'000.5);
    EXPECT_EQ(prefs->paths("recents"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(prefs->integer("lastLowSpaceAvailable"), 42);

    // A fresh reader of the same file sees the same types.
    auto again = storedAs(fileText());
    EXPECT_EQ(again->boolean("labels"), true);
    EXPECT_EQ(again->object("depth"), PreferenceValue(5.0));
    EXPECT_EQ(again->integer("settingsSchema"), std::nullopt); // not a readable key
    EXPECT_NE(fileText().find("\"settingsSchema\":1"), std::string::npos);
    EXPECT_NE(fileText().find("\"depth\":5.0"), std::string::npos);

    prefs->set(std::nullopt, "labels");
    EXPECT_FALSE(prefs->boolean("labels"));
}

TEST_F(PreferencesTest, AWriteKeepsEveryStoredValueReadable) {
    // Values another version may have stored, out of this version's ranges: a date that reads as 2^64 once went back
    // to the file as plain digits that no reader takes, so the next write left a domain that read as empty (found by
    // fuzzing).
    const char* stored = R"({"lastTrashCheck":{"date":18446744073709551149},"lastTrashAlert":{"date":-9.3e18},)"
                         R"("depth":1e300,"view":"x\u0000\ud83d\ude00","labels":true,"labels":false})";
    auto prefs = storedAs(stored);
    const auto before = decodeDomain(stored);
    ASSERT_EQ(before.size(), 5u);
    prefs->set(true, "showMenuBar");
    auto after = decodeDomain(fileText());
    EXPECT_EQ(after.erase("showMenuBar") + after.erase("settingsSchema"), 2u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(prefs->boolean("labels"), true); // the first of repeated keys
}

TEST_F(PreferencesTest, ChangesByAnotherWriterAreSeen) {
    auto prefs = storedAs(R"({"labels":true})");
    EXPECT_EQ(prefs->boolean("labels"), true);
    std::ofstream(folder / "domain.json.new") << R"({"labels":false,"settingsSchema":1})";
    fs::rename(folder / "domain.json.new", folder / "domain.json");
    EXPECT_EQ(prefs->boolean("labels"), false);
}

TEST_F(PreferencesTest, BrokenFilesReadAsEmpty) {
    for (const char* text : {"not json", "[1,2]", ""}) {
        auto prefs = storedAs(text);
        EXPECT_FALSE(prefs->boolean("labels")) << text;
        prefs->set(true, "labels");
        EXPECT_EQ(prefs->boolean("labels"), true) << text;
    }
}

TEST_F(PreferencesTest, IsolatedDomainsDeleteOnlyTheirOwnFile) {
    std::ofstream(folder / "com.ferolt.corvand.json") << R"({"labels":true})";
    std::string path;
    {
        auto isolated = AppPreferences::isolated(folder.string());
        ASSERT_TRUE(isolated->transientDomain());
        EXPECT_TRUE(isolated->transientDomain()->starts_with("com.ferolt.corvand.tests."));
        EXPECT_FALSE(isolated->boolean("labels")); // never the real domain
        isolated->set(true, "showMenuBar");
        path = isolated->defaults().filePath();
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(folder / "com.ferolt.corvand.json"));
}

TEST_F(PreferencesTest, PathsThatAreNotUtf8AreStoredWithEveryByte) {
    auto prefs = storedAs("{}");
    const std::vector<std::string> recents{"/ok", "/home/ann/Caf\xe9", "/p%20q"};
    prefs->set(recents, "recents");
    prefs->set(std::vector<std::string>{"/etc/xdg/autostart/\xff.desktop"}, "quarantinedStartupItems");
    // The file is valid JSON that a reader knowing nothing of the companion still reads as a list of texts.
    const std::string text = fileText();
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_NE(text.find("\"recents\":[\"/ok\",\"/home/ann/Caf\uFFFD\",\"/p%20q\"]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"recentsRaw\":["), std::string::npos) << text;

    // A new reader of the file gets the bytes back.
    AppPreferences again(std::make_shared<DefaultsDomain>((folder / "domain.json").string()), std::nullopt,
                         [] { return kNow; });
    EXPECT_EQ(again.paths("recents"), recents);
    EXPECT_EQ(again.paths("quarantinedStartupItems"),
              (std::vector<std::string>{"/etc/xdg/autostart/\xff.desktop"}));
    EXPECT_FALSE(again.defaults().object("recentsRaw")); // the companion is no value of its own

    // Back to UTF-8 only: the companion goes.
    again.set(std::vector<std::string>{"/ok"}, "recents");
    EXPECT_EQ(fileText().find("recentsRaw"), std::string::npos);
    EXPECT_NE(fileText().find("quarantinedStartupItemsRaw"), std::string::npos);
}

TEST_F(PreferencesTest, AWriteThatFailsSaysSo) {
    // A folder where the file should be: the rename onto it fails (root may write anywhere, so no permission test).
    const fs::path file = folder / "blocked.json";
    fs::create_directories(file / "inside");
    AppPreferences prefs(std::make_shared<DefaultsDomain>(file.string()), std::nullopt, [] { return kNow; });
    ::testing::internal::CaptureStderr();
    prefs.set(true, "labels");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("\"labels\""), std::string::npos) << said;
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
}

// A new name and a file at it are replaced privately. A link to a file (a settings file kept in a dotfiles folder) is
// read through and its file replaced the one way, beside it, so the link stays and the settings there are kept. A
// link that leads to a folder or to nothing is never written through or replaced: the write is refused, and said. A
// damaged file is set aside beside itself, and what could be read is written where it was: behind a link, at the
// file the link leads to, so the link stays a link and every later change is kept.
TEST(PreferencesFile, EveryKindOfNameIsWrittenTheOneSafeWayAndALinkStays) {
    using namespace corvand::testing;
    struct Row {
        Standing s;
        bool damaged = false;
    };
    std::vector<Row> rows;
    for (const Standing s : kEveryStanding) rows.push_back({s});
    rows.push_back({Standing::file, true});
    rows.push_back({Standing::linkToFile, true});
    for (const auto [s, damaged] : rows) {
        SCOPED_TRACE(std::string(standingLabel(s)) + (damaged ? ", damaged" : ""));
        LinkScene scene(s, "domain.json", "settings");
        const std::string target = scene.root() + "/other/target.txt";
        const std::string text = damaged ? R"({"depth":4,"recents":["/a"],"vi)" : R"({"depth":4,"recents":["/a"]})";
        if (s == Standing::file) {
            LinkScene::put(scene.destination(), damaged ? text : R"({"depth":4})");
            chmod(scene.destination().c_str(), 0644);
        }
        if (s == Standing::linkToFile) LinkScene::put(target, text);
        DefaultsDomain domain(scene.destination());
        const bool refused = s == Standing::linkToFolder || s == Standing::danglingLink;
        EXPECT_EQ(domain.writeRefusal().has_value(), refused);
        EXPECT_EQ(domain.set("labels", PreferenceValue(true)), !refused);
        // No temporary file left; a damaged file is kept aside beside the file it was.
        const std::string damagedName = (s == Standing::file ? "domain.json" : "target.txt") + std::string(".damaged-");
        std::set<std::string> outNames = scene.outNames(), otherNames = LinkScene::names(scene.root() + "/other");
        for (auto* names : {&outNames, &otherNames})
            std::erase_if(*names, [&](const std::string& name) {
                return damaged && name.starts_with(damagedName) && name != damagedName;
            });
        EXPECT_EQ(outNames, std::set<std::string>{"domain.json"});
        if (damaged) {
            const auto aside = domain.takeKeptAside();
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(LinkScene::contents(aside[0]), text);
            EXPECT_EQ(std::string(corvand::parentPath(aside[0])),
                      s == Standing::file ? scene.folder() : scene.root() + "/other");
            EXPECT_FALSE(domain.writeRefusal());
        }
        struct stat st {};
        ASSERT_EQ(lstat(scene.destination().c_str(), &st), 0);
        if (refused) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(scene.otherChanges(), "");
            continue;
        }
        std::map<std::string, PreferenceValue> expected{{"labels", PreferenceValue(true)}};
        if (s == Standing::file || s == Standing::linkToFile) expected.emplace("depth", PreferenceValue(int64_t{4}));
        if (s == Standing::linkToFile || damaged)
            expected.emplace("recents", PreferenceValue(std::vector<std::string>{"/a"}));
        if (s == Standing::linkToFile) {
            EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link stays, and the file it leads to holds every setting
            EXPECT_EQ(LinkScene::contents(target), encodeDomain(expected));
            EXPECT_EQ(otherNames, (std::set<std::string>{"folder", "target.txt"}));
            ASSERT_EQ(stat(target.c_str(), &st), 0);
        } else {
            EXPECT_EQ(scene.written(), encodeDomain(expected));
            EXPECT_EQ(scene.otherChanges(), "");
        }
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A new reader sees the settings through the link.
        DefaultsDomain again(scene.destination());
        EXPECT_EQ(again.object("labels"), PreferenceValue(true));
    }
}

// A write killed before its rename leaves its temporary file: the next start removes exactly those, beside the
// domain's file and beside the file a link there leads to, and nothing else.
TEST(PreferencesFile, LeftoverTemporaryFilesAreRemovedAndNothingElse) {
    corvand::testing::TempFolder temp("settings-leftovers");
    const std::string config = temp.path("config"), dotfiles = temp.path("dotfiles");
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(dotfiles);
    corvand::testing::LinkScene::put(dotfiles + "/vellumin.json", R"({"depth":4})");
    std::filesystem::create_symlink(dotfiles + "/vellumin.json", config + "/com.ferolt.corvand.json");
    const char* leftovers[] = {"/.com.ferolt.corvand.json-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"};
    const char* kept[] = {
        "/.com.ferolt.corvand.json-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9",  // lower case: not the writer's
        "/.com.ferolt.corvand.json-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9x", // one more character
        "/.com.ferolt.corvand.json-notes",
        "/.other.json-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
        "/com.ferolt.corvand.json-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
    };
    for (const char* name : leftovers) corvand::testing::LinkScene::put(config + name, "half");
    for (const char* name : kept) corvand::testing::LinkScene::put(config + name, "mine");
    corvand::testing::LinkScene::put(dotfiles + "/.vellumin.json-00000000-0000-4000-8000-000000000000", "half");
    // A link of the pattern is never followed nor removed; neither is a folder.
    std::filesystem::create_symlink(dotfiles + "/vellumin.json",
                                    config + "/.com.ferolt.corvand.json-11111111-1111-4111-9111-111111111111");
    std::filesystem::create_directory(config + "/.com.ferolt.corvand.json-22222222-2222-4222-A222-222222222222");

    DefaultsDomain domain(config + "/com.ferolt.corvand.json");
    EXPECT_EQ(domain.removeLeftoverTemporaryFiles(), 2);
    std::set<std::string> expected{"com.ferolt.corvand.json",
                                   ".com.ferolt.corvand.json-11111111-1111-4111-9111-111111111111",
                                   ".com.ferolt.corvand.json-22222222-2222-4222-A222-222222222222"};
    for (const char* name : kept) expected.insert(std::string(name).substr(1));
    EXPECT_EQ(corvand::testing::LinkScene::names(config), expected);
    EXPECT_EQ(corvand::testing::LinkScene::names(dotfiles), std::set<std::string>{"vellumin.json"});
    EXPECT_EQ(corvand::testing::LinkScene::contents(dotfiles + "/vellumin.json"), R"({"depth":4})");
}

TEST_F(PreferencesTest, ADamagedFileKeepsTheValuesThatCanStillBeRead) {
    const std::string whole =
        R"({"completedIntroduction":true,"recents":["/home/ann","/srv/b"],"depth":4,"labels":false,"view":"map"})";
    struct Case {
        size_t cut;
        std::vector<std::string> kept;
        std::vector<std::string> recents = {"/home/ann", "/srv/b"};
    };
    const size_t afterRecents = whole.find(",\"depth\"");
    const Case cases[] = {
        {whole.find("/srv"), {"completedIntroduction", "recents"}, {"/home/ann"}}, // inside the list: whole items
        {whole.find("/srv") - 2, {"completedIntroduction", "recents"}, {"/home/ann"}},
        {afterRecents - 1, {"completedIntroduction", "recents"}}, // only the closing bracket missing
        {whole.find("/home"), {"completedIntroduction"}},         // inside the first item
        {afterRecents, {"completedIntroduction", "recents"}},         // right after a member
        {whole.find("4,") + 1, {"completedIntroduction", "recents"}}, // a number that may go on
        {whole.find("fal") + 3, {"completedIntroduction", "recents", "depth"}},
        {whole.find("\"view") + 8, {"completedIntroduction", "recents", "depth", "labels"}}, // inside a text
        {whole.size() - 1, {"completedIntroduction", "recents", "depth", "labels", "view"}}, // the last brace
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto prefs = storedAs(whole.substr(0, c.cut));
        std::vector<std::string> kept;
        for (const char* key : {"completedIntroduction", "recents", "depth", "labels", "view"})
            if (prefs->object(key)) kept.emplace_back(key);
        EXPECT_EQ(kept, c.kept);
        if (prefs->object("recents")) {
            EXPECT_EQ(prefs->paths("recents"), c.recents);
        }
        // The damaged file is kept aside, and what was kept is in a new file.
        const auto aside = prefs->defaults().takeKeptAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(fs::exists(aside[0]));
        EXPECT_EQ(decodeDomain(fileText()).contains("completedIntroduction"), true);
    }
    // Nothing readable: an empty domain, as before.
    for (const char* text : {"{\"completedIntroduction\":tru", "{\"completedIntroduction\"", "{", "garbage{"}) {
        SCOPED_TRACE(text);
        auto prefs = storedAs(text);
        EXPECT_FALSE(prefs->object("completedIntroduction"));
    }
}

TEST_F(PreferencesTest, ACompanionStandsOnlyForTheTextItMatches) {
    // As a write of {"/ok", "/home/ann/caf\xe9", "/p%20q"} leaves it: the companion holds every byte.
    const std::string whole = R"({"depth":4,"recents":["/ok","/home/ann/caf\uFFFD","/p%20q"],)"
                              R"("recentsRaw":["/ok","/home/ann/caf%E9","/p%2520q"],"view":"map"})";
    const std::vector<std::string> all{"/ok", "/home/ann/caf\xe9", "/p%20q"};
    ASSERT_EQ(decodeDomain(whole).at("recents"), PreferenceValue(all));
    struct Case {
        std::string text;
        std::vector<std::string> recents;
    };
    const Case cases[] = {
        // Cut inside the companion: its whole entries still count, and the text whose bytes were lost is dropped
        // rather than read as "caf" and U+FFFD.
        {whole.substr(0, whole.find("caf%E9")), {"/ok", "/p%20q"}},
        {whole.substr(0, whole.find("%2520q")), {"/ok", "/home/ann/caf\xe9", "/p%20q"}},
        {whole.substr(0, whole.find(",\"recentsRaw\"")), {"/ok", "/p%20q"}}, // the companion lost whole
        // A stale companion of the same length (an older list) never overrides the newer visible list.
        {R"({"recents":["/new/a","/new/b"],"recentsRaw":["/old/a","/old/b"]})", {"/new/a", "/new/b"}},
        {R"({"recents":["/new/caf\uFFFD","/new/b"],"recentsRaw":["/old/caf%E9","/new/b"]})", {"/new/b"}},
        // A companion of another length still serves the items it matches.
        {R"({"recents":["/a","/caf\uFFFD"],"recentsRaw":["/a","/caf%E9","/c"]})", {"/a", "/caf\xe9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto prefs = storedAs(c.text);
        EXPECT_EQ(prefs->paths("recents"), c.recents);
        EXPECT_FALSE(prefs->object("recentsRaw"));
        // Written anew, the kept list reads back as itself.
        const auto rewritten = decodeDomain(fileText());
        if (!c.recents.empty() && rewritten.contains("recents")) {
            EXPECT_EQ(std::get<std::vector<std::string>>(rewritten.at("recents")), c.recents);
        }
    }
    // A single text follows the same rule.
    EXPECT_FALSE(decodeDomain(R"({"view":"caf\uFFFD","viewRaw":"other"})").contains("view"));
    EXPECT_EQ(decodeDomain(R"({"view":"map","viewRaw":"other"})").at("view"), PreferenceValue(std::string("map")));
}
