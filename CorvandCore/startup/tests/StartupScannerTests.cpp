#include "startup/StartupScanner.h"

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/testing/TempFolder.h"

namespace corvand {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;
using Scope = StartupItem::Scope;

void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

const StartupItem* find(const std::vector<StartupItem>& items, std::string_view label) {
    for (const auto& item : items)
        if (item.label == label) return &item;
    return nullptr;
}

class StartupScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        places = StartupScanner::Places::forHome(tmp.path("home"), tmp.path("root"));
        fs::create_directories(places.userUnits);
    }
    TempFolder tmp{"startup"};
    StartupScanner::Places places;
};

TEST_F(StartupScannerTest, ReadsUnitsAndAutostartEntriesOfEveryScope) {
    write(places.userUnits + "/sync.service", "[Service]\nExecStart=/bin/sh -c true\nRestart=on-failure\n");
    fs::create_directories(places.userUnits + "/default.target.wants");
    fs::create_symlink(places.userUnits + "/sync.service", places.userUnits + "/default.target.wants/sync.service");
    write(places.userUnits + "/idle.service", "[Service]\nExecStart=-/bin/true\nRestart=no\n");
    fs::create_symlink("/dev/null", places.userUnits + "/masked.service");
    write(places.userUnits + "/broken.service", "[Service]\nExecStart=/nonexistent/zzz/run\n");
    write(places.userUnits + "/notes.txt", "[Service]\nExecStart=/bin/true\n");
    write(places.userAutostart + "/org.example.Chat.desktop",
          "[Desktop Entry]\nName=Chat\nExec=chat --minimized %U\nHidden=true\n");
    write(places.userAutostart + "/tray.desktop", "[Desktop Entry]\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n");
    write(places.userAutostart + "/plain.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    write(places.allAutostart + "/org.example.Chat.helper.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    write(places.allUnits + "/sync.service", "[Service]\nExecStart=/bin/true\n");
    write(places.systemUnits + "/daemon.service", "[Service]\nExecStart=/bin/true\n");

    const std::set<std::string> loaded = {"sync.service", "daemon.service"};
    const auto items = StartupScanner::scan(places, loaded, {{"org.example.Chat", "Chat"}});
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].label, "broken.service"); // broken first
    EXPECT_TRUE(items[0].broken());

    const auto* sync = find(items, "sync.service");
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->scope, Scope::user);
    EXPECT_EQ(sync->path, places.userUnits + "/sync.service");
    EXPECT_EQ(sync->program, "/bin/sh");
    EXPECT_EQ(sync->arguments, (std::vector<std::string>{"/bin/sh", "-c", "true"}));
    EXPECT_EQ(sync->programExists, true);
    EXPECT_TRUE(sync->runAtLoad);
    EXPECT_TRUE(sync->keepAlive);
    EXPECT_EQ(sync->loaded, true);
    EXPECT_TRUE(sync->isUnit);

    const auto* idle = find(items, "idle.service");
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->program, "/bin/true");
    EXPECT_FALSE(idle->runAtLoad);
    EXPECT_FALSE(idle->keepAlive);
    EXPECT_EQ(idle->loaded, false);

    const auto* masked = find(items, "masked.service");
    ASSERT_TRUE(masked);
    EXPECT_TRUE(masked->disabled);
    EXPECT_FALSE(masked->program);

    const auto* chat = find(items, "org.example.Chat");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->program, "chat");
    EXPECT_FALSE(chat->programExists); // relative: not checked, never broken
    EXPECT_EQ(chat->arguments, (std::vector<std::string>{"chat", "--minimized"}));
    EXPECT_TRUE(chat->disabled);
    EXPECT_TRUE(chat->runAtLoad);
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

TEST_F(StartupScannerTest, FifosLinksAndOversizedFilesAreLeftOutWithoutBlocking) {
    ASSERT_EQ(::mkfifo((places.userUnits + "/pipe.service").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", places.userUnits + "/zero.service");
    write(tmp.path("elsewhere.service"), "[Service]\nExecStart=/bin/true\n");
    fs::create_symlink(tmp.path("elsewhere.service"), places.userUnits + "/link.service");
    write(places.userUnits + "/huge.service",
          "[Service]\nExecStart=/bin/true\n" + std::string(StartupScanner::kMaximumFileBytes, '#'));
    fs::create_directories(places.userUnits + "/folder.service");
    write(places.userUnits + "/ok.service", "[Service]\nExecStart=/bin/true\n");
    const auto items = StartupScanner::scan(places, std::nullopt, {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "ok.service");
    EXPECT_FALSE(items[0].loaded); // no loaded list: unknown
    EXPECT_EQ(items[0].stamp, *FileStamp::read(places.userUnits + "/ok.service"));
}

TEST_F(StartupScannerTest, SortsBrokenFirstThenByOwnerOrLabelIgnoringCase) {
    write(places.userAutostart + "/b.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    write(places.userAutostart + "/A.desktop", "[Desktop Entry]\nExec=relative\n");
    write(places.userAutostart + "/z.desktop", "[Desktop Entry]\nExec=/missing/program\n");
    write(places.userAutostart + "/c.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    const auto items = StartupScanner::scan(places, std::nullopt, {{"c", "Aardvark"}});
    std::vector<std::string> labels;
    for (const auto& item : items) labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"z", "A", "c", "b"}));
}

TEST(StartupScope, RawValues) {
    for (auto scope : {Scope::user, Scope::allUsers, Scope::system})
        EXPECT_EQ(startupScopeFrom(rawValue(scope)), scope);
    EXPECT_EQ(rawValue(Scope::system), "System service");
    EXPECT_FALSE(startupScopeFrom("your account"));
}

} // namespace
} // namespace corvand
