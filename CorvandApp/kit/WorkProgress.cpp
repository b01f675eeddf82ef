/*
 * Paints and updates a card for a running job, together with the progress bar it contains. New
 * values enter through setContent, which stores them first, passes them to the child widgets, then
 * realigns the third row and rebuilds the spoken description. Time runs separately: showing the
 * card starts a chain of single-shot timers through tick, and hiding it stops that chain. The bar
 * keeps a repaint timer of its own, which runs while the bar is visible and has no fraction. Both
 * the bar's drawing and its accessible value come from shownFraction, so what is seen and what is
 * read out agree.
 */
#include "kit/WorkProgress.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QShowEvent>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/Buttons.h"
#include "kit/KitAccessibility.h"
#include "kit/KitEnvironment.h"
#include "kit/KitGeometry.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"

namespace vellumin {
namespace {

// A progress bar for accessibility tools: its value is the shown fraction out of 1.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(ProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override {
        // The cast holds because progressBarFactory creates this interface for ProgressBar objects
        // alone. An indeterminate bar answers with an invalid QVariant, which is distinct from a
        // value of 0.
        const auto shown = static_cast<ProgressBar*>(widget())->shownFraction();
        return shown ? QVariant(*shown) : QVariant();
    }
    // Progress is read-only to accessibility tools, so a value they try to set is dropped.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }
};

// Qt offers objects of many kinds to an installed factory; nullptr declines, and Qt goes on to
// look for another interface.
QAccessibleInterface* progressBarFactory(const QString&, QObject* object) {
    if (auto* bar = dynamic_cast<ProgressBar*>(object)) return new ProgressBarAccessible(bar);
    return nullptr;
}

} // namespace

ProgressBar::ProgressBar(KitEnvironment& environment, QWidget* parent) : QWidget(parent), environment_(environment) {
    // The static initialiser runs when the first bar is constructed and not again, so the factory
    // is installed once however many bars exist.
    static const bool accessible = [] {
        QAccessible::installFactory(progressBarFactory);
        return true;
    }();
    (void)accessible;
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6);
    // About 30 repaints a second. The timer merely requests them; the segment's position comes
    // from phase_, so late or lost ticks don't slow the motion.
    animation_.setInterval(33);
    connect(&animation_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
    phase_.start();
}

// Compares clamped values before and after the change, so going from 1.2 to 1.5 announces nothing,
// as both show as 1. Changing between a fraction and none does count as a change.
void ProgressBar::setFraction(std::optional<double> fraction) {
    const auto before = shownFraction();
    fraction_ = fraction;
    if (shownFraction() != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, shownFraction() ? QVariant(*shownFraction()) : QVariant());
        QAccessible::updateAccessibility(&event);
    }
    // A hidden bar does not start its timer here; showEvent does that later if there is still no
    // fraction.
    if (fraction_ || !isVisible()) animation_.stop();
    else animation_.start();
    update();
}

std::optional<double> ProgressBar::shownFraction() const {
    if (!fraction_) return std::nullopt;
    return geometry::clampFraction(*fraction_);
}

void ProgressBar::showEvent(QShowEvent*) {
    if (!fraction_) animation_.start();
}

void ProgressBar::hideEvent(QHideEvent*) { animation_.stop(); }

void ProgressBar::paintEvent(QPaintEvent*) {
    const Theme theme = environment_.theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const double radius = track.height() / 2;
    QColor trackColor = theme.accent;
    trackColor.setAlphaF(0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);
    painter.setBrush(theme.accent);
    if (const auto shown = shownFraction()) {
        // At 0 nothing is drawn over the track. Otherwise the fill is a share of the width: 0.25
        // of a 200 wide bar gives 50.
        if (*shown > 0) painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * *shown, track.height()), radius, radius);
        return;
    }
    // A segment of a third of the bar sliding across once every 1.4 s.
    const double cycle = std::fmod(phase_.elapsed() / 1400.0, 1.0);
    const double segment = track.width() / 3;
    // The segment starts wholly left of the track and ends wholly right of it, so the jump back to
    // the start is not seen. With a width of 300 the segment is 100: x is -100 at cycle 0, 100 at
    // 0.5 (700 ms) and approaches 300 at the end.
    const double x = -segment + cycle * (track.width() + segment);
    painter.setClipRect(track);
    painter.drawRoundedRect(QRectF(x, track.top(), segment, track.height()), radius, radius);
}

WorkProgress::WorkProgress(KitEnvironment& environment, WorkProgressContent content, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(560);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(18, 18, 18, 18);
    card->setSpacing(12);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    title_ = new KitText(environment, {}, {.size = 15, .weight = FontWeight::semibold}, this);
    clock_ = new KitText(environment, QStringLiteral("0:00"),
                         {.size = 12, .color = KitColor::of(ThemeRole::muted), .tabularDigits = true,
                          .alignment = Qt::AlignRight},
                         this);
    clock_->setAccessibleName(QStringLiteral("Elapsed time"));
    first->addWidget(title_, 0, Qt::AlignBottom);
    first->addStretch(1);
    first->addWidget(clock_, 0, Qt::AlignBottom);
    card->addLayout(first);

    bar_ = new ProgressBar(environment, this);
    card->addWidget(bar_);

    auto* third = new QHBoxLayout;
    third->setSpacing(10);
    auto* texts = new QVBoxLayout;
    // Kept as a member because alignThirdRow moves the detail down through this layout's top
    // margin.
    texts_ = texts;
    texts->setSpacing(4);
    detail_ = new KitText(environment, {}, {.size = 12, .tabularDigits = true}, this);
    current_ = new KitText(environment, {}, {.size = 11, .color = KitColor::of(ThemeRole::muted), .elideMiddle = true}, this);
    texts->addWidget(detail_);
    texts->addWidget(current_);
    texts->addStretch(1);
    third->addLayout(texts, 1);

    // The figure and its caption share one widget, so setContent can show or hide them together.
    foundBlock_ = new QWidget(this);
    auto* foundLayout = new QVBoxLayout(foundBlock_);
    foundLayout->setContentsMargins(0, 0, 0, 0);
    foundLayout->setSpacing(2);
    found_ = new KitText(environment, {},
                         {.size = 18, .weight = FontWeight::semibold, .tabularDigits = true, .rollChanges = true,
                          .alignment = Qt::AlignRight},
                         foundBlock_);
    foundLayout->addWidget(found_, 0, Qt::AlignRight);
    foundLayout->addWidget(new KitText(environment, QStringLiteral("found so far"),
                                       {.size = 11, .color = KitColor::of(ThemeRole::muted), .alignment = Qt::AlignRight},
                                       foundBlock_),
                           0, Qt::AlignRight);
    third->addWidget(foundBlock_, 0, Qt::AlignTop);

    stopButton_ = new MacButton(environment, QStringLiteral("Stop"), false, false, this);
    // The callback is looked up in content_ at the moment of the click, so setContent can replace
    // it without reconnecting the button.
    connect(stopButton_, &QAbstractButton::clicked, this, [this] {
        if (content_.stop) content_.stop();
    });
    auto* stopColumn = new QVBoxLayout;
    stopColumn->setSpacing(0);
    // An empty spacer above the button, resized by alignThirdRow. The layout owns it; the member
    // is just a handle for changing its size.
    stopOffset_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    stopColumn->addSpacerItem(stopOffset_);
    stopColumn->addWidget(stopButton_);
    stopColumn->addStretch(1);
    third->addLayout(stopColumn);
    card->addLayout(third);
    // One element for accessibility tools (its name is built by describe()); the bar and the "Stop" button stay
    // their own.
    for (QWidget* part : {static_cast<QWidget*>(title_), static_cast<QWidget*>(clock_), static_cast<QWidget*>(detail_),
                          static_cast<QWidget*>(current_), foundBlock_})
        foldIntoParent(part);

    // A precise one-shot timer set for each next whole second: a coarse periodic one may fire early, and a redraw
    // that floors an elapsed 0.96 s would show the previous second for a whole second.
    clockTimer_.setSingleShot(true);
    clockTimer_.setTimerType(Qt::PreciseTimer);
    connect(&clockTimer_, &QTimer::timeout, this, &WorkProgress::tick);
    // Gives elapsedMs a valid start even before the first show. setContent comes last because it
    // uses the labels, bar, button, layout and spacer created above.
    started_.start();
    setContent(std::move(content));
}

void WorkProgress::setContent(WorkProgressContent content) {
    // Stored before anything else, since alignThirdRow and describe read content_ rather than the
    // argument, which has been moved from.
    content_ = std::move(content);
    title_->setText(content_.title);
    bar_->setFraction(content_.fraction);
    detail_->setText(content_.detail);
    current_->setText(content_.current);
    current_->setToolTip(content_.current);
    foundBlock_->setVisible(content_.found.has_value());
    // Without a figure the label keeps its old text, but its block is hidden and describe leaves
    // the figure out.
    if (content_.found) found_->setText(*content_.found);
    stopButton_->setVisible(static_cast<bool>(content_.stop));
    alignThirdRow();
    describe();
}

// The card is one element for accessibility tools: the texts of its parts, the clock and the found figure included.
void WorkProgress::describe() {
    QStringList parts{content_.title, clock_->accessibleName() + QLatin1Char(' ') + clock_->text(), content_.detail,
                      content_.current};
    if (content_.found) parts << *content_.found + QStringLiteral(" found so far");
    setAccessibleName(parts.join(QStringLiteral(", ")));
}

// The detail, the found figure and the button's label share their first baseline: each is moved down by how far its
// baseline sits above the lowest of them.
void WorkProgress::alignThirdRow() {
    const double detail = detail_->firstBaseline();
    const double found = content_.found ? found_->firstBaseline() : 0;
    const QFontMetricsF label(interfaceFont(13, FontWeight::semibold));
    // Estimates the label's baseline as if it were centred in the button's preferred height:
    // height 28, text height 16 and ascent 12 give 6 + 12 = 18. An absent button or figure counts
    // as 0, so it can't push the others down.
    const double stop = content_.stop ? (stopButton_->sizeHint().height() - label.height()) / 2 + label.ascent() : 0;
    // With baselines of 12, 18 and 17 the lowest is 18, so the detail moves down by 6, the figure
    // by 0 and the button by 1.
    const double lowest = std::max({detail, found, stop});
    texts_->setContentsMargins(0, static_cast<int>(std::lround(lowest - detail)), 0, 0);
    foundBlock_->setContentsMargins(0, static_cast<int>(std::lround(lowest - found)), 0, 0);
    stopButton_->setContentsMargins(0, 0, 0, 0);
    stopOffset_->changeSize(0, static_cast<int>(std::lround(lowest - stop)), QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Changing a spacer that is already in a layout does not by itself make the layout recompute,
    // so it has to be invalidated.
    if (QLayout* l = layout()) l->invalidate();
}

QSize WorkProgress::sizeHint() const { return {560, QWidget::sizeHint().height()}; }

void WorkProgress::tick() {
    // Read once, so the text shown and the delay to the next tick are worked out from the same
    // instant.
    const qint64 elapsed = started_.elapsed();
    const QString text = QString::fromStdString(geometry::elapsedClock(static_cast<double>(elapsed) / 1000.0));
    // An unchanged text skips the label and the rebuilding of the accessible name.
    if (text != clock_->text()) {
        clock_->setText(text);
        describe();
    }
    // Each tick arms the next one, which keeps the clock going until hideEvent stops the timer.
    // The extra millisecond puts the wake-up just past the second's boundary instead of on it.
    clockTimer_.start(geometry::nextClockTick(elapsed) + 1);
}

void WorkProgress::showEvent(QShowEvent* event) {
    // The clock counts from the moment the card is shown, every time it is shown. A spontaneous show is the window
    // coming back (restored from the taskbar): the card never left the screen, so the count goes on.
    if (!event->spontaneous()) started_.restart();
    // Updates the text at once, replacing whatever the clock showed when it was hidden, and
    // restarts the timer chain.
    tick();
}

// Stops the updates but not started_. A card minimised at 0:10 for 20 seconds therefore returns
// showing 0:30, while an ordinary show starts again from zero.
void WorkProgress::hideEvent(QHideEvent*) { clockTimer_.stop(); }

void WorkProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 14), rgb(0, 0, 0, 0.18));
}

} // namespace vellumin
