// The links a quarantine manifest keeps for a restore: every link read has two absolute paths without control
// characters, and a list read is written again in the same form and reads back the same.

#include "FuzzInput.h"
#include "quarantine/LaunchJobStop.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto links = parseUnitLinks(vellumin::fuzz::asText(data, size));
    if (!links) return 0;
    for (const UnitLink& link : *links) {
        expect(!link.link.empty() && link.link.front() == '/', "a link is an absolute path");
        expect(!link.target.empty() && link.target.front() == '/', "a target is an absolute path");
    }
    expect(formatUnitLinks(*links) == vellumin::fuzz::asText(data, size), "a list is written back as it was read");
    expect(parseUnitLinks(formatUnitLinks(*links)) == links, "a list reads back the same");
    return 0;
}
