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

std::vector<std::string> listLocalSnapshots(const corvand::SnapperTool& tool) {
    const corvand::ChildOutcome outcome =
        tool.run({tool.program, "--utc", "--iso", "--csvout", "list", "--columns", "number,date"},
                 {.limit = tool.listLimit, .captureOutput = true});
    if (outcome.kind != corvand::ChildOutcome::Kind::exited || outcome.status != 0)
        return {};
    return localSnapshotNames(outcome.output);
}

std::optional<std::time_t> snapshotTime(std::string_view name) {
    if (!corvand::isSnapshotName(name))
        return std::nullopt;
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
