// dpkg's file lists read by the startup scanner: every path it reports is a whole line of the list and one that was
// asked for, and nothing crashes on any bytes.

#include <set>
#include <string>

#include "FuzzInput.h"
#include "startup/StartupScanner.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line names the path asked for; the rest is the list.
    const auto [asked, list] = vellumin::fuzz::splitFirstLine(vellumin::fuzz::asText(data, size));
    const std::set<std::string_view> wanted = {asked, "/etc/systemd/system/cron.service"};
    for (const std::string& path : StartupScanner::listedPaths(list, wanted)) {
        expect(wanted.contains(path), "a reported path was asked for");
        expect(path.find('\n') == std::string::npos, "a reported path is one line");
        const std::string framed = "\n" + std::string(list) + "\n";
        expect(framed.find("\n" + path + "\n") != std::string::npos, "a reported path is a whole line of the list");
    }
    return 0;
}
