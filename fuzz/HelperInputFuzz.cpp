// The bodies the root helper accepts from any local process: a removal call's requests and a quarantine call's one
// request, checked before anything else happens. What is accepted keeps to the helper's limits.

#include "FuzzInput.h"
#include "protocol/HelperInput.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = vellumin::fuzz::asText(data, size);
    if (const auto requests = HelperInput::removalRequests(body)) {
        expect(requests->size() <= HelperInput::kMaximumRequests, "a removal call holds at most 128 requests");
        for (const PrivilegedRequest& request : *requests)
            expect(HelperInput::acceptablePath(request.path), "every accepted path is acceptable");
        expect(decodeRequests(encode(*requests)) == requests, "accepted requests read back the same");
    }
    if (const auto request = HelperInput::quarantineRequest(body)) {
        expect(body.size() <= HelperInput::kQuarantineBodyLimit, "a quarantine body is within its limit");
        expect(HelperInput::acceptablePath(request->path), "the accepted path is acceptable");
        expect(decodeRequest(encode(*request)) == request, "the accepted request reads back the same");
    }
    return 0;
}
