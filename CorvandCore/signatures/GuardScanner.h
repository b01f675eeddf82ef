#pragma once
// One signature check: compile the rules once, walk the places, scan each candidate file by an open descriptor,
// verify it did not change meanwhile, follow the programs that unit and autostart files start, and report.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/ScanControl.h"
#include "signatures/GuardReport.h"
#include "signatures/SignatureSource.h"

namespace corvand {

// Issue reasons, the exact texts of the report.
namespace GuardReason {
inline constexpr const char* kLocationUnavailable = "Location is unavailable.";
inline constexpr const char* kLinkLocation = "Symbolic-link locations are not followed.";
inline constexpr const char* kLocationUnreadable = "This location could not be read.";
inline constexpr const char* kFolderUnreadable = "This folder could not be read.";
inline constexpr const char* kInfoUnavailable = "File information is unavailable.";
inline constexpr const char* kUnreadable = "Could not read this file.";
inline constexpr const char* kThroughLink = "Reached through a symbolic link; links are not followed.";
inline constexpr const char* kTooLarge = "Larger than the 128 MB per-file limit.";
inline constexpr const char* kChanged = "File changed during the check; check it again.";
inline constexpr const char* kNotAnswering = "Its drive isn\u2019t responding, so it wasn\u2019t checked.";
inline constexpr const char* kNotFollowed = "A program a startup item runs, not checked: the check reached its limit "
                                            "of programs followed.";
} // namespace GuardReason

inline constexpr const char* kRulesDidNotCompile = "The signature rules could not be compiled. ";
inline constexpr const char* kNoPublicRules = "No public signatures were loaded.";

// Ways for tests and benchmarks to reach into a running check. Production code passes none.
struct GuardScanSeams {
    // Inside the engine's callback, once per matching rule; called on a worker thread.
    std::function<void(const std::string& path)> onMatch;
    int workers = 0; // threads that scan files; 0 chooses GuardScanner::defaultWorkers()
    int64_t memoryBudget = 0; // bytes of file copies held at once; 0 chooses GuardScanner::kMemoryBudget
    // On a worker thread, when a file's copy has been granted: the bytes all workers hold now.
    std::function<void(int64_t held)> onHold;
    // An account trusted like root to own the links and folders on the way to a launcher program (tests run as
    // whoever they are); root is always trusted. The default, 0, adds none.
    uid_t trustedOwner = 0;
};

namespace GuardScanner {

inline constexpr int64_t kMaximumFileBytes = 134'217'728; // 128 MiB: larger files are not scanned
inline constexpr int kMaximumFollowUps = 64;              // launcher programs followed per check
inline constexpr int kMaximumWorkers = 8;
// The bytes of file copies all workers hold at once: two of the largest files. A file waits until its copy fits.
inline constexpr int64_t kMemoryBudget = 2 * kMaximumFileBytes;

// min(hardware threads, kMaximumWorkers), at least 1.
int defaultWorkers();

// Runs one check; blocking, never changes a file. Files are opened one component at a time without following links
// and scanned from an in-memory copy; a file whose identity differs after its scan is reported as changed and not
// counted. At most `maximumCandidates` candidates are scanned: the next one sets `limited` and ends the check.
// A regular file ending ".service" inside a "systemd" folder names its program with ExecStart=, one ending ".desktop"
// inside an "autostart" folder with Exec=; an absolute program that is a regular file (never a folder) is queued as a
// location of every file, at most kMaximumFollowUps per check and never past the report's location limit. A program
// that is a link is queued as the regular file its links lead to when every link and every folder on the way belongs
// to root; otherwise the link is an issue (GuardReason::kLinkLocation) and the check is not complete.
// Files are opened, scanned and verified on worker threads (each holds at most one file's copy at a time, and all of
// them together at most kMemoryBudget bytes of copies) while this
// thread walks the places and takes the results in listing order, so the report, its issues and the progress calls
// are the same whatever the number of workers.
// A place, folder or file on a mount that does not answer, or stops answering during the check, is never waited for
// past the map of mounts' limit of silence: the mount is passed over with one issue (GuardReason::kNotAnswering, its
// mount point as the path; a place given on such a mount is named itself), what it held is counted as skipped, and
// the check goes on.
// `progress` is called on this thread, at most every 0.12 s and once at the end with an empty path.
// Throws StorageError::invalid: kRulesDidNotCompile + the engine's message, kNoPublicRules, or kGuardReportInvalid
// for more than GuardReport::kMaximumLocations locations.
GuardReport check(const SignatureSource& source, const std::vector<GuardLocation>& locations,
                  const ScanControl& control, int64_t maximumCandidates,
                  const std::function<void(const GuardProgress&)>& progress, const GuardScanSeams& seams = {});

// The programs a unit file starts (the first word of every ExecStart= line, quotes removed, without the unit's "-@+!:"
// prefixes; at most kMaximumLauncherPrograms) or an autostart entry starts (the first word of its first Exec= line),
// in file order, each once; empty words are left out. Outside input: never throws.
enum class LauncherKind { unit, autostart };
inline constexpr size_t kMaximumLauncherPrograms = 16;
std::vector<std::string> launcherPrograms(std::string_view text, LauncherKind kind);

} // namespace GuardScanner

} // namespace corvand
