/*
 * Moves a unit file into a job folder of its own and back, with a JSON manifest beside it as the
 * sole link between the two operations. A quarantine holds the first stat of the file as its
 * reference and compares the file with it again before and after the stop. The order is fixed:
 * manifest, stop, move, reload, so that what is on disk can describe a restore at whatever point
 * the work ends. A restore and the listing start from the manifest and check it against the file
 * it names. Helpers throw, and the public operations turn exceptions into a result or a shorter
 * list.
 */
#include "quarantine/LaunchJobQuarantine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>

#include "protocol/WireJson.h"
#include "records/Descriptor.h"
#include "records/DurableRecord.h"
#include "records/Uuid.h"

namespace corvand::SystemJunk {

namespace {

using Status = PrivilegedResult::Status;

constexpr int64_t kUnitFileLimit = 1'048'576;
// Limits both the reads of a manifest and what recordStop may write, so the two must stay the same
// number. A larger manifest could be written but not read back by a restore.
constexpr int64_t kManifestLimit = 32'768;
constexpr const char* kManifestSuffix = ".restore.json";

[[noreturn]] void fail(int error) {
    // An error of zero or less becomes EIO, so the exception never carries a code that means
    // success.
    throw std::system_error(error > 0 ? error : EIO, std::generic_category());
}

void flush(int fd) {
    // An interrupted fsync is tried again. The functions here call this on directories, because a
    // new, moved or removed name is durable only once its directory has been synced.
    while (fsync(fd) != 0)
        if (errno != EINTR) fail(errno);
}

// Near 1.77e9 seconds neighbouring doubles lie about 2.4e-7 apart, so the nanoseconds are rounded.
// The request check compares these doubles with ==, so a time matches when it rounds to the same
// double.
double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

bool sameFile(const struct stat& a, const struct stat& b) {
    // Compares whole nanoseconds, unlike the check against the request, so a change too small for
    // a double still shows. The change time also reveals an edit after which the modification time
    // was set back.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// "2026-12-15T08-12-52Z": the ISO 8601 UTC time with "-" for ":", so it can be part of a file name.
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // The text has 20 characters plus the NUL, well inside the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return text;
}

// True for "<yyyy-MM-ddTHH-mm-ssZ>-<UUID>" as quarantineLaunchJob names a job folder.
bool isJobFolderName(std::string_view name) {
    // In the shape, d stands for a digit, h for a digit or an upper-case A to F, and other
    // characters for themselves. This checks form, not meaning: month 99 passes and a lower-case
    // UUID does not. No slash or dot can pass, so an accepted name is a single path component.
    constexpr std::string_view shape = "dddd-dd-ddTdd-dd-ddZ-hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh";
    if (name.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        const bool ok = shape[i] == 'd' ? digit : shape[i] == 'h' ? digit || (c >= 'A' && c <= 'F') : c == shape[i];
        if (!ok) return false;
    }
    return true;
}

bool isCanonicalFolder(const std::string& folder) {
    // realpath resolves links, "..", doubled and trailing slashes, so equality means the folder
    // was already written in its final form. A missing folder gives null and counts as not
    // canonical. The buffer comes from malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
    return resolved && folder == resolved.get();
}

const LaunchFolder* launchFolderOf(const SystemCatalog& catalog, const std::string& parent) {
    // The match is on the exact string, and an empty catalog path is skipped so that an empty
    // parent cannot match it. The pointer returned points into the catalog and lives as long as it
    // does.
    for (const auto& folder : catalog.launchFolders)
        if (!folder.path.empty() && folder.path == parent) return &folder;
    return nullptr;
}

PrivilegedResult result(std::string path, Status status, std::string detail, int64_t bytes = 0,
                        std::optional<std::string> location = std::nullopt) {
    return {.path = std::move(path), .status = status, .detail = std::move(detail), .bytes = bytes,
            .location = std::move(location)};
}

} // namespace

std::string digest(std::string_view bytes) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_sha256(), nullptr) != 1) fail(EIO);
    std::string text;
    // Room for two digits and the NUL. The leading zero is kept, so byte 0x0a becomes "0a" and the
    // text has a fixed length.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", hash[i]);
        text += pair;
    }
    return text;
}

// The caller owns the descriptor returned. The checks use the open descriptor and not the path, so
// the folder that was checked is the one handed back, even if the path is replaced meanwhile.
int secureDirectory(const std::string& path) {
    const int fd = corvand_open_nofollow(path.c_str(), O_DIRECTORY);
    if (fd < 0) fail(ELOOP);
    struct stat st {};
    // Mode 0755 passes and 0775 does not. A failed fstat is reported as EPERM too.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        fail(EPERM);
    }
    return fd;
}

namespace {

// The folder at `path`, created with `mode` when missing; missing ancestors are created readable by everyone (0755),
// as folders such as /var/lib/Vellumin hold more than the private folder itself.
int createDirectory(const std::string& path, mode_t mode) {
    struct stat st {};
    // An existing folder is checked but its mode is left alone. lstat also finds a dangling link,
    // which then fails in secureDirectory instead of being taken for a missing folder.
    if (lstat(path.c_str(), &st) == 0) return secureDirectory(path);
    // Only a missing absolute path may be created. A different lstat error, such as a denied
    // search, must not lead to mkdir.
    if (errno != ENOENT || path == "/" || path.empty() || path.front() != '/') fail(EPERM);
    const PathParts parts = splitPath(path);
    // These names would address the parent or its parent instead of a new folder.
    if (parts.name.empty() || parts.name == "." || parts.name == "..") fail(EPERM);
    bool created = false;
    {
        // The recursion goes up to the first ancestor that exists and creates downwards from
        // there. With /a present, /a/b/c makes b with 0755 and then c with the mode asked for. The
        // ancestors it opens must pass secureDirectory, or nothing is created below them.
        Descriptor parent(createDirectory(parts.parent, 0755));
        if (mkdirat(parent.fd, parts.name.c_str(), mode) == 0)
            created = true;
        else if (errno != EEXIST)
            fail(errno);
        // Makes the new entry durable before anything is stored in the folder.
        flush(parent.fd);
    }
    const int fd = secureDirectory(path);
    if (created && fchmod(fd, mode) != 0) { // the mode exactly, whatever the process's umask
        const int error = errno;
        close(fd);
        fail(error);
    }
    return fd;
}

} // namespace

int createPrivateDirectory(const std::string& path) { return createDirectory(path, 0700); }

namespace {

// True when `link` lies in `folder` or in one folder directly inside it (such as "multi-user.target.wants" or
// "getty@tty1.service.wants"), under a unit link name: the only places a quarantine removes links from.
bool isLinkPlace(const std::string& link, const std::string& folder) {
    // With /etc/systemd/system as the folder, both /etc/systemd/system/a.service and
    // /etc/systemd/system/b.target.wants/a.service have a fitting parent. One level deeper does
    // not. The names themselves must pass isUnitLinkName as well.
    const PathParts parts = splitPath(link);
    if (!isUnitLinkName(parts.name)) return false;
    if (parts.parent == folder) return true;
    const PathParts sub = splitPath(parts.parent);
    return sub.parent == folder && isUnitLinkName(sub.name);
}

// Recreates one removed link in `folder` (the unit's launch folder, open as `folderFd`). An existing link to the same
// target counts as recreated; anything else already there is left alone and reported.
void recreateLink(int folderFd, const std::string& folder, const UnitLink& link) {
    const PathParts parts = splitPath(link.link);
    // Declared outside the block because the subfolder's descriptor is still used through `at`
    // below.
    std::unique_ptr<Descriptor> sub;
    int at = folderFd;
    if (parts.parent != folder) {
        const std::string subName = splitPath(parts.parent).name;
        // The subfolder may be gone, for instance if it was removed once empty, or may still hold
        // other links; both are fine.
        if (mkdirat(folderFd, subName.c_str(), 0755) != 0 && errno != EEXIST) fail(errno);
        // Opened relative to the launch folder and without following a link, so a link under this
        // name cannot lead the new entry elsewhere.
        const int fd = openat(folderFd, subName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fail(errno);
        sub = std::make_unique<Descriptor>(fd);
        struct stat st {};
        // The same rule as secureDirectory, repeated because the folder was opened by name within
        // folderFd and not by its path.
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) fail(EPERM);
        at = fd;
    }
    if (symlinkat(link.target.c_str(), at, parts.name.c_str()) == 0) return flush(at);
    if (errno != EEXIST) fail(errno);
    // readlinkat adds no NUL and returns the length, so the comparison uses that length. At most
    // 4096 bytes are read.
    char existing[4097];
    const ssize_t length = readlinkat(at, parts.name.c_str(), existing, sizeof existing - 1);
    // A negative length, as for a regular file under this name, is tested first so that it is
    // never cast to a size. It is reported as EEXIST: the name is taken by something else.
    if (length < 0 || std::string_view(existing, static_cast<size_t>(length)) != link.target) fail(EEXIST);
}

// Recreates the links in `folder` (a launch folder) as recreateLink does; those elsewhere are left. A problem is noted
// and the next link is tried. The problems, "; "-separated.
std::string putBackLinks(const std::string& folder, const std::vector<UnitLink>& links) {
    std::string problems;
    const auto note = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    try {
        Descriptor target(secureDirectory(folder));
        for (const auto& link : links) {
            if (!isLinkPlace(link.link, folder)) continue;
            // Caught per link, so one failure leaves the remaining links their turn.
            try {
                recreateLink(target.fd, folder, link);
            } catch (const std::exception& error) {
                note("the link " + link.link + " could not be recreated (" + describeError(error) + ")");
            }
        }
    } catch (const std::exception& error) {
        // Without links there was nothing to recreate, so an unusable folder is no problem worth
        // reporting.
        if (!links.empty()) note("its links could not be recreated (" + describeError(error) + ")");
    }
    return problems;
}

} // namespace


PrivilegedResult quarantineLaunchJob(const PrivilegedRequest& request, const SystemCatalog& catalog,
                                     const ManifestWriter& writeManifest, const Bootout& bootout, const Reload& reload) {
    const std::string& path = request.path;
    // Tested before the file system is touched, so a path outside the catalog learns nothing about
    // the file there.
    if (!catalog.isRemovableLaunchJob(path)) return result(path, Status::refused, "Not a removable startup item.");
    struct stat s1 {};
    // lstat looks at the name itself, so a link put in place of the file has a different inode and
    // fails. The size and both times are optional in the request, and a missing one counts as a
    // mismatch, not as a match.
    if (lstat(path.c_str(), &s1) != 0 || static_cast<uint64_t>(s1.st_dev) != request.device ||
        static_cast<uint64_t>(s1.st_ino) != request.inode || !request.size || *request.size != s1.st_size ||
        !request.modified || *request.modified != seconds(s1.st_mtim) || !request.changed ||
        *request.changed != seconds(s1.st_ctim))
        return result(path, Status::refused, "It changed after it was reviewed.");

    const PathParts parts = splitPath(path);
    const std::string stamp = timeStamp();
    std::string jobName, job, destination;
    try {
        // One stamp serves both the folder name and the manifest's date, so the two cannot differ
        // by a second.
        jobName = stamp + "-" + newUuid();
        job = catalog.quarantine + "/" + jobName;
        destination = job + "/" + parts.name;
    } catch (const std::exception& error) {
        return result(path, Status::refused, "Quarantine did not start; nothing was changed. " + describeError(error));
    }

    // Everything up to the stop leaves the service and its file as they were: a failure there is a refusal.
    std::unique_ptr<Descriptor> parent, jobFolder;
    // Kept outside the try block because recordStop builds the later versions from it. The two
    // descriptors above stay open for the same reason: the move after the stop uses them.
    wirejson::StringObject manifest;
    try {
        // Read before any folder is made, so a file that is unreadable or over the limit leaves no
        // empty job folder behind.
        const std::string contents = DurableRecord::read(path, kUnitFileLimit);
        Descriptor quarantine(createPrivateDirectory(catalog.quarantine));
        // EEXIST is a failure here, unlike in createDirectory: a job folder must be new, so that
        // two jobs never share one.
        if (mkdirat(quarantine.fd, jobName.c_str(), 0700) != 0) fail(errno);
        flush(quarantine.fd);
        parent = std::make_unique<Descriptor>(secureDirectory(parts.parent));
        jobFolder = std::make_unique<Descriptor>(secureDirectory(job));
        manifest = {
            {"original", path},
            {"quarantined", destination},
            {"date", stamp},
            {"device", std::to_string(static_cast<uint64_t>(s1.st_dev))},
            {"inode", std::to_string(static_cast<uint64_t>(s1.st_ino))},
            {"sha256", digest(contents)},
        };
        writeManifest(wirejson::prettyObject(manifest), destination + kManifestSuffix);
        struct stat again {};
        // The contents were read after the first lstat. An unchanged second one ties the digest to
        // the file that s1 describes; otherwise the manifest could pair one version's inode with
        // another's bytes.
        if (lstat(path.c_str(), &again) != 0 || !sameFile(s1, again)) fail(ESTALE);
    } catch (const std::exception& error) {
        return result(path, Status::refused, "Quarantine did not start; nothing was changed. " + describeError(error));
    }

    // The manifest with what a stop changes (or may change) in it; throws when a restore could not read it back.
    const auto recordStop = [&](const StopRecord& stop) {
        std::string triggers;
        for (const auto& trigger : stop.triggers) triggers += (triggers.empty() ? "" : " ") + trigger;
        // Starts from the base manifest on each call, so the record made after the stop replaces
        // the plan instead of adding to it.
        wirejson::StringObject withStop = manifest;
        withStop["triggers"] = triggers;
        withStop["links"] = formatUnitLinks(stop.links);
        const std::string complete = wirejson::prettyObject(withStop);
        // Checked before the write, so an oversized record leaves the previous manifest in place.
        if (complete.size() > static_cast<size_t>(kManifestLimit)) fail(EFBIG);
        writeManifest(complete, destination + kManifestSuffix);
    };
    bool planRecorded = false; // the manifest names every link the stop may remove
    try {
        // The callback runs inside bootout. If recordStop throws, planRecorded stays false and the
        // exception goes back through bootout, which has changed nothing at that point if it keeps
        // to its contract.
        const StopRecord stopped = bootout(path, [&](const StopRecord& planned) {
            recordStop(planned);
            planRecorded = true;
        });
        struct stat after {};
        // Stopping a service takes time, and the service could have rewritten its own unit file
        // meanwhile. The file is then left where it is.
        if (lstat(path.c_str(), &after) != 0 || !sameFile(s1, after))
            return result(path, Status::failed,
                          "The job may have stopped, but its file changed before quarantine. Review it before retrying.",
                          0, destination);
        // What the stop really changed replaces the plan before the file moves; when that write fails, the plan
        // already on disk names all of it (and perhaps links that are still there, which a restore leaves alone).
        try {
            recordStop(stopped);
        } catch (const std::exception&) {
            // Without a recorded plan the manifest on disk names no links, so moving the file
            // would lose them. The exception goes to the handlers below and the file stays.
            if (!planRecorded) throw;
        }
        // Both names are resolved within the held descriptors, so renaming a folder on the path
        // meanwhile cannot redirect the move. RENAME_NOREPLACE makes an existing target an error
        // instead of overwriting it.
        if (renameat2(parent->fd, parts.name.c_str(), jobFolder->fd, parts.name.c_str(), RENAME_NOREPLACE) != 0) {
            // Saved first, since the calls in putBackLinks overwrite errno.
            const int error = errno;
            putBackLinks(parts.parent, stopped.links); // the file stays where it is: so do its links
            fail(error);
        }
        // The move changed two directories, so both are synced: one lost the name and the other
        // gained it.
        flush(parent->fd);
        flush(jobFolder->fd);
    } catch (const LaunchJobStopError& error) {
        // The stop's own error can tell whether anything was touched, which makes the result a
        // refusal. The handler below has no such knowledge and has to assume that the job may have
        // stopped.
        if (error.changedNothing())
            return result(path, Status::refused, "Quarantine did not start; nothing was changed. " + describeError(error));
        return result(path, Status::failed,
                      "Quarantine did not complete; the job may already have stopped. " + describeError(error), 0,
                      destination);
    } catch (const std::exception& error) {
        return result(path, Status::failed,
                      "Quarantine did not complete; the job may already have stopped. " + describeError(error), 0,
                      destination);
    }
    // Without a reload systemd keeps the unit's cached definition and could still start it from there.
    std::string detail;
    // The file has already moved, so a failed reload changes the detail and not the status.
    try {
        reload();
    } catch (const std::exception& error) {
        detail = "systemd could not reload its units: " + describeError(error);
    }
    return result(path, Status::quarantined, detail, s1.st_size, destination);
}

std::vector<std::string> listQuarantined(const SystemCatalog& catalog) {
    std::vector<std::string> found;
    if (catalog.quarantine.empty()) return found;
    try {
        const Descriptor quarantine(secureDirectory(catalog.quarantine));
        std::vector<std::string> jobs;
        {
            // closedir also closes the descriptor given to fdopendir. Listing through a duplicate
            // leaves the checked one to its owner.
            const int listing = dup(quarantine.fd);
            if (listing < 0) return found;
            const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listing), &closedir);
            if (!dir) {
                // fdopendir takes over the descriptor only on success, so after a failure the
                // duplicate is closed here.
                close(listing);
                return found;
            }
            while (const dirent* entry = readdir(dir.get()))
                if (isJobFolderName(entry->d_name)) jobs.emplace_back(entry->d_name);
        }
        // readdir gives no useful order. The names begin with the time stamp, largest unit first,
        // so sorting by text puts the oldest job first; within one second the UUID decides.
        std::sort(jobs.begin(), jobs.end());
        for (const std::string& job : jobs) {
            const std::string folder = catalog.quarantine + "/" + job;
            std::vector<std::string> names;
            try {
                const Descriptor held(secureDirectory(folder));
                const int listing = dup(held.fd);
                if (listing < 0) continue;
                const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listing), &closedir);
                if (!dir) {
                    close(listing);
                    continue;
                }
                const std::string_view suffix = kManifestSuffix;
                while (const dirent* entry = readdir(dir.get())) {
                    const std::string_view name = entry->d_name;
                    // The strict comparison skips a file named just ".restore.json", which would
                    // leave an empty name. From "a.service.restore.json" the name "a.service" is
                    // kept.
                    if (name.size() > suffix.size() && name.ends_with(suffix))
                        names.emplace_back(name.substr(0, name.size() - suffix.size()));
                }
            } catch (const std::exception&) {
                continue; // not the helper's own folder: nothing of it is listed
            }
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                const std::string path = folder + "/" + name;
                struct stat file {}, record {};
                if (lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue; // never moved, or restored
                const std::string manifestPath = path + kManifestSuffix;
                if (lstat(manifestPath.c_str(), &record) != 0 || !S_ISREG(record.st_mode)) continue;
                std::optional<wirejson::StringObject> manifest;
                try {
                    manifest = wirejson::parseStringObject(DurableRecord::read(manifestPath, kManifestLimit));
                } catch (const std::exception&) {
                    continue;
                }
                if (!manifest) continue;
                const auto quarantined = manifest->find("quarantined");
                // A manifest copied from another job, or one whose folder was renamed, names a
                // different path and is passed over, as a restore would refuse it.
                if (quarantined == manifest->end() || quarantined->second != path || !manifest->contains("original"))
                    continue;
                found.push_back(path);
                // Stops at the most the reader accepts, since one path more would make it refuse
                // the whole list. Because of the sorting, the oldest jobs are the ones kept.
                if (found.size() == kMaximumQuarantinedPaths) return found;
            }
        }
    } catch (const std::exception&) {
    }
    // Also reached after an exception, with the paths found up to then.
    return found;
}

PrivilegedResult restoreLaunchJob(const std::string& path, const SystemCatalog& catalog, const Reload& reload) {
    const auto refuse = [&](const char* detail) { return result(path, Status::refused, detail); };
    constexpr const char* kCannot = "This item can’t be restored.";
    constexpr const char* kOccupied = "The source changed or the original path is occupied.";
    constexpr const char* kChanged =
        "The quarantined file changed, or its legacy recovery record needs manual review. The saved file was preserved.";

    // Exactly Q/<job folder>/<name>, with Q and the job folder private to the helper.
    const std::string prefix = catalog.quarantine + "/";
    // The prefix ends in a slash, so a sibling folder whose name merely starts like Q does not
    // match. Two dots in a row are refused anywhere, even inside a file name.
    if (catalog.quarantine.empty() || path.compare(0, prefix.size(), prefix) != 0 ||
        path.find("..") != std::string::npos)
        return refuse(kCannot);
    const PathParts parts = splitPath(path);
    const PathParts jobParts = splitPath(parts.parent);
    // Comparing the grandparent with Q fixes the depth at two levels: Q/name and Q/job/sub/name
    // both fail here.
    if (jobParts.parent != catalog.quarantine || !isJobFolderName(jobParts.name) || parts.name.empty() ||
        !isCanonicalFolder(parts.parent))
        return refuse(kCannot);
    try {
        // Opened for the checks alone; the move opens the job folder again.
        Descriptor quarantine(secureDirectory(catalog.quarantine));
        Descriptor job(secureDirectory(parts.parent));
    } catch (const std::exception&) {
        return refuse(kCannot);
    }
    struct stat quarantined {}, manifestStat {};
    const std::string manifestPath = path + kManifestSuffix;
    if (lstat(path.c_str(), &quarantined) != 0 || !S_ISREG(quarantined.st_mode)) return refuse(kCannot);
    if (lstat(manifestPath.c_str(), &manifestStat) != 0 || !S_ISREG(manifestStat.st_mode)) return refuse(kCannot);
    std::optional<wirejson::StringObject> manifest;
    try {
        manifest = wirejson::parseStringObject(DurableRecord::read(manifestPath, kManifestLimit));
    } catch (const std::exception&) {
        return refuse(kCannot);
    }
    if (!manifest) return refuse(kCannot);
    // A null pointer means that the key is missing. The pointers refer into the manifest, which
    // must not be changed while they are in use.
    const auto field = [&](const char* key) -> const std::string* {
        const auto found = manifest->find(key);
        return found == manifest->end() ? nullptr : &found->second;
    };
    const std::string* original = field("original");
    const std::string* recorded = field("quarantined");
    if (!original || !recorded || *recorded != path) return refuse(kCannot);
    const PathParts originalParts = splitPath(*original);
    // The manifest cannot choose a free destination: its folder must be one of the catalog's
    // launch folders, spelled in the same way.
    const LaunchFolder* folder = launchFolderOf(catalog, originalParts.parent);
    if (!folder || !isCanonicalFolder(originalParts.parent)) return refuse(kCannot);
    struct stat occupant {};
    if (stat(original->c_str(), &occupant) == 0) return refuse(kCannot);

    if (lstat(path.c_str(), &quarantined) != 0) return refuse(kOccupied);
    // stat above follows links and reports a dangling one as missing, while lstat finds the link
    // itself. An error other than ENOENT leaves the state of the place unknown and counts as
    // occupied.
    if (lstat(original->c_str(), &occupant) == 0 || errno != ENOENT) return refuse(kOccupied);

    const std::string* device = field("device");
    const std::string* inode = field("inode");
    // The rename into quarantine kept the device and inode, so a copy put in its place has a
    // different inode and fails. Times are not compared, because a rename can update the change
    // time.
    if (!device || *device != std::to_string(static_cast<uint64_t>(quarantined.st_dev)) || !inode ||
        *inode != std::to_string(static_cast<uint64_t>(quarantined.st_ino)))
        return refuse(kChanged);
    std::string contents;
    try {
        contents = DurableRecord::read(path, kUnitFileLimit);
    } catch (const std::exception&) {
        return refuse(kChanged);
    }
    const std::string* sha = field("sha256");
    if (!sha || *sha != digest(contents)) return refuse(kChanged);
    const std::string& name = originalParts.name;
    const std::string& extension = folder->extension;
    // The name must be the one it had before and longer than the extension: ".service" alone is
    // refused. compare returns zero for a matching ending, so a nonzero value refuses.
    if (original->size() >= 4096 || original->find('\0') != std::string::npos || name != parts.name ||
        name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension) ||
        name.front() == '.')
        return refuse(kChanged);
    std::vector<UnitLink> links;
    // One link outside the permitted places refuses the restore before anything moves, whereas
    // putBackLinks by itself would pass over such a link.
    if (const std::string* linkText = field("links")) {
        auto parsed = parseUnitLinks(*linkText);
        if (!parsed) return refuse(kCannot);
        for (const auto& link : *parsed)
            if (!isLinkPlace(link.link, folder->path)) return refuse(kCannot);
        links = std::move(*parsed);
    }

    try {
        Descriptor job(secureDirectory(parts.parent));
        Descriptor target(secureDirectory(originalParts.parent));
        // The target was free when checked above, but a file may have appeared since.
        // RENAME_NOREPLACE turns that into an error, and the quarantined file stays where it is.
        if (renameat2(job.fd, parts.name.c_str(), target.fd, name.c_str(), RENAME_NOREPLACE) != 0) fail(errno);
        flush(job.fd);
        flush(target.fd);
        // Removed last, once the move is durable, so an interruption before this never leaves a
        // quarantined file without its manifest. The result is ignored because a leftover manifest
        // without its file is not listed and cannot be restored.
        unlinkat(job.fd, (parts.name + kManifestSuffix).c_str(), 0);
    } catch (const std::exception& error) {
        return result(path, Status::failed, describeError(error));
    }

    // The file is back; now its enabled state, then systemd's view of it. A failure here does not undo the move.
    std::string problems = putBackLinks(originalParts.parent, links);
    const auto note = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    try {
        // Called after the links are back, so that systemd reads the unit file and its enablement
        // together.
        reload();
    } catch (const std::exception& error) {
        note("systemd could not reload its units (" + describeError(error) + ")");
    }
    // The path in the result is the original one, not the path that was asked for.
    return result(*original, Status::removed, problems.empty() ? "Restored" : "Restored, but " + problems + ".");
}

} // namespace corvand::SystemJunk
