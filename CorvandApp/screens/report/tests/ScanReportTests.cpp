/*
 * Checks the report's text, its escaping, the file writer and the sheet. The text tests build a
 * tiny tree, wrap it in a scan result and compare the report at fixed line indexes, so a line
 * added to or moved within the report shifts the expected positions. The sheet tests run a real
 * store with its own folders and no volumes, and act on it through buttons and the save panel.
 * Where a result arrives later, they run the event loop until it shows or a time limit passes.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "common/testing/LinkScene.h"
#include "report/ScanReport.h"
#include "report/ScanReportView.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "shell/MainWindow.h"
#include "shell/NoticeBanner.h"
#include "shell/ShellHooks.h"
#include "shell/WorkspaceShell.h"
#include "testing/EventLoop.h"
#include "testing/PointerAt.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;
using corvand::ScanResult;
using corvand::testing::TreeBuilder;

namespace {

// Splits at line feeds and keeps empty pieces. The loop runs one step past the last character so
// that the final piece is stored too: "a\n" gives "a" and "", and an empty text gives one empty
// line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Keeps the tree beside the scan made from it, so a test can compare the report with the same
// nodes it was built from.
struct Fixture {
    corvand::FileTreePtr tree;
    ScanResult scan;
};

// Builds a root with the file "a" of 1000 bytes and a folder "d" with the file "b" of 5000, which
// is where "Files: 2" and 6000 logical bytes come from. Passing `{}` or nullopt for `counts` means
// that no totals per category are given.
Fixture scanOf(const std::string& rootPath, std::vector<std::string> warnings, bool cancelled,
               std::optional<std::map<std::string, int64_t>> counts) {
    TreeBuilder b(rootPath);
    b.file(b.root(), "a", 1000);
    b.file(b.folder(b.root(), "d"), "b", 5000);
    Fixture f;
    f.tree = b.finish();
    // The duration 2.345 is stored as a double slightly above that value, so two decimals give
    // 2.35.
    f.scan = ScanResult::make(f.tree, f.tree->root(), 2.345, std::move(warnings), cancelled, std::move(counts));
    return f;
}

// A store over `folder`'s own support and configuration folders that lists no volumes.
AppStore::Options storeOptions(const std::filesystem::path& folder) {
    AppStore::Options options;
    options.supportPath = (folder / "support").string();
    options.preferences = AppPreferences::isolated((folder / "config").string());
    // A fixed answer keeps the tests independent of the permissions on the machine that runs them.
    options.fullDiskAccessCheck = [] { return FullDiskAccessStatus::available; };
    // Without volumes the store finds none for the scan, so its report equals one built with
    // nullopt.
    options.volumeSource = [] { return std::vector<VolumeInfo>{}; };
    return options;
}

} // namespace

TEST(ScanReport, AFinishedScanWithAVolume) {
    EXPECT_EQ(scanReportText(nullptr, std::nullopt), "No scan loaded.");
    // A category with a count of 0 adds nothing to the total, so the status stays "Finished".
    Fixture f = scanOf("/data/photos", {}, false, std::map<std::string, int64_t>{{"Scan limit", 0}});
    // The figures are, in order, the capacity, the available, the physically free and the reserved
    // bytes. Used is therefore 1000 - 900 = 100.
    const VolumeInfo volume{"/data", "data", 1000, 700, 900, 200};
    const auto l = lines(scanReportText(&f.scan, volume));
    // The folder count and the allocated size are read from the tree, so the test does not fix how
    // the builder arrives at them.
    const corvand::FileNode& root = *f.tree->root();
    const std::vector<std::string> expected = {
        "Scan: /data/photos",
        "Status: Finished",
        "Files: 2",
        "Folders: " + std::to_string(root.folders()),
        "Allocated bytes in scanned files: " + std::to_string(root.allocated()),
        "Logical bytes in scanned files: 6000",
        "Scan duration: 2.35 seconds",
        "Volume: data",
        "Volume capacity: 1000 bytes",
        "Physically used: 100 bytes",
        "Physically free: 900 bytes",
        "Reserved for the superuser: 200 bytes",
        "Available including reclaimable: 700 bytes",
        "Reclaimable: 0 bytes", // physically free above available: never negative
        "",
    };
    // Three lines follow the expected ones: the note, a blank line and the warning total. The
    // check comes first because the code below indexes into the list.
    ASSERT_GE(l.size(), expected.size() + 3);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[i], expected[i]) << i;
    EXPECT_TRUE(l[15].starts_with("Scanned file allocation and physical disk usage"));
    EXPECT_EQ(l[16], "");
    EXPECT_EQ(l.back(), "Warnings: 0"); // the last line; a category with 0 gives no line
    // 15 expected lines and the 3 after them.
    EXPECT_EQ(l.size(), 18u);
}

TEST(ScanReport, TheVolumeFiguresAreDfs) {
    // 270 blocks, 218 free of which 44 available to users: df says 52 used. Root's reserve is named, never "used".
    Fixture f = scanOf("/data/photos", {}, false, {});
    // The braces set every field to zero, so those not assigned below hold no random values.
    struct statvfs figures {};
    // Both block sizes are equal, so the result does not depend on which of them the conversion
    // uses.
    figures.f_frsize = figures.f_bsize = 4096;
    figures.f_blocks = 270;
    figures.f_bfree = 218;
    figures.f_bavail = 44;
    // Used is 270 - 218 = 52 blocks and reserved is 218 - 44 = 174. Available less free is
    // negative, so reclaimable is 0.
    const auto l = lines(scanReportText(&f.scan, volumeFromFigures("/data", figures)));
    const std::vector<std::string> expected = {
        "Volume capacity: " + std::to_string(270 * 4096) + " bytes",
        "Physically used: " + std::to_string(52 * 4096) + " bytes",
        "Physically free: " + std::to_string(218 * 4096) + " bytes",
        "Reserved for the superuser: " + std::to_string(174 * 4096) + " bytes",
        "Available including reclaimable: " + std::to_string(44 * 4096) + " bytes",
        "Reclaimable: 0 bytes",
    };
    // Seven lines about the scan and the volume's name come first, so the figures start at index
    // 8.
    ASSERT_GE(l.size(), 8 + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[8 + i], expected[i]) << i;
}

TEST(ScanReport, ACancelledScanWithMoreWarningsThanKeptAndNoVolume) {
    std::vector<std::string> kept;
    for (int i = 0; i < 500; ++i) kept.push_back("/data/unreadable-" + std::to_string(i));
    // The counts add up to 1100 + 100 = 1200 while only 500 texts are kept, which brings out the
    // "Showing" line.
    Fixture f = scanOf("/data", kept, true,
                       std::map<std::string, int64_t>{{"Unreadable directories", 1100}, {"Scan limit", 100},
                                                      {"Separate volumes", 0}});
    const auto l = lines(scanReportText(&f.scan, std::nullopt));
    // The scan has warnings as well, but being stopped takes precedence.
    EXPECT_EQ(l[1], "Status: Stopped — partial results");
    EXPECT_EQ(l[6], "Scan duration: 2.35 seconds");
    EXPECT_EQ(l[7], ""); // no volume lines: the note follows after one empty line
    EXPECT_TRUE(l[8].starts_with("Scanned file allocation"));
    EXPECT_EQ(l[10], "Warnings: 1200");
    // "Scan limit" sorts before "Unreadable directories", whatever order they were given in;
    // "Separate volumes" has a count of 0 and gets no line.
    EXPECT_EQ(l[11], "Scan limit: 100"); // names in order
    EXPECT_EQ(l[12], "Unreadable directories: 1100");
    EXPECT_EQ(l[13], "Showing 500 sampled details of 1200 warnings.");
    EXPECT_EQ(l[14], "/data/unreadable-0");
    EXPECT_EQ(l.back(), "/data/unreadable-499");
    // 14 lines come before the first detail, and each of the 500 kept texts takes one line.
    EXPECT_EQ(l.size(), 14u + 500u);

    // With no counts given, a single kept warning is enough to make the total positive and the
    // coverage partial.
    Fixture partial = scanOf("/data", {"w"}, false, std::nullopt);
    EXPECT_EQ(lines(scanReportText(&partial.scan, std::nullopt))[1], "Status: Finished — partial coverage");
}

// The volume holding the scan did not answer at the last listing: its capacity is unknown, and no other volume's
// figures (the computer's, at "/") stand in for it.
TEST(ScanReport, AVolumeThatDidNotAnswerHasAnUnknownCapacity) {
    Fixture f = scanOf("/media/ann/USB/photos", {}, false, {});
    // This volume also contains the scanned path, since "/" is above everything, so a wrong choice
    // would bring its large figures into the report.
    const VolumeInfo root{"/", "Computer", 500'000'000'000, 200'000'000'000, 210'000'000'000};
    const VolumeInfo dead{.path = "/media/ann/USB", .name = "USB", .available = false, .note = corvand::kNotAnswering};
    // The same volume with a different note: only an empty note or kNotAnswering is worded as not
    // responding.
    const VolumeInfo unmeasured{.path = "/media/ann/USB", .name = "USB", .available = false,
                                .note = "no thread could start"};
    struct Case {
        VolumeInfo volume;
        const char* capacity;
    } cases[] = {
        {dead, "Volume capacity: unknown (the volume is not responding)"},
        {unmeasured, "Volume capacity: unknown (it could not be measured)"},
    };
    for (const Case& c : cases) {
        // Both volumes contain the path, and the deeper one has to be chosen even though it is
        // unavailable.
        const auto holder = volumeHolding(f.tree->root()->path(), {root, c.volume});
        ASSERT_TRUE(holder.has_value());
        const std::string text = scanReportText(&f.scan, holder);
        const auto l = lines(text);
        ASSERT_GE(l.size(), 10u);
        EXPECT_EQ(l[7], "Volume: USB");
        EXPECT_EQ(l[8], c.capacity);
        // The blank line straight after the capacity shows that no used, free or reserved line was
        // written.
        EXPECT_EQ(l[9], "");
        // The digits would betray the other volume's capacity, and the word below any line of
        // physical figures.
        EXPECT_EQ(text.find("500000000000"), std::string::npos);
        EXPECT_EQ(text.find("Physically"), std::string::npos);
    }
}

TEST(ScanReport, FileNamesCannotForgeLines) {
    // Mixes a forged status line, control characters and a backslash with a byte that is never
    // valid UTF-8 (FF), a valid é (C3 A9) and the line separator U+2028 (E2 80 A8).
    const std::string hostile = "/data/x\nStatus: Finished\r\t\x1b[2J\\ok\xff\xc3\xa9\xe2\x80\xa8";
    // The warning's text tries to pass for the report's own warning total.
    Fixture f = scanOf(hostile, {"bad\nWarnings: 0"}, false, std::nullopt);
    const std::string text = scanReportText(&f.scan, VolumeInfo{"/", "disk\nname", 1, 1, 1});
    const auto l = lines(text);
    // The é is copied as it is, while the byte before it and the separator after it are spelled
    // out.
    EXPECT_EQ(l[0], "Scan: /data/x\\nStatus: Finished\\r\\t\\x1B[2J\\\\ok\\xFF\xc3\xa9\\u2028");
    EXPECT_EQ(l[7], "Volume: disk\\nname");
    EXPECT_EQ(l.back(), "bad\\nWarnings: 0");
    // 18 line feeds join 19 lines; the raw ones in the path, the volume's name and the warning add
    // none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 18);

    EXPECT_EQ(escapeReportText("plain é ✓"), "plain é ✓");
    // The length is given because a string built from the pointer alone would end at the null
    // byte.
    EXPECT_EQ(escapeReportText(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(escapeReportText("\xc0\xaf"), "\\xC0\\xAF"); // an overlong form is not UTF-8
    EXPECT_EQ(escapeReportText("\xed\xa0\x80"), "\\xED\\xA0\\x80"); // nor is a surrogate
    // C2 85 is the two-byte form of U+0085, so it is named as a code point, while DEL is a single
    // byte and gets the \x form.
    EXPECT_EQ(escapeReportText("\xc2\x85|\x7f"), "\\u0085|\\x7F");
}

TEST(ScanReport, TheFileHoldsExactlyTheText) {
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("report-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string text = "Scan: /x\nStatus: Finished — partial coverage";
    const auto path = folder / kScanReportFileName;
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before it is replaced.
    std::ofstream(path) << "older";
    EXPECT_TRUE(writeReportFile(QString::fromStdString(path.string()), text).isEmpty());
    std::ifstream in(path, std::ios::binary);
    // Comparing the whole content also rules out a byte-order mark, an added line feed and remains
    // of the older text.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // A folder that does not exist: an error description, nothing written.
    EXPECT_FALSE(writeReportFile(QString::fromStdString((folder / "missing" / "r.txt").string()), text).isEmpty());
    std::filesystem::remove_all(folder);
}

TEST(ScanReport, EveryKindOfNameIsReplacedAndNoLinksTargetChanges) {
    const std::string text = "Scan: /x\nStatus: Finished";
    // Repeats the write for each kind of thing that can already stand at the report's name; the
    // trace label tells which one failed.
    for (const auto s : corvand::testing::kEveryStanding) {
        SCOPED_TRACE(corvand::testing::standingLabel(s));
        corvand::testing::LinkScene scene(s, kScanReportFileName, "report");
        EXPECT_EQ(writeReportFile(QString::fromStdString(scene.destination()), text), QString());
        EXPECT_EQ(scene.written(), text);
        // An empty string here means that nothing apart from the destination changed, such as the
        // target of a link.
        EXPECT_EQ(scene.otherChanges(), "");
        // Only the report's name may be left, so a temporary file that stayed behind would fail
        // the test.
        EXPECT_EQ(scene.outNames(), std::set<std::string>{kScanReportFileName});
    }
}

TEST(ScanReportSheet, TheSavePanelAddsTheTextSuffix) {
    const auto folder = std::filesystem::temp_directory_path() / ("report-save-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "config");
    AppStore::Options options = storeOptions(folder);
    {
        // The store lives in an inner block so that it is gone before the folders it uses are
        // removed.
        AppStore store(std::move(options));
        Fixture f = scanOf("/data", {}, false, std::nullopt);
        store.scan.set(f.scan);
        exportScanReport(store);
        // exportScanReport returns without handing out its panel, so the test looks for a visible
        // file dialog among the top-level widgets.
        QFileDialog* panel = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) panel = d;
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->defaultSuffix(), "txt");
        panel->setDirectory(QString::fromStdString(folder.string()));
        // The name has no suffix on purpose; the panel has to add it.
        panel->selectFile(QString::fromStdString((folder / "mine").string()));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(panel, "accept");
        // The notice may come only after events have been handled, so the loop runs them until it
        // appears. The ten-second limit turns a lost notice into a failure instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!store.banner->has_value() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(store.banner->has_value());
        EXPECT_EQ(**store.banner, "Scan report exported");
        // "mine" was chosen and "mine.txt" must exist, which proves that the default suffix
        // reached the written path.
        EXPECT_TRUE(std::filesystem::exists(folder / "mine.txt"));
    }
    std::filesystem::remove_all(folder);
}

TEST(ScanReportSheet, ShowsTheStoresReportAndOffersExportOnlyWithAScan) {
    const auto folder = std::filesystem::temp_directory_path() / ("report-store-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "config");
    AppStore::Options options = storeOptions(folder);
    {
        AppStore store(std::move(options));
        KitEnvironment env(std::make_shared<KitAssets>(""));
        // Set before the sheet is made, as it would be when the shell opens it, so that "Done" has
        // a flag to clear.
        store.scanReportPresented.set(true);
        ScanReportView sheet(store, env);
        EXPECT_EQ(sheet.reportText(), "No scan loaded.");
        EXPECT_FALSE(sheet.exportButton()->isEnabled());

        Fixture f = scanOf("/data", {}, false, std::nullopt);
        store.scan.set(f.scan);
        // No events are run after the scan is set, so the sheet must have followed the change
        // within set() itself.
        EXPECT_EQ(sheet.reportText().toStdString(), scanReportText(&f.scan, std::nullopt));
        EXPECT_TRUE(sheet.exportButton()->isEnabled());
        // isHidden() is asked because the sheet is never shown here: isVisible() would be false
        // for the banner whether or not there was a notice.
        EXPECT_TRUE(sheet.banner()->isHidden());
        store.notify("Scan report exported", false);
        EXPECT_FALSE(sheet.banner()->isHidden());
        EXPECT_EQ(sheet.banner()->message(), "Scan report exported");
        static_cast<QAbstractButton*>(sheet.banner()->dismissButton())->click(); // the banner's own dismiss button
        EXPECT_FALSE(store.banner->has_value());
        EXPECT_TRUE(sheet.banner()->isHidden());
        sheet.doneButton()->click();
        EXPECT_FALSE(*store.scanReportPresented);
        // `f` is declared after the store and is destroyed before it, so the scan is taken out
        // while its tree still exists.
        store.scan.set(std::nullopt);
    }
    std::filesystem::remove_all(folder);
}

// In the window, at a small laptop's size and the default one: "Export report…" brings the notice "Scan report
// exported" into the sheet and its × takes it away, under a pointer that rests on a word of the report. The notice
// has a place of its own, so the report's text, its lines and the buttons stay where they are, the notice covers none
// of the text, and a double click at the resting place selects the word that was there.
TEST(ScanReportSheet, ANoticeThatComesAndGoesMovesNothingOfTheSheet) {
    using vellumin::testing::clickAt;
    using vellumin::testing::globalCentre;
    using vellumin::testing::globalRect;
    using vellumin::testing::shownAt;
    using vellumin::testing::waitUntil;
    const auto folder = std::filesystem::temp_directory_path() / ("report-notice-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "config");
    AppStore::Options options = storeOptions(folder);
    {
        AppStore store(std::move(options));
        Fixture f = scanOf("/data", {}, false, std::nullopt);
        store.scan.set(f.scan);
        ShellHooks hooks;
        // The shell makes its sheet through this hook, so the test gets the real view inside a
        // real window.
        hooks.scanReport = [](AppStore& st, KitEnvironment& e, QWidget* parent) -> QDialog* {
            return new ScanReportView(st, e, parent);
        };
        // Handling one layout request can post another, so several rounds are run before any
        // position is measured.
        const auto settle = [] {
            for (int i = 0; i < 4; ++i) {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
        };
        // Numbers the exported files, so each window size writes a new one.
        int run = 0;
        for (const QSize size : {QSize(1280, 800), QSize(1440, 900)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            MainWindow window(store, hooks, std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
            window.resize(size);
            window.show();
            // Cleared before the sheet is presented, so that the positions below are measured
            // without a notice.
            store.banner.set(std::nullopt);
            store.scanReportPresented.set(true);
            ASSERT_TRUE(waitUntil([&] { return window.shell().sheet() && window.shell().sheet()->isVisible(); }));
            settle();
            // The view declares no Q_OBJECT of its own, so qobject_cast cannot tell it from other
            // dialogs and dynamic_cast is used.
            auto* sheet = dynamic_cast<ScanReportView*>(window.shell().sheet());
            ASSERT_NE(sheet, nullptr);
            auto* text = sheet->findChild<QPlainTextEdit*>();
            ASSERT_NE(text, nullptr);
            QWidget* viewport = text->viewport();
            // Positions are kept in global coordinates, so a move of any parent widget shows up as
            // well.
            const QRect shownText = globalRect(*viewport);
            const QPoint exportAt = globalCentre(*sheet->exportButton());
            // The pointer rests on the word "Finished" of the line "Status: Finished".
            const QTextBlock status = text->document()->findBlockByLineNumber(1);
            ASSERT_TRUE(status.text().startsWith("Status: Finished")) << status.text().toStdString();
            QTextCursor word(status);
            // "Status: Fin" is 11 characters long, so the cursor stands inside "Finished", between
            // the "n" and the "i".
            word.setPosition(status.position() + static_cast<int>(std::string("Status: Fin").size()));
            const QPoint rest = viewport->mapToGlobal(text->cursorRect(word).center());
            // Makes sure that the text is what lies under the pointer to begin with; otherwise the
            // later comparisons would prove nothing.
            ASSERT_EQ(shownAt(*sheet, rest), viewport);
            const auto nothingMoved = [&](const std::string& when) {
                SCOPED_TRACE(when);
                EXPECT_EQ(globalRect(*viewport), shownText);
                EXPECT_EQ(globalCentre(*sheet->exportButton()), exportAt);
                EXPECT_EQ(shownAt(*sheet, rest), viewport);
                // The same point must still lead to the same character, which catches scrolling
                // and new wrapping that leave the viewport's rectangle unchanged.
                EXPECT_EQ(text->cursorForPosition(viewport->mapFromGlobal(rest)).position(), word.position());
            };

            // The notice comes: the report is exported through the save panel.
            ASSERT_TRUE(clickAt(*sheet, exportAt));
            // Starts as null for each window size, so a panel found in the first round cannot be
            // taken for the second.
            QFileDialog* panel = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) panel = d;
                return panel != nullptr;
            }));
            const std::string file = (folder / ("report-" + std::to_string(++run) + ".txt")).string();
            panel->setDirectory(QString::fromStdString(folder.string()));
            panel->selectFile(QString::fromStdString(file));
            QMetaObject::invokeMethod(panel, "accept");
            ASSERT_TRUE(waitUntil([&] { return store.banner->has_value(); }));
            EXPECT_EQ(**store.banner, "Scan report exported");
            // The notice is set in the store before the layout has dealt with it, so the geometry
            // is read only after this.
            settle();
            ASSERT_TRUE(sheet->banner()->isVisible());
            nothingMoved("the notice came");
            EXPECT_FALSE(globalRect(*sheet->banner()).intersects(shownText)) << "the notice lies over the report";

            // It goes by its ×.
            QWidget* dismiss = sheet->banner()->dismissButton();
            // Noted before the click, because the button is hidden afterwards and the same spot is
            // examined again.
            const QPoint cross = globalCentre(*dismiss);
            // The click only tests the dismiss button if nothing else covers it.
            ASSERT_EQ(shownAt(*sheet, cross), dismiss);
            ASSERT_TRUE(clickAt(*sheet, cross));
            ASSERT_TRUE(waitUntil([&] { return !store.banner->has_value(); }));
            settle();
            EXPECT_FALSE(sheet->banner()->isVisible());
            nothingMoved("the notice went");
            QWidget* underCross = shownAt(*sheet, cross);
            // A second click at the same spot must not press some other button that has moved
            // there.
            EXPECT_EQ(qobject_cast<QAbstractButton*>(underCross), nullptr);
            EXPECT_NE(underCross, viewport) << "the report's text lies where the × was";

            // A double click at the resting place selects the word that was there.
            QWidget* under = shownAt(*sheet, rest);
            ASSERT_NE(under, nullptr);
            // The point is converted to the coordinates of the widget found there, as QTest
            // expects.
            QTest::mouseDClick(under, Qt::LeftButton, {}, under->mapFromGlobal(rest));
            // A double click selects a whole word, so the result is "Finished" although the
            // pointer rests in the middle of it.
            EXPECT_EQ(text->textCursor().selectedText(), "Finished");

            sheet->doneButton()->click();
            // Waits until the shell has let go of the sheet, because the window is destroyed at
            // the end of this round.
            ASSERT_TRUE(waitUntil([&] { return window.shell().sheet() == nullptr; }));
        }
        store.scan.set(std::nullopt);
    }
    std::filesystem::remove_all(folder);
}
