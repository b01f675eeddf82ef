#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QCheckBox>
#include <QPointer>
#include <QTest>

#include "kit/FeatureHero.h"
#include "kit/StatusOrb.h"
#include "kit/KitEnvironment.h"
#include "onboarding/IntroductionView.h"
#include "scan/ScanTexts.h"
#include "shell/ShellHooks.h"
#include "shell/WorkspaceShell.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

TEST_F(StoreTest, StepsPersistAcrossRunsAndFinishingRecordsCompletion) {
    KitEnvironment env(std::make_shared<KitAssets>(""));
    {
        AppStore& s = makeStore("{}", FullDiskAccessStatus::restricted);
        IntroductionView view(s, env);
        EXPECT_EQ(view.step(), 0);
        EXPECT_EQ(view.hero()->content().title, "Welcome to Vellumin");
        view.primaryButton()->click(); // Get Started
        view.flush();
        EXPECT_EQ(view.step(), 1);
        EXPECT_EQ(view.marks()->active(), 1);
        EXPECT_EQ(view.hero()->content().title, withLineBreaks("One permission.\nEvery folder."));
        EXPECT_TRUE(view.showsAccessSetup());
        EXPECT_EQ(view.primaryButton()->text(), "Continue Without It   →");
    }
    // "Quit" on the access page: the next run resumes there; access granted meanwhile shows the granted page.
    const std::string saved = domainText();
    EXPECT_NE(saved.find("\"introductionStep\":1"), std::string::npos) << saved;
    store.reset();
    {
        AppStore& s = makeStore(saved, FullDiskAccessStatus::available);
        EXPECT_TRUE(*s.showIntroduction);
        IntroductionView view(s, env);
        EXPECT_EQ(view.step(), 1);
        EXPECT_EQ(*s.fullDiskAccess, FullDiskAccessStatus::available); // probed when the page is shown
        view.flush();
        EXPECT_EQ(view.hero()->content().title, withLineBreaks("You’re all set\nfor access."));
        EXPECT_FALSE(view.showsAccessSetup());
        EXPECT_EQ(view.primaryButton()->text(), "Continue   →");
        view.primaryButton()->click();
        view.flush();
        EXPECT_EQ(view.step(), 2);
        view.menuBarToggle()->click(); // off, at once
        EXPECT_FALSE(*s.showMenuBar);
        view.flush();
        view.notNowButton()->click();
        EXPECT_FALSE(*s.showIntroduction);
        EXPECT_FALSE(*s.scanning);
        EXPECT_EQ(view.step(), 0);
    }
    const std::string finished = domainText();
    store.reset();
    AppStore& s = makeStore(finished);
    EXPECT_FALSE(*s.showIntroduction);
    EXPECT_FALSE(*s.showMenuBar);
}

TEST_F(StoreTest, AStoredStepOutsideTheRangeShowsTheReadyPage) {
    KitEnvironment env(std::make_shared<KitAssets>(""));
    for (const char* json : {R"({"introductionStep":7})", R"({"introductionStep":-2})"}) {
        AppStore& s = makeStore(json);
        IntroductionView view(s, env);
        EXPECT_EQ(view.hero()->content().title, "Ready when you are.") << json;
        EXPECT_LE(view.marks()->active(), 2);
        view.backButton()->click();
        view.flush();
        EXPECT_EQ(view.step(), 1);
        store.reset();
    }
}

// The last page's main button finishes onboarding and starts Smart Scan: the junk scan and the startup items.
TEST_F(StoreTest, RunSmartScanFinishesAndStartsTheJunkScanAndTheStartupItems) {
    KitEnvironment env(std::make_shared<KitAssets>(""));
    AppStore& s = makeStore(R"({"introductionStep":2})");
    IntroductionView view(s, env);
    ASSERT_EQ(view.hero()->content().title, "Ready when you are.");
    QAbstractButton* run = view.primaryButton();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isEnabled());
    EXPECT_TRUE(run->toolTip().isEmpty());
    QTest::mouseClick(run, Qt::LeftButton);
    EXPECT_FALSE(*s.showIntroduction);
    EXPECT_EQ(view.step(), 0);
    EXPECT_TRUE(*s.junkBusy || s.junk->has_value());
    ASSERT_TRUE(waitUntil([&] { return s.junk->has_value() && !*s.junkBusy; }));
    ASSERT_TRUE(waitUntil([&] { return s.startupItems->has_value() && !*s.startupBusy; }));
    EXPECT_NE(domainText().find("\"completedIntroduction\":true"), std::string::npos);
}

// In the window the introduction is taken away the moment onboarding finishes, while its own button is still handling
// the click: what the click does after finishing must not reach through the page that is going away.
TEST_F(StoreTest, RunSmartScanInTheWindowStartsTheScanAsTheIntroductionGoes) {
    KitEnvironment env(std::make_shared<KitAssets>(""));
    AppStore& s = makeStore(R"({"introductionStep":2})");
    ShellHooks hooks;
    hooks.introduction = [](AppStore& store, KitEnvironment& e, QWidget* parent) -> QWidget* {
        return new IntroductionView(store, e, parent);
    };
    WorkspaceShell shell(s, env, hooks);
    shell.resize(1440, 900);
    shell.show();
    QPointer<QAbstractButton> run;
    for (QAbstractButton* button : shell.findChildren<QAbstractButton*>())
        if (button->text().startsWith("Run Smart Scan")) run = button;
    ASSERT_FALSE(run.isNull());
    QTest::mouseClick(run, Qt::LeftButton);
    EXPECT_FALSE(*s.showIntroduction);
    ASSERT_TRUE(waitUntil([&] { return s.junk->has_value() && !*s.junkBusy; }));
    ASSERT_TRUE(waitUntil([&] { return s.startupItems->has_value() && !*s.startupBusy; }));
    EXPECT_TRUE(waitUntil([&] { return run.isNull(); })); // the page went with its button
}

// Access granted while the access page is shown ("Check again"): the page turns to its granted form, green hero and
// orb included, and is drawn so.
TEST_F(StoreTest, TheAccessPageTurnsGreenWhenAccessIsGranted) {
    KitEnvironment env(std::make_shared<KitAssets>(""));
    AppStore& s = makeStore(R"({"introductionStep":1})", FullDiskAccessStatus::restricted);
    IntroductionView view(s, env);
    view.resize(1440, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.flush();
    const QColor blue = QColor::fromRgb(178, 222, 255), green = QColor::fromRgb(138, 226, 198);
    EXPECT_EQ(view.hero()->content().color, blue);

    accessOverride = FullDiskAccessStatus::available;
    QAbstractButton* again = nullptr;
    for (QAbstractButton* b : view.findChildren<QAbstractButton*>())
        if (b->text() == "Check again" && b->isVisible()) again = b;
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        view.flush();
        return view.hero() && view.hero()->content().title == withLineBreaks("You’re all set\nfor access.");
    }));
    EXPECT_EQ(view.hero()->content().color, green);
    int orbs = 0;
    for (QWidget* child : view.hero()->findChildren<QWidget*>())
        if (auto* orb = dynamic_cast<StatusOrb*>(child)) {
            ++orbs;
            EXPECT_EQ(orb->content().color, green);
        }
    EXPECT_EQ(orbs, 1);
}

// In the window at a small laptop's size and the default one: a lasting notice of places passed over, shown while the
// introduction is up, lies below the page without moving it (the welcome card stays where it was) and covers none of
// it, and neither the welcome page nor the access page, with its setup steps, needs a scroll bar, notice or not.
TEST_F(StoreTest, ANoticeMovesNothingOfTheIntroductionAndNoPageScrolls) {
    KitEnvironment env(std::make_shared<KitAssets>(""));
    const std::string passedOver =
        "XDG_CONFIG_HOME is set to /home/someone/shared/config, which is shared with other users, so Vellumin "
        "ignores it and uses the default folder, ~/.config. XDG_DATA_HOME is set to /srv/data, which is a system "
        "folder, so Vellumin ignores it and uses the default folder, ~/.local/share.";
    for (const QSize size : {QSize(1280, 800), QSize(1440, 900)}) {
        for (const int page : {0, 1}) {
            const std::string when = std::to_string(size.width()) + "x" + std::to_string(size.height()) + ", page " +
                                     std::to_string(page);
            store.reset();
            AppStore& s = makeStore(page == 0 ? "{}" : R"({"introductionStep":1})", FullDiskAccessStatus::restricted);
            ShellHooks hooks;
            hooks.introduction = [](AppStore& st, KitEnvironment& e, QWidget* parent) -> QWidget* {
                return new IntroductionView(st, e, parent);
            };
            WorkspaceShell shell(s, env, hooks);
            shell.resize(size);
            shell.show();
            auto* view = dynamic_cast<IntroductionView*>(shell.introduction());
            ASSERT_NE(view, nullptr) << when;
            view->flush();
            QApplication::processEvents();
            ASSERT_EQ(view->showsAccessSetup(), page == 1) << when;
            QScrollArea* scroll = view->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr) << when;
            const auto where = [&](const QWidget* w) { return QRect(w->mapTo(&shell, QPoint(0, 0)), w->size()); };
            const auto noScrolling = [&] {
                return !scroll->verticalScrollBar()->isVisible() && scroll->verticalScrollBar()->maximum() == 0;
            };
            const QRect hero = where(view->hero()), marks = where(view->marks());
            EXPECT_TRUE(noScrolling()) << when << ": page " << scroll->widget()->sizeHint().height() << " high in "
                                       << scroll->height() << "; hero " << hero.height();

            s.notify(passedOver, false);
            ASSERT_TRUE(waitUntil([&] { return shell.banner()->isVisible() && !shell.bannerMoving(); })) << when;
            QApplication::processEvents();
            EXPECT_EQ(where(view->hero()), hero) << when;
            EXPECT_EQ(where(view->marks()), marks) << when;
            EXPECT_TRUE(noScrolling()) << when;
            const int margin = shell.banner()->shadowMargin();
            const QRect card = where(shell.banner()).adjusted(margin, margin, -margin, -margin);
            EXPECT_FALSE(card.intersects(where(scroll))) << when;
            EXPECT_TRUE(shell.rect().contains(card)) << when;
            // The whole notice can still be read from its tip when it is longer than the strip holds.
            const QString shown = shell.banner()->messageLabel()->text();
            if (shown != QString::fromStdString(passedOver)) {
                EXPECT_EQ(shell.banner()->toolTip(), QString::fromStdString(passedOver)) << when;
            }
        }
    }
}
