#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QLocale>
#include <unicode/locid.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <QMessageBox>

#include "FakeHelperBus.h"
#include "cleanup/JournalFolder.h"
#include "helperclient/HelperRegistration.h"
#include "kit/KitEnvironment.h"
#include "kit/KitStyle.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWindow.h"
#include "updates/UpdateController.h"
#include "updates/UpdateSettingsSection.h"
#include "testing/EnglishLocale.h"
#include "testing/FocusRings.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

// Texts with grouped numbers are checked in American English.
const bool kEnglish = useAmericanEnglish();

TEST(SettingsTexts, VersionLine) {
    EXPECT_EQ(versionText("2.1", "57"), "2.1 (57)");
    EXPECT_EQ(versionText("1.4", ""), "1.4 (—)");
    EXPECT_EQ(versionText("", ""), "— (—)");
}

TEST(SettingsTexts, InterruptedCleanupCountsRecordsNotTheLimitMarker) {
    const std::string support = "/home/u/.local/share/Corvand";
    struct Case {
        std::vector<std::string> entries;
        int64_t limit;
        const char* start;
        std::string shown;
        bool markEnabled;
    } cases[] = {
        {{"/j/1"}, 50, "1 cleanup record did not finish.", "/j/1", true},
        {{"/j/1", "/j/2"}, 50, "2 cleanup records did not finish.", "/j/1", true},
        {{"/j/1", support}, 1, "At least 1 cleanup record did not finish.", "/j/1", true},
        // Only the limit marker: the listing stopped before it found any unfinished record, so none is claimed.
        {{support}, 1, "Cleanup record review reached its limit before it found an unfinished record.", support,
         false},
        {{"/j/1", "/j/2", support}, 2, "At least 2 cleanup records did not finish.", "/j/1", true},
        // Stopped by the limit of names or bytes read, well before the limit of records: only what was found.
        {{support}, 50, "Cleanup record review reached its limit before it found an unfinished record.", support,
         false},
        {{"/j/1", "/j/2", "/j/3", support}, 128, "At least 3 cleanup records did not finish.", "/j/1", true},
        {std::vector<std::string>(1234, "/j/x"), 5000, "1,234 cleanup records did not finish.", "/j/x", true},
    };
    for (const auto& c : cases) {
        const RecoveryRecords records{c.entries, support, c.limit};
        const QString sentence = interruptedCleanupSentence(records);
        EXPECT_TRUE(sentence.startsWith(c.start)) << sentence.toStdString();
        EXPECT_EQ(sentence.contains("did not finish"), c.markEnabled) << sentence.toStdString();
        EXPECT_TRUE(sentence.endsWith("Nothing is retried automatically."));
        EXPECT_EQ(recordToShow(records), c.shown);
        EXPECT_EQ(markReviewedEnabled(records), c.markEnabled);
    }
}

TEST_F(StoreTest, SettingsBindToTheStoresPreferences) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    EXPECT_EQ(window.tabs()->count(), 3);
    EXPECT_EQ(window.tabs()->tabText(1), "Access");
    EXPECT_TRUE(window.menuBarToggle()->isChecked());
    EXPECT_EQ(window.sizesPicker()->currentText(), "Size on disk");

    window.menuBarToggle()->click();
    EXPECT_FALSE(*s.showMenuBar);
    window.labelsToggle()->click();
    EXPECT_FALSE(*s.labels);
    window.sizesPicker()->setCurrentIndex(1);
    emit window.sizesPicker()->activated(1);
    EXPECT_FALSE(*s.onDisk);
    const std::string saved = domainText();
    EXPECT_NE(saved.find("\"showMenuBar\":false"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"labels\":false"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"allocated\":false"), std::string::npos) << saved;

    // The store changed elsewhere: the controls follow.
    s.onDisk.set(true);
    s.showMenuBar.set(true);
    EXPECT_EQ(window.sizesPicker()->currentIndex(), 0);
    EXPECT_TRUE(window.menuBarToggle()->isChecked());
    // Low-space alerts follow the store; switching them off is immediate.
    EXPECT_TRUE(window.spaceAlertsToggle()->isEnabled());
    s.spaceAlerts.set(true);
    EXPECT_TRUE(window.spaceAlertsToggle()->isChecked());
    window.spaceAlertsToggle()->click();
    EXPECT_FALSE(*s.spaceAlerts);
    EXPECT_EQ(window.interruptedCleanupSection(), nullptr); // no records: no section
}

TEST_F(StoreTest, EscapeAndCtrlWCloseTheSettings) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(window.focusWidget() ? window.focusWidget() : &window, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window.isVisible()) << QKeySequence(key).toString().toStdString();
    }
}

TEST_F(StoreTest, InterruptedCleanupRecordsAppearInAboutAndCanBeMarkedReviewed) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    EXPECT_EQ(window.interruptedCleanupSection(), nullptr);

    // An unfinished removal journal in the support folder is listed by the store's refresh.
    std::filesystem::create_directories(folder / "support");
    const auto journal = folder / "support" / ("trash-" + newUuid() + ".json");
    std::ofstream(journal) << "[\n{\"status\":\"pending\"}\n]";
    s.refreshRecoveryRecords();
    ASSERT_TRUE(waitUntil([&] { return window.interruptedCleanupSection() != nullptr; }));
    const QList<QLabel*> labels = window.interruptedCleanupSection()->findChildren<QLabel*>();
    bool sentence = false;
    for (QLabel* label : labels)
        sentence = sentence || label->text().startsWith("1 cleanup record did not finish.");
    EXPECT_TRUE(sentence);
    ASSERT_NE(window.markReviewedButton(), nullptr);
    EXPECT_TRUE(window.markReviewedButton()->isEnabled());
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, corvand::kRecoveryBanner);

    // Marked as reviewed: the section and the "unconfirmed result" banner both go.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.tabs()->setCurrentIndex(window.tabs()->count() - 1);
    QTest::mouseClick(window.markReviewedButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.interruptedCleanupSection() == nullptr; }));
    EXPECT_TRUE(s.recoveryRecords->empty());
    EXPECT_FALSE(s.banner->has_value()) << **s.banner;
    EXPECT_TRUE(std::filesystem::exists(folder / "support" / "Cleanup History" / journal.filename()));
}

// An interrupted run says what happened to its items, and its items can be read inside the program: "Show Items"
// opens a dialog that lists each item with its state.
TEST_F(StoreTest, AnInterruptedCleanupTellsItsCountsAndListsItsItems) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    window.show();

    // Five items: two moved, the third being moved when the computer stopped, two never reached.
    std::filesystem::create_directories(folder / "support");
    const auto journal = folder / "support" / ("trash-" + newUuid() + ".json");
    std::string rows = "[\n";
    for (int i = 0; i < 5; ++i)
        rows += std::string(i ? ",\n" : "") + "{\"method\":\"trash\",\"original\":\"/home/u/item-" + std::to_string(i) +
                "\",\"status\":\"pending\"}";
    std::ofstream(journal) << rows << "\n]";
    std::ofstream(corvand::journalLogPath(journal.string()))
        << corvand::journalLogLine(0, {{"status", "attempting"}})
        << corvand::journalLogLine(0, {{"status", "trashed"}, {"trash", "/t/files/item-0"}})
        << corvand::journalLogLine(1, {{"status", "attempting"}})
        << corvand::journalLogLine(1, {{"status", "trashed"}, {"trash", "/t/files/item-1"}})
        << corvand::journalLogLine(2, {{"status", "attempting"}});
    s.refreshRecoveryRecords();
    ASSERT_TRUE(waitUntil([&] { return window.interruptedCleanupSection() != nullptr; }));
    const auto countsShown = [&] {
        for (QLabel* label : window.interruptedCleanupSection()->findChildren<QLabel*>())
            if (label->text().contains("Trash cleanup record: 2 of 5 items were moved to the Trash; 2 were not touched; "
                                       "1 was being handled when the cleanup stopped."))
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(countsShown));

    QTabWidget* tabs = window.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "About")
            tabs->setCurrentIndex(i);
    QPushButton* showItems = window.showItemsButton();
    ASSERT_NE(showItems, nullptr);
    ASSERT_TRUE(waitUntil([&] { return showItems->isEnabled(); }));
    ASSERT_TRUE(showItems->isVisible());
    QTest::mouseClick(showItems, Qt::LeftButton);
    QDialog* dialog = window.findChild<QDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    QTableWidget* table = dialog->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 5);
    const std::vector<std::pair<QString, QString>> expected = {
        {"/home/u/item-0", "Moved to the Trash"},
        {"/home/u/item-1", "Moved to the Trash"},
        {"/home/u/item-2", "Being handled when the cleanup stopped"},
        {"/home/u/item-3", "Not touched"},
        {"/home/u/item-4", "Not touched"},
    };
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(table->item(row, 1)->text(), expected[static_cast<size_t>(row)].first);
        EXPECT_EQ(table->item(row, 2)->text(), expected[static_cast<size_t>(row)].second);
    }
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QDialog*>() == nullptr; }));
}

namespace {

// The system cleanup section against a fake systemd manager and helper on a private bus.
class HelperSettingsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(bus.serveSystemd());
        ASSERT_TRUE(bus.serveHelper());
        helperEndpoint = bus.endpoint();
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
    }
    FakeHelperBus bus;
};

TEST_F(HelperSettingsTest, TurningTheHelperOnAndOffFollowsTheStatus) {
    bus.manager.states[helperUnitName()] = "masked";
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    window.show();
    window.tabs()->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return *s.helperStatus == HelperStatus::notRegistered; }));
    EXPECT_EQ(window.helperSentence()->text(),
              "Optional system cleanup is off. Ordinary scanning and cleanup do not need this helper.");
    EXPECT_TRUE(window.helperTurnOn()->isVisible());
    EXPECT_FALSE(window.helperTurnOff()->isVisible());

    window.helperTurnOn()->click();
    ASSERT_TRUE(waitUntil([&] { return window.helperTurnOff()->isVisible() && !*s.helperChecking && !s.cleanupBusy(); }));
    EXPECT_TRUE(window.helperSentence()->text().startsWith("Registered. Compatibility is checked before every action."));
    EXPECT_FALSE(window.helperTurnOn()->isVisible());

    bus.helper.version = "1";
    window.helperCheckAgain()->click();
    ASSERT_TRUE(waitUntil([&] { return s.helperConnectionIssue->has_value(); }));
    EXPECT_EQ(window.helperSentence()->text().toStdString(), HelperTexts::needsUpdate);

    window.helperTurnOff()->click();
    ASSERT_TRUE(waitUntil([&] { return window.helperTurnOn()->isVisible() && !s.cleanupBusy(); }));
    EXPECT_EQ(bus.manager.states[helperUnitName()], "masked");
}

} // namespace

// Settings closed and opened again on its Access tab shows the helper as it is now, not as it was the last time.
TEST_F(HelperSettingsTest, ReopeningOnTheAccessTabReadsTheHelperAgain) {
    bus.manager.states[helperUnitName()] = "masked";
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTabBar* bar = window.tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    ASSERT_EQ(window.tabs()->currentIndex(), 1);
    ASSERT_TRUE(waitUntil([&] { return *s.helperStatus == HelperStatus::notRegistered; }));
    EXPECT_TRUE(window.helperTurnOn()->isVisible());
    QTest::keyClick(window.focusWidget() ? window.focusWidget() : &window, Qt::Key_Escape);
    ASSERT_FALSE(window.isVisible());

    // Registered meanwhile (by hand, or by an approval elsewhere): the window opens on Access and says so.
    bus.manager.states[helperUnitName()] = "enabled";
    window.show();
    ASSERT_EQ(window.tabs()->currentIndex(), 1);
    ASSERT_TRUE(waitUntil([&] { return *s.helperStatus == HelperStatus::enabled && !*s.helperChecking; }));
    EXPECT_TRUE(window.helperTurnOff()->isVisible());
    EXPECT_FALSE(window.helperTurnOn()->isVisible());
}

// In a build with an update feed, "Check automatically" is remembered across starts. The feed lives on this machine
// (nothing answers there), so the check the toggle starts stays here.
TEST_F(StoreTest, CheckAutomaticallyIsRememberedAtTheNextStart) {
    UpdateController::Environment feed;
    feed.info = {
        {UpdateKey::channel, std::string("stable")},
        {UpdateKey::feedURL, std::string("https://127.0.0.1/updates/appcast.xml")},
        {UpdateKey::publicKey, QByteArray(32, 'k').toBase64().toStdString()},
        {UpdateKey::requireSignedFeed, true},
        {UpdateKey::verifyBeforeExtraction, true},
        {UpdateKey::systemProfiling, false},
    };
    feed.webHost = "127.0.0.1";
    feed.runningBuild = "5";
    configure = [feed](AppStore::Options& options) { options.updates = feed; };
    KitEnvironment env(std::make_shared<KitAssets>(""));
    std::string saved;
    {
        AppStore& s = makeStore();
        ASSERT_EQ(s.updates().state(), UpdateController::State::running);
        EXPECT_FALSE(s.updates().automaticChecks());
        SettingsWindow window(s, env, s.updates());
        window.show();
        QCheckBox* toggle = window.updatesSection()->automaticChecksToggle();
        ASSERT_TRUE(toggle->isEnabled());
        QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(8, toggle->height() / 2));
        EXPECT_TRUE(s.updates().automaticChecks());
        saved = domainText();
    }
    store.reset();

    // The next start reads the choice back; turned off there, it stays off at the start after that.
    {
        AppStore& again = makeStore(saved);
        EXPECT_TRUE(again.updates().automaticChecks());
        SettingsWindow window(again, env, again.updates());
        window.show();
        QCheckBox* toggle = window.updatesSection()->automaticChecksToggle();
        EXPECT_TRUE(toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(8, toggle->height() / 2));
        EXPECT_FALSE(again.updates().automaticChecks());
        saved = domainText();
    }
    store.reset();
    EXPECT_FALSE(makeStore(saved).updates().automaticChecks());
}

// A setting that cannot be written says so in the banner. The settings folder is replaced by a plain file, which
// stops the write for root too.
TEST_F(StoreTest, ASettingThatCannotBeSavedSaysSoInTheBanner) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    window.show();
    std::filesystem::remove_all(folder / "config");
    std::ofstream(folder / "config") << "not a folder";
    ASSERT_FALSE(s.banner->has_value());

    QCheckBox* labels = window.labelsToggle();
    QTest::mouseClick(labels, Qt::LeftButton, Qt::NoModifier, QPoint(8, labels->height() / 2));
    EXPECT_FALSE(*s.labels); // the choice holds for this run
    ASSERT_TRUE(waitUntil([&] { return s.banner->has_value(); }));
    EXPECT_EQ(**s.banner, kSettingsNotSavedNotice);
    EXPECT_FALSE(*s.bannerTransient);
}

namespace {

// Relative luminance and contrast ratio of two colours, as the accessibility guidelines define them.
double luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The program's style, palette and font for one test; the toolkit's own again afterwards.
class KitLook {
public:
    explicit KitLook(KitEnvironment& env)
        : style_(QApplication::style()->name()), palette_(QApplication::palette()), font_(QApplication::font()) {
        applyKitStyle(*qApp, env);
    }
    ~KitLook() {
        QApplication::setStyle(QStyleFactory::create(style_.isEmpty() ? QStringLiteral("Fusion") : style_));
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }

private:
    QString style_;
    QPalette palette_;
    QFont font_;
};

} // namespace

// The items dialog is read with the keyboard: Tab leaves the table for Close (it never walks the cells) and each
// stop shows its ring; the state column reads whole however long the items' paths, which give way in their middle.
TEST_F(StoreTest, InterruptedCleanupItemsTabToCloseAndShowTheirStateWhole) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    KitLook look(env);
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    std::filesystem::create_directories(folder / "support");
    const auto journal = folder / "support" / ("trash-" + newUuid() + ".json");
    std::string rows = "[\n";
    for (int i = 0; i < 3; ++i)
        rows += std::string(i ? ",\n" : "") + "{\"method\":\"trash\",\"original\":\"/home/u/" +
                std::string(150, char('a' + i)) + "\",\"status\":\"pending\"}";
    std::ofstream(journal) << rows << "\n]";
    std::ofstream(corvand::journalLogPath(journal.string()))
        << corvand::journalLogLine(0, {{"status", "attempting"}})
        << corvand::journalLogLine(0, {{"status", "trashed"}, {"trash", "/t/files/a"}})
        << corvand::journalLogLine(1, {{"status", "attempting"}});
    s.refreshRecoveryRecords();
    ASSERT_TRUE(waitUntil([&] { return window.interruptedCleanupSection() != nullptr; }));
    QTabWidget* tabs = window.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "About")
            tabs->setCurrentIndex(i);
    QPushButton* showItems = window.showItemsButton();
    ASSERT_TRUE(waitUntil([&] { return showItems->isEnabled() && showItems->isVisible(); }));
    QTest::mouseClick(showItems, Qt::LeftButton);
    QDialog* dialog = window.findChild<QDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTableWidget* table = dialog->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 3);
    QApplication::processEvents();

    // The state column: as wide as its longest text needs and wholly inside the view.
    EXPECT_EQ(table->item(0, 2)->text(), "Moved to the Trash");
    EXPECT_GE(table->columnWidth(2), static_cast<QAbstractItemView*>(table)->sizeHintForColumn(2));
    EXPECT_LE(table->columnViewportPosition(2) + table->columnWidth(2), table->viewport()->width());
    EXPECT_GE(table->columnViewportPosition(2), 0);
    // The path shows its start and its end, whole in the tooltip.
    EXPECT_EQ(table->item(0, 1)->toolTip(), QString::fromStdString("/home/u/" + std::string(150, 'a')));
    EXPECT_EQ(table->textElideMode(), Qt::ElideMiddle);

    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    table->setFocus(Qt::TabFocusReason);
    settle();
    QAbstractButton* close = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    QTest::keyClick(table, Qt::Key_Tab);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), close);
    EXPECT_EQ(sidesWithoutFocusMark(*dialog, *close, settle), std::vector<std::string>{});
    QTest::keyClick(close, Qt::Key_Tab);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(sidesWithoutFocusMark(*dialog, *table, settle), std::vector<std::string>{});
    QTest::keyClick(table, Qt::Key_Backtab);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QDialog*>() == nullptr; }));
}

TEST_F(StoreTest, GeneralFitsWithoutScrollingAndEveryCheckBoxShows) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    KitLook look(env);
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    window.show();
    QApplication::processEvents();

    // The whole General tab shows at the window's own size, and the window fits a 1280 × 800 screen with room for
    // the desktop's panel and the window's title bar.
    EXPECT_LE(window.width(), 1280);
    EXPECT_LE(window.height(), 700);
    auto* general = qobject_cast<QScrollArea*>(window.tabs()->widget(0));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    EXPECT_EQ(general->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(general->verticalScrollBar()->isVisible());

    // Each check box's square stands out from the section behind it, enabled or not, ticked or not.
    const QList<QCheckBox*> boxes = general->widget()->findChildren<QCheckBox*>();
    EXPECT_EQ(boxes.size(), 4);
    for (QCheckBox* box : boxes) {
        QWidget* frame = box->parentWidget();
        while (frame && frame->objectName() != "formSection") frame = frame->parentWidget();
        ASSERT_NE(frame, nullptr) << box->text().toStdString();
        const bool enabled = box->isEnabled(), checked = box->isChecked();
        for (const bool on : {true, false}) {
            for (const bool ticked : {false, true}) {
                box->setEnabled(on);
                box->setChecked(ticked);
                QStyleOptionButton option;
                option.initFrom(box);
                QRect square = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                square.translate(box->mapTo(frame, QPoint(0, 0)));
                const QImage image = frame->grab().toImage();
                ASSERT_GE(square.left(), 4);
                const QColor behind = image.pixelColor(square.left() - 3, square.center().y());
                double strongest = 0;
                for (int y = square.top(); y <= square.bottom(); ++y)
                    for (int x = square.left(); x <= square.right(); ++x)
                        strongest = std::max(strongest, contrast(image.pixelColor(x, y), behind));
                EXPECT_GE(strongest, 3.0) << box->text().toStdString() << (on ? ", enabled" : ", disabled")
                                          << (ticked ? ", ticked" : ", not ticked");
            }
        }
        box->setEnabled(enabled);
        box->setChecked(checked);
    }
}

// Every Tab stop of Settings › General shows its focus ring on all four sides; a stop with nothing to act on is not a
// stop at all.
TEST_F(StoreTest, EveryTabStopOfGeneralShowsItsRing) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    KitLook look(env);
    UpdateController updates(UpdateController::Environment{});
    SettingsWindow window(s, env, updates);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(window.tabs()->currentIndex(), 0);
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    };
    window.tabs()->tabBar()->setFocus(Qt::TabFocusReason);
    const auto stops = walkTabStops(window, settle, [&](QWidget& w) {
        const auto missing = sidesWithoutFocusMark(window, w, settle);
        std::string sides;
        for (const auto& side : missing) sides += side + " ";
        EXPECT_TRUE(missing.empty()) << "no ring on the " << sides << "of " << describeWidget(w);
    });
    EXPECT_GE(stops.size(), 5u);
}
