#pragma once
// A style for tests that draws as the application's style does and notes what a tool button asked it to draw.

#include <QProxyStyle>
#include <QStyleOptionToolButton>

namespace vellumin::testing {

class DrawingRecorder : public QProxyStyle {
public:
    mutable bool drewButton = false;
    mutable bool menuFeature = false; // a tool button asked for room for its menu
    mutable bool arrow = false;       // a down arrow was drawn
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option); button && control == CC_ToolButton) {
            drewButton = true;
            menuFeature = menuFeature || (button->features & QStyleOptionToolButton::HasMenu);
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        arrow = arrow || element == PE_IndicatorArrowDown;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace vellumin::testing
