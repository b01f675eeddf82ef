/*
 * Turns a guard report into JSON and back, and lists the standard places to guard. Saving and
 * loading treat the size limits differently: `toJson` first makes a `fitted` copy, which trims or
 * drops what exceeds them, while `fromJson` ends in `validated`, which rejects the whole report.
 * The free functions at the end tie both directions to one file in the support folder. Loading
 * reports any failure as an empty optional, whereas saving lets exceptions reach the caller.
 */
#include "signatures/GuardReport.h"

#include <algorithm>
#include <cmath>

#include "common/Json.h"
#include "common/Paths.h"
#include "common/ScanLocation.h"
#include "common/StorageError.h"
#include "records/DurableRecord.h"
#include "removal/BoundedFile.h"

namespace corvand {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of the saved "date".
constexpr double kReferenceEpoch = 978'307'200.0;
constexpr int64_t kMaximumReportRead = 8'388'608;

bool withinBytes(std::string_view text, size_t maximum) noexcept { return text.size() <= maximum; }

// The longest prefix of at most `maximum` bytes that does not cut a UTF-8 sequence.
std::string cutText(std::string_view text, size_t maximum) {
    // Besides saving work, this return keeps `text[end]` below in range, since `end` starts at
    // `maximum`.
    if (text.size() <= maximum) return std::string(text);
    // `end` is the first byte dropped, so the cut is sound once that byte is not a continuation
    // byte. For "aé" (61 C3 A9) and a maximum of 2, byte 2 is A9, so `end` steps back to 1, where
    // C3 stops it, and the result is "a".
    size_t end = maximum;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// A text as it will read back from the file: the writer puts U+FFFD in place of bytes that are not UTF-8.
class ReadBack {
public:
    // Valid UTF-8 comes back unchanged. Other text goes through the real JSON writer and parser,
    // so the result follows their replacement rules without a second copy of them here. A parse
    // failure gives an empty string.
    std::string operator()(std::string_view text) {
        if (simdjson::validate_utf8(text.data(), text.size())) return std::string(text);
        std::string quoted;
        appendJsonTextString(quoted, text);
        std::string_view value;
        if (parser_.parse(quoted).get_string().get(value)) return {};
        // The view points into memory owned by `parser_`, which the next parse reuses, so the text
        // must be copied out.
        return std::string(value);
    }

private:
    simdjson::dom::parser parser_;
};

// simdjson's `get` returns an error code, so a true condition means failure. A missing key and a
// value of another type both return false and leave `out` untouched.
bool readString(const simdjson::dom::element& object, const char* key, std::string& out) {
    std::string_view text;
    if (object[key].get_string().get(text)) return false;
    out.assign(text);
    return true;
}

bool readInt(const simdjson::dom::element& object, const char* key, int64_t& out) {
    simdjson::dom::element e;
    return !object[key].get(e) && jsonInt64(e, out);
}

bool readBool(const simdjson::dom::element& object, const char* key, bool& out) {
    return !object[key].get_bool().get(out);
}

// Appends to `out`, and one element that is not a string fails the call with the earlier ones
// already added. `fromJson` passes empty vectors and discards its report on failure.
bool readStrings(const simdjson::dom::element& object, const char* key, std::vector<std::string>& out) {
    simdjson::dom::array array;
    if (object[key].get_array().get(array)) return false;
    for (simdjson::dom::element e : array) {
        std::string_view text;
        if (e.get_string().get(text)) return false;
        out.emplace_back(text);
    }
    return true;
}

} // namespace

// Places are appended without removing duplicates, so a folder listed both in `configDirs` and as
// a config home appears twice. With one config dir, two config homes and a downloads folder the
// list has 2 + 1 + 1 + 4 + 1 = 9 entries; an empty `downloads` adds none.
std::vector<GuardLocation> GuardLocation::standard(const PlaceTable& table, const std::string& downloads) {
    std::vector<GuardLocation> places = {{"/opt", true}, {childPath(table.home, "Applications"), true}};
    for (const std::string& config : table.configDirs) places.push_back({childPath(config, "autostart"), false});
    places.push_back({"/etc/systemd/system", false});
    // The startup folders of every config home a reader of the session reads, as Startup Items lists them.
    const std::vector<std::string> homes = table.configHomes.empty() ? std::vector{table.configHome} : table.configHomes;
    for (const std::string& config : homes) {
        places.push_back({childPath(config, "autostart"), false});
        places.push_back({childPath(config, "systemd/user"), false});
    }
    if (!downloads.empty()) places.push_back({downloads, false});
    return places;
}

// Changes nothing and throws the same error for whichever check fails first. On success it returns
// this same object, not a copy.
const GuardReport& GuardReport::validated() const {
    auto fail = [] { return StorageError::invalid(kGuardReportInvalid); };
    if (!std::isfinite(date)) throw fail();
    if (!withinBytes(version, kMaximumTextBytes)) throw fail();
    if (ruleCount < 0 || ruleCount > kMaximumRuleCount || checked < 0 || checked > kMaximumChecked || skipped < 0 ||
        skipped > kMaximumCounter || excluded < 0 || excluded > kMaximumCounter)
        throw fail();
    if (locations.size() > kMaximumLocations || matches.size() > kMaximumMatches || issues.size() > kMaximumIssues)
        throw fail();
    for (const auto& location : locations)
        if (!ScanLocation::validPath(location)) throw fail();
    for (const auto& match : matches) {
        if (!ScanLocation::validPath(match.path) || match.bytes < 0 || match.signatures.size() > kMaximumSignatures)
            throw fail();
        for (const auto& signature : match.signatures)
            if (!withinBytes(signature, kMaximumTextBytes)) throw fail();
    }
    for (const auto& issue : issues)
        if (!ScanLocation::validPath(issue.path) || !withinBytes(issue.reason, kMaximumReasonBytes)) throw fail();
    return *this;
}

// Paths and texts are treated differently: an overlong text is cut, but an entry whose path is not
// valid is dropped, because a shortened path would name something else.
GuardReport GuardReport::fitted() const {
    ReadBack readBack;
    GuardReport out;
    out.date = std::isfinite(date) ? date : 0;
    // The cut must come after the read-back: U+FFFD takes three bytes in UTF-8, so replacing a
    // single bad byte can lengthen the text past the limit.
    out.version = cutText(readBack(version), kMaximumTextBytes);
    out.ruleCount = std::clamp<int64_t>(ruleCount, 0, kMaximumRuleCount);
    out.checked = std::clamp<int64_t>(checked, 0, kMaximumChecked);
    out.skipped = std::clamp<int64_t>(skipped, 0, kMaximumCounter);
    out.excluded = std::clamp<int64_t>(excluded, 0, kMaximumCounter);
    out.cancelled = cancelled;
    out.limited = limited;
    for (const auto& location : locations) {
        // The limit counts entries kept, not entries seen, so a location dropped for its path does
        // not use up a place.
        if (out.locations.size() == kMaximumLocations) break;
        std::string path = readBack(location);
        if (ScanLocation::validPath(path)) out.locations.push_back(std::move(path));
    }
    for (const auto& match : matches) {
        if (out.matches.size() == kMaximumMatches) break;
        GuardMatch fit{readBack(match.path), {}, match.stamp, std::max<int64_t>(match.bytes, 0)};
        if (!ScanLocation::validPath(fit.path)) continue;
        for (const auto& signature : match.signatures) {
            if (fit.signatures.size() == kMaximumSignatures) break;
            fit.signatures.push_back(cutText(readBack(signature), kMaximumTextBytes));
        }
        out.matches.push_back(std::move(fit));
    }
    for (const auto& issue : issues) {
        if (out.issues.size() == kMaximumIssues) break;
        GuardIssue fit{readBack(issue.path), cutText(readBack(issue.reason), kMaximumReasonBytes)};
        if (ScanLocation::validPath(fit.path)) out.issues.push_back(std::move(fit));
    }
    return out;
}

std::string GuardReport::toJson() const {
    const GuardReport report = fitted();
    JsonWriter out;
    out.beginObject();
    // A report dated 978393600, one day after the reference epoch, is saved as 86400. `fromJson`
    // adds the same constant back, so the two must change together.
    out.key("date").value(report.date - kReferenceEpoch);
    out.key("version").value(report.version);
    out.key("ruleCount").value(report.ruleCount);
    out.key("checked").value(report.checked);
    out.key("skipped").value(report.skipped);
    out.key("excluded").value(report.excluded);
    out.key("cancelled").value(report.cancelled);
    out.key("limited").value(report.limited);
    out.key("locations").beginArray();
    for (const auto& location : report.locations) out.value(location);
    out.endArray();
    out.key("matches").beginArray();
    for (const auto& match : report.matches) {
        out.beginObject();
        out.key("path").value(match.path);
        out.key("signatures").beginArray();
        for (const auto& signature : match.signatures) out.value(signature);
        out.endArray();
        out.key("stamp");
        // The stamp writes its own value, which has to follow the "stamp" key directly.
        match.stamp.writeJson(out);
        out.key("bytes").value(match.bytes);
        out.endObject();
    }
    out.endArray();
    out.key("issues").beginArray();
    for (const auto& issue : report.issues) {
        out.beginObject();
        out.key("path").value(issue.path);
        out.key("reason").value(issue.reason);
        out.endObject();
    }
    out.endArray();
    out.endObject();
    return std::move(out).text();
}

// All or nothing: every key written by `toJson` must be present with a usable value, while unknown
// keys are ignored. The parser has to outlive all use of the elements, which refer to its memory;
// the report's strings are copies.
std::optional<GuardReport> GuardReport::fromJson(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) || !root.is_object()) return std::nullopt;
    GuardReport report;
    simdjson::dom::element e;
    double reference = 0;
    if (root["date"].get(e) || !jsonDouble(e, reference)) return std::nullopt;
    report.date = reference + kReferenceEpoch;
    if (!readString(root, "version", report.version) || !readInt(root, "ruleCount", report.ruleCount) ||
        !readInt(root, "checked", report.checked) || !readInt(root, "skipped", report.skipped) ||
        !readInt(root, "excluded", report.excluded) || !readBool(root, "cancelled", report.cancelled) ||
        !readBool(root, "limited", report.limited) || !readStrings(root, "locations", report.locations))
        return std::nullopt;

    simdjson::dom::array array;
    if (root["matches"].get_array().get(array)) return std::nullopt;
    for (simdjson::dom::element item : array) {
        GuardMatch match;
        // The stamp lookup reuses `e`, which is set only if this whole condition is false, so it
        // is ready for `FileStamp::fromJson` below.
        if (!item.is_object() || !readString(item, "path", match.path) ||
            !readStrings(item, "signatures", match.signatures) || !readInt(item, "bytes", match.bytes) ||
            item["stamp"].get(e))
            return std::nullopt;
        auto stamp = FileStamp::fromJson(e);
        if (!stamp) return std::nullopt;
        match.stamp = *stamp;
        report.matches.push_back(std::move(match));
    }
    if (root["issues"].get_array().get(array)) return std::nullopt;
    for (simdjson::dom::element item : array) {
        GuardIssue issue;
        if (!item.is_object() || !readString(item, "path", issue.path) || !readString(item, "reason", issue.reason))
            return std::nullopt;
        report.issues.push_back(std::move(issue));
    }
    // Well-formed JSON can still hold values out of range, such as a negative `checked`, so the
    // limits are tested once everything is read.
    try {
        report.validated();
    } catch (const StorageError&) {
        return std::nullopt;
    }
    return report;
}

// The caller cannot tell a report that could not be read from one whose content was rejected; both
// give an empty optional.
std::optional<GuardReport> readLastGuardReport(const std::string& supportFolder) {
    try {
        return GuardReport::fromJson(BoundedFile::read(childPath(supportFolder, kGuardReportFile), kMaximumReportRead));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Uses the same folder and file name as `readLastGuardReport`, which therefore finds what is
// written here. What gets stored is the fitted form, so a later read may return less than `report`
// holds.
void writeLastGuardReport(const GuardReport& report, const std::string& supportFolder) {
    DurableRecord::write(report.toJson(), childPath(supportFolder, kGuardReportFile));
}

} // namespace corvand
