/*
 * Draws the picture for a message box from the icon set. The alert's kind picks a symbol name and
 * a colour, the symbol is painted into a transparent pixmap, and that replaces the alert's
 * picture. A null pixmap means there is nothing to show and stops the replacement.
 */
#include "kit/AlertIcon.h"

#include <algorithm>

#include <QPainter>
#include <QStyle>

#include "kit/KitAssets.h"
#include "kit/PaintKit.h"
#include "kit/Theme.h"

namespace vellumin {

namespace {

QColor alertColor(QMessageBox::Icon kind) {
    const Theme theme = Theme::standard(false);
    switch (kind) {
    case QMessageBox::Warning: return rgb(232, 182, 134);
    case QMessageBox::Critical: return theme.danger;
    default: return theme.accent;
    }
}

} // namespace

QString alertSymbol(QMessageBox::Icon kind) {
    switch (kind) {
    case QMessageBox::NoIcon: return {};
    case QMessageBox::Warning: return QStringLiteral("exclamationmark.triangle.fill");
    case QMessageBox::Critical: return QStringLiteral("xmark.circle.fill");
    case QMessageBox::Information:
    case QMessageBox::Question: return QStringLiteral("info.circle.fill");
    }
    return {};
}

QPixmap alertIconPixmap(const KitAssets& assets, QMessageBox::Icon kind, int side, qreal ratio) {
    const QString symbol = alertSymbol(kind);
    if (symbol.isEmpty() || side <= 0 || !assets.symbolRenderer(symbol)) return {};
    const qreal scale = std::max<qreal>(ratio, 1.0);
    // The pixmap is sized in device pixels but painted in logical ones: side 48 at ratio 2 gives
    // 96 by 96 pixels, with the centre still at 24, 24.
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by the side of a symbol of size 1 turns the wanted side into a symbol size.
    paintSymbol(painter, assets, symbol, QPointF(side / 2.0, side / 2.0), side / symbolSide(1.0), alertColor(kind));
    return pixmap;
}

void useProgramAlertIcon(QMessageBox& alert, const KitAssets& assets) {
    const int side = alert.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &alert);
    // The kind is read here, so it must be set on the alert before this call.
    const QPixmap pixmap = alertIconPixmap(assets, alert.icon(), side, alert.devicePixelRatio());
    if (!pixmap.isNull()) alert.setIconPixmap(pixmap);
}

} // namespace vellumin
