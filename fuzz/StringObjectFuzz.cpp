// A flat JSON object of strings, the form of the helper's quarantine manifests. An object read is written again in the
// readable form and must read back the same.

#include "FuzzInput.h"
#include "protocol/WireJson.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto object = wirejson::parseStringObject(vellumin::fuzz::asText(data, size)))
        expect(wirejson::parseStringObject(wirejson::prettyObject(*object)) == object, "an object reads back the same");
    return 0;
}
