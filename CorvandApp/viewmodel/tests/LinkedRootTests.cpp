// Roots reached through a symbolic link: a home folder whose parent is a link and folders chosen through one. Each
// root is resolved where it enters, so the features that never follow links below a root still reach it.

#include <fstream>

#include <QFileDialog>
#include <QMessageBox>

#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Written both into the signature rule and into the files meant to match it, so the two cannot
// drift apart.
constexpr const char* kMarker = "VELLUMIN-LINKED-ROOT-MARKER";

// Missing parent folders are made first. The stream is a temporary, so the file is closed and its
// bytes are written out before the function returns.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Gives a store a home folder spelled through a link, a signature folder with a single rule, and
// dialogs that answer themselves. Each test lays out its own files and calls makeStore() itself.
class LinkedRootTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Both variables point into the test's folder, so lookups through them stay out of the
        // account that runs the tests.
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        // folder/linked → folder/real; the home folder is folder/linked/home.
        fs::create_directories(folder / "real" / "home");
        fs::create_directory_symlink(folder / "real", folder / "linked");
        // Kept in its unresolved spelling on purpose: the tests pass folder/linked/... in and
        // expect folder/real/... back.
        home = folder / "linked" / "home";
        configure = [this](AppStore::Options& options) { options.homePath = home.string(); };
        // The rule matches a file that contains the marker at least once. The rule file holds the
        // marker too, but lies beside the home folder, not in it.
        writeFile(folder / "rules" / "signatures.yara",
                  std::string("rule Linked_Marker { strings: $m = \"") + kMarker + "\" condition: $m }\n");
        writeFile(folder / "rules" / "signatures.meta.json", R"({"Version": 3})");
        signatureRoots = std::vector<std::string>{(folder / "rules").string()};
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
        // `chosen` is read when the panel is presented, so a test can set it after the store is
        // made. Unlike the alert above, the panel is not deleted here, so its selection can still
        // be read when done() runs.
        panelPresenter = [this](QFileDialog* panel, std::function<void(int)> done) {
            panel->selectFile(QString::fromStdString(chosen));
            done(DialogResponse::ok);
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        // The environment belongs to the whole process, so the variables are removed for the tests
        // that follow.
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    fs::path home;
    std::string chosen; // what the open and save panels answer
};

} // namespace

TEST_F(LinkedRootTest, TheHomeFolderIsReachedThroughItsLink) {
    // Only this file passes the 50,000 threshold used below; threat.bin has 35 bytes, 8 of
    // "payload " and 27 of the marker.
    writeFile(home / "Videos/big.mkv", std::string(200'000, 'v'));
    writeFile(home / "Downloads/threat.bin", std::string("payload ") + kMarker);
    AppStore& s = makeStore();
    EXPECT_EQ(s.homePath(), (folder / "real" / "home").string());

    s.scanLargeFiles(50'000);
    ASSERT_TRUE(waitUntil([&] { return !*s.largeBusy; }));
    ASSERT_TRUE(s.largeFiles->has_value());
    ASSERT_EQ((*s.largeFiles)->files.size(), 1u);
    EXPECT_EQ((*s.largeFiles)->files[0].name, "big.mkv");

    s.startGuardCheck(s.standardGuardLocations());
    ASSERT_TRUE(waitUntil([&] { return !*s.guardBusy; }));
    ASSERT_TRUE(s.guardReport->has_value());
    const corvand::GuardReport& report = **s.guardReport;
    // Only issues below folder/real fail the test; the standard locations may yield issues with
    // other paths.
    for (const corvand::GuardIssue& issue : report.issues)
        EXPECT_FALSE(issue.path.starts_with((folder / "real").string())) << issue.path << ": " << issue.reason;
    ASSERT_EQ(report.matches.size(), 1u);
    EXPECT_EQ(report.matches[0].path, (folder / "real/home/Downloads/threat.bin").string());
}

TEST_F(LinkedRootTest, FoldersChosenThroughALinkAreResolvedOnce) {
    // A duplicate pair below a folder chosen through the link.
    for (const char* name : {"one/copy.bin", "two/copy.bin"}) writeFile(folder / "real/tree" / name, std::string(1'000'000, 'd'));
    // A link below the chosen root is still never followed.
    fs::create_directory_symlink(folder / "real/tree/one", folder / "real/tree/again");
    AppStore& s = makeStore();
    s.scanRoot((folder / "linked/tree").string());
    ASSERT_TRUE(waitForScan());
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    // Had the link been entered, the same bytes would have turned up a third time as
    // again/copy.bin.
    EXPECT_EQ(s.duplicateGroups->front().nodes.size(), 2u);

    writeFile(folder / "real/checked/threat.bin", std::string("payload ") + kMarker);
    // This is the only location checked, so here the list of issues has to be entirely empty.
    s.startGuardCheck({{(folder / "linked/checked").string(), false}});
    ASSERT_TRUE(waitUntil([&] { return !*s.guardBusy; }));
    ASSERT_TRUE(s.guardReport->has_value());
    EXPECT_TRUE((*s.guardReport)->issues.empty());
    EXPECT_EQ((*s.guardReport)->matches.size(), 1u);
}

// A scan link naming a link to a folder (a folder reached through a link) scans that folder: the root the user names
// is resolved once, where it enters; the links below it are still never followed.
TEST_F(LinkedRootTest, AScanLinkToALinkedFolderScansTheFolder) {
    writeFile(folder / "real/projects/a.bin", std::string(5000, 'a'));
    // This link leads back to the folder that holds it: a scan that followed it would find
    // self/self/self and so on.
    fs::create_directory_symlink(folder / "real/projects/.", folder / "real/projects/self");
    fs::create_directory_symlink(folder / "real/projects", folder / "real/home/Projects");
    AppStore& s = makeStore();
    // The path passes two links: folder/linked/home/Projects becomes folder/real/home/Projects,
    // which leads to folder/real/projects.
    s.openExternal("vellumin://scan?path=" + (home / "Projects").string());
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(*s.scan) << (s.banner->has_value() ? **s.banner : std::string());
    // The streamed text is evaluated only when the expectation fails, so the banner is
    // dereferenced only when it holds a value.
    EXPECT_FALSE(s.banner->has_value()) << **s.banner;
    EXPECT_EQ(s.scanTargetPath, (folder / "real/projects").string());
    EXPECT_NE((*s.scan)->root->descendant((folder / "real/projects/a.bin").string()), nullptr);
    const corvand::FileNode* self = (*s.scan)->root->descendant((folder / "real/projects/self").string());
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->isSymlink()); // listed, never entered
}

TEST_F(LinkedRootTest, ASnapshotIsExportedAndImportedThroughALinkedFolder) {
    AppStore& s = makeStore();
    ASSERT_TRUE(waitUntil([&] { return !*s.snapshotLoading; }));
    writeFile(folder / "real/tree/a.bin", "a");
    s.scanRoot((folder / "real/tree").string());
    ASSERT_TRUE(waitForScan());
    s.capture();
    // Waits for both the snapshot work and the loading to end, so that `saved` and the banner are
    // read once they have settled.
    const auto idle = [&] { return waitUntil([&] { return !s.snapshotBusy() && !*s.snapshotLoading; }); };
    ASSERT_TRUE(idle());
    ASSERT_EQ(s.saved->size(), 1u);
    // A copy, because deleting the snapshot below empties the list it comes from.
    const corvand::SnapshotSummary snapshot = s.saved->front();

    fs::create_directories(folder / "real/out");
    // The save panel and later the open panel both answer with this path, so the import reads the
    // file the export wrote.
    chosen = (folder / "linked/out/scan.json").string();
    s.exportSnapshot(snapshot);
    ASSERT_TRUE(idle());
    EXPECT_EQ(s.banner->value_or(""), "Snapshot exported");
    EXPECT_TRUE(fs::is_regular_file(folder / "real/out/scan.json"));

    // With the list emptied first, the one entry at the end can only come from the import.
    s.deleteSnapshot(snapshot);
    ASSERT_TRUE(waitUntil([&] { return s.saved->empty() && !s.cleanupBusy(); }));
    s.importSnapshot();
    ASSERT_TRUE(idle());
    EXPECT_EQ(s.banner->value_or(""), "Snapshot imported. Recorded paths are metadata; no files were restored.");
    EXPECT_EQ(s.saved->size(), 1u);
}
