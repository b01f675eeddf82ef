// The Guard workspace's texts in every state, and the screen over a store.

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "guard/GuardTexts.h"
#include "guard/GuardWorkspace.h"
#include "kit/Buttons.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "testing/EnglishLocale.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace vellumin::guard;

// Initialised at namespace scope so that the call happens before the tests run. Expected texts
// such as "12,345 files checked" depend on English digit grouping.
const bool kEnglish = useAmericanEnglish();

namespace {

// The matches get the paths /opt/x0, /opt/x1 and so on, each with the single signature "R" and an
// empty stamp. No files are created for them, so a test that needs real ones adds its own matches.
corvand::GuardReport reportWith(int64_t checked, size_t matches, bool cancelled = false, bool limited = false) {
    corvand::GuardReport report;
    report.checked = checked;
    report.cancelled = cancelled;
    report.limited = limited;
    for (size_t i = 0; i < matches; ++i) report.matches.push_back({"/opt/x" + std::to_string(i), {"R"}, {}, 1});
    return report;
}

} // namespace

TEST(GuardTexts, VerdictStatusAndMessages) {
    const std::string error = "The signature rules are not available on this computer.";
    // Two large numbers show the different formats: the verdict writes the match count without
    // grouping ("1234 found"), the status groups the checked files ("12,345 files checked").
    const auto many = reportWith(12'345, 1'234);
    const auto none = reportWith(0, 0);
    const auto clean = reportWith(40, 0);
    const auto stopped = reportWith(5, 2, true);
    // Stopped and limited at once, to show below which of the two coverage messages wins.
    const auto both = reportWith(5, 0, true, true);
    const auto limited = reportWith(50'000, 0, false, true);
    // The states hold pointers to the reports and the error above, so those must stay alive as
    // long as this table. The "busy" and "error" rows carry a finished report on purpose: a
    // running check overrides it in verdict and status, while an error replaces the verdict only
    // and leaves the status to the report.
    struct Case {
        const char* what;
        GuardState state;
        const char* verdict;
        const char* status;
        const char* button;
    } cases[] = {
        {"idle", {false, nullptr, nullptr, nullptr}, "Ready", "to check your computer", "Check Now"},
        {"busy", {true, &clean, nullptr, nullptr}, "Checking", "against the signature rules", "Stop Check"},
        {"many", {false, &many, nullptr, nullptr}, "1234 found", "12,345 files checked", "Check Again"},
        {"no files", {false, &none, nullptr, nullptr}, "No files", "0 files checked", "Check Again"},
        {"clean", {false, &clean, nullptr, nullptr}, "No matches", "40 files checked", "Check Again"},
        {"stopped", {false, &stopped, nullptr, nullptr}, "2 found", "partial check · review coverage", "Check Again"},
        {"limited", {false, &limited, nullptr, nullptr}, "No matches", "partial check · review coverage", "Check Again"},
        {"error", {false, &clean, &error, nullptr}, "Unavailable", "40 files checked", "Check Again"},
    };
    // The row's name is added to each expectation, since a failure inside the loop would not tell
    // which row it came from.
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(c.state), c.verdict) << c.what;
        EXPECT_EQ(status(c.state), c.status) << c.what;
        EXPECT_EQ(mainButton(c.state), c.button) << c.what;
    }
    // This report was also limited; the user's stop takes precedence over the file limit.
    EXPECT_EQ(coverageMessage(both), "You stopped this check. The results cover only the files checked so far.");
    EXPECT_EQ(coverageMessage(limited),
              "The 50,000-file limit was reached. Check individual folders to cover the remaining files.");
    // rfind(text, 0) can match only at position 0, so this tests how the message starts and leaves
    // the rest of its wording open.
    EXPECT_EQ(coverageMessage(none).rfind("No signatures matched the checked files.", 0), 0u);
    EXPECT_EQ(coverageMessage(many).rfind("A signature match needs review.", 0), 0u);
    EXPECT_EQ(coverageTitle({false, &clean, &error, nullptr}), "Previous check coverage");
    EXPECT_EQ(coverageTitle({false, &clean, nullptr, nullptr}), "Check coverage");
    // One colour before a check, another with matches, a third after a clean report. The last case
    // has an error too and keeps the clean colour, so the colour follows the report and not the
    // error.
    EXPECT_EQ(heroColor({false, nullptr, nullptr, nullptr}), QColor(178, 222, 255));
    EXPECT_EQ(heroColor({false, &many, nullptr, nullptr}), QColor(255, 221, 141));
    EXPECT_EQ(heroColor({false, &clean, &error, nullptr}), QColor(138, 226, 198));

    corvand::GuardReport skipped = clean;
    // 250 skipped places but 100 listed ones make the label say that it shows the first 100. With
    // 3 of each, further down, the list is complete and the addition disappears.
    skipped.issues.resize(100, {"/opt/a", "Could not read this file."});
    skipped.skipped = 250;
    EXPECT_EQ(skippedLabel(skipped), "Skipped details (first 100)");
    EXPECT_EQ(heroColor({false, &skipped, nullptr, nullptr}), QColor(178, 222, 255)) << "not green with places unread";
    skipped.issues.resize(3);
    skipped.skipped = 3;
    EXPECT_EQ(skippedLabel(skipped), "Skipped details");

    // The source has a version but std::nullopt as its third member. With no report either, the
    // date chip falls back to a fixed text, so the 0 passed as the current time has no effect on
    // it.
    const corvand::SignatureSource source{"", "12", std::nullopt, "/x"};
    EXPECT_EQ(versionChip({false, nullptr, nullptr, &source}), "Signatures 12");
    EXPECT_EQ(versionChip({false, nullptr, nullptr, nullptr}), "Signatures unavailable");
    EXPECT_EQ(dateChip({false, nullptr, nullptr, &source}, 0), "Rules managed by the system");
}

TEST(GuardTexts, LauncherLineNamesEveryLauncher) {
    // Sets only the fields that these expectations use; the others keep their defaults.
    auto item = [](std::string label, std::string path, std::vector<std::string> arguments) {
        corvand::StartupItem i;
        i.label = std::move(label);
        i.path = std::move(path);
        i.arguments = std::move(arguments);
        return i;
    };
    // The first item names the file as its first argument. The second starts a shell and names the
    // file after it, so looking at the first argument alone would miss it. The third starts a
    // different file and must not appear.
    const std::vector<corvand::StartupItem> items = {item("miner.service", "/u/miner.service", {"/opt/x0"}),
                                                     item("cron.service", "/etc/cron.service", {"/bin/sh", "/opt/x0"}),
                                                     item("other", "/u/other.desktop", {"/opt/x1"})};
    // Both launchers are named, in the order of the list. A file without a launcher, or an empty
    // list, gives an empty text, which is what keeps the line off the card.
    EXPECT_EQ(guard::launcherLine("/opt/x0", items), "Starts automatically through miner.service, cron.service");
    EXPECT_EQ(guard::launcherLine("/opt/x2", items), "");
    EXPECT_EQ(guard::launcherLine("/opt/x0", {}), "");
}

TEST_F(StoreTest, GuardScreenFollowsTheStore) {
    // Set before makeStore() creates the store. The test puts no rules in that folder, and the
    // reports are set by hand, so no real check is needed.
    signatureRoots = std::vector<std::string>{(folder / "no-rules").string()};
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    // Declared after env because it keeps a reference to it: locals are destroyed in reverse
    // order, so the screen goes first.
    GuardWorkspace screen(s, env);
    screen.resize(1000, 800);
    EXPECT_EQ(screen.hero()->content().value, "Ready");
    ASSERT_NE(screen.otherLocationButton(), nullptr);

    // Setting a field does not rebuild the page at once; flush() carries out the pending build
    // without waiting for the event loop. Widgets are fetched from the screen again after each
    // flush, as the earlier ones belong to the replaced page.
    s.guardReport.set(reportWith(3, 2));
    screen.flush();
    EXPECT_EQ(screen.hero()->content().value, "2 found");
    ASSERT_EQ(screen.removeButtons().size(), 2u);
    EXPECT_TRUE(screen.removeButtons()[0]->isEnabled());

    // Holding the token is what makes a cleanup count as running. It is given back below, before
    // the test goes on.
    const auto token = s.beginCleanup();
    ASSERT_TRUE(token);
    screen.flush();
    EXPECT_FALSE(screen.removeButtons()[0]->isEnabled()) << "another destructive action runs";
    s.endCleanup(*token);

    // Shown matches ask for the startup items once; a launcher of a match is named on its card.
    EXPECT_TRUE(waitUntil([&] { return s.startupItems->has_value() && !*s.startupBusy; }));
    // The load has to be finished before this point, or its result could replace the list set
    // here. The launcher names /opt/x1, the second of the two matches, so just one card should get
    // a line.
    corvand::StartupItem launcher;
    launcher.label = "miner.service";
    launcher.path = "/u/miner.service";
    launcher.arguments = {"/opt/x1"};
    s.startupItems.set(std::vector<corvand::StartupItem>{launcher});
    screen.flush();
    std::vector<QString> lines;
    // Filters by type and object name over the whole page. A card without a launcher has no such
    // widget, so the expected list has one entry for two cards.
    for (QWidget* w : screen.content()->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<KitText*>(w); text && w->objectName() == "launchers") lines.push_back(text->text());
    EXPECT_EQ(lines, std::vector<QString>{"Starts automatically through miner.service"});

    // No check is started, only the flag is set. The report stays in the store, which shows that
    // the page hides it and does not depend on its being removed.
    s.guardBusy.set(true);
    screen.flush();
    EXPECT_EQ(screen.hero()->content().value, "Checking");
    EXPECT_EQ(screen.otherLocationButton(), nullptr);
    EXPECT_TRUE(screen.removeButtons().empty()) << "results are hidden while a check runs";
    // Nothing else would clear the flag, as there is no check that could end.
    s.guardBusy.set(false);
}

TEST_F(StoreTest, GuardOtherLocationIsAKitButtonThatOpensItsMenu) {
    signatureRoots = std::vector<std::string>{(folder / "no-rules").string()};
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    GuardWorkspace screen(s, env);
    screen.resize(1000, 800);
    // The click, the button's width and its place on the screen need a window that is shown.
    screen.show();
    QAbstractButton* other = screen.otherLocationButton();
    ASSERT_NE(other, nullptr);
    // Drawn like every other secondary button beside a hero button (no tool-button arrow over its text).
    ASSERT_NE(dynamic_cast<MacButton*>(other), nullptr); // (a tool button would open its menu modally)
    // A narrower button would cut off its label.
    EXPECT_GE(other->width(), other->fontMetrics().horizontalAdvance(other->text()));

    // The click returns although the menu is open, because the menu is opened with popup(). That
    // is why the next line can look it up as the active popup.
    QTest::mouseClick(other, Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    // The store has no scan here, so the entry for the current scan is left out.
    EXPECT_EQ(entries, QStringList{QStringLiteral("File or folder…")});
    EXPECT_EQ(menu->pos(), other->mapToGlobal(QPoint(0, other->height()))) << "it opens below the button";
    // An open popup would stay the application's active one beyond this check.
    menu->close();
}

// The page is built again when the skipped details open, when a removal starts (the Remove alert) and when the
// startup items arrive: each time it stays where it was scrolled.
TEST_F(StoreTest, GuardKeepsItsScrollPositionThroughRebuilds) {
    signatureRoots = std::vector<std::string>{(folder / "no-rules").string()};
    QMessageBox* alert = nullptr;
    std::function<void(int)> answer;
    // Takes the place of showing the alert: it keeps the box and its callback, so the test can
    // look at the page while the question is still open. Like signatureRoots, it is set before the
    // store is made.
    alertPresenter = [&](QMessageBox* box, std::function<void(int)> done) {
        alert = box;
        answer = std::move(done);
    };
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));

    corvand::GuardReport report = reportWith(60, 0);
    // These matches need real files, since the stamp read from each is dereferenced without a
    // check. The temporary stream is closed at the end of its statement, so the contents are
    // written before the stamp is read.
    for (int i = 0; i < 3; ++i) {
        const std::string path = (folder / ("threat-" + std::to_string(i))).string();
        std::ofstream(path) << "bytes";
        report.matches.push_back({path, {"R"}, *corvand::FileStamp::read(path), 5});
    }
    report.skipped = 40;
    // Forty details make the page much longer when they open, above the cards, so a wrongly
    // restored position would show.
    for (int i = 0; i < 40; ++i) report.issues.push_back({"/opt/skipped-" + std::to_string(i), "Could not read this file."});
    s.guardReport.set(report);

    GuardWorkspace screen(s, env);
    screen.resize(1000, 700);
    screen.show();
    screen.flush();
    // Lets the layout run, without which the scroll bar has no range yet.
    QApplication::processEvents();
    // Searches the current page on each call, because a rebuild replaces the toggle and a kept
    // pointer would refer to the old one.
    const auto toggle = [&] {
        for (QToolButton* button : screen.content()->findChildren<QToolButton*>())
            if (button->text().startsWith("Skipped details")) return button;
        return static_cast<QToolButton*>(nullptr);
    };
    const auto settled = [&](int at) {
        // Once laid out, the new page shows the same part.
        return waitUntil([&] {
            QApplication::processEvents();
            return screen.page()->verticalScrollBar()->value() == at;
        });
    };

    ASSERT_NE(toggle(), nullptr);
    // Scrolls just as far as needed to show the toggle; the position it ends at is the one that
    // the rebuild must keep.
    screen.page()->ensureWidgetVisible(toggle());
    const int atToggle = screen.page()->verticalScrollBar()->value();
    ASSERT_GT(atToggle, 0) << "the toggle sits below the first screenful";
    QTest::mouseClick(toggle(), Qt::LeftButton);
    screen.flush();
    EXPECT_TRUE(toggle()->isChecked());
    EXPECT_TRUE(settled(atToggle)) << screen.page()->verticalScrollBar()->value();

    ASSERT_EQ(screen.removeButtons().size(), 3u);
    // The last card lies below the opened details, so this gives a second, larger position to keep
    // through a different kind of rebuild.
    screen.page()->ensureWidgetVisible(screen.removeButtons().back());
    const int atRemove = screen.page()->verticalScrollBar()->value();
    ASSERT_GT(atRemove, atToggle);
    QTest::mouseClick(screen.removeButtons().back(), Qt::LeftButton);
    // The click leads to the alert through the presenter above, possibly after the event loop has
    // run, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return alert != nullptr; }));
    screen.flush();
    EXPECT_TRUE(settled(atRemove)) << screen.page()->verticalScrollBar()->value();
    // Cancelling ends the removal with the files left in place. The box is deleted after the
    // answer, as the presenter took it over and nobody else here does.
    answer(DialogResponse::cancel);
    delete alert;
}
