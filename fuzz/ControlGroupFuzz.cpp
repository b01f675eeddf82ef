// /proc/self/cgroup and the memory limit files of the groups it names, as the scanner reads them to size its node
// limit. The input is the cgroup text, then "\0" and the text of each limit file in the order they are read, each
// ended by "\0"; a file past the last text cannot be read.

#include <vector>

#include "FuzzInput.h"
#include "scan/Scanner.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    const size_t end = text.find('\0');
    const std::string_view cgroup = text.substr(0, end);
    std::vector<std::string_view> files;
    if (end != std::string_view::npos) {
        std::string_view rest = text.substr(end + 1);
        for (size_t next; (next = rest.find('\0')) != std::string_view::npos; rest.remove_prefix(next + 1))
            files.push_back(rest.substr(0, next));
    }
    size_t reads = 0;
    auto readFile = [&](const std::string& path) -> std::optional<std::string> {
        expect(path.starts_with("/sys/fs/cgroup/"), "only files under /sys/fs/cgroup are read");
        if (reads == files.size()) return std::nullopt;
        return std::string(files[reads++]);
    };
    constexpr int64_t kPhysical = int64_t{16} << 30;
    const int64_t bound = Scanner::boundedByControlGroups(kPhysical, cgroup, readFile);
    expect(bound > 0 && bound <= kPhysical, "the bound is positive and at most the physical memory");
    (void)Scanner::nodeLimitForMemory(static_cast<double>(bound));
    return 0;
}
