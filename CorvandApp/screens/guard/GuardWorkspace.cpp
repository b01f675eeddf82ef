/*
 * Turns the store's guard fields into a page and sends the user's actions back to the store.
 * stateOf() collects the current check state, build() lays out the hero and its buttons from it,
 * and then shows either the explanation or results(), which adds one matchCard() per match. The
 * buttons do not change the page themselves: they call the store, and a change in one of the
 * fields named in the constructor leads to a new build. The member pointers refer to widgets of
 * the latest build, so they must be read again after each one.
 */
#include "guard/GuardWorkspace.h"

#include <chrono>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/Format.h"
#include "common/Paths.h"
#include "guard/GuardTexts.h"
#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/ScrollPage.h"
#include "kit/SculptedTile.h"
#include "kit/ShownName.h"
#include "kit/TextHelpers.h"
#include "kit/store/DesktopActions.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The progress line: the counts, then on a line of its own the path being read, shown as every path is.
std::string shownProgress(const std::string& progress) {
    // Splits at the first line break: "12 checked\n/tmp/a" keeps "12 checked\n" untouched and
    // passes just "/tmp/a" through visibleText(). Text without a line break has no path part and
    // comes back unchanged.
    const size_t lineEnd = progress.find('\n');
    if (lineEnd == std::string::npos) return progress;
    return progress.substr(0, lineEnd + 1) + visibleText(std::string_view(progress).substr(lineEnd + 1));
}

// Selectable plain text (paths, rule names and error texts can be copied).
QLabel* selectable(KitEnvironment& env, const std::string& text, int size, bool muted, bool monospace = false) {
    auto* label = new QLabel(q(text));
    // A QLabel guesses the format by default, so a path or rule name that looks like markup would
    // be rendered as rich text instead of being shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(interfaceFont(size, FontWeight::regular, monospace ? FontDesign::monospaced : FontDesign::standard));
    // The palette is a copy, so it has to be set again after the change. The colour is read from
    // the theme once, here, and the label keeps it until a later build makes a new label.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, muted ? env.theme().muted : env.theme().ink);
    label->setPalette(palette);
    return label;
}

// The result points into the store's optionals and copies nothing, with null standing for an empty
// one. It is meant for use within one build: setting one of these fields can leave a pointer
// dangling, so it must not be captured by a button's handler.
guard::GuardState stateOf(const AppStore& store) {
    return {*store.guardBusy, store.guardReport->has_value() ? &**store.guardReport : nullptr,
            store.guardError->has_value() ? &**store.guardError : nullptr,
            store.guardSource->has_value() ? &**store.guardSource : nullptr};
}

// Seconds with a fraction, the unit that report.date has too (results() multiplies that by 1000 to
// get milliseconds).
double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

} // namespace

// The listed fields are the ones whose changes build the page again. activeCleanup is among them
// for the enabled state of the remove buttons, startupItems for the launcher lines on the cards. A
// new field read in build() belongs here as well, or the page keeps showing its old value.
GuardWorkspace::GuardWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::guardBusy, StoreField::guardProgress, StoreField::guardReport, StoreField::guardError,
                      StoreField::guardSource, StoreField::scan, StoreField::activeCleanup, StoreField::startupItems},
                     parent) {
    // The first build is started from this body because a virtual call made in the base
    // constructor would not reach this class's build().
    buildNow();
}

QWidget* GuardWorkspace::build() {
    const guard::GuardState state = stateOf(store_);
    // Both are reset first because not every path below sets them again: while a check runs there
    // are no match cards and no second button, and the old pointers would still refer to widgets
    // of the previous page.
    removeButtons_.clear();
    other_ = nullptr;
    // The skipped details opening, a cleanup starting or the startup items arriving build the page again: it stays
    // where the user scrolled it.
    const int scrolled = scrollPosition(scroll_);

    auto* root = new QWidget;
    QVBoxLayout* outer = vbox(root, 22);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addWidget(new WorkspaceHeading(env_, guard::kTitle, guard::kDetail));

    const ScrollPage scrollPage = makeVerticalScrollPage();
    QVBoxLayout* page = vbox(scrollPage.page, 24);
    outer->addWidget(scrollPage.scroll, 1);
    // Replaced only after the old area's scroll position was read above. The new page is still
    // empty at this point, so the position can take effect only once its contents are laid out.
    scroll_ = scrollPage.scroll;
    keepScrollPosition(scroll_, scrolled);

    // Hero and its actions.
    FeatureHeroContent hero;
    hero.title = guard::kHeroTitle;
    hero.detail = guard::kHeroDetail;
    hero.chips = {q(guard::versionChip(state)), q(guard::dateChip(state, now())), QStringLiteral("Read only")};
    hero.symbol = QStringLiteral("checkmark.shield");
    hero.value = q(guard::verdict(state));
    hero.status = q(guard::status(state));
    // The progress text is shown only while a check runs; whatever guardProgress holds at other
    // times is ignored.
    hero.helper = state.busy ? q(shownProgress(*store_.guardProgress)) : QString(guard::kHelper);
    hero.color = guard::heroColor(state);
    hero.height = 400;

    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* main = new HeroButton(env_, q(guard::mainButton(state)));
    main->setSymbol(state.busy ? QStringLiteral("stop") : QStringLiteral("magnifyingglass"));
    main->setSpacing(18);
    main->setTrailingSymbol(QStringLiteral("arrow.right"), 12);
    // The handler reads guardBusy at the click and does not capture the state of the build. If a
    // check has started but the page is not rebuilt yet, the click cancels it and does not start a
    // second one.
    connect(main, &QAbstractButton::clicked, this, [this] {
        if (*store_.guardBusy) store_.guardControl->cancel();
        else store_.startGuardCheck(store_.standardGuardLocations());
    });
    main_ = main;
    row->addWidget(main);
    // During a check the main button is the only action, and other_ stays null.
    if (!state.busy) {
        auto* other = new MacButton(env_, QStringLiteral("Other Location"));
        // The button owns the menu, so both go away together when the page is replaced.
        auto* menu = new QMenu(other);
        if (store_.scan->has_value()) {
            // The path is copied out of the tree and into the action, so the entry does not depend
            // on the scan still being there when it is chosen.
            const std::string path = (*store_.scan)->root->path();
            menu->addAction("Current scan: " + shownMenuName(corvand::lastPathComponent(path)), this,
                            [this, path] { store_.startGuardCheck({{path, false}}); });
        }
        menu->addAction(QStringLiteral("File or folder…"), this, [this] { store_.chooseGuardLocation(); });
        // popup() returns at once, where exec() would run an event loop inside the click handler.
        // The point (0, height) is the button's lower left corner, which puts the menu directly
        // below it.
        connect(other, &QAbstractButton::clicked, other,
                [other, menu] { menu->popup(other->mapToGlobal(QPoint(0, other->height()))); });
        other_ = other;
        row->addWidget(other_);
    }
    row->addStretch(1);
    hero_ = new FeatureHero(env_, std::move(hero), actions);
    page->addWidget(hero_);

    // Independent of the report: after a failed check an earlier report can still be there, and
    // then the error card and the old results are shown together.
    if (state.error) page->addWidget(new PanelCard(env_, guard::kErrorTitle, selectable(env_, *state.error, 13, false)));

    // A report from the previous check may still be in the store while a new one runs, so its
    // presence alone is not enough. This test is also what lets results() dereference the report
    // without checking it.
    if (state.report && !state.busy) {
        page->addWidget(results());
    } else {
        auto* explanation = new KitText(env_, guard::kExplanation,
                                        TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted), .wrap = true});
        explanation->setContentsMargins(16, 0, 16, 0);
        page->addWidget(explanation);
    }
    page->addStretch(1);
    return root;
}

// Needs a report in the store; build() calls it only then.
QWidget* GuardWorkspace::results() {
    const guard::GuardState state = stateOf(store_);
    const corvand::GuardReport& report = *state.report;
    auto* box = new QWidget;
    QVBoxLayout* list = vbox(box, 18);

    auto* coverage = new QWidget;
    QVBoxLayout* lines = vbox(coverage, 10);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(25);
    const TextStyle small{.size = 12};
    counts->addWidget(new KitText(env_, q(corvand::formatInteger(report.checked) + " checked"), small));
    counts->addWidget(new KitText(env_, q(corvand::formatInteger(report.skipped) + " skipped"), small));
    counts->addWidget(new KitText(env_, q(corvand::formatInteger(report.excluded) + " outside scope"), small));
    counts->addStretch(1);
    // Qt wants whole milliseconds and the report holds seconds, so 1.5 becomes 1500.
    const QDateTime ended = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(report.date * 1000));
    counts->addWidget(new KitText(env_, QLocale().toString(ended, QLocale::ShortFormat),
                                  TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted)}));
    lines->addLayout(counts);
    std::string places;
    // The break goes before each entry except the first, so "/etc" and "/opt" give "/etc\n/opt"
    // with no empty line at the end. The signatures in matchCard() are joined the same way.
    for (size_t i = 0; i < report.locations.size(); ++i) places += (i ? "\n" : "") + report.locations[i];
    lines->addWidget(selectable(env_, places, 11, true));
    lines->addWidget(new KitText(env_, q(guard::coverageMessage(report)), TextStyle{.size = 13, .wrap = true}));
    lines->addWidget(new KitText(env_, guard::kScopeNote,
                                 TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted), .wrap = true}));
    // Depends on the listed issues and not on the skipped count, which can be higher when only the
    // first ones are listed.
    if (!report.issues.empty()) {
        auto* toggle = new QToolButton;
        toggle->setText(q(guard::skippedLabel(report)));
        toggle->setCheckable(true);
        // Restored before the handler is connected. The other way round, each build with the
        // details open would emit toggled and schedule yet another build.
        toggle->setChecked(showSkipped_);
        toggle->setArrowType(showSkipped_ ? Qt::DownArrow : Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        // The rebuild is scheduled and not done here, because the toggle is still emitting its
        // signal and belongs to the page that will be replaced.
        connect(toggle, &QToolButton::toggled, this, [this](bool open) {
            showSkipped_ = open;
            scheduleRebuild();
        });
        lines->addWidget(toggle);
        if (showSkipped_)
            for (const corvand::GuardIssue& issue : report.issues)
                lines->addWidget(selectable(env_, issue.path + "\n" + issue.reason, 11, false));
    }
    list->addWidget(new PanelCard(env_, q(guard::coverageTitle(state)), coverage));

    // The launcher lines need the startup items: load them once when a match is shown.
    if (!report.matches.empty() && !store_.startupItems->has_value() && !*store_.startupBusy) store_.loadStartupItems();
    // Cards follow the report's order, and so do the entries of removeButtons_. If the startup
    // items have not arrived yet, the cards have no launcher line until the build that their
    // arrival causes.
    for (const corvand::GuardMatch& match : report.matches) list->addWidget(matchCard(match));
    return box;
}

// Besides returning the card it appends its remove button to removeButtons_, so it must run once
// per match, in report order, after build() has cleared the list.
QWidget* GuardWorkspace::matchCard(const corvand::GuardMatch& match) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new SculptedTile(env_, QStringLiteral("trash"), QColor(255, 221, 141), 42, true), 0, Qt::AlignTop);
    auto* text = new QWidget;
    QVBoxLayout* lines = vbox(text, 7);
    lines->addWidget(new KitText(env_, shownName(corvand::lastPathComponent(match.path)),
                                 TextStyle{.size = 15, .weight = FontWeight::semibold}));
    lines->addWidget(selectable(env_, match.path, 12, true));
    std::string signatures;
    for (size_t i = 0; i < match.signatures.size(); ++i) signatures += (i ? "\n" : "") + match.signatures[i];
    lines->addWidget(selectable(env_, signatures, 11, false, true));
    // Before the startup items are loaded an empty list stands in for them, which gives an empty
    // text and no line on the card.
    const std::string launchers = guard::launcherLine(match.path, store_.startupItems->value_or(std::vector<corvand::StartupItem>{}));
    if (!launchers.empty()) {
        auto* launched = new KitText(env_, q(launchers), TextStyle{.size = 12, .color = KitColor::fixedColor(QColor(255, 221, 141)), .wrap = true});
        // The name by which the tests find this line.
        launched->setObjectName(QStringLiteral("launchers"));
        lines->addWidget(launched);
    }
    row->addWidget(text, 1);
    auto* reveal = new MacButton(env_, QStringLiteral("Show in Files"));
    // The path is captured by value because match refers to the store's report, which can be
    // replaced while this button still exists.
    connect(reveal, &QAbstractButton::clicked, this, [this, path = match.path] { revealInFiles(store_, path); });
    row->addWidget(reveal, 0, Qt::AlignTop);
    auto* remove = new MacButton(env_, QStringLiteral("Remove Threat…"), true);
    // Decided once per build; the rebuild on activeCleanup brings it up to date when a cleanup
    // starts or ends.
    remove->setEnabled(!store_.cleanupBusy());
    // Captures a copy of the whole match for the same reason, as removeThreat() takes more than
    // the path.
    connect(remove, &QAbstractButton::clicked, this, [this, match] { store_.removeThreat(match); });
    row->addWidget(remove, 0, Qt::AlignTop);
    removeButtons_.push_back(remove);
    return new PanelCard(env_, QString(), content);
}

} // namespace vellumin
