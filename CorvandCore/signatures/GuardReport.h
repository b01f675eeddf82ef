#pragma once
// The records of a signature check: the places to check, the report of one check with its matches and problems, the
// progress sent while it runs, and the saved "guard-last-check.json".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/PlaceTable.h"

#include "common/FileStamp.h"

namespace corvand {

inline constexpr const char* kGuardReportFile = "guard-last-check.json";
inline constexpr const char* kGuardReportInvalid = "The saved protection report is invalid. Run a new check.";

// One place to check: a folder or a single file.
struct GuardLocation {
    std::string path;             // absolute
    bool executablesOnly = false; // only ELF files, "#!" scripts and files with an execute bit are scanned there

    // The standard places of the table, in order: "/opt" and ~/Applications (executables only); the all-users
    // autostart folders (each config folder's "autostart", "/etc/xdg/autostart" by default), "/etc/systemd/system",
    // the "autostart" and "systemd/user" of every config home the session reads (PlaceTable::configHomes) and the
    // download folder (every file).
    static std::vector<GuardLocation> standard(const PlaceTable& places, const std::string& downloads);

    bool operator==(const GuardLocation&) const = default;
};

// One file that matched at least one rule.
struct GuardMatch {
    std::string path;                    // standardised absolute path
    std::vector<std::string> signatures; // matching rule identifiers, ascending, one per rule
    FileStamp stamp;                     // from the open descriptor before the scan
    int64_t bytes = 0;                   // the size at that moment
    bool operator==(const GuardMatch&) const = default;
};

// One problem met during a check.
struct GuardIssue {
    std::string path;   // the location, folder or file concerned
    std::string reason; // one of the scanner's fixed texts
    bool operator==(const GuardIssue&) const = default;
};

// The result of one check.
struct GuardReport {
    // Limits of a valid report, kept by the scanner and checked by validated().
    static constexpr int64_t kMaximumRuleCount = 100'000;
    static constexpr int64_t kMaximumChecked = 50'000;
    static constexpr int64_t kMaximumCounter = 10'000'000;  // skipped, excluded
    static constexpr size_t kMaximumLocations = 128;
    static constexpr size_t kMaximumMatches = 50'000;
    static constexpr size_t kMaximumIssues = 100;
    static constexpr size_t kMaximumSignatures = 10'000;
    static constexpr size_t kMaximumTextBytes = 1'024;      // version and each signature
    static constexpr size_t kMaximumReasonBytes = 4'096;

    double date = 0;        // when the check ended, seconds since 1970
    std::string version;    // the rules' version
    int64_t ruleCount = 0;  // public rules compiled
    int64_t checked = 0;    // files scanned to the end with an unchanged identity
    int64_t skipped = 0;    // problems met, including those beyond the kept issues
    int64_t excluded = 0;   // left out by rule: non-regular items, non-executables in executables-only places, links
    bool cancelled = false; // the user stopped the check
    bool limited = false;   // the candidate limit was reached and the check stopped
    std::vector<std::string> locations; // places actually walked, in order, followed launcher programs included
    std::vector<GuardMatch> matches;    // in the order found
    std::vector<GuardIssue> issues;     // the first kMaximumIssues problems

    // Full coverage: something was checked, nothing stopped it and nothing was skipped.
    bool complete() const noexcept { return checked >= 1 && !cancelled && !limited && skipped == 0; }

    // The report unchanged when every limit holds (finite date; version ≤ 1,024 bytes; counters in range; at most 128
    // locations, 50,000 matches, 100 issues; every path a valid absolute path; match bytes ≥ 0, ≤ 10,000 signatures
    // of ≤ 1,024 bytes each; reasons ≤ 4,096 bytes). Throws StorageError::invalid(kGuardReportInvalid) otherwise.
    const GuardReport& validated() const;

    // The compact JSON of "guard-last-check.json": keys "date" (seconds since 2001-01-01 UTC), "version",
    // "ruleCount", "checked", "skipped", "excluded", "cancelled", "limited", "locations", "matches" (objects "path",
    // "signatures", "stamp", "bytes") and "issues" (objects "path", "reason"). Texts that are not UTF-8 are written
    // with U+FFFD. The report is first fitted to validated()'s limits, so what is written is always read back.
    std::string toJson() const;

    // Reads that JSON: every key required, unknown keys ignored, wrong types refused; then validated(). Nothing for
    // anything else. Outside input: never throws.
    static std::optional<GuardReport> fromJson(std::string_view text);

    // The same report cut to validated()'s limits: counters clamped, lists shortened, entries whose path (as written)
    // is not a valid absolute path left out, overlong texts shortened at a character boundary.
    GuardReport fitted() const;

    bool operator==(const GuardReport&) const = default;
};

// One progress report while a check runs.
struct GuardProgress {
    int64_t checked = 0;
    int64_t matches = 0;
    std::string path; // the file just checked; "" in the final report
};

// "guard-last-check.json" in `supportFolder`: the saved report, or nothing when it is missing, over 8 MiB, malformed
// or invalid (no message).
std::optional<GuardReport> readLastGuardReport(const std::string& supportFolder);

// Replaces "guard-last-check.json" in `supportFolder` (created with its missing parents) atomically with mode 0600.
// Throws std::system_error on failure.
void writeLastGuardReport(const GuardReport& report, const std::string& supportFolder);

} // namespace corvand
