#include <QLocale>
#include <unicode/locid.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <QMessageBox>

#include "FakeHelperBus.h"
#include "helperclient/HelperRegistration.h"
#include "kit/KitEnvironment.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWindow.h"
#include "updates/UpdateController.h"
#include "testing/EnglishLocale.h"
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
        {{support}, 1, "At least 1 cleanup record did not finish.", support, false},
        {{"/j/1", "/j/2", support}, 2, "At least 2 cleanup records did not finish.", "/j/1", true},
        {{support}, 50, "At least 50 cleanup records did not finish.", support, false},
        {std::vector<std::string>(1234, "/j/x"), 5000, "1,234 cleanup records did not finish.", "/j/x", true},
    };
    for (const auto& c : cases) {
        const RecoveryRecords records{c.entries, support, c.limit};
        const QString sentence = interruptedCleanupSentence(records);
        EXPECT_TRUE(sentence.startsWith(c.start)) << sentence.toStdString();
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

    window.markReviewedButton()->click();
    ASSERT_TRUE(waitUntil([&] { return window.interruptedCleanupSection() == nullptr; }));
    EXPECT_TRUE(s.recoveryRecords->empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "support" / "Cleanup History" / journal.filename()));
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
