/*
 * Pins the theme's exact colours in both contrast settings, then checks what is derived from them:
 * the ramp that file kinds take their colours from and the QPalette handed to Qt. The expected
 * values are written out here, so a changed colour has to be changed in these tables too. The
 * later tests measure relations instead of values: the distance between kind colours and the
 * contrast ratio of text against the window. contrast() does that measuring for the disabled
 * state, which must stay dimmer than secondary text in both settings.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "kit/Theme.h"

namespace vellumin {
namespace {

using corvand::FileKind;

// Listed by hand: a role added to the enum escapes the count of differing colours until it is
// added here.
constexpr ThemeRole kRoles[] = {ThemeRole::background, ThemeRole::surface, ThemeRole::raised,
                                ThemeRole::border,     ThemeRole::accent,  ThemeRole::ink,
                                ThemeRole::muted,      ThemeRole::danger,  ThemeRole::success};

TEST(Theme, PalettesHoldTheirColoursAndDifferOnlyInBorderAndMuted) {
    const struct {
        ThemeRole role;
        QColor standard;
        QColor highContrast;
    } rows[] = {
        {ThemeRole::background, QColor(13, 21, 40), QColor(13, 21, 40)},
        {ThemeRole::surface, QColor(23, 34, 58), QColor(23, 34, 58)},
        {ThemeRole::raised, QColor(36, 55, 82), QColor(36, 55, 82)},
        {ThemeRole::border, QColor(48, 66, 94), QColor(121, 151, 184)},
        {ThemeRole::accent, QColor(95, 169, 246), QColor(95, 169, 246)},
        {ThemeRole::ink, QColor(240, 246, 255), QColor(240, 246, 255)},
        {ThemeRole::muted, QColor(167, 183, 208), QColor(215, 230, 246)},
        {ThemeRole::danger, QColor(255, 172, 175), QColor(255, 172, 175)},
        {ThemeRole::success, QColor(138, 226, 198), QColor(138, 226, 198)},
    };
    const Theme standard = Theme::standard(false);
    const Theme contrast = Theme::standard(true);
    for (const auto& row : rows) {
        EXPECT_EQ(standard.color(row.role), row.standard) << static_cast<int>(row.role);
        EXPECT_EQ(contrast.color(row.role), row.highContrast) << static_cast<int>(row.role);
        // contrast() further down reads only red, green and blue, so its ratios mean something
        // only for opaque colours.
        EXPECT_EQ(standard.color(row.role).alphaF(), 1.0f);
    }
    // Each comparison adds 0 or 1. Border and muted differ, which gives 2; a third differing role
    // would fail here even if its row above had been updated.
    int differing = 0;
    for (ThemeRole role : kRoles) differing += standard.color(role) != contrast.color(role);
    EXPECT_EQ(differing, 2);
    EXPECT_EQ(standard.border, QColor(48, 66, 94)); // fields and color() agree
    EXPECT_EQ(contrast.muted, QColor(215, 230, 246));
}

TEST(Theme, RampAndKindColours) {
    const QColor ramp[] = {{125, 179, 245}, {227, 148, 188}, {126, 210, 186}, {141, 204, 237},
                           {153, 169, 236}, {232, 182, 134}, {142, 201, 202}, {196, 182, 222}};
    // An assertion that ends the test, because the loop below indexes the ramp up to 7.
    ASSERT_EQ(Theme::ramp().size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Theme::ramp()[i], ramp[i]) << i;
    // Equal addresses show that ramp() hands out a reference to one object, not a fresh copy per
    // call.
    EXPECT_EQ(&Theme::ramp(), &Theme::ramp()); // one shared table

    const struct {
        FileKind kind;
        int index;
    } kinds[] = {
        {FileKind::document, 0}, {FileKind::video, 1},     {FileKind::image, 2}, {FileKind::code, 3},
        {FileKind::audio, 4},    {FileKind::archive, 5},   {FileKind::app, 6},   {FileKind::other, 7},
    };
    // Compared with the literal table above, not with Theme::ramp(): audio has index 4 and must be
    // (153, 169, 236).
    for (const auto& k : kinds) EXPECT_EQ(Theme::category(k.kind), ramp[k.index]) << static_cast<int>(k.kind);
}

TEST(Theme, EveryKindHasAColourOfItsOwn) {
    // Told apart at a glance in legends and tints: no two kinds closer than 36 steps over the three channels.
    using corvand::kAllFileKinds;
    using corvand::label;
    for (size_t i = 0; i < kAllFileKinds.size(); ++i)
        for (size_t j = i + 1; j < kAllFileKinds.size(); ++j) {
            const QColor a = Theme::category(kAllFileKinds[i]), b = Theme::category(kAllFileKinds[j]);
            // The closest pair is code (141, 204, 237) and app (142, 201, 202): 1 + 3 + 35 = 39,
            // just over the limit. A small shift of either can fail the test.
            EXPECT_GE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 36)
                << label(kAllFileKinds[i]) << " and " << label(kAllFileKinds[j]);
        }
}

TEST(Theme, QtPaletteFollowsTheTheme) {
    for (bool high : {false, true}) {
        const Theme theme = Theme::standard(high);
        const QPalette palette = applicationPalette(theme);
        // Without a group, color() reads the palette's current group, which is Active unless it
        // was set otherwise.
        EXPECT_EQ(palette.color(QPalette::Window), theme.background);
        EXPECT_EQ(palette.color(QPalette::WindowText), theme.ink);
        EXPECT_EQ(palette.color(QPalette::Highlight), theme.accent);
        EXPECT_EQ(palette.color(QPalette::PlaceholderText), theme.muted);
    }
}

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // Undoes the sRGB curve for each channel before weighting. The weights add up to 1, so white
    // has luminance 1 and black 0.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    // Dividing the larger by the smaller makes the order of the arguments irrelevant.
    const double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

TEST(Theme, DisabledControlsLookDimmerThanSecondaryText) {
    for (bool high : {false, true}) {
        const Theme theme = Theme::standard(high);
        const QPalette palette = applicationPalette(theme);
        const QColor window = palette.color(QPalette::Window);
        const double secondary = contrast(palette.color(QPalette::PlaceholderText), window);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            const double enabled = contrast(palette.color(QPalette::Active, role), window);
            const double disabled = contrast(palette.color(QPalette::Disabled, role), window);
            EXPECT_GE(secondary, 4.5) << high; // secondary text stays readable
            EXPECT_LT(disabled, high ? 4.5 : 3.0) << high << " " << role; // high contrast keeps them legible
            // Ties the dimming to the muted colour. In the standard palette muted on the window is
            // about 8.9, so this allows about 4.5 and the 3.0 above is the tighter limit.
            EXPECT_LT(disabled * 2, secondary) << high << " " << role;
            EXPECT_GT(enabled, secondary) << high << " " << role;
        }
        // A disabled button or check box sinks into the window instead of standing out like a live one.
        EXPECT_LT(contrast(palette.color(QPalette::Disabled, QPalette::Button), window),
                  contrast(palette.color(QPalette::Active, QPalette::Button), window));
        // Equality here, not just lower contrast: the fill of a disabled field must vanish into
        // the window.
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Base), window);
    }
}

} // namespace
} // namespace vellumin
