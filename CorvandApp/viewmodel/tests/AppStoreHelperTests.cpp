// The store's helper state against a fake systemd manager and a fake helper on a private bus: the status read at
// start, refresh and compatibility check with their generations, enabling and disabling under the action token.

#include <QAbstractButton>
#include <QMessageBox>

#include "FakeHelperBus.h"
#include "helperclient/HelperRegistration.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;

namespace {

// Follows the helper's state in the store from the unit file state that systemd reports to the
// sentence the user reads. Each test sets the fake manager's answer, creates a store and waits for
// its first status announcement. Refreshing, enabling or disabling then changes helperStatus,
// helperChecking and helperConnectionIssue, from which helperEnabled and the description follow.
// The calls recorded by the two fakes show what was really asked of systemd and of the helper.
const std::string kRegistered =
    "Registered. Compatibility is checked before every action. Supports system caches, old logs, system services and "
    "local snapshots.";
const std::string kOff = "Optional system cleanup is off. Ordinary scanning and cleanup do not need this helper.";

// The bus and helperEndpoint must be in place before a store is made, so tests get theirs through
// storeWithUnit and not from SetUp. The alert presenter records titles and button texts before it
// deletes the alert, then replies with `answer`.
class HelperStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Skipping in SetUp also keeps the test body from running, so no test goes on without a
        // bus.
        if (!bus.ready())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(bus.serveSystemd());
        ASSERT_TRUE(bus.serveHelper());
        helperEndpoint = bus.endpoint();
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString());
            for (QAbstractButton* b : alert->buttons())
                buttons.push_back(b->text().toStdString());
            delete alert;
            done(answer);
        };
    }
    // A store whose helper unit is in `state` ("" for no unit file), once its start-up read has arrived.
    AppStore& storeWithUnit(const QString& state) {
        if (!state.isEmpty())
            bus.manager.states[unit] = state;
        AppStore& s = makeStore();
        // Waits for the announcement and not for a certain value, so a status equal to the initial
        // one is noticed too.
        EXPECT_TRUE(waitUntil([&] { return announcements[StoreField::helperStatus] > 0; }));
        return s;
    }
    // Covers both halves of an action: the change made under the action token and the
    // compatibility check.
    bool settled(AppStore& s) {
        return waitUntil([&] { return !*s.helperChecking && !s.cleanupBusy(); });
    }
    // Leaves out the status reads and keeps the first word of each remaining call, so an empty
    // list means that systemd was asked to change nothing.
    std::vector<QString> systemdChanges() const {
        std::vector<QString> changes;
        for (const QString& call : bus.manager.calls)
            if (!call.startsWith("GetUnitFileState"))
                changes.push_back(call.section(' ', 0, 0));
        return changes;
    }

    FakeHelperBus bus;
    const QString unit = helperUnitName();
    int answer = DialogResponse::firstButton;
    std::vector<std::string> alerts, buttons;
};

TEST_F(HelperStoreTest, StartUpReadsTheStatusButChecksNothing) {
    AppStore& s = storeWithUnit("enabled");
    EXPECT_EQ(*s.helperStatus, HelperStatus::enabled);
    EXPECT_TRUE(s.helperEnabled());
    // Reading the status involves systemd only; the helper itself is not called until a refresh or
    // an action.
    EXPECT_TRUE(bus.helper.calls.empty());
}

TEST_F(HelperStoreTest, RefreshChecksCompatibilityAndAnOlderHelperDisablesUse) {
    AppStore& s = storeWithUnit("enabled");
    // The sentences as each change of the check's state is announced (the check may finish between two polls).
    std::vector<std::string> sentences;
    QObject::connect(&s, &StoreAnnouncer::changed, &s, [&](StoreField f) {
        if (f == StoreField::helperChecking)
            sentences.push_back(s.helperStatusDescription());
    });
    s.refreshHelperStatus();
    ASSERT_TRUE(waitUntil([&] { return sentences.size() == 3; }));
    // One refresh announces helperChecking three times: not checking, checking, then finished. The
    // middle sentence is the only one that differs.
    EXPECT_EQ(sentences,
              (std::vector<std::string>{kRegistered, "Registered. Checking the helper’s compatibility…", kRegistered}));
    EXPECT_TRUE(s.helperEnabled());

    // The unit stays enabled here. The version alone makes helperEnabled false, so being
    // registered is not enough for the helper to be used.
    bus.helper.version = "1";
    s.refreshHelperStatus();
    ASSERT_TRUE(waitUntil([&] { return s.helperConnectionIssue->has_value(); }));
    EXPECT_FALSE(s.helperEnabled());
    EXPECT_EQ(s.helperStatusDescription(), HelperTexts::needsUpdate);
}

TEST_F(HelperStoreTest, ACheckOvertakenByARefreshLeavesNoTrace) {
    AppStore& s = storeWithUnit("enabled");
    bus.helper.version = "1";
    // Holds back the first check's reply long enough for the second refresh to overtake it.
    bus.helper.versionDelay = 300ms;
    s.refreshHelperStatus();
    ASSERT_TRUE(waitUntil([&] { return *s.helperChecking; }));
    // Meanwhile the helper was switched off elsewhere: the running check's "needs updating" must not land.
    bus.manager.states[unit] = "masked";
    s.refreshHelperStatus();
    // The refresh's answer may take long on a busy machine; then the first check's late answer (300 ms) must not land.
    ASSERT_TRUE(waitUntil([&] { return *s.helperStatus == HelperStatus::notRegistered && !*s.helperChecking; }));
    // Twice the 300 ms delay, so the late reply has time to arrive and be ignored before the state
    // is read again.
    spin(600ms);
    EXPECT_EQ(*s.helperStatus, HelperStatus::notRegistered);
    EXPECT_FALSE(s.helperConnectionIssue->has_value());
    EXPECT_FALSE(*s.helperChecking);
    EXPECT_EQ(s.helperStatusDescription(), kOff);
}

TEST_F(HelperStoreTest, DescriptionShowsTheIssueOnlyWhileRegistered) {
    // No unit file gives notFound and a masked one notRegistered, yet both are described as off.
    AppStore& s = storeWithUnit("");
    EXPECT_EQ(*s.helperStatus, HelperStatus::notFound);
    s.helperConnectionIssue.set(std::string("broken"));
    EXPECT_EQ(s.helperStatusDescription(), kOff);
    s.helperStatus.set(HelperStatus::enabled);
    EXPECT_EQ(s.helperStatusDescription(), "broken");
}

TEST_F(HelperStoreTest, CancellingTheConsentRegistersNothing) {
    AppStore& s = storeWithUnit("masked");
    answer = DialogResponse::secondButton;
    s.enableHelper();
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(alerts, (std::vector<std::string>{"Allow Vellumin to clean system files?"}));
    EXPECT_EQ(buttons, (std::vector<std::string>{"Continue", "Cancel"}));
    // Consent is asked before systemd is touched, so Cancel leaves nothing to undo.
    EXPECT_TRUE(systemdChanges().empty());
    EXPECT_FALSE(s.banner->has_value());
}

TEST_F(HelperStoreTest, EnablingRegistersChecksAndSaysSo) {
    AppStore& s = storeWithUnit("masked");
    s.enableHelper();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    ASSERT_TRUE(settled(s));
    // The order matters: systemd will not enable a masked unit, so it is unmasked first, and the
    // reload makes the manager take up the changed files.
    EXPECT_EQ(systemdChanges(), (std::vector<QString>{"UnmaskUnitFiles", "EnableUnitFiles", "Reload"}));
    EXPECT_EQ(*s.helperStatus, HelperStatus::enabled);
    // The notice still speaks of checking although the check has ended; being transient, it goes
    // away by itself.
    EXPECT_EQ(**s.banner, "System cleanup is registered. Checking helper compatibility…");
    EXPECT_TRUE(*s.bannerTransient);
    EXPECT_TRUE(s.helperEnabled());
    EXPECT_EQ(bus.helper.calls, (std::vector<QString>{"Version", "Version"}));
}

TEST_F(HelperStoreTest, ARefusedRegistrationLeavesALastingNotice) {
    AppStore& s = storeWithUnit("masked");
    bus.manager.refuse = true;
    s.enableHelper();
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(*s.helperStatus, HelperStatus::notRegistered);
    EXPECT_EQ(**s.banner, "The system helper couldn’t be installed. Make sure Vellumin’s system helper is installed "
                          "with the application and try again.");
    EXPECT_FALSE(*s.bannerTransient);
}

TEST_F(HelperStoreTest, DisablingMasksTheUnitOrReportsWhyNot) {
    AppStore& s = storeWithUnit("enabled");
    // The manager refuses the change but still reports the unit's state, so the status has to stay
    // enabled after the failed attempt.
    bus.manager.refuse = true;
    s.disableHelper();
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(**s.banner, "The system helper could not be removed: Access denied");
    EXPECT_FALSE(*s.bannerTransient);
    EXPECT_EQ(*s.helperStatus, HelperStatus::enabled);

    // The same store tries again, which shows that a refused attempt gives the action token back.
    bus.manager.refuse = false;
    s.disableHelper();
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(**s.banner, "System cleanup is off. The helper was removed.");
    EXPECT_TRUE(waitUntil([&] { return *s.helperStatus == HelperStatus::notRegistered; }));
    EXPECT_EQ(bus.manager.states[unit], "masked");
}

TEST_F(HelperStoreTest, RegistrationChangesWaitForTheActionToken) {
    AppStore& s = storeWithUnit("enabled");
    // The test holds the token as a running cleanup would. Both calls must then be turned down,
    // and enableHelper even before it asks for consent, hence no alerts.
    const auto token = s.beginCleanup();
    ASSERT_TRUE(token);
    s.disableHelper();
    s.enableHelper();
    spin(100ms);
    EXPECT_TRUE(systemdChanges().empty());
    EXPECT_TRUE(alerts.empty());
    s.endCleanup(*token);
}

} // namespace
