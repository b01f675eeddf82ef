// The single-instance link protocol: the bytes a later start sends to the running instance, and each link handed on
// opened as the application opens it. A small line limit lets short inputs reach the refusals.

#include "FuzzInput.h"
#include "app/LinkRequest.h"
#include "common/ScanLocation.h"
#include "common/StorageError.h"

using namespace vellumin;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view received = vellumin::fuzz::asText(data, size);
    for (const size_t limit : {size_t{64}, kMaximumLinkBytes}) {
        const LinkRequest request = readLinkRequest(received, limit);
        if (request.state != LinkRequest::State::complete) {
            expect(request.links.empty(), "only a finished request hands on links");
            continue;
        }
        for (const std::string& link : request.links) {
            expect(!link.empty() && link.size() <= limit && link.find('\n') == std::string::npos,
                   "a link is one non-empty line within the limit");
            try {
                (void)corvand::ScanLocation::external(link);
            } catch (const corvand::StorageError&) {
            }
        }
    }
    return 0;
}
