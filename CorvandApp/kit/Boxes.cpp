/*
 * Creates box layouts that belong to the widget they are installed on, and paints a rounded panel
 * whose colour comes from the environment's theme.
 */
#include "kit/Boxes.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"

namespace vellumin {

QHBoxLayout* hbox(QWidget* owner, int spacing, int margin) {
    auto* l = new QHBoxLayout(owner);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout* vbox(QWidget* owner, int spacing, int margin) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(spacing);
    return l;
}

RoundedPanel::RoundedPanel(KitEnvironment& env, ThemeRole fill, double radius, QWidget* parent)
    : QWidget(parent), env_(env), fill_(fill), radius_(radius) {
    // The colour is looked up at each paint, so a repaint is enough to follow the change. The
    // panel keeps a reference, so the environment must outlive it.
    connect(&env_, &KitEnvironment::highContrastChanged, this, [this] { update(); });
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), radius_), KitColor::of(fill_).resolve(env_.theme()));
}

} // namespace vellumin
