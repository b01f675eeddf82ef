// Application identifiers from unit names, cgroup texts, .flatpak-info and a fake /proc.

#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/tests/CleanupTesting.h"
#include "common/testing/TempFolder.h"
#include "junk/RunningApplications.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

namespace {

using Ids = std::vector<std::string>;

TEST(RunningApplications, UnitNames) {
    // The part after "app-" may be a launcher or already belong to the identifier, so both
    // readings are returned. The trailing number is dropped.
    EXPECT_EQ(RunningApplications::idsFromUnit("app-gnome-org.gnome.Nautilus-1234.scope"),
              (Ids{"gnome-org.gnome.Nautilus", "org.gnome.Nautilus"}));
    EXPECT_EQ(RunningApplications::idsFromUnit("app-org.kde.dolphin@4c1f.service"), (Ids{"org.kde.dolphin"}));
    EXPECT_EQ(RunningApplications::idsFromUnit("app-flatpak-org.mozilla.firefox-99.scope"),
              (Ids{"flatpak-org.mozilla.firefox", "org.mozilla.firefox"}));
    // "\x2d" is systemd's escape for a hyphen. It is decoded only after splitting, or "chrome"
    // would come out as an identifier.
    EXPECT_EQ(RunningApplications::idsFromUnit("app-gnome-google\\x2dchrome-5.scope"),
              (Ids{"gnome-google-chrome", "google-chrome"}));
    // Near misses: other prefixes, empty identifiers, a scope without a number and an escape cut
    // short.
    for (const char* other : {"session-2.scope", "app-.scope", "app-x.scope", "app-", "app-@.service", "", "\\x"})
        EXPECT_TRUE(RunningApplications::idsFromUnit(other).empty()) << other;
}

TEST(RunningApplications, CgroupAndFlatpakInfo) {
    // Only the last path component counts; the slices and the user's service above it do not.
    EXPECT_EQ(RunningApplications::unitsFromCgroup(
                  "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-x-1.scope\n"),
              (Ids{"app-gnome-x-1.scope"}));
    EXPECT_TRUE(RunningApplications::unitsFromCgroup("0::/\n").empty());
    EXPECT_EQ(RunningApplications::flatpakId("[Application]\nname=org.foo.Bar\nruntime=x\n"), "org.foo.Bar");
    // The same key in another section is ignored, and spaces around key and value are trimmed.
    EXPECT_EQ(RunningApplications::flatpakId("[Instance]\nname=wrong\n[Application]\n name = org.a.B \n"), "org.a.B");
    EXPECT_EQ(RunningApplications::flatpakId("[Runtime]\nname=org.gnome.Platform\n"), "");
}

TEST(RunningApplications, ReadsOwnProcessesOfAFakeProc) {
    TempFolder temp{"junk-proc"};
    const std::string proc = temp.path("proc");
    fs::create_directories(proc + "/12/root");
    put(proc + "/12/cgroup", "0::/user.slice/app.slice/app-gnome-org.gnome.TextEditor-3.scope\n");
    put(proc + "/12/root/.flatpak-info", "[Application]\nname=Org.Foo.Bar\n");
    // The target need not exist: the link's text alone gives the name, in lower case.
    fs::create_symlink("/usr/bin/Firefox-ESR", proc + "/12/exe");
    fs::create_directories(proc + "/13");
    put(proc + "/13/cgroup", "0::/app-gnome-org.other.App-4.scope\n");
    // Only root can give the folder away, so the expected result depends on who runs the test.
    ASSERT_EQ(::chown((proc + "/13").c_str(), geteuid() + 1, static_cast<gid_t>(-1)), geteuid() == 0 ? 0 : -1);
    fs::create_directories(proc + "/self");
    const auto ids = RunningApplications::read(proc, geteuid());
    EXPECT_TRUE(ids.count("org.gnome.texteditor"));
    EXPECT_TRUE(ids.count("org.foo.bar"));
    EXPECT_TRUE(ids.count("firefox-esr"));
    // Without root, process 13 still belongs to this user and would rightly be read.
    if (geteuid() == 0) {
        EXPECT_FALSE(ids.count("org.other.app")); // another user's process
    }
}

} // namespace
