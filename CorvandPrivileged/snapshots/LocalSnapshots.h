#pragma once
// Listing and deleting local snapshots (snapper on btrfs) by the date names the application shows.
//
// A snapshot's name is its creation time in UTC as "yyyy-MM-dd-HHmmss". The helper lists snapper's snapshots once per
// call, resolves each name to the snapshot numbers of that time and deletes them with one snapper run per name.
// No snapper, or no snapper configuration, means no snapshots. snapper's default configuration lets only root list
// snapshots, so the helper also answers the listing itself, as names.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/ChildProcess.h"
#include "protocol/WireRecords.h"

namespace corvand {

// One snapshot as snapper lists it.
struct SnapperSnapshot {
    int64_t number = 0;
    std::string name; // "yyyy-MM-dd-HHmmss"
};

// Runs snapper; the helper passes runChild. Tests pass scripts or fakes.
using ChildRunner = std::function<ChildOutcome(const std::vector<std::string>&, const ChildOptions&)>;

struct SnapperTool {
    std::string program = "/usr/bin/snapper";
    std::chrono::milliseconds listLimit{10'000};
    std::chrono::milliseconds deleteLimit{30'000};
    ChildRunner run = runChild;
};

// True for exactly four ASCII digits, "-", two, "-", two, "-", six (no trailing newline, no other digits).
bool isSnapshotName(std::string_view name);

// The snapshots of `snapper --utc --iso --csvout list --columns number,date` output: lines "<number>,<yyyy-mm-dd
// hh:mm:ss>"; the header, snapshot 0 (the live system) and every malformed line are left out. Pure; the output is
// another program's and read as untrusted.
std::vector<SnapperSnapshot> parseSnapperList(std::string_view output);

// The helper's answer to a listing: a JSON array of the names, each once, in snapper's order. The reader takes exactly
// that: an array of at most kMaximumListedNames strings, every one a snapshot name (a name repeated is kept once);
// anything else is nothing. Pure; the reader sees bytes from the bus.
inline constexpr size_t kMaximumListedNames = 10'000;
std::string encodeSnapshotNames(const std::vector<std::string>& names);
std::optional<std::vector<std::string>> decodeSnapshotNames(std::string_view bytes);

namespace SystemJunk {

// The names of snapper's listing (run as the helper runs it, within the tool's list limit), each once, in order, at
// most kMaximumListedNames; none when snapper cannot be run, fails or does not answer in time.
std::vector<std::string> listLocalSnapshots(const SnapperTool& tool = {});

// One result per name for the first 500 names, in order, with the name as path, bytes 0, no location:
//   refused  "Not a snapshot date." (nothing run), "There is no local snapshot of this date." (none listed);
//   removed  snapper deleted every snapshot of that date;
//   failed   "snapper exited with N", "snapper did not finish in time.", the start error, or a listing that did not
//            finish in time ("snapper did not answer in time.").
std::vector<PrivilegedResult> deleteLocalSnapshots(const std::vector<std::string>& names, const SnapperTool& tool = {});

} // namespace SystemJunk
} // namespace corvand
