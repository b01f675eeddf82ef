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

// Items that are links leading onto shares that do not answer: judging each returns without waiting for the share.
// What a link leads to there is judged by its path and mount: onto the share holding the Music folder it may be that
// folder under another spelling and is refused as it; onto a share holding no protected place it is not protected;
// a link in a startup folder keeps its own protection.
TEST(ProtectedPlacesDeadMount, AnItemLinkedOntoAShareThatDoesNotAnswerIsJudgedWithoutWaiting) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    TempFolder tmp("protected-linked");
    DeadMounts dead;
    const fs::path music = fs::path(tmp.root()) / "nas";
    const fs::path plain = fs::path(tmp.root()) / "backup";
    dead.add(music, "fuse.sshfs");
    const fs::path dots = fs::path(tmp.root()) / "dots";
    dead.add(plain, "fuse.sshfs");
    dead.add(dots, "fuse.sshfs");
    const fs::path home = fs::path(tmp.root()) / "home";
    fs::create_directories(home / ".config/autostart");
    fs::create_directories(home / "work");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (music / "Music").string() << "\"\n";
    fs::create_symlink(plain / "old/report.pdf", home / "work/report.pdf");
    fs::create_symlink("../../backup/old", fs::path(tmp.root()) / "home/work/old");
    fs::create_symlink(home / "work/report.pdf", home / "work/chain.pdf");
    fs::create_symlink(music / "Mixes", home / "work/mixes");
    fs::create_symlink(music / "Music/album", home / "work/album");
    fs::create_symlink(dots / "sync.desktop", home / ".config/autostart/sync.desktop");

    const PlaceTable places = PlaceTable::forHome(home.string());
    const CleanupContext context = CleanupContext::forPlaces(places, std::nullopt, places.dataHome + "/Corvand");
    const ProtectedPlaces protectedPlaces = ProtectedPlaces::forContext(context);

    struct Case {
        const char* what;
        fs::path path;
        std::optional<ProtectedPlaces::Rank> rank;
    };
    const Case cases[] = {
        {"a file link onto a share holding no protected place", home / "work/report.pdf", std::nullopt},
        {"a relative folder link onto it", home / "work/old", std::nullopt},
        {"a link to such a link", home / "work/chain.pdf", std::nullopt},
        {"a link onto the share holding the Music folder", home / "work/mixes", ProtectedPlaces::Rank::accountFolder},
        {"a link into the Music folder", home / "work/album", ProtectedPlaces::Rank::accountFolder},
        {"a startup entry linked onto a share", home / ".config/autostart/sync.desktop",
         ProtectedPlaces::Rank::startupSwitch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool trash : {true, false}) {
            const auto refusal = protectedPlaces.judge(c.path.string(), trash);
            EXPECT_EQ(refusal.has_value(), c.rank.has_value());
            if (refusal && c.rank) {
                EXPECT_EQ(refusal->rank, *c.rank);
            }
        }
    }
}
