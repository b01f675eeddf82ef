/*
 * Builds the colour values from fixed numbers and turns a theme into the Qt palette that widgets
 * draw with. A Theme is a plain value made afresh by each call to standard(); the ramp is the one
 * piece of shared state, and category() picks from it by position. applicationPalette() works only
 * from the theme passed in, so a changed contrast flag reaches it through a new Theme.
 */
#include "kit/Theme.h"

#include <cmath>

namespace vellumin {

QColor rgb(int red, int green, int blue, double opacity) {
    QColor color(red, green, blue);
    // A component outside 0–255 leaves the QColor invalid instead of being clamped.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

Theme Theme::standard(bool highContrast) {
    Theme theme{
        .background = rgb(13, 21, 40),
        .surface = rgb(23, 34, 58),
        .raised = rgb(36, 55, 82),
        .border = highContrast ? rgb(121, 151, 184) : rgb(48, 66, 94),
        .accent = rgb(95, 169, 246),
        .ink = rgb(240, 246, 255),
        .muted = rgb(167, 183, 208),
        .danger = rgb(255, 172, 175),
        .success = rgb(138, 226, 198),
    };
    // This reaches disabled text too, as applicationPalette() mixes it from `muted`: its red rises
    // from 82 to 104.
    if (highContrast) theme.muted = rgb(215, 230, 246);
    return theme;
}

QColor Theme::color(ThemeRole role) const {
    switch (role) {
    case ThemeRole::background: return background;
    case ThemeRole::surface: return surface;
    case ThemeRole::raised: return raised;
    case ThemeRole::border: return border;
    case ThemeRole::accent: return accent;
    case ThemeRole::ink: return ink;
    case ThemeRole::muted: return muted;
    case ThemeRole::danger: return danger;
    case ThemeRole::success: return success;
    }
    // Reached only by a value outside the enum. With no default label, compilers can warn when a
    // new role lacks a case.
    return ink;
}

const std::array<QColor, 8>& Theme::ramp() {
    // The order matters: category() indexes these by position, so moving an entry recolours a file
    // kind.
    static const std::array<QColor, 8> colors = {
        rgb(125, 179, 245), rgb(227, 148, 188), rgb(126, 210, 186), rgb(141, 204, 237),
        rgb(153, 169, 236), rgb(232, 182, 134), rgb(142, 201, 202), rgb(196, 182, 222),
    };
    return colors;
}

QColor Theme::category(corvand::FileKind kind) {
    using corvand::FileKind;
    switch (kind) {
    case FileKind::document: return ramp()[0];
    case FileKind::video: return ramp()[1];
    case FileKind::image: return ramp()[2];
    case FileKind::code: return ramp()[3];
    case FileKind::audio: return ramp()[4];
    case FileKind::archive: return ramp()[5];
    case FileKind::app: return ramp()[6];
    case FileKind::other: return ramp()[7];
    // The kinds past the ramp's eight, each in a colour of its own so a legend never shows two kinds alike.
    case FileKind::folder: return rgb(0xAA, 0xB6, 0xC8);
    case FileKind::diskImage: return rgb(0xE6, 0xD3, 0x7A);
    case FileKind::cache: return rgb(0xB7, 0xDC, 0x8C);
    case FileKind::link: return rgb(0xD3, 0x9C, 0xE8);
    }
    return ramp()[7];
}

QPalette applicationPalette(const Theme& theme) {
    QPalette palette;
    palette.setColor(QPalette::Window, theme.background);
    palette.setColor(QPalette::WindowText, theme.ink);
    palette.setColor(QPalette::Base, theme.surface);
    palette.setColor(QPalette::AlternateBase, theme.raised);
    palette.setColor(QPalette::ToolTipBase, theme.surface);
    palette.setColor(QPalette::ToolTipText, theme.ink);
    palette.setColor(QPalette::PlaceholderText, theme.muted);
    palette.setColor(QPalette::Text, theme.ink);
    palette.setColor(QPalette::Button, theme.raised);
    palette.setColor(QPalette::ButtonText, theme.ink);
    palette.setColor(QPalette::BrightText, Qt::white);
    // lighter(130) multiplies the HSV value by 1.3, so the standard border's blue of 94 becomes
    // about 122; darker(130) below divides by 1.3.
    palette.setColor(QPalette::Light, theme.border.lighter(130));
    palette.setColor(QPalette::Midlight, theme.border);
    palette.setColor(QPalette::Mid, theme.raised);
    palette.setColor(QPalette::Dark, theme.background.darker(130));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, theme.accent);
    palette.setColor(QPalette::HighlightedText, theme.background);
    palette.setColor(QPalette::Link, theme.accent);
    palette.setColor(QPalette::LinkVisited, theme.accent);
    const auto fade = [&theme](double part) { // `muted` with `part` of it replaced by `background`
        // Rounds to the nearest integer. With 0.55, the standard red is 167 × 0.45 + 13 × 0.55 =
        // 82.3, so 82; the whole colour is (82, 94, 116).
        const auto mix = [part](int a, int b) { return static_cast<int>(std::lround(a * (1 - part) + b * part)); };
        return QColor(mix(theme.muted.red(), theme.background.red()),
                      mix(theme.muted.green(), theme.background.green()),
                      mix(theme.muted.blue(), theme.background.blue()));
    };
    // The calls above name no colour group and so set all three, Disabled included. These
    // overrides must stay after them or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, fade(0.55));
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, theme.surface);
    palette.setColor(QPalette::Disabled, QPalette::Base, theme.background);
    return palette;
}

} // namespace vellumin
