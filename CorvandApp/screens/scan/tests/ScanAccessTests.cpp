/*
 * Walks a scan request through the access gate. A request made with scanRoot while access is not
 * available waits in pendingScan, and the sheet built from it either drops the request or clears
 * it and starts the scan. The sheet is built from the pending value, so scanRoot has to come
 * first. A changed accessOverride reaches the store when something probes again, such as showing
 * the setup or checkAccessAgain.
 */
#include <QAbstractButton>
#include <QKeySequence>

#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "scan/ScanAccess.h"
#include "scan/ScanTexts.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

TEST_F(StoreTest, TheGateThroughAllThreeStatuses) {
    AppStore& s = makeStore("{}", FullDiskAccessStatus::restricted);
    KitEnvironment env(std::make_shared<KitAssets>(""));
    const std::string root = makeTree("tree");

    struct Case {
        FullDiskAccessStatus status;
        const char* title;
        bool steps;
        const char* proceed;
    } cases[] = {
        {FullDiskAccessStatus::restricted, "Full file access is not available", true, "Scan with current access"},
        {FullDiskAccessStatus::unknown, "Full file access could not be verified", true, "Scan with current access"},
        {FullDiskAccessStatus::available, "Full file access is available", false, "Start scan"},
    };
    // Matches the store's starting status, so scanRoot parks the request instead of scanning and
    // there is a value to build the sheet from.
    accessOverride = FullDiskAccessStatus::restricted;
    s.scanRoot(root);
    ASSERT_TRUE(s.pendingScan->has_value());
    ScanAccessSheet sheet(s, env, **s.pendingScan);
    // One sheet goes through all three statuses, so each round also proves that the previous
    // content was replaced: from unknown to available, both setup buttons vanish and proceed turns
    // primary. Available comes last because the click after the loop needs access to start the
    // scan.
    for (const auto& c : cases) {
        accessOverride = c.status;
        sheet.show(); // the setup coming on screen probes again
        // Applies a pending rebuild now, since no event loop turn happens before the checks.
        // Buttons are fetched again after it because a rebuild may replace them.
        sheet.setup()->flush();
        EXPECT_EQ(*s.fullDiskAccess, c.status);
        EXPECT_EQ(sheet.setup()->statusTitle(), c.title);
        EXPECT_EQ(sheet.setup()->showsSteps(), c.steps);
        EXPECT_EQ(sheet.setup()->showInFilesButton() != nullptr, c.steps);
        // No settings page to send anyone to while access is already there.
        EXPECT_EQ(sheet.setup()->settingsButton() != nullptr, c.steps);
        EXPECT_EQ(sheet.showsNote(), c.steps);
        EXPECT_EQ(sheet.proceedButton()->text(), c.proceed);
        EXPECT_EQ(sheet.proceedButton()->primary(), !c.steps);
        // Showing a widget that is already visible sends no show event, so without this the next
        // round would not probe its status.
        sheet.hide();
    }
    EXPECT_EQ(accessStatusSymbol(FullDiskAccessStatus::available), "checkmark.shield.fill");
    EXPECT_EQ(accessStatusSymbol(FullDiskAccessStatus::unknown), "lock.shield");

    // "Start scan" asks the store again; with access it clears the request and scans.
    sheet.proceedButton()->click();
    EXPECT_FALSE(s.pendingScan->has_value());
    EXPECT_TRUE(*s.scanning);
    ASSERT_TRUE(waitForScan());
}

TEST_F(StoreTest, TheSheetCancelsOrScansWithCurrentAccess) {
    AppStore& s = makeStore("{}", FullDiskAccessStatus::unknown);
    KitEnvironment env(std::make_shared<KitAssets>(""));
    const std::string root = makeTree("tree");

    s.scanRoot(root);
    {
        ScanAccessSheet sheet(s, env, **s.pendingScan);
        sheet.cancelButton()->click();
        EXPECT_FALSE(s.pendingScan->has_value());
        EXPECT_FALSE(*s.scanning);
    }
    s.scanRoot(root);
    // Copied before the second request replaces the first. Both use the same root, so the id is
    // what tells them apart.
    const std::string first = (*s.pendingScan)->id;
    {
        ScanAccessSheet sheet(s, env, **s.pendingScan);
        // Unlike exec, open returns at once, which lets the test make another request while the
        // sheet is up.
        sheet.open();
        // A new request replaces this one: the sheet closes itself.
        s.scanRoot(root);
        EXPECT_NE((*s.pendingScan)->id, first);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        ScanAccessSheet sheet(s, env, **s.pendingScan);
        sheet.proceedButton()->click(); // "Scan with current access"
        EXPECT_FALSE(s.pendingScan->has_value());
        EXPECT_TRUE(*s.scanning);
    }
    ASSERT_TRUE(waitForScan());
}

TEST_F(StoreTest, EscapeCancelsAndReturnStartsOnlyWithAccess) {
    AppStore& s = makeStore("{}", FullDiskAccessStatus::restricted);
    KitEnvironment env(std::make_shared<KitAssets>(""));
    const std::string root = makeTree("tree");
    s.scanRoot(root);
    ScanAccessSheet sheet(s, env, **s.pendingScan);
    EXPECT_FALSE(isDefaultButton(*sheet.proceedButton())); // Return does nothing while access is missing
    EXPECT_EQ(sheet.cancelButton()->shortcut(), QKeySequence(Qt::Key_Escape));
    accessOverride = FullDiskAccessStatus::available;
    // Nothing is flushed afterwards, so the sheet has to update its default button within this
    // call.
    checkAccessAgain(s);
    EXPECT_TRUE(isDefaultButton(*sheet.proceedButton()));
    // Dismissing must drop the request without scanning even though access is now available.
    sheet.reject(); // Escape
    EXPECT_FALSE(s.pendingScan->has_value());
    EXPECT_FALSE(*s.scanning);
}

TEST_F(StoreTest, WithoutAccessTheSetupSaysHowToGiveTheSandboxTheFiles) {
    AppStore& s = makeStore("{}", FullDiskAccessStatus::restricted);
    KitEnvironment env(std::make_shared<KitAssets>(""));
    ScanAccessSetup setup(s, env);
    setup.show();
    setup.flush();
    ASSERT_NE(setup.settingsButton(), nullptr);
    EXPECT_EQ(setup.settingsButton()->text(), "Open Full File Access Settings…");
    setup.settingsButton()->click();
    ASSERT_TRUE(s.banner->has_value());
    const std::string banner = **s.banner;
    EXPECT_EQ(banner.find("Privacy"), std::string::npos) << banner;
    EXPECT_NE(banner.find("Flatseal"), std::string::npos) << banner;
    EXPECT_NE(banner.find(sandboxAccessCommand()), std::string::npos) << banner;
    // Passing the id fixes the whole command text, independent of the default used above.
    EXPECT_EQ(sandboxAccessCommand("org.example.Vellumin"), "flatpak override --user --filesystem=host org.example.Vellumin");
}
