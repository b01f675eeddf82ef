#pragma once
// The interface's files found at run time: the fonts, the icon set and the illustrations. The build puts them into an
// "assets" folder of the build tree (scripts/fetch-assets); `cmake --install` puts them into share/vellumin beside the
// program's bin folder. Both are found relative to the executable, so nothing depends on the working folder. Anything missing is simply absent: no icon is drawn, the system font is used,
// an illustration falls back to its tile.

#include <map>
#include <memory>
#include <unordered_map>

#include <QImage>
#include <QString>

class QSvgRenderer;

namespace vellumin {

class KitAssets {
public:
    // Assets under `root` ("" means none). The illustrations are loaded here, once.
    explicit KitAssets(QString root);
    ~KitAssets();
    KitAssets(const KitAssets&) = delete;
    KitAssets& operator=(const KitAssets&) = delete;

    // The first of `folder`/../share/vellumin (an installed program), `folder`/assets, `folder`/../assets and
    // `folder`/../../assets (programs of the build tree) that holds an "icons" or a "fonts" folder, as an absolute
    // path; "" when none does.
    static QString locate(const QString& executableFolder);
    // Assets located from the running program's folder.
    static std::shared_ptr<const KitAssets> forApplication();

    const QString& root() const { return root_; }
    QString fontsFolder() const;
    QString iconsFolder() const;

    // The renderer of the icon mapped to `symbol`; null when the symbol has no row in the symbol table or its file is
    // missing or invalid. Renderers are made on first use and kept; use on the GUI thread only.
    QSvgRenderer* symbolRenderer(const QString& symbol) const;

    // The illustration `name` when it is one of the ten names that can carry one ("brand", "overview", "explore",
    // "clean", "duplicates", "applications", "monitor", "snapshots", "cleanup", "guard") and "Artwork/<name>.png"
    // loaded; otherwise null.
    const QImage* artwork(const QString& name) const;

    // The ten illustration names, in loading order.
    static const QStringList& artworkNames();

private:
    QString root_;
    std::map<QString, QImage> artwork_;
    mutable std::unordered_map<QString, std::unique_ptr<QSvgRenderer>> renderers_;
};

// What the program found of its assets, as lines "assets.<key>=<value>": the asset folder ("root", "" for none), the
// font files registered ("fontFiles"), the families that text, headings and monospaced text resolve to ("text",
// "headings", "monospace") and how many of the symbol table's icons render ("icons", as rendered/mapped). Registers
// the fonts of `assets` when that has not happened yet. Printed by the program under the developer variable
// VELLUMIN_REPORT_ASSETS, which the installation test reads. Needs a QGuiApplication; GUI thread only.
QString assetReport(const KitAssets& assets);

} // namespace vellumin
