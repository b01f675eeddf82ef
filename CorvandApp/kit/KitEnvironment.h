#pragma once
// What every view of the interface kit reads besides the values it shows: the high-contrast and reduce-motion flags
// (each with a signal when it changes) and the asset folder. The application's view model owns one for the life of the window and sets the
// flag; views take it in their constructor, keep a reference, ask it for a palette each time they paint, and repaint
// when the flag changes. It must outlive every view built with it.

#include <memory>

#include <QObject>

#include "kit/KitAssets.h"
#include "kit/Theme.h"

namespace vellumin {

class KitEnvironment : public QObject {
    Q_OBJECT
public:
    explicit KitEnvironment(std::shared_ptr<const KitAssets> assets, QObject* parent = nullptr);

    bool highContrast() const { return highContrast_; }
    // Emits highContrastChanged only when the value changes.
    void setHighContrast(bool on);

    // The desktop's reduce-motion setting: transitions then land on their end at once.
    bool reduceMotion() const { return reduceMotion_; }
    // Emits reduceMotionChanged only when the value changes.
    void setReduceMotion(bool on);
    // How long a transition of `milliseconds` runs: 0 with reduced motion (an animation of no length lands on its
    // end value as it starts).
    int motion(int milliseconds) const { return reduceMotion_ ? 0 : milliseconds; }

    // A fresh palette for the current flag.
    Theme theme() const { return Theme::standard(highContrast_); }

    const KitAssets& assets() const { return *assets_; }

signals:
    void highContrastChanged(bool on);
    void reduceMotionChanged(bool on);

private:
    std::shared_ptr<const KitAssets> assets_;
    bool highContrast_ = false;
    bool reduceMotion_ = false;
};

} // namespace vellumin
