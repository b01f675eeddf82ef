// The protected places of a batch beside a share that never answers (a real FUSE mount whose daemon never replies, in
// a mount namespace of the test's own): places on the share are judged by their path and mount, never waited for, and
// the places on answering disks keep their protection by identity.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "cleanup/CleanupContext.h"
#include "cleanup/ProtectedPlaces.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "common/testing/DeadMount.h"
#include "common/testing/TempFolder.h"
#include "startup/StartupScanner.h"

using namespace corvand;
using namespace corvand::testing;
namespace fs = std::filesystem;

TEST(ProtectedPlacesDeadMount, AUserFolderOnAShareThatDoesNotAnswerIsJudgedByItsPath) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("protected-dead");
    DeadMounts dead;
    const fs::path share = fs::path(tmp.root()) / "nas";
    dead.add(share, "fuse.sshfs");
    const fs::path home = fs::path(tmp.root()) / "home";
    fs::create_directories(home / ".config/autostart");
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "work/old");
    std::ofstream(home / "work/old/a.log") << "a";
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (share / "Music").string() << "\"\n";
    fs::create_symlink(share / "dots/agent.desktop", home / ".config/autostart/agent.desktop");
    fs::create_directory_symlink(home / "Documents", home / "Papers");

    const PlaceTable places = PlaceTable::forHome(home.string());
    const CleanupContext context = CleanupContext::forPlaces(places, std::nullopt, places.dataHome + "/Corvand");
    const ProtectedPlaces protectedPlaces = ProtectedPlaces::forContext(context);

    struct Case {
        const char* what;
        std::string path;
        std::optional<ProtectedPlaces::Rank> rank;
    };
    const Case cases[] = {
        {"a local file", (home / "work/old/a.log").string(), std::nullopt},
        {"a local folder", (home / "work/old").string(), std::nullopt},
        {"the Documents folder, by identity through a link", (home / "Papers").string(),
         ProtectedPlaces::Rank::accountFolder},
        {"the config home", (home / ".config").string(), ProtectedPlaces::Rank::accountFolder},
        {"the Music folder on the share, by its path", (share / "Music").string(), ProtectedPlaces::Rank::accountFolder},
        {"the startup entry leading onto the share", (home / ".config/autostart/agent.desktop").string(),
         ProtectedPlaces::Rank::startupSwitch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refusal = protectedPlaces.judge(c.path, true);
        EXPECT_EQ(refusal.has_value(), c.rank.has_value());
        if (refusal && c.rank) {
            EXPECT_EQ(refusal->rank, *c.rank);
        }
    }
}
