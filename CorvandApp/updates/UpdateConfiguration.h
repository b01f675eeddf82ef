#pragma once
// The update settings of this build, and their validation. The settings come as a small dictionary (what an
// application bundle's Info dictionary holds on other systems); on Linux it is made from the build-time constants, so
// a build without a feed address and a public key is simply not configured and never looks for updates.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vellumin {

using UpdateValue = std::variant<std::string, bool, int64_t>;
using UpdateInfo = std::map<std::string, UpdateValue>;

namespace UpdateKey {
inline constexpr const char* channel = "VelluminUpdateChannel";
inline constexpr const char* feedURL = "VelluminUpdateFeedURL";
inline constexpr const char* publicKey = "VelluminUpdatePublicEDKey";     // Base64 of the 32-byte Ed25519 key
inline constexpr const char* requireSignedFeed = "VelluminRequireSignedFeed";
inline constexpr const char* verifyBeforeExtraction = "VelluminVerifyUpdateBeforeExtraction";
inline constexpr const char* systemProfiling = "VelluminEnableSystemProfiling";
} // namespace UpdateKey

struct UpdateConfiguration {
    std::string feed;    // the feed's address
    std::string channel; // "stable" or "beta"
    std::string publicKey; // the 32 raw key bytes
    friend bool operator==(const UpdateConfiguration& a, const UpdateConfiguration& b) {
        return a.feed == b.feed && a.channel == b.channel;
    }
};

// The feed path of a channel: "/updates/appcast.xml" for "stable", "/updates/beta/appcast.xml" for "beta".
std::string_view feedPath(std::string_view channel) noexcept;

// The configuration when every requirement holds, in this order: the dictionary is not empty; the channel is exactly
// "stable" or "beta"; the feed address is a text that parses as a URL with the scheme "https", the host `webHost`
// and the channel's path (no user, port, query or fragment); the public key is Base64 of exactly 32 bytes; the
// signed-feed and verify-before-extraction keys are the Boolean true; the system-profiling key is present and the
// Boolean false. Otherwise none.
std::optional<UpdateConfiguration> validateUpdateConfiguration(const UpdateInfo& info, std::string_view webHost);

// The settings of this build, from its build-time constants.
UpdateInfo buildUpdateInfo();

} // namespace vellumin
