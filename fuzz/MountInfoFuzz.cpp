// /proc/self/mountinfo as the scanner and the volume list read it, and the scan boundary drawn over its mounts.

#include "FuzzInput.h"
#include "scan/MountTable.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MountTable table = MountTable::parse(vellumin::fuzz::asText(data, size));
    for (const MountInfo& m : table.mounts()) {
        (void)MountTable::kindOf(m.fileSystem);
        expect(table.find(m.id) != nullptr, "every listed mount is found by its id");
        // The holder of a mount point is a mount at that very point (the one on top of those there).
        if (!m.mountPoint.empty() && m.mountPoint.front() == '/') {
            const MountInfo* holder = table.holderOf(m.mountPoint);
            expect(holder != nullptr && holder->mountPoint == m.mountPoint,
                   "a mount point is held by its own mount");
        }
    }
    if (table.mounts().empty()) return 0;

    // A whole-computer scan whose root lies on the first mount, as the scanner builds it.
    corvand_entry root{};
    root.flags = CORVAND_ENTRY_MOUNT_ID;
    root.mount_id = table.mounts().front().id;
    root.device = table.mounts().front().device;
    const ScanBoundary boundary(root, true, table);
    for (const MountInfo& m : table.mounts()) {
        corvand_entry folder = root;
        folder.mount_id = m.id;
        (void)boundary.crossing(folder);
        (void)boundary.mayRepeat(folder);
    }
    expect(boundary.crossing(root) == ScanBoundary::Crossing::enter, "a scan enters its own root's mount");
    return 0;
}
