/*
 * Checks the catalog's decisions against real files, folders and links in a fixture. The name rule
 * is tested alone; the category and startup-item tests first build a tree holding near misses
 * beside valid entries, then compare each path with a table. Later tests change a copy of the
 * catalog to cover folders reached through links and package lists that are missing or cannot be
 * listed.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "CatalogFixture.h"

namespace corvand {
namespace {

using testing::CatalogFixture;

TEST(SystemCatalog, RotatedLogNames) {
    // Covers the three accepted forms: a number alone ("wifi.log.3"), a number with compression
    // ("system.log.0.gz") and compression alone ("x.zst").
    for (const char* name : {"system.log.0.gz", "wifi.log.3", "install.log.bz2", "x.zst", "a.xz", "dpkg.log.12"})
        EXPECT_TRUE(isRotatedLogName(name)) << name;
    // The trailing newlines catch a match that stops before the end of the text. "\xd9\xa1" is a
    // non-ASCII digit in UTF-8, "1" lacks the dot, and "x." lacks the digits.
    for (const char* name : {"syslog", "system.log", "x.1\n", "x.gz\n", "x.\xd9\xa1", ".", "1", "x.1a", "x.gzip", "x."})
        EXPECT_FALSE(isRotatedLogName(name)) << name;
}

TEST(SystemCatalog, Categories) {
    CatalogFixture f;
    const auto& c = f.catalog;
    f.folder("cache/com.example.app");
    f.file("cache/com.example.app/inner");
    // Real folders, so a missing entry cannot be the reason they get no category.
    for (const char* name : {"debconf", "debconf-x", "ldconfig", "private", "Private", ".hidden", "bind"})
        f.folder("cache/" + std::string(name));
    f.file("cache/bind/managed-keys.bind");
    f.file("cache/apt/pkgcache.bin");
    f.file("cache/apt/archives/tool_1.0_amd64.deb");
    f.file("cache/apt/archives/lock");
    // Has the right suffix but is a folder, which shows that the rule for packages takes regular
    // files only.
    f.folder("cache/apt/archives/folder.deb");
    f.file("cache/apt/archives/partial/tool_1.1_amd64.deb.FAILED");
    f.file("cache/fontconfig/abc-le64.cache-8");
    f.folder("cache/man/de");
    f.file("cache/debconf/config.dat");
    f.folder("crash/DiagnosticReports");
    f.file("coredump/core.x.zst");
    // ".x.1" ends in a rotation number, so only its leading dot can rule it out.
    for (const char* name : {"system.log.0.gz", "wifi.log.3", "syslog", ".x.1"}) f.file("log/" + std::string(name));
    f.folder("log/journal.1");
    // The name "link.1" would pass as a rotated log. The entry must fail because it is a link,
    // even though its target is a regular file.
    symlink(f.file("log/syslog").c_str(), f.temp.path("log/link.1").c_str());
    symlink(f.temp.path("cache/apt/archives/tool_1.0_amd64.deb").c_str(), f.temp.path("cache/apt/archives/l.deb").c_str());

    // An empty `expected` means no category, so the table can hold accepted and rejected paths
    // side by side.
    struct Case {
        std::string path;
        std::optional<SystemCategory> expected;
    };
    const std::string cache = c.caches;
    const Case cases[] = {
        // Only what the owners rebuild: apt's downloads and indexes, the font and manual indexes.
        {cache + "/apt/pkgcache.bin", SystemCategory::systemCaches},
        {cache + "/apt/archives/tool_1.0_amd64.deb", SystemCategory::systemCaches},
        {cache + "/apt/archives/partial/tool_1.1_amd64.deb.FAILED", SystemCategory::systemCaches},
        {cache + "/fontconfig/abc-le64.cache-8", SystemCategory::systemCaches},
        {cache + "/man/de", SystemCategory::systemCaches},
        {cache + "/apt/archives/lock", {}},
        {cache + "/apt/archives/folder.deb", {}},
        {cache + "/apt/archives/l.deb", {}},
        {cache + "/apt/archives/.deb", {}},
        {cache + "/apt/archives/partial", {}},
        {cache + "/apt/archives", {}},
        {cache + "/apt", {}},
        {cache + "/man", {}},
        {cache + "/fontconfig", {}},
        // Services' working folders and everything else directly in the cache folder.
        {cache + "/bind", {}},
        {cache + "/bind/managed-keys.bind", {}},
        {cache + "/com.example.app", {}},
        {cache + "/Private", {}},
        {cache + "/not-there-yet", {}},
        {cache + "/debconf", {}},
        {cache + "/debconf/config.dat", {}},
        {cache + "/debconf-x", {}},
        {cache + "/ldconfig", {}},
        {cache + "/private", {}},
        {cache + "/.hidden", {}},
        {cache + "/com.example.app/inner", {}},
        {cache + "/man/de/", {}},
        {f.temp.root() + "//cache/man/de", {}},
        {cache.substr(1) + "/man/de", {}},
        {cache + "/man/..", {}},
        {cache, {}},
        {f.temp.path("crash/DiagnosticReports"), SystemCategory::systemLogs},
        {f.temp.path("coredump/core.x.zst"), SystemCategory::systemLogs},
        {f.temp.path("log/system.log.0.gz"), SystemCategory::rotatedLogs},
        {f.temp.path("log/wifi.log.3"), SystemCategory::rotatedLogs},
        {f.temp.path("log/syslog"), {}},
        {f.temp.path("log/.x.1"), {}},
        {f.temp.path("log/journal.1"), {}},
        {f.temp.path("log/link.1"), {}},
        {f.temp.path("log/gone.1"), {}},
        {f.temp.path("system/a.service"), {}},
    };
    // The comparison is between optionals, so a wrong category fails just as a missing or
    // unexpected one does.
    for (const auto& test : cases) EXPECT_EQ(c.category(test.path), test.expected) << test.path;
}

TEST(SystemCatalog, FolderNamedThroughALinkHasNoCategory) {
    CatalogFixture f;
    f.file("log/wifi.log.3");
    symlink(f.temp.path("log").c_str(), f.temp.path("loglink").c_str());
    auto catalog = f.catalog;
    // The catalog names the real folder and the path goes through the link, so the parent text
    // differs although both lead to the same file.
    EXPECT_FALSE(catalog.category(f.temp.path("loglink/wifi.log.3")));
    // Now the texts are equal, but the catalog folder is itself a link and so not canonical.
    // Matching text alone must not be enough.
    catalog.varLog = f.temp.path("loglink");
    EXPECT_FALSE(catalog.category(f.temp.path("loglink/wifi.log.3")));
}

TEST(SystemCatalog, RemovableLaunchJobs) {
    CatalogFixture f;
    for (const char* name : {"a.service", "b.service", ".x.service", "x.SERVICE", "x.desktop", "owned.service"})
        f.file("system/" + std::string(name), 100);
    f.folder("system/multi-user.target.wants");
    f.file("system/multi-user.target.wants/c.service", 100);
    symlink(f.temp.path("system/a.service").c_str(), f.temp.path("system/link.service").c_str());
    f.file("autostart/app.desktop", 100);
    f.file("autostart/app.service", 100);
    // The list also names "/etc", as package lists do for folders. Only the line holding the full
    // path of the unit makes it owned.
    std::ofstream(f.temp.path("dpkg/pkg.list")) << "/etc\n" << f.temp.path("system/owned.service") << "\n";
    f.file("dpkg/other.md5sums", 10);

    struct Case {
        std::string relative;
        bool removable;
    };
    // Each false row breaks one condition: hidden name, letter case, the other folder's extension,
    // package ownership, link, deeper folder or missing file.
    const Case cases[] = {
        {"system/a.service", true},   {"system/b.service", true},
        {"system/.x.service", false}, {"system/x.SERVICE", false},
        {"system/x.desktop", false},  {"system/owned.service", false},
        {"system/link.service", false}, {"system/multi-user.target.wants/c.service", false},
        {"system/missing.service", false}, {"autostart/app.desktop", true},
        {"autostart/app.service", false}, {"system/.service", false},
    };
    for (const auto& test : cases) {
        const std::string path = f.temp.path(test.relative);
        EXPECT_EQ(f.catalog.isRemovableLaunchJob(path), test.removable) << test.relative;
        // The screen's rule on what a listing knows of the file agrees with the helper's check, also spelt below a
        // system root.
        struct stat st {};
        // A missing file makes lstat fail and counts as not regular, which is how the rule gets
        // the same answer as the check that reads the disk.
        const bool regular = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        const bool packaged = test.relative == "system/owned.service";
        EXPECT_EQ(f.catalog.offersQuarantine(path, regular, packaged), test.removable) << test.relative;
        // The same prefix stands before the path and as the system root, so the answer must not
        // change.
        EXPECT_EQ(f.catalog.offersQuarantine("/root" + path, regular, packaged, "/root"), test.removable)
            << test.relative;
    }
    // An otherwise acceptable file is rejected when it does not lie below the given root.
    EXPECT_FALSE(f.catalog.offersQuarantine(f.temp.path("system/a.service"), true, false, "/elsewhere"));
}

TEST(SystemCatalog, UnreadablePackageListsCountAsOwned) {
    CatalogFixture f;
    f.file("system/a.service", 100);
    auto catalog = f.catalog;
    // A folder that does not exist means there are no package lists, so nothing is owned and the
    // unit stays removable.
    catalog.packageLists = f.temp.path("no-dpkg-here");
    EXPECT_TRUE(catalog.isRemovableLaunchJob(f.temp.path("system/a.service")));
    // A regular file stands where the folder should be: the path exists but cannot be listed.
    // Ownership is then unknown and counts as owned, so the unit is kept.
    catalog.packageLists = f.file("not-a-folder", 1);
    EXPECT_FALSE(catalog.isRemovableLaunchJob(f.temp.path("system/a.service")));
}

} // namespace
} // namespace corvand
