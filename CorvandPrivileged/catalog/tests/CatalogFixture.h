/*
 * Builds a small copy of the system's folder layout under a temporary root and points a catalog at
 * it, so tests can run the real path checks without touching the system. The constructor creates
 * the empty folders, and tests then add entries by relative path and get the absolute path back.
 */
#pragma once
// A catalog whose folders all live in one temporary folder, with helpers to fill them.

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "catalog/SystemCatalog.h"
#include "common/testing/TempFolder.h"

namespace corvand::testing {

class CatalogFixture {
public:
    CatalogFixture() {
        // Parents stand before their children because mkdir creates a single level.
        for (const char* folder : {"cache", "cache/apt", "cache/apt/archives", "cache/apt/archives/partial",
                                   "cache/fontconfig", "cache/man", "crash", "coredump", "log", "system", "autostart",
                                   "dpkg"})
            mkdir(temp.path(folder).c_str(), 0755);
        chmod(temp.root().c_str(), 0755);
        catalog = SystemCatalog{
            .caches = temp.path("cache"),
            .rebuilt = SystemCatalog::rebuiltCaches(),
            .logs = {temp.path("crash"), temp.path("coredump")},
            .varLog = temp.path("log"),
            .deletedUsers = "",
            .launchFolders = {{temp.path("system"), ".service"}, {temp.path("autostart"), ".desktop"}},
            .quarantine = temp.path("var/lib/Vellumin/Quarantine"),
            .packageLists = temp.path("dpkg"),
        };
    }

    // Writes `bytes` bytes to the file at `relative`, creating it with mode 0644.
    std::string file(const std::string& relative, size_t bytes = 10000) const {
        const std::string path = temp.path(relative);
        // The temporary stream is closed at the end of this statement, so the full size is on disk
        // before the path is returned. An existing file is overwritten.
        std::ofstream(path) << std::string(bytes, 'x');
        chmod(path.c_str(), 0644);
        return path;
    }
    std::string folder(const std::string& relative) const {
        const std::string path = temp.path(relative);
        mkdir(path.c_str(), 0755);
        return path;
    }

    TempFolder temp{"catalog"};
    SystemCatalog catalog;
};

} // namespace corvand::testing
