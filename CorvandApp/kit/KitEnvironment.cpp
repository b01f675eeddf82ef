/*
 * Keeps the display flags and the assets: a null asset pointer becomes an empty set, and each flag
 * is stored before its signal, so slots read the new value.
 */
#include "kit/KitEnvironment.h"

namespace vellumin {

KitEnvironment::KitEnvironment(std::shared_ptr<const KitAssets> assets, QObject* parent)
    : QObject(parent), assets_(assets ? std::move(assets) : std::make_shared<const KitAssets>(QString())) {}

void KitEnvironment::setHighContrast(bool on) {
    if (on == highContrast_) return;
    highContrast_ = on;
    emit highContrastChanged(on);
}

void KitEnvironment::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit reduceMotionChanged(on);
}

} // namespace vellumin
