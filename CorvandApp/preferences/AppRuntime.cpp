#include "preferences/AppRuntime.h"

#include <climits>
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
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// realpath of the deepest existing ancestor, with the rest appended unchanged.
std::string resolvedPath(const std::string& path) {
    std::string existing = path;
    std::string rest;
    while (true) {
        char buf[PATH_MAX];
        if (::realpath(existing.c_str(), buf)) {
            std::string out = buf;
            if (!rest.empty()) out = corvand::childPath(out, rest);
            return out;
        }
        if (existing == "/" || existing.empty()) return path;
        const std::string_view name = corvand::lastPathComponent(existing);
        rest = rest.empty() ? std::string(name) : std::string(name) + "/" + rest;
        existing = std::string(corvand::parentPath(existing));
    }
}

std::string xdgFolder(const Environment& env, const char* variable, const char* fallback) {
    if (auto v = env.variable(variable); v && !v->empty() && v->front() == '/') return *v;
    return corvand::childPath(env.home, fallback);
}

} // namespace

Environment current() {
    Environment env;
    env.variable = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    env.bundleIdentifier = build::kBundleIdentifier;
    if (*build::kQARoot) env.builtInQARoot = build::kQARoot;
    env.home = homeFolder();
    return env;
}

bool preview(const Environment& env) { return env.bundleIdentifier.ends_with(".preview"); }

std::optional<std::string> qaRoot(const Environment& env) {
    if (auto v = env.variable("VELLUMIN_QA_ROOT")) return v;
    return env.builtInQARoot;
}

std::string supportPath(const Environment& env) {
    const bool isPreview = preview(env);
    if (isPreview) {
        if (auto root = qaRoot(env); root && corvand::ScanLocation::validPath(*root))
            return corvand::childPath(*root, "Support");
    }
    const std::string data = resolvedPath(xdgFolder(env, "XDG_DATA_HOME", ".local/share"));
    return corvand::childPath(data, isPreview ? "Corvand-Preview" : "Corvand");
}

std::string configFolder(const Environment& env) { return xdgFolder(env, "XDG_CONFIG_HOME", ".config"); }

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::unique_ptr<AppPreferences> makePreferences(const Environment& env, bool testing, bool isPreview,
                                                std::optional<std::string> root) {
    const std::string folder = configFolder(env);
    if (testing) return AppPreferences::isolated(folder);
    std::string domain = env.bundleIdentifier;
    if (root && isPreview && corvand::ScanLocation::validPath(*root))
        domain = "com.ferolt.corvand.preview.qa." + sha256Hex(*root);
    return std::make_unique<AppPreferences>(std::make_shared<DefaultsDomain>(folder + "/" + domain + ".json"),
                                            std::nullopt);
}

std::unique_ptr<AppPreferences> makePreferences(const Environment& env, bool testing) {
    return makePreferences(env, testing, preview(env), qaRoot(env));
}

} // namespace vellumin::AppRuntime
