// Firefox's profiles.ini: every listed profile has a path, and a profile folder accepted for it always lies strictly
// inside the Firefox folder.

#include "FuzzInput.h"
#include "common/Paths.h"
#include "privacy/PrivacyScanner.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = "/home/u/.mozilla/firefox";
    for (const FirefoxProfile& profile : PrivacyScanner::firefoxProfiles(vellumin::fuzz::asText(data, size))) {
        expect(!profile.path.empty(), "a listed profile has a path");
        if (const auto inside = PrivacyScanner::firefoxProfileFolder(profile, folder))
            expect(*inside != folder && coversPath(folder, *inside) && normalizedPath(*inside) == *inside,
                   "an accepted profile folder lies inside the Firefox folder");
    }
    return 0;
}
