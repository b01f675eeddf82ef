/*
 * Tests moving a unit file into quarantine, restoring it and listing what is held, on real files
 * in a temporary tree with the systemd side replaced. QuarantineFixture supplies the writer, stop
 * and reload callbacks with hooks that a test can swap; RestoreFixture starts from a finished
 * quarantine. The later tests run the real stopJob against FakeSystemd, which deletes links as
 * disabling would, and compare the unit folder before and after. Together they fix which failures
 * count as refusals, what the manifest must hold at each stage, and that a restore brings back the
 * same tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "CatalogFixture.h"
#include "FakeSystemd.h"
#include "protocol/WireJson.h"
#include "quarantine/LaunchJobQuarantine.h"
#include "records/DurableRecord.h"

namespace corvand {
namespace {

using testing::CatalogFixture;
using Status = PrivilegedResult::Status;

// Whole seconds plus the nanoseconds as a fraction: 5 s and 500,000,000 ns give 5.5.
double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

// Builds the request a reviewer would send for the file as it is now. lstat describes a symbolic
// link itself, not its target. Changing the file after this call makes the request stale, which
// several tests rely on.
PrivilegedRequest reviewed(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return {.path = path, .device = st.st_dev, .inode = st.st_ino, .size = st.st_size,
            .modified = seconds(st.st_mtim), .changed = seconds(st.st_ctim)};
}

// The callbacks count their calls and then run a replaceable hook, so a test changes what happens
// during the stop or the reload without rebuilding the callback. They capture this, so they read
// the hooks and the stop record as they stand at the time of the call.
struct QuarantineFixture : ::testing::Test {
    CatalogFixture f;
    std::string unit = f.file("system/vendor.service", 321);
    int bootouts = 0, reloads = 0;
    StopRecord stopped;
    std::function<void(const std::string&)> duringBootout = [](const std::string&) {};
    std::function<void()> duringReload = [] {};
    // Hands over the planned record before running the hook, the order stopJob keeps. A hook that
    // throws therefore stands for a stop that failed after its plan was recorded.
    SystemJunk::Bootout bootout = [this](const std::string& path, const SystemJunk::BeforeStop& record) {
        ++bootouts;
        record(stopped);
        duringBootout(path);
        return stopped;
    };
    SystemJunk::Reload reload = [this] {
        ++reloads;
        duringReload();
    };
    SystemJunk::ManifestWriter writer = [](const std::string& bytes, const std::string& path) {
        DurableRecord::write(bytes, path);
    };

    PrivilegedResult quarantine(const PrivilegedRequest& request) {
        return SystemJunk::quarantineLaunchJob(request, f.catalog, writer, bootout, reload);
    }
    // With the error code given, a quarantine folder that does not exist yields an empty list
    // instead of an exception, so tests can also use this to show that nothing was created.
    std::vector<std::string> jobFolders() const {
        std::vector<std::string> folders;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(f.catalog.quarantine, ignored))
            folders.push_back(entry.path().string());
        return folders;
    }
};

TEST_F(QuarantineFixture, MovesTheFileBesideItsManifest) {
    const auto request = reviewed(unit);
    const auto result = quarantine(request);
    ASSERT_EQ(result.status, Status::quarantined) << result.detail;
    EXPECT_EQ(result.detail, "");
    EXPECT_EQ(result.bytes, 321);
    EXPECT_EQ(bootouts, 1);
    const auto folders = jobFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string name = std::filesystem::path(folders[0]).filename();
    // The folder name is a 20-character time, a hyphen and a 36-character identifier, 57 in all.
    // In "2026-01-01T00-00-00Z" the "T" is at index 10 and the "Z" at index 19.
    ASSERT_EQ(name.size(), 20u + 1 + 36) << name;
    EXPECT_EQ(name[10], 'T');
    EXPECT_EQ(name[19], 'Z');
    EXPECT_EQ(result.location, folders[0] + "/vendor.service");
    EXPECT_EQ(access(unit.c_str(), F_OK), -1);
    struct stat st {};
    for (const auto& folder : {f.catalog.quarantine, folders[0]}) {
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        // The mask 07777 also covers the set-id and sticky bits, so the folder must have exactly
        // 0700 and no extra bit.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    // The folders it had to create above the quarantine stay readable: the application reads the signature rules
    // beside it.
    for (const auto& folder : {f.temp.path("var/lib/Vellumin"), f.temp.path("var/lib"), f.temp.path("var")}) {
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
    }
    const auto manifest = wirejson::parseStringObject(DurableRecord::read(*result.location + ".restore.json", 32768));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->at("original"), unit);
    EXPECT_EQ(manifest->at("quarantined"), *result.location);
    // The manifest's date is the time part of the folder name, its first 20 characters, so the two
    // must come from the same moment.
    EXPECT_EQ(manifest->at("date"), name.substr(0, 20));
    // Device and inode are those of the reviewed request: the manifest identifies the file as it
    // was reviewed, in decimal text because its values are all strings.
    EXPECT_EQ(manifest->at("device"), std::to_string(request.device));
    EXPECT_EQ(manifest->at("inode"), std::to_string(request.inode));
    // The fixture fills the file with 321 times "x", so the expected digest can be computed here
    // without reading the moved file.
    EXPECT_EQ(manifest->at("sha256"), SystemJunk::digest(std::string(321, 'x')));
}

TEST_F(QuarantineFixture, RefusesWithoutTouchingAnything) {
    auto withoutSize = reviewed(unit);
    withoutSize.size.reset();
    auto withoutChanged = reviewed(unit);
    withoutChanged.changed.reset();
    auto otherInode = reviewed(unit);
    otherInode.inode += 1;
    // Taken before the chmod below, so path, inode, size and modification time still match and
    // only the status-change time is out of date.
    const auto before = reviewed(unit);
    chmod(unit.c_str(), 0600); // touches the status-change time only
    // A service file one folder below the unit folder: the extension fits, but the place does not.
    const std::string apple = f.file("system/sub.d/x.service", 10);
    struct Case {
        PrivilegedRequest request;
        const char* detail;
    };
    const Case cases[] = {
        {withoutSize, "It changed after it was reviewed."},
        {withoutChanged, "It changed after it was reviewed."},
        {otherInode, "It changed after it was reviewed."},
        {before, "It changed after it was reviewed."},
        {reviewed(f.temp.path("system/sub.d/x.service")), "Not a removable startup item."},
        {reviewed(f.file("autostart/x.service", 10)), "Not a removable startup item."},
    };
    for (const auto& c : cases) {
        const auto result = quarantine(c.request);
        EXPECT_EQ(result.status, Status::refused) << c.detail;
        EXPECT_EQ(result.detail, c.detail);
        EXPECT_FALSE(result.location);
    }
    EXPECT_EQ(bootouts, 0);
    EXPECT_TRUE(jobFolders().empty());
    // A refusal must come before the quarantine folder is made, so even the empty folder must be
    // missing.
    EXPECT_EQ(access(f.catalog.quarantine.c_str(), F_OK), -1);
}

// Nothing of the service changes before its stop, so failures up to there are refusals, never "failed".
TEST_F(QuarantineFixture, FailuresBeforeTheStopAreRefusals) {
    // A quarantine folder others may write into.
    ASSERT_EQ(mkdir(f.temp.path("var").c_str(), 0755), 0);
    std::filesystem::create_directories(f.catalog.quarantine);
    // Set with chmod because the mode given by create_directories is subject to the umask, which
    // would usually take the write bits for others away.
    chmod(f.catalog.quarantine.c_str(), 0777);
    auto result = quarantine(reviewed(unit));
    EXPECT_EQ(result.status, Status::refused);
    EXPECT_EQ(result.detail, "Quarantine did not start; nothing was changed. Operation not permitted");
    // Put back so that the next case gets past the folder check and fails for its own reason.
    chmod(f.catalog.quarantine.c_str(), 0700);

    // A unit file others may write: the bounded read refuses it.
    chmod(unit.c_str(), 0666);
    result = quarantine(reviewed(unit));
    EXPECT_EQ(result.status, Status::refused);
    EXPECT_EQ(result.detail, "Quarantine did not start; nothing was changed. Operation not permitted");
    chmod(unit.c_str(), 0644);

    // The manifest is written before the stop, so a full disk shows up while the service still
    // runs. The counter below confirms that the stop was not reached.
    writer = [](const std::string&, const std::string&) { throw std::system_error(ENOSPC, std::generic_category()); };
    result = quarantine(reviewed(unit));
    EXPECT_EQ(result.status, Status::refused);
    EXPECT_EQ(result.detail, "Quarantine did not start; nothing was changed. No space left on device");
    EXPECT_EQ(bootouts, 0);
    EXPECT_EQ(access(unit.c_str(), F_OK), 0);
}

// The stop fails with changedNothing false, so the result is "failed" and not "refused". It still
// carries a location, because the manifest written beforehand stays there for recovery, while the
// unit file has not moved.
TEST_F(QuarantineFixture, FailedStopLeavesTheFileAndTheManifest) {
    duringBootout = [](const std::string&) { throw LaunchJobStopError("systemd said no.", false); };
    const auto result = quarantine(reviewed(unit));
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.detail, "Quarantine did not complete; the job may already have stopped. systemd said no.");
    ASSERT_TRUE(result.location);
    EXPECT_EQ(access(unit.c_str(), F_OK), 0);
    EXPECT_EQ(access((*result.location + ".restore.json").c_str(), F_OK), 0);
    EXPECT_EQ(access(result.location->c_str(), F_OK), -1);
}

// Runs the real stopJob, which turns the entry down by its folder before it asks systemd anything.
// Its error has changedNothing set, and that is what makes the outcome a refusal without a
// location, unlike the failed stop above.
TEST_F(QuarantineFixture, StopRefusedBeforeAskingSystemdIsARefusal) {
    const std::string entry = f.file("autostart/app.desktop", 50);
    const auto result = SystemJunk::quarantineLaunchJob(
        reviewed(entry), f.catalog, writer,
        [](const std::string& path, const SystemJunk::BeforeStop& record) {
            // Left at its defaults, since the refusal comes before the first call to it.
            testing::FakeSystemd systemd;
            return SystemJunk::stopJob(path, systemd, {}, record);
        },
        reload);
    EXPECT_EQ(result.status, Status::refused);
    EXPECT_EQ(result.detail, "Quarantine did not start; nothing was changed. All-user autostart entries need "
                             "session-specific removal. This item was kept; disable it in Startup Applications or use "
                             "its vendor’s uninstaller.");
    EXPECT_FALSE(result.location);
    EXPECT_EQ(access(entry.c_str(), F_OK), 0);
}

// The stop itself succeeds, but the file grows while it runs, so it no longer matches the reviewed
// request. It has to be compared again after the stop, or contents that nobody reviewed would be
// moved.
TEST_F(QuarantineFixture, FileChangedDuringTheStopIsNotMoved) {
    duringBootout = [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; };
    const auto result = quarantine(reviewed(unit));
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.detail,
              "The job may have stopped, but its file changed before quarantine. Review it before retrying.");
    EXPECT_EQ(access(unit.c_str(), F_OK), 0);
}

// What the stop changed is in the manifest before the file moves, and systemd reloads once the file is gone, so it
// keeps no cached definition to start the service from.
TEST_F(QuarantineFixture, KeepsWhatTheStopChangedAndReloadsAfterTheMove) {
    stopped = {.triggers = {"vendor.socket", "vendor.timer"},
               .links = {{f.temp.path("system/multi-user.target.wants/vendor.service"), unit},
                         {f.temp.path("system/sockets.target.wants/vendor.socket"), "/usr/lib/systemd/system/vendor.socket"}}};
    bool movedBeforeReload = false;
    // Looks at the file at the moment of the reload. Checking after the quarantine has returned
    // could not tell which of the two came first.
    duringReload = [&] { movedBeforeReload = access(unit.c_str(), F_OK) != 0; };
    const auto result = quarantine(reviewed(unit));
    ASSERT_EQ(result.status, Status::quarantined) << result.detail;
    EXPECT_EQ(result.detail, "");
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(movedBeforeReload);
    const auto manifest = wirejson::parseStringObject(DurableRecord::read(*result.location + ".restore.json", 32768));
    ASSERT_TRUE(manifest);
    // Triggers are joined with one space, which is unambiguous because stopJob accepts only
    // trigger names that contain no space.
    EXPECT_EQ(manifest->at("triggers"), "vendor.socket vendor.timer");
    // Compares an optional with a list, so text that cannot be parsed gives nullopt and fails the
    // check.
    EXPECT_EQ(parseUnitLinks(manifest->at("links")), stopped.links);

    // A reload that fails leaves the quarantine done, and says so.
    duringReload = [] { throw std::system_error(ETIMEDOUT, std::generic_category()); };
    // The first unit has already been moved away, so a second file is needed to quarantine again.
    const std::string other = f.file("system/other.service", 10);
    const auto second = quarantine(reviewed(other));
    // The file has already moved when the reload fails, so the status must stay "quarantined" and
    // only the detail reports the problem.
    EXPECT_EQ(second.status, Status::quarantined);
    EXPECT_EQ(second.detail, "systemd could not reload its units: Connection timed out");
}

// Each test starts with the unit already in quarantine, so the original path is free and
// quarantined holds the moved file's path. The reload made during the setup is included in the
// inherited counter.
struct RestoreFixture : QuarantineFixture {
    std::string quarantined;
    void SetUp() override {
        const auto result = quarantine(reviewed(unit));
        ASSERT_EQ(result.status, Status::quarantined);
        quarantined = *result.location;
    }
    PrivilegedResult restore(const std::string& path) { return SystemJunk::restoreLaunchJob(path, f.catalog, reload); }
    // Rewrites the manifest in place, either through the edit or, when raw is not empty, with that
    // text as it stands. Raw serves for contents that an object of strings cannot express, such as
    // a number as a value.
    void editManifest(const std::function<void(wirejson::StringObject&)>& edit, const std::string& raw = "") {
        auto manifest = *wirejson::parseStringObject(DurableRecord::read(quarantined + ".restore.json", 32768));
        edit(manifest);
        DurableRecord::write(raw.empty() ? wirejson::prettyObject(manifest) : raw, quarantined + ".restore.json");
    }
};

constexpr const char* kCannot = "This item can’t be restored.";
constexpr const char* kChanged =
    "The quarantined file changed, or its legacy recovery record needs manual review. The saved file was preserved.";

// A successful restore deletes the manifest, so a second attempt finds no record and is refused,
// even though the original file is now in place.
TEST_F(RestoreFixture, PutsTheFileBackOnce) {
    const auto result = restore(quarantined);
    EXPECT_EQ(result, (PrivilegedResult{.path = unit, .status = Status::removed, .detail = "Restored", .bytes = 0}));
    EXPECT_EQ(access(unit.c_str(), F_OK), 0);
    EXPECT_EQ(access((quarantined + ".restore.json").c_str(), F_OK), -1);
    const auto again = restore(quarantined);
    EXPECT_EQ(again.status, Status::refused);
    EXPECT_EQ(again.detail, kCannot);
}

// A restore puts back what the quarantine changed: the file, the links disabling removed (a missing ".wants" folder
// is made again) and systemd's view of both.
TEST_F(QuarantineFixture, RestorePutsBackTheLinksAndReloads) {
    // This folder is left out on purpose while the one for sockets is created, so the links cover
    // three places: a folder to be made again, an existing folder and the unit folder itself.
    const std::string wants = f.temp.path("system/multi-user.target.wants");
    mkdir(f.temp.path("system/sockets.target.wants").c_str(), 0755);
    // The fixture's stop only reports these links and none of them exists on disk, so each one
    // found after the restore was made from the manifest.
    stopped = {.triggers = {"vendor.socket"},
               .links = {{wants + "/vendor.service", unit},
                         {f.temp.path("system/sockets.target.wants/vendor.socket"), "/usr/lib/systemd/system/vendor.socket"},
                         {f.temp.path("system/dbus-com.vendor.service"), unit}}};
    const auto quarantined = quarantine(reviewed(unit));
    ASSERT_EQ(quarantined.status, Status::quarantined);
    // The quarantine has reloaded once already; starting from zero leaves just the restore's own
    // call to count.
    reloads = 0;
    bool backBeforeReload = false;
    duringReload = [&] { backBeforeReload = access(unit.c_str(), F_OK) == 0; };
    const auto result = SystemJunk::restoreLaunchJob(*quarantined.location, f.catalog, reload);
    EXPECT_EQ(result, (PrivilegedResult{.path = unit, .status = Status::removed, .detail = "Restored"}));
    for (const auto& link : stopped.links) {
        // With an error code, a missing link reads as an empty path. The comparison then fails
        // with the link's name instead of ending the test with an exception.
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink(link.link, error).string(), link.target) << link.link;
    }
    struct stat st {};
    ASSERT_EQ(stat(wants.c_str(), &st), 0);
    // The recreated folder gets 0755, not the 0700 of the quarantine folders, so that other users
    // can still read the unit tree.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(backBeforeReload);
}

TEST_F(QuarantineFixture, RestoreSaysWhatItCouldNotPutBack) {
    const std::string link = f.temp.path("system/multi-user.target.wants/vendor.service");
    stopped = {.triggers = {}, .links = {{link, unit}}};
    const auto quarantined = quarantine(reviewed(unit));
    ASSERT_EQ(quarantined.status, Status::quarantined);
    // The ".wants" folder is created here so that another link can occupy the path before the
    // restore runs.
    std::filesystem::create_directories(splitPath(link).parent);
    symlink("/elsewhere", link.c_str()); // someone else's link took the place meanwhile
    duringReload = [] { throw std::system_error(ETIMEDOUT, std::generic_category()); };
    const auto result = SystemJunk::restoreLaunchJob(*quarantined.location, f.catalog, reload);
    EXPECT_EQ(result.status, Status::removed);
    // Both problems appear in one detail, joined by a semicolon, and the status stays "removed":
    // the unit file is back, and a link or reload that failed does not undo that.
    EXPECT_EQ(result.detail, "Restored, but the link " + link +
                                 " could not be recreated (File exists); systemd could not reload its units "
                                 "(Connection timed out).");
    EXPECT_EQ(access(unit.c_str(), F_OK), 0);
}

// None of these paths may restore anything, whatever lies there, and all get the same answer,
// which does not tell which check turned the path down.
TEST_F(RestoreFixture, RefusesPathsOutsideItsOwnJobFolders) {
    const std::string job = splitPath(quarantined).parent;
    // A look-alike job folder made by someone else inside Q.
    const std::string forged = f.catalog.quarantine + "/2026-01-01T00-00-00Z-00000000-0000-0000-0000-000000000000";
    std::filesystem::create_directories(forged);
    // Two things set this folder apart from a real one: it is open to everybody where a job folder
    // has 0700, and the manifest copied into it still names the file in the true job folder.
    chmod(forged.c_str(), 0777);
    std::filesystem::copy(quarantined, forged + "/vendor.service");
    std::filesystem::copy(quarantined + ".restore.json", forged + "/vendor.service.restore.json");
    // In order: a path outside the quarantine, a detour through "..", a file with no job folder, a
    // job folder instead of a file, the look-alike, and a sibling folder whose path merely begins
    // with the quarantine's. The last one would pass a plain prefix comparison that does not
    // require the slash.
    for (const std::string& path : {unit, job + "/../" + splitPath(job).name + "/vendor.service",
                                    f.catalog.quarantine + "/vendor.service", job, forged + "/vendor.service",
                                    f.catalog.quarantine + "x/" + splitPath(job).name + "/vendor.service"}) {
        const auto result = restore(path);
        EXPECT_EQ(result.status, Status::refused) << path;
        EXPECT_EQ(result.detail, kCannot) << path;
    }
    EXPECT_EQ(access(unit.c_str(), F_OK), -1);
}

// Covers two kinds of occupant, an ordinary file and a dangling link, each with its own message.
// In neither case may the restore overwrite what is there or lose the saved file.
TEST_F(RestoreFixture, RefusesAnOccupiedOriginal) {
    f.file("system/vendor.service", 1);
    EXPECT_EQ(restore(quarantined).detail, kCannot);
    unlink(unit.c_str());
    // The target does not exist, so a check that follows links would take the path for free. The
    // link itself still occupies it.
    symlink("/nonexistent", unit.c_str());
    EXPECT_EQ(restore(quarantined).detail, "The source changed or the original path is occupied.");
    EXPECT_EQ(access(quarantined.c_str(), F_OK), 0);
}

// Doubt about the saved file gives kChanged, doubt about where things belong or what the manifest
// says gives kCannot. Either way nothing is put back.
TEST_F(RestoreFixture, RefusesChangedContentsAndDoubtfulManifests) {
    struct Case {
        const char* name;
        std::function<void(wirejson::StringObject&)> edit;
        std::string raw;
        const char* detail;
    };
    // The first four cases lack or contradict what identifies the saved file, so it has to be
    // looked at by hand. The others name a place that is not allowed, name another saved file, or
    // cannot be read. The last two bound the links: they must lie in the unit folder or one folder
    // below it, so "a.wants/b.wants/x.service" is too deep.
    const std::vector<Case> cases = {
        {"no sha256", [](auto& m) { m.erase("sha256"); }, "", kChanged},
        {"no device", [](auto& m) { m.erase("device"); }, "", kChanged},
        {"other inode", [](auto& m) { m["inode"] = "1"; }, "", kChanged},
        {"other original name", [this](auto& m) { m["original"] = f.temp.path("system/other.service"); }, "", kChanged},
        {"original elsewhere", [this](auto& m) { m["original"] = f.temp.path("cache/vendor.service"); }, "", kCannot},
        {"other quarantined", [](auto& m) { m["quarantined"] = "/x"; }, "", kCannot},
        {"number for device", [](auto&) {}, R"({"device": 1})", kCannot},
        {"unreadable links", [](auto& m) { m["links"] = "nonsense"; }, "", kCannot},
        {"link outside the unit folder", [this](auto& m) { m["links"] = f.temp.path("cache/x.service") + "\t/a\n"; }, "",
         kCannot},
        {"link two folders down",
         [this](auto& m) { m["links"] = f.temp.path("system/a.wants/b.wants/x.service") + "\t/a\n"; }, "", kCannot},
    };
    for (const auto& c : cases) {
        // The good manifest is kept and written back after each case, so every case differs from
        // it by its own edit alone.
        const std::string saved = DurableRecord::read(quarantined + ".restore.json", 32768);
        editManifest(c.edit, c.raw);
        const auto result = restore(quarantined);
        EXPECT_EQ(result.status, Status::refused) << c.name;
        EXPECT_EQ(result.detail, c.detail) << c.name;
        DurableRecord::write(saved, quarantined + ".restore.json");
    }
    // Comes last because this changes the saved file itself, which the loop has no way to put
    // back. The manifest is intact here, so it is the contents that no longer match.
    std::ofstream(quarantined, std::ios::app) << "edited";
    EXPECT_EQ(restore(quarantined).detail, kChanged);
    EXPECT_EQ(access(unit.c_str(), F_OK), -1);
}

TEST_F(RestoreFixture, RefusesAManifestItDidNotWrite) {
    chown((quarantined + ".restore.json").c_str(), 65534, 65534);
    // Without root the chown above fails and the manifest keeps its owner, so there would be
    // nothing to refuse.
    if (geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    EXPECT_EQ(restore(quarantined).detail, kCannot);
}

// Everything under `folder`: each entry's relative path with "dir", "file <size>" or "link -> <target>".
std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Relative keys leave the temporary folder out of the map, so two snapshots can be
        // compared directly and a mismatch prints short names.
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        // Tested first because is_directory and file_size follow links: a link to a folder would
        // otherwise be listed as a folder, and a dangling one could not be sized.
        if (entry.is_symlink())
            entries[relative] = "link -> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[relative] = "dir";
        else
            entries[relative] = "file " + std::to_string(entry.file_size());
    }
    return entries;
}

// A quarantine through the real stop (systemd disabling the unit removes its links) and a restore leave the unit
// folder exactly as it was: links in template instance folders, links of the units "Also=" names, relative links.
TEST(QuarantineRoundTrip, RestorePutsBackExactlyWhatTheQuarantineRemoved) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // relative to the unit folder → target ("@" = unit)
    };
    const Case cases[] = {
        {"a template instance folder",
         {{"getty@tty1.service.wants/vendor.service", "@"}, {"multi-user.target.wants/vendor.service", "@"}}},
        {"an Also= unit",
         {{"multi-user.target.wants/vendor.service", "@"},
          {"sockets.target.wants/vendor.socket", "system/vendor.socket"},
          {"timers.target.wants/vendor-clean@daily.timer", "/usr/lib/systemd/system/vendor-clean@.timer"}}},
        {"an alias with a relative target", {{"vendor-alias.service", "vendor.service"}}},
    };
    for (const Case& c : cases) {
        CatalogFixture f;
        const std::string folder = f.temp.path("system");
        const std::string unit = f.file("system/vendor.service", 100);
        // Gives the socket link of the second case a real file to point to, so not every link
        // there is dangling.
        f.file("system/vendor.socket", 50);
        testing::FakeSystemd systemd;
        systemd.removeLinks = true;
        for (const auto& [relative, target] : c.links) {
            const std::string link = folder + "/" + relative;
            std::filesystem::create_directories(splitPath(link).parent);
            // Three kinds of target: "@" becomes the unit's full path, "system/vendor.socket"
            // becomes a path in the temporary tree, and the rest, such as the relative
            // "vendor.service", goes into the link unchanged.
            const std::string to = target == "@" ? unit : target.starts_with("system/") ? f.temp.path(target) : target;
            ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0) << link;
            // All links are filed under the service, those of the socket and timer included,
            // because disabling a unit also removes the links of its "Also=" units. The fake
            // reports the service as not loaded, so no triggers are asked for and this one disable
            // call has to return everything.
            systemd.links["vendor.service"].push_back(link);
        }
        const auto before = tree(folder);

        const auto quarantined = SystemJunk::quarantineLaunchJob(
            reviewed(unit), f.catalog, [](const std::string& b, const std::string& p) { DurableRecord::write(b, p); },
            [&](const std::string& path, const SystemJunk::BeforeStop& record) {
                return SystemJunk::stopJob(path, systemd, {}, record);
            },
            [] {});
        ASSERT_EQ(quarantined.status, Status::quarantined) << c.name << ": " << quarantined.detail;
        EXPECT_EQ(access(unit.c_str(), F_OK), -1) << c.name;
        // Shows that the links really were gone in between. Otherwise the comparison after the
        // restore would also hold if nothing had been removed.
        for (const auto& link : systemd.links["vendor.service"])
            EXPECT_FALSE(std::filesystem::is_symlink(link)) << c.name << ": " << link;

        const auto restored = SystemJunk::restoreLaunchJob(*quarantined.location, f.catalog, [] {});
        EXPECT_EQ(restored, (PrivilegedResult{.path = unit, .status = Status::removed, .detail = "Restored"})) << c.name;
        EXPECT_EQ(tree(folder), before) << c.name;
    }
}

} // namespace
} // namespace corvand

namespace corvand {
namespace {

// The manifest is written before anything changes, before the stop and after it. Whichever write fails, the unit is
// either untouched, or quarantined with a manifest from which a restore puts the unit folder back exactly as it was;
// a move that fails after the stop puts the links back at once. Nothing leaves the unit stopped and disabled with its
// links recorded nowhere.
TEST(QuarantineWriteFailures, NoFailedWriteStrandsTheUnit) {
    // Each target is the exact text the link must hold again, whether absolute, relative or
    // pointing to a file that need not exist. The last entry belongs to another unit and has to
    // survive every pass untouched.
    const std::vector<std::pair<std::string, std::string>> linkTable = {
        {"multi-user.target.wants/vendor.service", "@"},
        {"sockets.target.wants/vendor.socket", "/usr/lib/systemd/system/vendor.socket"},      // its trigger
        {"timers.target.wants/vendor-clean@daily.timer", "/usr/lib/systemd/system/vendor-clean@.timer"}, // Also=
        {"vendor-alias.service", "vendor.service"},                                            // Alias=
        {"multi-user.target.wants/other.service", "/usr/lib/systemd/system/other.service"},    // not its own
    };
    // Filled in by the first pass, which runs without a failure and so finds out how many writes
    // there are to fail. With two writes the passes are 0, -1, 1 and 2, and 3 ends the loop.
    int writesWithoutFailure = 0;
    // failAt: the write that fails (1 = the first; 0 = none, -1 = none, but the move fails).
    for (int failAt = 0; failAt == 0 || failAt <= writesWithoutFailure; failAt = failAt == 0 ? -1 : failAt < 0 ? 1 : failAt + 1) {
        SCOPED_TRACE("failing write " + std::to_string(failAt));
        CatalogFixture f;
        const std::string folder = f.temp.path("system");
        const std::string unit = f.file("system/vendor.service");
        // Replaces the fixture's filler with a real unit file, because stopJob reads the "Also="
        // line from it to decide which links to plan for.
        std::ofstream(unit, std::ios::trunc) << "[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=multi-user.target\n"
                                                "Alias=vendor-alias.service\nAlso=vendor-clean@.timer\n";
        testing::FakeSystemd systemd;
        // Answers in turn: the first question finds the service active, so the triggers are asked
        // for and stopped, and the check after disabling finds it inactive. The last answer then
        // repeats.
        systemd.states = {SystemdControl::UnitState::active, SystemdControl::UnitState::inactive};
        systemd.triggers = {"vendor.socket"};
        systemd.removeLinks = true;
        for (const auto& [relative, target] : linkTable) {
            const std::string link = folder + "/" + relative;
            std::filesystem::create_directories(splitPath(link).parent);
            ASSERT_EQ(symlink((target == "@" ? unit : target).c_str(), link.c_str()), 0) << link;
            // Left out of the fake's lists, so disabling does not delete it. The tree comparisons
            // then show that neither the quarantine nor the restore touches a neighbour's link.
            if (relative.find("other") != std::string::npos) continue;
            // The socket's link is removed when the trigger is disabled, the others when the
            // service is. This exercises both calls to disable, and the links of both must reach
            // the manifest.
            systemd.links[relative.find("socket") != std::string::npos ? "vendor.socket" : "vendor.service"].push_back(
                link);
        }
        const auto before = tree(folder);

        int writes = 0;
        const auto writer = [&](const std::string& bytes, const std::string& path) {
            // The failing write is counted too, and only that one fails. Later writes in the same
            // pass succeed, as on a disk that was full for a moment.
            if (++writes == failAt) throw std::system_error(ENOSPC, std::generic_category());
            DurableRecord::write(bytes, path);
        };
        const auto bootout = [&](const std::string& path, const SystemJunk::BeforeStop& record) {
            const StopRecord stopped = SystemJunk::stopJob(path, systemd, {}, record);
            // Placed after stopJob has returned, when the links are already deleted, so the
            // quarantine has to put them back itself. The job folder exists by then, because the
            // manifest was written into it before the stop.
            if (failAt < 0) // something takes the file's place in its job folder: the move fails
                for (const auto& job : std::filesystem::directory_iterator(f.catalog.quarantine))
                    std::ofstream(job.path() / "vendor.service") << "occupied";
            return stopped;
        };
        const auto quarantined = SystemJunk::quarantineLaunchJob(reviewed(unit), f.catalog, writer, bootout, [] {});
        // Only the clean pass sets the count; a failing pass may end early and would shorten the
        // loop.
        if (failAt == 0) writesWithoutFailure = writes;

        // A refusal claims that nothing was changed. That is checked on disk and in the fake's
        // call list, which may hold only questions and no "stop" or "disable".
        if (quarantined.status == Status::refused) {
            EXPECT_EQ(tree(folder), before) << quarantined.detail;
            for (const auto& call : systemd.calls)
                EXPECT_TRUE(call.starts_with("state") || call.starts_with("triggers")) << call;
            continue;
        }
        // The stop went through but the move did not, so the result is "failed". The tree must
        // match all the same, with the unit file still in place and every removed link back.
        if (failAt < 0) {
            EXPECT_EQ(quarantined.status, Status::failed);
            EXPECT_EQ(tree(folder), before);
            continue;
        }
        // A pass that gets here without a refusal must have finished the quarantine, even if a
        // write after the stop failed. The manifest from before the stop already lists the planned
        // links, and the restore below has to manage with what is there.
        ASSERT_EQ(quarantined.status, Status::quarantined) << quarantined.detail;
        EXPECT_EQ(access(unit.c_str(), F_OK), -1);
        const auto restored = SystemJunk::restoreLaunchJob(*quarantined.location, f.catalog, [] {});
        EXPECT_EQ(restored, (PrivilegedResult{.path = unit, .status = Status::removed, .detail = "Restored"}));
        EXPECT_EQ(tree(folder), before);
    }
    // Keeps the loop meaningful: with fewer than two writes, a failure both before and after the
    // stop could not have been tried.
    EXPECT_GE(writesWithoutFailure, 2);
}

} // namespace
} // namespace corvand

namespace corvand {
namespace {

// The helper's own records list what it holds: a moved file beside the manifest naming it. A job whose move never
// happened, a restored one, a manifest naming another file and a folder not of a job's form list nothing.
TEST_F(QuarantineFixture, ListsWhatItsOwnRecordsHold) {
    EXPECT_TRUE(SystemJunk::listQuarantined(f.catalog).empty()); // no quarantine folder yet
    const PrivilegedResult first = quarantine(reviewed(unit));
    ASSERT_EQ(first.status, Status::quarantined) << first.detail;
    const std::string other = f.file("system/other.service", 12);
    const PrivilegedResult second = quarantine(reviewed(other));
    ASSERT_EQ(second.status, Status::quarantined) << second.detail;
    std::vector<std::string> both{*first.location, *second.location};
    // Jobs made within the same second share the time part of their folder names and differ only
    // in the identifier, so the order of creation need not be the order of the names. The list is
    // expected sorted by path.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(SystemJunk::listQuarantined(f.catalog), both);

    // A manifest that names another file than the one beside it, and a folder of another form.
    const std::string job = std::filesystem::path(*second.location).parent_path().string();
    const std::string manifest = *second.location + ".restore.json";
    std::string text = DurableRecord::read(manifest, 32768);
    // Edits the text and not the parsed object, so everything but this one path stays as it was
    // written. The path must be found first, because replace throws on a position past the end.
    const size_t at = text.find(*second.location);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, second.location->size(), job + "/elsewhere.service");
    DurableRecord::write(text, manifest);
    // The manifest made here does name the file beside it, so agreement between the two is not
    // enough: the folder's name must have a job's form as well.
    std::filesystem::create_directories(f.catalog.quarantine + "/not-a-job");
    std::ofstream(f.catalog.quarantine + "/not-a-job/x.service") << "x";
    std::ofstream(f.catalog.quarantine + "/not-a-job/x.service.restore.json")
        << R"({"original":"/x","quarantined":")" << f.catalog.quarantine << R"(/not-a-job/x.service"})";
    EXPECT_EQ(SystemJunk::listQuarantined(f.catalog), std::vector<std::string>{*first.location});

    // Restored: no longer held.
    ASSERT_EQ(SystemJunk::restoreLaunchJob(*first.location, f.catalog, reload).status, Status::removed);
    // The second job is still on disk, but its edited manifest keeps it off the list, so restoring
    // the first leaves the list empty.
    EXPECT_TRUE(SystemJunk::listQuarantined(f.catalog).empty());
}

} // namespace
} // namespace corvand
