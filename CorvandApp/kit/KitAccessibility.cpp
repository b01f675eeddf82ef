/*
 * Two marks steer what accessibility tools read: a reserved object name takes a widget out of the
 * tree, and a dynamic property on a button both asks for the selectable interface and stores its
 * selected state. The factory looks at that property when Qt first needs an interface, so
 * setAccessibleSelected writes it before it queries one.
 */
#include "kit/KitAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace vellumin {
namespace {

// The reserved name Qt's widget interfaces skip when they list a widget's children.
constexpr QLatin1StringView kHiddenName("qt_rubberband");
constexpr const char* kSelectedProperty = "velluminAccessibleSelected";

class SelectableButtonAccessible : public QAccessibleWidget {
public:
    explicit SelectableButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = widget()->property(kSelectedProperty).toBool();
        return s;
    }
    // A name found by the base class wins; only without one is the button's caption read out.
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty()) return static_cast<QAbstractButton*>(widget())->text();
        return own;
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
    void doAction(const QString& action) override {
        if (action == pressAction() && widget()->isEnabled()) static_cast<QAbstractButton*>(widget())->click();
        else QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* selectableFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    // The test is whether the property exists, not its value: an unselected button is selectable
    // too. Null leaves the object to Qt's other factories.
    if (button && button->property(kSelectedProperty).isValid()) return new SelectableButtonAccessible(button);
    return nullptr;
}

} // namespace

void markDecorative(QWidget* widget) {
    widget->setObjectName(kHiddenName);
    widget->setAccessibleName({});
}

// Also true after foldIntoParent, since both marks are the same object name.
bool isDecorative(const QWidget* widget) { return widget->objectName() == kHiddenName; }

void foldIntoParent(QWidget* widget) { widget->setObjectName(kHiddenName); }

void setAccessibleSelected(QAbstractButton* button, bool selected) {
    static const bool installed = [] {
        QAccessible::installFactory(selectableFactory);
        return true;
    }();
    (void)installed;
    // Read before the write below: an invalid value marks the first call, which sends no event.
    const QVariant before = button->property(kSelectedProperty);
    button->setProperty(kSelectedProperty, selected);
    if (!before.isValid()) {
        // Qt may have made and cached the button's ordinary interface already (a text change while it was built
        // announces itself); drop it so the next query makes the selectable one.
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
        if (made && !dynamic_cast<SelectableButtonAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    } else if (before.toBool() != selected) {
        QAccessible::State changed;
        // In a state change event a set bit means "this state changed", so it is true for
        // deselection as well; tools then read the new value through state().
        changed.selected = true;
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace vellumin
