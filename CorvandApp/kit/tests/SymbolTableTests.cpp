#include <algorithm>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include "common/ChartMode.h"
#include "common/FileKind.h"
#include "kit/KitAssets.h"
#include "kit/SymbolTable.h"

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

} // namespace
} // namespace vellumin
