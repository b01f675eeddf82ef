/*
 * Measures and paints one text widget, either wrapped or on one line. Changing the text or style
 * either repaints or goes through refresh, which also sets the size policy and makes layouts ask
 * for sizes again. Wrapped text is measured and painted through the same layout helper, so the
 * height given to layouts matches the lines drawn. One-line text is shortened if its style asks
 * for it, aligned, then drawn plainly, with equal-width digits or as a running roll from the
 * previous text.
 */
#include "kit/KitText.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"

namespace vellumin {

QColor KitColor::resolve(const Theme& theme) const {
    QColor color = source == Source::fixed ? fixed : source == Source::theme ? theme.color(role) : theme.ink;
    // Opacity multiplies the alpha the colour already has: a fixed colour at 0.5 with opacity 0.5
    // paints at 0.25.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

namespace {

struct WrappedLine {
    QTextLine line;
};

// Lays out `text` wrapped at `width` with the extra spacing between lines; returns the total height. The lines are
// positioned for painting at x = 0 (alignment is applied by the caller).
double layoutWrapped(QTextLayout& layout, double width, double extraSpacing, int maxLines) {
    QTextOption option;
    // A word wider than the line is broken inside, so a long path or identifier still wraps within
    // the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A width of zero or less is raised to 1, so layout still works before the widget has a
        // real size.
        line.setLineWidth(std::max(width, 1.0));
        // Spacing goes between lines only: three lines of 18 with 4 extra end at 18, 40 and 62, so
        // the height is 62.
        if (count > 0) y += extraSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++count;
        // Stopping here leaves the remaining text without a line; paintEvent notices that the last
        // line ends before the text does and draws the ellipsis.
        if (maxLines > 0 && count >= maxLines) break;
    }
    layout.endLayout();
    return std::ceil(y);
}

} // namespace

KitText::KitText(KitEnvironment& environment, QString text, TextStyle style, QWidget* parent)
    : QWidget(parent), environment_(environment), text_(std::move(text)), style_(style) {
    // A contrast change needs only a repaint, because the colour is resolved while painting and no
    // size depends on it.
    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
    setAttribute(Qt::WA_TranslucentBackground);
    roll_.setStartValue(0.0);
    roll_.setEndValue(1.0);
    roll_.setDuration(300);
    roll_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&roll_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

void KitText::setText(const QString& text) {
    if (text == text_) return;
    // A roll needs equal digit cells, a visible widget and an old text to move out, and is skipped
    // when reduced motion is on. The old text must be kept before text_ is overwritten below.
    if (style_.rollChanges && style_.tabularDigits && isVisible() && !text_.isEmpty() && !environment_.reduceMotion()) {
        previous_ = text_;
        // Starting a running animation has no effect, so it is stopped first; a change during a
        // roll then begins again at 0 from the latest text.
        roll_.stop();
        roll_.start();
    }
    // A new text of the same size (a figure that changed its digits) only repaints; the layouts around it are asked
    // again only when the size changes. Wrapped text may need another height at the same natural size, so it always
    // asks.
    const QSize before = style_.wrap ? QSize() : sizeHint();
    text_ = text;
    if (!style_.wrap && sizeHint() == before) {
        update();
        return;
    }
    refresh();
}

void KitText::setStyle(const TextStyle& style) {
    style_ = style;
    refresh();
}

void KitText::refresh() {
    // Wrapping takes precedence over shortening. Without the height-for-width flag in the policy,
    // layouts would not ask for the height that belongs to the width they give.
    if (style_.wrap) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else if (style_.elideMiddle || style_.elideEnd) {
        // Ignored lets the layout make the widget narrower than its text, which is what gives the
        // shortening something to do.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    if (style_.maxWidth > 0) setMaximumWidth(static_cast<int>(std::ceil(style_.maxWidth)));
    else setMaximumWidth(QWIDGETSIZE_MAX);
    updateGeometry();
    update();
}

double KitText::naturalWidth() const {
    const QFont font = style_.font();
    if (style_.tabularDigits) return tabularTextWidth(text_, font);
    return QFontMetricsF(font).horizontalAdvance(text_);
}

double KitText::wrappedHeight(double width) const {
    if (style_.maxWidth > 0) width = std::min(width, style_.maxWidth);
    QTextLayout layout(text_, style_.font());
    return layoutWrapped(layout, width, style_.extraLineSpacing, style_.maxLines);
}

// Uses the same width and the same choice of middle over end as paintEvent, so the answer agrees
// with what is painted.
bool KitText::elided() const {
    if (style_.wrap || !(style_.elideMiddle || style_.elideEnd)) return false;
    const double width = style_.maxWidth > 0 ? std::min<double>(this->width(), style_.maxWidth) : this->width();
    const QFontMetricsF metrics(style_.font(), this);
    return metrics.elidedText(text_, style_.elideMiddle ? Qt::ElideMiddle : Qt::ElideRight, width) != text_;
}

bool KitText::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && elided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text_, this);
        return true;
    }
    return QWidget::event(event);
}

double KitText::firstBaseline() const {
    const QFontMetricsF metrics(style_.font());
    if (style_.wrap) return metrics.ascent();
    // One line is centred in the widget's height, which layouts keep at the hint's (the policy is fixed).
    return (sizeHint().height() - metrics.height()) / 2 + metrics.ascent();
}

QSize KitText::sizeHint() const {
    const double lineHeight = QFontMetricsF(style_.font()).height();
    double width = std::ceil(naturalWidth());
    if (style_.maxWidth > 0) width = std::min(width, style_.maxWidth);
    // The hinted height belongs to the hinted width; at other widths layouts use heightForWidth.
    if (style_.wrap) return {static_cast<int>(width), static_cast<int>(wrappedHeight(std::max(width, 1.0)))};
    return {static_cast<int>(width), static_cast<int>(std::ceil(lineHeight))};
}

// Wrapped text may shrink to 60 wide, or to its own width if that is less, and shortened text to
// nothing. Other text keeps its full hint, since it has no way to show that it was cut.
QSize KitText::minimumSizeHint() const {
    const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(style_.font()).height()));
    if (style_.wrap) return {std::min(sizeHint().width(), 60), lineHeight};
    if (style_.elideMiddle || style_.elideEnd) return {0, lineHeight};
    return sizeHint();
}

int KitText::heightForWidth(int width) const {
    if (!style_.wrap) return sizeHint().height();
    return static_cast<int>(wrappedHeight(width));
}

void KitText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = style_.font();
    painter.setFont(font);
    painter.setPen(style_.color.resolve(environment_.theme()));
    const QFontMetricsF metrics(font, this);
    const double width = style_.maxWidth > 0 ? std::min<double>(this->width(), style_.maxWidth) : this->width();
    // Places the block of limited width in the widget; the text is then aligned inside that block.
    // With a maximum of 120.5 the widget may be 121 wide, so the block starts at 0.25 when centred
    // and 0.5 when aligned right.
    const double xOrigin = (style_.alignment & Qt::AlignHCenter) ? (this->width() - width) / 2
                         : (style_.alignment & Qt::AlignRight)   ? this->width() - width
                                                                 : 0;

    if (style_.wrap) {
        QTextLayout layout(text_, font, this);
        layoutWrapped(layout, width, style_.extraLineSpacing, style_.maxLines);
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            // Text beyond the line limit ends the last line in an ellipsis instead of being dropped unseen.
            const bool cut = i + 1 == layout.lineCount() && line.textStart() + line.textLength() < text_.size();
            // Shortens everything from the last line's start, not just that line's own text, so
            // the result is too long for the width and gets its ellipsis.
            const QString elided =
                cut ? metrics.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width) : QString();
            const double lineWidth = cut ? metrics.horizontalAdvance(elided) : line.naturalTextWidth();
            double x = xOrigin;
            if (style_.alignment & Qt::AlignHCenter) x += (width - lineWidth) / 2;
            else if (style_.alignment & Qt::AlignRight) x += width - lineWidth;
            // drawText wants the baseline, while a laid-out line adds its own stored position,
            // hence the y of 0 in the other branch.
            if (cut) painter.drawText(QPointF(x, line.y() + line.ascent()), elided);
            else line.draw(&painter, QPointF(x, 0));
        }
        return;
    }

    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    QString shown = text_;
    if (style_.elideMiddle) shown = metrics.elidedText(text_, Qt::ElideMiddle, width);
    else if (style_.elideEnd) shown = metrics.elidedText(text_, Qt::ElideRight, width);
    // Measured the way it will be drawn; a proportional width would misplace centred or
    // right-aligned tabular figures.
    const double textWidth = style_.tabularDigits ? tabularTextWidth(shown, font) : metrics.horizontalAdvance(shown);
    double x = xOrigin;
    if (style_.alignment & Qt::AlignHCenter) x += (width - textWidth) / 2;
    else if (style_.alignment & Qt::AlignRight) x += width - textWidth;
    if (style_.tabularDigits && roll_.state() == QAbstractAnimation::Running) paintRolling(painter, x, baseline, font);
    else if (style_.tabularDigits) drawTabularText(painter, QPointF(x, baseline), shown, font);
    else painter.drawText(QPointF(x, baseline), shown);
}

// Characters are matched from the right, where a growing number keeps its last digits. Unchanged characters stand
// still; a changed one slides up and out while its successor slides up from below.
void KitText::paintRolling(QPainter& painter, double x, double baseline, const QFont& font) {
    const double progress = roll_.currentValue().toDouble();
    const double travel = QFontMetricsF(font, this).height();
    const double newWidth = tabularTextWidth(text_, font);
    const double oldWidth = tabularTextWidth(previous_, font);
    // Both texts share this right edge, so figures of the same place line up. From 99 to 100 with
    // digit cells of 8 and x at 0, the edge is 24 and both last digits start at 16.
    const double right = x + newWidth;
    painter.save();
    painter.setClipRect(rect());
    const qsizetype count = std::max(text_.size(), previous_.size());
    for (qsizetype i = 1; i <= count; ++i) {
        // Position i counts from the end, starting at 1. Past the start of the shorter text the
        // string is empty: in 99 to 100 the leading 1 has no predecessor and slides in alone.
        const QString now = i <= text_.size() ? text_.mid(text_.size() - i, 1) : QString();
        const QString before = i <= previous_.size() ? previous_.mid(previous_.size() - i, 1) : QString();
        const double nowX = right - newWidth + (i <= text_.size() ? tabularTextWidth(text_.left(text_.size() - i), font) : 0);
        const double beforeX = right - oldWidth + (i <= previous_.size() ? tabularTextWidth(previous_.left(previous_.size() - i), font) : 0);
        if (now == before) {
            drawTabularText(painter, QPointF(nowX, baseline), now, font);
            continue;
        }
        // Both move by the same amount and stay one line height apart: with a travel of 18 and
        // progress 0.5, the old character is 9 above the baseline and the new one 9 below. At 1
        // the new one stands where the still text is drawn, so the end shows no jump.
        if (!before.isEmpty()) drawTabularText(painter, QPointF(beforeX, baseline - progress * travel), before, font);
        if (!now.isEmpty()) drawTabularText(painter, QPointF(nowX, baseline + (1 - progress) * travel), now, font);
    }
    painter.restore();
}

} // namespace vellumin
