#include <algorithm>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/ChartMode.h"
#include "common/FileKind.h"
#include "kit/KitAssets.h"
#include "kit/SymbolTable.h"
#include "kit/Typography.h"

namespace vellumin {
namespace {

TEST(SymbolTable, SortedUniqueAndLooksUpExactly) {
    const auto rows = symbolMappings();
    ASSERT_GT(rows.size(), 50u);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].symbol, rows[i].symbol);
    for (const SymbolMapping& row : rows) {
        const auto icon = iconForSymbol(row.symbol);
        ASSERT_TRUE(icon.has_value()) << row.symbol;
        EXPECT_EQ(*icon, row.icon);
    }
    EXPECT_FALSE(iconForSymbol("no.such.symbol").has_value());
    EXPECT_FALSE(iconForSymbol("Folder.fill").has_value()); // exact, case-sensitive
    EXPECT_FALSE(iconForSymbol("").has_value());
}

TEST(SymbolTable, CoversTheSymbolsOfKitKindsWorkspacesAndViewModes) {
    std::set<std::string> needed = {
        // the kit's own drawings
        "checkmark", "checkmark.shield", "chevron.right", "sparkles",
        // the workspaces
        "square.grid.2x2", "internaldrive", "doc.text.magnifyingglass", "photo.on.rectangle.angled", "doc.on.doc",
        "app", "waveform.path.ecg", "power", "clock.arrow.circlepath", "hand.raised",
        // scan location choices
        "house", "folder",
    };
    for (corvand::FileKind kind : corvand::kAllFileKinds) needed.emplace(corvand::symbol(kind));
    for (corvand::ChartMode mode : corvand::kAllChartModes) needed.emplace(corvand::symbol(mode));
    for (const std::string& symbol : needed) EXPECT_TRUE(iconForSymbol(symbol).has_value()) << symbol;
}

// A symbol that shows a state by its filled form draws a different icon in each state.
TEST(SymbolTable, StatePairsDrawDifferentIcons) {
    EXPECT_NE(iconForSymbol("line.3.horizontal.decrease.circle"), iconForSymbol("line.3.horizontal.decrease.circle.fill"));
}

// The build puts the icons beside the test programs; every mapped file must be there and render.
TEST(SymbolTable, EveryMappedIconIsInstalledAndValid) {
    const QString root = KitAssets::locate(QCoreApplication::applicationDirPath());
    if (root.isEmpty() || !QDir(root).exists("icons") || QDir(root + "/icons").entryList({"*.svg"}).isEmpty()) {
        GTEST_SKIP() << "the build fetched no icons (npm unavailable)";
    }
    const KitAssets assets(root);
    for (const SymbolMapping& row : symbolMappings()) {
        const QString symbol = QString::fromUtf8(row.symbol.data(), static_cast<qsizetype>(row.symbol.size()));
        QSvgRenderer* renderer = assets.symbolRenderer(symbol);
        ASSERT_NE(renderer, nullptr) << row.symbol << " -> " << row.icon;
        EXPECT_TRUE(renderer->isValid());
        EXPECT_EQ(assets.symbolRenderer(symbol), renderer); // made once
    }
    EXPECT_EQ(assets.symbolRenderer("no.such.symbol"), nullptr);
}

TEST(KitAssets, MissingAssetsAreAbsentNotErrors) {
    const KitAssets none{QString()};
    EXPECT_EQ(none.symbolRenderer("folder"), nullptr);
    EXPECT_EQ(none.artwork("overview"), nullptr);
    EXPECT_TRUE(none.fontsFolder().isEmpty());
    EXPECT_TRUE(KitAssets::locate("/nonexistent/folder").isEmpty());
}

void writeFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// An installed program finds share/vellumin beside its bin folder; programs of the build tree find the build's
// assets folder one or two levels up (or beside them).
TEST(KitAssets, LocatesInstalledAndBuildTreeAssets) {
    const struct {
        const char* marker;     // the asset folder that exists ("" for none)
        const char* executable; // the program's folder
        const char* found;      // what locate returns ("" for none)
    } cases[] = {
        {"usr/share/vellumin/icons", "usr/bin", "usr/share/vellumin"},
        {"usr/share/vellumin/fonts", "usr/bin", "usr/share/vellumin"},
        {"build/assets/fonts", "build/CorvandApp", "build/assets"},
        {"build/assets/icons", "build/CorvandApp/kit", "build/assets"},
        {"build/assets/icons", "build", "build/assets"},
        {"usr/share/vellumin/other", "usr/bin", ""}, // neither fonts nor icons
        {"", "usr/bin", ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir root(dir.path());
        ASSERT_TRUE(root.mkpath(c.executable));
        if (*c.marker) {
            ASSERT_TRUE(root.mkpath(c.marker));
        }
        const QString expected = *c.found ? QDir::cleanPath(root.filePath(c.found)) : QString();
        EXPECT_EQ(KitAssets::locate(root.filePath(c.executable)), expected) << c.marker << " from " << c.executable;
    }
}

// The report counts icons that render, not files, and names the folder and the families text resolves to.
TEST(KitAssets, ReportSaysWhatWasFound) {
    // The build's fonts are registered first, as the program does (registration happens once per process).
    const KitAssets build(KitAssets::locate(QCoreApplication::applicationDirPath()));
    const QString buildReport = assetReport(build);
    EXPECT_TRUE(buildReport.contains("assets.root=" + build.root() + "\n"));
    EXPECT_TRUE(buildReport.contains("assets.monospace=" + monospacedFamily() + "\n")) << buildReport.toStdString();

    const QString mapped = QString::number(symbolMappings().size());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("icons/folder.svg"),
              R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="20" height="20"/></svg>)");
    writeFile(dir.filePath("icons/house.svg"), "not a picture");
    const auto rows = symbolMappings();
    const auto drawnByFolder = std::count_if(rows.begin(), rows.end(), [](const SymbolMapping& row) {
        return row.icon == "folder";
    });
    ASSERT_GE(drawnByFolder, 1);
    const QString partial = assetReport(KitAssets(dir.path()));
    EXPECT_TRUE(partial.contains("assets.root=" + dir.path() + "\n")) << partial.toStdString();
    EXPECT_TRUE(partial.contains(QStringLiteral("assets.icons=%1/%2\n").arg(drawnByFolder).arg(mapped)))
        << partial.toStdString();

    const QString none = assetReport(KitAssets(QString()));
    EXPECT_TRUE(none.contains("assets.root=\n")) << none.toStdString();
    EXPECT_TRUE(none.contains("assets.icons=0/" + mapped + "\n")) << none.toStdString();
}

} // namespace
} // namespace vellumin
