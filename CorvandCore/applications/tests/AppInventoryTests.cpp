// Pruning an inventory after a cleanup: removed applications free their support entries as possible leftovers.

#include <gtest/gtest.h>

#include "applications/ApplicationScanner.h"

using namespace corvand;

namespace {

SupportItem item(const std::string& path, int64_t bytes, const std::string& kind = "Cache", bool measured = true,
                 const char* confidence = kExactIdentifier) {
    // The braces fill the item by position, so confidence comes before measured here although the
    // parameters run the other way.
    return {path, bytes, kind, confidence, measured};
}

InstalledApplication app(const std::string& path, int64_t bytes, std::vector<SupportItem> support) {
    InstalledApplication a;
    a.path = path;
    a.name = path;
    a.bytes = bytes;
    a.support = std::move(support);
    return a;
}

std::vector<std::string> paths(const std::vector<SupportItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path);
    return out;
}

std::vector<std::string> appPaths(const AppInventory& inventory) {
    std::vector<std::string> out;
    for (const auto& a : inventory.apps) out.push_back(a.path);
    return out;
}

// The list does not start out sorted by total: C holds 10 + 5000 + 20 = 5030 bytes yet stands
// third, after A with 1670 and B with 450. A result in the order C, A, B, D has therefore been
// sorted again, while an empty removal returns the list as it stood.
AppInventory sample() {
    AppInventory inventory;
    inventory.apps = {
        app("/h/Applications/A.AppImage", 500,
            {item("/h/.cache/a", 400), item("/h/.cache/shared", 300), item("/h/snap/a", 200, "Shared Container"),
             item("/etc/a", 100, "Preferences (System)"), item("/h/.config/com.apple.a", 90),
             item("/h/.config/a-unmeasured", 80, "Preferences", false), item("/h/.cache/a-empty", 0)}),
        app("/h/Applications/B.AppImage", 100, {item("/h/.cache/shared", 300), item("/h/.cache/b", 50)}),
        app("/h/apps/C.AppImage", 10, {item("/h/.cache/c", 5000), item("/h/.cache/both", 20)}),
        app("/h/apps/D.AppImage", 10, {item("/h/.cache/both", 20)}),
    };
    inventory.orphans = {item("/h/.config/org.old", 250, "Preferences", true, kReviewOwnership)};
    return inventory;
}

// Expected lists are compared in order, so each case checks the sorting as well as the membership.
// Freed entries are merged into the existing leftovers by size: once /h/apps is gone, 5000, 250
// and 20 bytes give c, org.old and both.
TEST(AppInventory, Removing) {
    struct Case {
        const char* label;
        std::vector<std::string> removed;
        bool partial;
        std::vector<std::string> apps;
        std::vector<std::string> orphans;
    };
    const std::vector<Case> cases{
        {"nothing", {}, false,
         {"/h/Applications/A.AppImage", "/h/Applications/B.AppImage", "/h/apps/C.AppImage", "/h/apps/D.AppImage"},
         {"/h/.config/org.old"}},
        // A's own entries become leftovers, except shared, system, unmeasured, empty, "com.apple." and B's.
        {"an application", {"/h/Applications/A.AppImage"}, false,
         {"/h/apps/C.AppImage", "/h/Applications/B.AppImage", "/h/apps/D.AppImage"},
         {"/h/.cache/a", "/h/.config/org.old"}},
        {"a support file", {"/h/.cache/c"}, false,
         {"/h/Applications/A.AppImage", "/h/Applications/B.AppImage", "/h/apps/C.AppImage", "/h/apps/D.AppImage"},
         {"/h/.config/org.old"}},
        // Both of a folder's applications go; what both listed is offered once.
        {"a folder of applications", {"/h/apps"}, false,
         {"/h/Applications/A.AppImage", "/h/Applications/B.AppImage"},
         {"/h/.cache/c", "/h/.config/org.old", "/h/.cache/both"}},
        {"an orphan", {"/h/.config/org.old"}, false,
         {"/h/apps/C.AppImage", "/h/Applications/A.AppImage", "/h/Applications/B.AppImage", "/h/apps/D.AppImage"},
         {}},
        {"partial inventory", {"/h/Applications/A.AppImage"}, true,
         {"/h/apps/C.AppImage", "/h/Applications/B.AppImage", "/h/apps/D.AppImage"}, {"/h/.config/org.old"}},
    };
    for (const Case& c : cases) {
        AppInventory inventory = sample();
        // In the last case A goes as before, but its /h/.cache/a is not offered: an incomplete
        // inventory cannot rule out that another application uses it.
        inventory.partial = c.partial;
        inventory.issues = {"kept"};
        // The copy is taken before the call, as it is the only record of the receiver's earlier
        // state.
        const AppInventory before = inventory;
        const AppInventory after = inventory.removing(RemovedPaths(c.removed));
        EXPECT_EQ(inventory, before) << c.label; // the receiver is unchanged
        EXPECT_EQ(appPaths(after), c.apps) << c.label;
        EXPECT_EQ(paths(after.orphans), c.orphans) << c.label;
        EXPECT_EQ(after.issues, inventory.issues) << c.label;
        EXPECT_EQ(after.partial, c.partial) << c.label;
    }
    // A removed support file leaves the application's own fields as they were: its total drops by the file.
    const AppInventory after = sample().removing(RemovedPaths({"/h/.cache/c"}));
    // C is at index 2 because its total has dropped to 10 + 20 = 30, behind A and B; with the
    // 5000-byte file still counted it would come first. D also totals 30 and follows it.
    const auto& c = after.apps[2];
    EXPECT_EQ(c.bytes, 10);
    EXPECT_EQ(c.total(), 30);
    EXPECT_EQ(paths(c.support), (std::vector<std::string>{"/h/.cache/both"}));
}

} // namespace
