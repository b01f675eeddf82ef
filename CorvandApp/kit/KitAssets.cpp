/*
 * Finds the asset folder and serves illustrations and icons from it. Illustrations are decoded in
 * the constructor and never change afterwards, while icon renderers are made on request and cached
 * by symbol. An empty root means no assets, and the lookups then answer null. The report goes
 * through the same lookups, so it shows what the interface would really get.
 */
#include "kit/KitAssets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QSvgRenderer>

#include "kit/SymbolTable.h"
#include "kit/Typography.h"

namespace vellumin {

KitAssets::KitAssets(QString root) : root_(std::move(root)) {
    // QDir takes an empty path as the working folder, so without this return pictures could be
    // picked up from wherever the program was started.
    if (root_.isEmpty()) return;
    const QDir folder(QDir(root_).filePath(QStringLiteral("Artwork")));
    for (const QString& name : artworkNames()) {
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        if (!QFileInfo::exists(path)) continue;
        QImage image(path);
        // A file that does not decode is left out, so artwork() answers null for it just as for a
        // missing one.
        if (!image.isNull()) artwork_.emplace(name, std::move(image));
    }
}

// Defined here because destroying the cached renderers needs the complete QSvgRenderer, which the
// header only declares.
KitAssets::~KitAssets() = default;

const QStringList& KitAssets::artworkNames() {
    static const QStringList names = {"brand",        "overview", "explore",   "clean",   "duplicates",
                                      "applications", "monitor",  "snapshots", "cleanup", "guard"};
    return names;
}

QString KitAssets::locate(const QString& executableFolder) {
    const QDir base(executableFolder);
    // The first match wins, so the order matters: for /opt/app/bin the installed
    // /opt/app/share/vellumin is tried before /opt/app/bin/assets.
    for (const char* relative : {"../share/vellumin", "assets", "../assets", "../../assets"}) {
        const QDir candidate(base.filePath(QString::fromLatin1(relative)));
        if (candidate.exists(QStringLiteral("icons")) || candidate.exists(QStringLiteral("fonts"))) {
            return QDir::cleanPath(candidate.absolutePath());
        }
    }
    return {};
}

std::shared_ptr<const KitAssets> KitAssets::forApplication() {
    return std::make_shared<const KitAssets>(locate(QCoreApplication::applicationDirPath()));
}

QString KitAssets::fontsFolder() const { return root_.isEmpty() ? QString() : QDir(root_).filePath("fonts"); }
QString KitAssets::iconsFolder() const { return root_.isEmpty() ? QString() : QDir(root_).filePath("icons"); }

// The cache keeps ownership: callers must not delete the renderer or use it after this object is
// gone.
QSvgRenderer* KitAssets::symbolRenderer(const QString& symbol) const {
    if (root_.isEmpty()) return nullptr;
    if (auto it = renderers_.find(symbol); it != renderers_.end()) return it->second.get();
    std::unique_ptr<QSvgRenderer> renderer;
    const QByteArray key = symbol.toUtf8();
    if (auto icon = iconForSymbol(std::string_view(key.constData(), static_cast<size_t>(key.size())))) {
        const QString path = QDir(iconsFolder()).filePath(QString::fromUtf8(icon->data(), static_cast<qsizetype>(icon->size())) + ".svg");
        if (QFileInfo::exists(path)) {
            renderer = std::make_unique<QSvgRenderer>(path);
            if (!renderer->isValid()) renderer.reset();
        }
    }
    // A miss is remembered too, so a missing file is looked for once.
    return renderers_.emplace(symbol, std::move(renderer)).first->second.get();
}

const QImage* KitAssets::artwork(const QString& name) const {
    const auto it = artwork_.find(name);
    return it == artwork_.end() ? nullptr : &it->second;
}

QString assetReport(const KitAssets& assets) {
    // Fonts are registered before the QFontInfo lines below, which name the family actually
    // matched and not the one asked for.
    const FontRegistration& fonts = registerInterfaceFonts(assets.fontsFolder());
    qsizetype rendered = 0;
    const auto mappings = symbolMappings();
    for (const SymbolMapping& row : mappings) {
        const QString symbol = QString::fromUtf8(row.symbol.data(), static_cast<qsizetype>(row.symbol.size()));
        // Counts table rows, not files: two symbols that share an icon count twice, as they do in
        // the total.
        if (QSvgRenderer* renderer = assets.symbolRenderer(symbol); renderer && renderer->isValid()) ++rendered;
    }
    QString report;
    const auto line = [&report](const char* key, const QString& value) {
        report += QStringLiteral("assets.%1=%2\n").arg(QLatin1String(key), value);
    };
    line("root", assets.root());
    line("fontFiles", QString::number(fonts.filesRegistered));
    line("text", QFontInfo(interfaceFont(13)).family());
    line("headings", QFontInfo(interfaceFont(18)).family());
    line("monospace", QFontInfo(interfaceFont(13, FontWeight::regular, FontDesign::monospaced)).family());
    line("icons", QStringLiteral("%1/%2").arg(rendered).arg(mappings.size()));
    return report;
}

} // namespace vellumin
