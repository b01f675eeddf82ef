// The Applications workspace and the detail pane over inventories set on a store: every state, the filters, the
// selection, the leftovers and the detail pane's parts.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QHelpEvent>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "applications/AppDetail.h"
#include "applications/ApplicationsTexts.h"
#include "applications/ApplicationsWorkspace.h"
#include "common/Format.h"
#include "kit/KitAssets.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "testing/KitTexts.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::applications;
using namespace vellumin::testing;

namespace {

// The defaults describe a measured cache entry tied to its application by an exact identifier.
// Callers override the confidence to get an entry that asks for an ownership review, and pass
// false at the end for one whose size could not be taken. The braces fill SupportItem by position,
// so the order path, bytes, kind, confidence, measured has to match that struct.
corvand::SupportItem item(const std::string& path, int64_t bytes, const char* confidence = corvand::kExactIdentifier,
                          bool measured = true) {
    return {path, bytes, "Cache", confidence, measured};
}

// The path is derived from the name, so a test can choose an application without keeping the
// object: "Notes" is reached as "/apps/Notes.desktop". Two applications with the same name would
// share a path and could not be told apart by select().
corvand::InstalledApplication application(const std::string& name, bool system, std::vector<corvand::SupportItem> support,
                                          int64_t bytes = 1000) {
    corvand::InstalledApplication app;
    app.path = "/apps/" + name + ".desktop";
    app.name = name;
    app.bundleID = "org.example." + name;
    app.version = "1.0";
    app.bytes = bytes;
    app.system = system;
    app.support = std::move(support);
    // A system application keeps installPaths empty, as there is nothing of it to uninstall; the
    // others list their launcher as the one path to remove.
    if (!system) app.installPaths = {app.path};
    return app;
}

// The entries are picked to separate the filters. "Notes" and the lower-case "notebook" both match
// "note" only when case is ignored, and "Terminal" drops out while system applications are hidden.
// The second leftover has "notes" in its parent folder but not in its file name, and it is
// unmeasured, so its 100 bytes must not appear as a size.
corvand::AppInventory sample() {
    corvand::AppInventory inventory;
    inventory.apps = {application("Notes", false, {item("/h/.cache/notes", 500), item("/h/.config/n", 20, "Review ownership")}),
                      application("Terminal", true, {}), application("notebook", false, {})};
    inventory.orphans = {item("/h/.config/org.gone.Notes", 4000, "Review ownership"),
                         item("/h/notes-parent/org.other", 100, "Review ownership", false)};
    return inventory;
}

class ScreenTest : public StoreTest {
protected:
    std::vector<QString> texts(QWidget& w) { return kitTexts(w); }
    bool shows(QWidget& w, const QString& text) { return showsText(w, text); }
    // Finds the pane by its C++ type at whatever depth it is nested. Null means that the detail
    // side shows a placeholder text instead. Tests call this again after a change rather than keep
    // the pointer, because the pane may have been replaced by a new one.
    AppDetail* detail(QWidget& w) {
        for (QWidget* child : w.findChildren<QWidget*>())
            if (auto* pane = dynamic_cast<AppDetail*>(child)) return pane;
        return nullptr;
    }
    // As a fixture member it outlives the screens and panes, which hold a reference to it and are
    // locals of the test bodies.
    KitEnvironment env{std::make_shared<KitAssets>("")};
};

} // namespace

TEST(ApplicationsTexts, CountsSubtitlesAndKinds) {
    EXPECT_EQ(countLine(0), "0 APPS");
    EXPECT_EQ(countLine(1), "1 APP");
    EXPECT_EQ(countLine(1234), "1,234 APPS");
    auto app = application("A", false, {item("/a", 1)});
    EXPECT_EQ(subtitle(app), "1 support item");
    app.support.push_back(item("/b", 1));
    EXPECT_EQ(subtitle(app), "2 support items");
    // The subtitle falls back to the version once there are no support items. With the version
    // cleared too, what remains is the bare prefix with its trailing space, not an empty line.
    app.support.clear();
    app.version.clear();
    EXPECT_EQ(subtitle(app), "Version ");
    EXPECT_EQ(skippedLine(0), "");
    EXPECT_EQ(skippedLine(1234), "1,234 application entries couldn\u2019t be read and were skipped.");
    // The exact identifier is turned into "Removed with app", while another confidence is shown as
    // it is written, as the next check expects.
    EXPECT_EQ(kindLine(item("/a", 1)), "Cache \u00B7 Removed with app");
    EXPECT_EQ(kindLine(item("/a", 1, "Review ownership")), "Cache \u00B7 Review ownership");
    // The false marks the size as unmeasured, so the 2000 is not printed at all.
    EXPECT_EQ(sizeText(2000, false), "Unavailable / partial");

    corvand::AppInventory many;
    // The 250 entries have the same size, so size cannot decide their order. The first hundred in
    // inventory order are expected, x0 to x99; sorting by path would put x10 and x100 right after
    // x1 and end elsewhere.
    for (int i = 0; i < 250; ++i) many.orphans.push_back(item("/h/org.x" + std::to_string(i), 1));
    const auto shown = visibleLeftovers(many, "");
    ASSERT_EQ(shown.size(), 100u);
    EXPECT_EQ(shown.front()->path, "/h/org.x0");
    EXPECT_EQ(shown.back()->path, "/h/org.x99");
}

TEST(ApplicationsTexts, NamesFromFilesStayPlainText) {
    const QString name = "<b>Bold</b> & <img src=x>";
    QTextDocument shown;
    // Qt reads tooltip text that looks like markup as rich text. Parsing the result as HTML and
    // taking its plain text back must return the name unchanged, so "<b>" from a file's name is
    // displayed and not applied.
    shown.setHtml(plainToolTip(name));
    EXPECT_EQ(shown.toPlainText(), name);
    // A single ampersand in a Qt menu text marks the shortcut letter and disappears from view;
    // doubled, it is drawn as one ampersand.
    EXPECT_EQ(plainMenuText("Remove /a&b"), "Remove /a&&b");
}

TEST(ApplicationsTexts, FiltersByNameAndFileName) {
    const corvand::AppInventory inventory = sample();
    auto names = [](const auto& apps) {
        std::vector<std::string> out;
        for (const auto* a : apps) out.push_back(a->name);
        return out;
    };
    EXPECT_EQ(names(visibleApps(inventory, "", false)), (std::vector<std::string>{"Notes", "notebook"}));
    EXPECT_EQ(names(visibleApps(inventory, "", true)), (std::vector<std::string>{"Notes", "Terminal", "notebook"}));
    // The upper-case search finds both "Notes" and "notebook", so the comparison ignores case and
    // accepts a match that is only part of the name.
    EXPECT_EQ(names(visibleApps(inventory, "NOTE", false)), (std::vector<std::string>{"Notes", "notebook"}));
    EXPECT_TRUE(visibleApps(inventory, "example", true).empty()); // the identifier is not searched
    EXPECT_TRUE(visibleApps(inventory, "TERM", false).empty());    // hidden system application
    const auto leftovers = visibleLeftovers(inventory, "NOTES");
    ASSERT_EQ(leftovers.size(), 1u); // the file name counts, not a parent folder
    EXPECT_EQ(leftovers[0]->path, "/h/.config/org.gone.Notes");
}

TEST_F(ScreenTest, HeroUntilAnInventoryExists) {
    // The store's inventory is left unset, which differs from an inventory without applications:
    // the first gives the hero, the second an empty list with its search field.
    AppStore& s = makeStore();
    ApplicationsWorkspace screen(s, env);
    ASSERT_NE(screen.heroButton(), nullptr);
    EXPECT_EQ(screen.heroButton()->text(), "Measure Apps");
    EXPECT_EQ(screen.searchField(), nullptr);
    s.appBusy.set(true);
    s.appProgress.set("Measuring org.example.Notes");
    // Setting a store value does not have to rebuild the screen at once; flush() brings it up to
    // date. The hero button is then asked for again, since the earlier pointer belongs to the
    // previous build.
    screen.flush();
    EXPECT_EQ(screen.heroButton()->text(), "Cancel");
    EXPECT_TRUE(shows(*screen.content(), "Measuring your applications\u2026"));
    EXPECT_TRUE(shows(*screen.content(), "Measuring org.example.Notes"));
    // No measuring was started here, the flag was raised by hand, so the test also has to lower
    // it.
    s.appBusy.set(false);
}

TEST_F(ScreenTest, ListSearchSelectionAndDetail) {
    AppStore& s = makeStore();
    s.inventory.set(sample());
    ApplicationsWorkspace screen(s, env);
    ASSERT_NE(screen.searchField(), nullptr);
    // The sample holds three applications, but the count follows the visible list, from which
    // Terminal is left out.
    EXPECT_TRUE(shows(*screen.listPane(), "2 APPS"));
    EXPECT_TRUE(shows(*screen.listPane(), "POSSIBLE LEFTOVERS"));
    EXPECT_TRUE(shows(*screen.listPane(), "org.gone.Notes"));
    EXPECT_TRUE(shows(*screen.listPane(), "Unavailable / partial")); // the unmeasured leftover
    // This prompt belongs to a list with entries and nothing chosen. When the list itself is empty
    // the pane says "No applications to show" instead, as checked further down.
    EXPECT_TRUE(shows(*screen.detailPane(), "Choose an app to see the full picture"));

    screen.select("/apps/Notes.desktop");
    QCoreApplication::processEvents();
    ASSERT_NE(detail(*screen.detailPane()), nullptr);
    AppDetail& pane = *detail(*screen.detailPane());
    EXPECT_NE(pane.uninstallButton(), nullptr);
    EXPECT_TRUE(shows(pane, "Cache \u00B7 Removed with app"));
    EXPECT_TRUE(shows(pane, "Cache \u00B7 Review ownership"));
    EXPECT_TRUE(shows(pane, "Version 1.0"));

    // The search hides the chosen application, and clearing it brings it back.
    screen.searchField()->setText("book");
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(*screen.listPane(), "1 APP"));
    EXPECT_EQ(detail(*screen.detailPane()), nullptr);
    // Neither leftover's file name, org.gone.Notes or org.other, contains "book", so the heading
    // goes along with its rows.
    EXPECT_FALSE(shows(*screen.listPane(), "POSSIBLE LEFTOVERS"));
    screen.setSearch("zzz");
    EXPECT_TRUE(shows(*screen.listPane(), "No applications match this search."));
    EXPECT_TRUE(shows(*screen.detailPane(), "No applications to show"));
    screen.setSearch("");
    EXPECT_NE(detail(*screen.detailPane()), nullptr);

    // A rescan replaces the list with its progress; the detail stays.
    s.appBusy.set(true);
    screen.flush();
    // While a measurement runs, Refresh is disabled, so a second one cannot be started from here.
    EXPECT_FALSE(screen.refreshButton()->isEnabled());
    EXPECT_TRUE(shows(*screen.listPane(), "Measuring applications and support files\u2026"));
    EXPECT_NE(detail(*screen.detailPane()), nullptr);
    s.appBusy.set(false);
    screen.flush();

    // Terminal is hidden by default, so the switch is turned on before it is chosen; a chosen
    // application that the list leaves out shows no detail.
    screen.setShowSystem(true);
    screen.select("/apps/Terminal.desktop");
    ASSERT_NE(detail(*screen.detailPane()), nullptr);
    EXPECT_EQ(detail(*screen.detailPane())->uninstallButton(), nullptr);
    EXPECT_TRUE(shows(*screen.detailPane(), "Apps that come with the system can\u2019t be uninstalled."));
    EXPECT_TRUE(shows(*screen.detailPane(), "No associated support files found."));
}

// Where every application is a system package, the list is empty by default: it says the system apps are hidden and
// where to show them, for a search too, and its "Show System Apps" button lists them.
TEST_F(ScreenTest, AListEmptyOnlyOfHiddenSystemAppsSaysHowToShowThem) {
    AppStore& s = makeStore();
    corvand::AppInventory inventory;
    inventory.apps = {application("vim", true, {}), application("Terminal", true, {})};
    s.inventory.set(inventory);
    ApplicationsWorkspace screen(s, env);
    screen.resize(1000, 700);
    screen.show();
    // The click below goes to a button in a real window, so the test waits until the window system
    // has shown it and the layout has given the button its place.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    EXPECT_TRUE(shows(*screen.listPane(), "0 APPS"));
    EXPECT_TRUE(shows(*screen.listPane(), "No applications found in these locations."));
    // Both system applications are counted while the search is empty. With "vim" the count falls
    // to one and the sentence changes to the singular, so the number covers hidden matches and not
    // hidden applications in general.
    EXPECT_TRUE(shows(*screen.listPane(),
                      "2 system apps found, hidden: turn on Options \u203A \u201CShow system apps\u201D to list them."));

    screen.setSearch("vim");
    EXPECT_TRUE(shows(*screen.listPane(), "No applications match this search."));
    EXPECT_TRUE(shows(*screen.listPane(),
                      "1 system app matches, hidden: turn on Options \u203A \u201CShow system apps\u201D to list it."));
    ASSERT_NE(screen.showSystemButton(), nullptr);
    QTest::mouseClick(screen.showSystemButton(), Qt::LeftButton);
    // Lets the screen rebuild after the click. The search "vim" is kept, so one of the two system
    // applications is listed, and the button is gone because nothing that matches is hidden now.
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.showSystem());
    EXPECT_TRUE(shows(*screen.listPane(), "1 APP"));
    EXPECT_FALSE(shows(*screen.listPane(), "No applications match this search."));
    EXPECT_EQ(screen.showSystemButton(), nullptr);

    // A search nothing matches, system apps included, says only that.
    screen.setShowSystem(false);
    // The switch was turned off first, so system applications are hidden again and a missing
    // button can only mean that none of them matches "zzz".
    screen.setSearch("zzz");
    EXPECT_TRUE(shows(*screen.listPane(), "No applications match this search."));
    EXPECT_EQ(screen.showSystemButton(), nullptr);
}

TEST_F(ScreenTest, EmptyInventoryAndOptions) {
    AppStore& s = makeStore(R"({"extraAppRoots":["/opt/apps","/srv/more"]})");
    corvand::AppInventory empty;
    // One note stands for one skipped entry, and the list turns the number of notes into its
    // sentence: here 1, hence the singular "was skipped".
    empty.notes = {"Skipped an application entry that could not be read: /h/.local/share/applications/x.desktop"};
    s.inventory.set(empty);
    ApplicationsWorkspace screen(s, env);
    EXPECT_TRUE(shows(*screen.listPane(), "0 APPS"));
    EXPECT_TRUE(shows(*screen.listPane(), "1 application entry couldn\u2019t be read and was skipped."));
    EXPECT_TRUE(shows(*screen.listPane(), "No applications found in these locations."));
    EXPECT_FALSE(shows(*screen.listPane(), "POSSIBLE LEFTOVERS"));
    EXPECT_TRUE(shows(*screen.detailPane(), "No applications to show"));
    // The fixed entries come first, then one "Remove" entry for each extra folder, in the order of
    // the settings.
    EXPECT_EQ(screen.optionsEntries(), (QStringList{"Show system apps", "-", "Add Application Folder\u2026",
                                                    "Remove /opt/apps", "Remove /srv/more"}));
}

TEST_F(ScreenTest, DetailFootprint) {
    AppStore& s = makeStore();
    struct Case {
        corvand::InstalledApplication app;
        double share;
        QString headline;
    };
    // The support item is unmeasured, yet its 3000 bytes still count towards the total: 1000 +
    // 3000 = 4000, shown as "At least" that much. The application's share is 1000 / 4000 = 0.25.
    auto partial = application("P", false, {item("/p", 3000, corvand::kExactIdentifier, false)}, 1000);
    const std::vector<Case> cases{
        {application("A", false, {}, 5000), 1.0, QString::fromStdString(corvand::formatBytes(5000))},
        {application("Z", false, {}, 0), 0.0, QString::fromStdString(corvand::formatBytes(0))},
        {partial, 0.25, QString::fromStdString("At least " + corvand::formatBytes(4000) + " \u00B7 partial")},
    };
    // The share is the application's own bytes over the whole footprint. Without support files it
    // is 5000 / 5000 = 1; with a footprint of zero it must come out as 0 rather than as the result
    // of dividing by zero.
    for (const Case& c : cases) {
        AppDetail pane(s, env, c.app);
        EXPECT_DOUBLE_EQ(pane.applicationShare(), c.share) << c.app.name;
        EXPECT_TRUE(shows(pane, QString::fromStdString(c.app.sizeDescription()))) << c.app.name;
        EXPECT_TRUE(shows(pane, c.headline)) << c.app.name;
    }
    // The program's own entry shows no uninstall.
    auto own = application("Vellumin", false, {});
    // Replaces the "org.example.Vellumin" that application() made, so that the entry carries the
    // program's own identifier.
    own.bundleID = "vellumin";
    AppDetail ownPane(s, env, own);
    EXPECT_EQ(ownPane.uninstallButton(), nullptr);
    EXPECT_NE(ownPane.showButton(), nullptr);
}

namespace {

// The application rows the list holds right now, by name.
std::vector<QAbstractButton*> rowsNamed(QWidget& list, const QString& prefix) {
    // Matches on the start of the accessible name, so "Bulk " collects the whole series, while
    // "Bulk 2999" finds a single row because no number in the series continues it. Rows that have
    // not been made yet are not widgets and are missing from the result.
    std::vector<QAbstractButton*> rows;
    for (QAbstractButton* button : list.findChildren<QAbstractButton*>())
        if (button->accessibleName().startsWith(prefix)) rows.push_back(button);
    return rows;
}

} // namespace

TEST_F(ScreenTest, RowsAreMadeAsTheyScrollIntoView) {
    AppStore& s = makeStore();
    corvand::AppInventory many;
    for (int i = 0; i < 3000; ++i) {
        // Sizes fall as the number rises, from 100,000 down to 97,001, so insertion order and
        // largest-first order agree and "Bulk 2999" is last in both.
        auto app = application("Bulk " + std::to_string(i), false, {}, 100'000 - i);
        app.path = "/apps/bulk-" + std::to_string(i) + ".desktop";
        many.apps.push_back(std::move(app));
    }
    many.orphans = {item("/h/.config/org.gone.Notes", 4000, "Review ownership")};
    s.inventory.set(many);
    ApplicationsWorkspace screen(s, env);
    screen.resize(1100, 800);
    screen.show();
    QApplication::processEvents();
    EXPECT_TRUE(shows(*screen.listPane(), "3,000 APPS"));
    const auto first = rowsNamed(*screen.listPane(), "Bulk ");
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first.size(), 100u); // a screenful and a margin, not three thousand

    // Scrolled to the end: the last rows and the leftovers are there, and a real click on a row opens its detail.
    auto* scroll = screen.listPane()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The maximum has to reflect the height of the whole list, including rows that do not exist
    // yet; otherwise this jump would stop short of the last row and the leftovers below it.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const auto last = rowsNamed(*screen.listPane(), "Bulk 2999");
    ASSERT_EQ(last.size(), 1u);
    // Jumping to the end must not make the rows passed over on the way, nor let the number of live
    // rows grow with the scrolled distance.
    EXPECT_LT(rowsNamed(*screen.listPane(), "Bulk ").size(), 100u);
    EXPECT_TRUE(shows(*screen.listPane(), "POSSIBLE LEFTOVERS"));
    QTest::mouseClick(last[0], Qt::LeftButton, {}, last[0]->rect().center());
    QApplication::processEvents();
    ASSERT_NE(detail(*screen.detailPane()), nullptr);
    EXPECT_TRUE(shows(*screen.detailPane(), "Bulk 2999"));
}

TEST_F(ScreenTest, ShowSystemAppsStaysOnAcrossScansAndScreens) {
    AppStore& s = makeStore();
    s.inventory.set(sample());
    // Held by pointer so that the screen can be destroyed in the middle of the test while the
    // store lives on.
    auto screen = std::make_unique<ApplicationsWorkspace>(s, env);
    screen->resize(1100, 800);
    screen->show();
    QApplication::processEvents();
    EXPECT_TRUE(rowsNamed(*screen->listPane(), "Terminal").empty());

    // The switch in the real Options menu.
    QTest::mouseClick(screen->optionsButton(), Qt::LeftButton);
    QApplication::processEvents();
    // The menu has to open without blocking. If the button ran it with exec(), the click above
    // would not return until the menu closed, and no popup would be found here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
        if (action->text() == "Show system apps")
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QApplication::processEvents();
    EXPECT_TRUE(screen->showSystem());
    EXPECT_EQ(rowsNamed(*screen->listPane(), "Terminal").size(), 1u);

    // A new inventory arrives.
    s.inventory.set(sample());
    // The new inventory has the same content, so a Terminal row that is still listed shows that
    // the switch survived the rebuild.
    screen->flush();
    EXPECT_TRUE(screen->showSystem());
    EXPECT_EQ(rowsNamed(*screen->listPane(), "Terminal").size(), 1u);

    // A scan elsewhere moves the window to Explore; coming back makes a new screen, which keeps the choice.
    screen.reset();
    // A second screen on the same store starts with the switch on, because the choice is kept in
    // the store and not in the destroyed screen.
    ApplicationsWorkspace again(s, env);
    again.resize(1100, 800);
    again.show();
    QApplication::processEvents();
    EXPECT_TRUE(again.showSystem());
    EXPECT_EQ(rowsNamed(*again.listPane(), "Terminal").size(), 1u);
}

namespace {

// The text `widget` shows for a tooltip at its centre; "" when it shows none.
QString toolTipOf(QWidget* widget) {
    // A tooltip goes some time after it is told to; the next one is read only after it has.
    QToolTip::hideText();
    // The returned sentence equals none of the expected texts, so a tooltip that lingers fails the
    // comparison instead of being taken for this widget's own.
    if (!waitUntil([] { return !QToolTip::isVisible(); })) return "(an earlier tooltip stayed)";
    const QPoint at = widget->rect().center();
    // Sending the help event directly skips the hover delay. sendEvent() returns after the widget
    // has handled it, so the tooltip's state can be read right away.
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Returns the first match in child order, or null when no text starts that way. The result is
// const, which is why callers that send it an event cast that away.
const KitText* textStartingWith(QWidget& w, const QString& start) {
    for (QWidget* child : w.findChildren<QWidget*>())
        if (auto* text = dynamic_cast<const KitText*>(child); text && text->text().startsWith(start)) return text;
    return nullptr;
}

} // namespace

TEST_F(ScreenTest, AVersionShowsWholeUnlessItsRowEndsAndThenInATooltip) {
    AppStore& s = makeStore();
    corvand::AppInventory inventory;
    const std::string longVersion = "2:1.22.1-1ubuntu0.24.04.1+esm2~build7.really.1.22.1-snapshot20250101";
    auto shortOne = application("Notes", false, {});
    shortOne.version = "1.22.1-1";
    auto longOne = application("Editor", false, {});
    longOne.version = longVersion;
    inventory.apps = {shortOne, longOne};
    s.inventory.set(inventory);
    ApplicationsWorkspace screen(s, env);
    screen.resize(1100, 800);
    screen.show();
    QApplication::processEvents();

    for (const auto& [name, version, whole] :
         std::vector<std::tuple<QString, QString, bool>>{{"Notes", "Version 1.22.1-1", true},
                                                          {"Editor", "Version " + QString::fromStdString(longVersion), false}}) {
        const auto rows = rowsNamed(*screen.listPane(), name);
        ASSERT_EQ(rows.size(), 1u) << name.toStdString();
        QAbstractButton* row = rows[0];
        const KitText* line = textStartingWith(*row, "Version ");
        ASSERT_NE(line, nullptr) << name.toStdString();
        EXPECT_EQ(line->text(), version);
        // The row keeps to the list, its size stays whole, and the version ends inside the row.
        EXPECT_LE(row->mapTo(screen.listPane(), QPoint(row->width(), 0)).x(), screen.listPane()->width())
            << name.toStdString();
        // Both applications have 1000 bytes and no support files, so the description of the short
        // one also finds the size text in the long one's row.
        const KitText* size = textStartingWith(*row, QString::fromStdString(shortOne.sizeDescription()));
        ASSERT_NE(size, nullptr) << name.toStdString();
        // The natural width can be fractional while a widget's width is a whole number of pixels.
        // Rounding down accepts a text of 52.6 in a widget of 52 but still catches a size that was
        // squeezed.
        EXPECT_GE(size->width(), std::floor(size->naturalWidth())) << name.toStdString();
        // Both edges are mapped to the row's coordinates before they are compared, since the two
        // texts may sit in different parent widgets. The version must end where the size begins,
        // or earlier.
        EXPECT_LE(line->mapTo(row, QPoint(line->width(), 0)).x(), size->mapTo(row, QPoint(0, 0)).x())
            << name.toStdString();
        // A version that fits is shown whole and needs no tooltip; a longer one is cut at the row's end and the
        // tooltip gives all of it.
        EXPECT_EQ(line->naturalWidth() <= line->width(), whole) << name.toStdString();
        // The event goes to the row and not to the version text, so the row itself has to supply
        // the tooltip for its cut line.
        EXPECT_EQ(toolTipOf(row), whole ? QString() : version) << name.toStdString();
    }
    QToolTip::hideText();

    // The detail pane: the short version whole; the long one within the pane, whole in its tooltip when cut.
    for (const auto& [path, version] : std::vector<std::pair<std::string, QString>>{
             {shortOne.path, "Version 1.22.1-1"}, {longOne.path, "Version " + QString::fromStdString(longVersion)}}) {
        screen.select(path);
        QApplication::processEvents();
        AppDetail* pane = detail(*screen.detailPane());
        ASSERT_NE(pane, nullptr);
        const KitText* line = textStartingWith(*pane, "Version ");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), version);
        EXPECT_LE(line->mapTo(pane, QPoint(line->width(), 0)).x(), pane->width());
        // Guards the check above, which a line squeezed to zero width would also pass.
        EXPECT_GT(line->width(), 0);
        // Whether the long version fits depends on the pane's width and the font, so neither
        // outcome is assumed; the tooltip just has to agree with what was measured.
        if (line->naturalWidth() <= line->width())
            EXPECT_EQ(toolTipOf(const_cast<KitText*>(line)), QString());
        else
            EXPECT_EQ(toolTipOf(const_cast<KitText*>(line)), version);
    }
    QToolTip::hideText();
}

namespace {

// The stream is a temporary and closes at the end of its statement, so the file is complete on
// return. Binary mode keeps the byte count equal to the text's length, and existing content is
// replaced.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// "My App" is an AppImage with its launcher in the home folder; a copy of the AppImage lies in Downloads, and the
// duplicate search keeps the installed one. "Uninstall…" refuses the AppImage and so stages none of the app: the
// launcher alone would leave the program behind. Keeping the other copy lets the whole app in.
TEST_F(ScreenTest, AnUninstallWithARefusedPartStagesNoneOfItAndSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path home = folder / "home";
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    struct Unset {
        // A failed ASSERT returns from the test early. Clearing the variable in a destructor makes
        // sure it happens on that path too, so later tests do not look into this test's folder.
        ~Unset() { unsetenv("XDG_DATA_HOME"); }
    } unset;
    const fs::path image = home / "Applications/MyApp.AppImage";
    const fs::path launcher = home / ".local/share/applications/myapp.desktop";
    writeFile(image, std::string(1'000'000, 'm'));
    writeFile(home / "Downloads/MyApp.AppImage", std::string(1'000'000, 'm'));
    // writeFile() creates a plain file, so the permission to execute is added here for the image
    // to count as a program.
    fs::permissions(image, fs::perms::owner_all);
    writeFile(launcher, "[Desktop Entry]\nType=Application\nName=My App\nExec=" + image.string() + "\n");
    writeFile(folder / "root/var/lib/dpkg/status", "");
    // Set before makeStore(), as the options take effect when the store is created. The root
    // points into the test folder, so the machine's own applications stay out of the result.
    configure = [this](AppStore::Options& options) { options.applicationsRoot = (folder / "root").string(); };
    AppStore& s = makeStore();
    s.scanRoot(home.string());
    ASSERT_TRUE(waitForScan());
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    // The two images have identical content and form the single group, whose keeper is then set to
    // the installed copy. That choice is what makes the uninstall refuse the image.
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    s.setKeeper(image.string(), s.duplicateGroups->front());
    s.loadApps();
    ASSERT_TRUE(waitUntil([&] { return !*s.appBusy && s.inventory->has_value(); }));

    ApplicationsWorkspace screen(s, env);
    screen.resize(1100, 800);
    screen.show();
    QApplication::processEvents();
    const auto uninstall = [&] {
        // Looks the row and the pane up anew on each run, because the first uninstall may have
        // rebuilt the screen. A failed ASSERT leaves just this lambda, and the test goes on with
        // the checks after the call.
        const auto rows = rowsNamed(*screen.listPane(), "My App");
        ASSERT_EQ(rows.size(), 1u);
        QTest::mouseClick(rows[0], Qt::LeftButton, {}, rows[0]->rect().center());
        QApplication::processEvents();
        AppDetail* pane = detail(*screen.detailPane());
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(pane->uninstallButton(), nullptr);
        QTest::mouseClick(pane->uninstallButton(), Qt::LeftButton);
        QApplication::processEvents();
    };

    uninstall();
    // The launcher could have been staged by itself, so an empty queue shows that one refused part
    // holds back the whole application.
    EXPECT_TRUE(s.queue->empty());
    EXPECT_FALSE(*s.cleanupReviewPresented);
    EXPECT_EQ(s.banner->value_or(""), "My App was not staged for uninstalling. MyApp.AppImage can\u2019t be added. A "
                                      "duplicate keeper is inside this target. Choose another keeper first.");

    s.setKeeper((home / "Downloads/MyApp.AppImage").string(), s.duplicateGroups->front());
    // Lowered again so that the final check can be satisfied only by the second uninstall.
    s.cleanupReviewPresented.set(false);
    uninstall();
    std::vector<std::string> staged;
    for (const QueueItem& item : *s.queue) staged.push_back(item.path);
    // The order of staging is not part of the check. After sorting, the launcher comes first,
    // since ".local" sorts before "Applications".
    std::sort(staged.begin(), staged.end());
    EXPECT_EQ(staged, (std::vector<std::string>{launcher.string(), image.string()}));
    EXPECT_EQ(s.queue->front().reason, "Uninstall My App");
    EXPECT_TRUE(*s.cleanupReviewPresented);
}

// Google Chrome installed in the home folder, its profile in ~/.config/google-chrome (a browser's data, which the
// rules keep) and its cache in ~/.cache/google-chrome. "Uninstall…" stages the launcher, the program and the cache,
// and one notice names the profile that stays and why.
TEST_F(ScreenTest, AnUninstallLeavesAProtectedDataFolderAndStagesTheRest) {
    namespace fs = std::filesystem;
    const fs::path home = folder / "home";
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    struct Unset {
        ~Unset() { unsetenv("XDG_DATA_HOME"); }
    } unset;
    const fs::path program = home / "opt/google/chrome/google-chrome";
    const fs::path launcher = home / ".local/share/applications/google-chrome.desktop";
    writeFile(program, "#!/bin/sh\n" + std::string(100'000, 'c'));
    fs::permissions(program, fs::perms::owner_all);
    // The %U is the desktop entry's placeholder for addresses to open and not part of the
    // program's path, so the staged path must come out without it.
    writeFile(launcher,
              "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=" + program.string() + " %U\n");
    writeFile(home / ".config/google-chrome/Default/Bookmarks", std::string(5'000, 'b'));
    writeFile(home / ".cache/google-chrome/Default/Cache/data_0", std::string(50'000, 'x'));
    writeFile(folder / "root/var/lib/dpkg/status", "");
    fs::create_directories(folder / "root/usr/share/applications"); // a complete inventory takes support files along
    configure = [this](AppStore::Options& options) { options.applicationsRoot = (folder / "root").string(); };
    AppStore& s = makeStore();
    s.loadApps();
    ASSERT_TRUE(waitUntil([&] { return !*s.appBusy && s.inventory->has_value(); }));
    // A partial inventory would not take the support files along and the cache would be missing
    // below, so the test stops here and prints the banner as the reason.
    ASSERT_FALSE((*s.inventory)->partial) << s.banner->value_or("");

    ApplicationsWorkspace screen(s, env);
    screen.resize(1100, 800);
    screen.show();
    QApplication::processEvents();
    const auto rows = rowsNamed(*screen.listPane(), "Google Chrome");
    ASSERT_EQ(rows.size(), 1u);
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, rows[0]->rect().center());
    QApplication::processEvents();
    AppDetail* pane = detail(*screen.detailPane());
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->uninstallButton(), nullptr);
    QTest::mouseClick(pane->uninstallButton(), Qt::LeftButton);
    QApplication::processEvents();

    std::vector<std::string> staged;
    for (const QueueItem& item : *s.queue) staged.push_back(item.path);
    std::sort(staged.begin(), staged.end());
    // The cache is staged as its top folder, not as the file deep inside it, and the profile
    // folder is absent. The list is in sorted order: ".cache", ".local", "opt".
    EXPECT_EQ(staged, (std::vector<std::string>{(home / ".cache/google-chrome").string(), launcher.string(),
                                                program.string()}));
    EXPECT_EQ(s.banner->value_or(""), "Google Chrome is staged for uninstalling; google-chrome stays where it is. "
                                      "Google Chrome data is managed in Google Chrome.");
    EXPECT_TRUE(*s.cleanupReviewPresented);
    // Staging just records paths in the queue, so the profile's file must still be on disk.
    EXPECT_TRUE(fs::exists(home / ".config/google-chrome/Default/Bookmarks"));
}
