#pragma once
// The application's colours: the dark palette and its high-contrast variant, the eight-colour chart ramp and the
// colour of each file kind. Views ask for a palette each time they paint (Theme::standard with the environment's
// high-contrast flag) and never keep one.

#include <array>
#include <cstdint>

#include <QColor>
#include <QPalette>

#include "common/FileKind.h"

namespace vellumin {

// The nine palette fields, in declaration order.
enum class ThemeRole : uint8_t { background, surface, raised, border, accent, ink, muted, danger, success };

struct Theme {
    QColor background;
    QColor surface;
    QColor raised;
    QColor border;
    QColor accent;
    QColor ink;
    QColor muted;
    QColor danger;
    QColor success;

    // A new palette: the standard one, or the high-contrast one (only `border` and `muted` differ).
    static Theme standard(bool highContrast);

    // The field of `role`.
    QColor color(ThemeRole role) const;

    // The eight chart colours, in order; built once and shared for the life of the process (safe from any thread).
    static const std::array<QColor, 8>& ramp();

    // The colour of a file kind, a different one for each: the ramp's for document 0, video 1, image 2, code 3,
    // audio 4, archive 5, app 6 and other 7; folder slate 0xAAB6C8, disk image straw 0xE6D37A, cache lime 0xB7DC8C,
    // link orchid 0xD39CE8 (the map's kind colours are the same).
    static QColor category(corvand::FileKind kind);
};

// sRGB colour from 0–255 components and an opacity from 0 to 1.
QColor rgb(int red, int green, int blue, double opacity = 1.0);

// The Qt palette of the Fusion style for a theme: window and base from `background`/`surface`, text from `ink`,
// placeholder (secondary) text from `muted`, highlight from `accent`. Disabled controls are dimmer than secondary
// text: their text is `muted` faded halfway into `background`, and their buttons and fields sink to the window's
// colour. Build it again when the flag changes.
QPalette applicationPalette(const Theme& theme);

} // namespace vellumin
