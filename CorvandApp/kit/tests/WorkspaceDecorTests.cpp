/*
 * Checks the fixed table of workspace artwork and titles, then the style and palette that
 * applyKitStyle puts on the running application. The table is compared both as a whole list, where
 * order counts, and by looking up each raw value. The style test works on the one shared
 * QApplication, so the contrast it sets reaches beyond its own scope.
 */
#include <string>

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>

#include <gtest/gtest.h>

#include "kit/KitStyle.h"
#include "kit/WorkspaceDecor.h"

namespace vellumin {
namespace {

// The three texts vary independently: "Clean Up" has the artwork "clean" and the title "Deep
// Clean".
TEST(WorkspaceDecor, ArtworkAndNavigationTitleOfEachWorkspace) {
    const struct {
        const char* raw;
        const char* artwork;
        const char* title;
    } rows[] = {
        {"Overview", "overview", "Overview"},       {"Explore", "explore", "Explore"},
        {"Clean Up", "clean", "Deep Clean"},        {"Large Files", "largefiles", "Large Files"},
        {"Similar Photos", "similar", "Similar Photos"}, {"Duplicates", "duplicates", "Duplicates"},
        {"Applications", "applications", "Apps"},   {"Monitor", "monitor", "Monitor"},
        {"Startup Items", "startup", "Startup Items"}, {"Snapshots", "snapshots", "Snapshots"},
        {"Privacy", "privacy", "Privacy"},          {"Guard", "guard", "Guard"},
    };
    const auto all = workspaceDecor();
    // Must end the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue, rows[i].raw); // declaration order
        const auto row = workspaceDecor(rows[i].raw);
        ASSERT_TRUE(row.has_value()) << rows[i].raw;
        EXPECT_EQ(row->artwork, rows[i].artwork);
        EXPECT_EQ(row->navigationTitle, rows[i].title);
    }
    EXPECT_FALSE(workspaceDecor("overview").has_value());  // case-sensitive
    EXPECT_FALSE(workspaceDecor("Overview ").has_value()); // no trimming
    EXPECT_FALSE(workspaceDecor("Deep Clean").has_value()); // a navigation title is not an identity
}

TEST(KitStyle, FusionWithThePaletteOfTheCurrentContrast) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null when there is no QApplication, and app is dereferenced below.
    ASSERT_NE(app, nullptr);
    KitEnvironment env(KitAssets::forApplication());
    applyKitStyle(*app, env);
    // Fusion under the kit's own drawing of check boxes.
    auto* proxy = qobject_cast<QProxyStyle*>(app->style());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::standard(false).background);
    EXPECT_EQ(QApplication::palette().color(QPalette::PlaceholderText), Theme::standard(false).muted);
    // applyKitStyle is not called again: changing env alone has to update the application's
    // palette.
    env.setHighContrast(true);
    EXPECT_EQ(QApplication::palette().color(QPalette::PlaceholderText), Theme::standard(true).muted);
    // Checks the way back too, and leaves the shared application in standard contrast.
    env.setHighContrast(false);
    EXPECT_EQ(QApplication::palette().color(QPalette::PlaceholderText), Theme::standard(false).muted);
}

} // namespace
} // namespace vellumin
