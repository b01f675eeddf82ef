/*
 * Turns one Environment value into what start-up opens: a support folder path and a preferences
 * object. current() fills that value from the process, and places() derives the folder table from
 * it. A caller can build the table once and hand it to both supportPath() and makePreferences();
 * their shorter overloads work out the missing arguments and forward to the longest form.
 */
#include "preferences/AppRuntime.h"

#include <cstdlib>

#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>

#include "BuildInfo.h"
#include "common/Paths.h"
#include "common/ScanLocation.h"

namespace vellumin::AppRuntime {

namespace {

std::string homeFolder() {
    // An empty HOME counts as unset, so the passwd entry is tried next and "/" is the last resort.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

} // namespace

Environment current() {
    Environment env;
    // The login environment's values: start-up may have changed a variable for the toolkit only (ToolkitPlaces).
    env.variable = corvand::PlaceTable::processVariable();
    env.bundleIdentifier = build::kBundleIdentifier;
    // An empty build constant leaves the field as none, so qaRoot() can report that no root
    // exists.
    if (*build::kQARoot) env.builtInQARoot = build::kQARoot;
    env.home = homeFolder();
    return env;
}

bool preview(const Environment& env) { return env.bundleIdentifier.ends_with(".preview"); }

std::optional<std::string> qaRoot(const Environment& env) {
    if (auto v = env.variable("VELLUMIN_QA_ROOT")) return v;
    return env.builtInQARoot;
}

corvand::PlaceTable places(const Environment& env) { return corvand::PlaceTable::forHome(env.home, env.variable); }

std::string supportPath(const Environment& env, const corvand::PlaceTable& places) {
    const bool isPreview = preview(env);
    if (isPreview) {
        if (auto root = qaRoot(env); root && corvand::ScanLocation::validPath(*root))
            return corvand::childPath(*root, "Support");
    }
    return corvand::childPath(places.dataHome, isPreview ? "Corvand-Preview" : "Corvand");
}

std::string supportPath(const Environment& env) { return supportPath(env, places(env)); }

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        // High half first: byte 0xAF gives "af", and the 32-byte digest gives 64 characters.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::unique_ptr<AppPreferences> makePreferences(const Environment& env, const corvand::PlaceTable& places,
                                                bool testing, bool isPreview, std::optional<std::string> root) {
    const std::string& folder = places.configHome;
    // Tested first, so a test run ignores the bundle identifier and root and never opens a lasting
    // domain.
    if (testing) return AppPreferences::isolated(folder);
    std::string domain = env.bundleIdentifier;
    // Hashing turns a path with slashes into one fixed-length file name part, giving each root its
    // own settings.
    if (root && isPreview && corvand::ScanLocation::validPath(*root))
        domain = "com.ferolt.corvand.preview.qa." + sha256Hex(*root);
    return std::make_unique<AppPreferences>(std::make_shared<DefaultsDomain>(folder + "/" + domain + ".json"),
                                            std::nullopt);
}

std::unique_ptr<AppPreferences> makePreferences(const Environment& env, const corvand::PlaceTable& places,
                                                bool testing) {
    return makePreferences(env, places, testing, preview(env), qaRoot(env));
}

std::unique_ptr<AppPreferences> makePreferences(const Environment& env, bool testing) {
    return makePreferences(env, places(env), testing);
}

} // namespace vellumin::AppRuntime
