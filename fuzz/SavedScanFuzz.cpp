// Saved-scan files the user imports: whatever reads and validates writes back as bytes that read as the same scan.

#include <cmath>

#include "FuzzInput.h"
#include "common/StorageError.h"
#include "snapshots/SavedScan.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SavedScan scan;
    try {
        scan = decodeSavedScan(vellumin::fuzz::asText(data, size), 1000);
        scan.validate();
    } catch (const StorageError&) {
        return 0;
    }
    (void)scan.partial();
    const std::string bytes = encodeSavedScan(scan);
    const SavedScan again = decodeSavedScan(bytes, 1000);
    SavedScan whole = scan;
    whole.date = std::floor(whole.date);
    expect(again == whole, "a valid scan's bytes read back as the same scan");
    expect(encodeSavedScan(again) == bytes, "writing is stable");
    return 0;
}
