/*
 * Keeps the program's settings in a DefaultsDomain and checks stored values each time they are
 * read. The typed getters all go through object(), which gives nothing for a missing key, a value
 * validatedPreference refuses, or settings with a schema number above 1. set() does not validate:
 * it writes the value and schema 1 in one update, and does nothing under a newer schema or while
 * loading is set. An instance with a transient domain removes that domain when destroyed.
 */
#include "preferences/AppPreferences.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "common/ScanLocation.h"

namespace vellumin {

namespace {

// Longer stored lists are refused whole, while shorter ones are cut to the key's own limit: 10
// valid recents yield the first 6, 300 yield nothing.
constexpr size_t kMaximumStoredPaths = 256;
// One day in seconds, so a date still counts if the clock has since been set back a little.
constexpr double kFutureDateAllowance = 86'400;
constexpr size_t kMaximumReportedIssues = 256; // the library lists at most a few hundred files
constexpr size_t kMaximumIssueBytes = 8192;

// A boolean key missing from this list matches no other rule in validatedPreference, so it can be
// written but always reads as absent.
bool isBooleanKey(std::string_view key) {
    using namespace PreferenceKey;
    for (const char* k : {allocated, labels, scanSidebar, inspectorVisible, showMenuBar, spaceAlerts,
                          automaticUpdateChecks, completedIntroduction})
        if (key == k) return true;
    return false;
}

bool isDateKey(std::string_view key) {
    using namespace PreferenceKey;
    for (const char* k : {lastSuccessfulCleanup, lastLowSpaceAlert, lastTrashCheck, lastTrashAlert})
        if (key == k) return true;
    return false;
}

// How many paths of a list are kept; 0 for a key that is no path list. The quarantine list is never cut: each entry
// is the only way back for a file in the helper's quarantine (the settings file's own size limit bounds it).
constexpr size_t kEveryPath = SIZE_MAX;
size_t pathListLimit(std::string_view key) {
    if (key == PreferenceKey::recents) return 6;
    if (key == PreferenceKey::extraAppRoots) return 64;
    if (key == PreferenceKey::quarantinedStartupItems) return kEveryPath;
    return 0;
}

// Takes integers as well, so a depth stored as 3 reads as 3.0. A bool is not a number here.
std::optional<double> asDouble(const PreferenceValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<int64_t> asInteger(const PreferenceValue& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        // The bounds are -2^63 and 2^63. The upper one is excluded because 2^63 does not fit
        // int64_t and the cast would be undefined. So 2.0 gives 2, while 2.5, NaN and infinity
        // give nothing.
        if (std::isfinite(*d) && *d == std::trunc(*d) && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
            return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

} // namespace

// Returns the value to use, which may be a corrected copy, or nothing if it cannot be used. A key
// with no rule gives nothing; settingsSchema is one, so futureSchema() reads it straight from the
// domain.
std::optional<PreferenceValue> validatedPreference(std::string_view key, const PreferenceValue& v, double now) {
    if (isBooleanKey(key)) {
        if (const auto* b = std::get_if<bool>(&v)) return *b;
        return std::nullopt;
    }
    if (key == PreferenceKey::depth) {
        const auto d = asDouble(v);
        if (!d || !std::isfinite(*d)) return std::nullopt;
        // Out-of-range depths are pulled in, not refused: 0.4 rounds to 0 and becomes 1, and 42
        // becomes 10.
        return std::clamp(std::round(*d), 1.0, 10.0); // std::round takes halves away from zero
    }
    if (key == PreferenceKey::view) {
        const auto* s = std::get_if<std::string>(&v);
        if (!s || s->size() > 128) return std::nullopt;
        return *s;
    }
    // A limit of 0 skips this block, so a path list key must have a limit above zero.
    if (const size_t limit = pathListLimit(key)) {
        const auto* list = std::get_if<std::vector<std::string>>(&v);
        if (!list || (limit != kEveryPath && list->size() > kMaximumStoredPaths)) return std::nullopt;
        std::vector<std::string> kept;
        for (const auto& p : *list) {
            // Counts kept paths only: if the first two of eight recents are invalid, the other six
            // all remain. With kEveryPath this never stops the loop.
            if (kept.size() == limit) break;
            if (corvand::ScanLocation::validPath(p)) kept.push_back(p);
        }
        return kept;
    }
    if (isDateKey(key)) {
        const auto* d = std::get_if<PreferenceDate>(&v);
        // There is no lower bound: any finite date in the past passes.
        if (!d || !std::isfinite(d->secondsSince1970) || d->secondsSince1970 > now + kFutureDateAllowance)
            return std::nullopt;
        return *d;
    }
    if (key == PreferenceKey::reportedSnapshotIssues) {
        const auto* list = std::get_if<std::vector<std::string>>(&v);
        if (!list || list->size() > kMaximumReportedIssues) return std::nullopt;
        // One overlong text voids the whole list, not just its own entry.
        for (const auto& text : *list)
            if (text.size() > kMaximumIssueBytes) return std::nullopt;
        return *list;
    }
    if (key == PreferenceKey::lastLowSpaceAvailable) {
        const auto i = asInteger(v);
        if (!i || *i < 0) return std::nullopt;
        return *i;
    }
    return std::nullopt;
}

std::string newUuidString() {
    std::random_device device;
    // unsigned because the standard does not allow character types for this distribution.
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char b[16];
    for (auto& x : b) x = static_cast<unsigned char>(byte(device));
    // Sets the version digit of a random (version 4) UUID: 0xAB becomes 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    // Sets the top two bits to the variant 10, so 0xFF becomes 0xBF and the digit shown is 8, 9, A
    // or B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    // 32 hex digits, 4 hyphens and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

AppPreferences::AppPreferences(std::shared_ptr<DefaultsDomain> defaults, std::optional<std::string> transientDomain,
                               Clock clock)
    : defaults_(std::move(defaults)), transientDomain_(std::move(transientDomain)), clock_(std::move(clock)) {}

// Only the presence of the name matters here. Removal acts on the shared domain, so others holding
// it are affected too.
AppPreferences::~AppPreferences() {
    if (transientDomain_) defaults_->removePersistentDomain();
}

std::unique_ptr<AppPreferences> AppPreferences::isolated(const std::string& configFolder, Clock clock) {
    // A new UUID per call keeps two isolated instances from sharing a settings file.
    std::string name = "com.ferolt.corvand.tests." + newUuidString();
    auto domain = std::make_shared<DefaultsDomain>(configFolder + "/" + name + ".json");
    return std::make_unique<AppPreferences>(std::move(domain), std::move(name), std::move(clock));
}

// Seconds since 1970. An injected clock must use the same unit, because stored dates are compared
// with it.
double AppPreferences::now() const {
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A missing schema, or one that is not a whole number, counts as not newer, so those settings stay
// readable and writable.
bool AppPreferences::futureSchema() const {
    const auto stored = defaults_->object(PreferenceKey::settingsSchema);
    if (!stored) return false;
    const auto schema = asInteger(*stored);
    return schema && *schema > 1;
}

std::optional<PreferenceValue> AppPreferences::object(std::string_view key) const {
    if (futureSchema()) return std::nullopt;
    const auto stored = defaults_->object(std::string(key));
    if (!stored) return std::nullopt;
    return validatedPreference(key, *stored, now());
}

void AppPreferences::set(std::optional<PreferenceValue> value, std::string_view key) {
    if (futureSchema() || loading) return;
    if (defaults_->update({{std::string(key), std::move(value)},
                           {PreferenceKey::settingsSchema, PreferenceValue(int64_t{1})}}))
        return;
    // The value holds in memory until the program quits; the write that failed is not dropped without a word.
    std::fprintf(stderr, "Vellumin could not save the setting \"%.*s\" to %s: it holds until the program quits.\n",
                 static_cast<int>(key.size()), key.data(), defaults_->filePath().c_str());
    // Called only after a failed update. The key is a view, so a handler that keeps it must copy
    // the text.
    if (writeFailed) writeFailed(key);
}

std::optional<bool> AppPreferences::boolean(std::string_view key) const {
    const auto v = object(key);
    // The conditional guards the dereference: v is empty when object() refused the key.
    if (const bool* b = v ? std::get_if<bool>(&*v) : nullptr) return *b;
    return std::nullopt;
}

std::optional<double> AppPreferences::number(std::string_view key) const {
    const auto v = object(key);
    return v ? asDouble(*v) : std::nullopt;
}

// Works for whole doubles too: a depth validated to 3.0 comes back as 3.
std::optional<int64_t> AppPreferences::integer(std::string_view key) const {
    const auto v = object(key);
    return v ? asInteger(*v) : std::nullopt;
}

std::optional<std::string> AppPreferences::text(std::string_view key) const {
    const auto v = object(key);
    if (const auto* s = v ? std::get_if<std::string>(&*v) : nullptr) return *s;
    return std::nullopt;
}

std::optional<std::vector<std::string>> AppPreferences::paths(std::string_view key) const {
    const auto v = object(key);
    if (const auto* l = v ? std::get_if<std::vector<std::string>>(&*v) : nullptr) return *l;
    return std::nullopt;
}

std::optional<double> AppPreferences::date(std::string_view key) const {
    const auto v = object(key);
    if (const auto* d = v ? std::get_if<PreferenceDate>(&*v) : nullptr) return d->secondsSince1970;
    return std::nullopt;
}

} // namespace vellumin
