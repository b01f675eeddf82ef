#pragma once
// Validated access to the user's preferences.
//
// Every read applies its key's rule, so no stored value outside the rule reaches the application: a wrongly typed,
// malformed or out-of-range value reads as none and the reader uses its own fallback. Writes are refused while the
// store restores its choices (`loading`) and whenever the domain was last written by a newer version
// (`futureSchema`), so a newer version's settings survive a run of an older one.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "preferences/DefaultsDomain.h"

namespace vellumin {

namespace PreferenceKey {
inline constexpr const char* settingsSchema = "settingsSchema";
inline constexpr const char* view = "view";
inline constexpr const char* allocated = "allocated";
inline constexpr const char* labels = "labels";
inline constexpr const char* depth = "depth";
inline constexpr const char* scanSidebar = "scanSidebar";
inline constexpr const char* inspectorVisible = "inspectorVisible";
inline constexpr const char* showMenuBar = "showMenuBar";
inline constexpr const char* spaceAlerts = "spaceAlerts";
inline constexpr const char* automaticUpdateChecks = "automaticUpdateChecks";
inline constexpr const char* completedIntroduction = "completedIntroduction";
inline constexpr const char* recents = "recents";
inline constexpr const char* extraAppRoots = "extraAppRoots";
inline constexpr const char* quarantinedStartupItems = "quarantinedStartupItems";
inline constexpr const char* lastSuccessfulCleanup = "lastSuccessfulCleanup";
inline constexpr const char* lastLowSpaceAlert = "lastLowSpaceAlert";
inline constexpr const char* lastLowSpaceAvailable = "lastLowSpaceAvailable";
inline constexpr const char* lastTrashCheck = "lastTrashCheck";
inline constexpr const char* lastTrashAlert = "lastTrashAlert";
// The snapshot library's damage already reported to the user (its issue texts), so kept damaged files are told once.
inline constexpr const char* reportedSnapshotIssues = "reportedSnapshotIssues";
} // namespace PreferenceKey

class AppPreferences {
public:
    using Clock = std::function<double()>; // seconds since 1970, for the plausible-date rule

    // Preferences over `defaults`. A `transientDomain` marks a throw-away domain whose file is deleted when this
    // object goes away.
    AppPreferences(std::shared_ptr<DefaultsDomain> defaults, std::optional<std::string> transientDomain,
                   Clock clock = {});
    ~AppPreferences();
    AppPreferences(const AppPreferences&) = delete;
    AppPreferences& operator=(const AppPreferences&) = delete;

    // The validated value stored under `key`, or none (always none under a newer schema or for an unknown key).
    std::optional<PreferenceValue> object(std::string_view key) const;
    // Stores the value (none removes the key) and marks the schema; nothing while loading or under a newer schema.
    void set(std::optional<PreferenceValue> value, std::string_view key);

    // Typed reads over object().
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<int64_t> integer(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<std::vector<std::string>> paths(std::string_view key) const;
    std::optional<double> date(std::string_view key) const;

    // The domain was written by a newer version (its "settingsSchema" is an integer above 1). Never cached.
    bool futureSchema() const;

    bool loading = false;
    // Called with the key of a value that could not be written to the domain's file (the value still holds in
    // memory until the program quits). May be empty.
    std::function<void(std::string_view key)> writeFailed;

    // Preferences over a new throw-away domain in `configFolder` (named "com.ferolt.corvand.tests." and a new UUID).
    // It never falls back to a real domain and deletes only its own file.
    static std::unique_ptr<AppPreferences> isolated(const std::string& configFolder, Clock clock = {});

    const std::optional<std::string>& transientDomain() const noexcept { return transientDomain_; }
    DefaultsDomain& defaults() const noexcept { return *defaults_; }

private:
    double now() const;

    std::shared_ptr<DefaultsDomain> defaults_;
    std::optional<std::string> transientDomain_;
    Clock clock_;
};

// The rule of `key` applied to a value read from the domain: the value as the application may use it (a depth rounded
// and clamped, a path list cut to its valid paths and its length), or none when it breaks the rule, names a date
// later than a day after `now` (seconds since 1970) or the key is unknown.
std::optional<PreferenceValue> validatedPreference(std::string_view key, const PreferenceValue& stored, double now);

// A new random UUID in its upper-case text form.
std::string newUuidString();

} // namespace vellumin
