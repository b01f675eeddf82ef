// The sandbox info file (a key file) the full-access probe reads when the application runs inside a sandbox.

#include "FuzzInput.h"
#include "viewmodel/AccessTypes.h"

using namespace vellumin;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    const FullDiskAccessStatus status = fullDiskAccessFromSandboxInfo(text);
    expect(status != FullDiskAccessStatus::unknown, "a file that was read gives an answer");
    if (status == FullDiskAccessStatus::available)
        expect(text.find("[Context]") != std::string_view::npos, "access comes only from the [Context] group");
    return 0;
}
