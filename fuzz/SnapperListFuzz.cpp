// snapper's CSV listing of local snapshots as the helper reads it to resolve a date name to snapshot numbers, and the
// helper's name checks on each line of the input: snapshot dates, unit names and rotated log names.

#include "FuzzInput.h"
#include "catalog/SystemCatalog.h"
#include "quarantine/LaunchJobStop.h"
#include "snapshots/LocalSnapshots.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    for (const SnapperSnapshot& snapshot : parseSnapperList(text)) {
        expect(snapshot.number > 0, "snapshot 0 and negative numbers are left out");
        expect(isSnapshotName(snapshot.name), "every listed snapshot has a date name");
    }
    for (std::string_view rest = text; !rest.empty();) {
        const auto [line, next] = vellumin::fuzz::splitFirstLine(rest);
        rest = next;
        if (isSnapshotName(line)) expect(line.size() == 17, "a snapshot name is yyyy-MM-dd-HHmmss");
        if (isSafeUnitName(line)) expect(!line.empty() && line.size() <= 255, "a unit name is 1 to 255 bytes");
        (void)isRotatedLogName(line);
    }
    return 0;
}
