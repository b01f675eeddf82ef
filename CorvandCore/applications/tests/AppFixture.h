/*
 * Lays out a system root and a home side by side in one temporary folder, so that a scan reads
 * test files in place of the machine's. Tests write into both first and then scan; places and
 * package queries come from the same root, and results are looked up by full path.
 */
#pragma once
// A fake system root and home for the application tests: desktop entries, package-manager files, support folders.

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "applications/ApplicationScanner.h"
#include "common/testing/TempFolder.h"

namespace corvand::testing {

inline void write(const std::string& path, const std::string& text = "x") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void writeProgram(const std::string& path) {
    write(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
}

inline std::string desktopEntry(const std::string& body) { return "[Desktop Entry]\nType=Application\n" + body; }

struct AppFixture {
    TempFolder temp{"apps"};
    std::string root = temp.path("root");
    std::string home = temp.path("home");

    // A scan reports a missing system entry folder as an issue and turns partial, so that folder
    // exists from the start.
    AppFixture() {
        std::filesystem::create_directories(root + "/usr/share/applications");
        std::filesystem::create_directories(home);
    }
    std::string sys(const std::string& path) const { return root + path; }
    std::string at(const std::string& path) const { return home + "/" + path; }
    AppScanPlaces places(const std::vector<std::string>& extra = {}) const {
        return ApplicationScanner::standardPlaces(root, PlaceTable::forHome(home), extra, {"/usr/bin", home + "/.local/bin"});
    }
    AppInventory scan(const std::vector<std::string>& extra = {}) const {
        ScanControl control;
        return ApplicationScanner::scan(control, {}, places(extra), PackageQueries::forRoot(root));
    }
};

// The pointer leads into the inventory, which must outlive it; null means that no application has
// that path.
inline const InstalledApplication* appAt(const AppInventory& inventory, const std::string& path) {
    for (const auto& app : inventory.apps)
        if (app.path == path) return &app;
    return nullptr;
}

} // namespace corvand::testing
