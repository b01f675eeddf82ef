// The links a quarantine manifest keeps for a restore: every link read has an absolute link path and a target that is
// not empty (a link may hold a relative target), neither with control characters, and a list read is written again in
// the same form and reads back the same.

#include "FuzzInput.h"
#include "quarantine/LaunchJobStop.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto links = parseUnitLinks(vellumin::fuzz::asText(data, size));
    if (!links) return 0;
    for (const UnitLink& link : *links) {
        expect(!link.link.empty() && link.link.front() == '/', "a link is an absolute path");
        expect(!link.target.empty(), "a target is not empty");
        for (const std::string* text : {&link.link, &link.target})
            for (const unsigned char c : *text)
                expect(c >= 0x20 && c != 0x7f, "no control characters");
    }
    expect(formatUnitLinks(*links) == vellumin::fuzz::asText(data, size), "a list is written back as it was read");
    expect(parseUnitLinks(formatUnitLinks(*links)) == links, "a list reads back the same");
    return 0;
}
