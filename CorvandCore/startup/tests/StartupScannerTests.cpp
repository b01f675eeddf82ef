/*
 * Runs the startup scanner over temporary home and root trees that hold real unit files, autostart
 * entries, links and FIFOs. A typical test lays its files, calls scan and looks up the resulting
 * items by label and scope. Whether a file keeps another item off is also put to keepsItemOffText
 * on an open folder, and expectScannerAndRuleAgree holds the two answers against each other. Tests
 * that loop over cases wipe both trees before each case, so that no file of one case decides the
 * next. The last test needs a mount namespace of its own.
 */
#include "startup/StartupScanner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/testing/AccessTime.h"
#include "common/testing/DeadMount.h"
#include "common/testing/TempFolder.h"

namespace corvand {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;
using Scope = StartupItem::Scope;

// Makes missing parent folders first. An empty text still creates the file, which the tests of
// empty unit files rely on.
void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Returns the first match as a pointer into the vector, so it is valid only while that vector
// lives unchanged, and null when no item has the label. A label can occur once per scope, so tests
// that need the user's item and the shared one apart go through the items by scope instead.
const StartupItem* find(const std::vector<StartupItem>& items, std::string_view label) {
    for (const auto& item : items)
        if (item.label == label) return &item;
    return nullptr;
}

class StartupScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Home and root both lie in the temporary folder, so the startup folders of the machine
        // running the test play no part.
        places = StartupScanner::Places::forHome(tmp.path("home"), tmp.path("root"));
        // The user's unit folder is made ahead because tests put links and a FIFO straight into
        // it. The folders that write fills need no such step.
        fs::create_directories(places.userUnits);
    }
    TempFolder tmp{"startup"};
    StartupScanner::Places places;
};

TEST_F(StartupScannerTest, ReadsUnitsAndAutostartEntriesOfEveryScope) {
    write(places.userUnits + "/sync.service", "[Service]\nExecStart=/bin/sh -c true\nRestart=on-failure\n");
    fs::create_directories(places.userUnits + "/default.target.wants");
    // The link in the wants folder is what makes the unit start by itself. idle.service has no
    // such link and is expected not to run at load.
    fs::create_symlink(places.userUnits + "/sync.service", places.userUnits + "/default.target.wants/sync.service");
    write(places.userUnits + "/idle.service", "[Service]\nExecStart=-/bin/true\nRestart=no\n");
    fs::create_symlink("/dev/null", places.userUnits + "/masked.service");
    write(places.userUnits + "/broken.service", "[Service]\nExecStart=/nonexistent/zzz/run\n");
    write(places.userUnits + "/notes.txt", "[Service]\nExecStart=/bin/true\n");
    write(places.userAutostart + "/org.example.Chat.desktop",
          "[Desktop Entry]\nName=Chat\nExec=chat --minimized %U\nHidden=true\n");
    write(places.userAutostart + "/tray.desktop", "[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n");
    write(places.userAutostart + "/plain.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    write(places.allAutostart.front() + "/org.example.Chat.helper.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    write(places.allUnits + "/sync.service", "[Service]\nExecStart=/bin/true\n");
    write(places.systemUnits + "/daemon.service", "[Service]\nExecStart=/bin/true\n");

    // The loaded names are compared with the user's own units only: daemon.service is in the set
    // too, yet its item must not come out as loaded.
    const std::set<std::string> loaded = {"sync.service", "daemon.service"};
    const auto items = StartupScanner::scan(places, loaded, {{"org.example.Chat", "Chat"}});
    // Four user units, three user autostart entries, one autostart entry and one unit for all
    // users, and one system unit. Neither notes.txt nor the link in the wants folder counts as an
    // item.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].label, "broken.service"); // broken first
    EXPECT_TRUE(items[0].broken());

    const auto* sync = find(items, "sync.service");
    ASSERT_TRUE(sync);
    // There is a sync.service for all users as well. The path and scope make sure that the item
    // checked here is the user's.
    EXPECT_EQ(sync->scope, Scope::user);
    EXPECT_EQ(sync->path, places.userUnits + "/sync.service");
    EXPECT_EQ(sync->program, "/bin/sh");
    EXPECT_EQ(sync->arguments, (std::vector<std::string>{"/bin/sh", "-c", "true"}));
    // programExists and loaded are optionals: true and false are answers, while an empty one means
    // that nothing was checked or known. That is why they are compared with a value here instead
    // of being tested for truth.
    EXPECT_EQ(sync->programExists, true);
    EXPECT_TRUE(sync->runAtLoad);
    EXPECT_TRUE(sync->keepAlive);
    EXPECT_EQ(sync->loaded, true);
    EXPECT_TRUE(sync->isUnit);

    const auto* idle = find(items, "idle.service");
    ASSERT_TRUE(idle);
    // The unit file says -/bin/true; the leading dash is a systemd prefix and not part of the
    // program's path.
    EXPECT_EQ(idle->program, "/bin/true");
    EXPECT_FALSE(idle->runAtLoad);
    EXPECT_FALSE(idle->keepAlive);
    EXPECT_EQ(idle->loaded, false);

    const auto* masked = find(items, "masked.service");
    ASSERT_TRUE(masked);
    EXPECT_TRUE(masked->disabled);
    // The mask leads to /dev/null, so there is no ExecStart line from which a program could come.
    EXPECT_FALSE(masked->program);

    const auto* chat = find(items, "org.example.Chat");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->program, "chat");
    EXPECT_FALSE(chat->programExists); // relative: not checked, never broken
    // The %U of the Exec line is a field code and is dropped from the arguments.
    EXPECT_EQ(chat->arguments, (std::vector<std::string>{"chat", "--minimized"}));
    EXPECT_TRUE(chat->disabled);
    EXPECT_FALSE(chat->runAtLoad); // turned off: it does not start at login
    // The owner comes from the names passed to scan, where this id stands for "Chat"; the entry's
    // own Name key is not needed for it.
    EXPECT_EQ(chat->owner, "Chat");
    EXPECT_FALSE(chat->loaded);

    EXPECT_TRUE(find(items, "tray")->disabled);
    EXPECT_FALSE(find(items, "plain")->disabled);
    const auto* helper = find(items, "org.example.Chat.helper");
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->owner, "Chat"); // an id that begins with the application's id and "."
    EXPECT_EQ(helper->scope, Scope::allUsers);
    const auto* daemon = find(items, "daemon.service");
    ASSERT_TRUE(daemon);
    EXPECT_EQ(daemon->scope, Scope::system);
    EXPECT_FALSE(daemon->loaded); // known only for the user's own units
    EXPECT_FALSE(find(items, "notes.txt"));
}

// Each kind of file that turns a startup item off: the user's own file is listed as off and is what keeps it off;
// the item for all users of the same name is off because of it, and its own file may go.
TEST_F(StartupScannerTest, OverridesThatTurnItemsOffAreOffAndKeepThemOff) {
    const struct {
        std::string kind, userName, allUsersFolder;
        std::function<void(const std::string& path)> writeOverride;
    } cases[] = {
        {"masked unit", "agent.service", places.allUnits,
         [](const std::string& path) { fs::create_symlink("/dev/null", path); }},
        {"Hidden=true", "agent.desktop", places.allAutostart.front(),
         [](const std::string& path) { write(path, "[Desktop Entry]\nExec=/bin/true\nHidden=true\n"); }},
        {"X-GNOME-Autostart-enabled=false", "agent.desktop", places.allAutostart.front(),
         [](const std::string& path) {
             write(path, "[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Every case starts from empty trees. places names paths below them and is used again for
        // the new files.
        fs::remove_all(tmp.path("home"));
        fs::remove_all(tmp.path("root"));
        const bool unit = c.userName.ends_with(".service");
        const std::string userFolder = unit ? places.userUnits : places.userAutostart;
        fs::create_directories(userFolder);
        c.writeOverride(userFolder + "/" + c.userName);
        write(c.allUsersFolder + "/" + c.userName,
              unit ? "[Service]\nExecStart=/bin/true\n" : "[Desktop Entry]\nExec=/bin/true\n");
        // A unit for all users starts by itself only through a wants link. Without the link
        // runAtLoad would be false in any case and would say nothing about the override. An
        // autostart entry starts by being in the folder, so it needs no such step.
        if (unit) {
            fs::create_directories(places.allUnits + "/default.target.wants");
            fs::create_symlink(places.allUnits + "/" + c.userName,
                               places.allUnits + "/default.target.wants/" + c.userName);
        }
        // A bystander for all users with another name. It must stay on, which shows that an
        // override reaches only the item of its own name.
        write(places.allAutostart.front() + "/other.desktop", "[Desktop Entry]\nExec=/bin/true\n");

        const auto items = StartupScanner::scan(places, std::nullopt, {});
        // The user's override, the item it turns off and the bystander.
        ASSERT_EQ(items.size(), 3u);
        const std::string label = unit ? c.userName : "agent";
        const StartupItem* own = nullptr;
        const StartupItem* shared = nullptr;
        // Both items have the same label, so a lookup by label would give only one of them; the
        // scope tells them apart.
        for (const auto& item : items)
            if (item.label == label) (item.scope == Scope::user ? own : shared) = &item;
        ASSERT_TRUE(own && shared);
        EXPECT_TRUE(own->disabled);
        EXPECT_FALSE(own->runAtLoad);
        EXPECT_TRUE(own->keepsItemOff());
        EXPECT_TRUE(shared->disabled);
        EXPECT_TRUE(shared->offByOverride);
        EXPECT_FALSE(shared->runAtLoad);
        EXPECT_FALSE(shared->keepsItemOff());
        const auto* other = find(items, "other");
        ASSERT_TRUE(other);
        EXPECT_TRUE(other->runAtLoad);
        EXPECT_FALSE(other->disabled);
    }
}

TEST_F(StartupScannerTest, AUsersOwnEntryReplacesTheOneForAllUsers) {
    write(places.userAutostart + "/tray.desktop", "[Desktop Entry]\nExec=/bin/true --mine\n");
    write(places.allAutostart.front() + "/tray.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    const auto items = StartupScanner::scan(places, std::nullopt, {});
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        SCOPED_TRACE(rawValue(item.scope));
        // Being replaced is not being turned off: the entry for all users is not marked as
        // disabled, yet it does not run at load because the user's copy takes its place.
        EXPECT_FALSE(item.disabled);
        EXPECT_EQ(item.runAtLoad, item.scope == Scope::user); // only the user's copy starts
    }
}

TEST_F(StartupScannerTest, RemovingAUnitsLinksTakesOnlyThoseThatNameIt) {
    const std::string unit = places.userUnits + "/sync.service";
    const std::string wants = places.userUnits + "/default.target.wants";
    const std::string required = places.userUnits + "/graphical-session.target.requires";
    fs::create_directories(wants);
    fs::create_directories(required);
    write(unit, "[Service]\nExecStart=/bin/true\n");
    write(places.userUnits + "/other.service", "[Service]\nExecStart=/bin/true\n");
    fs::create_symlink(unit, wants + "/sync.service");                          // absolute
    fs::create_symlink("../sync.service", required + "/sync.service");          // relative
    fs::create_symlink("sync.service", places.userUnits + "/alias.service");    // an alias beside it
    // This link and the next must survive. One names another unit; the other leads to a file that
    // is also called sync.service but lies in another folder, so comparing file names alone would
    // wrongly take it.
    fs::create_symlink(places.userUnits + "/other.service", wants + "/other.service");
    fs::create_symlink(tmp.path("elsewhere/sync.service"), required + "/elsewhere.service");
    // A wants folder that is a link leads elsewhere: it is not entered.
    fs::create_directories(tmp.path("outside"));
    // This link names the unit exactly. It survives only because the one way to it from the unit
    // folder is the linked wants folder made next.
    fs::create_symlink(unit, tmp.path("outside/sync.service"));
    fs::create_symlink(tmp.path("outside"), places.userUnits + "/linked.target.wants");

    // The order of calls matters: the unit file has to go first and its links after it. Called too
    // early, the function returns 0 and leaves every link in place.
    EXPECT_EQ(StartupScanner::removeEnablementLinks(unit), 0u); // the unit is still there
    EXPECT_TRUE(fs::is_symlink(wants + "/sync.service"));

    fs::remove(unit);
    // The three are the absolute link in the wants folder, the relative one in the requires folder
    // and the alias beside the unit. The unit is gone by now, so the links dangle and must be
    // matched by the path they name, not by the file they reach.
    EXPECT_EQ(StartupScanner::removeEnablementLinks(unit), 3u);
    EXPECT_FALSE(fs::is_symlink(wants + "/sync.service"));
    EXPECT_FALSE(fs::is_symlink(required + "/sync.service"));
    EXPECT_FALSE(fs::is_symlink(places.userUnits + "/alias.service"));
    EXPECT_TRUE(fs::is_symlink(wants + "/other.service"));
    EXPECT_TRUE(fs::is_symlink(required + "/elsewhere.service"));
    EXPECT_TRUE(fs::is_symlink(tmp.path("outside/sync.service")));
    EXPECT_TRUE(fs::exists(places.userUnits + "/other.service"));

    // A folder reached through a link is not opened at all.
    fs::create_symlink(places.userUnits, tmp.path("units-link"));
    // The unit is written and removed again so that the new link dangles as the earlier ones did.
    // The 0 below is then due to the linked folder, not to a unit that is still there.
    write(unit, "x");
    fs::create_symlink(unit, wants + "/sync.service");
    fs::remove(unit);
    EXPECT_EQ(StartupScanner::removeEnablementLinks(tmp.path("units-link/sync.service")), 0u);
    EXPECT_TRUE(fs::is_symlink(wants + "/sync.service"));
}

TEST_F(StartupScannerTest, FifosDevicesDanglingLinksAndOversizedFilesAreLeftOutWithoutBlocking) {
    ASSERT_EQ(::mkfifo((places.userUnits + "/pipe.service").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", places.userUnits + "/zero.service");
    fs::create_symlink("pipe.service", places.userUnits + "/to-pipe.service"); // a link to a FIFO: never opened
    fs::create_symlink(tmp.path("missing.service"), places.userUnits + "/dangling.service");
    // The run of # is as long as the limit by itself, so the lines before it push the file over.
    // Its unit text is otherwise valid, which leaves size as the reason it is not listed.
    write(places.userUnits + "/huge.service",
          "[Service]\nExecStart=/bin/true\n" + std::string(StartupScanner::kMaximumFileBytes, '#'));
    // A folder whose name ends like a unit's. The name alone does not make it an item.
    fs::create_directories(places.userUnits + "/folder.service");
    write(places.userUnits + "/ok.service", "[Service]\nExecStart=/bin/true\n");
    const auto items = StartupScanner::scan(places, std::nullopt, {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "ok.service");
    EXPECT_FALSE(items[0].loaded); // no loaded list: unknown
    EXPECT_EQ(items[0].stamp, *FileStamp::read(places.userUnits + "/ok.service"));
}

// Reading the unit files and autostart entries never makes them look used.
TEST_F(StartupScannerTest, ReadingLeavesAccessTimesAlone) {
    // Where reads leave access times unchanged anyway, the test could not fail, so it is skipped
    // instead of passing without meaning.
    if (!testing::readsMarkFilesUsed(tmp.root())) GTEST_SKIP() << "reads do not mark files on this mount";
    const std::string unit = places.userUnits + "/sync.service", entry = places.userAutostart + "/notes.desktop";
    write(unit, "[Service]\nExecStart=/bin/true\n");
    write(entry, "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
    // The times are set back after the files are written, so that a scan which marks a file as
    // used leaves a visible change from the old value.
    for (const std::string& file : {unit, entry}) ASSERT_TRUE(testing::ageAccessTime(file));
    // The count shows that the scan listed both files. Files it had passed over would keep their
    // access times too and prove nothing.
    EXPECT_EQ(StartupScanner::scan(places, std::nullopt, {}).size(), 2u);
    for (const std::string& file : {unit, entry})
        EXPECT_EQ(testing::accessSeconds(file), testing::kOldAccessSeconds) << file;
}

TEST_F(StartupScannerTest, SortsBrokenFirstThenByOwnerOrLabelIgnoringCase) {
    write(places.userAutostart + "/b.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    write(places.userAutostart + "/A.desktop", "[Desktop Entry]\nExec=relative\n");
    write(places.userAutostart + "/z.desktop", "[Desktop Entry]\nExec=/missing/program\n");
    write(places.userAutostart + "/c.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    const auto items = StartupScanner::scan(places, std::nullopt, {{"c", "Aardvark"}});
    std::vector<std::string> labels;
    for (const auto& item : items) labels.push_back(item.label);
    // z leads because its absolute program does not exist. The others sort by owner, or by label
    // where there is no owner, ignoring case: "A", then c under its owner "Aardvark", then "b". A
    // has a relative program, which is not checked and so does not make it broken.
    EXPECT_EQ(labels, (std::vector<std::string>{"z", "A", "c", "b"}));
}

TEST(StartupScope, RawValues) {
    // Each raw value must lead back to its own scope, so no two scopes may share a text.
    for (auto scope : {Scope::user, Scope::allUsers, Scope::system})
        EXPECT_EQ(startupScopeFrom(rawValue(scope)), scope);
    EXPECT_EQ(rawValue(Scope::system), "System service");
    // A text that is no raw value gives an empty result instead of some default scope.
    EXPECT_FALSE(startupScopeFrom("your account"));
}


// systemd takes an empty unit file as a mask, as it takes a link to /dev/null.
TEST_F(StartupScannerTest, AnEmptyUnitFileIsAMask) {
    write(places.userUnits + "/agent.service", "");
    write(places.userUnits + "/agent.timer", "");
    write(places.userAutostart + "/empty.desktop", "");
    const auto items = StartupScanner::scan(places, std::nullopt, {});
    const StartupItem* agent = find(items, "agent.service");
    ASSERT_TRUE(agent);
    EXPECT_TRUE(agent->disabled);
    EXPECT_TRUE(agent->keepsItemOff());

    // keepsItemOffText takes an open folder and a bare file name, and the caller closes the
    // descriptor. For a unit the list of overridden folders can be empty: a mask counts whether or
    // not there is a unit below it.
    const int folder = ::open(places.userUnits.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(StartupScanner::keepsItemOffText(folder, "agent.service", {}), StartupScanner::kMaskKeepsItemOff);
    EXPECT_EQ(StartupScanner::keepsItemOffText(folder, "agent.timer", {}), StartupScanner::kMaskKeepsItemOff);
    ::close(folder);
    const int autostart = ::open(places.userAutostart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(autostart, 0);
    // Being empty makes a mask of a unit file only. The empty desktop entry, which has no
    // all-users entry of its name here either, keeps nothing off.
    EXPECT_EQ(StartupScanner::keepsItemOffText(autostart, "empty.desktop", places.allAutostart), std::nullopt);
    ::close(autostart);
}

// An entry turned off keeps something off only where it replaces an all-users entry of its name; then it does so
// whatever its size.
TEST_F(StartupScannerTest, AnEntryTurnedOffKeepsOffOnlyWhatItOverrides) {
    // 2 << 20 is 2,097,152, so this is a single comment line of a little over 2 MiB. Cases put the
    // deciding key after it, where a reader that stops early would miss it.
    const std::string padding = "# " + std::string(size_t{2} << 20, 'x') + "\n";
    const struct {
        const char* what;
        std::string text;
        bool allUsersEntry;
        bool keepsOff;
    } cases[] = {
        {"Hidden=true over an all-users entry", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n", true, true},
        {"Hidden=true with nothing to override", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n", false, false},
        {"X-GNOME-Autostart-enabled=false with nothing to override",
         "[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n", false, false},
        {"a 2 MiB entry saying Hidden=true", "[Desktop Entry]\nExec=/bin/true\n" + padding + "Hidden=true\n", true,
         true},
        {"a 2 MiB entry whose key is in another group",
         "[Desktop Entry]\nExec=/bin/true\n" + padding + "[Desktop Action x]\nHidden=true\n", true, false},
        {"a 2 MiB entry that starts", "[Desktop Entry]\nExec=/bin/true\n" + padding, true, false},
        {"a key on a line longer than any buffer", "[Desktop Entry]\nName=" + padding + "Hidden = true\n", true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp.path("home"));
        fs::remove_all(tmp.path("root"));
        write(places.userAutostart + "/agent.desktop", c.text);
        if (c.allUsersEntry) write(places.allAutostart.front() + "/agent.desktop", "[Desktop Entry]\nExec=/bin/true\n");
        // The all-users folder exists in every case. Where nothing is kept off for want of an
        // entry to override, the reason is then the absent entry, not an absent folder.
        fs::create_directories(places.allAutostart.front());
        const int folder = ::open(places.userAutostart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        // The verdict is a text giving the reason, or an empty optional when the file keeps
        // nothing off.
        const auto text = StartupScanner::keepsItemOffText(folder, "agent.desktop", places.allAutostart);
        ::close(folder);
        EXPECT_EQ(text, c.keepsOff ? std::optional<std::string_view>(StartupScanner::kEntryKeepsItemOff) : std::nullopt);
        // What the screen shows agrees with the rule, a large entry too.
        const auto items = StartupScanner::scan(places, std::nullopt, {});
        const StartupItem* own = nullptr;
        const StartupItem* shared = nullptr;
        for (const auto& item : items)
            if (item.label == "agent") (item.scope == Scope::user ? own : shared) = &item;
        ASSERT_TRUE(own);
        EXPECT_EQ(own->keepsItemOff(), c.keepsOff);
        // There is a shared item only in the cases that wrote an entry for all users. It does not
        // start even where the user's entry keeps nothing off, since that entry replaces it.
        if (shared) {
            EXPECT_FALSE(shared->runAtLoad); // the user's entry is read in its place
        }
    }
}

TEST(StartupEntryKeys, AreReadInPiecesOfAnySize) {
    // The last Hidden in the [Desktop Entry] group decides, so true wins over the earlier false.
    // The commented line does not count, the X-GNOME key set to true does not switch the entry
    // back on, and Hidden=false belongs to [Other]. The first line ends in a carriage return and
    // newline, which must not spoil the group's name.
    const std::string text = "[Desktop Entry]\r\nExec=/bin/true\nHidden=false\n# Hidden=true\nHidden=true\n"
                             "X-GNOME-Autostart-enabled=true\n[Other]\nHidden=false\n";
    // Pieces of 1, 3 and 7 bytes cut through keys and line ends, so the reader has to carry a
    // partial line over from one call to the next. The last size offers the whole text at once.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, text.size()}) {
        size_t offset = 0;
        // Behaves like a read call: it returns the number of bytes copied, and 0 once the text is
        // used up. Taking the least of the piece, the buffer and what is left keeps the copy
        // inside both buffer and text.
        const auto off = StartupScanner::entryTurnedOff([&](char* buffer, size_t size) -> long {
            const size_t n = std::min({piece, size, text.size() - offset});
            std::copy_n(text.data() + offset, n, buffer);
            offset += n;
            return static_cast<long>(n);
        });
        EXPECT_EQ(off, true) << piece;
    }
    // A failed read gives no answer at all, which callers can tell apart from false. A text that
    // ends at once is an answer: the entry is not turned off.
    EXPECT_EQ(StartupScanner::entryTurnedOff([](char*, size_t) -> long { return -1; }), std::nullopt);
    EXPECT_EQ(StartupScanner::entryTurnedOff([](char*, size_t) -> long { return 0; }), false);
}

} // namespace
} // namespace corvand

namespace corvand {
namespace {

// The rule's verdict on the entry `name` of the startup folder `path`, judged against that folder's `overridden`
// list, as the safety rule asks it.
std::optional<std::string_view> ruleFor(const StartupScanner::Places& places, const std::string& path,
                                        const std::string& name) {
    // The folder is found by comparing path strings without following links, so the path must be
    // spelled as places spells it.
    for (const auto& folder : places.folders()) {
        if (folder.path != path) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        const auto text = StartupScanner::keepsItemOffText(fd, name, folder.overridden);
        ::close(fd);
        return text;
    }
    // Getting here means that the test asked about a folder places does not have. It is recorded
    // as a failure so that the empty result is not mistaken for a verdict.
    ADD_FAILURE() << "no startup folder " << path;
    return std::nullopt;
}

// Every entry of every startup folder: the rule refuses it exactly when the screen lists it as the file that keeps
// an item off, so the screen never offers a removal the rule refuses, nor hides one it allows.
void expectScannerAndRuleAgree(const StartupScanner::Places& places, const std::vector<StartupItem>& items) {
    for (const auto& folder : places.folders()) {
        const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A startup folder that this layout does not have holds no entries to compare.
        if (fd < 0) continue;
        for (const std::string& name : StartupScanner::folderEntries(fd)) {
            if (!name.ends_with(".service") && !name.ends_with(".desktop")) continue;
            const std::string path = folder.path + "/" + name;
            const auto listed = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.path == path; });
            const bool rule = StartupScanner::keepsItemOffText(fd, name, folder.overridden).has_value();
            // An entry the scan left out, such as a dangling link, must get no verdict from the
            // rule. One it listed must get a verdict exactly when its item says that it keeps
            // something off.
            EXPECT_EQ(rule, listed != items.end() && listed->keepsItemOff()) << path;
        }
        ::close(fd);
    }
}

// Holds the temporary folder but no places, since the config folders differ between these tests
// and may be links. Each test lays its files first and then builds its own places.
class StartupLinksTest : public ::testing::Test {
protected:
    // An empty relative path gives the home folder itself, without a slash at the end.
    std::string home(const std::string& relative = "") const { return tmp.path("home") + (relative.empty() ? "" : "/" + relative); }
    std::string root(const std::string& relative) const { return tmp.path("root") + "/" + relative; }
    TempFolder tmp{"startup-links"};
};

// Startup entries are read as systemd and the desktop read them: an entry that is a link is judged by the file it
// leads to, and a startup folder that is a link (a dotfiles manager's layout) is read. An entry that leads to no file
// keeps nothing off. The screen lists each entry as the rule judges it.
TEST_F(StartupLinksTest, EntriesAndFoldersAreReadThroughLinks) {
    const std::string hidden = "[Desktop Entry]\nExec=/bin/true\nHidden=true\n";
    const std::string enabled = "[Desktop Entry]\nExec=/bin/true --mine\n";
    const std::string padding = "# " + std::string(size_t{2} << 20, 'x') + "\n";
    const auto allUsersEntry = [&] { write(root("etc/xdg/autostart/baz.desktop"), "[Desktop Entry]\nExec=/bin/true\n"); };
    // The wants link makes the unit start by itself, so an expected false for the shared item
    // really is the work of the user's mask.
    const auto allUsersUnit = [&] {
        write(root("etc/systemd/user/x.service"), "[Service]\nExecStart=/bin/true\n");
        fs::create_directories(root("etc/systemd/user/default.target.wants"));
        fs::create_symlink("../x.service", root("etc/systemd/user/default.target.wants/x.service"));
    };
    // The link sits one level above the unit folder: .config/systemd is the link, and user is a
    // real folder behind it.
    const auto linkedSystemd = [&] {
        fs::create_directories(home("dotfiles/systemd/user"));
        fs::create_directories(home(".config"));
        fs::create_directory_symlink(home("dotfiles/systemd"), home(".config/systemd"));
    };
    // A relative target counts from the folder that holds the link, and two steps up from
    // .config/autostart is the home folder.
    const auto stowed = [&](const std::string& text) {
        write(home("dotfiles-stow/baz.desktop"), text);
        fs::create_directories(home(".config/autostart"));
        fs::create_symlink("../../dotfiles-stow/baz.desktop", home(".config/autostart/baz.desktop"));
    };
    // rule also decides whether the user's item must be marked as disabled. sharedStarts has three
    // states, so that an all-users item that is absent differs from one that is listed but does
    // not start.
    const struct {
        const char* what;
        std::function<void()> lay;
        std::string label;             // the user's entry
        bool listed;                   // it is listed
        std::optional<std::string_view> rule; // the rule's text for it; listed as the switch exactly then
        std::optional<bool> sharedStarts;     // the all-users item of its name starts; nothing: not listed
    } cases[] = {
        {"a mask link to /dev/null in a linked systemd folder",
         [&] {
             linkedSystemd();
             fs::create_symlink("/dev/null", home("dotfiles/systemd/user/x.service"));
             allUsersUnit();
         },
         "x.service", true, StartupScanner::kMaskKeepsItemOff, false},
        {"a mask reached through a chain of links",
         [&] {
             linkedSystemd();
             fs::create_directories(home("dotfiles-stow"));
             fs::create_symlink("/dev/null", home("dotfiles-stow/x.service"));
             // The target counts from the real folder dotfiles/systemd/user, three steps below
             // home. The chain then runs from x.service to dotfiles-stow/x.service and on to
             // /dev/null, so looking at the first link alone would not show the mask.
             fs::create_symlink("../../../dotfiles-stow/x.service", home("dotfiles/systemd/user/x.service"));
             allUsersUnit();
         },
         "x.service", true, StartupScanner::kMaskKeepsItemOff, false},
        {"a link to an empty unit file",
         [&] {
             write(home("dotfiles-stow/x.service"), "");
             // The linked file is an ordinary one with no content, so the mask has to be
             // recognised by the size of what the link leads to.
             fs::create_directories(home(".config/systemd/user"));
             fs::create_symlink("../../../dotfiles-stow/x.service", home(".config/systemd/user/x.service"));
             allUsersUnit();
         },
         "x.service", true, StartupScanner::kMaskKeepsItemOff, false},
        {"Hidden=true through a linked entry", [&] { stowed(hidden), allUsersEntry(); }, "baz", true,
         StartupScanner::kEntryKeepsItemOff, false},
        {"a 2 MiB Hidden=true through a linked entry",
         [&] { stowed("[Desktop Entry]\nExec=/bin/true\n" + padding + "Hidden=true\n"), allUsersEntry(); }, "baz",
         true, StartupScanner::kEntryKeepsItemOff, false},
        {"an enabled entry through a link is no switch", [&] { stowed(enabled), allUsersEntry(); }, "baz", true,
         std::nullopt, false}, // the user's copy starts in its place
        {"a dangling entry link keeps nothing off",
         [&] {
             fs::create_directories(home(".config/autostart"));
             // gone.desktop is never created, so the user has no entry that can be read, and the
             // one for all users starts as if the link were not there.
             fs::create_symlink("../../dotfiles-stow/gone.desktop", home(".config/autostart/baz.desktop"));
             allUsersEntry();
         },
         "baz", false, std::nullopt, true},
        {"an entry linked to a FIFO is never opened",
         [&] {
             fs::create_directories(home("dotfiles-stow"));
             // Nothing ever writes to this FIFO, so an ordinary open for reading would wait
             // forever and hang the test.
             ASSERT_EQ(::mkfifo(home("dotfiles-stow/baz.desktop").c_str(), 0600), 0);
             fs::create_directories(home(".config/autostart"));
             fs::create_symlink("../../dotfiles-stow/baz.desktop", home(".config/autostart/baz.desktop"));
             allUsersEntry();
         },
         "baz", false, std::nullopt, true},
        {"an autostart folder that is a link",
         [&] {
             write(home("dotfiles/autostart/baz.desktop"), hidden);
             fs::create_directories(home(".config"));
             // Here the startup folder itself is the link, while the entry in it is a regular
             // file.
             fs::create_directory_symlink(home("dotfiles/autostart"), home(".config/autostart"));
             allUsersEntry();
         },
         "baz", true, StartupScanner::kEntryKeepsItemOff, false},
        {"an all-users entry that is a link",
         [&] {
             write(home(".config/autostart/baz.desktop"), hidden);
             write(root("opt/vendor/baz.desktop"), "[Desktop Entry]\nExec=/bin/true\n");
             fs::create_directories(root("etc/xdg/autostart"));
             // Three steps up from etc/xdg/autostart is the temporary root, so the link leads to
             // the entry in opt/vendor. An entry for all users counts as something to override
             // when its link reaches a file.
             fs::create_symlink("../../../opt/vendor/baz.desktop", root("etc/xdg/autostart/baz.desktop"));
         },
         "baz", true, StartupScanner::kEntryKeepsItemOff, false},
        {"an all-users entry that is a dangling link",
         [&] {
             // The user's entry says Hidden=true, but the entry of its name for all users leads to
             // no file. There is nothing to keep off, so the rule gives no text, and no shared
             // item is listed.
             write(home(".config/autostart/baz.desktop"), hidden);
             fs::create_directories(root("etc/xdg/autostart"));
             fs::create_symlink("../../../opt/vendor/gone.desktop", root("etc/xdg/autostart/baz.desktop"));
         },
         "baz", true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home());
        fs::remove_all(tmp.path("root"));
        fs::create_directories(home());
        c.lay();
        const auto places = StartupScanner::Places::forHome(home(), tmp.path("root"));
        const auto items = StartupScanner::scan(places, std::nullopt, {});
        const StartupItem* own = nullptr;
        const StartupItem* shared = nullptr;
        for (const auto& item : items)
            if (item.label == c.label) (item.scope == Scope::user ? own : shared) = &item;
        EXPECT_EQ(own != nullptr, c.listed);
        // A unit's label is its whole file name, while an autostart label lacks the .desktop
        // ending, which is put back here to get the file name.
        const std::string folder = c.label.ends_with(".service") ? places.userUnits : places.userAutostart;
        const std::string name = c.label.ends_with(".service") ? c.label : c.label + ".desktop";
        EXPECT_EQ(ruleFor(places, folder, name), c.rule);
        if (own) {
            EXPECT_EQ(own->path, folder + "/" + name); // the entry itself, which a removal would move
            EXPECT_EQ(own->stamp, *FileStamp::read(own->path));
            EXPECT_EQ(own->keepsItemOff(), c.rule.has_value());
            if (c.rule) {
                EXPECT_TRUE(own->disabled);
            }
        }
        // An absent shared item becomes an empty optional, so this one comparison covers all three
        // states: not listed, listed without starting, and starting.
        EXPECT_EQ(shared ? std::optional(shared->runAtLoad) : std::nullopt, c.sharedStarts);
        expectScannerAndRuleAgree(places, items);
    }
}


// With XDG_CONFIG_HOME elsewhere, systemd's user manager may still read ~/.config (its own environment decides, and
// `systemctl --user mask` writes there): the startup folders of both config homes are the account's, listed side by
// side, and what each keeps off is judged alike.
TEST_F(StartupLinksTest, TheStartupFoldersOfEveryConfigHomeAreListed) {
    write(home("dotcfg/systemd/user/sync.service"), "[Service]\nExecStart=/bin/true\n");
    write(home("dotcfg/autostart/baz.desktop"), "[Desktop Entry]\nExec=/bin/true --mine\n");
    fs::create_directories(home(".config/systemd/user"));
    fs::create_symlink("/dev/null", home(".config/systemd/user/old.service"));
    write(home(".config/autostart/baz.desktop"), "[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
    write(home(".config/autostart/tray.desktop"), "[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n");
    write(root("etc/xdg/autostart/baz.desktop"), "[Desktop Entry]\nExec=/bin/true\n");
    write(root("etc/xdg/autostart/tray.desktop"), "[Desktop Entry]\nExec=/bin/true\n");
    write(root("etc/systemd/user/old.service"), "[Service]\nExecStart=/bin/true\n");
    // The lookup answers for XDG_CONFIG_HOME alone, so the other places take their defaults. The
    // last argument moves the all-users folders into the temporary root.
    const PlaceTable table = PlaceTable::forHome(
        home(), [&](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_CONFIG_HOME") return home("dotcfg");
            return std::nullopt;
        },
        tmp.path("root"));
    const auto places = StartupScanner::Places::forTable(table);
    const auto items = StartupScanner::scan(places, std::nullopt, {});
    std::map<std::string, std::pair<bool, bool>> users; // path: listed as off, as the switch that keeps it off
    // The map is keyed by path because both config homes have a baz.desktop, and by label one
    // would overwrite the other.
    for (const auto& item : items)
        if (item.scope == Scope::user) users[item.path] = {item.disabled, item.keepsItemOff()};
    // The two baz entries are judged each for itself: the one in the configured home is on, while
    // the one in .config is listed as off and as a switch, although the all-users entry is already
    // replaced by the other.
    const std::map<std::string, std::pair<bool, bool>> expected = {
        {home("dotcfg/systemd/user/sync.service"), {false, false}},
        {home("dotcfg/autostart/baz.desktop"), {false, false}},
        {home(".config/systemd/user/old.service"), {true, true}},
        {home(".config/autostart/baz.desktop"), {true, true}},
        {home(".config/autostart/tray.desktop"), {true, true}},
    };
    EXPECT_EQ(users, expected);
    for (const auto& item : items) {
        if (item.scope == Scope::user) continue;
        SCOPED_TRACE(item.path);
        // The configured home's baz starts in the place of the all-users one; ~/.config's turned-off tray and masked
        // unit keep theirs off.
        EXPECT_FALSE(item.runAtLoad);
        // baz is the one shared item whose place is taken by an entry that is on, so it is not off
        // by an override. tray and old.service have only a user's file that turns them off.
        EXPECT_EQ(item.offByOverride, item.label != "baz");
    }
    // These two fields name the configured home alone, although the folders of both config homes
    // are scanned.
    EXPECT_EQ(places.userUnits, home("dotcfg/systemd/user"));
    EXPECT_EQ(places.userAutostart, home("dotcfg/autostart"));
    expectScannerAndRuleAgree(places, items);
}

} // namespace
} // namespace corvand

namespace corvand {
namespace {

// An autostart entry that is a link into a dotfiles folder on a share that does not answer (a real FUSE mount whose
// daemon never replies): it is passed over with one note naming the share, and the other entries are read as before.
TEST(StartupScannerDeadMount, AnEntryLeadingOntoAShareThatDoesNotAnswerIsPassedOverWithANote) {
    // The body goes on only inside a mount namespace of its own. Otherwise the helper takes over
    // and this call returns, so the dead mount is never made among the mounts of the machine.
    if (!testing::insideOwnNamespace()) return testing::runInOwnMountNamespace();
    TempFolder tmp("startup-dead");
    // Declared after the temporary folder, so it is destroyed before the folder that contains its
    // mount point.
    testing::DeadMounts dead;
    const fs::path share = fs::path(tmp.root()) / "dotfiles";
    dead.add(share, "fuse.sshfs");
    const StartupScanner::Places places = StartupScanner::Places::forHome(tmp.path("home"), tmp.path("root"));
    write(places.userAutostart + "/plain.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    // This entry is a local file and only its program lies on the share, so it can be read and is
    // listed. The two links below have their contents on the share and are passed over.
    write(places.userAutostart + "/remote.desktop", "[Desktop Entry]\nExec=" + (share / "bin/run").string() + "\n");
    fs::create_symlink(share / "autostart/sync.desktop", places.userAutostart + "/sync.desktop");
    fs::create_directories(places.userUnits);
    fs::create_symlink(share / "units/sync.service", places.userUnits + "/sync.service");

    std::vector<std::string> notes;
    const auto items = StartupScanner::scan(places, std::nullopt, {}, &notes);
    // Only plain and remote are left; sync.desktop and sync.service lead onto the share and are
    // not listed.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(find(items, "plain"));
    const StartupItem* remote = find(items, "remote");
    ASSERT_TRUE(remote);
    EXPECT_FALSE(remote->broken()) << "a program on the share is not known to be missing";
    // A program, an autostart link and a unit link all lead onto the share, yet it is named in a
    // single note. The name shown is the last part of the mount's path.
    EXPECT_EQ(notes, std::vector<std::string>{"Startup items on \u201cdotfiles\u201d weren\u2019t checked: it isn\u2019t "
                                              "responding."});
}

} // namespace
} // namespace corvand
