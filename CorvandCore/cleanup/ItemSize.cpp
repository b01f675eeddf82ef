/*
 * Measures what removing a path would free by passing it to the filewalk library, with the
 * caller's ScanControl as the cancel check.
 */
#include "cleanup/ItemSize.h"

#include <algorithm>

#include <filewalk/measure.h>

namespace corvand {

namespace {

int askCancelled(void* context) {
    return static_cast<const ScanControl*>(context)->cancelled() ? 1 : 0;
}

} // namespace

ItemSize measureReclaimable(const std::string& path, const ScanControl& control) {
    corvand_measurement record{};
    // The const_cast only fits the callback's void pointer; askCancelled turns it back into a
    // const ScanControl.
    const int result = corvand_measure_fast(path.c_str(), askCancelled, const_cast<ScanControl*>(&control), &record);
    ItemSize size{record.allocated, record.reclaimable, record.files, record.unreadable};
    if (result != 0)
        size.unreadable = std::max<int64_t>(size.unreadable, 1);
    return size;
}

} // namespace corvand
