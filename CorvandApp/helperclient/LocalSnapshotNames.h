#pragma once
// The local snapshots the application shows, named as the helper deletes them: snapper's snapshots of the root
// configuration, listed by their creation time in UTC as "yyyy-MM-dd-HHmmss".
//
// Several snapper snapshots made in the same second share one name (the helper deletes all of them for it), so the
// list holds each name once, in snapper's order. No snapper, no configuration, or a listing snapper refuses to give
// this user means no snapshots.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snapshots/LocalSnapshots.h"

namespace vellumin {

// The names in `snapper --utc --iso --csvout list --columns number,date` output, each once, in order.
std::vector<std::string> localSnapshotNames(std::string_view snapperOutput);

// Runs snapper (the user's own listing, limited in time) and returns localSnapshotNames of its output; empty when it
// cannot be run or fails.
std::vector<std::string> listLocalSnapshots(const corvand::SnapperTool& tool = {});

// The moment a snapshot name stands for (UTC), or none when it is not a snapshot name or not a real date and time.
std::optional<std::time_t> snapshotTime(std::string_view name);

// The tools of the application's own snapshot deletion, used when the helper is off: snapper's listing runs as the
// user; the deletion runs snapper as root through pkexec, with an argument vector and never a shell, once per batch
// so polkit asks for the password once. The limit of that run includes the time the password prompt is open.
struct SnapshotTools {
    corvand::SnapperTool snapper;
    std::string pkexec = "/usr/bin/pkexec";
    std::chrono::milliseconds adminLimit{600'000};
};

// snapper's listing output, or none when snapper cannot be run or fails.
std::optional<std::string> snapperListing(const corvand::SnapperTool& tool);

// Which snapper snapshots a batch of names deletes, resolved from a listing as the helper resolves them (every
// snapshot made in that second). The batch holds the names in order up to the first one that is not a snapshot name
// or has no snapshot in the listing; that one is `unresolved`, and the names after it are not attempted.
struct SnapshotBatch {
    std::vector<std::string> names;
    std::vector<std::vector<int64_t>> numbers; // per name, at least one
    std::optional<std::string> unresolved;
    // pkexec, snapper, "delete", "--" and every number of the batch in order; empty for an empty batch.
    std::vector<std::string> command(const SnapshotTools& tools) const;
};
SnapshotBatch snapshotBatch(const std::vector<std::string>& names, std::string_view listing);

// How one name of a batch ended.
struct SnapshotDeletion {
    enum class Kind { confirmed, notStarted, uncertain } kind = Kind::uncertain;
    std::string text; // why, unless confirmed
    bool operator==(const SnapshotDeletion&) const = default;
};

// Runs the batch's command once (any thread; it waits while polkit asks for the password). A zero exit confirms every
// name. pkexec's own refusals (126: the prompt was dismissed, 127: not authorised) and a command that cannot start
// change nothing. After any other end, a fresh listing decides: a name none of whose snapshots is listed any more is
// confirmed, the others are uncertain.
std::vector<SnapshotDeletion> deleteSnapshotBatch(const SnapshotBatch& batch, const SnapshotTools& tools);

} // namespace vellumin
