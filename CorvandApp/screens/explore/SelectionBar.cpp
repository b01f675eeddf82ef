/*
 * Builds both forms of the bar up front in one row and switches between them by showing and hiding
 * widgets. Store changes and a new focus folder lead to refresh(), which asks selectionBarState()
 * for the texts and flags, copies them into the widgets and starts the backdrop's fade when the
 * form changes. fitIdleForm() then decides by width which idle parts stay, and runs again on a
 * resize. Clicks go straight to the store or to revealInFiles(); the bar changes no picks itself.
 */
#include "screens/explore/SelectionBar.h"

#include "kit/store/DesktopActions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "screens/explore/ExploreModel.h"
#include "screens/explore/ExploreWidgets.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// An empty title leaves the button's present text in place, so a fixed label given at construction
// survives. The tooltip has no such guard: an empty help text clears it.
void apply(MacButton* button, const BarButton& state) {
    button->setVisible(state.shown);
    button->setEnabled(state.enabled);
    if (!state.title.empty()) button->setText(qs(state.title));
    button->setToolTip(qs(state.help));
}

} // namespace

SelectionBar::SelectionBar(AppStore& store, KitEnvironment& env, FileNode* focus, QWidget* parent)
    : QWidget(parent), store_(store), env_(env), focus_(focus) {
    setFixedHeight(54);
    fade_.setDuration(150);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        backdrop_ = value.toDouble();
        update();
    });
    // Hidden widgets take no place in a box layout, so the idle and the picked parts can share
    // this row without leaving gaps for each other.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(10);
    row->setSizeConstraint(QLayout::SetNoConstraint); // the bar's minimum is minimumSizeHint(), not the row's

    // Idle form.
    // The hint takes what the buttons leave: it wraps onto a second line, and past that ends in an ellipsis, so it
    // never runs under them.
    TextStyle hintStyle = textStyle(11, FontWeight::regular, KitColor::of(ThemeRole::muted));
    hintStyle.wrap = true;
    hintStyle.maxLines = 2;
    hint_ = new KitText(env, "", hintStyle, this);
    hint_->setMinimumWidth(1); // may shrink to nothing: the buttons always keep their whole width
    row->addWidget(hint_, 1, Qt::AlignVCenter);
    row->addStretch(0); // keeps the buttons at the right end while the hint is left out
    addMatching_ = new MacButton(env, "", false, false, this);
    // The handlers read focus_ when clicked, so setFocusFolder() needs no reconnecting, and a null
    // focus makes the click do nothing.
    connect(addMatching_, &QAbstractButton::clicked, this, [this] {
        if (focus_) store_.stageMatching(focus_);
    });
    row->addWidget(addMatching_);
    details_ = new LinkButton(env, "Scan details", 11, KitColor::of(ThemeRole::accent), this);
    connect(details_, &QAbstractButton::clicked, this, [this] { store_.scanReportPresented.set(true); });
    row->addWidget(details_);
    revealFocus_ = new LinkButton(env, "Show in Files", 11, KitColor::of(ThemeRole::accent), this);
    connect(revealFocus_, &QAbstractButton::clicked, this, [this] {
        if (focus_) revealInFiles(store_, focus_->path());
    });
    row->addWidget(revealFocus_);

    // Picked form.
    icon_ = new SymbolButton(env, "", 16, KitColor::of(ThemeRole::accent), this);
    icon_->setEnabled(true);
    // The button serves as a plain picture here: it stays enabled, but mouse events pass through
    // it to the bar.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_);
    titleColumn_ = new QWidget(this);
    auto* column = new QVBoxLayout(titleColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    TextStyle titleStyle = textStyle(12, FontWeight::semibold, KitColor::of(ThemeRole::ink));
    titleStyle.elideMiddle = true;
    title_ = new KitText(env, "", titleStyle, titleColumn_);
    TextStyle sizeStyle = textStyle(11, FontWeight::regular, KitColor::of(ThemeRole::muted));
    sizeStyle.tabularDigits = true;
    size_ = new KitText(env, "", sizeStyle, titleColumn_);
    column->addWidget(title_);
    column->addWidget(size_);
    // Ignored drops the column's width hint, so a long file name cannot widen the bar. The column
    // takes what the buttons leave, and the title is shortened in the middle.
    titleColumn_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(titleColumn_, 1);
    row->addSpacing(8);

    goInside_ = new MacButton(env, "Go Inside", false, false, this);
    // The pick is looked up at the click, not captured, since the picks may have changed since the
    // last refresh. The size check also keeps back() from being called on an empty list.
    connect(goInside_, &QAbstractButton::clicked, this, [this] {
        if (store_.picks->size() == 1) store_.drill(store_.picks->back());
    });
    quickLook_ = new MacButton(env, "", false, false, this);
    quickLook_->setSymbol("eye");
    quickLook_->setToolTip("Quick Look");
    quickLook_->setAccessibleName("Quick Look");
    connect(quickLook_, &QAbstractButton::clicked, this, [this] {
        if (store_.picks->size() == 1) store_.preview(store_.picks->back()->path());
    });
    reveal_ = new MacButton(env, "", false, false, this);
    reveal_->setSymbol("arrow.up.forward.app");
    reveal_->setToolTip("Show in Files");
    reveal_->setAccessibleName("Show in Files");
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (store_.picks->size() == 1) revealInFiles(store_, store_.picks->back()->path());
    });
    addMatches_ = new MacButton(env, "", false, false, this);
    connect(addMatches_, &QAbstractButton::clicked, this, [this] {
        if (store_.picks->size() == 1) store_.stageMatching(store_.picks->back());
    });
    add_ = new MacButton(env, "", true, false, this);
    add_->setSymbol("trash");
    connect(add_, &QAbstractButton::clicked, this, [this] { store_.stagePicks(); });
    clear_ = new SymbolButton(env, "xmark", 12, KitColor::of(ThemeRole::muted), this);
    clear_->setToolTip("Clear selection");
    clear_->setAccessibleName("Clear selection");
    connect(clear_, &QAbstractButton::clicked, this, [this] { store_.selection.set(nullptr); });
    // The casts give the braced list one element type; with mixed button classes the loop would
    // not compile.
    for (QWidget* w : {static_cast<QWidget*>(goInside_), static_cast<QWidget*>(quickLook_),
                       static_cast<QWidget*>(reveal_), static_cast<QWidget*>(addMatches_),
                       static_cast<QWidget*>(add_), static_cast<QWidget*>(clear_)})
        row->addWidget(w);

    // A new theme contrast alters colours but no state, so a repaint is enough there; the other
    // listed fields can change texts, sizes or which buttons apply.
    connect(&store_, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::picks:
        case StoreField::onDisk:
        case StoreField::projection:
        case StoreField::search:
        case StoreField::category:
        case StoreField::modifiedFilter:
        case StoreField::scanExcluded: refresh(); break;
        case StoreField::highContrast: update(); break;
        default: break;
        }
    });
    refresh();
}

void SelectionBar::setFocusFolder(FileNode* focus) {
    focus_ = focus;
    refresh();
}

void SelectionBar::refresh() {
    const SelectionBarState s = selectionBarState(store_, focus_);
    // The fade starts just when the form changes, not at each refresh. It begins at the current
    // opacity: if the picks are cleared while the backdrop is at 0.4, it runs from 0.4 to 0
    // without a jump.
    if (s.picked != picked_) {
        picked_ = s.picked;
        fade_.stop();
        fade_.setStartValue(backdrop_);
        fade_.setEndValue(picked_ ? 0.7 : 0.0);
        fade_.setDuration(env_.motion(150));
        // A bar that is not on screen takes the final opacity at once, as in the constructor's
        // first refresh.
        if (isVisible()) fade_.start();
        else backdrop_ = picked_ ? 0.7 : 0.0;
    }
    hint_->setText(qs(s.hint));
    apply(addMatching_, s.addMatching);
    // Has to come after apply(), which may have shown the button, and before fitIdleForm(), which
    // reserves room for it unless it is hidden.
    if (s.picked) addMatching_->hide();
    fitIdleForm();

    icon_->setVisible(s.picked);
    icon_->setSymbol(qs(s.symbol));
    titleColumn_->setVisible(s.picked);
    title_->setText(qs(s.title));
    size_->setText(qs(s.size));
    apply(goInside_, s.goInside);
    quickLook_->setVisible(s.singleActions);
    reveal_->setVisible(s.singleActions);
    apply(addMatches_, s.addMatches);
    apply(add_, s.addToCleanup);
    clear_->setVisible(s.picked);
    update();
}

QSize SelectionBar::minimumSizeHint() const {
    if (picked_) return QWidget::minimumSizeHint();
    // Idle, only the matching-files button must fit whole; fitIdleForm() leaves out what does not fit beside it.
    const int margins = layout()->contentsMargins().left() + layout()->contentsMargins().right();
    // isHidden() tells whether the button itself was hidden, even before the window is shown, when
    // isVisible() would still be false. With a button 160 wide the result is 18 + 18 + 160 = 196.
    return {margins + (addMatching_->isHidden() ? 0 : addMatching_->sizeHint().width()), height()};
}

void SelectionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitIdleForm();
}

void SelectionBar::fitIdleForm() {
    if (picked_) {
        hint_->hide();
        details_->hide();
        revealFocus_->hide();
        return;
    }
    // The button stays whole; then "Scan details", then "Show in Files" while they fit; the hint takes the rest
    // (wrapped onto two lines, then ending in "…") when that is enough for a few words.
    const auto* row = static_cast<QHBoxLayout*>(layout());
    const int spacing = row->spacing();
    int room = width() - row->contentsMargins().left() - row->contentsMargins().right();
    if (!addMatching_->isHidden()) room -= addMatching_->sizeHint().width();
    // Example: bar 500, button 150, links 80 and 90. Room is 500 - 36 - 150 = 314; the links take
    // 90 and 100 with their spacing, leaving 124, and 124 - 10 = 114 is enough for the hint. At
    // 470 wide, 84 remains and the hint goes. A link that doesn't fit uses no room, so a narrower
    // second link can still appear.
    for (QWidget* link : {static_cast<QWidget*>(details_), static_cast<QWidget*>(revealFocus_)}) {
        const int need = link->sizeHint().width() + spacing;
        const bool fits = need <= room;
        link->setVisible(fits);
        if (fits) room -= need;
    }
    hint_->setVisible(room - spacing >= kHintLeast);
}

void SelectionBar::paintEvent(QPaintEvent*) {
    // Nothing is painted at zero, so the idle bar shows whatever lies behind it.
    if (backdrop_ <= 0) return;
    QPainter painter(this);
    QColor color = env_.theme().surface;
    color.setAlphaF(static_cast<float>(backdrop_));
    painter.fillRect(rect(), color);
}

} // namespace vellumin
