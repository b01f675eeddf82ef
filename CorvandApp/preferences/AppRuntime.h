#pragma once
// The run-time environment start-up needs: the support folder, whether this is a preview build, the test root, and
// which preferences domain to use. Nothing is cached and nothing is created on disk: each call reads the environment
// it is given again.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/PlaceTable.h"
#include "preferences/AppPreferences.h"

namespace vellumin::AppRuntime {

// What the answers depend on. current() reads the process (the login environment's value of a variable start-up
// changed for the toolkit only: corvand::loginVariable); tests build their own.
struct Environment {
    std::function<std::optional<std::string>(const char*)> variable; // an environment variable, none when unset
    std::string bundleIdentifier;                                     // e.g. "com.ferolt.corvand"
    std::optional<std::string> builtInQARoot;                         // the test root baked into the build, if any
    std::string home;                                                 // $HOME, else the passwd entry
};

Environment current();

// The bundle identifier ends with ".preview".
bool preview(const Environment& env);

// VELLUMIN_QA_ROOT when set (even empty), else the built-in test root, else none. Not validated here.
std::optional<std::string> qaRoot(const Environment& env);

// The table of places of the environment's home and variables (corvand::PlaceTable::forHome): made once at start.
corvand::PlaceTable places(const Environment& env);

// "<test root>/Support" in a preview build with a valid test root; otherwise "<data home>/Corvand" (or
// "Corvand-Preview"), the data home taken from the table of places (resolved there, so a linked home does not make
// every no-follow open fail). Without a table: the environment's.
std::string supportPath(const Environment& env, const corvand::PlaceTable& places);
std::string supportPath(const Environment& env);

// The preferences domains live in the table's config home. testing: a throw-away domain; a preview build with a
// valid test root: the domain "com.ferolt.corvand.preview.qa.<sha-256 hex of the root>"; otherwise the
// application's own domain (the bundle identifier). Without a table: the environment's.
std::unique_ptr<AppPreferences> makePreferences(const Environment& env, const corvand::PlaceTable& places,
                                                bool testing, bool preview, std::optional<std::string> qaRoot);
std::unique_ptr<AppPreferences> makePreferences(const Environment& env, const corvand::PlaceTable& places,
                                                bool testing = false);
std::unique_ptr<AppPreferences> makePreferences(const Environment& env, bool testing = false);

// Lower-case hex SHA-256 of the bytes.
std::string sha256Hex(std::string_view bytes);

} // namespace vellumin::AppRuntime
