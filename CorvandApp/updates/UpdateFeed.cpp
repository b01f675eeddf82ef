/*
 * Takes a fetched feed to at most one offered build: the signature is checked over the raw bytes,
 * the XML becomes items in document order, and one pass picks the highest build that the system
 * accepts. The functions share no state but the one-time libsodium initialisation, and parseFeed
 * does not look at signatures, so the caller has to verify first. Bad signatures, malformed XML
 * and unreadable numbers come back as false, nullopt and 0.
 */
#include "updates/UpdateFeed.h"

#include <charconv>
#include <mutex>

#include <QByteArray>
#include <QXmlStreamReader>

#include <sodium.h>

namespace vellumin {

bool initialiseSignatureChecks() {
    // The function-local static runs the initialisation once, even when first callers race.
    // sodium_init() returns 1 when the library was already initialised, so the test is >= 0 and
    // not == 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool verifyFeedSignature(std::string_view feed, std::string_view signatureText, std::string_view publicKey) {
    // libsodium takes no key length and would read 32 bytes from a shorter key, so the size is
    // tested before the call.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || !initialiseSignatureChecks()) return false;
    // The strict decoding rejects white space, so a trailing newline in the signature text has to
    // be trimmed first.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(signatureText.data(), static_cast<qsizetype>(signatureText.size())).trimmed(),
        QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without error to zero bytes and is turned away here by its length.
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                                       reinterpret_cast<const unsigned char*>(feed.data()), feed.size(),
                                       reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::optional<std::vector<FeedItem>> parseFeed(std::string_view xml) {
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    std::vector<FeedItem> items;
    std::optional<FeedItem> item;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (name == u"item") {
                item = FeedItem{};
                continue;
            }
            // A title or link that belongs to the channel, outside an item, is passed over.
            if (!item) continue;
            std::string* field = nullptr;
            if (name == u"version") field = &item->version;
            else if (name == u"shortVersionString") field = &item->shortVersion;
            else if (name == u"title") field = &item->title;
            else if (name == u"link") field = &item->link;
            else if (name == u"minimumSystemVersion") field = &item->minimumSystemVersion;
            else if (name == u"maximumSystemVersion") field = &item->maximumSystemVersion;
            // This reads through the child's own end tag. When a child is repeated, the last one
            // wins.
            if (field) *field = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed().toStdString();
        } else if (reader.isEndElement() && reader.name() == u"item" && item) {
            items.push_back(std::move(*item));
            item.reset();
        }
    }
    // An error discards the items already completed too, so a truncated feed never yields a
    // partial list.
    if (reader.hasError()) return std::nullopt;
    return items;
}

int64_t buildNumber(std::string_view text) noexcept {
    if (text.empty()) return 0;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    // Read the magnitude as unsigned so the most negative value still parses.
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    if (negative) {
        if (magnitude > uint64_t{1} << 63) return 0;
        // 2^63 has no positive int64_t counterpart to negate, so INT64_MIN is returned directly.
        return magnitude == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return 0;
    return static_cast<int64_t>(magnitude);
}

namespace {

// -1, 0 or 1 as a is below, equal to or above b.
int compareVersions(std::string_view a, std::string_view b) {
    // Cuts the part before the first dot off v; an exhausted v gives 0. "12" against "12.0.1"
    // compares 12 with 12, 0 with 0, then 0 with 1, and is lower.
    auto next = [](std::string_view& v) -> int64_t {
        const size_t dot = v.find('.');
        const std::string_view part = v.substr(0, dot);
        v = dot == std::string_view::npos ? std::string_view{} : v.substr(dot + 1);
        int64_t n = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), n);
        return error == std::errc() && end == part.data() + part.size() ? n : 0;
    };
    while (!a.empty() || !b.empty()) {
        const int64_t x = next(a), y = next(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace

bool systemAccepts(const FeedItem& item, std::string_view system) {
    if (!item.minimumSystemVersion.empty() && compareVersions(system, item.minimumSystemVersion) < 0) return false;
    // A maximum of "12" excludes system "12.4", because the missing part counts as 0 and 4 is
    // above it.
    if (!item.maximumSystemVersion.empty() && compareVersions(system, item.maximumSystemVersion) > 0) return false;
    return true;
}

std::optional<FeedItem> bestUpdate(const std::vector<FeedItem>& items, std::string_view runningBuild,
                                   std::string_view systemVersion) {
    // With a floor of 1, an item whose version is unreadable, and so reads as 0, can never count
    // as newer.
    const int64_t running = std::max<int64_t>(1, buildNumber(runningBuild));
    const FeedItem* best = nullptr;
    int64_t bestBuild = 0;
    for (const FeedItem& item : items) {
        if (!systemAccepts(item, systemVersion)) continue;
        const int64_t build = buildNumber(item.version);
        if (build > running && (!best || build > bestBuild)) {
            best = &item;
            bestBuild = build;
        }
    }
    return best ? std::optional<FeedItem>(*best) : std::nullopt;
}

} // namespace vellumin
