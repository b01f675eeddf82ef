// One table across worlds: the user's places laid out seven ways (plain; the home through a link; the data folder
// through a link; ~/.config a link; $XDG_CONFIG_HOME elsewhere; the startup folders linked into a dotfiles folder;
// $XDG_CONFIG_HOME and $XDG_DATA_HOME naming links), each protected kind put where the table of places says it lives,
// and every door that stages or removes it tried: Explore, Duplicates › "Add Extras", Apps › Uninstall and the Startup
// Items screen's removal. Each is refused with its reason; an ordinary file of the same folder goes through. A world
// may add spellings of its own (the links it made, the files they lead to), tried at the doors that take a path. The
// store is given the table the way it makes one at start, from the variables of that world.

#include <fstream>

#include <QMessageBox>

#include "common/PlaceTable.h"
#include "startup/StartupScanner.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;
using corvand::PlaceTable;
using corvand::StartupScanner::kEntryKeepsItemOff;
using corvand::StartupScanner::kFolderHoldsMask;
using corvand::StartupScanner::kFolderHoldsOffEntry;
using corvand::StartupScanner::kMaskKeepsItemOff;

namespace {

constexpr std::chrono::seconds kHang(120);
constexpr const char* kExplore = "Selected in Explore";
constexpr const char* kProtected = "This is a system, account or Vellumin location.";
constexpr const char* kInTrash = "This item is already in the Trash.";

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A spelling a world adds: a link it made or a file one leads to, and why it is refused ("": an ordinary file, staged).
struct Extra {
    const char* name;
    fs::path path;
    std::string reason;
};

struct World {
    const char* name;
    // Lays out the home below `folder` and gives the variables of that session.
    std::function<std::map<std::string, std::string>(const fs::path& folder)> prepare;
    // Once the kinds are in place: lays out what the world adds and names its extra spellings.
    std::function<std::vector<Extra>(const fs::path& folder)> extras = [](const fs::path&) {
        return std::vector<Extra>{};
    };
    // Where the desktop's Trash is, below `folder`; empty: wherever the table puts it.
    const char* trash = "";
};

const World kWorlds[] = {
    {"plain",
     [](const fs::path& f) {
         fs::create_directories(f / "home");
         return std::map<std::string, std::string>{};
     }},
    {"home through a link",
     [](const fs::path& f) {
         fs::create_directories(f / "disk/home");
         fs::create_directory_symlink(f / "disk/home", f / "home");
         return std::map<std::string, std::string>{{"XDG_DATA_HOME", (f / "home/.local/share").string()}};
     }},
    {"data folder through a link",
     [](const fs::path& f) {
         fs::create_directories(f / "home/.local");
         fs::create_directories(f / "disk/share");
         fs::create_directory_symlink(f / "disk/share", f / "home/.local/share");
         return std::map<std::string, std::string>{};
     }},
    {"~/.config a link",
     [](const fs::path& f) {
         fs::create_directories(f / "home");
         fs::create_directories(f / "dotfiles/config");
         fs::create_directory_symlink(f / "dotfiles/config", f / "home/.config");
         return std::map<std::string, std::string>{};
     }},
    {"XDG_CONFIG_HOME elsewhere",
     [](const fs::path& f) {
         fs::create_directories(f / "home/dotcfg");
         fs::create_directories(f / "home/.config");
         return std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (f / "home/dotcfg").string()}};
     }},
    // The layout a folder-folding dotfiles manager makes: ~/.config is real, its systemd and autostart folders are
    // links into ~/dotfiles, and a turned-off entry kept in a stow folder is linked into autostart.
    {"startup folders linked into dotfiles",
     [](const fs::path& f) {
         fs::create_directories(f / "home/.config");
         fs::create_directories(f / "home/dotfiles/systemd");
         fs::create_directories(f / "home/dotfiles/autostart");
         fs::create_directory_symlink(f / "home/dotfiles/systemd", f / "home/.config/systemd");
         fs::create_directory_symlink(f / "home/dotfiles/autostart", f / "home/.config/autostart");
         return std::map<std::string, std::string>{};
     },
     [](const fs::path& f) {
         put(f / "home/dotfiles-stow/baz.desktop", "[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
         put(f / "home/dotfiles-stow/notes.txt", "mine");
         put(f / "root/etc/xdg/autostart/baz.desktop", "[Desktop Entry]\nExec=/bin/true\n");
         fs::create_symlink("../../dotfiles-stow/baz.desktop", f / "home/.config/autostart/baz.desktop");
         return std::vector<Extra>{
             {"the systemd folder, a link", f / "home/.config/systemd", kFolderHoldsMask},
             {"the autostart folder, a link", f / "home/.config/autostart", kFolderHoldsOffEntry},
             {"a turned-off entry that is a link", f / "home/.config/autostart/baz.desktop", kEntryKeepsItemOff},
             {"the file it leads to", f / "home/dotfiles-stow/baz.desktop", kEntryKeepsItemOff},
             {"the folder holding that file", f / "home/dotfiles-stow", kFolderHoldsOffEntry},
             {"a user's file beside it", f / "home/dotfiles-stow/notes.txt", ""},
         };
     }},
    // The variables name links into a dotfiles folder: the masks, the override and the settings lie behind one, the
    // Trash and the support folder behind the other.
    {"XDG_CONFIG_HOME and XDG_DATA_HOME naming links",
     [](const fs::path& f) {
         fs::create_directories(f / "home/dotfiles/config");
         fs::create_directories(f / "home/dotfiles/data");
         fs::create_directory_symlink(f / "home/dotfiles/config", f / "home/cfglink");
         fs::create_directory_symlink(f / "home/dotfiles/data", f / "home/datalink");
         return std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (f / "home/cfglink").string()},
                                                   {"XDG_DATA_HOME", (f / "home/datalink").string()}};
     },
     [](const fs::path& f) {
         return std::vector<Extra>{
             {"the link XDG_CONFIG_HOME names", f / "home/cfglink", kFolderHoldsMask},
             {"the link XDG_DATA_HOME names", f / "home/datalink", kProtected},
             {"the settings through the link", f / "home/cfglink/com.ferolt.corvand.json", kProtected},
             {"a mask through the link", f / "home/cfglink/systemd/user/masked.service", kMaskKeepsItemOff},
             {"the override through the link", f / "home/cfglink/autostart/agent.desktop", kEntryKeepsItemOff},
             {"a journal through the link", f / "home/datalink/Corvand/trash-0b8f.json", kProtected},
             {"a Trash item through the link", f / "home/datalink/Trash/files/kept.bin", kInTrash},
             {"a user's file through the link", f / "home/cfglink/notes.conf", ""},
         };
     }},
    // A slip in a login profile: the config home is the home. The session reads ~/autostart and ~/systemd/user there,
    // so what keeps an item off there is guarded where it is.
    {"XDG_CONFIG_HOME at the home",
     [](const fs::path& f) {
         fs::create_directories(f / "home");
         return std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (f / "home").string()}};
     },
     [](const fs::path& f) {
         return std::vector<Extra>{
             {"the override where the session reads it", f / "home/autostart/agent.desktop", kEntryKeepsItemOff},
             {"the mask where the session reads it", f / "home/systemd/user/masked.service", kMaskKeepsItemOff},
             {"the autostart folder there", f / "home/autostart", kFolderHoldsOffEntry},
         };
     }},
    // A config home that holds a Templates folder is still the one the session reads.
    {"XDG_CONFIG_HOME holding a Templates folder",
     [](const fs::path& f) {
         fs::create_directories(f / "home");
         fs::create_directories(f / "cfg/Templates");
         return std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (f / "cfg").string()}};
     },
     [](const fs::path& f) {
         put(f / "cfg/Templates/letter.odt", "mine");
         return std::vector<Extra>{
             {"the override where the session reads it", f / "cfg/autostart/agent.desktop", kEntryKeepsItemOff},
             {"the mask where the session reads it", f / "cfg/systemd/user/masked.service", kMaskKeepsItemOff},
             {"a user's file beside them", f / "cfg/Templates/letter.odt", ""},
         };
     }},
    // A data home that holds the user's Documents is where the desktop keeps its Trash: the program's goes there too.
    {"XDG_DATA_HOME holding Documents",
     [](const fs::path& f) {
         fs::create_directories(f / "home");
         fs::create_directories(f / "me/Documents");
         return std::map<std::string, std::string>{{"XDG_DATA_HOME", (f / "me").string()}};
     },
     [](const fs::path& f) {
         return std::vector<Extra>{
             {"a Trash item where the desktop lists it", f / "me/Trash/files/kept.bin", kInTrash},
             {"a journal where the program wrote it", f / "me/Corvand/trash-0b8f.json", kProtected},
         };
     },
     "me/Trash"},
};

// `path` with its folder resolved, as a scan and the startup screen report it (a link itself stays a link).
fs::path real(const fs::path& path) {
    return fs::canonical(path.parent_path()) / path.filename();
}

// One protected kind: where it lives in the table, how it is made, why it is refused, an ordinary file of its folder,
// and whether it has bytes a duplicate search can match (links and empty files have none).
struct Kind {
    const char* name;
    std::function<fs::path(const PlaceTable&, const fs::path& support)> path;
    std::string reason;
    std::function<fs::path(const PlaceTable&, const fs::path& support)> ordinary;
    bool duplicable;
    const char* startupLabel; // listed on the Startup Items screen under this label; nullptr: not a startup item
};

fs::path config(const PlaceTable& p) { return p.configHome; }
fs::path data(const PlaceTable& p) { return p.dataHome; }

const std::string kOverridePadding = "# " + std::string(size_t{1} << 20, 'p') + "\n"; // past the 1 MiB reader

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {"Trash item", [](const PlaceTable& p, const fs::path&) { return fs::path(p.trash) / "files/kept.bin"; },
         kInTrash, [](const PlaceTable& p, const fs::path&) { return data(p) / "notes.bin"; }, true, nullptr},
        {"mask link", [](const PlaceTable& p, const fs::path&) { return config(p) / "systemd/user/masked.service"; },
         kMaskKeepsItemOff,
         [](const PlaceTable& p, const fs::path&) { return config(p) / "systemd/user/plain.service"; }, false,
         "masked.service"},
        {"empty-unit mask", [](const PlaceTable& p, const fs::path&) { return config(p) / "systemd/user/empty.service"; },
         kMaskKeepsItemOff,
         [](const PlaceTable& p, const fs::path&) { return config(p) / "systemd/user/plain.service"; }, false,
         "empty.service"},
        {"turned-off override (over 1 MiB)",
         [](const PlaceTable& p, const fs::path&) { return config(p) / "autostart/agent.desktop"; }, kEntryKeepsItemOff,
         [](const PlaceTable& p, const fs::path&) { return config(p) / "autostart/plain.desktop"; }, true, "agent"},
        {"the program's settings",
         [](const PlaceTable& p, const fs::path&) { return config(p) / "com.ferolt.corvand.json"; }, kProtected,
         [](const PlaceTable& p, const fs::path&) { return config(p) / "notes.conf"; }, true, nullptr},
        {"a journal", [](const PlaceTable&, const fs::path& support) { return support / "trash-0b8f.json"; },
         kProtected, [](const PlaceTable& p, const fs::path&) { return data(p) / "other.bin"; }, true, nullptr},
        // The snapshot library's lock and staging files join this table where the library's own files are listed
        // with the program's (OwnFiles).
    };
    return table;
}

class PlacesWorldTest : public StoreTest, public ::testing::WithParamInterface<World> {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        const auto variables = GetParam().prepare(folder);
        places = PlaceTable::forHome((folder / "home").string(),
                                     [variables](const char* name) -> std::optional<std::string> {
                                         if (auto it = variables.find(name); it != variables.end()) return it->second;
                                         return std::nullopt;
                                     },
                                     (folder / "root").string());
        support = fs::path(places.dataHome) / "Corvand";
        if (*GetParam().trash) {
            EXPECT_EQ(places.trash, (fs::canonical(folder) / GetParam().trash).string());
        }
        configure = [this](AppStore::Options& options) {
            options.places = places;
            options.supportPath = support.string();
        };
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
        // Every kind and its ordinary neighbour, where the table says they live.
        fs::create_directories(fs::path(places.trash) / "info");
        int fill = 0;
        for (const Kind& kind : kinds()) {
            const fs::path path = kind.path(places, support);
            const std::string bytes(200'000, static_cast<char>('a' + fill++));
            if (kind.reason == kMaskKeepsItemOff && path.filename() == "masked.service") {
                fs::create_directories(path.parent_path());
                fs::create_symlink("/dev/null", path);
            } else if (path.filename() == "empty.service") {
                put(path, "");
            } else if (path.filename() == "agent.desktop") {
                put(path, "[Desktop Entry]\nExec=/bin/true\n" + kOverridePadding + "Hidden=true\n");
                put(folder / "root/etc/xdg/autostart/agent.desktop", "[Desktop Entry]\nExec=/bin/true\n");
            } else {
                put(path, bytes);
            }
            if (kind.duplicable) put(folder / "home/Documents/copies" / kind.name, readAll(path));
            const fs::path ordinary = kind.ordinary(places, support);
            put(ordinary, ordinary.extension() == ".service" ? "[Service]\nExecStart=/bin/true\n"
                          : ordinary.extension() == ".desktop" ? "[Desktop Entry]\nExec=/bin/true\n"
                                                               : std::string(1000, 'o'));
        }
        put(fs::path(places.trash) / "info/kept.bin.trashinfo",
            "[Trash Info]\nPath=" + (folder / "home/kept.bin").string() + "\nDeletionDate=2026-01-01T00:00:00\n");
        extras = GetParam().extras(folder);
    }

    static std::string readAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> queued() const {
        std::vector<std::string> paths;
        for (const QueueItem& item : *store->queue) paths.push_back(item.path);
        return paths;
    }
    void clear() {
        store->queue.set({});
        store->banner.set(std::nullopt);
    }
    std::string bannerText() const { return store->banner->value_or(""); }

    PlaceTable places;
    fs::path support;
    std::vector<Extra> extras;
};

} // namespace

TEST_P(PlacesWorldTest, ExploreRefusesEachKindWithItsReasonAndTakesItsNeighbour) {
    AppStore& s = makeStore();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const fs::path path = kind.path(places, support);
        clear();
        s.stagePaths({{path.string(), 4}}, false, kExplore);
        ASSERT_TRUE(waitForChecks());
        EXPECT_TRUE(s.queue->empty());
        EXPECT_EQ(bannerText(), path.filename().string() + " can\u2019t be added. " + kind.reason);
        // What keeps the item off lives in the folder; a folder holding a switch is refused as a whole.
        if (kind.startupLabel) {
            clear();
            s.stagePaths({{path.parent_path().string(), 4}}, false, kExplore);
            ASSERT_TRUE(waitForChecks());
            EXPECT_TRUE(s.queue->empty()) << path.parent_path();
        }
        const fs::path ordinary = kind.ordinary(places, support);
        clear();
        s.stagePaths({{ordinary.string(), 4}}, false, kExplore);
        ASSERT_TRUE(waitForChecks());
        EXPECT_EQ(queued(), std::vector<std::string>{ordinary.string()}) << bannerText();
    }
    for (const Extra& extra : extras) {
        SCOPED_TRACE(extra.name);
        clear();
        s.stagePaths({{extra.path.string(), 4}}, false, kExplore);
        ASSERT_TRUE(waitForChecks());
        if (extra.reason.empty()) {
            EXPECT_EQ(queued(), std::vector<std::string>{extra.path.string()}) << bannerText();
        } else {
            EXPECT_TRUE(s.queue->empty());
            EXPECT_EQ(bannerText(), extra.path.filename().string() + " can\u2019t be added. " + extra.reason);
        }
    }
}

TEST_P(PlacesWorldTest, AddExtrasNeverStagesAProtectedCopy) {
    AppStore& s = makeStore();
    s.minimumMB.set(0.1);
    // The whole prepared tree, so that folders kept elsewhere through links are read where they really are.
    s.scanRoot(folder.string());
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning && *s.projection && !*s.projecting; }, kHang));
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }, kHang));
    for (const Kind& kind : kinds()) {
        if (!kind.duplicable) continue;
        SCOPED_TRACE(kind.name);
        const std::string path = real(kind.path(places, support)).string();
        const std::string copy = (fs::path(places.home) / "Documents/copies" / kind.name).string();
        std::optional<corvand::DuplicateGroup> group;
        for (const corvand::DuplicateGroup& g : *s.duplicateGroups)
            for (const auto* node : g.nodes)
                if (node->path() == path) group = g;
        if (!group) {
            // The program's own files and the Trash's never reach a group of the search at all.
            EXPECT_TRUE(kind.reason == kProtected || kind.reason == kInTrash);
            continue;
        }
        s.setKeeper(copy, *group);
        for (const corvand::DuplicateGroup& g : *s.duplicateGroups)
            for (const auto* node : g.nodes)
                if (node->path() == path) group = g;
        clear();
        s.stageExtras(*group);
        ASSERT_TRUE(waitForChecks());
        EXPECT_TRUE(s.queue->empty()) << queued().front();
        if (kind.reason != kInTrash) { // a Trash copy is no extra copy: it is never offered at all
            EXPECT_EQ(bannerText(), fs::path(path).filename().string() + " can\u2019t be added. " + kind.reason);
        }
    }
}

// A protected support part stays where it is while the program and the rest are staged, the one notice naming it and
// why; a protected part of the program itself refuses the whole uninstall.
TEST_P(PlacesWorldTest, AnUninstallLeavesAProtectedSupportPartAndRefusesAProtectedProgram) {
    AppStore& s = makeStore();
    const fs::path image = fs::path(places.home) / "Applications/MyApp.AppImage";
    put(image, "#!/bin/sh\n");
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const fs::path path = kind.path(places, support);
        const fs::path ordinary = kind.ordinary(places, support);
        corvand::InstalledApplication app;
        app.name = "My App";
        app.bundleID = "org.example.MyApp";
        app.path = image.string();
        app.installPaths = {image.string()};
        for (const fs::path& part : {path, ordinary})
            app.support.push_back({part.string(), 4, "Support", corvand::kExactIdentifier, true});
        clear();
        s.stageApp(app);
        ASSERT_TRUE(waitForChecks());
        const std::vector<std::string> staged = queued();
        EXPECT_EQ(std::count(staged.begin(), staged.end(), path.string()), 0);
        EXPECT_EQ(std::count(staged.begin(), staged.end(), image.string()), 1);
        // A plan holds only what lies in the home: a folder kept elsewhere through a link is not planned at all.
        if (path.string().starts_with(places.home + "/")) {
            EXPECT_EQ(bannerText(), "My App is staged for uninstalling; " + path.filename().string() +
                                        " stays where it is. " + kind.reason);
        }
        if (ordinary.string().starts_with(places.home + "/")) {
            EXPECT_EQ(std::count(staged.begin(), staged.end(), ordinary.string()), 1);
        }

        // The same file named as a part of the program: nothing of the uninstall is staged.
        if (!path.string().starts_with(places.home + "/")) continue;
        app.installPaths = {image.string(), path.string()};
        app.support = {{ordinary.string(), 4, "Support", corvand::kExactIdentifier, true}};
        clear();
        s.stageApp(app);
        ASSERT_TRUE(waitForChecks());
        EXPECT_TRUE(queued().empty());
        EXPECT_EQ(bannerText(), "My App was not staged for uninstalling. " + path.filename().string() +
                                    " can\u2019t be added. " + kind.reason);
    }
    // The world's own spellings as support entries of the application: each refused one stays behind, named with its
    // reason, and the program is staged.
    for (const Extra& extra : extras) {
        if (extra.reason.empty()) continue;
        SCOPED_TRACE(extra.name);
        corvand::InstalledApplication app;
        app.name = "My App";
        app.bundleID = "org.example.MyApp";
        app.path = image.string();
        app.installPaths = {image.string()};
        app.support.push_back({extra.path.string(), 4, "Support", corvand::kExactIdentifier, true});
        clear();
        s.stageApp(app);
        ASSERT_TRUE(waitForChecks());
        const std::vector<std::string> staged = queued();
        EXPECT_EQ(std::count(staged.begin(), staged.end(), extra.path.string()), 0);
        EXPECT_EQ(std::count(staged.begin(), staged.end(), image.string()), 1);
        if (!extra.path.string().starts_with(places.home + "/")) continue; // outside the home: never planned
        EXPECT_EQ(bannerText(), "My App is staged for uninstalling; " + extra.path.filename().string() +
                                    " stays where it is. " + extra.reason);
    }
}

TEST_P(PlacesWorldTest, StartupItemsKeepEverySwitchAndRemoveAnOrdinaryItem) {
    AppStore& s = makeStore();
    s.loadStartupItems();
    ASSERT_TRUE(waitUntil([&] { return !*s.startupBusy && s.startupItems->has_value(); }, kHang));
    auto item = [&](const std::string& label) -> std::optional<corvand::StartupItem> {
        for (const auto& i : **s.startupItems)
            if (i.label == label && i.scope == corvand::StartupItem::Scope::user) return i;
        return std::nullopt;
    };
    for (const Kind& kind : kinds()) {
        if (!kind.startupLabel) continue;
        SCOPED_TRACE(kind.name);
        const auto found = item(kind.startupLabel);
        const fs::path path = kind.path(places, support);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, real(path).string());
        EXPECT_TRUE(found->keepsItemOff());
        clear();
        s.removeStartupItem(*found);
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }, kHang));
        EXPECT_EQ(bannerText(), "Couldn\u2019t remove " + std::string(kind.startupLabel) + ": " + kind.reason);
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    }
    // The ordinary items of the same folders go to the Trash of the table, by their real paths.
    for (const std::string label : {"plain.service", "plain"}) {
        SCOPED_TRACE(label);
        const auto found = item(label);
        ASSERT_TRUE(found);
        EXPECT_FALSE(found->keepsItemOff());
        clear();
        s.removeStartupItem(*found);
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && !fs::exists(found->path); }, kHang)) << bannerText();
        EXPECT_TRUE(fs::exists(fs::path(places.trash) / "files" / fs::path(found->path).filename()));
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, PlacesWorldTest, ::testing::ValuesIn(kWorlds),
                         [](const ::testing::TestParamInfo<World>& world) {
                             std::string name;
                             for (const char c : std::string(world.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });
