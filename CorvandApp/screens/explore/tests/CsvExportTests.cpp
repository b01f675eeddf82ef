#include <chrono>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <csignal>
#include <sys/resource.h>
#include <QFileDialog>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/testing/LinkScene.h"
#include "common/testing/SlowShare.h"
#include "concurrency/ProgressingCall.h"
#include "filelists/FileLists.h"
#include "kit/KitEnvironment.h"
#include "screens/explore/CsvExport.h"
#include "screens/explore/ExploreWorkspace.h"
#include "screens/explore/FilesView.h"
#include "screens/explore/tests/ExploreFixture.h"
#include "testing/DeadMount.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::FileKind;
using corvand::FileNode;
using corvand::ModifiedFilter;
using corvand::Projection;

namespace {

const std::string kHeader = "path,name,bytes,allocated,files,kind,modified\n";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Projection project(FileNode* root, std::optional<FileKind> kind, bool onDisk) {
    corvand::ScanControl control;
    return Projection::make(root, "", kind, onDisk, ModifiedFilter::any, 1.8e9, control, {});
}

} // namespace

TEST(CsvText, EmptyQuotingAndDates) {
    EXPECT_EQ(csvText({}, nullptr, nullptr), kHeader + "\n");

    corvand::testing::TreeBuilder b("/r");
    FileNode* odd = b.file(b.root(), "say \"hi\", then\nleave.txt", 7, 1714558830.9);
    FileNode* plain = b.file(b.root(), "plain.mp4", 3, 1714558830.0);
    auto tree = b.finish();
    EXPECT_EQ(csvText({odd, plain}, nullptr, nullptr),
              kHeader +
                  "\"/r/say \"\"hi\"\", then\nleave.txt\",\"say \"\"hi\"\", then\nleave.txt\",7,4096,1,\"Document\","
                  "\"2024-05-01T10:20:30Z\"\n"
                  "\"/r/plain.mp4\",\"plain.mp4\",3,4096,1,\"Video\",\"2024-05-01T10:20:30Z\"\n");
}

TEST(CsvText, FilteredAndUnfilteredSizes) {
    corvand::testing::TreeBuilder b("/r");
    FileNode* folder = b.folder(b.root(), "mixed");
    b.file(folder, "text.txt", 100);
    b.file(folder, "clip.mp4", 9000);
    FileNode* lone = b.file(b.root(), "lone.txt", 5);
    auto tree = b.finish();
    const std::string whole = csvText({folder, lone}, nullptr, nullptr);
    EXPECT_NE(whole.find("\"mixed\",9100,16384,2,\"Folder\""), std::string::npos) << whole;

    const Projection logical = project(tree->root(), FileKind::video, false);
    const Projection allocated = project(tree->root(), FileKind::video, true);
    const std::string filtered = csvText({folder, lone}, &logical, &allocated);
    EXPECT_NE(filtered.find("\"mixed\",9000,12288,1,\"Folder\""), std::string::npos) << filtered;
    // Outside the filter: 0 in both size columns; a file keeps its own count of 1.
    EXPECT_NE(filtered.find("\"lone.txt\",0,0,1,\"Document\""), std::string::npos) << filtered;
}

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("csv-" + std::to_string(getpid()) + "-" + newUuid());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(WholeFileTest, ReplacesWholeOrLeavesEverythingAsItWas) {
    const auto target = folder / "out.csv";
    EXPECT_EQ(writeWholeFile(target.string(), "first\n"), std::nullopt);
    EXPECT_EQ(readFile(target), "first\n");
    EXPECT_EQ(writeWholeFile(target.string(), "second\n"), std::nullopt);
    EXPECT_EQ(readFile(target), "second\n");

    const auto missing = folder / "gone" / "out.csv";
    EXPECT_NE(writeWholeFile(missing.string(), "x"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
}

TEST_F(WholeFileTest, ALargeExportIsWrittenInPiecesToTheSameText) {
    corvand::testing::TreeBuilder b("/large");
    for (int i = 0; i < 20'000; ++i) b.file(b.root(), "a rather long file name, \"quoted\", number " + std::to_string(i), i);
    auto tree = b.finish();
    const auto children = tree->root()->children();
    const std::vector<FileNode*> rows(children.begin(), children.end());
    const auto target = folder / "large.csv";
    ASSERT_EQ(writeCsvFile(target.string(), rows, nullptr, nullptr), std::nullopt);
    const std::string expected = csvText(rows, nullptr, nullptr);
    EXPECT_GT(expected.size(), 2u << 20); // several pieces
    EXPECT_EQ(readFile(target), expected);
    EXPECT_NE(writeCsvFile((folder / "gone" / "large.csv").string(), rows, nullptr, nullptr), std::nullopt);
}

TEST_F(WholeFileTest, AFolderWithoutWritePermissionKeepsTheOldFile) {
    // The refusal is real: the write runs in a child that gave up root for "nobody", in a folder only root may write.
    const auto locked = folder / "locked";
    std::filesystem::create_directories(locked);
    std::filesystem::permissions(locked, std::filesystem::perms(0755));
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    const auto target = locked / "out.csv";
    std::ofstream(target) << "old contents\n";
    std::filesystem::permissions(target, std::filesystem::perms(0666)); // the file alone would accept a write
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
        corvand::testing::TreeBuilder b("/denied");
        b.file(b.root(), "n", 1);
        auto tree = b.finish();
        const auto error = writeCsvFile(target.string(), {tree->root()}, nullptr, nullptr);
        if (error) {
            const ssize_t written = write(fds[1], error->data(), error->size());
            (void)written;
        }
        _exit(error ? 1 : 0);
    }
    close(fds[1]);
    char buffer[512];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 1) << "the write should have been refused";
    EXPECT_GT(got, 0); // a readable reason came back
    EXPECT_EQ(readFile(target), "old contents\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), {}), 1); // no temporary file left
}

TEST_F(WholeFileTest, EveryKindOfNameIsReplacedAndNoLinksTargetChanges) {
    // ~/exports/link.csv, a link to ../Documents/target.txt, and its kin: the export replaces the name itself.
    corvand::testing::TreeBuilder b("/r");
    b.file(b.root(), "a.txt", 7);
    auto tree = b.finish();
    const std::string expected = csvText({tree->root()}, nullptr, nullptr);
    for (const auto s : corvand::testing::kEveryStanding) {
        SCOPED_TRACE(corvand::testing::standingLabel(s));
        {
            corvand::testing::LinkScene scene(s, "link.csv", "csv");
            EXPECT_EQ(writeCsvFile(scene.destination(), {tree->root()}, nullptr, nullptr), std::nullopt);
            EXPECT_EQ(scene.written(), expected);
            EXPECT_EQ(scene.otherChanges(), "");
            EXPECT_EQ(scene.outNames(), std::set<std::string>{"link.csv"});
        }
        {
            corvand::testing::LinkScene scene(s, "whole.csv", "csv");
            EXPECT_EQ(writeWholeFile(scene.destination(), "whole\n"), std::nullopt);
            EXPECT_EQ(scene.written(), "whole\n");
            EXPECT_EQ(scene.otherChanges(), "");
        }
    }
}

TEST_F(WholeFileTest, AWriteThatFailsInTheMiddleKeepsTheOldFileAndSaysSo) {
    // A real failure after the first pieces: the process may not grow a file past 1 MiB (root too), and the write of
    // the second piece fails with EFBIG instead of a signal.
    corvand::testing::TreeBuilder b("/big");
    for (int i = 0; i < 40'000; ++i)
        b.file(b.root(), "a file name long enough to fill pieces quickly " + std::to_string(i), i);
    auto tree = b.finish();
    const auto children = tree->root()->children();
    const std::vector<FileNode*> rows(children.begin(), children.end());
    corvand::testing::LinkScene scene(corvand::testing::Standing::file, "big.csv", "csv");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto error = writeCsvFile(scene.destination(), rows, nullptr, nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_NE(error, std::nullopt);
    EXPECT_NE(error->find("too large"), std::string::npos) << *error;
    EXPECT_EQ(scene.written(), "old contents");
    EXPECT_EQ(scene.outNames(), std::set<std::string>{"big.csv"});
}

class CsvFlowTest : public ExploreTest {
protected:
    // An exporter whose destination is `path` (nothing: the user cancelled); counts how often it was asked.
    CsvExporter& exporter(std::optional<std::string> path) {
        exporter_ = std::make_unique<CsvExporter>(*store);
        exporter_->setChooser([this, path](auto done) {
            ++asked;
            done(path);
        });
        return *exporter_;
    }
    bool waitForBanner() { return waitUntil([this] { return store->banner->has_value(); }); }
    void TearDown() override {
        exporter_.reset();
        ExploreTest::TearDown();
    }
    std::unique_ptr<CsvExporter> exporter_;
    int asked = 0;
};

TEST_F(CsvFlowTest, RefusesWhilePreparingAndCancelDoesNothing) {
    makeStore();
    show(sampleTree());
    const auto target = folder / "out.csv";
    store->projecting.set(true);
    exporter(target.string()).exportCSV({*store->focus}, false);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(**store->banner, "Wait for the scan view to finish preparing before exporting.");
    EXPECT_FALSE(*store->bannerTransient);
    store->projecting.set(false);
    store->banner.set(std::nullopt);

    exporter(std::nullopt).exportCSV({*store->focus}, false);
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(store->banner->has_value());
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(CsvFlowTest, EverythingBelowListsVisibleDescendantsLargestFirst) {
    makeStore();
    show(sampleTree());
    const auto target = folder / "below.csv";
    exporter(target.string()).exportCSV({}, true);
    ASSERT_TRUE(waitForBanner());
    EXPECT_EQ(**store->banner, "CSV exported");
    EXPECT_FALSE(*store->bannerTransient);
    const std::string text = readFile(target);
    corvand::ScanControl control;
    const auto rows = corvand::visibleDescendants(*store->focus, **store->projection, control);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(text, csvText(rows, nullptr, nullptr));
    EXPECT_EQ(text.find("\"/scan\","), std::string::npos); // never the focus itself
    EXPECT_LT(text.find("movie.mp4"), text.find("note.txt"));
}

TEST_F(CsvFlowTest, FilteredRowsAndAFailedWrite) {
    makeStore();
    show(sampleTree());
    store->category.set(FileKind::document);
    ASSERT_TRUE(settle());
    FileNode* docs = child(*store->focus, "docs");
    const auto target = folder / "rows.csv";
    exporter(target.string()).exportCSV({docs}, false);
    ASSERT_TRUE(waitForBanner());
    // Only b.pdf is a document: the folder's sizes and count follow the filter.
    EXPECT_EQ(readFile(target), kHeader.substr(0) + "\"/scan/docs\",\"docs\",2000,4096,1,\"Folder\"," +
                                    "\"2023-11-14T22:13:20Z\"\n");

    store->banner.set(std::nullopt);
    exporter((folder / "missing" / "rows.csv").string()).exportCSV({docs}, false);
    ASSERT_TRUE(waitForBanner());
    EXPECT_TRUE(store->banner->value().starts_with("The CSV file could not be saved: ")) << **store->banner;
    EXPECT_FALSE(*store->bannerTransient);
}

TEST_F(CsvFlowTest, TheDefaultChooserUsesTheStoresPanel) {
    makeStore();
    show(sampleTree());
    CsvExporter exporter(*store);
    exporter.exportCSV({*store->focus}, false);
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) panel = d;
        return panel != nullptr;
    }));
    EXPECT_TRUE(*store->nativeDialogOpen);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    const auto target = folder / "Vellumin-export.csv";
    panel->setDirectory(QString::fromStdString(folder.string()));
    panel->selectFile(QString::fromStdString(target.string()));
    QMetaObject::invokeMethod(panel, "accept");
    ASSERT_TRUE(waitUntil([&] { return store->banner->has_value(); }));
    EXPECT_EQ(**store->banner, "CSV exported");
    EXPECT_EQ(readFile(target), csvText({*store->focus}, nullptr, nullptr));
}

TEST_F(CsvFlowTest, EverythingBelowToALinkReplacesTheLinkAndKeepsItsTarget) {
    makeStore();
    show(sampleTree());
    corvand::testing::LinkScene scene(corvand::testing::Standing::linkToFile, "link.csv", "csv-flow");
    exporter(scene.destination()).exportCSV({}, true);
    ASSERT_TRUE(waitForBanner());
    EXPECT_EQ(**store->banner, "CSV exported");
    corvand::ScanControl control;
    EXPECT_EQ(scene.written(), csvText(corvand::visibleDescendants(*store->focus, **store->projection, control),
                                       nullptr, nullptr));
    EXPECT_EQ(scene.otherChanges(), "");
}

TEST_F(CsvFlowTest, AfterTheScanIsGoneAFilteredExportTakesTheNodesOwnSizes) {
    makeStore();
    auto tree = sampleTree(); // the test keeps the nodes alive
    FileNode* docs = child(tree->root(), "docs");
    store->category.set(FileKind::video); // no scan: nothing is projected
    const auto target = folder / "gone.csv";
    exporter(target.string()).exportCSV({docs}, true); // no focus either: the given nodes are written
    ASSERT_TRUE(waitForBanner());
    EXPECT_EQ(**store->banner, "CSV exported");
    EXPECT_EQ(readFile(target), csvText({docs}, nullptr, nullptr));
}

// An export to a drive that stopped answering: its write waits in the kernel for ever. The exporter goes with the
// Explore screen (and at quit) without waiting for it, and a later export's answer is not held behind it.
TEST_F(CsvFlowTest, AnExportWaitingOnADeadDriveNeverHoldsTheWindow) {
    if (!insideOwnMountNamespace())
        return runTestInOwnMountNamespace("the exporter waited for a write held by a drive that does not answer");
    const auto stick = folder / "stick";
    int device = -1;
    mountDeadFuse(stick, "fuse.dead", device);
    ASSERT_GE(device, 0);
    makeStore();
    show(sampleTree());
    exporter((stick / "rows.csv").string()).exportCSV({*store->focus}, false);
    ASSERT_TRUE(waitUntil([] { return threadsWaitingOnFuse() > 0; }));
    exporter_.reset(); // as when the screen goes: returns although the write still waits

    exporter((folder / "after.csv").string()).exportCSV({*store->focus}, false);
    ASSERT_TRUE(waitForBanner());
    EXPECT_EQ(**store->banner, "CSV exported");
    exporter_.reset();
    close(device); // the held write fails and its thread ends
    umount2(stick.c_str(), MNT_DETACH);
}

// Export CSV from the Files table's own menu to a share that stops answering (a laptop leaving the network). While the
// share answers, the screen's exporter writes to it. Once it stops, the next export's write is ended when it has told
// nothing for the silence limit, with a banner naming the drive, and the exporter is free at once: the next export from
// the same screen, to a local folder, is made. When the share answers again, the ended write finds its job ended: it
// gives its temporary file up, nothing lands at the chosen name and nothing is said.
TEST_F(CsvFlowTest, AnExportToAShareThatStopsAnsweringIsToldAndTheScreensNextExportIsMade) {
    if (!insideOwnMountNamespace())
        return runTestInOwnMountNamespace("an export to a share that stopped answering was never ended");
    namespace fs = std::filesystem;
    const fs::path backing = folder / "backing";
    fs::create_directories(backing);
    corvand::testing::SlowShare share(backing, folder / "share", std::chrono::microseconds(0));
    ASSERT_TRUE(share.mounted());
    makeStore();
    show(sampleTree());
    store->mode.set(corvand::ChartMode::table);
    KitEnvironment env{KitAssets::forApplication()};
    ExploreWorkspace screen(*store, env);
    screen.resize(1200, 800);
    screen.show();
    FilesView* files = screen.filesView();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(waitUntil([&] { return files->ready(); }));
    std::optional<std::string> destination;
    screen.csvExporter().setChooser([&](auto done) { done(destination); });
    QAction* theseRows = nullptr;
    ASSERT_NE(files->exportButton()->menu(), nullptr);
    for (QAction* action : files->exportButton()->menu()->actions())
        if (action->text() == QStringLiteral("These Rows")) theseRows = action;
    ASSERT_NE(theseRows, nullptr);
    const std::string expected = csvText(files->table()->rowsModel()->rows(), nullptr, nullptr);
    const auto temporaryFiles = [&] {
        int found = 0;
        for (const auto& entry : fs::directory_iterator(backing))
            if (entry.path().filename().string().starts_with(".vellumin-")) ++found;
        return found;
    };

    destination = (folder / "share" / "first.csv").string();
    theseRows->trigger();
    ASSERT_TRUE(waitForBanner());
    EXPECT_EQ(**store->banner, "CSV exported");
    EXPECT_EQ(readFile(backing / "first.csv"), expected);

    share.stopAnswering();
    store->banner.set(std::nullopt);
    destination = (folder / "share" / "second.csv").string();
    const auto started = std::chrono::steady_clock::now();
    theseRows->trigger();
    ASSERT_TRUE(waitForBanner());
    EXPECT_GE(std::chrono::steady_clock::now() - started, kCallSilenceLimit - std::chrono::milliseconds(100));
    EXPECT_EQ(**store->banner, "\u201Cshare\u201D isn\u2019t responding, so the CSV file may not have been saved. "
                               "Check the drive or reconnect it, then try again.");
    EXPECT_FALSE(*store->bannerTransient);

    // The exporter is free: the next export, to a local folder, is made while the share's write still waits.
    store->banner.set(std::nullopt);
    destination = (folder / "local.csv").string();
    theseRows->trigger();
    ASSERT_TRUE(waitForBanner());
    EXPECT_EQ(**store->banner, "CSV exported");
    EXPECT_EQ(readFile(folder / "local.csv"), expected);

    // The share answers again: the ended write gives its temporary file up, and its answer reaches no one.
    store->banner.set(std::nullopt);
    const long resumed = share.answered();
    share.answerAgain();
    ASSERT_TRUE(waitUntil([&] { return share.answered() > resumed; }));
    spin(std::chrono::seconds(1));
    EXPECT_EQ(temporaryFiles(), 0);
    EXPECT_FALSE(fs::exists(backing / "second.csv"));
    EXPECT_FALSE(store->banner->has_value()) << **store->banner;
}
