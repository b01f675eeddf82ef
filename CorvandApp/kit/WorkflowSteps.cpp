/*
 * Draws a row of process steps directly with QPainter, without child widgets, in a full or a
 * one-line compact layout. The steps are fixed at construction; setActive and setCompact change
 * the remaining state and request a repaint. paintEvent chooses the layout, and both take their
 * column width from workflowMetrics and each step's state from stepState, so position and progress
 * are worked out afresh on each paint. The full layout uses ready-made connector positions,
 * whereas the compact one derives them from the width of the text it has just measured.
 */
#include "kit/WorkflowSteps.h"

#include <cmath>
#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include "kit/KitEnvironment.h"
#include "kit/KitGeometry.h"
#include "kit/PaintKit.h"
#include "kit/SculptedTile.h"
#include "kit/Typography.h"

namespace vellumin {
WorkflowSteps::WorkflowSteps(KitEnvironment& environment, std::vector<WorkflowStep> steps, int active, QColor color,
                             QWidget* parent)
    : QWidget(parent), environment_(environment), steps_(std::move(steps)), active_(active), color_(std::move(color)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(geometry::kWorkflowHeight));
    QStringList texts;
    // The name is built once, from all titles and details in order, and does not depend on the
    // active step or the compact setting. Two steps could read "Scan, Find files, Clean, Remove
    // them".
    for (const WorkflowStep& step : steps_) texts << step.title << step.detail;
    setAccessibleName(texts.join(QStringLiteral(", ")));
    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
}

void WorkflowSteps::setActive(int active) {
    active_ = active;
    update();
}

void WorkflowSteps::setCompact(bool compact) {
    compact_ = compact;
    // The height changes before updateGeometry because both size hints report the current height
    // to the layout.
    setFixedHeight(static_cast<int>(compact ? geometry::kWorkflowCompactHeight : geometry::kWorkflowHeight));
    updateGeometry();
    update();
}

QSize WorkflowSteps::sizeHint() const {
    // Prefers 200 per step between the side margins, so three steps ask for 600 plus margins. An
    // empty list is sized as one step.
    return {static_cast<int>(2 * geometry::kWorkflowSideMargin + 200 * std::max<size_t>(steps_.size(), 1)),
            QWidget::height()};
}

QSize WorkflowSteps::minimumSizeHint() const {
    // Just the margins, so a layout may squeeze the columns below their preferred 200; the
    // painting code then shortens titles to fit.
    return {static_cast<int>(2 * geometry::kWorkflowSideMargin), QWidget::height()};
}

// Expects the painter from paintEvent with antialiasing already on. It shifts the origin past the
// side margin, so the x values below count from the first column.
void WorkflowSteps::paintCompact(QPainter& painter) {
    const Theme theme = environment_.theme();
    const double readerWidth = width() - 2 * geometry::kWorkflowSideMargin;
    const geometry::WorkflowMetrics m = geometry::workflowMetrics(readerWidth, static_cast<int>(steps_.size()));
    painter.translate(geometry::kWorkflowSideMargin, 0);
    const double middle = geometry::kWorkflowCompactHeight / 2;
    const double tile = geometry::kWorkflowCompactTileSize;
    const QFont numberFont = interfaceFont(11);
    const QFont titleFont = interfaceFont(14, FontWeight::semibold);
    const QFontMetricsF numberMetrics(numberFont, this), titleMetrics(titleFont, this);
    // Each step's line, centred in its column: where it starts and ends.
    std::vector<std::pair<double, double>> spans;
    for (size_t k = 0; k < steps_.size(); ++k) {
        const WorkflowStep& step = steps_[k];
        const double columnLeft = m.stepWidth * static_cast<double>(k);
        const QString number = QString::fromStdString(geometry::stepNumber(static_cast<int>(k)));
        const double numberWidth = numberMetrics.horizontalAdvance(number);
        // What a column leaves for the title after the tile, a gap of 10, the number, a gap of 7
        // and 8 spare. For a 200 column, a 30 tile and a 14 wide number that is 131. The floor of
        // 0 keeps a narrow column from giving a negative width.
        const double room = std::max(m.stepWidth - tile - 10 - numberWidth - 7 - 8, 0.0);
        const double titleWidth = std::min(titleMetrics.horizontalAdvance(step.title), room);
        const double lineWidth = tile + 10 + numberWidth + 7 + titleWidth;
        double x = columnLeft + (m.stepWidth - lineWidth) / 2;
        // Recorded before x moves along the line, because the connectors need the line's outer
        // edges.
        spans.emplace_back(x, x + lineWidth);
        const geometry::StepState state = geometry::stepState(static_cast<int>(k), active_);
        const bool done = state == geometry::StepState::done;
        // A finished step swaps both its symbol and its colour. The last argument is false for
        // steps still to come, which sets them apart from finished and active ones.
        SculptedTile::paint(painter, environment_.assets(), QPointF(x + tile / 2, middle), tile,
                            done ? QStringLiteral("checkmark") : step.symbol, done ? theme.success : color_,
                            state != geometry::StepState::later);
        x += tile + 10;
        painter.setPen(theme.ink);
        painter.setFont(numberFont);
        // drawText takes the baseline, not the top, so the text is centred by going up half its
        // height and down by its ascent. With a middle of 28, height 16 and ascent 12 the baseline
        // is at 32.
        painter.drawText(QPointF(x, middle - numberMetrics.height() / 2 + numberMetrics.ascent()), number);
        x += numberWidth + 7;
        painter.setFont(titleFont);
        painter.drawText(QPointF(x, middle - titleMetrics.height() / 2 + titleMetrics.ascent()),
                         titleMetrics.elidedText(step.title, Qt::ElideRight, titleWidth + 0.5));
    }
    // Connectors between one step's line and the next, with the chevron in their middle.
    for (size_t k = 0; k + 1 < spans.size(); ++k) {
        const double from = spans[k].second + 16, to = spans[k + 1].first - 16;
        // A short gap gets neither line nor chevron. A line ending at 150 with the next starting
        // at 230 leaves 166 to 214, which is 48 and is drawn; a start at 200 leaves 18 and is
        // skipped.
        if (to - from < 24) continue;
        const QRectF bar(from, middle - 0.5, to - from, 1);
        QLinearGradient fill(bar.topLeft(), bar.topRight());
        fill.setColorAt(0, withOpacity(theme.border, 0.5));
        fill.setColorAt(0.5, withOpacity(theme.muted, 0.45));
        fill.setColorAt(1, withOpacity(theme.border, 0.5));
        painter.fillRect(bar, fill);
        paintSymbol(painter, environment_.assets(), QStringLiteral("chevron.right"), QPointF((from + to) / 2, middle), 9,
                    theme.muted);
    }
}

void WorkflowSteps::paintEvent(QPaintEvent*) {
    const Theme theme = environment_.theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (compact_) {
        paintCompact(painter);
        return;
    }
    const QPointF origin(geometry::kWorkflowSideMargin, geometry::kWorkflowTopMargin);
    const double readerWidth = width() - 2 * geometry::kWorkflowSideMargin;
    const geometry::WorkflowMetrics m = geometry::workflowMetrics(readerWidth, static_cast<int>(steps_.size()));
    // From here on coordinates are relative to the side and top margins, the same space in which
    // the metrics' connector centres are used.
    painter.translate(origin);

    // Connectors.
    for (const geometry::Connector& connector : m.connectors) {
        // A connector without width loses its line but keeps its chevron, unlike in the compact
        // layout.
        if (connector.width > 0) {
            const QRectF bar(connector.centerX - connector.width / 2, connector.centerY - 0.5, connector.width, 1);
            QLinearGradient fill(bar.topLeft(), bar.topRight());
            fill.setColorAt(0, withOpacity(theme.border, 0.5));
            fill.setColorAt(0.5, withOpacity(theme.muted, 0.45));
            fill.setColorAt(1, withOpacity(theme.border, 0.5));
            painter.fillRect(bar, fill);
        }
        paintSymbol(painter, environment_.assets(), QStringLiteral("chevron.right"),
                    QPointF(connector.centerX, connector.centerY), 9, theme.muted);
    }

    // Steps: tile in an 80-high frame, 20 below it the number and title row, 10 below that the detail.
    const QFont numberFont = interfaceFont(11);
    const QFont titleFont = interfaceFont(16, FontWeight::semibold);
    const QFont detailFont = interfaceFont(12);
    const QFontMetricsF numberMetrics(numberFont, this), titleMetrics(titleFont, this);
    for (size_t k = 0; k < steps_.size(); ++k) {
        const WorkflowStep& step = steps_[k];
        const double columnLeft = m.stepWidth * static_cast<double>(k);
        const double centerX = columnLeft + m.stepWidth / 2;
        const geometry::StepState state = geometry::stepState(static_cast<int>(k), active_);
        const bool done = state == geometry::StepState::done;
        SculptedTile::paint(painter, environment_.assets(), QPointF(centerX, geometry::kWorkflowTileFrame / 2),
                            geometry::kWorkflowTileSize, done ? QStringLiteral("checkmark") : step.symbol,
                            done ? theme.success : color_, state != geometry::StepState::later);

        double y = geometry::kWorkflowTileFrame + 20;
        const QString number = QString::fromStdString(geometry::stepNumber(static_cast<int>(k)));
        const double numberWidth = numberMetrics.horizontalAdvance(number);
        // The title gets at most the column less the number and the gap of 7: 179 in a 200 column
        // with a 14 wide number.
        const double titleWidth = std::min(titleMetrics.horizontalAdvance(step.title), std::max(m.stepWidth - numberWidth - 7, 0.0));
        // The taller of the two fonts sets the row, and each text is centred in it. A 14 high
        // number beside a 20 high title is drawn 3 lower than the row's top.
        const double rowHeight = std::max(numberMetrics.height(), titleMetrics.height());
        double x = centerX - (numberWidth + 7 + titleWidth) / 2;
        painter.setPen(theme.ink);
        painter.setFont(numberFont);
        painter.drawText(QPointF(x, y + (rowHeight - numberMetrics.height()) / 2 + numberMetrics.ascent()), number);
        x += numberWidth + 7;
        painter.setFont(titleFont);
        painter.drawText(QPointF(x, y + (rowHeight - titleMetrics.height()) / 2 + titleMetrics.ascent()),
                         titleMetrics.elidedText(step.title, Qt::ElideRight, titleWidth + 0.5));
        y += rowHeight + 10;

        QTextLayout detail(step.detail, detailFont, this);
        QTextOption option(Qt::AlignHCenter);
        // Breaks between words where possible, and inside a word that is wider than the column.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        detail.setTextOption(option);
        detail.beginLayout();
        double lineY = 0;
        while (true) {
            QTextLine line = detail.createLine();
            if (!line.isValid()) break;
            // The width must be set before the next createLine, since it decides how much text
            // this line takes and so where the next begins. At least 1 is used when the column is
            // 8 or narrower.
            line.setLineWidth(std::max(m.stepWidth - 8, 1.0));
            line.setPosition(QPointF(0, lineY));
            lineY += line.height();
        }
        detail.endLayout();
        painter.setPen(theme.muted);
        detail.draw(&painter, QPointF(columnLeft + 4, y));
    }
}

} // namespace vellumin
