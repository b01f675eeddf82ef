// File stamps read back from saved JSON (journals, saved selections): every value that reads writes back as JSON
// that reads as the same stamp.

#include "FuzzInput.h"
#include "common/FileStamp.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto stamp = FileStamp::fromJson(vellumin::fuzz::asText(data, size));
    if (!stamp) return 0;
    (void)stamp->identity();
    (void)stamp->hash();
    const auto again = FileStamp::fromJson(stamp->toJson());
    expect(again.has_value(), "a stamp's JSON reads back");
    FileStamp saved = *stamp;
    saved.device = savedDeviceNumber(saved.device);
    expect(*again == saved, "a stamp's JSON reads back as the same stamp");
    expect(again->hash() == saved.hash(), "equal stamps hash alike");
    return 0;
}
