// The version file beside the signature rules, and the launcher lines of unit and autostart files that the check
// follows: any bytes give a version text and at most one program, never a crash.

#include "FuzzInput.h"
#include "signatures/GuardScanner.h"
#include "signatures/SignatureSource.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = vellumin::fuzz::asText(data, size);
    expect(!signatureVersion(text).empty(), "every metadata file gives a version text");
    for (auto kind : {GuardScanner::LauncherKind::unit, GuardScanner::LauncherKind::autostart}) {
        const auto program = GuardScanner::launcherProgram(text, kind);
        expect(!program || (!program->empty() && program->find('\n') == std::string::npos),
               "a launcher names one non-empty program on one line");
    }
    return 0;
}
