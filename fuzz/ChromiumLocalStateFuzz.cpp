// Chromium's "Local State", read for the profiles' display names: any bytes are taken without a crash, and the same
// text always gives the same names.

#include "FuzzInput.h"
#include "privacy/PrivacyScanner.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    const auto names = PrivacyScanner::chromiumProfileNames(text);
    expect(names == PrivacyScanner::chromiumProfileNames(text), "reading the same text twice gives the same names");
    return 0;
}
