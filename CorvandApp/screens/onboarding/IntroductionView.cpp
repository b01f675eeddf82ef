/*
 * Guides a new user through three pages: welcome, file access and the first scan. The current page
 * is a number kept in the preferences, not in the widget. Buttons call setStep(), which stores the
 * number and schedules a rebuild, and build() reads it back to lay out that page, so an
 * introduction closed halfway resumes where it stopped. finish() resets the number, records
 * completion and hides the introduction.
 */
#include "onboarding/IntroductionView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include "kit/ScrollPage.h"
#include <QVBoxLayout>

#include "kit/Buttons.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/StatusOrb.h"
#include "scan/ScanAccess.h"
#include "scan/ScanTexts.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

// The button is returned without a parent; it gets one when the row it is added to joins the
// page's layout.
QPushButton* plainButton(const QString& text) {
    auto* b = new QPushButton(text);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(interfaceFont(13, FontWeight::medium));
    b->setStyleSheet("QPushButton { border: none; padding: 4px 6px; }");
    return b;
}

} // namespace

// The positions match the numbers build() tests: 0 for Welcome, 1 for Access, and the rest for
// Ready. A step added here gets a mark but no page until build() has a branch for it.
std::vector<WorkflowStep> introductionSteps() {
    return {{"Welcome", "What Vellumin does", "sparkles"},
            {"Access", "Let Vellumin see your files", "folder.badge.gearshape"},
            {"Ready", "Run your first scan", "checkmark"}};
}

IntroductionView::IntroductionView(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env, {StoreField::fullDiskAccess, StoreField::showMenuBar}, parent) {
    // An introduction resumed on the access page does not pass through setStep(), so the access
    // check is started here as well.
    if (step() == 1) checkAccessAgain(store_);
    // This runs in the constructor's own body because a virtual call made from the base
    // constructor would not reach this class's build().
    buildNow();
}

// Reads the page number, falling back to 0 when nothing is stored or the value is not a whole
// number: 2.0 gives 2, 1.5 gives 0. Clamping comes before the cast because converting a double
// beyond int's range is undefined. The result can still exceed the last page; build() shows the
// last page for 7, say.
int IntroductionView::step() const {
    const auto stored = store_.preferences().defaults().object(kIntroductionStepKey);
    if (!stored) return 0;
    if (const auto* i = std::get_if<int64_t>(&*stored)) return static_cast<int>(std::clamp<int64_t>(*i, -1000, 1000));
    // Infinity equals its own truncation, so without isfinite() it would pass as a whole number
    // and clamp to 1000.
    if (const auto* d = std::get_if<double>(&*stored); d && std::isfinite(*d) && *d == std::trunc(*d))
        return static_cast<int>(std::clamp(*d, -1000.0, 1000.0));
    return 0;
}

// The number is stored before the rebuild is scheduled because build() takes the page from the
// preferences. The rebuild is not run on the spot: the call comes from a click on a button of the
// very page being replaced.
void IntroductionView::setStep(int step) {
    store_.preferences().defaults().set(kIntroductionStepKey, PreferenceValue(int64_t{step}));
    // The access page follows a permission granted in the meantime.
    if (step == 1) checkAccessAgain(store_);
    scheduleRebuild();
}

// Both "Run Smart Scan" and "Not Now" end here, so declining the scan also counts as completing
// the introduction. The step goes back to 0 so that a later showing starts at Welcome. The flag
// that hides the introduction changes last, when the other two values are already stored.
void IntroductionView::finish() {
    setStep(0);
    store_.preferences().set(true, PreferenceKey::completedIntroduction);
    store_.showIntroduction.set(false);
}

// Each branch of build() sets primary_, so keyboard focus lands on the new page's main button.
QWidget* IntroductionView::focusAfterRebuild() const { return primary_; }

void IntroductionView::paintEvent(QPaintEvent*) {
    // In the window the shell paints the backdrop across the whole window, the status strip below this page included;
    // a second one painted over only this page's part would not meet it at the strip's edge.
    if (parentWidget()) return;
    QPainter p(this);
    CelestialBackground::paint(p, rect(), env_.highContrast());
}

QWidget* IntroductionView::build() {
    // These point into the page being replaced, and not every page has them all. Welcome has no
    // Back button, for instance, so without the reset back_ would keep pointing at the access
    // page's button.
    primary_ = back_ = notNow_ = nullptr;
    menuBar_ = nullptr;
    showsSetup_ = false;
    const int current = step();

    FeatureHeroContent c;
    c.compact = false;
    auto* actions = new QWidget;
    auto* column = new QVBoxLayout(actions);
    column->setContentsMargins(0, 0, 0, 0);

    auto arrowButton = [this](const QString& text) {
        auto* b = new HeroButton(env_, text + "   →");
        setDefaultButton(*b);
        return b;
    };

    if (current == 0) {
        c.title = "Welcome to Vellumin";
        c.detail = "See what’s filling your computer, find what you no longer need, and clear it with confidence. "
                   "Scanning, comparing and cleaning all happen on this computer.";
        c.chips = {"See every byte", "Find duplicates", "Clean safely"};
        c.symbol = "sparkles";
        c.helper = QString("You review and confirm every cleanup. Files go to Trash; permanent cleanup is clearly "
                           "marked before you confirm.");
        c.color = rgb(178, 222, 255);
        c.height = 400;
        c.artwork = QString("brand");
        auto* start = arrowButton("Get Started");
        connect(start, &QAbstractButton::clicked, this, [this] { setStep(1); });
        primary_ = start;
        column->addWidget(start, 0, Qt::AlignLeft);
    } else if (current == 1) {
        // Any status other than available is treated as not granted. That changes the wording and
        // adds the setup steps, but the way on stays open.
        const bool available = *store_.fullDiskAccess == FullDiskAccessStatus::available;
        c.title = available ? "You’re all set\nfor access." : "One permission.\nEvery folder.";
        c.detail = available ? "Vellumin can scan every folder your account can read, without asking folder by "
                               "folder."
                             : "Full file access lets Vellumin measure Desktop, Documents, Downloads and app data "
                               "without a series of permission prompts. You can still scan without it.";
        c.symbol = available ? "checkmark.shield" : "lock.shield";
        c.value = available ? "Granted" : "Not yet";
        c.status = "Full file access";
        c.color = available ? rgb(138, 226, 198) : rgb(178, 222, 255);
        // With the setup's steps this is the tallest page: its hero takes the compact form (smaller title and insets)
        // and grows to what its column holds, so the page fits a small laptop's screen with the notice strip below.
        c.compact = !available;
        c.height = 520;
        column->setSpacing(20);
        if (!available) {
            auto* setup = new ScanAccessSetup(store_, env_);
            setup->setMaximumWidth(520);
            column->addWidget(setup);
            showsSetup_ = true;
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        auto* next = arrowButton(available ? "Continue" : "Continue Without It");
        connect(next, &QAbstractButton::clicked, this, [this] { setStep(2); });
        primary_ = next;
        row->addWidget(next);
        auto* back = plainButton("Back");
        connect(back, &QAbstractButton::clicked, this, [this] { setStep(0); });
        back_ = back;
        row->addWidget(back);
        row->addStretch(1);
        column->addLayout(row);
    } else {
        c.title = "Ready when you are.";
        c.detail = "Start with Smart Scan to see what Vellumin finds in Overview. Nothing is cleaned or moved until "
                   "you confirm it.";
        c.symbol = "checkmark";
        c.value = "Ready";
        c.status = "for your first scan";
        c.color = rgb(138, 226, 198);
        c.height = 460;
        column->setSpacing(22);
        auto* toggle = new QCheckBox;
        // The box takes the stored state before the signal is connected, so building the page does
        // not write the preference back to the store.
        toggle->setChecked(*store_.showMenuBar);
        connect(toggle, &QCheckBox::toggled, this, [this](bool on) { store_.showMenuBar.set(on); });
        menuBar_ = toggle;
        auto* toggleRow = new QHBoxLayout;
        toggleRow->addWidget(toggle, 0, Qt::AlignTop);
        auto* labels = new QVBoxLayout;
        labels->setSpacing(3);
        labels->addWidget(new KitText(env_, "Show Vellumin in the system tray", TextStyle{.size = 13, .weight = FontWeight::semibold}));
        labels->addWidget(new KitText(env_,
                                      "Storage, memory and CPU at a glance. Closing the window keeps Vellumin running.",
                                      TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted), .wrap = true}));
        toggleRow->addLayout(labels, 1);
        column->addLayout(toggleRow);
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* run = arrowButton("Run Smart Scan");
        run->setSymbol("viewfinder");
        connect(run, &QAbstractButton::clicked, this, [this] {
            // The introduction is finished before the scan and the loading of startup items begin,
            // so completion is recorded whatever they find.
            finish();
            store_.scanJunk();
            store_.loadStartupItems();
        });
        primary_ = run;
        row->addWidget(run);
        auto* notNow = new MacButton(env_, "Not Now");
        connect(notNow, &QAbstractButton::clicked, this, [this] { finish(); });
        notNow_ = notNow;
        row->addWidget(notNow);
        auto* back = plainButton("Back");
        connect(back, &QAbstractButton::clicked, this, [this] { setStep(1); });
        back_ = back;
        row->addWidget(back);
        row->addStretch(1);
        column->addLayout(row);
    }

    const ScrollPage scrollPage = makeVerticalScrollPage();
    QScrollArea* scroll = scrollPage.scroll;
    QWidget* page = scrollPage.page;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(40, 40, 40, 40);
    auto* stackBox = new QWidget;
    // In a wider window the layout centres the box at this width; the stretches above and below
    // the hero and marks centre them vertically.
    stackBox->setMaximumWidth(1200);
    auto* stack = new QVBoxLayout(stackBox);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    stack->addStretch(1);
    c.title = withLineBreaks(c.title);
    hero_ = new FeatureHero(env_, c, actions);
    stack->addWidget(hero_);
    const auto steps = introductionSteps();
    // A stored number past the end is held to the last mark, so 7 marks step 2, in line with the
    // page shown.
    marks_ = new WorkflowSteps(env_, steps, std::min(static_cast<int>(steps.size()) - 1, current), rgb(120, 183, 248));
    // One line of marks on every page, so they look the same from page to page and leave the page its height.
    marks_->setCompact(true);
    stack->addWidget(marks_);
    stack->addStretch(1);
    centre->addWidget(stackBox);
    return scroll;
}

} // namespace vellumin
