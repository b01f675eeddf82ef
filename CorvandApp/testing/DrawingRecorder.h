#pragma once
// A style for tests that draws as the application's style does and notes what a tool button asked it to draw, and
// helpers that paint a menu button through it and click it.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QTimer>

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

struct DrawnButton {
    bool drewButton = false, menuFeature = false, arrow = false;
};

// Paints `button` once through a recorder and says what it asked the style to draw.
inline DrawnButton drawnButton(QWidget& button) {
    DrawingRecorder recorder;
    button.setStyle(&recorder);
    button.grab();
    button.setStyle(nullptr);
    return {recorder.drewButton, recorder.menuFeature, recorder.arrow};
}

// Clicks `button` and returns the texts of the popup menu it opened, which is closed again.
inline QStringList menuOpenedBy(QWidget& button) {
    QStringList shown;
    QTimer::singleShot(0, &button, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) shown << action->text();
            menu->close();
        }
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    return shown;
}

} // namespace vellumin::testing
