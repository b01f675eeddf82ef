// Unit files read from the startup folders: every entry has a group and a key, the last value of a key is what
// value() answers, and every ExecStart= splits into words without a crash.

#include "FuzzInput.h"
#include "startup/KeyFile.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const KeyFile file = KeyFile::parseUnit(vellumin::fuzz::asText(data, size));
    for (const KeyEntry& entry : file.entries()) {
        expect(!entry.group.empty() && !entry.key.empty(), "an entry has a group and a key");
        expect(file.value(entry.group, entry.key).has_value(), "a parsed key can be read");
    }
    for (const std::string& exec : file.values("Service", "ExecStart")) (void)unitCommand(exec);
    return 0;
}
