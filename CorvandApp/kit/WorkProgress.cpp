#include "kit/WorkProgress.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "kit/KitGeometry.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"

namespace vellumin {

ProgressBar::ProgressBar(KitEnvironment& environment, QWidget* parent) : QWidget(parent), environment_(environment) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6);
    animation_.setInterval(33);
    connect(&animation_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
    phase_.start();
}

void ProgressBar::setFraction(std::optional<double> fraction) {
    fraction_ = fraction;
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
        if (*shown > 0) painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * *shown, track.height()), radius, radius);
        return;
    }
    // A segment of a third of the bar sliding across once every 1.4 s.
    const double cycle = std::fmod(phase_.elapsed() / 1400.0, 1.0);
    const double segment = track.width() / 3;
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
    texts_ = texts;
    texts->setSpacing(4);
    detail_ = new KitText(environment, {}, {.size = 12, .tabularDigits = true}, this);
    current_ = new KitText(environment, {}, {.size = 11, .color = KitColor::of(ThemeRole::muted), .elideMiddle = true}, this);
    texts->addWidget(detail_);
    texts->addWidget(current_);
    texts->addStretch(1);
    third->addLayout(texts, 1);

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
    connect(stopButton_, &QAbstractButton::clicked, this, [this] {
        if (content_.stop) content_.stop();
    });
    auto* stopColumn = new QVBoxLayout;
    stopColumn->setSpacing(0);
    stopOffset_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    stopColumn->addSpacerItem(stopOffset_);
    stopColumn->addWidget(stopButton_);
    stopColumn->addStretch(1);
    third->addLayout(stopColumn);
    card->addLayout(third);

    clockTimer_.setInterval(1000);
    connect(&clockTimer_, &QTimer::timeout, this, &WorkProgress::tick);
    started_.start();
    setContent(std::move(content));
}

void WorkProgress::setContent(WorkProgressContent content) {
    content_ = std::move(content);
    title_->setText(content_.title);
    bar_->setFraction(content_.fraction);
    detail_->setText(content_.detail);
    current_->setText(content_.current);
    current_->setToolTip(content_.current);
    foundBlock_->setVisible(content_.found.has_value());
    if (content_.found) found_->setText(*content_.found);
    stopButton_->setVisible(static_cast<bool>(content_.stop));
    alignThirdRow();
    setAccessibleName(content_.title + QStringLiteral(", ") + content_.detail + QStringLiteral(", ") + content_.current);
}

// The detail, the found figure and the button's label share their first baseline: each is moved down by how far its
// baseline sits above the lowest of them.
void WorkProgress::alignThirdRow() {
    const double detail = detail_->firstBaseline();
    const double found = content_.found ? found_->firstBaseline() : 0;
    const QFontMetricsF label(interfaceFont(13, FontWeight::semibold));
    const double stop = content_.stop ? (stopButton_->sizeHint().height() - label.height()) / 2 + label.ascent() : 0;
    const double lowest = std::max({detail, found, stop});
    texts_->setContentsMargins(0, static_cast<int>(std::lround(lowest - detail)), 0, 0);
    foundBlock_->setContentsMargins(0, static_cast<int>(std::lround(lowest - found)), 0, 0);
    stopButton_->setContentsMargins(0, 0, 0, 0);
    stopOffset_->changeSize(0, static_cast<int>(std::lround(lowest - stop)), QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (QLayout* l = layout()) l->invalidate();
}

QSize WorkProgress::sizeHint() const { return {560, QWidget::sizeHint().height()}; }

void WorkProgress::tick() {
    clock_->setText(QString::fromStdString(geometry::elapsedClock(started_.elapsed() / 1000.0)));
}

void WorkProgress::showEvent(QShowEvent*) {
    // The clock counts from the moment the card is shown, every time it is shown.
    started_.restart();
    tick();
    clockTimer_.start();
}

void WorkProgress::hideEvent(QHideEvent*) { clockTimer_.stop(); }

void WorkProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 14), rgb(0, 0, 0, 0.18));
}

} // namespace vellumin
