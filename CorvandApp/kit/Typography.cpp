#include "kit/Typography.h"

#include <cmath>
#include <map>
#include <mutex>

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace vellumin {

FontFace faceFor(double size, FontDesign design) {
    if (design == FontDesign::monospaced) return FontFace::systemMonospace;
    // A NaN compares false and so counts as below 18.
    return size >= 18.0 ? FontFace::manrope : FontFace::dmSans;
}

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    }
    return QFont::Normal;
}

double qtPointSize(double size, double dotsPerInch) {
    if (!std::isfinite(size) || size <= 0) size = 1;
    if (!std::isfinite(dotsPerInch) || dotsPerInch <= 0) dotsPerInch = 96;
    return size * 72.0 / dotsPerInch;
}

namespace {

double logicalDpi() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = app->primaryScreen()) return screen->logicalDotsPerInchY();
    }
    return 96;
}

bool isGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QString systemSansFamily() {
    if (isGuiApplication()) {
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    return QStringLiteral("Sans Serif");
}

// The families tried in order for a face: the face, then (when the face is there) the colour emoji font, then the
// system's sans-serif font. Without the emoji font named here, fontconfig's fallback for a missing glyph may pick a
// monochrome emoji from the system font. It is named only after a face that exists: the emoji font also holds digits
// and a few symbols, which must never become the text's first choice.
QStringList interfaceFamilies(const QString& face) {
    static const QString emoji = QStringLiteral("Noto Color Emoji");
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QFontDatabase::hasFamily(emoji))
        return {face, systemSansFamily()};
    // A registered face may be known under a longer name ("DM Sans 9pt"), which a substitution leads to; in a list of
    // families that name must be given itself.
    const QString known = QFontDatabase::hasFamily(face) ? face : QFont::substitutes(face).value(0);
    if (!known.isEmpty() && QFontDatabase::hasFamily(known)) return {known, emoji, systemSansFamily()};
    return {face, systemSansFamily()};
}

// interfaceFamilies asks the font database (fontconfig) several questions, which costs far more than building the
// font: every size hint and paint of a text builds its font, so a screen that updates a few dozen figures every 2 s
// spent most of its time here. The answers change only when the fonts do, so they are kept per face until the
// application's font database changes (or the interface fonts are registered) and for one application object only.
class FamilyCache {
public:
    QStringList families(const QString& face) {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app) return interfaceFamilies(face);
        {
            const std::lock_guard guard(lock_);
            if (app != watched_) {
                byFace_.clear();
                watched_ = app;
                QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [this] { forget(); });
            }
            if (const auto it = byFace_.find(face); it != byFace_.end()) return it->second;
        }
        QStringList found = interfaceFamilies(face);
        const std::lock_guard guard(lock_);
        if (app == watched_) byFace_.insert_or_assign(face, found);
        return found;
    }
    void forget() {
        const std::lock_guard guard(lock_);
        byFace_.clear();
    }

private:
    std::mutex lock_;
    QPointer<QGuiApplication> watched_;
    std::map<QString, QStringList> byFace_;
};

FamilyCache& familyCache() {
    static FamilyCache cache;
    return cache;
}

} // namespace

QStringList fixedPitchFallbacks() {
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Noto Mono")};
}

QString chooseFixedPitchFamily(const QString& systemFamily, const QStringList& fallbacks,
                               const std::function<bool(const QString&)>& isFixedPitch) {
    if (isFixedPitch(systemFamily)) return systemFamily;
    for (const QString& family : fallbacks) {
        if (isFixedPitch(family)) return family;
    }
    return systemFamily;
}

QString monospacedFamily() {
    if (!isGuiApplication()) return {};
    static const QString family = [] {
        // The system's fixed font is usually the alias "monospace": what it resolves to is what gets drawn.
        const QString system = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        return chooseFixedPitchFamily(system, fixedPitchFallbacks(), [](const QString& name) {
            return !name.isEmpty() && QFontDatabase::hasFamily(name) && QFontDatabase::isFixedPitch(name);
        });
    }();
    return family;
}

QFont interfaceFont(double size, FontWeight weight, FontDesign design, double tracking) {
    QFont font;
    switch (faceFor(size, design)) {
    case FontFace::systemMonospace:
        if (const QString family = monospacedFamily(); !family.isEmpty()) font.setFamily(family);
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        break;
    case FontFace::manrope: font.setFamilies(familyCache().families(QString::fromLatin1(kManropeFamily))); break;
    case FontFace::dmSans: font.setFamilies(familyCache().families(QString::fromLatin1(kDmSansFamily))); break;
    }
    font.setPointSizeF(qtPointSize(size, logicalDpi()));
    font.setWeight(qtWeight(weight));
    font.setKerning(true);
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

const FontRegistration& registerInterfaceFonts(const QString& fontsFolder) {
    static FontRegistration registration;
    static std::once_flag once;
    std::call_once(once, [&] {
        if (fontsFolder.isEmpty()) return;
        const QDir folder(fontsFolder);
        const QStringList files = folder.entryList({"*.ttf", "*.otf", "*.woff", "*.woff2"}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            const int id = QFontDatabase::addApplicationFont(folder.filePath(name));
            if (id < 0) continue;
            ++registration.filesRegistered;
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty()) continue;
            // The first family is the typographic one shared by all weights of the set.
            const QString& family = families.front();
            if (family.startsWith(QLatin1String(kManropeFamily)) && registration.manropeFamily.isEmpty()) {
                registration.manropeFamily = family;
            } else if (family.startsWith(QLatin1String(kDmSansFamily)) && registration.dmSansFamily.isEmpty()) {
                registration.dmSansFamily = family;
            }
        }
        if (!registration.dmSansFamily.isEmpty() && registration.dmSansFamily != QLatin1String(kDmSansFamily)) {
            QFont::insertSubstitution(QString::fromLatin1(kDmSansFamily), registration.dmSansFamily);
        }
        if (!registration.manropeFamily.isEmpty() && registration.manropeFamily != QLatin1String(kManropeFamily)) {
            QFont::insertSubstitution(QString::fromLatin1(kManropeFamily), registration.manropeFamily);
        }
        // The substitutions above change the answers too, after the database announced its change.
        familyCache().forget();
    });
    return registration;
}

} // namespace vellumin
