// The "Also=" lines of a unit file a quarantine reads before it stops the unit: every name read is a unit link name
// that stands in the text, there are at most 256 of them, and a file of only those names on one line reads back the
// same.

#include "FuzzInput.h"
#include "quarantine/LaunchJobStop.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    const auto names = alsoUnitNames(text);
    expect(names.size() <= 256, "at most 256 names");
    std::string line = "Also=";
    for (const std::string& name : names) {
        expect(isUnitLinkName(name), "a name is a unit link name");
        expect(text.find(name) != std::string_view::npos, "a name stands in the text");
        line += name + " ";
    }
    expect(alsoUnitNames(line) == names, "the names written on one line read back the same");
    return 0;
}
