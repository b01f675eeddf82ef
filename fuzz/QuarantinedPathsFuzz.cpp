// The helper's answer to a listing of what it holds in quarantine, as the application reads it: only absolute paths
// within the protocol's limits, each once, at most the limit, and what reads is written again to the same paths.

#include <set>

#include "FuzzInput.h"
#include "protocol/HelperInput.h"
#include "protocol/WireRecords.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = vellumin::fuzz::asText(data, size);
    const std::optional<std::vector<std::string>> paths = decodeQuarantinedPaths(bytes);
    if (!paths) return 0;
    expect(paths->size() <= kMaximumQuarantinedPaths, "at most the limit of paths");
    for (const std::string& path : *paths)
        expect(!path.empty() && path.front() == '/' && HelperInput::acceptablePath(path),
               "every listed path is absolute and within the limits");
    expect(std::set<std::string>(paths->begin(), paths->end()).size() == paths->size(), "each path once");
    expect(decodeQuarantinedPaths(encodeQuarantinedPaths(*paths)) == paths, "the paths read back the same");
    return 0;
}
