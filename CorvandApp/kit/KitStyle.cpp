/*
 * Gives the application its look: a Fusion style whose check box indicator is painted here, the
 * interface fonts, a default font and a palette. The proxy style passes other primitives on to the
 * Fusion style it wraps and takes its colours from the palette in the style option, so a new
 * palette needs no new style. Setting up the style also connects the palette to the environment's
 * high-contrast signal.
 */
#include "kit/KitStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "kit/Typography.h"

namespace vellumin {

namespace {

// Fusion draws a check box's square in the window colour made darker, which all but vanishes on the palette's dark
// surfaces. Here the square is outlined in the muted text colour (fainter when disabled) and filled with the
// highlight colour when ticked, so it shows on every surface of the palette.
class KitProxyStyle : public QProxyStyle {
public:
    explicit KitProxyStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorCheckBox && option && painter) {
            paintCheckBox(*option, *painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    static void paintCheckBox(const QStyleOption& option, QPainter& painter) {
        const QPalette& palette = option.palette;
        const bool enabled = option.state & State_Enabled;
        // A partly checked box counts as ticked for its fill; only the mark drawn later differs, a
        // dash instead of a tick.
        const bool ticked = option.state & (State_On | State_NoChange);
        // Colours come from the Active group even for a disabled box, so the disabled look rests
        // on the alpha of 0.6 alone.
        QColor outline = palette.color(QPalette::Active, QPalette::PlaceholderText);
        if (!enabled) outline.setAlphaF(0.6f);
        QColor fill = palette.color(QPalette::Active, QPalette::Base);
        if (ticked) {
            fill = palette.color(QPalette::Active, QPalette::Highlight);
            if (!enabled) fill.setAlphaF(0.6f);
            outline = fill;
        }
        // Lightened after the outline took its colour, so a ticked box keeps the plain highlight
        // as its edge while pressed.
        if (option.state & State_Sunken) fill = fill.lighter(120);
        // The 1.5 pen reaches 0.75 beyond the path, so an inset of 1 keeps the stroke inside the
        // option's rectangle.
        const QRectF box = QRectF(option.rect).adjusted(1, 1, -1, -1);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(outline, 1.5));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 3, 3);
        if (ticked) {
            QPen mark(palette.color(QPalette::Active, QPalette::HighlightedText), 2, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin);
            painter.setPen(mark);
            painter.setBrush(Qt::NoBrush);
            const double w = box.width(), h = box.height();
            QPainterPath path;
            if (option.state & State_NoChange) {
                path.moveTo(box.left() + w * 0.25, box.center().y());
                path.lineTo(box.right() - w * 0.25, box.center().y());
            } else {
                // Fractions of the box scale the tick with it: in a box 16 wide and high the
                // points lie near (3.5, 8.3), (6.7, 11.5) and (12.5, 4.8).
                path.moveTo(box.left() + w * 0.22, box.top() + h * 0.52);
                path.lineTo(box.left() + w * 0.42, box.top() + h * 0.72);
                path.lineTo(box.left() + w * 0.78, box.top() + h * 0.3);
            }
            painter.drawPath(path);
        }
        painter.restore();
    }
};

} // namespace

void applyKitPalette(QApplication& application, bool highContrast) {
    application.setPalette(applicationPalette(Theme::standard(highContrast)));
}

void applyKitStyle(QApplication& application, KitEnvironment& environment) {
    // The proxy owns the Fusion style and the application owns the proxy. If Fusion cannot be
    // created, the current style stays and the rest of the set-up still runs.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) application.setStyle(new KitProxyStyle(fusion));
    registerInterfaceFonts(environment.assets().fontsFolder());
    application.setFont(interfaceFont(13));
    applyKitPalette(application, environment.highContrast());
    QObject::connect(&environment, &KitEnvironment::highContrastChanged, &application,
                     [&application](bool on) { applyKitPalette(application, on); });
}

} // namespace vellumin
