/*
 * Checks the banner's timing and its text limit. The timer runs on a clock the tests move by hand,
 * so waits of seconds are checked to the millisecond without passing real time. The timer is
 * driven through the store: a notice starts a wait, and the expired wait shows as an empty banner.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

#include "kit/KitEnvironment.h"
#include "shell/NoticeBanner.h"
#include "shell/tests/ManualClock.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
using vellumin::testing::ManualClock;



TEST_F(StoreTest, TransientBannerClearsFourSecondsAfterItsNotice) {
    AppStore& s = makeStore();
    // The timer owns its clock, so the test keeps this shared state to move time and to see
    // whether a wait is pending.
    auto clock = std::make_shared<ManualClock::State>();
    BannerTimer timer(s, std::make_unique<ManualClock>(clock));

    s.notify("first", true);
    ManualClock::advance(*clock, 3000ms);
    ASSERT_TRUE(s.banner->has_value());
    s.notify("second", true); // 3 s later: the first wait is cancelled, the second gets its own 4 s
    // Now 4 s after the first notice: a wait left over from it would clear the second one here.
    ManualClock::advance(*clock, 1000ms);
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "second");
    ManualClock::advance(*clock, 2999ms);
    EXPECT_TRUE(s.banner->has_value());
    ManualClock::advance(*clock, 1ms);
    EXPECT_FALSE(s.banner->has_value());
}

TEST_F(StoreTest, LastingBannersStayAndHiddenBannersWaitAgainInFull) {
    AppStore& s = makeStore();
    auto clock = std::make_shared<ManualClock::State>();
    BannerTimer timer(s, std::make_unique<ManualClock>(clock));

    s.notify("stays", false);
    ManualClock::advance(*clock, 60000ms);
    EXPECT_TRUE(s.banner->has_value());

    // A transient one replaces it; it is hidden after 3 s (the cleanup review opened), then shown again.
    s.notify("goes", true);
    ManualClock::advance(*clock, 3000ms);
    timer.setShown(false);
    ManualClock::advance(*clock, 10000ms);
    ASSERT_TRUE(s.banner->has_value());
    timer.setShown(true);
    // The 3 s shown before hiding do not count: had they been kept, the banner would go after 1 s.
    ManualClock::advance(*clock, 3999ms);
    EXPECT_TRUE(s.banner->has_value());
    ManualClock::advance(*clock, 1ms);
    EXPECT_FALSE(s.banner->has_value());

    // Dismissed by hand before its time: the wait stops and a later banner is untouched by it.
    s.notify("dismissed", true);
    s.banner.set(std::nullopt);
    EXPECT_FALSE(clock->due.has_value());
}

TEST_F(StoreTest, AMessageOverFiveLinesEndsItsFifthLineWithAnEllipsis) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    NoticeBanner banner(s, env);
    banner.resize(banner.sizeHint().width(), 300);
    const QString shortText = "Scan report exported";
    banner.setMessage(shortText);
    EXPECT_EQ(banner.messageLabel()->text(), shortText);

    QString longText;
    // None of these words contains "end", so its absence from the label proves that the tail was
    // cut.
    for (int i = 0; i < 60; ++i) longText += QStringLiteral("word%1 ").arg(i);
    longText += QStringLiteral("end");
    banner.setMessage(longText);
    EXPECT_EQ(banner.message(), longText); // the whole message stays the banner's
    const QString shown = banner.messageLabel()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_FALSE(shown.contains("end"));
    const QFontMetrics metrics(banner.messageLabel()->font());
    EXPECT_LE(banner.messageLabel()->heightForWidth(banner.messageLabel()->width()), 5 * metrics.lineSpacing());
    // Without its ellipsis the shown text is an exact start of the message: shortening drops the
    // tail and alters nothing before it.
    EXPECT_TRUE(longText.startsWith(shown.left(shown.size() - 1)));
}
