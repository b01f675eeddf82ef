/*
 * Checks the scan screens' text helpers and widgets through their public methods. The widget tests
 * build a view over a store made by the fixture, change a store field or press a button, then read
 * back what the view shows. Views put off rebuilding their content, so flush() or a turn of the
 * event loop stands between such a change and the reading of rebuilt content. A test that starts a
 * scan waits for its end before returning. Where the drawn text itself matters, a recording paint
 * device collects the strings a widget paints.
 */
#include <QLocale>
#include <unicode/locid.h>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPaintEngine>
#include <QTest>

#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "scan/ScanTexts.h"
#include "scan/ScanViews.h"
#include "testing/EnglishLocale.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

// Texts with grouped numbers are checked in American English.
const bool kEnglish = useAmericanEnglish();

namespace {

// Each call makes a separate environment. The tests hold it in a local declared before the views
// that take it by reference; locals are destroyed in reverse order, so the views go first.
std::shared_ptr<KitEnvironment> environment() {
    return std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(""));
}

// The texts a widget draws, as its paint event hands them to the painter.
class TextRecordingEngine : public QPaintEngine {
public:
    // Claims every feature, so QPainter has no reason to emulate a missing one by turning text
    // into paths, which would go past drawTextItem.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // A false here would make QPainter::begin fail, and nothing would be recorded.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Adds one entry per text item. QPainter can split a string where the font changes, so a test
    // looking for a whole string as one entry relies on its being drawn in a single run.
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
    QStringList texts;
};

// A paint device with no pixels: it has a size and a resolution, which is what a painter needs to
// start, and passes all drawing to the recording engine.
class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    // Mutable because paintEngine() is const yet must return a pointer the painter can change the
    // engine through.
    mutable TextRecordingEngine engine;

protected:
    // These values must agree with each other: QPainter derives its scaling from them. At 96 dpi
    // and a pixel ratio of 1, widget coordinates reach the engine unscaled.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt expects the real ratio multiplied by this constant, so the bare constant means 1.0
        // and matches the case above.
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    QSize size_;
};

// render() runs the paint events at once, for a widget that was never shown too, and includes its
// child widgets. The list is returned by value because the device and its engine end with this
// call.
QStringList drawnTexts(QWidget& widget) {
    TextRecordingDevice device(widget.size());
    widget.render(&device);
    return device.engine.texts;
}

} // namespace

TEST(ScanTexts, ProgressLinesAndHeroFigures) {
    EXPECT_EQ(progressLines("Preparing home…").value, "Preparing home…");
    // Without a line break there is no path, and the result is a single space, not an empty
    // string. The progress view passes the same space on.
    EXPECT_EQ(progressLines("Preparing home…").path, " ");
    EXPECT_EQ(progressLines("12 files · 3 KB\n/home/a").value, "12 files · 3 KB");
    EXPECT_EQ(progressLines("12 files · 3 KB\n/home/a").path, "/home/a");

    // No volume at all: a dash stands for the figure, and the fraction is absent instead of 0, so
    // an unknown disk is not taken for an empty one.
    const auto none = startCardContent("T", "D", false, std::nullopt);
    EXPECT_EQ(none.value, "—");
    EXPECT_EQ(none.status, "Storage unavailable");
    EXPECT_FALSE(none.fraction.has_value());
    const auto some = startCardContent("T", "D", false, VolumeInfo{"/", "Computer", 500'000'000'000, 125'000'000'000,
                                                                    125'000'000'000});
    EXPECT_EQ(some.value, "125 GB");
    EXPECT_EQ(some.status, "available of 500 GB");
    // The fraction is the used share: (500 - 125) / 500 = 0.75, while the text beside it gives the
    // available 125 GB.
    EXPECT_DOUBLE_EQ(*some.fraction, 0.75);
    EXPECT_EQ(some.height, 400);

    // The note is about the gap between the two free figures. Here it is 5 - 5 = 0, so there is no
    // note; below it is 5 - 3 = 2 GB.
    EXPECT_FALSE(reclaimableNote(VolumeInfo{"/", "c", 10, 5, 5}).has_value());
    EXPECT_EQ(*reclaimableNote(VolumeInfo{"/", "c", 10'000'000'000, 5'000'000'000, 3'000'000'000}),
              "Available includes 2 GB the system can reclaim on demand.");
    EXPECT_EQ(usedPercent(0.734), "73");
    EXPECT_EQ(scanButtonLabel(ScanScope::fullMac), "Scan Computer");
    EXPECT_EQ(*scopeRoot(ScanScope::fullMac, "/home/u"), "/");
    EXPECT_EQ(*scopeRoot(ScanScope::home, "/home/u"), "/home/u");
    // A folder scope has no root of its own, so callers must handle the empty result before they
    // dereference it.
    EXPECT_FALSE(scopeRoot(ScanScope::folder, "/home/u").has_value());
}

TEST_F(StoreTest, TheStartCardScansTheChosenScopeAndWaitsWhileAScanRuns) {
    AppStore& s = makeStore();
    auto env = environment();
    ScanStartCard card(s, *env, "Map your disk.", "detail");
    EXPECT_EQ(card.scope(), ScanScope::fullMac);
    EXPECT_EQ(card.scanButton()->text(), "Scan Computer");
    // The label follows at once, without a flush: choosing a scope is the card's own state, not a
    // store change.
    card.setScope(ScanScope::home);
    EXPECT_EQ(card.scanButton()->text(), "Scan Home Folder");

    std::filesystem::create_directories(folder / "home");
    card.scanButton()->click();
    EXPECT_TRUE(*s.scanning);
    // The progress text carries the name of the folder being scanned, which shows that the click
    // took the home scope and not the initial whole-computer one.
    EXPECT_EQ(*s.scanProgress, "Preparing home…");
    card.flush();
    // Valid only after the flush above: the store is already scanning, but the button learns of it
    // when the card updates.
    EXPECT_FALSE(card.scanButton()->isEnabled());
    EXPECT_EQ(card.scope(), ScanScope::home); // the choice survives the rebuild
    ASSERT_TRUE(waitForScan());
    card.flush();
    EXPECT_TRUE(card.scanButton()->isEnabled());
}

TEST_F(StoreTest, ReturnOnTheStartCardScansTheChosenScope) {
    AppStore& s = makeStore();
    auto env = environment();
    std::filesystem::create_directories(folder / "home");
    ScanStartCard card(s, *env, "Map your disk.", "detail");
    card.resize(900, 500);
    card.show();
    card.activateWindow();
    // Qt delivers shortcuts to the active window, so the key press below would be lost if the
    // window had not become active yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
    // Two changes in a row: Return must act on the latest scope, not on one remembered from the
    // first change or from the card's construction.
    card.setScope(ScanScope::folder);
    card.setScope(ScanScope::home);
    QTest::keyClick(&card, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return *s.scanning; })); // a shortcut clicks after a moment
    EXPECT_EQ(*s.scanProgress, "Preparing home…");
    ASSERT_TRUE(waitForScan());
}

// The scope picker's segments are Tab stops: Space chooses the focused one, and Return there starts the scan of the
// chosen scope, as Return anywhere on the card does. A click chooses a segment without taking the keyboard focus.
TEST_F(StoreTest, ReturnOnAFocusedScopeSegmentScansTheChosenScope) {
    AppStore& s = makeStore();
    auto env = environment();
    std::filesystem::create_directories(folder / "home");
    ScanStartCard card(s, *env, "Map your disk.", "detail");
    card.resize(900, 500);
    card.show();
    card.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
    // These pointers are used to the end of the test, across several scope changes, so choosing a
    // scope must not replace the segments.
    QAbstractButton* folderChoice = card.choices()->choice(ScanScope::folder);
    QAbstractButton* home = card.choices()->choice(ScanScope::home);
    QTest::mouseClick(folderChoice, Qt::LeftButton);
    EXPECT_EQ(card.scope(), ScanScope::folder);
    EXPECT_FALSE(folderChoice->hasFocus());
    // Tabs on from wherever the focus is, or from the card when nothing has it. The limit of ten
    // presses turns a broken Tab chain into a failed assertion below instead of an endless loop.
    for (int press = 0; press < 10 && QApplication::focusWidget() != home; ++press)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &card, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), home);
    QTest::keyClick(home, Qt::Key_Space);
    EXPECT_EQ(card.scope(), ScanScope::home);
    // The segment keeps the focus here, so this shows that a focused button does not swallow
    // Return before the card's shortcut sees it.
    QTest::keyClick(home, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return *s.scanning; }));
    EXPECT_EQ(*s.scanProgress, "Preparing home…");
    ASSERT_TRUE(waitForScan());
}

TEST_F(StoreTest, RecentLocationsShowTheNewestFourAndThree) {
    AppStore& s = makeStore();
    auto env = environment();
    WelcomeView welcome(s, *env);
    ExploreScanSidebar sidebar(s, *env);
    EXPECT_TRUE(welcome.recentRows().empty());
    EXPECT_TRUE(sidebar.recentButtons().empty());
    EXPECT_TRUE(sidebar.diskName().isEmpty()); // no volumes listed

    std::vector<std::string> six;
    // Six is more than either list shows, so both limits, four and three, are put to the test.
    for (int i = 0; i < 6; ++i) {
        std::string name = "r";
        name += std::to_string(i); // appended, not prefixed: g++ 12 at -O3 misreads the latter (-Wrestrict)
        six.push_back(makeTree(name, 1, 1));
    }
    s.recents.set(six);
    volumeList = {VolumeInfo{"/", "Computer", 0, 0, 0}};
    relistVolumes();
    welcome.flush();
    sidebar.flush();
    ASSERT_EQ(welcome.recentRows().size(), 4u);
    ASSERT_EQ(sidebar.recentButtons().size(), 3u);
    // The rows keep the order of the recents list, whose front is the newest. The full path is
    // read from the tooltip.
    EXPECT_EQ(welcome.recentRows()[0]->toolTip().toStdString(), six[0]);
    EXPECT_EQ(sidebar.recentButtons()[2]->toolTip().toStdString(), six[2]);
    EXPECT_EQ(sidebar.diskName(), "Computer");
    EXPECT_EQ(sidebar.percentText(), "0"); // total 0: an empty ring

    welcome.recentRows()[1]->click();
    EXPECT_TRUE(*s.scanning);
    welcome.flush();
    sidebar.flush();
    EXPECT_TRUE(welcome.recentRows().empty()); // the progress takes the card's place
    ASSERT_TRUE(welcome.progressView());
    for (auto* b : sidebar.recentButtons()) EXPECT_FALSE(b->isEnabled());
    ASSERT_TRUE(waitForScan());
    // Scanning an entry moves it to the front: the list began with six[0], and the clicked row was
    // six[1].
    EXPECT_EQ(s.recents->front(), six[1]);
}

TEST_F(StoreTest, TheDiskCardCountsReservedSpaceNeitherUsedNorAvailable) {
    // 100 GB, 25 GB free of which 5 GB only for the superuser: df says 75 GB used, 20 GB available, 79%.
    volumeList = {VolumeInfo{"/", "Computer", 100'000'000'000, 20'000'000'000, 20'000'000'000, 5'000'000'000}};
    AppStore& s = makeStore();
    auto env = environment();
    ExploreScanSidebar sidebar(s, *env);
    sidebar.flush();
    // Gathers the card's rows by their label, so the test does not depend on their order. A
    // missing row reads as an empty string and fails its comparison.
    std::map<QString, QString> figures;
    for (const QWidget* widget : sidebar.findChildren<QWidget*>())
        if (const auto* row = dynamic_cast<const MetricRow*>(widget)) figures[row->nameText()->text()] = row->valueText()->text();
    EXPECT_EQ(figures["Total"], "100 GB");
    EXPECT_EQ(figures["Used"], "75 GB");
    EXPECT_EQ(figures["Available"], "20 GB");
    EXPECT_EQ(sidebar.percentText(), "79");

    const auto hero = startCardContent("T", "D", false, s.startupVolume());
    EXPECT_EQ(hero.value, "20 GB");
    // The start card must use the same whole as the sidebar, 95 GB and not 100, or the two screens
    // would show different shares for one disk.
    EXPECT_NEAR(*hero.fraction, 0.75 / 0.95, 1e-12);
}

// The volume holding the scan stops answering: the card names it and says its capacity is unknown, instead of
// showing the computer's figures for it.
TEST_F(StoreTest, TheDiskCardOfAVolumeThatStoppedAnsweringSaysItsCapacityIsUnknown) {
    const VolumeInfo computer{"/", "Computer", 100'000'000'000, 20'000'000'000, 20'000'000'000};
    volumeList = {computer, VolumeInfo{folder.string(), "Stick", 8'000'000'000, 1'000'000'000, 1'000'000'000}};
    AppStore& s = makeStore();
    auto env = environment();
    ExploreScanSidebar sidebar(s, *env);
    s.scanRoot(makeTree("photos"));
    ASSERT_TRUE(waitForScan());
    sidebar.flush();
    // Both volumes contain the scanned folder, since "/" contains everything; the one with the
    // longer, closer path is chosen.
    EXPECT_EQ(sidebar.diskName(), "Stick");
    ASSERT_TRUE(volumesSettled()); // the listing the scan's end asked for reads the list on the store's worker
    volumeList = {computer, VolumeInfo{.path = folder.string(), .name = "Stick", .available = false,
                                       .note = corvand::kNotAnswering}};
    relistVolumes();
    sidebar.flush();
    EXPECT_EQ(sidebar.diskName(), "Stick");
    EXPECT_EQ(sidebar.noteText(), "Capacity unknown: this volume is not responding.");
    // Widgets given to deleteLater() remain children until this event is handled, so without it
    // the search below would still find the old card's rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the card built before goes
    for (const QWidget* widget : sidebar.findChildren<QWidget*>())
        EXPECT_EQ(dynamic_cast<const MetricRow*>(widget), nullptr) << "no figures for a volume that did not answer";
}

// The live monitor lists the volumes every 2 s and their free space moves a little each time; the disk cards are built
// again only when what they show of the volume changes.
TEST_F(StoreTest, DiskCardsRebuildOnlyWhenTheirFiguresChangeOnScreen) {
    const VolumeInfo disk{"/", "Computer", 100'000'000'000, 20'000'000'000, 20'000'000'000};
    volumeList = {disk};
    AppStore& s = makeStore();
    auto env = environment();
    ExploreScanSidebar sidebar(s, *env);
    ScanStartCard card(s, *env, "T", "D", false);
    sidebar.flush();
    card.flush();
    struct Case {
        const char* name;
        int64_t free;
        std::string otherVolume;
        bool rebuilt;
    };
    // Taking 4096 bytes from 20 GB leaves 19,999,995,904, which still reads as 20 GB, so nothing
    // is rebuilt. At 19 GB the text changes. The second case adds a volume neither card shows.
    const Case cases[] = {
        {"a few kilobytes less", 20'000'000'000 - 4096, "", false},
        {"another volume's figures", 20'000'000'000 - 4096, "/media/ann/USB", false},
        {"a gigabyte less", 19'000'000'000, "", true},
    };
    for (const Case& c : cases) {
        // A rebuild puts a new content widget in place, so comparing the pointers before and after
        // tells whether one happened.
        QWidget* sidebarContent = sidebar.content();
        QWidget* cardContent = card.content();
        VolumeInfo changed = disk;
        changed.free = changed.physicalFree = c.free;
        std::vector<VolumeInfo> list = {changed};
        if (!c.otherVolume.empty()) list.push_back(VolumeInfo{c.otherVolume, "USB", 1000, 500, 500});
        s.volumes.set(list);
        // Lets the event loop run, so that a rebuild happens, or stays out, by the views' own
        // scheduling; a flush() would not show that.
        spin(std::chrono::milliseconds(20));
        EXPECT_EQ(sidebar.content() != sidebarContent, c.rebuilt) << c.name;
        EXPECT_EQ(card.content() != cardContent, c.rebuilt) << c.name;
    }
    EXPECT_EQ(volumeAsShown(disk), volumeAsShown(VolumeInfo{"/", "Computer", 100'000'000'000, 20'000'000'100, 20'000'000'100}));
    // Total and available are equal here, but the second free figure drops to 10 bytes. That
    // brings up the reclaimable note, so the volume counts as changed on screen.
    EXPECT_NE(volumeAsShown(disk), volumeAsShown(VolumeInfo{"/", "Computer", 100'000'000'000, 20'000'000'000, 10}));
    EXPECT_NE(volumeAsShown(disk), volumeAsShown(std::nullopt));
}

TEST_F(StoreTest, TheProgressViewShowsTheFigureAndThePathAndStops) {
    AppStore& s = makeStore();
    auto env = environment();
    s.scanProgress.set("Preparing x…");
    ScanProgressView view(s, *env);
    EXPECT_EQ(view.pathLine(), " ");
    s.scanProgress.set("1,234 files · 5 MB\n/x/y");
    EXPECT_EQ(view.pathLine(), "/x/y");
    // Taken before the click, so the check looks at the very control the button had to cancel,
    // whatever the store does with its field afterwards.
    auto control = s.scanControl;
    view.stopButton()->click();
    EXPECT_TRUE(control->cancelled());
}

TEST_F(StoreTest, ScanLocationChoicesHighlightExactlyTheChosenValue) {
    AppStore& s = makeStore();
    auto env = environment();
    std::vector<ScanScope> told;
    ScanLocationChoices choices(*env, ScanScope::fullMac, [&](ScanScope scope) { told.push_back(scope); });
    // Collects every checked segment instead of the first, so two highlighted at once would show
    // up as an extra entry.
    auto checked = [&] {
        std::vector<ScanScope> out;
        for (ScanScope scope : kAllScanScopes)
            if (choices.choice(scope)->isChecked()) out.push_back(scope);
        return out;
    };
    EXPECT_EQ(checked(), std::vector<ScanScope>{ScanScope::fullMac});
    EXPECT_EQ(choices.choice(ScanScope::fullMac)->accessibleName(), "Computer");

    choices.choice(ScanScope::folder)->click(); // only selects: no panel, no scan
    EXPECT_EQ(choices.scope(), ScanScope::folder);
    EXPECT_EQ(checked(), std::vector<ScanScope>{ScanScope::folder});
    EXPECT_FALSE(*s.scanning);
    EXPECT_FALSE(*s.nativeDialogOpen);

    choices.choice(ScanScope::folder)->click(); // the chosen one again: the same value once more
    EXPECT_EQ(checked(), std::vector<ScanScope>{ScanScope::folder});
    choices.setScope(ScanScope::home); // from outside: shown, not told
    EXPECT_EQ(checked(), std::vector<ScanScope>{ScanScope::home});
    EXPECT_EQ(told, (std::vector<ScanScope>{ScanScope::folder, ScanScope::folder}));
}

TEST(ScanLocationChoices, LookTheSameInBothPalettes) {
    KitEnvironment env(KitAssets::forApplication());
    ScanLocationChoices choices(env, ScanScope::home, {});
    choices.resize(choices.sizeHint());
    const QImage standard = choices.grab().toImage();
    env.setHighContrast(true);
    // The same widget is grabbed twice at one size, so the palette is the one thing that differs;
    // equal images mean that the control draws nothing that depends on it.
    const QImage contrast = choices.grab().toImage();
    EXPECT_EQ(standard, contrast);
    // Two empty images would be equal as well. A minimum width of more than 72 rules out a control
    // that has collapsed.
    EXPECT_GT(choices.sizeHint().width(), 3 * 2 * 12);
}

// A name holding "&" or a line break shows as it does everywhere else (the title, the lists): the "&" as itself, never
// a shortcut mark, and the line break as "\n" on one line, in the welcome card and the sidebar
// alike.
TEST_F(StoreTest, RecentLocationsShowNamesTheWayEveryScreenDoes) {
    AppStore& s = makeStore();
    auto env = environment();
    // Besides "&", the name holds "%41", which would turn into "A" if the path were ever treated
    // as an encoded URL.
    const std::string amp = (folder / "sp ace&amp%41").string();
    const std::string newline = (folder / "two\nlines").string();
    std::filesystem::create_directories(amp);
    std::filesystem::create_directories(newline);
    s.recents.set({amp, newline});
    WelcomeView welcome(s, *env);
    ExploreScanSidebar sidebar(s, *env);
    welcome.resize(1000, 700);
    sidebar.resize(260, 700);
    welcome.flush();
    sidebar.flush();
    ASSERT_EQ(welcome.recentRows().size(), 2u);
    ASSERT_EQ(sidebar.recentButtons().size(), 2u);
    for (QAbstractButton* row : {welcome.recentRows()[0], welcome.recentRows()[1], sidebar.recentButtons()[0],
                                 sidebar.recentButtons()[1]}) {
        // Wide enough for the whole name, since a shortened one would not match the texts looked
        // for below.
        row->resize(900, row->height());
        for (const QString& text : drawnTexts(*row)) EXPECT_FALSE(text.contains('\n')) << text.toStdString();
        EXPECT_FALSE(row->toolTip().contains('\n')) << row->toolTip().toStdString();
    }
    const QStringList first = drawnTexts(*welcome.recentRows()[0]);
    EXPECT_TRUE(first.contains("sp ace&amp%41")) << first.join('|').toStdString();
    const QStringList second = drawnTexts(*welcome.recentRows()[1]);
    // The drawn text has a backslash and an "n", two characters, where the folder's name has one
    // line feed.
    EXPECT_TRUE(second.contains("two\\nlines")) << second.join('|').toStdString();
    EXPECT_TRUE(drawnTexts(*sidebar.recentButtons()[1]).contains("two\\nlines"));

    // Choosing one still scans the folder by its bytes.
    welcome.recentRows()[1]->click();
    ASSERT_TRUE(waitForScan());
    // The path still holds the real line feed: the escaped form is for display and must not reach
    // the scan.
    EXPECT_EQ((*s.scan)->root->path(), newline);
}
