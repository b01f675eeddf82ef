#pragma once
// Application-wide set-up of the kit: the Fusion style (with check boxes that show on the dark palette) with the
// palette of the current contrast, the interface fonts and the default text font. Call once after the QApplication
// exists, and applyKitPalette again when the flag changes.

#include <QApplication>

#include "kit/KitEnvironment.h"

namespace vellumin {

// Fusion style, the palette for `environment`, the fonts of its asset folder registered, DM Sans 13 as the default
// font; the palette follows later changes of the high-contrast flag.
void applyKitStyle(QApplication& application, KitEnvironment& environment);

void applyKitPalette(QApplication& application, bool highContrast);

} // namespace vellumin
