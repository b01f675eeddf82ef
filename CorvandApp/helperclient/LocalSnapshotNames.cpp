/*
 * Turns snapper's listing into snapshot names and numbers, and deletes snapshots by number through
 * pkexec. For a deletion, snapshotBatch resolves names against a listing the caller passes in, the
 * batch builds a single command, and deleteSnapshotBatch runs it and gives one result per name.
 * Where the exit status leaves the outcome open, the listing is read again and compared by number.
 * No state is kept between calls: the batch carries it, with names and numbers as parallel lists.
 */
#include "helperclient/LocalSnapshotNames.h"

#include <algorithm>
#include <charconv>

namespace vellumin {

std::vector<std::string> localSnapshotNames(std::string_view snapperOutput) {
    std::vector<std::string> names;
    for (corvand::SnapperSnapshot& snapshot : corvand::parseSnapperList(snapperOutput))
        if (std::find(names.begin(), names.end(), snapshot.name) == names.end())
            names.push_back(std::move(snapshot.name));
    return names;
}

std::optional<std::string> snapperListing(const corvand::SnapperTool& tool) {
    corvand::ChildOutcome outcome =
        tool.run({tool.program, "--utc", "--iso", "--csvout", "list", "--columns", "number,date"},
                 {.limit = tool.listLimit, .captureOutput = true});
    // Output of a run that failed or was cut short is dropped whole, so a partial listing is never
    // taken for a complete one.
    if (outcome.kind != corvand::ChildOutcome::Kind::exited || outcome.status != 0)
        return std::nullopt;
    return std::move(outcome.output);
}

std::vector<std::string> listLocalSnapshots(const corvand::SnapperTool& tool) {
    const std::optional<std::string> listing = snapperListing(tool);
    return listing ? localSnapshotNames(*listing) : std::vector<std::string>{};
}

std::vector<std::string> SnapshotBatch::command(const SnapshotTools& tools) const {
    // Without this check an empty batch would still produce a delete command, with no numbers
    // after it.
    if (names.empty())
        return {};
    // Names with the numbers {3, 4} and {7} give: pkexec, snapper, delete, --, 3, 4, 7. The "--"
    // ends the options, so what follows is read as snapshot numbers only.
    std::vector<std::string> argv{tools.pkexec, tools.snapper.program, "delete", "--"};
    for (const auto& each : numbers)
        for (int64_t number : each)
            argv.push_back(std::to_string(number));
    return argv;
}

SnapshotBatch snapshotBatch(const std::vector<std::string>& names, std::string_view listing) {
    const std::vector<corvand::SnapperSnapshot> snapshots = corvand::parseSnapperList(listing);
    SnapshotBatch batch;
    for (const std::string& name : names) {
        std::vector<int64_t> numbers;
        if (corvand::isSnapshotName(name))
            for (const auto& snapshot : snapshots)
                if (snapshot.name == name &&
                    std::find(numbers.begin(), numbers.end(), snapshot.number) == numbers.end())
                    numbers.push_back(snapshot.number);
        // Stopping before either list grows keeps names and numbers the same length, and no name
        // enters the batch without a number.
        if (numbers.empty()) {
            batch.unresolved = name;
            break;
        }
        batch.names.push_back(name);
        batch.numbers.push_back(std::move(numbers));
    }
    return batch;
}

std::vector<SnapshotDeletion> deleteSnapshotBatch(const SnapshotBatch& batch, const SnapshotTools& tools) {
    using Kind = SnapshotDeletion::Kind;
    if (batch.names.empty())
        return {};
    const corvand::ChildOutcome outcome = tools.snapper.run(batch.command(tools), {.limit = tools.adminLimit});
    // Copies one outcome for the whole batch, since a single command ran for all its names.
    auto every = [&](SnapshotDeletion one) { return std::vector<SnapshotDeletion>(batch.names.size(), one); };
    if (outcome.kind == corvand::ChildOutcome::Kind::notStarted)
        return every({Kind::notStarted, "Could not prepare the snapshot command."});
    if (outcome.kind == corvand::ChildOutcome::Kind::exited) {
        if (outcome.status == 0)
            return every({Kind::confirmed, {}});
        if (outcome.status == 126)
            return every({Kind::notStarted, "The administrator authentication was cancelled."});
        if (outcome.status == 127)
            return every({Kind::notStarted, "The administrator authentication failed or is not available."});
    }
    // snapper itself failed, was killed or ran out of time: some snapshots may be gone.
    const std::optional<std::string> listing = snapperListing(tools.snapper);
    std::vector<SnapshotDeletion> ends;
    const std::vector<corvand::SnapperSnapshot> now =
        listing ? corvand::parseSnapperList(*listing) : std::vector<corvand::SnapperSnapshot>{};
    // One surviving number is enough to leave a name uncertain: if 3 is gone but 4 is still
    // listed, the name for {3, 4} is not confirmed. Without a fresh listing no name can be
    // confirmed.
    for (const auto& numbers : batch.numbers) {
        const bool listed = std::any_of(now.begin(), now.end(), [&](const corvand::SnapperSnapshot& s) {
            return std::find(numbers.begin(), numbers.end(), s.number) != numbers.end();
        });
        if (listing && !listed)
            ends.push_back({Kind::confirmed, {}});
        else
            ends.push_back({Kind::uncertain, "Snapshot command did not confirm completion."});
    }
    return ends;
}

std::optional<std::time_t> snapshotTime(std::string_view name) {
    if (!corvand::isSnapshotName(name))
        return std::nullopt;
    // Reads digits at fixed offsets without a length check, so the name check above has to come
    // first. "2023-04-31-101500" gives month 3 (counted from 0) and day 31; timegm turns that into
    // May 1, month 4 and day 1, and the comparison below rejects it.
    auto number = [&](size_t from, size_t length) {
        int value = 0;
        std::from_chars(name.data() + from, name.data() + from + length, value);
        return value;
    };
    std::tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_hour = number(11, 2);
    parts.tm_min = number(13, 2);
    parts.tm_sec = number(15, 2);
    const std::tm asked = parts;
    const std::time_t moment = timegm(&parts);
    // timegm normalises (February 30 becomes March 2): a name that is not a real moment changes on the way.
    if (parts.tm_year != asked.tm_year || parts.tm_mon != asked.tm_mon || parts.tm_mday != asked.tm_mday ||
        parts.tm_hour != asked.tm_hour || parts.tm_min != asked.tm_min || parts.tm_sec != asked.tm_sec)
        return std::nullopt;
    return moment;
}

} // namespace vellumin
