// The package managers' files: dpkg status paragraphs and file lists, AppStream releases, snap.yaml, Flatpak
// metadata, and the bounded reader underneath.

#include <gtest/gtest.h>

#include "applications/PackageInfo.h"
#include "applications/tests/AppFixture.h"
#include "common/testing/AccessTime.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

// Feeds short literal texts to the package-file parsers and compares the results, then checks the
// queries and the bounded reader on files written to disk. The parser tests need no files; each of
// the others builds its own AppFixture, so no state passes between tests. The queries are made for
// the fixture's root but asked with plain system paths. In the last test the order counts: files
// are written, their access times aged, then read, then compared.
TEST(PackageInfo, DpkgStatus) {
    // Seven paragraphs go in and four packages come out. The half-configured and config-files
    // entries are dropped, and the second "editor" loses to the first. The last paragraph has no
    // closing blank line or line feed, so the end of the text must finish it too.
    const auto packages = parseDpkgStatus(
        "Package: editor\nStatus: install ok installed\nVersion: 1:2.0-1\nInstalled-Size: 10\n"
        "Description: a\n long text\n .\n\n"
        "Package: half\nStatus: install ok half-configured\nVersion: 3\n\n"
        "Package: configs\nStatus: deinstall ok config-files\nVersion: 4\n\n"
        "Package: crlf\r\nStatus: install ok installed\r\nVersion: 5\r\nInstalled-Size: x\r\n\r\n"
        "Package: huge\nStatus: install ok installed\nInstalled-Size: 99999999999999999999\n\n"
        "Package: editor\nStatus: install ok installed\nVersion: other-arch\n\n"
        "Package: last\nStatus: install ok installed\nVersion: 6");
    // Installed-Size is scaled by 1024, so 10 becomes 10240. A value that is not a number ("x") or
    // does not fit in 64 bits gives 0, but the package itself is kept; a missing Version gives an
    // empty string.
    EXPECT_EQ(packages, (std::unordered_map<std::string, DpkgPackage>{
                            {"editor", {"1:2.0-1", 10240}},
                            {"crlf", {"5", 0}},
                            {"huge", {"", 0}},
                            {"last", {"6", 0}},
                        }));
    EXPECT_TRUE(parseDpkgStatus("").empty());
    EXPECT_TRUE(parseDpkgStatus("Status: install ok installed\n").empty()); // no name
}

TEST(PackageInfo, DpkgSourcesAndDependencies) {
    // Version constraints, ":any" and "[amd64]" are cut from each name, and both sides of "libc6 |
    // libc7" are kept as separate entries. The indented continuation line adds nothing.
    const auto packages = parseDpkgStatus(
        "Package: vim\nStatus: install ok installed\nSource: vim (2:9.0)\nPre-Depends: dpkg (>= 1.17)\n"
        "Depends: vim-common (= 2:9.0), vim-runtime (= 2:9.0),libc6 (>= 2.34) | libc7, libgpm2:any [amd64]\n"
        " , continued-line-ignored\n\n"
        "Package: vim-runtime\nStatus: install ok installed\nSource: vim\nDepends:\n\n"
        "Package: odd\nStatus: install ok installed\nDepends: , |,a(<<1)|  b  \n");
    // Stops the test on a wrong count, because at() below throws for a name that is missing.
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages.at("vim").source, ""); // its own name
    EXPECT_EQ(packages.at("vim").depends,
              (std::vector<std::string>{"dpkg", "vim-common", "vim-runtime", "libc6", "libc7", "libgpm2"}));
    EXPECT_EQ(packages.at("vim-runtime").source, "vim");
    EXPECT_TRUE(packages.at("vim-runtime").depends.empty());
    // Empty pieces between commas and bars are skipped, and "a(<<1)" ends at the bracket even
    // without a space before it.
    EXPECT_EQ(packages.at("odd").depends, (std::vector<std::string>{"a", "b"}));
}

TEST(PackageInfo, ReleaseVersionsAndNames) {
    struct Case {
        const char* text;
        const char* version;
    };
    // The first release in the text wins, so 2.1 is returned and 2.0 ignored. Either quote style
    // and spaces or line breaks around the attribute are accepted; a value whose quote never
    // closes gives an empty string, not the partial text.
    for (const Case& c : std::initializer_list<Case>{
             {"<releases><release version=\"2.1\" date=\"d\"/><release version=\"2.0\"/></releases>", "2.1"},
             {"<releases>\n  <release date='d'\n version = '3' />", "3"},
             {"<release timestamp=\"1\" subversion=\"9\"/>", ""}, // "subversion" is not "version"
             {"<releases></releases>", ""},
             {"<release version=\"unterminated", ""},
             {"<release", ""},
             {"", ""},
         })
        EXPECT_EQ(metainfoReleaseVersion(c.text), c.version) << c.text;

    // Only a "version" key at the start of a line counts: the indented one under "apps" comes
    // first in the text, yet the result is 5. Quotes and a trailing comment are not part of the
    // value.
    for (const Case& c : std::initializer_list<Case>{
             {"name: x\nversion: 1.2.3\n", "1.2.3"},
             {"version: '4.0' # comment\n", "4.0"},
             {"apps:\n  x:\n    version: nested\nversion: \"5\"\n", "5"},
             {"name: x\n", ""},
         })
        EXPECT_EQ(snapYamlVersion(c.text), c.version) << c.text;

    EXPECT_EQ(flatpakMetadataName("[Application]\nname=org.a.B\nruntime=r\n"), "org.a.B");
    EXPECT_EQ(flatpakMetadataName("[Runtime]\nname=org.gnome.Platform\n"), "");
    // The name under [Context] comes first but belongs to another group, so it is passed over.
    // Spaces around the key and value are trimmed.
    EXPECT_EQ(flatpakMetadataName("# c\n[Context]\nname=no\n[Application]\n name = org.c.D \n"), "org.c.D");
}

TEST(PackageInfo, QueriesReadBelowTheSystemRoot) {
    AppFixture f;
    // The owner is taken from the list's file name without its architecture, so
    // "editor:amd64.list" answers "editor". The paths inside the list do not carry the fixture's
    // root.
    write(f.sys("/var/lib/dpkg/info/editor:amd64.list"),
          "/.\n/usr/share/applications/editor.desktop\n/usr/bin/editor\n/etc/editor/rc\n");
    write(f.sys("/var/lib/dpkg/status"), "Package: editor\nStatus: install ok installed\nVersion: 7\n");
    write(f.sys("/snap/tool/current/meta/snap.yaml"), "version: 9\n");
    write(f.at("fp/app/org.x.Y/current/active/files/share/appdata/org.x.Y.appdata.xml"), "<release version='11'/>");
    const PackageQueries queries = PackageQueries::forRoot(f.root);
    EXPECT_EQ(queries.dpkgOwner("/usr/share/applications/editor.desktop"), "editor");
    EXPECT_EQ(queries.dpkgOwner("/etc/editor/rc"), "editor");
    EXPECT_EQ(queries.dpkgOwner("/usr/share/applications/other.desktop"), std::nullopt);
    EXPECT_EQ(queries.dpkgPackage("editor"), (DpkgPackage{"7", 0}));
    EXPECT_EQ(queries.dpkgPackage("nothing"), std::nullopt);
    EXPECT_EQ(queries.snapVersion("tool"), "9");
    EXPECT_EQ(queries.snapVersion("absent"), "");
    EXPECT_EQ(queries.flatpakVersion(f.at("fp"), "org.x.Y"), "11");
    // Written after the queries object was made, so flatpakName must read the file when it is
    // called.
    write(f.at("fp/app/org.x.Y/current/active/metadata"), "[Application]\nname=org.x.Y\n");
    EXPECT_EQ(queries.flatpakName(f.at("fp"), "org.x.Y"), "org.x.Y");
    EXPECT_EQ(queries.flatpakName(f.at("fp"), "org.x.Z"), "");
}

TEST(PackageInfo, BoundedReaderTakesRegularFilesOnly) {
    AppFixture f;
    write(f.at("small"), "12345");
    std::filesystem::create_symlink(f.at("small"), f.at("link"));
    // The limit is inclusive: five bytes pass with a limit of 5. With 4 the whole file is refused,
    // not cut short.
    EXPECT_EQ(readBoundedFile(f.at("small"), 5, false), "12345");
    EXPECT_EQ(readBoundedFile(f.at("small"), 4, false), std::nullopt); // over the limit
    EXPECT_EQ(readBoundedFile(f.at("link"), 5, false), std::nullopt);  // a final link, not followed
    EXPECT_EQ(readBoundedFile(f.at("link"), 5, true), "12345");
    EXPECT_EQ(readBoundedFile(f.home, 5, true), std::nullopt); // a folder
    EXPECT_EQ(readBoundedFile(f.at("missing"), 5, true), std::nullopt);
}

// Listing the applications reads their desktop entries and package files without making them look used.
TEST(PackageInfo, ReadingLeavesAccessTimesAlone) {
    AppFixture f;
    // On a mount where reads leave access times as they are, the final comparison would hold
    // whatever the reader did and prove nothing.
    if (!readsMarkFilesUsed(f.home)) GTEST_SKIP() << "reads do not mark files on this mount";
    const std::string entry = f.sys("/usr/share/applications/org.example.Editor.desktop");
    write(entry, desktopEntry("Name=Editor\nExec=editor\n"));
    write(f.at("notes.txt"), "12345");
    // Must come after the writes and before the first read, so that any later change of the time
    // can only come from reading.
    for (const std::string& file : {entry, f.at("notes.txt")}) ASSERT_TRUE(ageAccessTime(file));
    EXPECT_EQ(readBoundedFile(f.at("notes.txt"), 5, false), "12345");
    // Finding the one application shows that the scan really used the entry; otherwise an
    // unchanged access time would mean little.
    ASSERT_EQ(f.scan().apps.size(), 1u);
    for (const std::string& file : {entry, f.at("notes.txt")}) EXPECT_EQ(accessSeconds(file), kOldAccessSeconds) << file;
}

} // namespace
