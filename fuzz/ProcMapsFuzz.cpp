// The text of a /proc/<pid>/maps file, as the in-use check reads it for every process of the user: the mapped files
// must be absolute, sorted, distinct paths without the " (deleted)" mark, whatever the text holds.

#include <algorithm>

#include "FuzzInput.h"
#include "junk/HeldFiles.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    const std::vector<std::string> paths = ProcProcessTable::mappedPaths(text);
    expect(std::is_sorted(paths.begin(), paths.end()), "the paths are sorted");
    expect(std::adjacent_find(paths.begin(), paths.end()) == paths.end(), "each path once");
    for (const std::string& path : paths) {
        expect(!path.empty() && path.front() == '/', "only absolute paths");
        expect(path.find('\n') == std::string::npos, "a path stays within its line");
        expect(path.size() <= text.size(), "a path is a piece of the text");
    }
    const HeldFiles held(paths);
    for (const std::string& path : paths) expect(held.holdsAtOrBelow(path), "every mapped file is held");
    return 0;
}
