#pragma once
// The local snapshots the application shows, named as the helper deletes them: snapper's snapshots of the root
// configuration, listed by their creation time in UTC as "yyyy-MM-dd-HHmmss".
//
// Several snapper snapshots made in the same second share one name (the helper deletes all of them for it), so the
// list holds each name once, in snapper's order. No snapper, no configuration, or a listing snapper refuses to give
// this user means no snapshots.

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

} // namespace vellumin
