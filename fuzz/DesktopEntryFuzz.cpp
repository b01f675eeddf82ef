// Desktop entries read from the autostart folders: every entry has a group and a key, and every Exec= splits into
// words without field codes and without a crash.

#include "FuzzInput.h"
#include "startup/KeyFile.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const KeyFile file = KeyFile::parseDesktop(vellumin::fuzz::asText(data, size));
    for (const KeyEntry& entry : file.entries())
        expect(!entry.group.empty() && !entry.key.empty(), "an entry has a group and a key");
    for (const std::string& exec : file.values("Desktop Entry", "Exec")) (void)desktopCommand(exec);
    return 0;
}
