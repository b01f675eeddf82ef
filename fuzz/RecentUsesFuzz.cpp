// The desktop's recently-used list (recently-used.xbel) as the junk scan reads it for the last use of downloads.

#include "FuzzInput.h"
#include "junk/DownloadUsage.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    for (const auto& [path, when] : parseRecentUses(text)) {
        expect(!path.empty() && path.front() == '/', "every path is absolute");
        expect(when == when, "every time is a number");
    }
    (void)parseXbelTime(text);
    (void)sourceOfAddress(text);
    return 0;
}
