/*
 * Lays out and paints a wide hero banner: texts, chips, actions and a helper note on the left, an
 * artwork or a status orb on the right. The constructor builds the children once, and applyMetrics
 * then derives insets, title size, right-hand size and the banner's own fixed height from the
 * width, first for 960 and again on each resize. paintEvent draws the background beneath the
 * children. ChipsRow measures and draws its chips itself, and HelperLine paints its symbol over a
 * placeholder that only reserves the room.
 */
#include "kit/FeatureHero.h"

#include <cmath>

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/KitGeometry.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/SculptedTile.h"
#include "kit/StatusOrb.h"

namespace vellumin {
namespace {

// Fixed rather than taken from the theme, because the hero's background gradient is fixed too.
const QColor kHeroText = rgb(204, 218, 237);

// Measuring and drawing both use this font; if they differed, the text would no longer fit its
// chip.
QFont chipFont() { return interfaceFont(11); }

// The shield symbol and the note beside it, in 11 regular muted, wrapping.
class HelperLine : public QWidget {
public:
    HelperLine(KitEnvironment& environment, const QString& text, QWidget* parent) : QWidget(parent), environment_(environment) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // An empty widget that holds the symbol's place in the row, so the layout keeps the text
        // clear of it; paintEvent draws the symbol there.
        icon_ = new QWidget(this);
        const int side = static_cast<int>(std::ceil(symbolSide(11)));
        icon_->setFixedSize(side, side);
        row->addWidget(icon_, 0, Qt::AlignTop);
        row->addWidget(new KitText(environment, text,
                                   {.size = 11, .color = KitColor::of(ThemeRole::muted), .wrap = true}, this),
                       1);
        connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double lineHeight = QFontMetricsF(interfaceFont(11)).height();
        // The symbol is centred on half a line height, so it stays level with the first line when
        // the note wraps. QRect's centre counts whole pixels: for a side of 13 at x 0 it gives 6,
        // and the added 0.5 makes it the true middle, 6.5.
        paintSymbol(painter, environment_.assets(), QStringLiteral("checkmark.shield"),
                    QPointF(icon_->geometry().center().x() + 0.5, lineHeight / 2), 11, environment_.theme().muted);
    }

private:
    KitEnvironment& environment_;
    QWidget* icon_;
};

} // namespace

ChipsRow::ChipsRow(KitEnvironment&, QStringList chips, QWidget* parent) : QWidget(parent), chips_(std::move(chips)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Ignored makes the row take whatever width it is given, so many chips never force the hero
    // wider; paintEvent draws just as many as visibleCount returns.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// The chip's size at the origin, with 10 of padding left and right and 7 above and below. An
// advance of 41.3 becomes 42 + 20 = 62. paintEvent offsets the text by the same 10 and 7, so
// change them together.
QRectF ChipsRow::chipRect(const QString& text) {
    const QFontMetricsF metrics(chipFont());
    return {0, 0, std::ceil(metrics.horizontalAdvance(text)) + 20, std::ceil(metrics.height()) + 14};
}

std::vector<double> ChipsRow::widths() const {
    std::vector<double> out;
    for (const QString& chip : chips_) out.push_back(chipRect(chip).width());
    return out;
}

int ChipsRow::visibleCount() const { return geometry::visibleChipCount(widths(), width()); }

// Chip height comes from the font, not the text, so the first chip stands for them all.
QSize ChipsRow::sizeHint() const {
    const int height = chips_.isEmpty() ? 0 : static_cast<int>(chipRect(chips_.front()).height());
    return {static_cast<int>(std::ceil(geometry::chipsRowWidth(widths(), static_cast<int>(chips_.size())))), height};
}

QSize ChipsRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ChipsRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(chipFont());
    const QFontMetricsF metrics(chipFont(), this);
    const int count = visibleCount();
    double x = 0;
    for (int i = 0; i < count; ++i) {
        const QRectF chip = chipRect(chips_[i]).translated(x, 0);
        // The outline sits on the shape's edge: inset by half its width.
        const QPainterPath shape = continuousRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 6);
        painter.fillPath(shape, rgb(255, 255, 255, 0.055));
        painter.strokePath(shape, QPen(rgb(255, 255, 255, 0.09), 1));
        painter.setPen(kHeroText);
        // drawText takes the baseline, hence the ascent on top of the padding.
        painter.drawText(QPointF(chip.left() + 10, chip.top() + 7 + metrics.ascent()), chips_[i]);
        // Chips 62 and 50 wide cover 0 to 62 and 70 to 120. This gap must agree with the one the
        // geometry functions count, or visibleCount would not match what is drawn.
        x = chip.right() + 8;
    }
}

// Takes over `actions`, which may be null. From here on the content is read from content_, since
// the parameter has been moved from.
FeatureHero::FeatureHero(KitEnvironment& environment, FeatureHeroContent content, QWidget* actions, QWidget* parent)
    : QWidget(parent), environment_(environment), content_(std::move(content)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row_ = new QHBoxLayout(this);

    // The left column takes its natural height and is centred in the row.
    auto* leftColumn = new QWidget(this);
    auto* left = new QVBoxLayout(leftColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(24);
    auto* text = new QVBoxLayout;
    text->setSpacing(16);
    title_ = new KitText(environment, content_.title,
                         {.size = 40, .weight = FontWeight::medium, .tracking = -1.4, .wrap = true, .maxWidth = 540},
                         this);
    text->addWidget(title_);
    text->addWidget(new KitText(environment, content_.detail,
                                {.size = 14, .extraLineSpacing = 5, .color = KitColor::fixedColor(kHeroText),
                                 .wrap = true, .maxWidth = 480},
                                this));
    left->addLayout(text);
    if (!content_.chips.isEmpty()) {
        chips_ = new ChipsRow(environment, content_.chips, this);
        left->addWidget(chips_);
    }
    if (actions || content_.helper) {
        auto* block = new QVBoxLayout;
        block->setSpacing(14);
        if (actions) {
            actions->setParent(this);
            block->addWidget(actions, 0, Qt::AlignLeft);
        }
        if (content_.helper) {
            helper_ = new HelperLine(environment, *content_.helper, this);
            block->addWidget(helper_);
        }
        left->addLayout(block);
    }
    // Must stay the first item in the row: applyMetrics finds the left column with itemAt(0).
    row_->addWidget(leftColumn, 1, Qt::AlignVCenter);

    if (content_.artwork) {
        right_ = new Artwork(environment, *content_.artwork, content_.compact ? 200 : 260, QStringLiteral("sparkles"),
                             this);
    } else {
        right_ = new StatusOrb(environment,
                               {content_.symbol, content_.value, content_.status, content_.color, content_.fraction},
                               this);
    }
    row_->addWidget(right_, 0, Qt::AlignCenter);

    // The effect works from what the hero and its children draw, so the shadow follows the rounded
    // shape, not the widget's rectangle. The hero owns the effect.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(rgb(0, 0, 0, 0.14));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 16);
    setGraphicsEffect(shadow);

    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
    // Needs title_, right_ and the left column in place, so it comes last. It gives the hero a
    // valid height before the first resize, at the width sizeHint reports.
    applyMetrics(960);
}

// Sets a fixed height from within resizeEvent, which can cause one more resize. That one has the
// same width and leads to the same height, so it ends there.
void FeatureHero::applyMetrics(int width) {
    const geometry::HeroMetrics m = geometry::heroMetrics(width, content_.compact, content_.height);
    narrow_ = m.narrow;
    row_->setSpacing(static_cast<int>(m.spacing));
    const int h = static_cast<int>(m.horizontalInset), v = static_cast<int>(m.verticalInset);
    row_->setContentsMargins(h, v, h, v);
    TextStyle style = title_->style();
    // Restyling only on a real change avoids needless layout work while the window is dragged.
    if (style.size != m.titleSize) {
        style.size = m.titleSize;
        title_->setStyle(style);
    }
    const int rightWidth = static_cast<int>(std::floor(m.rightWidth));
    right_->setFixedWidth(rightWidth);
    if (content_.artwork) {
        right_->setFixedHeight(static_cast<int>(m.artworkSize));
    } else {
        // The orb is square and fits in the height the insets leave.
        right_->setFixedHeight(std::max(0, std::min(rightWidth, static_cast<int>(m.height) - 2 * v)));
    }
    // Long texts on a narrow hero: grow rather than draw the left column's lines over each other.
    int height = static_cast<int>(std::lround(m.height));
    if (QWidget* left = row_->itemAt(0)->widget(); left && left->layout()) {
        // What remains for the texts: 700 wide with insets of 32, a right side of 220 and spacing
        // of 28 leaves 388. If the column needs 320 at that width and the insets are 40, the hero
        // becomes 400 high instead of, say, 330. With no width left there is nothing to measure
        // and the planned height stands.
        const int leftWidth = width - 2 * h - rightWidth - static_cast<int>(m.spacing);
        if (leftWidth > 0) height = std::max(height, left->layout()->totalHeightForWidth(leftWidth) + 2 * v);
    }
    setFixedHeight(height);
}

// Copies the orb's content and changes the value alone, so symbol, status, colour and fraction
// survive. With artwork on the right there is no orb, and just the stored value changes.
void FeatureHero::setValue(const QString& value) {
    if (value == content_.value) return;
    content_.value = value;
    if (auto* orb = dynamic_cast<StatusOrb*>(right_)) {
        StatusOrbContent shown = orb->content();
        shown.value = value;
        orb->setContent(std::move(shown));
    }
}

// The nominal height; the fixed height set by applyMetrics takes precedence in a layout, including
// when long texts made the hero grow.
QSize FeatureHero::sizeHint() const { return {960, static_cast<int>(std::lround(content_.compact ? 330 : content_.height))}; }
QSize FeatureHero::minimumSizeHint() const { return {320, sizeHint().height()}; }

void FeatureHero::resizeEvent(QResizeEvent* event) {
    applyMetrics(width());
    QWidget::resizeEvent(event);
}

void FeatureHero::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QPainterPath shape = continuousRoundedRect(box, 24);
    // The gradients are filled as plain rectangles, and this clip gives them the rounded corners.
    painter.setClipPath(shape);
    QLinearGradient base(box.topLeft(), box.bottomRight());
    base.setColorAt(0, rgb(29, 66, 115));
    base.setColorAt(0.5, rgb(19, 36, 63));
    base.setColorAt(1, rgb(21, 55, 77));
    painter.fillRect(box, base);
    // A tint of the content's colour spreads from the top left corner. Both stops share the colour
    // and differ in alpha, 0.13 falling to 0 at 580, so about 0.065 is left at 290 and beyond the
    // radius just the base shows.
    QColor glow = content_.color;
    QRadialGradient accent(box.topLeft(), 580);
    glow.setAlphaF(0.13f);
    accent.setColorAt(0, glow);
    glow.setAlphaF(0);
    accent.setColorAt(1, glow);
    painter.fillRect(box, accent);
    // The clip has to go before the outline is stroked, or it would also trim the pen's soft edge
    // at the corners.
    painter.setClipping(false);
    QLinearGradient edge(box.topLeft(), box.bottomLeft());
    edge.setColorAt(0, rgb(255, 255, 255, 0.23));
    edge.setColorAt(1, rgb(255, 255, 255, 0.01));
    painter.strokePath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 24), QPen(QBrush(edge), 1));
}

} // namespace vellumin
