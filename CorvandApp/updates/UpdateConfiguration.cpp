/*
 * Turns a settings dictionary into an update configuration, or into none as soon as one
 * requirement fails, and builds that dictionary from the build-time constants. Validation reads
 * entries through two typed lookups that treat an absent key and a value of the wrong type alike,
 * so both are refused.
 */
#include "updates/UpdateConfiguration.h"

#include <QByteArray>
#include <QUrl>

#include "BuildInfo.h"

namespace vellumin {

namespace {

// The pointer refers into `info`, so it holds only while that map and its entry live unchanged.
const std::string* text(const UpdateInfo& info, const char* key) {
    const auto it = info.find(key);
    return it == info.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::optional<bool> boolean(const UpdateInfo& info, const char* key) {
    const auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    if (const bool* b = std::get_if<bool>(&it->second)) return *b;
    return std::nullopt;
}

} // namespace

// An unknown channel gives an empty view; the others view string literals, so the result never
// dangles.
std::string_view feedPath(std::string_view channel) noexcept {
    if (channel == "stable") return "/updates/appcast.xml";
    if (channel == "beta") return "/updates/beta/appcast.xml";
    return {};
}

std::optional<UpdateConfiguration> validateUpdateConfiguration(const UpdateInfo& info, std::string_view webHost) {
    if (info.empty()) return std::nullopt;
    const std::string* channel = text(info, UpdateKey::channel);
    if (!channel || (*channel != "stable" && *channel != "beta")) return std::nullopt;

    const std::string* feed = text(info, UpdateKey::feedURL);
    if (!feed) return std::nullopt;
    const QUrl url(QString::fromStdString(*feed), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    if (url.scheme() != "https") return std::nullopt;
    // An empty `webHost` is refused first, since it would equal the host of a URL that has none.
    if (webHost.empty() || url.host(QUrl::FullyEncoded).toStdString() != webHost) return std::nullopt;
    if (url.path(QUrl::FullyEncoded).toStdString() != feedPath(*channel)) return std::nullopt;
    // `port()` is -1 only when the address names no port, so even an explicit ":443" is refused.
    if (!url.userInfo().isEmpty() || url.port() != -1 || url.hasQuery() || url.hasFragment()) return std::nullopt;

    const std::string* key = text(info, UpdateKey::publicKey);
    if (!key) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*key),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) return std::nullopt;

    // An empty optional differs from both true and false, so a missing key fails each of these
    // three comparisons.
    if (boolean(info, UpdateKey::requireSignedFeed) != true) return std::nullopt;
    if (boolean(info, UpdateKey::verifyBeforeExtraction) != true) return std::nullopt;
    if (boolean(info, UpdateKey::systemProfiling) != false) return std::nullopt;

    return UpdateConfiguration{*feed, *channel, decoded.decoded.toStdString()};
}

UpdateInfo buildUpdateInfo() {
    UpdateInfo info;
    info[UpdateKey::channel] = std::string(build::kUpdateChannel);
    // An empty constant leaves its key out, which validation then refuses as missing.
    if (*build::kUpdateFeedURL) info[UpdateKey::feedURL] = std::string(build::kUpdateFeedURL);
    if (*build::kUpdatePublicKey) info[UpdateKey::publicKey] = std::string(build::kUpdatePublicKey);
    // This build's updater always requires a signed feed, verifies before trusting anything and sends no profile.
    info[UpdateKey::requireSignedFeed] = true;
    info[UpdateKey::verifyBeforeExtraction] = true;
    info[UpdateKey::systemProfiling] = false;
    return info;
}

} // namespace vellumin
