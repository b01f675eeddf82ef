/*
 * Checks which support folder and which preferences domain come out of a bundle identifier, a home
 * folder and environment variables. A table of cases goes through supportPath and makePreferences
 * in turn, with the variables served from a map. The test builds its own temporary home first,
 * since one case depends on a symbolic link inside it.
 */
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <unistd.h>

#include "preferences/AppRuntime.h"

using namespace vellumin;
namespace fs = std::filesystem;

namespace {

AppRuntime::Environment environment(std::string bundle, std::map<std::string, std::string> vars,
                                    const std::string& home) {
    AppRuntime::Environment env;
    env.bundleIdentifier = std::move(bundle);
    env.home = home;
    // The map is captured by value, so the lookup still works after this function returns. A name
    // that is not in the map gives nullopt, which differs from a variable set to an empty text.
    env.variable = [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    return env;
}

} // namespace

TEST(AppRuntime, SupportFolderAndPreferencesDomain) {
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path home = fs::temp_directory_path() / ("runtime-" + std::to_string(getpid()));
    fs::create_directories(home / "real");
    fs::create_directory_symlink(home / "real", home / "linked");
    const std::string h = home.string();
    const std::string digest = AppRuntime::sha256Hex("/qa/root");

    // The QA root takes effect only with the preview bundle and an absolute path: "/qa/root" gives
    // "/qa/root/Support" and a domain ending in the digest, while "qa/relative" falls back to the
    // ordinary preview folder. The last case expects "linked" to be resolved to "real".
    struct Case {
        std::string bundle;
        std::map<std::string, std::string> vars;
        std::string support, domain;
    } cases[] = {
        {"com.ferolt.corvand", {}, h + "/.local/share/Corvand", "com.ferolt.corvand"},
        {"com.ferolt.corvand", {{"VELLUMIN_QA_ROOT", "/qa/root"}}, h + "/.local/share/Corvand", "com.ferolt.corvand"},
        {"com.ferolt.corvand.preview", {{"VELLUMIN_QA_ROOT", "/qa/root"}}, "/qa/root/Support",
         "com.ferolt.corvand.preview.qa." + digest},
        {"com.ferolt.corvand.preview", {{"VELLUMIN_QA_ROOT", "qa/relative"}}, h + "/.local/share/Corvand-Preview",
         "com.ferolt.corvand.preview"},
        {"com.ferolt.corvand", {{"XDG_DATA_HOME", h + "/linked/data"}, {"XDG_CONFIG_HOME", h + "/cfg"}},
         h + "/real/data/Corvand", "com.ferolt.corvand"},
    };
    for (const auto& c : cases) {
        const auto env = environment(c.bundle, c.vars, h);
        EXPECT_EQ(AppRuntime::supportPath(env), c.support);
        auto prefs = AppRuntime::makePreferences(env);
        EXPECT_EQ(fs::path(prefs->defaults().filePath()).filename().string(), c.domain + ".json");
        EXPECT_FALSE(prefs->transientDomain());
    }
    EXPECT_EQ(digest.size(), 64u);
    // The table takes its digest from the same function, so a wrong hash would go unnoticed there;
    // this fixed value catches it.
    EXPECT_EQ(AppRuntime::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto testing = AppRuntime::makePreferences(environment("com.ferolt.corvand", {}, h), true);
    EXPECT_TRUE(testing->transientDomain());
    fs::remove_all(home);
}
