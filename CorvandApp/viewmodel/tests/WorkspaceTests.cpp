/*
 * Checks that the texts naming workspaces, cleanup modes and scan scopes convert back exactly, and
 * that the full disk access probe derives its status from a sandbox info file. The probe takes the
 * file's path as an argument, so the test feeds it files of its own.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "viewmodel/AccessTypes.h"
#include "viewmodel/Workspace.h"

using namespace vellumin;
namespace fs = std::filesystem;

TEST(Workspace, RawValuesAreExact) {
    EXPECT_EQ(workspaceFromRawValue("Clean Up"), Workspace::clean);
    for (const char* text : {"clean up", "CleanUp", " Clean Up", "Clean Up "})
        EXPECT_FALSE(workspaceFromRawValue(text)) << text;
    // The round trip fails for a workspace whose text and parser disagree.
    for (Workspace w : kAllWorkspaces) EXPECT_EQ(workspaceFromRawValue(rawValue(w)), w);
    EXPECT_EQ(kAllWorkspaces.front(), Workspace::overview);
    EXPECT_EQ(kAllWorkspaces.back(), Workspace::guardCheck);
    EXPECT_EQ(navigationTitle(Workspace::clean), "Deep Clean");
    EXPECT_EQ(navigationTitle(Workspace::applications), "Apps");
    EXPECT_EQ(artwork(Workspace::guardCheck), "guard");
    EXPECT_EQ(cleanupModeFromRawValue("Developer Cleanup"), CleanupMode::developer);
    EXPECT_FALSE(cleanupModeFromRawValue("developer cleanup"));
    // The text differs from the enumerator's name: "Computer" gives fullMac, "Full Mac" gives
    // nothing.
    EXPECT_EQ(scanScopeFromRawValue("Computer"), ScanScope::fullMac);
    EXPECT_FALSE(scanScopeFromRawValue("Full Mac"));
}

TEST(FullDiskAccess, ProbeReadsTheSandboxInfo) {
    const fs::path dir = fs::temp_directory_path() / ("probe-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Only the [Context] group counts: host under [Other] stays restricted, while home:ro suffices
    // although read-only and listed second.
    struct Case {
        const char* content; // nullptr: no info file (not sandboxed)
        FullDiskAccessStatus status;
    } cases[] = {
        {nullptr, FullDiskAccessStatus::available},
        {"[Application]\nname=x\n[Context]\nfilesystems=host;\n", FullDiskAccessStatus::available},
        {"[Context]\nfilesystems=xdg-download;home:ro;\n", FullDiskAccessStatus::available},
        {"[Context]\nfilesystems=xdg-download;\n", FullDiskAccessStatus::restricted},
        {"[Context]\nshared=network;\n", FullDiskAccessStatus::restricted},
        {"[Other]\nfilesystems=host\n", FullDiskAccessStatus::restricted},
    };
    int i = 0;
    for (const auto& c : cases) {
        const fs::path info = dir / ("info" + std::to_string(i++));
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the probe reads it.
        if (c.content) std::ofstream(info) << c.content;
        EXPECT_EQ(probeFullDiskAccess(info.string()), c.status) << (c.content ? c.content : "(none)");
    }
    // A path that exists but is no readable file must give unknown, not the available of a missing
    // one.
    fs::create_directory(dir / "adir");
    EXPECT_EQ(probeFullDiskAccess((dir / "adir").string()), FullDiskAccessStatus::unknown);
    fs::remove_all(dir);
}
