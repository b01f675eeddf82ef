// snapper's listing as the application reads it for local snapshots, and the snapshot names in it.

#include <set>

#include "FuzzInput.h"
#include "helperclient/LocalSnapshotNames.h"
#include "snapshots/LocalSnapshots.h"

using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    std::set<std::string> seen;
    for (const std::string& name : vellumin::localSnapshotNames(text)) {
        expect(corvand::isSnapshotName(name), "every listed name has the snapshot shape");
        expect(seen.insert(name).second, "each name is listed once");
    }
    vellumin::snapshotTime(text);
    return 0;
}
