// Layout numbers and behaviour of the kit's widgets, on the offscreen platform.

#include <cmath>
#include <limits>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/KitAccessibility.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/SculptedTile.h"
#include "kit/StatusOrb.h"
#include "kit/Typography.h"
#include "kit/WorkProgress.h"
#include "kit/WorkflowSteps.h"

namespace vellumin {
namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// KitEnvironment. As a member it outlives the widgets a test body creates on its stack, which keep
// using it while they are torn down.
class KitWidgets : public ::testing::Test {
protected:
    KitEnvironment env{KitAssets::forApplication()};

    // Qt holds back resize events for a widget that has never been shown and delivers layout work
    // through the event loop. Showing the widget and then processing events once makes geometry,
    // spacing and visibility reflect the size set just before; reading them earlier would see the
    // state before layout.
    static void settle(QWidget& widget) {
        widget.show();
        QApplication::processEvents();
    }
};

// A baseline with three chips and no helper, artwork or compact flag. Tests copy it and change
// only the fields they are about.
FeatureHeroContent heroContent() {
    return {.title = "Storage",
            .detail = "Where the space went.",
            .chips = {"One", "Two", "Three"},
            .symbol = "internaldrive",
            .value = "42 GB",
            .status = "used",
            .color = rgb(95, 169, 246),
            .fraction = 0.5,
            .height = 400};
}

// 850 is the first wide width and 849 the last narrow one, so the pair pins the comparison to the
// exact pixel. The hero keeps its height and margins on both sides of the switch.
TEST_F(KitWidgets, HeroSwitchesAtExactly850) {
    const struct {
        int width;
        bool narrow;
        double title;
        int spacing;
        // These widths agree with 34% of the hero's width, cut to a whole pixel and capped at 320:
        // 850 gives 289, 849 gives 288.66 and so 288, and 1400 gives 476, which the cap brings
        // down to 320.
        int right;
    } cases[] = {{850, false, 40, 40, 289}, {849, true, 32, 22, 288}, {1400, false, 40, 40, 320}};
    for (const auto& c : cases) {
        FeatureHero hero(env, heroContent());
        hero.resize(c.width, 400);
        settle(hero);
        EXPECT_EQ(hero.narrow(), c.narrow) << c.width;
        EXPECT_EQ(hero.titleText()->style().size, c.title) << c.width;
        EXPECT_EQ(hero.layout()->spacing(), c.spacing) << c.width;
        EXPECT_EQ(hero.rightElement()->width(), c.right) << c.width;
        EXPECT_EQ(hero.height(), 400);
        // The content names no artwork, so the right side must be the orb. The compact test below
        // covers the other choice.
        EXPECT_NE(dynamic_cast<StatusOrb*>(hero.rightElement()), nullptr);
        EXPECT_EQ(hero.layout()->contentsMargins(), QMargins(40, 32, 40, 32));
    }
}

// The asked height of 400 acts as a minimum: texts that need more push the hero taller, and the
// blocks keep their order from title to detail, chips and action.
TEST_F(KitWidgets, HeroGrowsRatherThanDrawLongTextsOverEachOther) {
    FeatureHeroContent content = heroContent();
    // The line separator breaks the title into two lines inside one string, which makes the text
    // block taller without relying on wrapping.
    content.title = QStringLiteral("Less clutter.") + QChar(QChar::LineSeparator) + QStringLiteral("More room to build.");
    content.detail = "Find generated folders beside their project files, plus the storage of container tools to "
                     "review. Tool caches are also part of the other mode, with logs and installers.";
    content.helper = QStringLiteral("Scanning reads file sizes only. Nothing is removed until you confirm.");
    auto* action = new HeroButton(env, "Scan Home Folder");
    FeatureHero hero(env, content, action);
    hero.resize(1052, 400);
    settle(hero);
    // The blocks may sit in different nested containers, so their own geometries can't be
    // compared. mapTo() brings them into the hero's coordinates and needs the hero to be an
    // ancestor, which for the action means the hero has taken it as a child and deletes it with
    // itself.
    auto box = [&hero](QWidget* w) { return QRect(w->mapTo(&hero, QPoint(0, 0)), w->size()); };
    // The detail is picked out of the hero's descendants by its text, which works only because no
    // other text shows the same string.
    KitText* detail = nullptr;
    for (QWidget* child : hero.findChildren<QWidget*>())
        if (auto* t = dynamic_cast<KitText*>(child); t && t->text() == content.detail) detail = t;
    ASSERT_NE(detail, nullptr);
    EXPECT_GT(hero.height(), 400);
    // QRect::bottom() is the last row inside the rectangle, so blocks that merely touch pass this
    // check.
    EXPECT_LE(box(hero.titleText()).bottom(), box(detail).top());
    EXPECT_LE(box(detail).bottom(), box(hero.chipsRow()).top());
    EXPECT_LE(box(hero.chipsRow()).bottom(), box(action).top());
    EXPECT_LE(box(hero.helperLine()).bottom(), hero.height());
    // Texts that fit keep the asked height.
    FeatureHero plain(env, heroContent());
    plain.resize(1052, 400);
    settle(plain);
    EXPECT_EQ(plain.height(), 400);
}

// Compact layout overrides the asked height: content and widget both say 900, yet the hero ends at
// 330, with smaller margins than the regular 40 and 32.
TEST_F(KitWidgets, CompactHeroWithArtworkIs330HighAndShowsNoOrb) {
    FeatureHeroContent content = heroContent();
    content.compact = true;
    content.height = 900;
    content.chips.clear();
    content.artwork = "largefiles";
    FeatureHero hero(env, content);
    // At 1400 the hero is far above the 850 switch, so the 32 point title can only come from the
    // compact flag, not from a narrow width.
    hero.resize(1400, 900);
    settle(hero);
    EXPECT_EQ(hero.height(), 330);
    EXPECT_EQ(hero.titleText()->style().size, 32);
    EXPECT_EQ(hero.rightElement()->width(), 240);
    EXPECT_EQ(hero.layout()->contentsMargins(), QMargins(28, 24, 28, 24));
    auto* artwork = dynamic_cast<Artwork*>(hero.rightElement());
    ASSERT_NE(artwork, nullptr);
    EXPECT_FALSE(artwork->showsPicture()); // "largefiles" never has a picture
    for (QWidget* child : hero.findChildren<QWidget*>()) EXPECT_EQ(dynamic_cast<StatusOrb*>(child), nullptr);
    EXPECT_EQ(hero.chipsRow(), nullptr);  // no chips: no row
    EXPECT_EQ(hero.helperLine(), nullptr); // no helper: no shield line
}

// The row's size hint is exactly the width at which all chips fit, so one pixel less must already
// drop the third chip. The row is never shown here; the count follows from the resize alone.
TEST_F(KitWidgets, ChipsRowShowsTheFirstTwoWhenAllDoNotFit) {
    ChipsRow chips(env, {"Read-only scan", "Allocated sizes", "Hard links once"});
    const int all = chips.sizeHint().width();
    chips.resize(all, chips.sizeHint().height());
    EXPECT_EQ(chips.visibleCount(), 3);
    chips.resize(all - 1, chips.sizeHint().height());
    EXPECT_EQ(chips.visibleCount(), 2);
    // The line height is rounded up before the padding is added: a font line of 14.3 pixels would
    // give 15 + 14 = 29.
    EXPECT_EQ(ChipsRow::chipRect("x").height(), std::ceil(QFontMetricsF(interfaceFont(11)).height()) + 14);
}

// The height stays 212 whatever the number of steps, even though the view is asked for 500. The
// current index stays 1, so the runs with no step and with one step also cover an index past the
// end of the list.
TEST_F(KitWidgets, WorkflowStepsKeep212) {
    for (size_t n : {0u, 1u, 4u}) {
        std::vector<WorkflowStep> steps(n, WorkflowStep{"Scan", "Read sizes", "magnifyingglass"});
        WorkflowSteps view(env, steps, 1, rgb(95, 169, 246));
        view.resize(900, 500);
        settle(view);
        EXPECT_EQ(view.height(), 212) << n;
        EXPECT_EQ(view.sizeHint().height(), 212);
    }
}

// Paints the step row and reads the colour of each tile's face a little up and left of its centre.
TEST_F(KitWidgets, StepTilesShowDoneCurrentAndLater) {
    std::vector<WorkflowStep> steps(3, WorkflowStep{"Step", "Detail", "sparkles"});
    WorkflowSteps view(env, steps, 1, rgb(95, 169, 246));
    // A margin of 24 on each side and three columns of 200 make a width of 648, so the sample
    // points below can be computed instead of searched for.
    view.resize(24 * 2 + 3 * 200, 212);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // render() paints straight into the image, so this test needs no shown window.
    view.render(&image);
    // Column k has its centre at 24 + 200k + 100 and the tile's centre lies at y = 70. Moving 16
    // up and left samples x = 108, 308 and 508 at y = 54.
    auto face = [&](int k) { return image.pixelColor(24 + 200 * k + 100 - 16, 30 + 40 - 16); };
    const QColor done = face(0), current = face(1), later = face(2);
    // The checks compare channels instead of exact colours, so shading on the tile's face doesn't
    // matter. The step colour 95, 169, 246 has more blue than green, which tells the current tile
    // from the finished one.
    EXPECT_GT(done.green(), done.blue()) << done.name().toStdString();   // success green
    EXPECT_GT(current.blue(), current.green()) << current.name().toStdString(); // the step colour
    EXPECT_GT(current.blue(), 180);
    EXPECT_LT(later.blue(), 120) << later.name().toStdString();            // slate
}

// Two inactive tiles given different colours must match pixel for pixel. The active pair is the
// control: it shows that the colour does reach the painting when the tile is active.
TEST_F(KitWidgets, InactiveTileIgnoresItsColour) {
    auto paint = [&](QColor color, bool active) {
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SculptedTile::paint(painter, env.assets(), QPointF(60, 60), 62, "sparkles", color, active);
        // Ending the painter first means nothing is still drawing on the image when it is handed
        // back.
        painter.end();
        return image;
    };
    EXPECT_EQ(paint(Qt::red, false), paint(Qt::green, false));
    EXPECT_NE(paint(Qt::red, true), paint(Qt::green, true));
}

TEST_F(KitWidgets, ButtonSizes) {
    MacButton mac(env, "Review", true, false);
    const QSize hint = mac.sizeHint();
    EXPECT_GE(hint.height(), 38);
    // The 24 pixels of padding are added to the text's advance and the sum is rounded up, so the
    // text is never given less than its full width: an advance of 44.3 would give 69.
    EXPECT_EQ(hint.width(), static_cast<int>(std::ceil(QFontMetricsF(interfaceFont(13, FontWeight::semibold)).horizontalAdvance("Review") + 24)));
    HeroButton hero(env, "Scan Home Folder");
    EXPECT_EQ(hero.sizeHint().height(), 60);
    EXPECT_EQ(hero.sizeHint().width(), static_cast<int>(std::ceil(QFontMetricsF(interfaceFont(15, FontWeight::semibold)).horizontalAdvance("Scan Home Folder") + 48)));
    // A leading symbol at 18 points, 14 apart, and a trailing arrow 8 further out.
    hero.setSymbol("viewfinder", 18);
    hero.setSpacing(14);
    hero.setTrailingSymbol("arrow.right", 8);
    // The spacing of 14 counts twice, once after the leading symbol and once before the arrow,
    // where the extra 8 makes the gap 22. The arrow is measured as a 15 point symbol, and the 48
    // of padding is the same as without symbols.
    EXPECT_EQ(hero.sizeHint().width(),
              static_cast<int>(std::ceil(QFontMetricsF(interfaceFont(15, FontWeight::semibold)).horizontalAdvance("Scan Home Folder") +
                                         symbolSide(18) + 14 + 14 + 8 + symbolSide(15) + 48)));
}

// Decorative widgets must be missing from every route an accessibility tool can take: the child
// count, the child index and the lookup by position. Only the button remains, although the parent
// holds three widgets.
TEST_F(KitWidgets, DecorativePicturesAreHiddenFromAccessibilityTools) {
    QWidget parent;
    // The layout makes the three widgets children of the parent, which deletes them at the end of
    // the test.
    auto* layout = new QHBoxLayout(&parent);
    auto* tile = new FeatureIcon(env, "sparkles", Qt::red, 32);
    auto* art = new Artwork(env, "brand", 86, "sparkles");
    auto* button = new MacButton(env, "Review");
    layout->addWidget(tile);
    layout->addWidget(art);
    layout->addWidget(button);
    parent.resize(400, 100);
    parent.show();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&parent);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 1);
    EXPECT_EQ(face->child(0)->object(), button);
    EXPECT_EQ(face->indexOfChild(QAccessible::queryAccessibleInterface(tile)), -1);
    // childAt() takes screen coordinates, so the tile's centre is mapped to global first. Finding
    // nothing there is as good as finding another element; only the tile itself would be wrong.
    const QPoint onTile = tile->mapToGlobal(tile->rect().center());
    QAccessibleInterface* hit = face->childAt(onTile.x(), onTile.y());
    EXPECT_TRUE(hit == nullptr || hit->object() != tile);
    EXPECT_TRUE(isDecorative(tile));
    EXPECT_TRUE(isDecorative(art));
    EXPECT_FALSE(isDecorative(button));
}

TEST_F(KitWidgets, SelectedChoiceIsASelectedState) {
    MacButton choice(env, "Map");
    // Passing false is not a no-op: it makes the button report that it can be selected, while it
    // isn't selected yet.
    setAccessibleSelected(&choice, false);
    int clicks = 0;
    QObject::connect(&choice, &QAbstractButton::clicked, [&] { ++clicks; });
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&choice);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->state().selectable);
    EXPECT_FALSE(face->state().selected);
    setAccessibleSelected(&choice, true);
    EXPECT_TRUE(face->state().selected);
    // Selection is reported apart from the checked state, so the choice isn't presented as a check
    // box or toggle.
    EXPECT_FALSE(face->state().checked);
    EXPECT_EQ(face->text(QAccessible::Name), "Map");
    // Pressing through the accessibility interface must end in the same clicked signal as an
    // ordinary click.
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

TEST_F(KitWidgets, DisabledButtonIgnoresClicks) {
    MacButton button(env, "Stop");
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    button.setEnabled(false);
    button.click();
    EXPECT_EQ(clicks, 0);
    // Clicking again once enabled shows that the connection works and that the earlier click was
    // dropped, not stored: the total is 1, not 2.
    button.setEnabled(true);
    button.click();
    EXPECT_EQ(clicks, 1);
}

// An empty title adds no layout item at all, so the content sits alone and titleText() is null;
// callers have to allow for that. Margins and spacing are the same either way.
TEST_F(KitWidgets, PanelCardWithAndWithoutTitle) {
    PanelCard titled(env, "This folder", new QWidget);
    PanelCard bare(env, {}, new QWidget);
    EXPECT_EQ(titled.layout()->count(), 2);
    EXPECT_EQ(bare.layout()->count(), 1);
    EXPECT_EQ(bare.titleText(), nullptr);
    for (PanelCard* card : {&titled, &bare}) {
        EXPECT_EQ(card->layout()->contentsMargins(), QMargins(20, 20, 20, 20));
        EXPECT_EQ(card->layout()->spacing(), 14);
    }
}

TEST_F(KitWidgets, HeadingStacksWhenTitleAndDetailDoNotFit) {
    WorkspaceHeading heading(env, "Largest items", "Sorted by allocated size, largest first", {new MacButton(env, "Export")});
    // The size hint's width is the narrowest at which title and detail still fit side by side. The
    // test uses exactly this width, then one pixel less to force stacking.
    const int wide = heading.sizeHint().width();
    heading.resize(wide, heading.heightForWidth(wide));
    settle(heading);
    EXPECT_TRUE(heading.sideBySide());
    // Side by side, the two texts line up on their first baselines and not on their tops, which
    // may differ with the font size. The baseline is rounded because widget positions are whole
    // pixels.
    EXPECT_EQ(heading.titleText()->geometry().top() + std::lround(heading.titleText()->firstBaseline()),
              heading.detailText()->geometry().top() + std::lround(heading.detailText()->firstBaseline()));

    heading.resize(wide - 1, heading.heightForWidth(wide - 1));
    QApplication::processEvents();
    EXPECT_FALSE(heading.sideBySide());
    EXPECT_EQ(heading.detailText()->geometry().left(), heading.titleText()->geometry().left());
    // bottom() is the last row of the title, so + 1 is the first row below it and 6 is the gap. A
    // title covering rows 0 to 29 puts the detail at 36.
    EXPECT_EQ(heading.detailText()->geometry().top(), heading.titleText()->geometry().bottom() + 1 + 6);
}

// The detail takes the width the heading leaves it, so it stays on one line on a wide window and follows the window
// when it narrows, side by side or stacked.
TEST_F(KitWidgets, HeadingDetailUsesTheWidthItIsGiven) {
    WorkspaceHeading heading(env, "Snapshots", "Save a scan, then see exactly what changed later",
                             {new MacButton(env, "Import…")});
    // With practically unlimited width the text can't wrap, so this is the height of a single
    // line, the reference for the wide windows below.
    const int oneLine = heading.detailText()->heightForWidth(QWIDGETSIZE_MAX);
    int previous = QWIDGETSIZE_MAX;
    // The widths go down, so each detail must be strictly narrower than the one before. The
    // starting value of previous lets the first pass.
    for (const int width : {1700, 1200, 800, 400}) {
        heading.resize(width, heading.heightForWidth(width));
        settle(heading);
        const QRect detail = heading.detailText()->geometry();
        // The button's parent is the container that holds the actions, and its left edge is what
        // the detail has to stop short of.
        const QRect actions = heading.findChild<MacButton*>()->parentWidget()->geometry();
        // The gap of 40 holds in both arrangements: a detail whose last column is 1499 leaves the
        // actions to start at 1540.
        EXPECT_EQ(detail.right() + 1 + 40, actions.left()) << width << ": the detail reaches the actions' margin";
        EXPECT_LT(detail.width(), previous) << width;
        previous = detail.width();
        // The height must be exactly what the text needs at its actual width, so no wrapped line
        // is cut off and no spare space is left.
        EXPECT_EQ(detail.height(), heading.detailText()->heightForWidth(detail.width())) << width;
        EXPECT_GE(heading.height(), detail.bottom() + 1) << width;
        if (width >= 800) {
            EXPECT_EQ(detail.height(), oneLine) << width;
        }
    }
    // The last width was 400, so the loop has also covered the stacked arrangement.
    EXPECT_FALSE(heading.sideBySide());
}

// The widget is 1000 wide, so only the cap of 420 can force the wrapping. A height above two lines
// shows that the text really went on to further lines instead of being cut.
TEST_F(KitWidgets, EmptyStateWrapsItsDetailWithin420) {
    const QString detail = QString("A long explanation that cannot fit on one line. ").repeated(4);
    EmptyState empty(env, "doc.on.doc", "Nothing here", detail);
    empty.resize(1000, 700);
    settle(empty);
    EXPECT_LE(empty.detailText()->width(), 420);
    EXPECT_GT(empty.detailText()->height(), 2 * QFontMetricsF(interfaceFont(13)).height());
}

TEST_F(KitWidgets, ProgressCardShowsOnlyWhatItIsGiven) {
    // Declared before the card because the stop callback captures it by reference and must not
    // outlive it.
    int stops = 0;
    WorkProgress card(env, {.title = "Scanning", .detail = "1 of 3", .current = "/tmp"});
    card.resize(560, card.sizeHint().height());
    settle(card);
    EXPECT_FALSE(card.foundBlock()->isVisible());
    EXPECT_FALSE(card.stopButton()->isVisible());
    EXPECT_EQ(card.clockText()->text(), "0:00");
    EXPECT_FALSE(card.bar()->shownFraction().has_value()); // indeterminate

    // The new content replaces the old on a card that is already visible, so the found block and
    // stop button have to appear without the card being built again.
    card.setContent({.title = "Scanning", .fraction = 0.4, .detail = "2 of 3", .current = "/tmp/a",
                     .found = QString("1.2 GB"), .stop = [&] { ++stops; }});
    QApplication::processEvents();
    EXPECT_TRUE(card.foundBlock()->isVisible());
    ASSERT_TRUE(card.stopButton()->isVisible());
    card.stopButton()->click();
    EXPECT_EQ(stops, 1);

    // The detail and the found figure share their first baseline.
    KitText* detail = nullptr;
    KitText* found = nullptr;
    for (QWidget* child : card.findChildren<QWidget*>()) {
        auto* text = dynamic_cast<KitText*>(child);
        if (!text) continue;
        if (text->text() == "2 of 3") detail = text;
        if (text->text() == "1.2 GB") found = text;
    }
    ASSERT_TRUE(detail && found);
    // The two texts may lie in different containers, so their baselines are compared in the card's
    // coordinates. The tolerance of one pixel allows for positions rounded to whole pixels.
    const double detailBaseline = detail->mapTo(&card, QPoint(0, 0)).y() + detail->firstBaseline();
    const double foundBaseline = found->mapTo(&card, QPoint(0, 0)).y() + found->firstBaseline();
    EXPECT_NEAR(detailBaseline, foundBaseline, 1.0);
    // The extra blocks must fit into the width the card already had instead of pushing it wider.
    EXPECT_LE(card.width(), 560);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fractions are held within 0 to 1: 1.7 shows as 1 and -0.2 as 0. NaN needs its own case
    // because comparisons with it are false, so a plain clamp would let it through. Comparing the
    // optional with a number also fails if the bar has gone indeterminate.
    const struct {
        double in, shown;
    } fractions[] = {{0, 0}, {1.7, 1}, {-0.2, 0}, {nan, 0}, {0.3, 0.3}};
    for (const auto& f : fractions) {
        card.bar()->setFraction(f.in);
        EXPECT_EQ(card.bar()->shownFraction(), f.shown) << f.in;
    }
}

TEST_F(KitWidgets, ProgressCardIsOneElementWithItsClockAndTheBarHasAValue) {
    WorkProgress card(env, {.title = "Scanning", .fraction = 0.4, .detail = "2 of 3", .current = "/tmp/a",
                            .found = QString("1.2 GB")});
    // The card joins its texts with commas and adds the words around the clock and the found
    // figure, so a screen reader gets one sentence instead of scattered labels.
    EXPECT_EQ(card.accessibleName(), "Scanning, Elapsed time 0:00, 2 of 3, /tmp/a, 1.2 GB found so far");
    // Its texts are read through the card; the bar and the button remain elements of their own.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&card);
    ASSERT_EQ(face->childCount(), 2);
    EXPECT_EQ(face->child(0)->object(), card.bar());
    EXPECT_EQ(face->child(1)->object(), card.stopButton());
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(card.bar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(bar->valueInterface()->currentValue().toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(bar->valueInterface()->maximumValue().toDouble(), 1.0);
    // The interface obtained earlier reads the bar live: it follows each new fraction, limited in
    // the same way as the picture.
    card.bar()->setFraction(1.7);
    EXPECT_DOUBLE_EQ(bar->valueInterface()->currentValue().toDouble(), 1.0);
    card.bar()->setFraction(std::nullopt);
    // An indeterminate bar gives an invalid value instead of 0, so it can't be mistaken for work
    // that has not advanced.
    EXPECT_FALSE(bar->valueInterface()->currentValue().isValid()); // indeterminate
}

TEST_F(KitWidgets, ProgressClockGoesOnWhenTheWindowIsRestoredAndRestartsWhenTheCardIsShownAgain) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* card = new WorkProgress(env, {.title = "Scanning", .detail = "1 of 3", .current = "/tmp"});
    layout->addWidget(card);
    window.resize(600, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The clock starts when the card is shown, which came before this wait, so at least these 60
    // ms must have been counted.
    QTest::qWait(60);
    ASSERT_GE(card->elapsedMs(), 60);
    // Minimising and restoring the window must not restart the clock, unlike the explicit hide()
    // and show() on the card further down.
    window.showMinimized();
    QTest::qWait(20);
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(card->elapsedMs(), 60); // the card never left the screen
    // Shown again, it counts from then: never more than has passed since, however long a busy machine took.
    QElapsedTimer sinceShownAgain;
    // Started before the card is hidden and shown, so its reading is an upper limit for a clock
    // that restarts at show(). A clock that had gone on would already stand at 60 or more.
    sinceShownAgain.start();
    card->hide();
    card->show();
    // The card is read before the reference timer. In the other order, time passing between the
    // two reads could make the card seem ahead.
    const qint64 counted = card->elapsedMs();
    EXPECT_LE(counted, sinceShownAgain.elapsed());
}

TEST_F(KitWidgets, OrbAccessibleTextAndSquareShape) {
    // Value and label are joined unconditionally, so an empty label still leaves the comma and
    // space behind.
    EXPECT_EQ(StatusOrb::accessibleText({"sparkles", "12", "", Qt::white, std::nullopt}), "12, ");
    StatusOrb orb(env, {"sparkles", "12", "items", Qt::white, 0.5});
    EXPECT_TRUE(orb.hasHeightForWidth());
    EXPECT_EQ(orb.heightForWidth(180), 180);
}

// A valid image file is not enough: "largefiles" is saved as a proper PNG and still gives no
// picture, because its name isn't accepted. An accepted name whose picture loads, such as
// "overview", gives one.
TEST_F(KitWidgets, OnlyTheTenNamesCanCarryAPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Artwork"));
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    for (const char* name : {"overview", "largefiles"}) {
        ASSERT_TRUE(picture.save(dir.filePath(QString("Artwork/%1.png").arg(name))));
    }
    ASSERT_TRUE(QFile(dir.filePath("Artwork/guard.png")).open(QIODevice::WriteOnly)); // empty: not an image
    auto assets = std::make_shared<const KitAssets>(dir.path());
    EXPECT_NE(assets->artwork("overview"), nullptr);
    EXPECT_EQ(assets->artwork("largefiles"), nullptr);
    EXPECT_EQ(assets->artwork("guard"), nullptr);

    KitEnvironment withPictures(assets);
    Artwork overview(withPictures, "overview", 260, "sparkles");
    Artwork largeFiles(withPictures, "largefiles", 260, "sparkles");
    EXPECT_TRUE(overview.showsPicture());
    EXPECT_FALSE(largeFiles.showsPicture());
    EXPECT_EQ(overview.size(), QSize(260, 260));

    // A non-square picture keeps its aspect ratio, centred: red across the middle, nothing at the top edge.
    overview.resize(260, 260);
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&overview);
    host.resize(260, 260);
    settle(host);
    const QImage shot = host.grab().toImage();
    // The picture of 40 by 20 scales to 260 by 130 in the square and starts at (260 - 130) / 2 =
    // 65. Row 130 is therefore inside the red band and row 20 above it.
    EXPECT_EQ(shot.pixelColor(130, 130), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(130, 20), QColor(Qt::red));
    layout->removeWidget(&overview);
    // Adding the artwork to the layout made it a child of the host, but it lives on the stack. The
    // host is destroyed first and deletes its children, so without this detachment the artwork
    // would be destroyed twice.
    overview.setParent(nullptr);
}

TEST_F(KitWidgets, BoxesInstallOnTheirOwnerWithTheGivenSpacingAndMargin) {
    QWidget row, column;
    // No margin is given here, and the result must be zero margins instead of the style's
    // defaults.
    QHBoxLayout* h = hbox(&row, 7);
    QVBoxLayout* v = vbox(&column, 5, 12);
    EXPECT_EQ(row.layout(), h);
    EXPECT_EQ(column.layout(), v);
    EXPECT_EQ(h->spacing(), 7);
    EXPECT_EQ(h->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(v->spacing(), 5);
    EXPECT_EQ(v->contentsMargins(), QMargins(12, 12, 12, 12));
}

TEST_F(KitWidgets, RoundedPanelFillsWithItsPaletteColourInsideRoundedCorners) {
    for (const ThemeRole role : {ThemeRole::surface, ThemeRole::raised}) {
        QWidget host;
        // The red host shows wherever the panel leaves pixels unpainted, which is how the corner
        // checks tell rounded corners from square ones.
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, Qt::red);
        host.setPalette(palette);
        auto* panel = new RoundedPanel(env, role, 14, &host);
        panel->setGeometry(0, 0, 120, 60);
        host.resize(120, 60);
        settle(host);
        const QImage shot = host.grab().toImage();
        const QColor fill = env.theme().color(role);
        EXPECT_EQ(shot.pixelColor(60, 30), fill) << static_cast<int>(role);
        // One row inside the top edge the fill is already plain, so no border of another colour
        // may reach this far.
        EXPECT_EQ(shot.pixelColor(60, 1), fill) << static_cast<int>(role);
        // With a radius of 14 the corner pixel's centre lies about 19 from the centre of the arc,
        // well outside the curve.
        EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::red)) << static_cast<int>(role); // outside the corner
        EXPECT_EQ(shot.pixelColor(119, 59), QColor(Qt::red)) << static_cast<int>(role);
    }
}

TEST_F(KitWidgets, HighContrastRepaintsWithTheBrighterBorder) {
    PanelCard card(env, {}, new QWidget);
    card.resize(200, 100);
    settle(card);
    // The middle of the top row lies on the border and away from the rounded corners. Each call
    // renders the card afresh, so it picks up the contrast set at that moment.
    auto borderPixel = [&] { return card.grab().toImage().pixelColor(100, 0); };
    // A difference of up to 3 per channel is accepted, which leaves room for rounding when the
    // border is blended.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
    };
    EXPECT_TRUE(near(borderPixel(), QColor(48, 66, 94))) << borderPixel().name().toStdString();
    env.setHighContrast(true);
    EXPECT_TRUE(near(borderPixel(), QColor(121, 151, 184))) << borderPixel().name().toStdString();
    env.setHighContrast(false);
}

TEST_F(KitWidgets, FontsRegisterOnceAndResolve) {
    const FontRegistration& first = registerInterfaceFonts(env.assets().fontsFolder());
    // The second call returns the very same object although its folder doesn't exist, so the first
    // registration decides for the whole process and later folders are ignored.
    EXPECT_EQ(&registerInterfaceFonts("/nonexistent"), &first);
    const QString systemSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (first.dmSansFamily.isEmpty()) {
        // Without the files the system's sans-serif font stands in.
        EXPECT_EQ(QFontInfo(interfaceFont(13)).family(), QFontInfo(QFont(systemSans)).family());
    } else {
        EXPECT_EQ(QFontInfo(interfaceFont(13)).family(), first.dmSansFamily);
        // 17.9 lies just under the switch at 18 points, where the interface font changes family;
        // 18 itself already belongs to the larger font, as the check below shows.
        EXPECT_EQ(QFontInfo(interfaceFont(17.9, FontWeight::semibold)).styleName(), "SemiBold");
    }
    if (QFontDatabase::hasFamily("Manrope")) {
        EXPECT_EQ(QFontInfo(interfaceFont(18)).family(), "Manrope");
        EXPECT_EQ(QFontInfo(interfaceFont(24, FontWeight::regular, FontDesign::rounded)).family(), "Manrope");
    }
    // Monospaced text is fixed pitch whatever "monospace" resolves to here: scripts/install-deps installs the first
    // fallback family.
    const QString mono = monospacedFamily();
    EXPECT_TRUE(QFontDatabase::isFixedPitch(mono)) << mono.toStdString();
    const QFontInfo monoInfo(interfaceFont(24, FontWeight::regular, FontDesign::monospaced));
    EXPECT_EQ(monoInfo.family(), mono);
    EXPECT_TRUE(monoInfo.fixedPitch()) << monoInfo.family().toStdString();
}

TEST(KitFonts, EmojiInNamesFallBackToTheColourEmojiFont) {
    if (!QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "the colour emoji font (fonts-noto-color-emoji) is not installed";
    // This test has no fixture, so it registers the fonts itself. That makes it work when run
    // alone, and after another test the call changes nothing.
    registerInterfaceFonts(KitAssets::forApplication()->fontsFolder());
    // Drawn in the interface fonts (DM Sans below 18 points, Manrope above), a grinning face comes out in colour from
    // the emoji font, not as a box or a grey outline from another fallback.
    for (double size : {13.0, 28.0}) {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The inner scope destroys the painter before the pixels are read.
            QPainter painter(&image);
            painter.setFont(interfaceFont(size));
            painter.setPen(Qt::black);
            painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, QString::fromUtf8("\U0001F600"));
        }
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Black, white and the greys between them have no saturation, so glyph outlines
                // and smoothed edges don't count. Only pixels both strongly coloured and bright
                // enough do.
                if (c.hsvSaturation() > 120 && c.value() > 120) ++coloured;
            }
        EXPECT_GT(coloured, 20) << size;
    }
    // Text stays in the interface's own face.
    EXPECT_NE(QFontInfo(interfaceFont(13)).family(), "Noto Color Emoji");
    EXPECT_NE(QFontInfo(interfaceFont(28)).family(), "Noto Color Emoji");
}

// A figure that changes its digits but not its size repaints without asking the layouts around it again (a screen
// of live figures would otherwise lay itself out after every reading); a change of size does ask.
TEST_F(KitWidgets, ATextAsksForLayoutOnlyWhenItsSizeChanges) {
    // Counts the layout requests that reach the holder. Returning false lets each event go on to
    // the holder, so the layout still does its work while being watched.
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest) ++count;
            return false;
        }
    } requests;
    struct Case {
        const char* name;
        TextStyle style;
        QString from, to;
        bool asks;
    };
    // The first case depends on tabular digits: both strings have two digits, a point, a digit and
    // a percent sign, so equal digit widths make them equally wide. The third goes from one digit
    // to three and has to grow.
    const Case cases[] = {
        {"same width, tabular digits", {.size = 13, .tabularDigits = true}, "12.5%", "98.1%", false},
        {"same text", {.size = 13}, "Fine", "Fine", false},
        {"wider", {.size = 13, .tabularDigits = true}, "9%", "100%", true},
        {"wrapped text always asks", {.size = 13, .wrap = true}, "12.5%", "98.1%", true},
    };
    for (const Case& c : cases) {
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        auto* text = new KitText(env, c.from, c.style);
        layout->addWidget(text);
        settle(holder);
        // The filter is installed only after the first showing has settled, so the requests from
        // building the holder are not counted.
        holder.installEventFilter(&requests);
        requests.count = 0;
        text->setText(c.to);
        // Layout requests are posted, not sent at once, so they reach the filter only when events
        // are processed.
        QApplication::processEvents();
        EXPECT_EQ(requests.count > 0, c.asks) << c.name;
        EXPECT_EQ(text->text(), c.to) << c.name;
        holder.removeEventFilter(&requests);
    }
}

} // namespace
} // namespace vellumin
