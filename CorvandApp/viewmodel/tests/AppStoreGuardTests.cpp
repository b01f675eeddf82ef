// The store's signature check and threat removal over temporary rules, trees and a temporary home Trash.

#include <fstream>

#include <sys/stat.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "signatures/GuardReport.h"
#include "signatures/SignatureSource.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

// Takes the store through a signature check and a threat removal on real files: one that contains
// this marker, one that does not, and a rule that matches the marker. A test starts a check and
// polls guardBusy until guardReport or guardError holds the outcome. Removal tests then pass a
// match from that report to removeThreat and read the result from the banner, the report and the
// disk. Questions are answered by the fixture instead of being shown, with the answer each test
// has chosen.
constexpr const char* kMarker = "VELLUMIN-STORE-GUARD-MARKER";

// SetUp prepares the environment, rules and files but creates no store. Each test calls makeStore
// itself, because the store reads the rule source as it starts and must find signatureRoots
// already set.
class GuardStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The home Trash lies under XDG_DATA_HOME, so removed files land in folder/data/Trash and
        // not in the Trash of whoever runs the tests.
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        fs::create_directories(folder / "home");
        fs::create_directories(folder / "rules");
        // The unnamed stream is closed at the end of the statement, so the rule is fully on disk
        // before a store can read it.
        std::ofstream(folder / "rules" / "signatures.yara")
            << "rule Store_Marker { strings: $m = \"" << kMarker << "\" condition: $m }\n";
        std::ofstream(folder / "rules" / "signatures.meta.json") << R"({"Version": 3})";
        // The first root does not exist, so the check works only if the lookup goes on to the
        // second.
        signatureRoots = std::vector<std::string>{(folder / "missing").string(), (folder / "rules").string()};
        fs::create_directories(folder / "checked");
        std::ofstream(folder / "checked" / "threat.bin") << "payload " << kMarker;
        std::ofstream(folder / "checked" / "clean.txt") << "nothing here";
        // The texts are copied before the alert is deleted. `answer` is read when the question
        // arrives, so a test can change it between two removals.
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString() + "\n" + alert->informativeText().toStdString());
            delete alert;
            done(answer);
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    // True means the check ended in time, not that it succeeded: a failed check also clears
    // guardBusy, so callers look at guardError and guardReport. The poll depends on guardBusy
    // being raised before startGuardCheck returns.
    bool runCheck(AppStore& s) {
        s.startGuardCheck({{(folder / "checked").string(), false}});
        return waitUntil([&] { return !*s.guardBusy; });
    }
    std::string threat() const { return (folder / "checked" / "threat.bin").string(); }

    std::vector<std::string> alerts;
    int answer = DialogResponse::firstButton;
};

} // namespace

// A location named by a link is refused with the check's own words; the folders above a location are resolved.
TEST_F(GuardStoreTest, ALinkNamedAsALocationIsNotFollowed) {
    AppStore& s = makeStore();
    fs::create_directory_symlink(folder / "checked", folder / "linked");
    fs::create_directories(folder / "above");
    fs::create_directory_symlink(folder, folder / "above" / "up");
    // Both locations lead to the same directory. `linked` is itself a link and gives the one
    // issue; `above/up/checked` only passes through a link and gives the one match.
    s.startGuardCheck({{(folder / "linked").string(), false}, {(folder / "above" / "up" / "checked").string(), false}});
    ASSERT_TRUE(waitUntil([&] { return !*s.guardBusy; }));
    ASSERT_TRUE(s.guardReport->has_value());
    const corvand::GuardReport& report = **s.guardReport;
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].path, (folder / "linked").string());
    EXPECT_EQ(report.issues[0].reason, std::string("Symbolic-link locations are not followed."));
    ASSERT_EQ(report.matches.size(), 1u);
    // The match carries the resolved path, without `above/up`, so it equals the path of the file
    // found directly.
    EXPECT_EQ(report.matches[0].path, threat());
}

TEST_F(GuardStoreTest, CheckPublishesSavesAndIsRestored) {
    AppStore& s = makeStore();
    ASSERT_TRUE(waitUntil([&] { return s.guardSource->has_value(); })) << "the rule source is read at start";
    EXPECT_EQ((*s.guardSource)->version, "3");
    EXPECT_FALSE(s.guardReport->has_value());

    ASSERT_TRUE(runCheck(s));
    EXPECT_FALSE(s.guardError->has_value()) << **s.guardError;
    ASSERT_TRUE(s.guardReport->has_value());
    // A copy, because the store that published the report is destroyed before the restored one is
    // compared with it.
    const corvand::GuardReport report = **s.guardReport;
    // threat.bin and clean.txt; only the first holds the marker.
    EXPECT_EQ(report.checked, 2);
    ASSERT_EQ(report.matches.size(), 1u);
    EXPECT_EQ(report.matches[0].path, threat());
    EXPECT_EQ(report.matches[0].signatures, std::vector<std::string>{"Store_Marker"});
    EXPECT_NE(s.guardProgress->find("2 files checked · 1 matches\n"), std::string::npos) << *s.guardProgress;

    const fs::path saved = folder / "support" / "guard-last-check.json";
    struct stat status {};
    // Written on its worker: the support folder may be on a share that stopped answering.
    ASSERT_TRUE(waitUntil([&] { return ::stat(saved.c_str(), &status) == 0; }));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The first store goes before the second is made, and no check is run on the second, so its
    // report can only come from the saved file.
    store.reset();
    AppStore& again = makeStore();
    ASSERT_TRUE(waitUntil([&] { return again.guardReport->has_value(); }));
    EXPECT_EQ((*again.guardReport)->matches, report.matches);
    EXPECT_EQ((*again.guardReport)->checked, 2);
}

TEST_F(GuardStoreTest, FailedCheckKeepsThePreviousReport) {
    AppStore& s = makeStore();
    ASSERT_TRUE(runCheck(s));
    ASSERT_TRUE(s.guardReport->has_value());
    const auto before = **s.guardReport;
    // The store has already used these rules once, so the error shows that a check reads them
    // again and does not fall back on what it loaded earlier.
    fs::remove(folder / "rules" / "signatures.yara");
    ASSERT_TRUE(runCheck(s));
    EXPECT_EQ(*s.guardError, std::string(corvand::kSignaturesUnavailable));
    EXPECT_EQ(**s.guardReport, before);

    // A check started while one runs changes nothing.
    std::ofstream(folder / "rules" / "signatures.yara") << "rule a { condition: true }";
    s.startGuardCheck({{(folder / "checked").string(), false}});
    // Copied by value: a second start that was accepted would show up as a different generation.
    const std::string generation = s.guardGeneration;
    s.startGuardCheck({{(folder / "checked").string(), false}});
    EXPECT_EQ(s.guardGeneration, generation);
    ASSERT_TRUE(waitUntil([&] { return !*s.guardBusy; }));
    EXPECT_FALSE(s.guardError->has_value());
}

// "File or folder…": the real panel, a folder or a file selected in it and its Check button clicked.
TEST_F(GuardStoreTest, TheLocationPanelChecksAFolderOrAFile) {
    AppStore& s = makeStore();
    QWidget window;
    window.resize(800, 600);
    window.show();
    s.setMainWindow(&window);
    // Each pick comes with its expected number of matches: the folder includes threat.bin, the
    // single clean file has none.
    const std::vector<std::pair<fs::path, size_t>> picks = {{folder / "checked", 1}, {folder / "checked" / "clean.txt", 0}};
    for (const auto& [pick, matches] : picks) {
        SCOPED_TRACE(pick.string());
        // Cleared in each round, or the wait at the end could be satisfied by the report of the
        // previous pick.
        s.guardReport.set(std::nullopt);
        s.chooseGuardLocation();
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Only a visible dialog counts, since the panel of the previous round may still
                // exist as a hidden child of the window.
                for (QFileDialog* d : window.findChildren<QFileDialog*>())
                    if (d->isVisible()) panel = d;
                return panel != nullptr;
            },
            std::chrono::seconds(120)));
        panel->selectFile(QString::fromStdString(pick.string()));
        QPushButton* check = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (QPushButton* b : panel->findChildren<QPushButton*>())
                    if (b->text() == "Check" && b->isEnabled() && b->isVisible()) check = b;
                return check != nullptr;
            },
            std::chrono::seconds(120)));
        QTest::mouseClick(check, Qt::LeftButton);
        // guardBusy is also false before the check begins, so the wait asks for a published report
        // as well as a closed panel and an idle check.
        ASSERT_TRUE(waitUntil([&] { return !*s.nativeDialogOpen && !*s.guardBusy && s.guardReport->has_value(); },
                              std::chrono::seconds(120)));
        EXPECT_EQ((*s.guardReport)->locations.at(0), pick.string());
        EXPECT_EQ((*s.guardReport)->matches.size(), matches);
    }
}

TEST_F(GuardStoreTest, RemoveThreatMovesTheFileThroughAJournal) {
    AppStore& s = makeStore();
    ASSERT_TRUE(runCheck(s));
    // Copied out of the report, because a successful removal takes this match out of it.
    const corvand::GuardMatch match = (*s.guardReport)->matches.at(0);
    s.removeThreat(match);
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Remove threat.bin?\n• " + threat() + " moves to the Trash.\n\nSignature: Store_Marker");
    EXPECT_FALSE(fs::exists(threat()));
    EXPECT_TRUE(fs::exists(folder / "data" / "Trash" / "files" / "threat.bin"));
    EXPECT_EQ(*s.banner, std::string("Removed threat.bin. Empty the Trash when you’re sure."));
    EXPECT_TRUE((*s.guardReport)->matches.empty());
    // The saved report is written on its worker.
    EXPECT_TRUE(waitUntil([&] {
        const auto saved = corvand::readLastGuardReport((folder / "support").string());
        return saved && saved->matches.empty();
    })) << "the saved report is pruned too";
    bool journal = false;
    // The search is recursive because an archived journal may sit in a subfolder. rfind with
    // position 0 tests for the prefix only, and |= keeps an earlier hit.
    for (const auto& entry : fs::recursive_directory_iterator(folder / "support"))
        journal |= entry.path().filename().string().rfind("trash-", 0) == 0;
    EXPECT_TRUE(journal) << "the removal was recorded (the finished journal may be archived)";
}

TEST_F(GuardStoreTest, RemoveThreatRefusals) {
    AppStore& s = makeStore();
    ASSERT_TRUE(runCheck(s));
    const corvand::GuardMatch match = (*s.guardReport)->matches.at(0);

    answer = DialogResponse::secondButton; // Cancel
    s.removeThreat(match);
    // cleanupBusy alone could be false before the question was asked; the alert count proves that
    // it was.
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && alerts.size() == 1; }));
    EXPECT_TRUE(fs::exists(threat()));

    answer = DialogResponse::firstButton;
    // Appending alters the file after the match was recorded, so the match no longer describes
    // what is on disk.
    std::ofstream(threat(), std::ios::app) << " changed";
    s.removeThreat(match);
    // Read without waiting: the refusal comes before the question and before any cleanup starts,
    // which is why the alert count stays at the 1 from the cancelled removal.
    EXPECT_EQ(*s.banner, std::string("This file changed after the check. Check it again before removing it."));
    EXPECT_FALSE(s.cleanupBusy());
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(GuardStoreTest, RemoveThreatWithoutARecordMovesNothing) {
    // Stands in for a full disk. The record must be saved before the file is moved, so this
    // failure has to leave both the file and its match in place.
    removalJournalWriter = [](std::string_view, const std::string&) {
        throw std::system_error(ENOSPC, std::generic_category());
    };
    AppStore& s = makeStore();
    ASSERT_TRUE(runCheck(s));
    s.removeThreat((*s.guardReport)->matches.at(0));
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && s.banner->has_value(); }));
    EXPECT_EQ(*s.banner, std::string("Some parts couldn’t be removed: File removal did not start because its record "
                                     "could not be saved."));
    EXPECT_TRUE(fs::exists(threat()));
    EXPECT_EQ((*s.guardReport)->matches.size(), 1u);
}
