#pragma once
// Small building blocks every screen lays itself out with: box layouts installed on a widget, and a plain rounded
// panel filled with a palette colour.

#include <QWidget>

#include "kit/Theme.h"

class QHBoxLayout;
class QVBoxLayout;

namespace vellumin {

class KitEnvironment;

// Layouts without margins (or with `margin` on every side) and the given spacing, installed on `owner`.
QHBoxLayout* hbox(QWidget* owner, int spacing, int margin = 0);
QVBoxLayout* vbox(QWidget* owner, int spacing, int margin = 0);

// A rounded rectangle with continuous corners filled with a palette colour, behind whatever layout it is given.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(KitEnvironment& env, ThemeRole fill, double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    ThemeRole fill_;
    double radius_;
};

} // namespace vellumin
