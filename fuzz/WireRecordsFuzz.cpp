// The JSON records that cross the bus between the application and the root helper: each decoder on the same bytes.
// What decodes is encoded again and must decode to the same records.

#include "FuzzInput.h"
#include "protocol/WireRecords.h"

using namespace corvand;
using vellumin::fuzz::expect;

namespace {

template <typename Value, typename Decode>
void roundTrip(std::string_view bytes, Decode decode, const char* property) {
    if (const std::optional<Value> value = decode(bytes)) {
        const std::string again = encode(*value);
        expect(decode(again) == value, property);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = vellumin::fuzz::asText(data, size);
    roundTrip<PrivilegedRequest>(bytes, decodeRequest, "a request reads back the same");
    roundTrip<PrivilegedResult>(bytes, decodeResult, "a result reads back the same");
    roundTrip<std::vector<PrivilegedRequest>>(bytes, decodeRequests, "requests read back the same");
    roundTrip<std::vector<PrivilegedResult>>(bytes, decodeResults, "results read back the same");
    roundTrip<std::vector<SystemItem>>(bytes, decodeSystemItems, "system items read back the same");
    roundTrip<SystemScanReply>(bytes, decodeSystemScan, "a scan reply reads back the same");
    if (const auto items = decodeSystemItems(bytes))
        expect(decodeSystemScan(bytes) == SystemScanReply{*items, false}, "a bare array is a scan that finished");
    return 0;
}
