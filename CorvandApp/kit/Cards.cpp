/*
 * Builds four panels from KitText children and works out their sizes. PanelCard paints its own
 * background and lets its vertical size policy follow the content it holds. WorkspaceHeading
 * places its children without a layout of its own: `place` turns a width into rectangles and a
 * height, the size hints and heightForWidth report that height, and resizeEvent applies the
 * rectangles. EmptyState and MetricRow set up a layout once in the constructor and then pass new
 * symbols or values on to their children.
 */
#include "kit/Cards.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/KitGeometry.h"
#include "kit/PaintKit.h"
#include "kit/SculptedTile.h"

namespace vellumin {

// Holds `environment` by reference, so it must outlive the card. The title goes into the layout
// before setContent runs, which keeps content that is set or replaced later below it.
PanelCard::PanelCard(KitEnvironment& environment, const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), environment_(environment), layout_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    layout_->setContentsMargins(20, 20, 20, 20);
    layout_->setSpacing(14);
    if (!title.isEmpty()) {
        title_ = new KitText(environment, title,
                             {.size = 13, .weight = FontWeight::semibold, .color = KitColor::of(ThemeRole::ink)}, this);
        layout_->addWidget(title_, 0, Qt::AlignLeft);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // paintEvent reads the theme afresh, so a repaint is all the card itself needs when contrast
    // changes.
    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
    setContent(content);
}

// Replaces the content and deletes the old widget. Deletion waits for the event loop, so the old
// content may itself trigger the call. Null leaves the card with its title alone, or empty.
void PanelCard::setContent(QWidget* content) {
    if (content_) {
        layout_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content_) layout_->addWidget(content_);
    // The card's height follows its content unless the content wants all the height it can get.
    const bool expands = content_ && (content_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
    // Maximum caps the card at its size hint, so spare height in a column goes elsewhere; a list
    // with an Expanding policy makes the card grow with it. The content's policy is read here
    // once: changing it later has no effect on the card until setContent runs again.
    setSizePolicy(QSizePolicy::Expanding, expands ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

void PanelCard::paintEvent(QPaintEvent*) {
    const Theme theme = environment_.theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the shape's edge: half of it lies outside the fill.
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16);
    painter.fillPath(shape, theme.surface);
    // On a card 300 wide the path runs from 0.5 to 299.5, so the 1-wide pen covers 0 to 300 and
    // stays within the widget.
    painter.strokePath(shape, QPen(theme.border, 1));
}

WorkspaceHeading::WorkspaceHeading(KitEnvironment& environment, const QString& title, const QString& detail,
                                   QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    title_ = new KitText(environment, title, {.size = 26, .weight = FontWeight::semibold, .tracking = -0.8}, this);
    detail_ = new KitText(environment, detail, {.size = 12, .color = KitColor::of(ThemeRole::muted), .wrap = true}, this);
    if (!actions_.isEmpty()) {
        // The actions share one box, so `place` can treat them as a single block. Adding them to
        // its row makes the box their parent and owner.
        actionsBox_ = new QWidget(this);
        auto* row = new QHBoxLayout(actionsBox_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (QWidget* action : actions_) row->addWidget(action);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double WorkspaceHeading::actionsWidth() const { return actionsBox_ ? actionsBox_->sizeHint().width() : 0; }

// Computes the whole arrangement for a width without touching a widget. The hints, heightForWidth
// and resizeEvent all go through it, so the height a parent layout is told is the height the
// children are laid out for.
WorkspaceHeading::Placement WorkspaceHeading::place(int width) const {
    Placement p;
    const double actions = actionsWidth();
    const double titleWidth = std::ceil(title_->naturalWidth());
    const double detailWidth = std::ceil(detail_->naturalWidth());
    p.sideBySide = geometry::headingSideBySide(width, actions, actionsBox_ != nullptr, titleWidth, detailWidth);
    const int titleHeight = title_->sizeHint().height();
    // Beside actions 40 is set aside, without them 20: a width of 800 with 200 of actions leaves
    // 560. Clamping at 0 keeps the spans valid when the heading is narrower than its actions.
    const int textWidth = std::max(0, static_cast<int>(actionsBox_ ? width - actions - 40 : width - 20));
    int blockHeight = 0;
    // The detail takes all the width left to it, never a width of its own: it is wrapped (and measured) at the
    // width it is shown at, so it wraps only when the window is too narrow for it.
    if (p.sideBySide) {
        // Both on the title's first baseline.
        const int left = static_cast<int>(titleWidth) + 14;
        // With a title of 150, `left` is 164 and a text width of 560 leaves 396 for the detail.
        // The natural width is the lower bound, so rounding cannot make a detail wrap beside the
        // title.
        const int detailSpan = std::max({1, textWidth - left, static_cast<int>(detailWidth)});
        const int detailHeight = detail_->heightForWidth(detailSpan);
        // If the title's baseline is 25 down and the detail's 12, the detail starts 13 lower and
        // both stand on one line.
        const int detailTop = static_cast<int>(std::lround(title_->firstBaseline() - detail_->firstBaseline()));
        p.title = QRect(0, 0, static_cast<int>(titleWidth), titleHeight);
        p.detail = QRect(left, detailTop, detailSpan, detailHeight);
        blockHeight = std::max(titleHeight, detailTop + detailHeight);
    } else {
        const int detailSpan = std::max(1, textWidth);
        const int detailHeight = detail_->heightForWidth(detailSpan);
        p.title = QRect(0, 0, std::min(textWidth, static_cast<int>(titleWidth)), titleHeight);
        p.detail = QRect(0, titleHeight + 6, detailSpan, detailHeight);
        blockHeight = titleHeight + 6 + detailHeight;
    }
    int height = blockHeight;
    if (actionsBox_) {
        const QSize hint = actionsBox_->sizeHint();
        height = std::max(height, hint.height());
        p.actions = QRect(width - hint.width(), (height - hint.height()) / 2, hint.width(), hint.height());
    }
    // The text block is centred vertically in the row.
    const int shift = (height - blockHeight) / 2;
    // A block 34 high beside actions 38 high moves down by 2; without taller actions the shift is
    // 0.
    p.title.translate(0, shift);
    p.detail.translate(0, shift);
    p.height = height;
    return p;
}

// The width at which everything fits on one line: title 150, detail 300 and actions 200 give 150 +
// 14 + 300 + 240 = 704, and `place` then leaves exactly 300 for the detail.
QSize WorkspaceHeading::sizeHint() const {
    const double width = std::ceil(title_->naturalWidth()) + 14 + std::ceil(detail_->naturalWidth()) +
                         (actionsBox_ ? actionsWidth() + 40 : 20);
    const int w = static_cast<int>(std::ceil(width));
    return {w, place(w).height};
}

// Demands at most 120 for the title, so a long title does not stop the window from shrinking.
QSize WorkspaceHeading::minimumSizeHint() const {
    const int w = static_cast<int>(std::ceil(std::min(title_->naturalWidth(), 120.0) + (actionsBox_ ? actionsWidth() + 40 : 20)));
    return {w, place(w).height};
}

int WorkspaceHeading::heightForWidth(int width) const { return place(width).height; }

void WorkspaceHeading::resizeEvent(QResizeEvent*) {
    const Placement p = place(width());
    sideBySide_ = p.sideBySide;
    title_->setGeometry(p.title);
    detail_->setGeometry(p.detail);
    if (actionsBox_) actionsBox_->setGeometry(p.actions);
    // The height depends on the width alone, so asking the parent for another layout pass settles
    // at once instead of looping.
    if (p.height != height()) updateGeometry();
}

EmptyState::EmptyState(KitEnvironment& environment, const QString& symbol, const QString& title, const QString& detail,
                       QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(16);
    // Equal stretches above and below share the spare height and keep the group in the middle.
    outer->addStretch(1);
    icon_ = new FeatureIcon(environment, symbol, environment.theme().accent, 64, this);
    // The icon's colour follows the palette's accent, which high contrast leaves unchanged.
    outer->addWidget(icon_, 0, Qt::AlignHCenter);
    title_ = new KitText(environment, title,
                         {.size = 24, .weight = FontWeight::semibold, .tracking = -0.5, .alignment = Qt::AlignHCenter},
                         this);
    outer->addWidget(title_, 0, Qt::AlignHCenter);
    detail_ = new KitText(environment, detail,
                          {.size = 13, .extraLineSpacing = 4, .color = KitColor::of(ThemeRole::muted), .wrap = true,
                           .maxWidth = 420, .alignment = Qt::AlignHCenter},
                          this);
    outer->addWidget(detail_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The icon holds the symbol; no second copy is kept here that could differ from it.
QString EmptyState::symbol() const { return icon_->symbol(); }

void EmptyState::setSymbol(const QString& symbol) { icon_->setSymbol(symbol); }

// A given `color` stays fixed whatever the palette does, while nullopt follows the ink role.
// Digits of equal width keep a changing number from jittering.
MetricRow::MetricRow(KitEnvironment& environment, const QString& name, const QString& value,
                     std::optional<QColor> color, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    name_ = new KitText(environment, name, {.size = 12, .color = KitColor::of(ThemeRole::muted)}, this);
    value_ = new KitText(environment, value,
                         {.size = 12, .weight = FontWeight::medium,
                          .color = color ? KitColor::fixedColor(*color) : KitColor::of(ThemeRole::ink),
                          .tabularDigits = true, .alignment = Qt::AlignRight},
                         this);
    row->addWidget(name_);
    row->addStretch(1);
    row->addWidget(value_);
}

void MetricRow::setValue(const QString& value) { value_->setText(value); }

} // namespace vellumin
