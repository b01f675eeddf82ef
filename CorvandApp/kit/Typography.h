#pragma once
// The one text style of the application. Headings of 18 points and more are set in Manrope, smaller text in DM Sans,
// monospaced text in a fixed-pitch family (monospacedFamily). Sizes are in points as the layout numbers of the views give them,
// and are converted so that one point is one device-independent pixel on screen.
//
// The two families are registered once per process from the asset folder (registerInterfaceFonts); when a family is
// missing, text falls back to the system's sans-serif font and the application carries on.

#include <functional>

#include <QFont>
#include <QString>
#include <QStringList>

namespace vellumin {

enum class FontWeight { regular, medium, semibold, bold };
enum class FontDesign { standard, monospaced, rounded, serif };

// Which face a text style uses.
enum class FontFace { manrope, dmSans, systemMonospace };

// Monospaced design: the monospaced family. Any other design (ignored otherwise): Manrope at 18 points and
// more, DM Sans below 18 and for a size that is not a number.
FontFace faceFor(double size, FontDesign design);

// The family names asked for; the fallback list of every font ends with the system sans-serif family.
inline constexpr const char* kManropeFamily = "Manrope";
inline constexpr const char* kDmSansFamily = "DM Sans";

QFont::Weight qtWeight(FontWeight weight);

// Fixed-pitch families that stand in when the system's monospaced font is not fixed pitch, in order of preference.
// scripts/install-deps installs the first (Debian's fonts-dejavu-core).
QStringList fixedPitchFallbacks();

// The family monospaced text is set in: `systemFamily` when `isFixedPitch` holds for it, else the first of `fallbacks`
// for which it holds, else `systemFamily` (no fixed-pitch family at all: the system's choice stands). `isFixedPitch` is
// false for a family that is not installed.
QString chooseFixedPitchFamily(const QString& systemFamily, const QStringList& fallbacks,
                               const std::function<bool(const QString&)>& isFixedPitch);

// chooseFixedPitchFamily over the font database: the family fontconfig resolves the system's fixed font to, tested
// with QFontDatabase::isFixedPitch (fontconfig's spacing), and fixedPitchFallbacks. Some monospaced families do not
// declare fixed pitch (Noto Sans Mono, which Debian's "monospace" often resolves to) and would be set as proportional
// text. Decided once per process; "" without a QGuiApplication.
QString monospacedFamily();

// Qt point size that draws `size` device-independent pixels at `dotsPerInch` logical DPI (72 points per inch).
double qtPointSize(double size, double dotsPerInch);

// The font of a text style: family by faceFor, the weight applied, `tracking` points of letter spacing. A size that is
// not a number or not positive is drawn at 1 point.
QFont interfaceFont(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::standard,
                    double tracking = 0);

// What registration found: the family names the font files provide (empty when none was registered).
struct FontRegistration {
    QString manropeFamily;
    QString dmSansFamily;
    int filesRegistered = 0;
};

// Registers every ".ttf", ".otf", ".woff" and ".woff2" file in `fontsFolder` with the application font database, at
// most once per process (later calls return the first result). Files that do not load are skipped silently. When the
// DM Sans files name their family differently (the static faces call it "DM Sans 9pt"), "DM Sans" is made to resolve
// to that family. Needs a QGuiApplication.
const FontRegistration& registerInterfaceFonts(const QString& fontsFolder);

} // namespace vellumin
