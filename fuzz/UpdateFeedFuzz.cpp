// The update feed's XML, read only after its signature was verified, yet fuzzed whole: the items, their build
// numbers and system bounds, and the choice of the build to offer.

#include "FuzzInput.h"
#include "updates/UpdateFeed.h"

using namespace vellumin;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto items = parseFeed(vellumin::fuzz::asText(data, size));
    if (!items) return 0;
    for (const FeedItem& item : *items) {
        (void)buildNumber(item.version);
        (void)systemAccepts(item, "12");
        (void)systemAccepts(item, item.minimumSystemVersion);
    }
    const auto best = bestUpdate(*items, "1", "12.1");
    if (best) expect(buildNumber(best->version) > 1, "the offered build is newer than the running one");
    return 0;
}
