// The window's thread and file systems that do not answer, for the calls the store makes without being asked to read
// a user's path: the volume list, and the places and files it looks at for a feature. Each call returns at once with
// a drive that stopped answering among the mounts; what it asks is answered later, off the window's thread.
//
// A dead mount is a real FUSE mount whose daemon never answers, in a mount namespace of the test's own (a child
// process); the parent only guards against a hang and ends the child when the store stays blocked.

#include <algorithm>
#include <fstream>
#include <string>

#include <sys/mount.h>

#include "common/testing/DeadMount.h"
#include "viewmodel/AppStoreHelper.h"
#include "viewmodel/VolumeInfo.h"
#include "viewmodel/tests/MountFixtures.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::testing::insideOwnNamespace;
using corvand::testing::runInOwnMountNamespace;
namespace fs = std::filesystem;

namespace {

class WindowThreadTest : public DeadMountStoreTest {
protected:
    // A memory file system over /mnt, private to the test's namespace, so the drives made below it leave nothing on
    // the computer's disk.
    void privateMnt() {
        ASSERT_EQ(mount("mnt", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m"), 0) << errno;
        dead_.detachAtEnd("/mnt");
    }
};

const VolumeInfo* listed(const std::vector<VolumeInfo>& volumes, const std::string& path) {
    for (const VolumeInfo& v : volumes)
        if (v.path == path) return &v;
    return nullptr;
}

} // namespace

// A drive under /mnt whose FUSE daemon never answers is a volume the program lists (a user drive). Making the store and
// reading the list again return before the list is answered: the window's thread never waits for the drive's limit.
// The list comes when it is answered, the dead drive in it as not responding and the live drive with its figures.
TEST_F(WindowThreadTest, TheVolumeListIsReadOffTheWindowsThreadWithADeadDriveMounted) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    privateMnt();
    const fs::path backing = folder / "backing";
    fs::create_directories(backing);
    SlowShare live(backing, "/mnt/Live", std::chrono::microseconds(0));
    ASSERT_TRUE(live.mounted());
    dead_.detachAtEnd("/mnt/Live");
    dead_.add("/mnt/Stick");
    configure = [](AppStore::Options& options) { options.volumeSource = listVolumes; };
    awaitFirstListing = false;

    AppStore& s = makeStore();
    // Made, and the list not yet answered: the store did not wait for it.
    EXPECT_EQ(s.volumeListings(), 0u);
    EXPECT_TRUE(s.listingVolumes());
    ASSERT_TRUE(waitUntil([&] { return s.volumeListings() > 0; }));
    const VolumeInfo* stick = listed(*s.volumes, "/mnt/Stick");
    ASSERT_NE(stick, nullptr);
    EXPECT_FALSE(stick->available);
    EXPECT_EQ(stick->note, corvand::kNotAnswering);
    const VolumeInfo* drive = listed(*s.volumes, "/mnt/Live");
    ASSERT_NE(drive, nullptr);
    EXPECT_TRUE(drive->available);
    EXPECT_GT(drive->total, 0);

    // A drive that stops answering while the program runs: reading the list again returns at once as well.
    dead_.add("/mnt/Card");
    const uint64_t before = s.volumeListings();
    s.refreshVolumes();
    EXPECT_EQ(s.volumeListings(), before);
    EXPECT_TRUE(s.listingVolumes());
    ASSERT_TRUE(waitUntil([&] { return s.volumeListings() > before && !s.listingVolumes(); }));
    const VolumeInfo* card = listed(*s.volumes, "/mnt/Card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->note, corvand::kNotAnswering);
    EXPECT_NE(listed(*s.volumes, "/mnt/Live"), nullptr);
}

// The window's own looks at places it was not asked to read, each with a drive that does not answer in the way: the
// download folder of the signature check's standard places, the program's own application, a startup file before it
// is quarantined or removed, and the user folders of the safety policy's context. Each returns within the file-system
// limit (a call that waited for the drive would hang here until the guard ends the test), with the cautious answer.
TEST_F(WindowThreadTest, TheWindowsOwnLooksReturnWithADeadDriveInTheWay) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path share = folder / "nas";
    dead_.add(share, "fuse.sshfs");
    AppStore& s = makeStore();

    // The download folder named in user-dirs.dirs lies on the share: it is given as named, for the check's worker
    // (which consults the map of mounts) to pass over.
    const std::string downloads = (share / "Downloads").string();
    std::ofstream(folder / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";
    const std::vector<corvand::GuardLocation> locations = s.standardGuardLocations();
    EXPECT_TRUE(std::any_of(locations.begin(), locations.end(),
                            [&](const corvand::GuardLocation& l) { return l.path == downloads; }));

    // user-dirs.dirs itself linked onto the share (a dotfiles folder there): the context of the safety policy is made
    // with the user folders found at start, and the download folder is the home's.
    fs::remove(folder / "config" / "user-dirs.dirs");
    fs::create_symlink(share / "user-dirs.dirs", folder / "config" / "user-dirs.dirs");
    const corvand::CleanupContext context = s.cleanupContext();
    EXPECT_EQ(context.home, s.homePath());
    const std::vector<corvand::GuardLocation> fallback = s.standardGuardLocations();
    EXPECT_TRUE(std::any_of(fallback.begin(), fallback.end(), [&](const corvand::GuardLocation& l) {
        return l.path == (fs::path(s.homePath()) / "Downloads").string();
    }));

    // An application whose entry is on the share counts as this program's: never offered for removal from here.
    corvand::InstalledApplication app;
    app.name = "Remote";
    app.bundleID = "org.example.Remote";
    app.path = (share / "Remote.AppImage").string();
    app.installPaths = {app.path};
    EXPECT_TRUE(s.isOwnApplication(app));

    // A startup file on the share is not known to stand: neither removed nor quarantined.
    corvand::FileStamp stamp;
    stamp.size = 10;
    EXPECT_TRUE(s.startupFileRefusal((share / "agent.desktop").string(), stamp));
    corvand::PrivilegedRequest request;
    request.path = (share / "agent.service").string();
    request.size = 10;
    request.modified = 1;
    request.changed = 1;
    std::optional<std::optional<std::string>> answer;
    quarantineSystemStartupItem(s, request, [&](std::optional<std::string> message) { answer = message; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->has_value()); // refused with a message, nothing quarantined
}
