// The helper's answer to a snapshot listing as the application reads it: only snapshot names, each once, within the
// limit, and what reads is written again to the same names.

#include <set>

#include "FuzzInput.h"
#include "snapshots/LocalSnapshots.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = vellumin::fuzz::asText(data, size);
    const std::optional<std::vector<std::string>> names = decodeSnapshotNames(bytes);
    if (!names) return 0;
    expect(names->size() <= kMaximumListedNames, "at most the limit of names");
    for (const std::string& name : *names) expect(isSnapshotName(name), "every listed name is a snapshot name");
    expect(std::set<std::string>(names->begin(), names->end()).size() == names->size(), "each name once");
    expect(decodeSnapshotNames(encodeSnapshotNames(*names)) == names, "the names read back the same");
    return 0;
}
