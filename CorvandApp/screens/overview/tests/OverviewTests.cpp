/*
 * Checks the overview at two levels. The plain tests build OverviewFacts by hand and compare the
 * texts and button states derived from them, with no store or widget involved. The fixture tests
 * make a store, read the facts back from it with overviewFacts or put an OverviewScreen on top,
 * and then drive either side: they set store fields or click widgets. After a change that adds,
 * removes or enables parts of the screen they call flush() and ask the screen for the part again,
 * because a part can be null in one state and present in the next.
 */
#include <QLocale>
#include <unicode/locid.h>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "clean/JunkView.h"
#include "kit/Buttons.h"
#include "kit/FeatureHero.h"
#include "kit/WorkProgress.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/SculptedTile.h"
#include "kit/SymbolTable.h"
#include "overview/OverviewScreen.h"
#include "overview/OverviewTexts.h"
#include "scan/ScanTexts.h"
#include "testing/EnglishLocale.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

// Texts with grouped numbers are checked in American English.
const bool kEnglish = useAmericanEnglish();

namespace {

// The total and the groups are stored as given and not reconciled, so a case may pass groups that
// add up to more than the total.
OverviewFacts::Junk junk(int64_t bytes, int64_t items, std::vector<std::pair<std::string, int64_t>> groups) {
    return OverviewFacts::Junk{bytes, items, std::move(groups)};
}

// Whether a text or a button of `w` reads `text` (widgets of an earlier build are deleted first).
bool shows(QWidget& w, const QString& text) {
    // A widget handed to deleteLater() stays a child of its parent until this event is delivered,
    // and a test body does not return to the event loop by itself. Without this line a leftover
    // button could still match and the checks that a text is gone would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* child : w.findChildren<QWidget*>()) {
        // The match is exact and does not ask for visibility, so a hidden text counts as shown.
        if (auto* t = dynamic_cast<KitText*>(child); t && t->text() == text) return true;
        if (auto* b = qobject_cast<QAbstractButton*>(child); b && b->text() == text) return true;
    }
    return false;
}

} // namespace

// Every row runs through all the derivation functions, so a change made for one state also shows
// where it alters another.
TEST(OverviewTexts, StoreStatesAgainstHeadlinesButtonsAndCards) {
    struct Case {
        const char* what;
        OverviewFacts facts;
        const char* title;
        bool helper;
        const char* scanLabel;
        bool scanEnabled;
        std::optional<const char*> clean; // title; none: no Clean button
        // Compared only when a Clean button is both expected and present; rows without one carry
        // false as a filler.
        bool cleanEnabled;
        bool resultRow;
        const char* junkValue;
        const char* junkDetail;
        const char* startupValue;
        const char* startupDetail;
    };
    // The states are copied from one another, so each differs from its source only by the lines
    // that follow the copy.
    OverviewFacts fresh;
    fresh.smartScanAvailable = true;
    OverviewFacts busy = fresh;
    busy.junkBusy = true;
    // A report from an earlier scan exists while the new one runs. The title must follow the scan
    // and the result row must stay away, yet the label is already "Scan Again" and the card keeps
    // its 10 B.
    busy.junk = junk(10, 1, {{"Caches", 10}});
    OverviewFacts found = fresh;
    // Caches and Trash tie at 2,000,000 and Logs, though first, is smaller. The expected text says
    // "mostly caches", so the tie goes to the group listed earlier of the two.
    found.junk = junk(3'000'000, 3000, {{"Logs", 1'000'000}, {"Caches", 2'000'000}, {"Trash", 2'000'000}});
    found.selectedJunkItems = 1200;
    found.selectedJunkBytes = 1'500'000;
    OverviewFacts cleaning = found;
    // The numbers stay those of the found state: the Clean button keeps its title and place and is
    // only disabled, together with the scan button.
    cleaning.junkCleaning = true;
    OverviewFacts startupOnly = fresh;
    // A startup result alone, without a junk report, is enough for the result headline and row.
    // With one broken item the detail is singular; the empty case below has two and covers the
    // plural.
    startupOnly.startup = OverviewFacts::Startup{4, 1};
    OverviewFacts empty = fresh;
    // A report of zero bytes is not the same as no report: the card reads "0 B" and "Nothing to
    // clean." where a missing report gives "—" and "Not checked".
    empty.junk = junk(0, 0, {});
    empty.startup = OverviewFacts::Startup{0, 2};
    OverviewFacts nothingSelected = found;
    // Only the bytes go to zero while 1,200 items stay selected, which pins down that the Clean
    // button depends on the selected bytes and not on the item count.
    nothingSelected.selectedJunkBytes = 0;
    OverviewFacts unavailable; // this build: no Smart Scan yet

    const Case cases[] = {
        {"fresh", fresh, "Make room for\nwhat’s next.", true, "Smart Scan", true, std::nullopt, false, false, "—",
         "Not checked", "—", "Checking…"},
        {"busy", busy, "Checking your computer.", false, "Scan Again", false, std::nullopt, false, false, "10 B",
         "0 B selected, mostly caches.", "—", "Checking…"},
        {"found", found, "Here’s what\nwe found.", true, "Scan Again", true, "Clean 1.5 MB", true, true, "3 MB",
         "1.5 MB selected, mostly caches.", "—", "Checking…"},
        {"cleaning", cleaning, "Here’s what\nwe found.", true, "Scan Again", false, "Clean 1.5 MB", false, true, "3 MB",
         "1.5 MB selected, mostly caches.", "—", "Checking…"},
        {"startup only", startupOnly, "Here’s what\nwe found.", true, "Scan Again", true, std::nullopt, false, true, "—",
         "Not checked", "4", "1 broken item is left over from removed apps."},
        {"empty report", empty, "Here’s what\nwe found.", true, "Scan Again", true, std::nullopt, false, true, "0 B",
         "Nothing to clean.", "0", "2 broken items are left over from removed apps."},
        {"zero selected", nothingSelected, "Here’s what\nwe found.", true, "Scan Again", true, std::nullopt, false, true,
         "3 MB", "0 B selected, mostly caches.", "—", "Checking…"},
        {"this build", unavailable, "Make room for\nwhat’s next.", true, "Smart Scan", false, std::nullopt, false, false,
         "—", "Not checked", "—", "Checking…"},
    };
    for (const auto& c : cases) {
        const HeroTexts hero = overviewHero(c.facts);
        EXPECT_EQ(hero.title, c.title) << c.what;
        EXPECT_EQ(hero.helper.has_value(), c.helper) << c.what;
        EXPECT_EQ(smartScanLabel(c.facts), c.scanLabel) << c.what;
        EXPECT_EQ(smartScanEnabled(c.facts), c.scanEnabled) << c.what;
        const auto clean = cleanButton(c.facts);
        EXPECT_EQ(clean.has_value(), c.clean.has_value()) << c.what;
        // The expectation above reports a mismatch but does not stop the test, so both sides are
        // tested before either is dereferenced.
        if (clean && c.clean) {
            EXPECT_EQ(clean->title, *c.clean) << c.what;
            EXPECT_EQ(clean->enabled, c.cleanEnabled) << c.what;
        }
        EXPECT_EQ(resultRowVisible(c.facts), c.resultRow) << c.what;
        EXPECT_EQ(junkCard(c.facts).value, c.junkValue) << c.what;
        EXPECT_EQ(junkCard(c.facts).detail, c.junkDetail) << c.what;
        EXPECT_EQ(startupCard(c.facts).value, c.startupValue) << c.what;
        EXPECT_EQ(startupCard(c.facts).detail, c.startupDetail) << c.what;
    }
    EXPECT_EQ(cleanButton(found)->tooltip, "Clean the 1,200 items selected of 3,000 items found");
    OverviewFacts one = found;
    // Both counts become 1 to reach the singular wording on each side of the tooltip.
    one.junk->items = 1;
    one.selectedJunkItems = 1;
    EXPECT_EQ(cleanButton(one)->tooltip, "Clean the 1 item selected of 1 item found");
}

// One facts object is filled step by step, so every check also depends on the lines before it and
// the blocks cannot be reordered freely.
TEST(OverviewTexts, ProtectionAndTaskCards) {
    OverviewFacts f;
    EXPECT_EQ(protectionCard(f).value, "Not checked");
    EXPECT_EQ(protectionCard(f).button, "Check Now");
    EXPECT_TRUE(protectionStartsCheck(f));
    // A guard value made of zeros still offers "Check Now", just as no guard value does.
    f.guard = OverviewFacts::Guard{0, 0, 0};
    EXPECT_EQ(protectionCard(f).button, "Check Now");
    f.guard = OverviewFacts::Guard{12345, 0, 1'700'000'000};
    EXPECT_EQ(protectionCard(f).value, "No threats");
    // Only the beginning is compared, which fixes the grouped count and leaves the rest of the
    // sentence open.
    EXPECT_TRUE(protectionCard(f).detail.startsWith("12,345 files checked "));
    EXPECT_EQ(protectionCard(f).button, "Review");
    EXPECT_FALSE(protectionStartsCheck(f));
    f.guard->matches = 3;
    EXPECT_EQ(protectionCard(f).value, "3 to review");

    EXPECT_EQ(spaceMapDetail(f), "See every folder by size and find what’s taking room.");
    f.scan = std::make_pair(std::string("home"), int64_t{2'000'000});
    EXPECT_EQ(spaceMapDetail(f), "home: 2 MB mapped.");
    EXPECT_EQ(duplicatesDetail(f), "Find files you have more than once and keep the original.");
    // With no groups in either case, this flag alone separates "not searched yet" from "searched
    // and found nothing".
    f.duplicateSearched = true;
    EXPECT_EQ(duplicatesDetail(f), "No duplicates found in your last check.");
    f.duplicateGroups = 2;
    // The text is built from the extra bytes, 5000 giving "5 KB"; the two groups are not mentioned
    // in it.
    f.duplicateExtraBytes = 5000;
    EXPECT_EQ(duplicatesDetail(f), "5 KB in extra copies.");
    EXPECT_EQ(appsDetail(f), "Uninstall apps completely, including the files they leave behind.");
    f.inventory = OverviewFacts::Inventory{1, 3000};
    EXPECT_EQ(appsDetail(f), "1 app using 3 KB.");
}

TEST_F(StoreTest, TheAppsCardCountsWhatTheUserInstalled) {
    AppStore& s = makeStore();
    corvand::AppInventory inventory;
    // Each app gets one support entry, so its total is its own bytes plus that entry, for example
    // 1000 + 500 = 1500.
    auto app = [](int64_t bytes, bool system, int64_t support) {
        corvand::InstalledApplication a;
        a.bytes = bytes;
        a.system = system;
        a.support = {{"/s", support, "Cache", corvand::kExactIdentifier, true}};
        return a;
    };
    // The system app's 900,000 bytes must not be counted. The last app adds 2000 to INT64_MAX,
    // which would overflow a plain signed sum.
    inventory.apps = {app(1000, false, 500), app(900'000, true, 0), app(2000, false, INT64_MAX)};
    s.inventory.set(inventory);
    const OverviewFacts f = overviewFacts(s);
    ASSERT_TRUE(f.inventory.has_value());
    EXPECT_EQ(f.inventory->userApps, 2); // the system's own are left out
    EXPECT_EQ(f.inventory->bytes, INT64_MAX); // the sum saturates
    // Without the huge app one user app of 1500 bytes remains, which gives "1.5 KB" and the
    // singular "1 app".
    inventory.apps.pop_back();
    s.inventory.set(inventory);
    EXPECT_EQ(appsDetail(overviewFacts(s)), "1 app using 1.5 KB.");
}

TEST_F(StoreTest, TheScreenFollowsTheStoreAndItsCardsNavigate) {
    // Sizes are shown in decimal units, so 125,000,000,000 bytes free of 500,000,000,000 read as
    // 125 GB and 500 GB.
    volumeList = {VolumeInfo{"/", "Computer", 500'000'000'000, 125'000'000'000, 125'000'000'000}};
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    OverviewScreen screen(s, env);
    EXPECT_EQ(screen.hero()->content().value, "125 GB");
    EXPECT_EQ(screen.hero()->content().status, "available of 500 GB");
    EXPECT_EQ(screen.hero()->content().title, withLineBreaks("Make room for\nwhat’s next."));
    EXPECT_TRUE(screen.smartScanButton()->isEnabled());
    EXPECT_EQ(screen.resultRow(), nullptr);
    s.junkCleaning.set(true); // while junk is cleaned the button waits
    screen.flush();
    EXPECT_FALSE(screen.smartScanButton()->isEnabled());
    s.junkCleaning.set(false);
    screen.flush();
    EXPECT_TRUE(screen.smartScanButton()->isEnabled());
    // The cards are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(screen.taskCards().size(), 3u);

    volumeList.clear();
    // Emptying the list is followed by a relisting before the screen is checked; the hero must
    // then drop the old figure for a dash instead of keeping it or showing zero.
    relistVolumes();
    screen.flush();
    EXPECT_EQ(screen.hero()->content().value, "—");
    EXPECT_EQ(screen.hero()->content().status, "Storage unavailable");

    // The two clicks lead to different workspaces, so the second check cannot pass on the result
    // of the first.
    screen.taskCards()[1]->click();
    EXPECT_EQ(s.workspace(), Workspace::duplicates);
    screen.taskCards()[0]->click();
    EXPECT_EQ(s.workspace(), Workspace::explore);
}

TEST_F(StoreTest, SmartScanFindsTheJunkAndFillsItsCard) {
    std::filesystem::create_directories(folder / "home/.cache/org.some.app");
    // A real file in the fixture's home, so this test runs the scan itself instead of placing a
    // report in the store.
    std::ofstream(folder / "home/.cache/org.some.app/blob") << std::string(50'000, 'j');
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    OverviewScreen screen(s, env);
    screen.smartScanButton()->click();
    // Not being busy is also true before a scan starts, so the wait asks for the report as well.
    // The assertion protects the later reads of the report and its first group.
    ASSERT_TRUE(waitUntil([&] { return !*s.junkBusy && s.junk->has_value(); }));
    screen.flush();
    ASSERT_NE(screen.resultRow(), nullptr);
    EXPECT_EQ(smartScanLabel(overviewFacts(s)), "Scan Again");
    EXPECT_EQ(overviewFacts(s).junk->groups.front().first, "App caches");
    // Nothing is ticked by the test, so the scan itself must have selected the file. The lower
    // bound also accepts a size counted in whole disk blocks.
    EXPECT_GE(overviewFacts(s).selectedJunkBytes, 50'000);
}

// While a junk scan runs the hero's action area is the scan's progress card alone: no Scan or Clean button, no helper
// line, no result row even with an older report; the card follows the store and its Stop brings the buttons back.
TEST_F(StoreTest, WhileTheJunkScanRunsTheHeroShowsItsProgress) {
    volumeList = {VolumeInfo{"/", "Computer", 500'000'000'000, 125'000'000'000, 125'000'000'000}};
    AppStore& s = makeStore();
    corvand::JunkItem item;
    item.path = (folder / "home/.cache/org.some.app").string();
    item.name = "org.some.app";
    item.bytes = 40'000;
    item.allocated = 40'000;
    item.category = "user-caches";
    item.selectedByDefault = true;
    // The report is made by merging one item into an empty one, so the screen has an older result
    // without any scan having run.
    s.junk.set(corvand::JunkReport{}.merging({item}));
    // The selection is a store field of its own, keyed by path. With the item's 40,000 bytes it
    // leads to "Clean 40 KB".
    s.junkSelection.set({item.path});
    KitEnvironment env(std::make_shared<KitAssets>(""));
    OverviewScreen screen(s, env);
    // These checks establish that the buttons and the row were there first, so their absence later
    // is due to the scan.
    ASSERT_NE(screen.smartScanButton(), nullptr);
    ASSERT_NE(screen.resultRow(), nullptr);
    EXPECT_EQ(screen.junkProgress(), nullptr);
    EXPECT_TRUE(shows(screen, "Clean 40 KB"));

    // Only the flag is set and no scan is started, which keeps the progress entirely in the test's
    // hands.
    s.junkBusy.set(true);
    screen.flush();
    EXPECT_EQ(screen.smartScanButton(), nullptr);
    EXPECT_EQ(screen.resultRow(), nullptr);
    EXPECT_FALSE(shows(screen, "Clean 40 KB"));
    EXPECT_EQ(screen.hero()->content().title, "Checking your computer.");
    EXPECT_FALSE(screen.hero()->content().helper.has_value());
    EXPECT_EQ(screen.hero()->content().value, "125 GB"); // the storage summary stays
    JunkProgressView* progress = screen.junkProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(screen.hero()->isAncestorOf(progress));
    EXPECT_TRUE(shows(screen, "Finding locations to check…"));

    // There is no flush here and the same progress view is used afterwards: the card updates in
    // place. The fraction is 7 / 2,000 = 0.0035.
    s.junkProgress.set({7, 2'000, 3'000'000, "Editor"});
    EXPECT_TRUE(shows(screen, "Checked 7 of 2,000 locations"));
    ASSERT_TRUE(progress->card()->bar()->fraction().has_value());
    EXPECT_DOUBLE_EQ(*progress->card()->bar()->fraction(), 7.0 / 2'000.0);

    // Held before the click, so that its cancelled state can be read whatever the store does with
    // its own field on Stop.
    const corvand::ScanControlPtr control = s.junkControl;
    ASSERT_NE(progress->card()->stopButton(), nullptr);
    progress->card()->stopButton()->click();
    EXPECT_TRUE(control->cancelled());
    EXPECT_FALSE(*s.junkBusy);
    screen.flush();
    EXPECT_EQ(screen.junkProgress(), nullptr);
    ASSERT_NE(screen.smartScanButton(), nullptr);
    EXPECT_TRUE(screen.smartScanButton()->isEnabled());
    EXPECT_NE(screen.resultRow(), nullptr);
}

TEST_F(StoreTest, EachTaskCardShowsItsOwnWorkspaceIcon) {
    // An icon set of plain shapes, each in another place, under the names the symbol table maps the symbols to.
    QTemporaryDir assets;
    ASSERT_TRUE(assets.isValid());
    ASSERT_TRUE(QDir(assets.path()).mkpath("icons"));
    // "sparkles" gets a drawing too but belongs to no card, so a card that drew it would fail the
    // comparison.
    const std::vector<std::string_view> symbols = {"sparkles", symbol(Workspace::explore),
                                                   symbol(Workspace::duplicates), symbol(Workspace::applications)};
    for (size_t i = 0; i < symbols.size(); ++i) {
        const auto icon = iconForSymbol(symbols[i]);
        ASSERT_TRUE(icon.has_value()) << symbols[i];
        QFile file(QDir(assets.path()).filePath(QString("icons/%1.svg").arg(QString::fromUtf8(icon->data(), icon->size()))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The squares run along a diagonal without overlapping: i = 0 is at (0, 18), 1 at (6, 12),
        // 2 at (12, 6) and 3 at (18, 0), all inside the 24 by 24 box. The file is closed when
        // `file` leaves the loop body, before the assets are read.
        file.write(QString("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                           "<rect x=\"%1\" y=\"%2\" width=\"6\" height=\"6\" fill=\"black\"/></svg>")
                       .arg(i * 6)
                       .arg(24 - 6 - i * 6)
                       .toUtf8());
    }
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(assets.path()));
    OverviewScreen screen(s, env);
    const std::vector<Workspace> destinations = {Workspace::explore, Workspace::duplicates, Workspace::applications};
    ASSERT_EQ(screen.taskCards().size(), destinations.size());
    std::vector<QImage> drawn;
    for (size_t i = 0; i < destinations.size(); ++i) {
        auto* art = screen.taskCards()[i]->findChild<Artwork*>();
        ASSERT_NE(art, nullptr);
        // The reference is drawn by the same class in the same environment, so the two images
        // differ only if the card uses another symbol or size.
        Artwork expected(env, "", 96, QString::fromUtf8(symbol(destinations[i]).data()));
        drawn.push_back(art->grab().toImage());
        EXPECT_EQ(drawn.back(), expected.grab().toImage()) << symbol(destinations[i]);
    }
    // If every symbol fell back to one picture, the comparisons above would still agree; these
    // make sure the three icons really differ.
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_NE(drawn[1], drawn[2]);
    EXPECT_NE(drawn[0], drawn[2]);
}
