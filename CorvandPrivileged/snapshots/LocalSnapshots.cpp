/*
 * Lists and deletes snapper snapshots that callers know by date names of the shape
 * dddd-dd-dd-dddddd, while snapper deletes by number. Both operations run the tool for a CSV of
 * numbers and UTC dates and turn the usable lines into pairs of number and name. Listing returns
 * the distinct names; deletion looks up the numbers behind a requested name and runs the tool
 * again with them. Lists of names are also converted to and from a JSON array here, with strict
 * checks on the way in.
 */
#include "snapshots/LocalSnapshots.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

#include "protocol/WireJson.h"

namespace corvand {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` has exactly the shape, 'd' standing for an ASCII digit.
bool hasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !isDigit(text[i]) : text[i] != shape[i]) return false;
    return true;
}

constexpr size_t kMaximumNames = 500;

} // namespace

bool isSnapshotName(std::string_view name) { return hasShape(name, "dddd-dd-dd-dddddd"); }

std::vector<SnapperSnapshot> parseSnapperList(std::string_view output) {
    std::vector<SnapperSnapshot> snapshots;
    while (!output.empty()) {
        const size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
        const size_t comma = line.find(',');
        if (comma == std::string_view::npos) continue;
        const std::string_view number = line.substr(0, comma);
        const std::string_view date = line.substr(comma + 1);
        int64_t value = 0;
        // The heading line drops out here, as "number" is not digits. Eighteen digits stay below
        // the int64_t limit of about 9.2e18, so from_chars cannot overflow and its result needs no
        // check.
        if (number.empty() || number.size() > 18 || !std::all_of(number.begin(), number.end(), isDigit)) continue;
        std::from_chars(number.data(), number.data() + number.size(), value);
        // Snapper gives 0 to the running system, which is no snapshot.
        if (value <= 0 || !hasShape(date, "dddd-dd-dd dd:dd:dd")) continue;
        std::string name;
        // "2031-02-03 04:05:06" becomes "2031-02-03-040506": the date, a hyphen, then the pairs at
        // offsets 11, 14 and 17.
        name.append(date.substr(0, 10)).push_back('-');
        name.append(date.substr(11, 2)).append(date.substr(14, 2)).append(date.substr(17, 2));
        snapshots.push_back({value, std::move(name)});
    }
    return snapshots;
}

std::string encodeSnapshotNames(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out.push_back(',');
        wirejson::appendString(out, names[i]);
    }
    out.push_back(']');
    return out;
}

std::optional<std::vector<std::string>> decodeSnapshotNames(std::string_view bytes) {
    // The parser owns the document that root, array and their strings refer to, so it must live as
    // long as the loop.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::array array;
    if (parser.parse(bytes.data(), bytes.size()).get(root) != simdjson::SUCCESS ||
        root.get_array().get(array) != simdjson::SUCCESS || array.size() > kMaximumListedNames)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto element : array) {
        std::string name;
        // One malformed entry rejects the whole list, while a repeated name is dropped and its
        // first place kept.
        if (!wirejson::readString(element, name) || !isSnapshotName(name)) return std::nullopt;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

namespace SystemJunk {

namespace {

// UTC keeps a snapshot's name the same in whatever time zone the machine is set to; --iso and the
// two columns give the line form that parseSnapperList accepts.
ChildOutcome runListing(const SnapperTool& tool) {
    return tool.run({tool.program, "--utc", "--iso", "--csvout", "list", "--columns", "number,date"},
                    {.limit = tool.listLimit, .captureOutput = true});
}

} // namespace

std::vector<std::string> listLocalSnapshots(const SnapperTool& tool) {
    const ChildOutcome listing = runListing(tool);
    std::vector<std::string> names;
    if (listing.kind != ChildOutcome::Kind::exited || listing.status != 0) return names;
    for (SnapperSnapshot& snapshot : parseSnapperList(listing.output)) {
        if (names.size() == kMaximumListedNames) break;
        if (std::find(names.begin(), names.end(), snapshot.name) == names.end()) names.push_back(std::move(snapshot.name));
    }
    return names;
}

std::vector<PrivilegedResult> deleteLocalSnapshots(const std::vector<std::string>& names, const SnapperTool& tool) {
    using Status = PrivilegedResult::Status;
    std::vector<PrivilegedResult> results;
    std::optional<ChildOutcome> listing; // listed once, when the first well-formed name needs it
    std::vector<SnapperSnapshot> snapshots;
    for (size_t i = 0; i < std::min(names.size(), kMaximumNames); ++i) {
        const std::string& name = names[i];
        // The reference stays valid because nothing is added to results until the next round.
        // Starting as refused, the exits that refuse a name need to set just the detail.
        PrivilegedResult& result = results.emplace_back(PrivilegedResult{.path = name, .status = Status::refused});
        if (!isSnapshotName(name)) {
            result.detail = "Not a snapshot date.";
            continue;
        }
        // One listing serves the whole request, so after a timeout the remaining well-formed names
        // fail at once instead of waiting again.
        if (!listing) {
            listing = runListing(tool);
            if (listing->kind == ChildOutcome::Kind::exited && listing->status == 0)
                snapshots = parseSnapperList(listing->output);
        }
        if (listing->kind == ChildOutcome::Kind::timedOut) {
            result.status = Status::failed;
            result.detail = "snapper did not answer in time.";
            continue;
        }
        std::vector<std::string> argv{tool.program, "delete", "--"};
        // Snapshots taken within the same second share a name and go in one command: numbers 7 and
        // 9 give program, delete, --, 7, 9.
        for (const auto& snapshot : snapshots)
            if (snapshot.name == name) argv.push_back(std::to_string(snapshot.number));
        if (argv.size() == 3) {
            result.detail = "There is no local snapshot of this date.";
            continue;
        }
        const ChildOutcome outcome = tool.run(argv, {.limit = tool.deleteLimit});
        // The meaning of status follows kind: an exit code, a signal number or, for notStarted, an
        // errno.
        switch (outcome.kind) {
        case ChildOutcome::Kind::exited:
            result.status = outcome.status == 0 ? Status::removed : Status::failed;
            if (outcome.status != 0) result.detail = "snapper exited with " + std::to_string(outcome.status);
            break;
        case ChildOutcome::Kind::signalled:
            result.status = Status::failed;
            result.detail = "snapper exited with signal " + std::to_string(outcome.status);
            break;
        case ChildOutcome::Kind::timedOut:
            result.status = Status::failed;
            result.detail = "snapper did not finish in time.";
            break;
        case ChildOutcome::Kind::notStarted:
            result.status = Status::failed;
            result.detail = std::generic_category().message(outcome.status);
            break;
        }
    }
    return results;
}

} // namespace SystemJunk
} // namespace corvand
