#pragma once
// The signed update feed: its signature check, its items, and the choice of the newer build to tell the user about.
//
// The feed is an XML document (the channel's "appcast.xml") listing builds as <item> elements with the children
// <version> (the build number), <shortVersionString>, <title>, <link> (the download page), <minimumSystemVersion>
// and <maximumSystemVersion>; element names are matched without their namespace prefix, and unknown elements are
// ignored. Beside it, at the feed's address followed by ".sig", lies the Base64 text of the Ed25519 signature of the
// feed's exact bytes. Nothing in a feed is read before its signature has been verified with the build's public key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumin {

struct FeedItem {
    std::string version;      // the build number as written
    std::string shortVersion; // e.g. "1.4"
    std::string title;
    std::string link;
    std::string minimumSystemVersion; // empty: no lower bound
    std::string maximumSystemVersion; // empty: no upper bound
};

// True when `signatureText` is Base64 (surrounding white space allowed) of a 64-byte Ed25519 signature of `feed`
// made with the secret key of `publicKey` (32 raw bytes). Every other input, a key of another length included, is
// false. Needs libsodium initialised (initialiseSignatureChecks).
bool verifyFeedSignature(std::string_view feed, std::string_view signatureText, std::string_view publicKey);

// Initialises libsodium once per process; false when it cannot be used.
bool initialiseSignatureChecks();

// The items of a feed in document order; none when the XML is malformed.
std::optional<std::vector<FeedItem>> parseFeed(std::string_view xml);

// A version text read as a whole decimal number: an optional "+" or "-" and digits only, without overflow; any other
// text, the empty one included, is 0.
int64_t buildNumber(std::string_view text) noexcept;

// Whether the running system's version lies within an item's bounds. Versions are compared as dot-separated whole
// numbers (a missing part counts as 0, a part that is not a number as 0); an empty bound accepts every system.
bool systemAccepts(const FeedItem& item, std::string_view systemVersion);

// The item to offer: among items the running system accepts, those whose build number is above the running build
// (read like an item's, raised to 1 when smaller), the one with the largest build number, the first of equals in
// feed order. None when no item is newer.
std::optional<FeedItem> bestUpdate(const std::vector<FeedItem>& items, std::string_view runningBuild,
                                   std::string_view systemVersion);

} // namespace vellumin
